// The road from the Windows side: the Windows build of the window and of "ostrevin.com" start the
// stand-in VirtualDub (a Windows program) themselves, as they start VirtualDub, with no Wine mode,
// prefix or helper. Run under Wine, which here is just Windows.

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>

#include "batch/sharedrun.h"
#include "jobs/jobstatus.h"
#include "settings/regfile.h"
#include "support/tempdir.h"
#include "ui/form1.h"
#include "ui/runwatch.h"
#include "window/harness.h"

// Last: it makes macros of names the window's headers use.
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

// Decodes as UTF-8, because the test's paths are UTF-8 bytes ("caf\xC3\xA9" is "café"); a local
// 8-bit conversion would go through the Windows code page and could spoil such names.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The code stays -1 when the program did not finish, so a comparison with an expected exit code
// fails instead of passing by chance.
struct Outcome {
    int code = -1;
    QString out;
};

// The console twin, as a script runs it; the stand-in's settings go through `environment`.
Outcome RunCli(const QStringList& arguments, const QStringList& environment = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Cut at the first "=" only: "A=b=c" sets A to "b=c", so a value may itself hold an equals
    // sign.
    for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(OSTREVIN_CONSOLE), arguments);
    // Five minutes at most. On a timeout or a failed start the caller gets code -1 and no output,
    // and the QProcess going out of scope kills what still runs.
    if (!p.waitForFinished(300000)) return {};
    // Standard output alone is kept; what the program writes to standard error is not in the text
    // the tests compare or print.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

}  // namespace

class WindowsRoadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> dir;
    std::string virtualDub, jobs;

    // A store naming the stand-in as VirtualDub and its own job list, with `pass` as the source.
    std::string Store(const char* name, const std::string& pass) {
        // Each caller gives its own file name, so settings saved in one test do not reach the
        // next. The returned path serves both "--settings" and OpenWindow().
        const std::string store = *dir / name;
        RegFileStore s(store);
        s.Transact([&] {
            s.SetString("Software\\ostrevin\\Ostrevin", "vdubPath_Text", virtualDub);
            s.SetString("Software\\ostrevin\\Ostrevin", "virtualdubjobs_Text", jobs);
            s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Count", "1");
            s.SetString("Software\\ostrevin\\Ostrevin.ListBox2_Items", "Item0", pass);
        });
        return store;
    }

    // The dialogs keep a pointer to `errors`, so the list must outlive the window: the tests
    // declare it first, and it is destroyed last.
    std::unique_ptr<TForm1> Open(const std::string& store, QStringList& errors) {
        auto dialogs = std::make_unique<test::ScriptedDialogs>();
        dialogs->everyError = &errors;
        return test::OpenWindow(store, std::move(dialogs));
    }

    // Reads the Status column (4) through the view's model, one text a row from the top, so an
    // index into the result is a row of the list.
    static QStringList Statuses(TForm1& form) {
        QStringList all;
        for (int r = 0; r < form.VideoList().Count(); ++r)
            all << form.ListView1->model()->index(r, 4).data().toString();
        return all;
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<TempDir>();
        // Moves Qt's standard locations to test ones, for this process only; the programs RunCli()
        // starts are not changed by it.
        QStandardPaths::setTestModeEnabled(true);
        // VirtualDub reads the job list in its own folder.
        dir->Mkdir("VirtualDub");
        virtualDub = *dir / "VirtualDub/VirtualDub.exe";
        jobs = *dir / "VirtualDub/VirtualDub.jobs";
        // The stand-in is built beside this program.
        const QString fake = QCoreApplication::applicationDirPath() + QStringLiteral("/" OSTREVIN_FAKE_VIRTUALDUB);
        // QFile::copy() does not overwrite, so the folder must be fresh. If this check fails, Qt
        // Test skips the test slots, which could do nothing without the program.
        QVERIFY(QFile::copy(fake, Q(virtualDub)));
    }

    void cleanupTestCase() { dir.reset(); }

    // "watch --install-at-login": a shortcut in the Startup folder that runs the console program
    // with every other argument given, each one whole as Windows splits the line again, in the
    // folder it was made in; "--uninstall-at-login" takes it away.
    void aLoginShortcutRunsTheWatchWithEachArgumentWhole() {
        const std::string in = dir->Mkdir("login/in with blanks");
        const std::string pass = dir->Write("login/pass one.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string store = Store("login.reg", pass);
        // Holds the cases that break naive quoting: blanks, quotes inside an argument, and a
        // quoted folder ending in a backslash, where the backslash would escape the closing quote
        // and run the folder into the argument after it.
        const QStringList arguments = {"watch",
                                       "--settings",
                                       Q(store),
                                       "-s",
                                       Q(pass),
                                       "-o",
                                       Q(*dir / "login/watched.jobs"),
                                       "--mask",
                                       "*\"odd\".avi",
                                       "--settle",
                                       "5",
                                       Q(in + "\\"),
                                       Q(dir->Mkdir("login/plain"))};
        QStringList asked = arguments;
        // Goes in right after "watch", so `arguments` stays exactly what the shortcut should
        // carry: the same list without the switch that asked for it.
        asked.insert(1, "--install-at-login");
        Outcome o = RunCli(asked);
        QVERIFY2(o.code == 0, qPrintable(o.out));
        PWSTR startup = nullptr;
        QVERIFY(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &startup)));
        const std::wstring shortcut = std::wstring(startup) + L"\\Ostrevin watch.lnk";
        // The shell allocated this string and the caller must free it; the path has been copied
        // into `shortcut` by now.
        CoTaskMemFree(startup);
        QVERIFY2(o.out.startsWith("Made \"" + QString::fromStdWString(shortcut) + "\""), qPrintable(o.out));

        QVERIFY(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        IShellLinkW* link = nullptr;
        QVERIFY(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
        IPersistFile* file = nullptr;
        // A shell link is loaded through its second interface, IPersistFile, and its fields are
        // then read through the first.
        QVERIFY(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        QVERIFY(SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)));
        // The argument line gets far more room than a path: it carries several full paths, and one
        // cut short would fail the comparison below.
        wchar_t target[MAX_PATH] = {}, line[4096] = {}, folder[MAX_PATH] = {};
        QVERIFY(SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)));
        QVERIFY(SUCCEEDED(link->GetArguments(line, 4096)));
        QVERIFY(SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)));
        // Both interfaces are released before CoUninitialize(), after which the object may no
        // longer be used.
        file->Release();
        link->Release();
        CoUninitialize();
        QCOMPARE(QFileInfo(QString::fromWCharArray(target)).fileName().toLower(), QStringLiteral(OSTREVIN_CONSOLE));
        // RunCli() sets no working directory, so the console program inherited this process's, and
        // that is the folder the shortcut must name.
        QCOMPARE(QDir(QString::fromWCharArray(folder)), QDir::current());
        int count = 0;
        // Windows splits the first word, the program's name, by other rules than the rest. The
        // shortcut's line holds arguments only, so a name is put in front and the loop starts at
        // 1.
        wchar_t** split = CommandLineToArgvW((std::wstring(L"ostrevin.com ") + line).c_str(), &count);
        QVERIFY(split != nullptr);
        QStringList got;
        for (int i = 1; i < count; ++i) got << QString::fromWCharArray(split[i]);
        LocalFree(split);
        QCOMPARE(got, arguments);

        o = RunCli({"watch", "--uninstall-at-login"});
        QVERIFY2(o.code == 0 && o.out.startsWith("Took away"), qPrintable(o.out));
        QVERIFY(GetFileAttributesW(shortcut.c_str()) == INVALID_FILE_ATTRIBUTES);
        // Taking it away twice is answered with a message of its own.
        QVERIFY(RunCli({"watch", "--uninstall-at-login"}).out.startsWith("There is no"));
    }

    // A script's road: make, run --wait until the stand-in ends, status as text and as JSON.
    void consoleMakeRunStatus() {
        dir->Mkdir("cli");
        const std::string kept = dir->Write("cli/caf\xC3\xA9 kept.avi", std::string(4000, 'k'));
        const std::string gone = dir->Write("cli/gone.avi", std::string(1000, 'g'));
        const std::string pass = dir->Write("cli/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string store = Store("cli.reg", pass);
        // No pass or list is named here: both come from the store Store() wrote.
        Outcome o = RunCli({"make", "--settings", Q(store), Q(kept), Q(gone)});
        QCOMPARE(o.code, 0);
        QVERIFY2(o.out.endsWith("Wrote 2 jobs (2 files x 1 pass) to " + Q(jobs) + "\n"), qPrintable(o.out));
        QVERIFY(ReadAll(jobs).find("// $input \"" + kept + "\"\r\n") != std::string::npos);
        // Before the run both jobs wait, and status answers 3; once one has failed, it answers 4.
        QCOMPARE(RunCli({"status", "--settings", Q(store)}).code, 3);

        // Deleted only after "make", so the job exists and fails when it is run. The wide path
        // keeps the name out of the narrow code page.
        std::filesystem::remove(std::filesystem::path(sys::Wide(gone)));
        o = RunCli({"run", "--wait", "--settings", Q(store)});
        QCOMPARE(o.code, 4);
        QVERIFY2(o.out.endsWith("2 jobs: 1 done, 1 failed, 0 waiting\n"), qPrintable(o.out));
        QCOMPARE(ReadAll(*dir / "cli/caf\xC3\xA9 kept - 0.avi"), std::string(4000, 'k'));

        o = RunCli({"status", "--json", "--settings", Q(store)});
        QCOMPARE(o.code, 4);
        const QJsonObject report = QJsonDocument::fromJson(o.out.toUtf8()).object();
        QCOMPARE(report["summary"].toObject()["text"].toString(), QString("2 jobs: 1 done, 1 failed, 0 waiting"));
        const QJsonArray list = report["jobs"].toArray();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toObject()["file"].toString(), Q(kept));
        QCOMPARE(list[0].toObject()["state"].toString(), QString("Done"));
        QCOMPARE(list[1].toObject()["state"].toString(), QString("Error"));
        QVERIFY2(list[1].toObject()["error"].toString().contains(Q(gone)), qPrintable(o.out));
        // The next test's store names this same list, so it must not find these two jobs there.
        std::filesystem::remove(std::filesystem::path(sys::Wide(jobs)));
    }

    // The window: drop, Make, Run the batch, the Status column read back, Retry failed.
    void windowMakeRunRetry() {
        QStringList errors;
        dir->Mkdir("win");
        const std::string pass = dir->Write("win/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        auto window = Open(Store("win.reg", pass), errors);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TForm1& form = *window;
        const std::vector<std::string> videos = {
            dir->Write("win/clip one.avi", std::string(5000, 'a')),
            dir->Write("win/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.avi", std::string(3000, 'c')),
            dir->Write("win/warn me.avi", std::string(2000, 'd')),  // the stand-in warns of it
            dir->Write("win/gone.avi", std::string(1000, 'e')),     // deleted before the run
        };
        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(videos)));
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        QCOMPARE(errors, QStringList());
        QVERIFY(ReadAll(jobs).find("// $input \"" + videos[1] + "\"\r\n") != std::string::npos);
        // The column is filled in after the jobs are written, so it is polled rather than read
        // once.
        QTRY_COMPARE_WITH_TIMEOUT(Statuses(form), QStringList(4, "Waiting"), test::kPatience);
        const std::string goneBytes = ReadAll(videos[3]);
        std::filesystem::remove(std::filesystem::path(sys::Wide(videos[3])));

        // Set up before the click so no end of run is missed; the same spy then waits for the
        // retry's end.
        QSignalSpy ended(&form.RunWatch(), &TRunWatch::runEnded);
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(ended.wait(test::kPatience));
        QStringList after = Statuses(form);
        QCOMPARE(after.mid(0, 3), QStringList({"Done", "Done", "Done (warnings)"}));
        QVERIFY2(after[3].startsWith("Error in pass 1: Cannot open file \"" + Q(videos[3])), qPrintable(after[3]));
        // The three outputs are 5000 + 3000 + 2000 = 10000 bytes, and 10000 / 1024 is 9.8 KB.
        QCOMPARE(form.runSummary->text(), QString("3 done, 1 failed, 0 waiting, 9.8 KB written"));
        for (int i = 0; i < 3; ++i) {
            const std::string out = videos[i].substr(0, videos[i].size() - 4) + " - 0.avi";
            QVERIFY2(ReadAll(out) == ReadAll(videos[i]), out.c_str());
        }

        dir->Write("win/gone.avi", goneBytes);
        QTest::mouseClick(form.bRetry, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(ended.wait(test::kPatience));
        QCOMPARE(Statuses(form), QStringList({"Done", "Done", "Done (warnings)", "Done"}));
        // The retried file adds its 1000 bytes: 11000 / 1024 is 10.7 KB.
        QCOMPARE(form.runSummary->text(), QString("4 done, 0 failed, 0 waiting, 10.7 KB written"));
    }

    // Two instances on a shared list, the list held in Windows' own share mode: one ended in the
    // middle of its job leaves its file "Interrupted", Retry runs it, Stop ends both instances.
    void twoInstancesStopAndRetry() {
        QStringList errors;
        dir->Mkdir("shared");
        const std::string pass = dir->Write("shared/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        auto window = Open(Store("shared.reg", pass), errors);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TForm1& form = *window;
        std::vector<std::string> videos;
        for (int i = 0; i < 4; ++i)
            videos.push_back(dir->Write("shared/s" + std::to_string(i) + ".avi", std::string(900 + i, char('k' + i))));
        form.editInstances->setValue(2);
        form.sharedJobs->setText(Q(*dir / "shared/shared.jobs"));
        // The folder is mapped to itself, since on Windows the program and VirtualDub see the same
        // paths.
        form.pathMap->setPlainText(Q(dir->path()) + " = " + Q(dir->path()));
        // The window's child processes inherit this, so it must be set before the run starts. The
        // delay keeps jobs running long enough to be seen, and to be ended midway.
        qputenv("STANDIN_JOB_MS", "1500");
        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(videos)));
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        QCOMPARE(errors, QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(Statuses(form), QStringList(4, "Waiting"), test::kPatience);

        const QString machine = " (" + Q(LocalMachineName()) + ")";
        QSignalSpy ended(&form.RunWatch(), &TRunWatch::runEnded);
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QTRY_COMPARE(form.runTheBatch->text(), QString("Stop"));
        QCOMPARE(errors, QStringList());
        // Two rows running at the same moment show that both instances have taken a job.
        QTRY_VERIFY_WITH_TIMEOUT(Statuses(form).filter("Running pass 1 of 1" + machine).size() == 2, test::kPatience);
        const auto keeper = form.RunWatch().Keeper();
        QVERIFY(keeper && !keeper->Processes().empty());
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(keeper->Processes().front()));
        QVERIFY(process != nullptr);
        QVERIFY(TerminateProcess(process, 1));
        CloseHandle(process);
        // Twice the usual patience, as the remaining jobs must still finish after the loss of one
        // process.
        QVERIFY(ended.wait(test::kPatience * 2));
        QCOMPARE(errors, QStringList());
        // One interrupted and three done account for all four files.
        QCOMPARE(Statuses(form).filter("Interrupted" + machine).size(), 1);
        QCOMPARE(Statuses(form).filter("Done" + machine).size(), 3);
        QTest::mouseClick(form.bRetry, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(ended.wait(test::kPatience));
        QCOMPARE(Statuses(form), QStringList(4, "Done" + machine));

        // More files, then Stop while two of them run: those end Aborted, no instance is left.
        std::vector<std::string> more;
        for (int i = 0; i < 4; ++i)
            more.push_back(dir->Write("shared/m" + std::to_string(i) + ".avi", std::string(800 + i, char('p' + i))));
        // The earlier rows go, so the counts below concern the four new files alone.
        form.VideoList().ClearFiles();
        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(more)));
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(Statuses(form).filter("Running pass 1 of 1" + machine).size() == 2, test::kPatience);
        // Fetched before the stop, so its process list can still be asked once the run has ended.
        const auto stopping = form.RunWatch().Keeper();
        // The button that started the run reads "Stop" while it lasts, so this second click ends
        // it.
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QVERIFY(ended.wait(test::kPatience));
        qunsetenv("STANDIN_JOB_MS");
        QCOMPARE(errors, QStringList());
        QVERIFY(stopping->Processes().empty());
        QCOMPARE(Statuses(form).filter("Aborted").size(), 2);
        // Two of the four were running and end Aborted; the two not yet begun must not be left as
        // Waiting.
        QCOMPARE(Statuses(form).filter("Waiting").size(), 0);
    }
};

// The class uses Q_OBJECT inside a .cpp, so the moc output has to be included after it.
QTEST_MAIN(WindowsRoadTest)
#include "windows_road_tests.moc"
