// How the window starts: its icon, and one window for the user. The real program is started as
// the desktop starts it, beside a window of this test that listens as the running one does.

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QProcess>
#include <QTabWidget>
#include <QtTest>
#include <memory>
#include <set>
#include <string>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "common/platform.h"
#include "settings/store.h"
#include "support/tempdir.h"
#include "ui/onewindow.h"
#include "window/window_fixture.h"

using namespace ost;
using namespace ost::test;

#ifdef _WIN32
namespace ost::test {
std::set<int> ResourceIconSizes(const wchar_t* program);
bool SettingsKeyThere();
void ForgetSettingsKey();
}  // namespace ost::test
#endif

namespace {

const std::set<int> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

#ifndef _WIN32
// The sizes of the pictures in an icon directory of a .ico file: entries of `entrySize` bytes
// after a 6-byte head, each beginning with its width and height (0 for 256).
std::set<int> IconSizes(const unsigned char* bytes, std::size_t size, std::size_t entrySize) {
    std::set<int> sizes;
    if (size < 6 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0) return sizes;
    const std::size_t count = bytes[4] | (bytes[5] << 8);
    for (std::size_t i = 0; i < count && 6 + (i + 1) * entrySize <= size; ++i) {
        const unsigned char* entry = bytes + 6 + i * entrySize;
        if (entry[0] != entry[1]) return {};
        sizes.insert(entry[0] == 0 ? 256 : entry[0]);
    }
    return sizes;
}
#endif

// A started program that never outlives its test.
struct Started {
    QProcess process;
    ~Started() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kPatience);
        }
    }
};

}  // namespace

class StartTests : public WindowTest {
    Q_OBJECT

    std::unique_ptr<TempDir> runtime;  // where the channel lives: this run's alone

    // Made at the first test that starts the program; the fixture's own setting up runs as well.
    const std::string& Runtime() {
        if (!runtime) {
            runtime = std::make_unique<TempDir>();
#ifndef _WIN32
            chmod(runtime->path().c_str(), 0700);
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime->path()));
#endif
        }
        return runtime->path();
    }

    const std::string name = OneWindowName(OSTREVIN_WINDOW_EXE);

    // The window program, started in the test's folder with `arguments`, with a home of its own.
    void Start(Started& started, const QStringList& arguments, const std::string& homeFolder,
               const QString& program = QStringLiteral(OSTREVIN_WINDOW_EXE)) {
        Runtime();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), Q(homeFolder));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        started.process.setProcessEnvironment(environment);
        started.process.setWorkingDirectory(Q(dir->path()));
        started.process.start(program, arguments);
        QVERIFY(started.process.waitForStarted(kPatience));
    }

    // A home of its own for a started window; on Windows its settings key is the one key of the
    // prefix, which goes first.
    static std::unique_ptr<TempDir> FreshHome() {
#ifdef _WIN32
        ForgetSettingsKey();
#endif
        return std::make_unique<TempDir>();
    }

    // Where a window started with that home keeps its settings once it is open.
    static bool SettingsKept(const std::string& homeFolder) {
#ifdef _WIN32
        (void)homeFolder;
        return SettingsKeyThere();
#else
        return sys::IsRegularFile(homeFolder + "/.config/Ostrevin/user.reg");
#endif
    }

private slots:
    // Drawn in every size the desktops ask for, on the window and in the Windows programs.
    void iconInEverySize() {
        Open();
        std::set<int> onWindow;
        for (const QSize& size : form->windowIcon().availableSizes())
            if (size.width() == size.height()) onWindow.insert(size.width());
        QCOMPARE(onWindow, kIconSizes);
        // The smallest is the drawing, not an empty picture: its dark frame is there.
        const QImage small = form->windowIcon().pixmap(QSize(16, 16)).toImage();
        int opaque = 0;
        for (int y = 0; y < small.height(); ++y)
            for (int x = 0; x < small.width(); ++x) opaque += qAlpha(small.pixel(x, y)) > 200;
        QVERIFY2(opaque > 100, qPrintable(QString::number(opaque)));
#ifdef _WIN32
        QCOMPARE(ResourceIconSizes(OSTREVIN_WINDOW_EXE_W), kIconSizes);
#else
        const std::string ico = ReadAll(OSTREVIN_ICO);
        QCOMPARE(IconSizes(reinterpret_cast<const unsigned char*>(ico.data()), ico.size(), 16), kIconSizes);
#endif
    }

    // Started again with names, the program hands them to the running window, which adds them as
    // a drop does (relative names from the folder it was started in, a folder's files) and comes
    // to the front; the program then ends.
    void aSecondStartHandsItsNamesToTheWindow() {
        Open();
        Runtime();
        bool handed = true;
        auto channel = sys::WindowChannel::HandOrListen(name, "", handed);
        QVERIFY(channel);
        QVERIFY(!handed);
        TOneWindow oneWindow(*form, std::move(channel));
        const QString a = File("a.avi", Avi("XVID"));
        dir->Mkdir("clips");
        File("clips/b.avi", Avi("DIV3", 4096));
        form->PageControl1->setCurrentWidget(form->tsSettings);
        form->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(form->isMinimized(), kPatience);

        const auto secondHome = FreshHome();
        Started second;
        Start(second, {QStringLiteral("a.avi"), Q(*dir / "clips")}, secondHome->path());
        QVERIFY2(second.process.waitForFinished(kPatience), "the second start did not end");
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(Rows().size(), 2, kPatience);
        Idle();
        const QStringList handedRows = Rows();
        QCOMPARE(handedRows.first(), a + "|2,048|vidsXVID");
        QVERIFY(!form->isMinimized());
        QCOMPARE(form->PageControl1->currentWidget(), form->tsVideo);
        // It opened no window of its own, so it has kept no settings.
        QVERIFY(!SettingsKept(secondHome->path()));

        // A start with nothing to hand only brings the window forward.
        form->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(form->isMinimized(), kPatience);
        Started third;
        Start(third, {}, secondHome->path());
        QVERIFY(third.process.waitForFinished(kPatience));
        QCOMPARE(third.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!form->isMinimized(), kPatience);
        QCOMPARE(Rows(), handedRows);

        // The same names dropped on a window of their own give the same rows.
        Open();
        Drop(form->ListView1->viewport(), {a, Q(*dir / "clips")});
        QCOMPARE(Rows(), handedRows);
    }

    // "--new-window" opens a window beside the running one and hands it nothing; the commands
    // run as they always did, the window there or not.
    void aNewWindowAndTheCommandsHandNothing() {
        Open();
        Runtime();
        bool handed = true;
        auto channel = sys::WindowChannel::HandOrListen(name, "", handed);
        QVERIFY(channel);
        TOneWindow oneWindow(*form, std::move(channel));
        File("a.avi", Avi("XVID"));

        const auto otherHome = FreshHome();
        Started other;
        Start(other, {QStringLiteral("--new-window"), QStringLiteral("a.avi")}, otherHome->path());
        QTRY_VERIFY_WITH_TIMEOUT(SettingsKept(otherHome->path()), kPatience);
        QCOMPARE(other.process.state(), QProcess::Running);

        dir->Write("list.jobs", "// $done\r\n");
        Started command;
        Start(command, {QStringLiteral("status"), QStringLiteral("-o"), QStringLiteral("list.jobs")},
              otherHome->path());
        QVERIFY(command.process.waitForFinished(kPatience));
        QCOMPARE(command.process.exitCode(), 0);
        QCOMPARE(command.process.readAllStandardOutput(), QByteArray("0 jobs: 0 done, 0 failed, 0 waiting\n"));
        QCoreApplication::processEvents();
        QCOMPARE(Rows(), QStringList());
        QCOMPARE(other.process.state(), QProcess::Running);
    }

    // A copy started with "--portable" keeps its settings in "ostrevin.ini" beside itself, and
    // one started where that file is does without being asked; either has a window of its own.
    void aPortableCopyKeepsItsSettingsBesideItself() {
#ifdef _WIN32
        QSKIP("the Windows program needs its folder's libraries; the store's choice is tested alone");
#else
        const std::string folder = dir->Mkdir("portable");
        const std::string program = folder + "/ostrevin", ini = folder + "/" + kPortableSettingsName;
        QVERIFY(QFile::copy(QStringLiteral(OSTREVIN_WINDOW_EXE), Q(program)));
        const auto ownHome = FreshHome();
        {
            Started asked;
            Start(asked, {QStringLiteral("--portable")}, ownHome->path(), Q(program));
            QTRY_VERIFY_WITH_TIMEOUT(sys::IsRegularFile(ini), kPatience);
            QVERIFY(!SettingsKept(ownHome->path()));
        }
        // Found there: it listens on a channel of its own, not the installed program's.
        const std::string socketPath = Runtime() + "/" + OneWindowName(program, ini) + ".socket";
        QVERIFY(OneWindowName(program, ini) != OneWindowName(program, ""));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        auto listened = [&] {
            const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool reached = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(probe);
            return reached;
        };
        Started found;
        Start(found, {}, ownHome->path(), Q(program));
        QTRY_VERIFY_WITH_TIMEOUT(listened(), kPatience);
        QVERIFY(!SettingsKept(ownHome->path()));
#endif
    }

    // A window killed with its channel open leaves its socket behind, which nobody listens on:
    // the next start takes the channel over and opens its window, and later starts hand to it.
    void aKilledWindowsChannelDoesNotBlockTheNext() {
#ifdef _WIN32
        QSKIP("the system takes a program's pipe away with it");
#else
        const std::string socketPath = Runtime() + "/" + name + ".socket";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        const auto* where = reinterpret_cast<const sockaddr*>(&address);
        const int left = socket(AF_UNIX, SOCK_STREAM, 0);
        QCOMPARE(bind(left, where, sizeof address), 0);
        QCOMPARE(listen(left, 1), 0);
        close(left);
        File("a.avi", Avi("XVID"));
        File("b.avi", Avi("XVID"));

        const auto firstHome = FreshHome();
        Started first;
        Start(first, {QStringLiteral("a.avi")}, firstHome->path());
        auto listened = [&] {
            const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
            const bool reached = ::connect(probe, where, sizeof address) == 0;
            close(probe);
            return reached;
        };
        QTRY_VERIFY_WITH_TIMEOUT(listened(), kPatience);
        Started second;
        Start(second, {QStringLiteral("b.avi")}, firstHome->path());
        QVERIFY(second.process.waitForFinished(kPatience));
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(first.process.state(), QProcess::Running);
#endif
    }
};

QTEST_MAIN(StartTests)
#include "window_start_tests.moc"
