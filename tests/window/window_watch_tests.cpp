// The Settings page's watch folders: what arrives in them while the window is open is queued into
// the job list once it has arrived, and shown in the video list with its status.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "settings/regfile.h"
#include "support/tempdir.h"
#include "ui/watchfolders.h"
#include "window/window_fixture.h"

using namespace ost;
using namespace ost::test;

namespace {

const char* const kKey = "Software\\ostrevin\\Ostrevin";

// Every row as "Filename|Size|Status".
QStringList RowsWithStatus(TForm1& form) {
    QStringList rows;
    auto* m = form.ListView1->model();
    for (int r = 0; r < m->rowCount(); ++r)
        rows << m->index(r, 0).data().toString() + QStringLiteral("|") + m->index(r, 1).data().toString() +
                    QStringLiteral("|") + m->index(r, 4).data().toString();
    return rows;
}

// The inputs of the list's jobs, in order.
std::vector<std::string> Inputs(const std::string& list) {
    std::vector<std::string> inputs;
    if (!std::filesystem::exists(list)) return inputs;
    const auto jobs = ReadJobStates(ReadAll(list));
    if (jobs)
        for (const JobRecord& job : *jobs) inputs.push_back(job.input);
    return inputs;
}

// A file's path as the folder's listing gives it.
std::string In(const std::string& folder, std::string name) {
    for (char& c : name)
        if (c == '/') c = sys::kPathSeparator;
    return folder + sys::kPathSeparator + name;
}

}  // namespace

class WindowWatchTest : public WindowTest {
    Q_OBJECT

    std::string in, other, list;

    // The settings a user would have made: a source, a job list of its own, the two folders (the
    // second with its subfolders), and quiet times short enough for a test.
    void Store() {
        in = dir->Mkdir("in");
        other = dir->Mkdir("other");
        dir->Mkdir("other/sub");
        list = *dir / "watched.jobs";
        const std::string pass = dir->Write("p.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        RegFileStore s(*dir / "user.reg");
        s.Transact([&] {
            s.SetString(std::string(kKey) + ".ListBox2_Items", "Count", "1");
            s.SetString(std::string(kKey) + ".ListBox2_Items", "Item0", pass);
            s.SetString(kKey, "virtualdubjobs_Text", list);
            s.SetString(std::string(kKey) + ".WatchFolders_Items", "Count", "2");
            s.SetString(std::string(kKey) + ".WatchFolders_Items", "Item0", "-" + in);
            s.SetString(std::string(kKey) + ".WatchFolders_Items", "Item1", "+" + other);
            s.SetString(kKey, "WatchSettle_Text", "0.5");
            s.SetString(kKey, "WatchScan_Text", "0.2");
        });
    }

    // Waits until the row of the file at `path` is there with a status, and gives it.
    QString RowOf(const std::string& path) {
        const QString name = Q(path);
        QString found;
        const bool seen = QTest::qWaitFor(
            [&] {
                for (const QString& row : RowsWithStatus(*form))
                    if (row.startsWith(name + QStringLiteral("|")) && !row.endsWith(QStringLiteral("|"))) found = row;
                return !found.isEmpty();
            },
            kPatience);
        if (!seen) qWarning("%s", qPrintable(form->Memo1->toPlainText()));
        return found;
    }

private slots:
    // A file written slowly is taken whole, once it has been left alone for the quiet time, and
    // shows in the video list with its status; a folder's subfolders count where it says so.
    void aFileCopiedInSlowlyAppearsOnceSettledWithItsStatus() {
        Store();
        Open();
        QCOMPARE(form->WatchFolders1->Items(), (std::vector<std::string>{"-" + in, "+" + other}));
        QCOMPARE(form->WatchFolders1->lvWatchFolders->topLevelItem(1)->checkState(1), Qt::Checked);
        QVERIFY(form->FolderWatch() != nullptr);

        const std::string avi = Avi("divx", 4096);
        std::chrono::steady_clock::time_point lastWrite;
        {
            // Copied in slowly: a piece every 150 ms, each sooner than the quiet time.
            std::ofstream out(In(in, "a.avi"), std::ios::binary);
            for (std::size_t at = 0; at < avi.size(); at += 512) {
                out.write(avi.data() + at, 512);
                out.flush();
                lastWrite = std::chrono::steady_clock::now();
                QTest::qWait(150);
                QVERIFY2(!RowsWithStatus(*form).join(QStringLiteral(",")).contains(QStringLiteral("a.avi")),
                         "taken before it had settled");
            }
        }
        QCOMPARE(RowOf(In(in, "a.avi")), Q(In(in, "a.avi") + "|4,096|Waiting"));
        QVERIFY(std::chrono::steady_clock::now() - lastWrite >= std::chrono::milliseconds(500));
        dir->Write("other/sub/b.avi", Avi("divx"));
        QCOMPARE(RowOf(In(other, "sub/b.avi")), Q(In(other, "sub/b.avi") + "|2,048|Waiting"));
        QCOMPARE(Inputs(list), (std::vector<std::string>{In(in, "a.avi"), In(other, "sub/b.avi")}));
        QVERIFY(scripted->errors.isEmpty());
    }

    // A folder removed is watched no more; closing the window ends the watch, and the next window
    // takes what arrived meanwhile, and nothing twice.
    void aFolderRemovedOrTheWindowClosedTakesNoMore() {
        Store();
        Open();
        dir->Write("in/a.avi", Avi("divx"));
        QVERIFY(!RowOf(In(in, "a.avi")).isEmpty());
        form->WatchFolders1->lvWatchFolders->setCurrentItem(form->WatchFolders1->lvWatchFolders->topLevelItem(0));
        QTest::mouseClick(form->WatchFolders1->bRemoveWatchFolder, Qt::LeftButton);
        QCOMPARE(form->WatchFolders1->Items(), std::vector<std::string>{"+" + other});
        // The watch begun again on what is left: the file in the folder removed comes first, and
        // would be taken before the other were it watched.
        QTRY_VERIFY_WITH_TIMEOUT(
            form->FolderWatch() && form->FolderWatch()->Folders() == std::vector<std::string>{other}, kPatience);
        dir->Write("in/b.avi", Avi("divx"));
        dir->Write("other/c.avi", Avi("divx"));
        QVERIFY(!RowOf(In(other, "c.avi")).isEmpty());
        QVERIFY(!RowsWithStatus(*form).join(QStringLiteral(",")).contains(QStringLiteral("b.avi")));

        form->close();
        QVERIFY(form->FolderWatch() == nullptr);
        dir->Write("other/d.avi", Avi("divx"));
        Open();
        QVERIFY(!RowOf(In(other, "d.avi")).isEmpty());
        QCOMPARE(RowsWithStatus(*form), QStringList{Q(In(other, "d.avi") + "|2,048|Waiting")});
        QCOMPARE(Inputs(list), (std::vector<std::string>{In(in, "a.avi"), In(other, "c.avi"), In(other, "d.avi")}));
        QVERIFY(scripted->errors.isEmpty());
    }

    // "Add folder..." lists the folder chosen once, and the list is kept in the settings.
    void addedFoldersAreKept() {
        Open();
        scripted->chosenDirectory = Q(dir->Mkdir("new"));
        QTest::mouseClick(form->WatchFolders1->bAddWatchFolder, Qt::LeftButton);
        scripted->chosenDirectory = Q(*dir / "new");
        QTest::mouseClick(form->WatchFolders1->bAddWatchFolder, Qt::LeftButton);
        form->WatchFolders1->lvWatchFolders->topLevelItem(0)->setCheckState(1, Qt::Checked);
        form->close();
        Open();
        QCOMPARE(form->WatchFolders1->Items(), std::vector<std::string>{"+" + *dir / "new"});
    }
};

QTEST_MAIN(WindowWatchTest)
#include "window_watch_tests.moc"
