// Making the job list, running VirtualDub on it and reading back what VirtualDub did: the Status
// column, "Retry failed", a shared list and the checks before a run.

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#ifdef OSTREVIN_TEST_DBUS
#include <QDBusConnection>
#endif
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/clicontext.h"
#include "batch/sharedrun.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "support/guards.h"
#include "support/systexts.h"
#include "support/tempdir.h"
#include "ui/desktopsignals.h"
#include "ui/listrunner.h"
#include "ui/runwatch.h"
#include "window/window_fixture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

using namespace ost;
using ost::test::NamesIn;
using ost::test::ReadAll;
using namespace ost::test;

namespace {

// One job as VirtualDub writes it back: its state, and what it logged.
struct RewrittenJob {
    int state;
    std::string error;
    bool warning = false;
};

// Counts the readings of the job list the run watch has taken in, whole or torn: each is handed
// from the reading's thread to the window's as a queued call on the watch.
class TakenReadings : public QObject {
public:
    explicit TakenReadings(QObject& watch) : watch_(watch) { watch_.installEventFilter(this); }
    ~TakenReadings() override { watch_.removeEventFilter(this); }
    TakenReadings(const TakenReadings&) = delete;
    TakenReadings& operator=(const TakenReadings&) = delete;
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }

private:
    QObject& watch_;
};

std::uint64_t NowFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10 +
           116444736000000000ull;
}

// A job list in the layout VirtualDub rewrites it in, for jobs "Auto-Job 1" on; without its last
// line when `torn`, as a reader meets it while VirtualDub writes.
std::string RewrittenList(const std::vector<RewrittenJob>& jobs, bool torn = false) {
    std::string out =
        "// VirtualDub job list (Sylia script format)\r\n// This is a program generated file -- edit at your own "
        "risk.\r\n//\r\n// $signature 1a2b3c4d 0\r\n// $numjobs " +
        std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const RewrittenJob& j = jobs[i];
        out += "// $job \"Auto-Job " + std::to_string(i + 1) + "\"\r\n// $data \"0\"\r\n// $input \"x\"\r\n";
        out += "// $output \"y\"\r\n// $state " + std::to_string(j.state) + "\r\n// $id 1b2c3d4e0000000" +
               std::to_string(i % 10) + "\r\n";
        if (j.state == 1 || j.state == 2 || j.state == 5)
            out += "// $runner_id 0000000100000abc\r\n// $runner_name \"HOST\"\r\n";
        // Run about now, as the tests write what the jobs wrote.
        const std::uint64_t start = NowFileTime() - 0x08000000u, end = start + 0x10000000u;
        char times[80];
        std::snprintf(times, sizeof times, "// $start_time %08x %08x\r\n// $end_time %08x %08x\r\n",
                      static_cast<unsigned>(start >> 32), static_cast<unsigned>(start),
                      static_cast<unsigned>(end >> 32), static_cast<unsigned>(end));
        out += times;
        if (j.warning) out += "// $logent 2 A warning.\r\n";
        if (j.state == 5) out += "// $error \"" + j.error + "\"\r\n";
        out +=
            "// $script\r\n\r\nVirtualDub.Open(\"x\",\"\",0);\r\nVirtualDub.SaveAVI(\"y\");\r\n\r\n// "
            "$endjob\r\n//\r\n";
        out += "//--------------------------------------------------\r\n";
    }
    if (!torn) out += "// $done\r\n";
    return out;
}

// A stand-in that runs until a file is there is let go however the test ends.
struct Released {
    std::string path;
    ~Released() { std::fclose(std::fopen(path.c_str(), "w")); }
};

// The lines of a job list that name files: what each job reads and writes.
QStringList FileLines(const std::string& list) {
    QStringList lines;
    for (const QString& line : Q(ReadAll(list)).split("\r\n"))
        if (line.startsWith("// $input ") || line.startsWith("// $output ") || line.startsWith("VirtualDub.Open(") ||
            line.startsWith("VirtualDub.SaveAVI("))
            lines << line;
    return lines;
}

// The lines of the job that reads `input` and writes `output`; a script's strings double a backslash.
QStringList PassLines(const QString& input, const QString& output) {
    auto escaped = [](QString path) { return path.replace("\\", "\\\\"); };
    return {"// $input \"" + input + "\"", "// $output \"" + output + "\"",
            "VirtualDub.Open(\"" + escaped(input) + "\",\"\",0);", "VirtualDub.SaveAVI(\"" + escaped(output) + "\");"};
}

// `path`'s last change moved `seconds` into the past.
void Age(const std::string& path, int seconds) {
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

}  // namespace

#ifdef OSTREVIN_TEST_DBUS
// The desktop's notification service, as far as a notification goes: each call kept as
// "program|summary|body".
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList calls;
public slots:
    uint Notify(const QString& program, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int) {
        calls << program + "|" + summary + "|" + body;
        return static_cast<uint>(calls.size());
    }
};
#endif

class WindowRunTest : public WindowTest {
    Q_OBJECT

private slots:
    // A stopped "Make virtualdub.jobs" writes nothing: the list on disk stays whole.
    void stoppedMakeLeavesTheJobListWhole() {
        Open();
        dir->Mkdir("make");
        QStringList files;
        for (int i = 0; i < 2000; ++i) files << File(("make/v" + std::to_string(i) + ".avi").c_str(), Avi("divx", 600));
        DropWithoutWaiting(files);
        Idle();
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string out = dir->Write("make.jobs", "the user's list\r\n");
        form->virtualdubjobs->setText(Q(out));
        TListRunner& runner = form->ListRunner();
        runner.SetFileHook([&runner](std::size_t done) {
            while (done >= 1000 && !runner.StopAsked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(runner.Done() >= 1000, kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(form->progressText->text(), QString("Writing jobs: 1,000 of 4,000"), kPatience);
        // One operation on the job list at a time: neither Retry nor Run meets a list half made.
        QVERIFY(!form->bRetry->isEnabled() && !form->runTheBatch->isEnabled() && !form->MakeJobsFile->isEnabled());
        QTest::keyClick(form.get(), Qt::Key_Escape);
        Idle();
        runner.SetFileHook({});
        QCOMPARE(ReadAll(out), std::string("the user's list\r\n"));
        QVERIFY(!std::filesystem::exists(sys::TemporaryFor(out)));
        QVERIFY2(form->StatusBar1->currentMessage().startsWith("Stopped after making 1,000 of 4,000 jobs"),
                 qPrintable(form->StatusBar1->currentMessage()));
        QVERIFY(scripted->errors.isEmpty());

        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(ReadAll(out).find("// $numjobs 4000\r\n") != std::string::npos);
    }

#ifndef _WIN32  // the holder is a POSIX lock here; Windows' share modes are the road test's
    // Closing the window while a shared Make waits for a list an instance holds ends the Make at
    // once: nothing is added once the holder lets go.
    void closingEndsAMakeThatWaitsForTheList() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        form->ListBox2->addItem(File("p.vcf", "VirtualDub.audio.SetMode(0);"));
        const std::string list = dir->Write("held.jobs", EmptySharedList(7, 1));
        form->editInstances->setValue(2);  // its instances share the job list
        QCOMPARE(form->editInstances->value(), 2);
        form->virtualdubjobs->setText(Q(list));
        std::promise<void> locked, closed;
        std::thread holder([&list, &locked, done = closed.get_future()] {
            const int fd = ::open(list.c_str(), O_RDWR);
            ::flock(fd, LOCK_EX);
            locked.set_value();
            // Held until the window is closed, or long enough that a Make which ignored the
            // closing would go on to add its job.
            done.wait_for(std::chrono::seconds(10));
            ::close(fd);
        });
        locked.get_future().wait();
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        QVERIFY(form->ListRunner().Busy());
        form->close();
        modelTester.reset();
        form.reset();
        closed.set_value();
        holder.join();
        QVERIFY(!ReadJobStates(ReadAll(list)).value().size());  // the Make ended without adding its job
        QVERIFY(everyError.isEmpty());
    }
#endif

    void makeJobsFileWritesTheListAndLogs() {
        Open();
        QString a = File("a.avi", Avi("divx"));
        std::string jobs = dir->Write("in.jobs", "VirtualDub.Open(x)\nline\nVirtualDub.SaveAVI(y)\nend\n");
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        form->ListBox2->addItems({Q(jobs), Q(*dir / "missing.vcf")});
        form->ListBox2->setCurrentRow(1);
        form->virtualdubjobs->setText(Q(*dir / "out.jobs"));
        form->Memo1->setPlainText("typed by the user");
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        QCOMPARE(form->ListBox2->item(1)->text(), QString());
        QCOMPARE(form->ListBox2->currentRow(), 1);
        QCOMPARE(form->Memo1->toPlainText(), "process Jobs File (" + Q(jobs) + ") -------------------\n... done");
        std::string out = ReadAll(*dir / "out.jobs");
        QVERIFY(out.find("// $numjobs 1\r\n") != std::string::npos);
        // The script's strings escape a backslash, which Windows paths hold.
        const std::string saved = QString(a.left(a.size() - 4) + " - 0.avi").replace("\\", "\\\\").toStdString();
        QVERIFY(out.find("\r\nline\r\nVirtualDub.SaveAVI(\"" + saved + "\");") != std::string::npos);
        QCOMPARE(form->PageControl1->currentIndex(), 0);  // the log does not come forward

        form->virtualdubjobs->setText(Q(*dir / "no folder/out.jobs"));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        // The system's own words, with the one full stop the box adds where they have none.
        QString why = Q(SystemText(kMissingFolder));
        if (!why.endsWith('.')) why += '.';
        QCOMPARE(scripted->errors,
                 QStringList({"Cannot create file \"" + Q(*dir / "no folder/out.jobs") + "\". " + why}));
    }

    // With a shared list, every file is named as the other machines see it, through the path
    // map; a file the map cannot name is refused by name and nothing is written.
    void aSharedListNamesFilesThroughThePathMap() {
        Open();
        dir->Mkdir("nas");
        dir->Mkdir("nas/in");
        dir->Mkdir("local");
        const QString mapped = File("nas/in/a.avi", Avi("divx")), outside = File("local/b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {mapped, outside});
        form->ListBox2->clear();
        form->ListBox2->addItem(File("p.vcf", "VirtualDub.audio.SetMode(0);"));
        // Several instances cannot share the list VirtualDub keeps beside itself.
        if (MaxInstances() > 1) {
            form->vdubPath->setText(File("nas/VirtualDub.exe", "MZ"));
            form->virtualdubjobs->setText(Q(*dir / "nas/virtualdub.jobs"));
            form->editInstances->setValue(2);
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            Idle();
            QCOMPARE(
                scripted->errors,
                QStringList("Several VirtualDub instances cannot share VirtualDub's own job list \"" +
                            Q(*dir / "nas/virtualdub.jobs") + "\". Name a \"Shared job list\" on the Settings page."));
            scripted->errors.clear();
        }
        const std::string list = *dir / "nas/shared.jobs";
        form->sharedJobs->setText(Q(list));
        form->pathMap->setPlainText(Q(*dir / "nas") + " = \\\\nas\\video\n");
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors.size(), 1);
        QVERIFY2(scripted->errors.front().startsWith("The file \"" + outside + "\" is in no folder of the path map"),
                 qPrintable(scripted->errors.front()));
        QVERIFY(!QFile::exists(Q(list)));

        scripted->errors.clear();
        form->ListView1->selectionModel()->select(form->ListView1->model()->index(1, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        form->VideoList().RemoveEntry(1);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        const std::string text = ReadAll(list);
        QVERIFY(text.find("// $input \"\\\\nas\\video\\in\\a.avi\"\r\n") != std::string::npos);
        QVERIFY(text.find("VirtualDub.Open(\"\\\\\\\\nas\\\\video\\\\in\\\\a.avi\",\"\",0);") != std::string::npos);
        // A new list starts at a revision no instance of an older list there can have seen.
        const auto made = ReadJobStates(text);
        QVERIFY(made && made->size() == 1 && (*made)[0].id != 0 && (*made)[0].created > 1000000000u &&
                (*made)[0].created == ReadListRevision(text)->revision && (*made)[0].changed == (*made)[0].created);
        // Found again by id: made twice, the file is queued once.
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"),
                                  kPatience);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(ReadJobStates(ReadAll(list))->size(), std::size_t(1));
        QVERIFY2(form->Memo1->toPlainText().endsWith("Added 0 jobs to the shared job list " + Q(list) +
                                                     "; 1 file was already queued"),
                 qPrintable(form->Memo1->toPlainText()));
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"),
                                  kPatience);
    }

    // The Status column from the list VirtualDub rewrote, for every state; a torn write is not
    // believed; "Retry failed" puts back exactly the failed jobs and the later passes of their files.
    void statusFromTheRewrittenListAndRetryFailed() {
        Open();
        dir->Mkdir("run");
        QStringList files;
        for (int i = 0; i < 8; ++i) files << File(("run/v" + std::to_string(i) + ".avi").c_str(), Avi("divx"));
        Drop(form->ListView1->viewport(), files);
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string list = *dir / "run/VirtualDub.jobs";
        form->virtualdubjobs->setText(Q(list));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        auto statuses = [&] {
            QStringList all;
            for (int r = 0; r < 8; ++r) all << form->ListView1->model()->index(r, 4).data().toString();
            return all;
        };
        QCOMPARE(form->ListView1->model()->headerData(4, Qt::Horizontal).toString(), QString("Status"));
        QTRY_COMPARE_WITH_TIMEOUT(statuses(), QStringList(8, "Waiting"), kPatience);
        // Outputs for the files whose jobs are done; the last one's are missing.
        for (int i = 0; i < 3; ++i)
            for (const char* pass : {" - 0.avi", " - 1.avi"}) dir->Write("run/v" + std::to_string(i) + pass, "output");

        const std::vector<RewrittenJob> jobs = {
            {2, ""},       {2, ""},                             // Done
            {2, "", true}, {2, ""},                             // Done (warnings)
            {2, ""},       {5, "Cannot open file \\\"x\\\"."},  // Error in pass 2
            {4, ""},       {0, ""},                             // Aborted
            {3, ""},       {3, ""},                             // Postponed
            {1, ""},       {0, ""},                             // Interrupted: no VirtualDub runs
            {0, ""},       {0, ""},                             // Waiting
            {2, ""},       {2, ""},                             // Done, but nothing was written
        };
        dir->Write("run/VirtualDub.jobs", RewrittenList(jobs, true));
        {
            // One reading may be under way already; the second one taken in began after the write.
            TakenReadings taken(form->RunWatch());
            form->RunWatch().Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(taken.count >= 2, kPatience);
        }
        QCOMPARE(statuses(), QStringList(8, "Waiting"));  // a torn write changes nothing
        dir->Write("run/VirtualDub.jobs", RewrittenList(jobs));
        form->RunWatch().Refresh();
        const QStringList expected = {"Done",
                                      "Done (warnings)",
                                      "Error in pass 2: Cannot open file \"x\".",
                                      "Aborted",
                                      "Postponed",
                                      "Interrupted",
                                      "Waiting",
                                      "Error: output missing"};
        QTRY_COMPARE_WITH_TIMEOUT(statuses(), expected, kPatience);
        QCOMPARE(form->runSummary->text(), QString("2 done, 4 failed, 2 waiting, 30 bytes written"));

#ifndef _WIN32  // a shell script stands in for VirtualDub; the Windows road test retries with its stand-in
        // A program that does nothing stands in for VirtualDub.
        const std::string script = dir->Write("run/VirtualDub", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->bRetry, Qt::LeftButton);
        // The list is rewritten on the worker.
        auto states = [&] {
            QStringList all;
            if (const auto back = ReadJobStates(ReadAll(list)))
                for (const auto& j : *back) all << QString::number(static_cast<int>(j.state));
            return all;
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            states(), QStringList({"2", "2", "2", "2", "2", "0", "0", "0", "3", "3", "0", "0", "0", "0", "0", "0"}),
            kPatience);
        QVERIFY(scripted->errors.isEmpty());
        const auto back = ReadJobStates(ReadAll(list));
        QVERIFY((*back)[5].error.empty() && (*back)[2].warnings);  // kept where nothing is retried
        QTRY_COMPARE_WITH_TIMEOUT(statuses().mid(2, 2), QStringList({"Waiting", "Waiting"}), kPatience);
#endif
    }

    // A torn list met by the watch is said in the Log and its repair offered, once for each
    // damage; declined, the list stays as it is; accepted, it is written anew with its jobs.
    void aTornListIsSaidAndItsRepairOffered() {
        Open();
        Drop(form->ListView1->viewport(), {File("a.avi", Avi("divx"))});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a")});
        const std::string list = *dir / "torn.jobs";
        form->virtualdubjobs->setText(Q(list));
        form->editInstances->setValue(2);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"),
                                  kPatience);
        const std::string text = ReadAll(list);
        const QString offer = "The job list \"" + Q(list) +
                              "\" is torn, as no whole write of VirtualDub leaves one. "
                              "Repair it now, keeping its whole jobs and the torn list beside it?";
        auto offers = [&] { return scripted->asked.count(offer); };
        // Two saves one after the other.
        const std::string twice = text + text.substr(text.find("// $job"));
        scripted->defaultNoAnswer = false;
        dir->Write("torn.jobs", twice);
        form->RunWatch().Refresh();
        QTRY_COMPARE_WITH_TIMEOUT(offers(), 1, kPatience);
        QVERIFY2(form->Memo1->toPlainText().contains(": a job line after \"// $done\"), as no whole write"),
                 qPrintable(form->Memo1->toPlainText()));
        {
            TakenReadings taken(form->RunWatch());
            form->RunWatch().Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(taken.count >= 2, kPatience);
        }
        QCOMPARE(offers(), 1);
        QCOMPARE(ReadAll(list), twice);
        // Torn otherwise: offered again, and taken.
        scripted->defaultNoAnswer = true;
        dir->Write("torn.jobs", text + "// $state 2\r\n");
        form->RunWatch().Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(ShapeOf(ReadAll(list)) == ListShape::Whole, kPatience);
        QCOMPARE(offers(), 2);
        QVERIFY(scripted->errors.isEmpty());
        const auto jobs = ReadJobStates(ReadAll(list));
        const auto before = ReadJobStates(text);
        QVERIFY(jobs && before && jobs->size() == before->size() && (*jobs)[0].id == (*before)[0].id);
        // Said once the repair's end reaches the window, after the list is whole on the disk.
        QTRY_VERIFY2_WITH_TIMEOUT(
            form->Memo1->toPlainText().contains("Repaired \"" + Q(list) + "\": kept 1 whole job: Auto-Job 1"),
            qPrintable(form->Memo1->toPlainText()), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString(), QString("Waiting"),
                                  kPatience);
    }

    // Every pass writes into the output folder under the name it has beside its input, and the
    // next pass reads it there; with no folder the list is as it always was. Two inputs of one
    // name would write the same outputs there: the second is refused by name, nothing written.
    void outputsGoToTheOutputFolder() {
        Open();
        dir->Mkdir("in");
        dir->Mkdir("other");
        const QString out = Q(dir->Mkdir("out"));
        const QString a = File("in/a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string list = *dir / "made.jobs";
        form->virtualdubjobs->setText(Q(list));
        const QString beside = a.left(a.size() - 4), inFolder = out + QChar(sys::kPathSeparator) + "a";
        const std::pair<QString, QString> cases[] = {{"", beside}, {out, inFolder}};  // typed, outputs' stem
        for (const auto& [typed, stem] : cases) {
            form->outputFolder->setText(typed);
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            Idle();
            QVERIFY(scripted->errors.isEmpty());
            QCOMPARE(FileLines(list),
                     PassLines(a, stem + " - 0.avi") + PassLines(stem + " - 0.avi", stem + " - 1.avi"));
        }

        const std::string made = ReadAll(list);
        const QString b = File("other/a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {b});
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors,
                 QStringList({"\"" + b + "\" and \"" + a + "\" have the same name, so both would write \"" + inFolder +
                              " - 0.avi\" in the output folder. Rename one of them, or "
                              "make their jobs apart."}));
        QCOMPARE(ReadAll(list), made);
    }

    // "Skip what is done" leaves out exactly the files whose result is there, not empty and newer
    // than the file, and says how many; unchecked, every file is made.
    void skipWhatIsDone() {
        Open();
        dir->Mkdir("v");
        QStringList files;
        // A result newer than its file (twice), an empty one, an older one, none.
        for (const char* name : {"done", "empty", "older", "none", "done too"})
            files << File((std::string("v/") + name + ".avi").c_str(), Avi("divx"));
        for (const QString& f : files) Age(S(f), 3600);
        for (const char* name : {"done", "done too"}) dir->Write(std::string("v/") + name + " - 0.avi", "result");
        dir->Write("v/empty - 0.avi", "");
        Age(dir->Write("v/older - 0.avi", "result"), 7200);
        Drop(form->ListView1->viewport(), files);
        form->ListBox2->clear();
        form->ListBox2->addItem(File("p0.vcf", "a"));
        const std::string list = *dir / "made.jobs";
        form->virtualdubjobs->setText(Q(list));
        QVERIFY(form->skipDone->isChecked());  // on unless the user turns it off
        const std::pair<bool, QStringList> cases[] = {{true, files.mid(1, 3)}, {false, files}};  // checked, made
        for (const auto& [skip, made] : cases) {
            form->skipDone->setChecked(skip);
            form->Memo1->clear();
            QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
            Idle();
            QVERIFY(scripted->errors.isEmpty());
            QStringList inputs;
            for (const QString& line : FileLines(list))
                if (line.startsWith("// $input ")) inputs << line.mid(11).chopped(1);
            QCOMPARE(inputs, made);
            QCOMPARE(form->Memo1->toPlainText(), skip ? QString("2 files skipped: their output exists") : QString());
            // A file left out says why in its row.
            const QString earlier = skip ? QString("Done earlier: its output exists") : QString("Waiting");
            const QStringList rows = {earlier, "Waiting", "Waiting", "Waiting", earlier};
            auto statuses = [&] {
                QStringList all;
                for (int r = 0; r < 5; ++r) all << form->ListView1->model()->index(r, 4).data().toString();
                return all;
            };
            QTRY_COMPARE_WITH_TIMEOUT(statuses(), rows, kPatience);
        }
    }

    // "Keep only the result": once a file's last pass is Done and its result is there, the
    // outputs of its earlier passes are deleted, once, and the Log says which and how many bytes
    // came free; a file whose chain failed keeps everything. The summary counts the bytes written.
    void keepOnlyTheResult() {
        Open();
        dir->Mkdir("in");
        const QString out = Q(dir->Mkdir("out"));
        const QString a = File("in/a.avi", Avi("divx")), b = File("in/b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string list = *dir / "VirtualDub.jobs";
        form->virtualdubjobs->setText(Q(list));
        form->outputFolder->setText(out);
        form->keepLastOnly->setChecked(true);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        form->Memo1->clear();
        auto statuses = [&] {
            return QStringList({form->ListView1->model()->index(0, 4).data().toString(),
                                form->ListView1->model()->index(1, 4).data().toString()});
        };
        QTRY_COMPARE_WITH_TIMEOUT(statuses(), QStringList({"Waiting", "Waiting"}), kPatience);

        // What VirtualDub leaves as it works the list: each job's output, then the list rewritten.
        auto inOut = [&](const char* name) { return S(out) + sys::kPathSeparator + name; };
        struct Step {
            std::vector<std::pair<const char*, const char*>> written;  // output, bytes
            std::vector<RewrittenJob> jobs;
            QStringList statuses;
            QString summary;
            std::vector<std::string> left;  // in the output folder
            QString log;
        };
        // The Log: what was deleted, and each failure whole, once.
        const QString deleted = "Kept only the result of \"" + a + "\": deleted \"" + Q(inOut("a - 0.avi")) +
                                "\", 8 bytes freed\n\"" + b + "\": Error in pass 2: Cannot open file.";
        const Step steps[] = {
            {{{"a - 0.avi", "pass one"}},
             {{2, ""}, {0, ""}, {0, ""}, {0, ""}},
             {"Waiting", "Waiting"},
             "0 done, 0 failed, 2 waiting",
             {"a - 0.avi"},
             ""},
            {{{"a - 1.avi", "result"}, {"b - 0.avi", "pass one"}},
             {{2, ""}, {2, ""}, {2, ""}, {5, "Cannot open file."}},
             {"Done", "Error in pass 2: Cannot open file."},
             "1 done, 1 failed, 0 waiting, 22 bytes written",
             {"a - 1.avi", "b - 0.avi"},
             deleted},
            // Read again: deleted once, and what was written is still counted.
            {{},
             {{2, ""}, {2, ""}, {2, ""}, {5, "Out of memory."}},
             {"Done", "Error in pass 2: Out of memory."},
             "1 done, 1 failed, 0 waiting, 22 bytes written",
             {"a - 1.avi", "b - 0.avi"},
             deleted},
        };
        for (const Step& step : steps) {
            for (const auto& [name, bytes] : step.written) dir->Write("out/" + std::string(name), bytes);
            dir->Write("VirtualDub.jobs", RewrittenList(step.jobs));
            form->RunWatch().Refresh();
            QTRY_COMPARE_WITH_TIMEOUT(statuses(), step.statuses, kPatience);
            QCOMPARE(form->runSummary->text(), step.summary);
            QCOMPARE(NamesIn(S(out)), step.left);
            QCOMPARE(form->Memo1->toPlainText(), step.log);
        }
    }

    // "Run the batch" says what is wrong before it starts anything, and asks when the list made
    // is not the one VirtualDub will run; "Make virtualdub.jobs" with no readable source writes
    // nothing.
    void runAndMakeChecks() {
        Open();
        form->vdubPath->setText("  ");
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        Idle();  // the run is prepared on the worker
        QCOMPARE(scripted->errors,
                 QStringList(
                     {"The VirtualDub path is empty. Set it on the Settings page, or let \"wiz\" find VirtualDub."}));
        scripted->errors.clear();

        const std::string record = *dir / "ran.txt";
        dir->Mkdir("vd");
        const std::string script = dir->Write("vd/VirtualDub", "#!/bin/sh\ntouch '" + record + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        form->virtualdubjobs->setText(Q(*dir / "elsewhere.jobs"));
        scripted->confirmAnswer = false;  // answered No: nothing runs
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        Idle();
        scripted->confirmAnswer = true;
        QCOMPARE(scripted->asked.size(), 1);
        QVERIFY2(scripted->asked.front().startsWith("The job list \"" + Q(*dir / "elsewhere.jobs") +
                                                    "\" is not the one VirtualDub will run: it runs \"" +
                                                    Q(*dir / "vd/VirtualDub.jobs") + "\""),
                 qPrintable(scripted->asked.front()));
        // VirtualDub is started, and handed to the run watch, once the run is prepared.
        QVERIFY(!form->RunWatch().Running() && form->RunWatch().JobList().empty());
        QVERIFY(!std::filesystem::exists(record));
#ifndef _WIN32  // the stand-in is a shell script; the Windows road test runs its own
        // Beside the program, nothing is asked.
        form->virtualdubjobs->setText(Q(*dir / "vd/virtualdub.JOBS"));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->asked.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record), kPatience);
        // While it runs, the list it runs is not made again.
        QTRY_VERIFY_WITH_TIMEOUT(form->MakeJobsFile->isEnabled(), kPatience);
#endif

        // No source can be read: an error, the sources' rows emptied, the list on disk as it was.
        const std::string out = dir->Write("keep.jobs", "the user's list\r\n");
        form->virtualdubjobs->setText(Q(out));
        form->ListBox2->clear();
        form->ListBox2->addItems({Q(*dir / "missing.vcf")});
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors, QStringList({"No settings source could be read, so no job list was written. Name a "
                                                "VirtualDub settings file (.vcf) or a job list (.jobs) on the Settings "
                                                "page."}));
        QCOMPARE(form->ListBox2->item(0)->text(), QString());
        QCOMPARE(ReadAll(out), std::string("the user's list\r\n"));
    }

#ifndef _WIN32  // a shell script records the options; on Windows the stand-in needs its own
    void runTheBatchStartsTheProgramWithItsOptions() {
        Open();
        std::string record = *dir / "args.txt";
        std::string script = dir->Write("fake vdub.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + record + "'\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Q(record)) && QFile(Q(record)).size() > 0, kPatience);
        QCOMPARE(QString::fromStdString(ReadAll(record)), QString("/r|/x|"));
        QVERIFY(scripted->errors.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(form->runTheBatch->isEnabled(), kPatience);
        form->vdubPath->setText(Q(*dir / "no such program"));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        Idle();
        QCOMPARE(scripted->errors,
                 QStringList({"VirtualDub was not found at \"" + Q(*dir / "no such program") + "\""}));
    }

    // A shared list left cut by a writer that was killed, with no copy to finish it from: the
    // run ends and says so, rather than keeping "Stop" for ever.
    // While one VirtualDub works the list, the window starts no second one on it, makes no new
    // list over it and retries nothing beside it; once it has ended, all are at hand again.
    void oneVirtualDubAtATime() {
        Open();
        const std::string record = *dir / "starts.txt", release = *dir / "release";
        const std::string script =
            dir->Write("slow vdub.sh", "#!/bin/sh\necho started >> '" + record + "'\nwhile [ ! -e '" + release +
                                           "' ]; do sleep 0.05; done\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(record), kPatience);
        QVERIFY(!form->runTheBatch->isEnabled() && !form->MakeJobsFile->isEnabled() && !form->bRetry->isEnabled());
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTest::keyClick(form->runTheBatch, Qt::Key_Space);
        dir->Write("release", "");
        QTRY_VERIFY_WITH_TIMEOUT(form->runTheBatch->isEnabled(), kPatience);
        QVERIFY(form->MakeJobsFile->isEnabled() && form->bRetry->isEnabled());
        QCOMPARE(ReadAll(record), std::string("started\n"));
        QVERIFY(scripted->errors.isEmpty());
    }

    // "Retry failed" on a shared list that is cut when it is retried: said, with the list's name,
    // and the list left as it is.
    void retryOnACutSharedListSaysWhy() {
        Open();
        const std::string script = dir->Write("vdub.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        const QString a = File("a.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a")});
        const std::string list = *dir / "shared.jobs";
        form->virtualdubjobs->setText(Q(list));
        form->editInstances->setValue(2);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        std::string text = ReadAll(list);
        const std::size_t state = text.find("// $state 0");
        QVERIFY(state != std::string::npos);
        text.replace(state, 11, "// $state 5\r\n// $error \"Cannot open file.\"");
        dir->Write("shared.jobs", text);
        form->RunWatch().Refresh();
        QTRY_VERIFY_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString().startsWith("Error"),
                                 kPatience);
        const std::string cut = text.substr(0, text.size() / 2);
        dir->Write("shared.jobs", cut);
        QTest::mouseClick(form->bRetry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scripted->errors.isEmpty(), kPatience);
        QVERIFY2(scripted->errors[0].contains(Q(list)) && scripted->errors[0].contains("not a whole"),
                 qPrintable(scripted->errors.join('|')));
        QCOMPARE(ReadAll(list), cut);
    }

    // A window started again on a shared list a stop left shows each file as the list has it:
    // the job the stop aborted is "Aborted" in its row, counts as failed, and "Retry failed"
    // puts it back.
    void aStoppedRunIsShownTheSameAfterARestart() {
        Open();
        const std::string script = dir->Write("vdub.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        const QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a")});
        const std::string list = *dir / "shared.jobs";
        form->virtualdubjobs->setText(Q(list));
        form->editInstances->setValue(2);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        // What a stop leaves: the running job aborted by this machine's VirtualDub.
        std::string text = ReadAll(list);
        const std::size_t state = text.find("// $state 0");
        QVERIFY(state != std::string::npos);
        text.replace(state, 11,
                     "// $state 4\r\n// $runner_id 0000000100000abc\r\n// $runner_name \"" + LocalMachineName() + "\"");
        dir->Write("shared.jobs", text);
        form->close();

        Open();
        if (form->ListView1->model()->rowCount() == 0) Drop(form->ListView1->viewport(), {a, b});
        auto statuses = [&] {
            return QStringList({form->ListView1->model()->index(0, 4).data().toString(),
                                form->ListView1->model()->index(1, 4).data().toString()});
        };
        QTRY_COMPARE_WITH_TIMEOUT(statuses(), QStringList({"Aborted (" + Q(LocalMachineName()) + ")", "Waiting"}),
                                  kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(form->runSummary->text(), QString("Jobs: 0 done, 1 failed, 1 waiting"), kPatience);
        QTest::mouseClick(form->bRetry, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            ReadJobStates(ReadAll(list)) && (*ReadJobStates(ReadAll(list)))[0].state == JobState::Waiting, kPatience);
        QVERIFY2(scripted->errors.isEmpty() && scripted->asked.isEmpty(),
                 qPrintable(scripted->errors.join('|') + scripted->asked.join('|')));
        // The run Retry started is stopped again.
        if (form->runTheBatch->text() == QString("Stop")) QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->runTheBatch->text(), QString("Run the batch"), kPatience);
    }

    // A shared run steered from its buttons and the rows' menu: Pause holds every waiting job of
    // ours and says so, Resume lets them go, "Stop after the running jobs" holds them and the run
    // ends once the instances have finished; a row removed takes its file's jobs not begun off
    // the list, never the file; the next run lets the held jobs go.
    void aSharedRunIsPausedStoppedAfterAndItsRowsRemoved() {
        Open();
        const std::string release = *dir / "release";
        const std::string script =
            dir->Write("slow vdub.sh", "#!/bin/sh\nwhile [ ! -e '" + release + "' ]; do sleep 0.05; done\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        const QString a = File("a.avi", Avi("divx")), b = File("b.avi", Avi("divx")), c = File("c.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b, c});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a"), File("p1.vcf", "b")});
        const std::string list = *dir / "shared.jobs";
        form->virtualdubjobs->setText(Q(list));
        form->editInstances->setValue(2);
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        QVERIFY(scripted->errors.isEmpty());
        auto states = [&] {
            QString all;
            if (const auto jobs = ReadJobStates(ReadAll(list)))
                for (const JobRecord& j : *jobs) all += QString::number(static_cast<int>(j.state));
            return all;
        };
        QCOMPARE(states(), QString("030303"));  // each file's second pass held behind its first
        QVERIFY(form->bPause->isHidden() && form->bStopAfter->isHidden());  // shown while a run is kept
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(form->runTheBatch->text(), QString("Stop"), kPatience);
        QVERIFY(form->bPause->isVisible() && form->bStopAfter->isVisible());
        QVERIFY(form->bPause->isEnabled() && form->bStopAfter->isEnabled());

        QTest::mouseClick(form->bPause, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(states(), QString("333333"), kPatience);
        QCOMPARE(form->bPause->text(), QString("Resume"));
        QVERIFY2(form->runSummary->text().contains("Paused"), qPrintable(form->runSummary->text()));
        QCOMPARE(desktop->bars.back(), TTaskbarState::Paused);  // the taskbar button says so too
        QTest::mouseClick(form->bPause, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(states(), QString("030303"), kPatience);
        QCOMPARE(form->bPause->text(), QString("Pause"));
        QCOMPARE(desktop->bars.back(), TTaskbarState::Normal);

        QTest::mouseClick(form->bStopAfter, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(states(), QString("333333"), kPatience);
        QVERIFY(!form->bPause->isEnabled() && !form->bStopAfter->isEnabled());
        dir->Write("release", "");
        QTRY_COMPARE_WITH_TIMEOUT(form->runTheBatch->text(), QString("Run the batch"), kPatience);
        QVERIFY(form->bPause->isHidden() && form->bStopAfter->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(desktop->bars.back(), TTaskbarState::None, kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(1, 4).data().toString(), QString("Postponed"),
                                  kPatience);

        // The menu on b's row: removed from the list, its jobs with it, the file kept.
        const QRect rowB = form->ListView1->visualRect(form->ListView1->model()->index(1, 0));
        QContextMenuEvent menuAt(QContextMenuEvent::Mouse, rowB.center(),
                                 form->ListView1->viewport()->mapToGlobal(rowB.center()));
        QApplication::sendEvent(form->ListView1->viewport(), &menuAt);
        QTRY_VERIFY_WITH_TIMEOUT(form->ListView1Menu->isVisible(), kPatience);
        QVERIFY(form->miRemoveFromList->isEnabled() && !form->miRetryFile->isEnabled());
        QTest::mouseClick(form->ListView1Menu, Qt::LeftButton, {},
                          form->ListView1Menu->actionGeometry(form->miRemoveFromList).center());
        Idle();
        QCOMPARE(Rows(), QStringList({a + "|2,048|vidsdivx", c + "|2,048|vidsdivx"}));
        QVERIFY(QFile::exists(b));
        QTRY_COMPARE_WITH_TIMEOUT(states(), QString("3333"), kPatience);
        QVERIFY2(form->Memo1->toPlainText().endsWith("Took 2 jobs of \"" + b + "\" off the job list"),
                 qPrintable(form->Memo1->toPlainText()));

        // The next run lets what was held go; stopped, it takes the files none of whose passes ran off.
        QFile::remove(Q(release));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(states(), QString("0303"), kPatience);
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        dir->Write("release", "");
        QTRY_COMPARE_WITH_TIMEOUT(form->runTheBatch->text(), QString("Run the batch"), kPatience);
        QCOMPARE(states(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(form->ListView1->model()->index(0, 4).data().toString(), QString("Not run: stopped"),
                                  kPatience);
        QVERIFY(scripted->errors.isEmpty());
    }

#ifndef _WIN32  // a shell script stands in for VirtualDub
    // The end of a batch: one notification saying what it came to, the taskbar button's state
    // while it runs; with "Run a command", the command as typed, given what "status --json" says
    // of the list, its output and its failure in the Log.
    void aBatchsEndIsNotifiedOnceOrRunsTheCommandGivenTheReport() {
        Open();
        form->SetDoneReport(
            [](const std::string& list, std::size_t stopped, const std::unordered_set<std::uint64_t>& warned) {
                std::string report;
                cli::Report(list, true, stopped, &warned, &report);
                return report;
            });
        dir->Mkdir("run");
        const QString a = File("run/a.avi", Avi("divx")), b = File("run/b.avi", Avi("divx")),
                      c = File("run/c.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b, c});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a")});
        const std::string list = *dir / "run/VirtualDub.jobs";
        form->virtualdubjobs->setText(Q(list));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        for (const char* done : {"run/a - 0.avi", "run/b - 0.avi"}) dir->Write(done, "output");
        // VirtualDub's last word on the list; the run ends once the test lets it.
        const std::string last = dir->Write("last.jobs", RewrittenList({{2, ""}, {2, ""}, {5, "Cannot open"}}));
        const std::string release = *dir / "release";
        const std::string script =
            dir->Write("run/VirtualDub", "#!/bin/sh\ncp '" + last + "' '" + list + "'\nwhile [ ! -e '" + release +
                                             "' ]; do sleep 0.05; done\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        const Released released{release};
        form->vdubPath->setText(Q(script));
        QCOMPARE(form->whenDone->currentText(), QString("Notify"));
        QVERIFY(!form->doneCommand->isEnabled());

        desktop->bars.clear();
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(desktop->bars.contains(TTaskbarState::Error), kPatience);
        // None until VirtualDub is started, as the run is prepared.
        const auto bars = [&] { return desktop->bars.mid(desktop->bars.indexOf(TTaskbarState::Normal)); };
        QCOMPARE(bars(), QList<TTaskbarState>({TTaskbarState::Normal, TTaskbarState::Error}));
        QVERIFY(desktop->notices.isEmpty());
        dir->Write("release", "");
        QTRY_COMPARE_WITH_TIMEOUT(desktop->notices.size(), 1, kPatience);
        QCOMPARE(desktop->notices.front(), QString("Ostrevin|VirtualDub has ended: 2 done, 1 failed, 0 waiting"));
        QCOMPARE(bars(), QList<TTaskbarState>({TTaskbarState::Normal, TTaskbarState::Error, TTaskbarState::None}));
        {
            // Readings after the end say it no more.
            TakenReadings taken(form->RunWatch());
            form->RunWatch().Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(taken.count >= 2, kPatience);
        }
        QCOMPARE(desktop->notices.size(), 1);

        // Run a command: as typed, through the shell.
        const std::string report = *dir / "report.json";
        QTest::keyClick(form->whenDone, Qt::Key_Down);
        QCOMPARE(form->whenDone->currentText(), QString("Run a command"));
        QVERIFY(form->doneCommand->isEnabled());
        form->doneCommand->setText(Q("cat > '" + report + "'; echo written; exit 3"));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            form->Memo1->toPlainText().endsWith("written\nThe command run when done ended with exit code 3"),
            kPatience);
        std::string expected;
        cli::Report(list, true, 0, nullptr, &expected);
        QCOMPARE(Q(ReadAll(report)), Q(expected));
        QVERIFY(Q(expected).contains("\"text\":\"3 jobs: 2 done, 1 failed, 0 waiting\""));
        QCOMPARE(desktop->notices.size(), 1);
        QVERIFY(scripted->errors.isEmpty());
    }
#endif

#ifndef _WIN32  // a shell script stands in for VirtualDub
    // The status bar's time left while VirtualDub runs: the frames still to write over the speed
    // its dialog shows, a file whose header gives no frames counted as those known.
    void theTimeLeftIsTheFramesLeftOverTheSpeed() {
        Open();
        dir->Mkdir("run");
        const QString a = File("run/a.avi", Avi("divx")), b = File("run/b.avi", Avi("divx"));
        Drop(form->ListView1->viewport(), {a, b});
        form->ListBox2->clear();
        form->ListBox2->addItems({File("p0.vcf", "a")});
        const std::string list = *dir / "run/VirtualDub.jobs";
        form->virtualdubjobs->setText(Q(list));
        QTest::mouseClick(form->MakeJobsFile, Qt::LeftButton);
        Idle();
        const std::string running = dir->Write("running.jobs", RewrittenList({{1, ""}, {0, ""}}));
        const std::string release = *dir / "release";
        const Released released{release};
        const std::string script =
            dir->Write("run/VirtualDub", "#!/bin/sh\ncp '" + running + "' '" + list + "'\nwhile [ ! -e '" + release +
                                             "' ]; do sleep 0.05; done\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form->runSummary->text().startsWith("0 done, 0 failed, 1 waiting, 1 running"),
                                 kPatience);
        QVERIFY2(!form->runSummary->text().contains("left"), qPrintable(form->runSummary->text()));
        // 100 of 1,000 frames in 10 s: 900 and the next job's 1,000 at 10 a second.
        TJobProgress reading;
        reading.pid = 0xabc;  // the list's runner
        reading.framesDone = 100;
        reading.framesTotal = 1000;
        reading.elapsedSeconds = 10;
        form->RunWatch().SetProgress({reading});
        QTRY_VERIFY_WITH_TIMEOUT(form->runSummary->text().endsWith(", about 3:10 left"), kPatience);
        dir->Write("release", "");
        QTRY_VERIFY_WITH_TIMEOUT(form->runTheBatch->isEnabled(), kPatience);
    }
#endif

#ifdef OSTREVIN_TEST_DBUS
    // On Linux the notification goes to the desktop's notification service, once, over a session
    // bus of the test's own.
    void theDesktopsNotificationServiceIsCalled() {
        QProcess daemon;  // killed as it goes
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(daemon.waitForStarted(kPatience));
        QTRY_VERIFY_WITH_TIMEOUT(daemon.canReadLine(), kPatience);
        const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
        {
            QDBusConnection service = QDBusConnection::connectToBus(address, "notifications");
            QVERIFY(service.isConnected());
            FakeNotifications notifications;
            QVERIFY(service.registerObject("/org/freedesktop/Notifications", &notifications,
                                           QDBusConnection::ExportAllSlots));
            QVERIFY(service.registerService("org.freedesktop.Notifications"));
            // The program's session bus is the test's from its first use on; no other test uses one.
            const EnvironmentGuard bus("DBUS_SESSION_BUS_ADDRESS", address.toStdString());
            const auto notifier = DesktopNotifier(nullptr);
            notifier->Notify("Ostrevin", "VirtualDub has ended: 2 done, 1 failed, 0 waiting");
            QTRY_COMPARE_WITH_TIMEOUT(notifications.calls.size(), 1, kPatience);
            QCOMPARE(notifications.calls.front(),
                     QApplication::applicationName() + "|Ostrevin|VirtualDub has ended: 2 done, 1 failed, 0 waiting");
            QDBusConnection::disconnectFromBus("notifications");
        }
    }
#endif

    void aSharedRunOnACutListEndsAndSaysWhy() {
        Open();
        const std::string script = dir->Write("vdub.sh", "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        form->vdubPath->setText(Q(script));
        const std::string whole = EmptySharedList(7, 1);
        const std::string list = dir->Write("cut.jobs", whole.substr(0, whole.size() - 4));
        form->editInstances->setValue(2);
        form->virtualdubjobs->setText(Q(list));
        QSignalSpy ended(&form->RunWatch(), &TRunWatch::runEnded);
        QTest::mouseClick(form->runTheBatch, Qt::LeftButton);
        Idle();
        QCOMPARE(form->runTheBatch->text(), QString("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() == 1, kPatience);
        QCOMPARE(form->runTheBatch->text(), QString("Run the batch"));
        QVERIFY2(scripted->errors.size() == 1 && scripted->errors[0].contains(Q(list)) &&
                     scripted->errors[0].contains("is not whole"),
                 qPrintable(scripted->errors.join('|')));
    }
#endif
};

QTEST_MAIN(WindowRunTest)
#include "window_run_tests.moc"
