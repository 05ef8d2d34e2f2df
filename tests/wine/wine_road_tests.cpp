// From dropped files to finished jobs under a real Wine: the window makes the job list at the
// first-run path inside a prefix the test made, "Run the batch" starts the stand-in VirtualDub
// there, and every pass's output must come out with its input's bytes.

#include <signal.h>
#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "batch/sharedrun.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "settings/regfile.h"
#include "support/guards.h"
#include "support/tempdir.h"
#include "ui/dialogs.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "window/harness.h"
#include "wine/prefix.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

QString Q(const std::string& s) {
    return QString::fromLocal8Bit(s);
}

// The program's command line, run to its end; the stand-in's settings go through `environment`.
int RunCli(const QStringList& arguments, QString* out = nullptr, const QStringList& environment = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(env);
    p.start(OSTREVIN_EXE, arguments);
    if (!p.waitForFinished(300000)) return -1;
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitCode();
}

// The stand-in's record of the jobs it ran: job id -> how often, and the processes that ran them.
std::pair<std::map<std::string, int>, std::set<std::string>> Runs(const std::string& log) {
    std::map<std::string, int> times;
    std::set<std::string> processes;
    std::istringstream in(std::filesystem::exists(log) ? ReadAll(log) : std::string());
    std::string id, process;
    while (in >> id >> process) {
        ++times[id];
        processes.insert(process);
    }
    return {times, processes};
}

// Runs a Wine tool to its end in the test's prefix.
bool RunWine(const QString& program, const QStringList& arguments, int timeoutMs) {
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start();
    return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class WineRoadTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> dir;
    std::string prefix;

    // A window on its own store, its error boxes recorded in `errors`.
    std::unique_ptr<TForm1> Open(const char* store, QStringList& errors) {
        auto dialogs = std::make_unique<test::ScriptedDialogs>();
        dialogs->everyError = &errors;
        return test::OpenWindow(*dir / store, std::move(dialogs));
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<TempDir>();
        // Nothing here may touch the user's own home, settings or ~/.wine.
        qputenv("HOME", QByteArray::fromStdString(dir->Mkdir("home")));
        QStandardPaths::setTestModeEnabled(true);
        prefix = dir->Mkdir("prefix");
        qputenv("WINEPREFIX", QByteArray::fromStdString(prefix));
        qputenv("WINEDEBUG", "-all");
        qputenv("WINEDLLOVERRIDES", "mscoree=;mshtml=");  // no offer to install Mono or Gecko
        // One wineserver for the whole test, kept alive between the programs, stopped at the end.
        QVERIFY(QProcess::startDetached("wineserver", {"-p"}));
        // The server started just before may still be coming up when wineboot looks for it, and
        // wineboot then gives up at once: asked again, it finds it.
        bool booted = false;
        for (int attempt = 0; attempt < 3 && !booted; ++attempt) booted = RunWine("wineboot", {"-i"}, 240000);
        QVERIFY2(booted, "the Wine prefix could not be made");
        const std::string folder = prefix + "/drive_c/Program Files/VirtualDub";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(OSTREVIN_FAKE_VIRTUALDUB, folder + "/VirtualDub.exe");
    }

    void cleanupTestCase() {
        RunWine("wineserver", {"-k"}, 30000);
        dir.reset();
    }

    void fromDroppedFilesToFinishedJobs() {
        QStringList errors;
        auto window = Open("user.reg", errors);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TForm1& form = *window;
        // The first-run texts are Windows paths: they are found inside the prefix.
        QCOMPARE(form.virtualdubjobs->text(), QString("c:\\program files\\virtualdub\\virtualdub.jobs"));
        QCOMPARE(form.vdubPath->text(), QString("c:\\program files\\virtualdub\\virtualdub.exe"));

        dir->Mkdir("videos");
        const std::vector<std::string> videos = {
            dir->Write("videos/clip one.avi", std::string(5000, 'a')),
            dir->Write("videos/take [2], final.avi", std::string(7000, 'b')),
            dir->Write("videos/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.avi", std::string(3000, 'c')),
            dir->Write("videos/warn me.avi", std::string(2000, 'd')),  // the stand-in warns of it
            dir->Write("videos/gone.avi", std::string(1000, 'e')),     // deleted before the run
        };
        // Two passes; the second source is given in its Windows form.
        const std::string pass1 = dir->Write("pass1.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string pass2 = dir->Write("pass2.vcf", "VirtualDub.video.SetMode(1);\r\n");
        form.ListBox2->clear();
        form.ListBox2->addItem(Q(pass1));
        form.ListBox2->addItem(Q(TWinePrefix(prefix).ToWindows(pass2)));

        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(videos)));
        QVERIFY(test::WaitIdle(form));
        QCOMPARE(form.VideoList().Count(), 5);

        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        QCOMPARE(errors, QStringList());
        const std::string jobs = prefix + "/drive_c/Program Files/VirtualDub/virtualdub.jobs";
        QVERIFY(std::filesystem::exists(jobs));
        const std::string text = ReadAll(jobs);
        QVERIFY(text.find("// $numjobs 10\r\n") != std::string::npos);
        QVERIFY(text.find("// $input \"Z:\\") != std::string::npos);  // the paths Wine gives
        QVERIFY(!std::filesystem::exists("c:\\program files\\virtualdub\\virtualdub.jobs"));

        auto statuses = [&] {
            QStringList all;
            for (int r = 0; r < form.VideoList().Count(); ++r)
                all << form.ListView1->model()->index(r, 4).data().toString();
            return all;
        };
        QTRY_COMPARE(statuses(), QStringList({"Waiting", "Waiting", "Waiting", "Waiting", "Waiting"}));
        const std::string gone = videos[4], goneBytes = ReadAll(gone);
        std::filesystem::remove(gone);

        QSignalSpy ended(&form.RunWatch(), &TRunWatch::runEnded);
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(statuses().contains("Running pass 1 of 2") || ended.count() > 0, 60000);
        QVERIFY(ended.wait(120000));
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string bytes = ReadAll(videos[i]);
            for (const char* pass : {" - 0.avi", " - 1.avi"}) {
                const std::string out = videos[i].substr(0, videos[i].size() - 4) + pass;
                QVERIFY2(ReadAll(out) == bytes, out.c_str());
            }
        }
        const QStringList after = statuses();
        QCOMPARE(after.mid(0, 4), QStringList({"Done", "Done", "Done", "Done (warnings)"}));
        QVERIFY2(after[4].startsWith("Error in pass 1: Cannot open file \"Z:\\"), qPrintable(after[4]));
        // Two passes of 17,000 bytes written.
        QCOMPARE(form.runSummary->text(), QString("4 done, 1 failed, 0 waiting, 33.2 KB written"));
        QVERIFY(
            form.Memo1->toPlainText().endsWith("VirtualDub has ended: 4 done, 1 failed, 0 waiting, 33.2 KB written"));

        // The file is back: "Retry failed" runs its two jobs again, and only those.
        const std::string listBefore = ReadAll(jobs);
        dir->Write("videos/gone.avi", goneBytes);
        QTest::mouseClick(form.bRetry, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(ended.wait(120000));
        QCOMPARE(statuses(), QStringList({"Done", "Done", "Done", "Done (warnings)", "Done"}));
        QCOMPARE(ReadAll(gone.substr(0, gone.size() - 4) + " - 1.avi"), goneBytes);
        QCOMPARE(form.runSummary->text(), QString("5 done, 0 failed, 0 waiting, 35.2 KB written"));
        // The jobs that were done kept their times: they did not run again.
        const auto startOf = [](const std::string& list, int job) {
            std::size_t at = 0;
            for (int j = 0; j <= job; ++j) at = list.find("// $start_time ", at + 1);
            return list.substr(at, 32);
        };
        QCOMPARE(startOf(ReadAll(jobs), 0), startOf(listBefore, 0));
    }

    void clearErrorsWithoutWineOrAPrefix() {
        QStringList errors;
        auto window = Open("user2.reg", errors);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TForm1& form = *window;
        // No prefix anywhere: a Windows path is refused, and no stray "c:\..." file appears.
        form.ListBox2->clear();
        {
            test::EnvironmentGuard noPrefix("WINEPREFIX", std::nullopt);
            test::CurrentFolderGuard inside(dir->path());  // where a stray file would land
            QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
            QVERIFY(test::WaitIdle(form));
        }
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.front().startsWith("The path \"c:\\program files\\virtualdub\\virtualdub.jobs\" is a "
                                           "Windows path, and no Wine prefix was found for drive C:"),
                 qPrintable(errors.front()));
        QVERIFY(!std::filesystem::exists(*dir / "c:\\program files\\virtualdub\\virtualdub.jobs"));

        // A prefix without the program: "Run the batch" says so.
        errors.clear();
        form.vdubPath->setText("c:\\program files\\nowhere\\VirtualDub.exe");
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QTRY_COMPARE(errors, QStringList({"VirtualDub was not found at \"" + Q(prefix) +
                                          "/drive_c/Program Files/nowhere/VirtualDub.exe\""}));
        // "wiz" finds VirtualDub inside the prefix where the shell's record has nothing.
        QTest::mouseClick(form.bWiz, Qt::LeftButton);
        const QString program = Q(prefix) + "/drive_c/Program Files/VirtualDub/VirtualDub.exe";
        QCOMPARE(form.vdubPath->text(), program);
        QCOMPARE(form.virtualdubjobs->text(), Q(prefix) + "/drive_c/Program Files/VirtualDub/VirtualDub.jobs");
    }

    // A script's road: "make" into the first-run path inside the prefix, "run --wait" until the
    // stand-in ends, and the exit code says a job failed.
    void commandLineRunWaitsAndReports() {
        auto run = [&](const QStringList& arguments, QString* out = nullptr) {
            QProcess p;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove("DISPLAY");
            environment.remove("QT_QPA_PLATFORM");
            p.setProcessEnvironment(environment);
            p.start(OSTREVIN_EXE, arguments);
            if (!p.waitForFinished(180000)) return -1;
            if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
            return p.exitCode();
        };
        const std::string store = dir->Write("cli.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("cli");
        const std::string kept = dir->Write("cli/kept.avi", std::string(4000, 'k'));
        const std::string gone = dir->Write("cli/gone.avi", std::string(1000, 'g'));
        const std::string pass = dir->Write("cli/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        QString out;
        QCOMPARE(run({"make", "--settings", Q(store), "-s", Q(pass), Q(kept), Q(gone)}, &out), 0);
        const std::string jobs = prefix + "/drive_c/Program Files/VirtualDub/virtualdub.jobs";
        QCOMPARE(out, "Wrote 2 jobs (2 files x 1 pass) to " + Q(jobs) + "\n");
        // Byte for byte what the window writes under Wine for the same files and source.
        const std::string made = ReadAll(jobs);
        QVERIFY(made.find("// $input \"Z:\\") != std::string::npos);
        {
            QStringList errors;
            auto window = Open("cli-window.reg", errors);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->ListBox2->clear();
            window->ListBox2->addItem(Q(pass));
            QVERIFY(test::DropOn(window->ListView1->viewport(), *test::DraggedFiles({kept, gone})));
            QVERIFY(test::WaitIdle(*window));
            QTest::mouseClick(window->MakeJobsFile, Qt::LeftButton);
            QVERIFY(test::WaitIdle(*window));
            QCOMPARE(errors, QStringList());
        }
        QVERIFY(ReadAll(jobs) == made);
        std::filesystem::remove(gone);
        QCOMPARE(run({"run", "--wait", "--settings", Q(store)}, &out), 4);
        QVERIFY2(out.endsWith("2 jobs: 1 done, 1 failed, 0 waiting\n"), qPrintable(out));
        QVERIFY2(out.contains("\tDone\t") && out.contains("\tError\t"), qPrintable(out));
        QCOMPARE(ReadAll(kept.substr(0, kept.size() - 4) + " - 0.avi"), std::string(4000, 'k'));
        QCOMPARE(run({"status", "--settings", Q(store)}), 4);
    }

    // Three instances on one shared list: every job runs once, passes in order, spread over the
    // instances; jobs added while they run are run too, each once.
    void severalInstancesRunEveryJobOnce() {
        const std::string store = dir->Write("shared.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("shared");
        const std::string pass1 = dir->Write("shared/pass1.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string pass2 = dir->Write("shared/pass2.vcf", "VirtualDub.video.SetMode(1);\r\n");
        QStringList first, later;
        for (int i = 0; i < 6; ++i)
            first << Q(dir->Write("shared/v" + std::to_string(i) + ".avi", std::string(1000 + i, char('a' + i))));
        for (int i = 6; i < 9; ++i)
            later << Q(dir->Write("shared/v" + std::to_string(i) + ".avi", std::string(1000 + i, char('a' + i))));
        const std::string list = *dir / "shared/batch.jobs";
        const std::string log = *dir / "shared/runs.log";
        const QStringList environment = {"STANDIN_JOB_MS=400",
                                         "STANDIN_RUN_LOG=" + Q(TWinePrefix(prefix).ToWindows(log))};
        const QStringList common = {"--settings", Q(store), "-o", Q(list), "--instances", "3"};
        QString out;
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass1), "-s", Q(pass2)} + common + first, &out), 0);
        QVERIFY2(out.startsWith("Added 12 jobs (6 files x 2 passes) to the shared list"), qPrintable(out));

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
        run.setProcessEnvironment(env);
        run.start(OSTREVIN_EXE, QStringList{"run"} + common);
        // Three more files while the first jobs run.
        QTRY_VERIFY_WITH_TIMEOUT(Runs(log).first.size() >= 2, 60000);
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass1), "-s", Q(pass2)} + common + later, &out), 0);
        QVERIFY(run.waitForFinished(180000));
        const QString report = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(report.endsWith("18 jobs: 18 done, 0 failed, 0 waiting\n"), qPrintable(report));
        const auto [times, processes] = Runs(log);
        QCOMPARE(times.size(), std::size_t(18));
        for (const auto& [id, count] : times) QVERIFY2(count == 1, id.c_str());
        QVERIFY2(processes.size() >= 3, "the jobs were not shared out");
        QVERIFY(!std::filesystem::exists(JournalOf(list)));  // the rewrites' copies are gone
        // Each second pass read what its first pass wrote, whole.
        for (const QString& v : first + later) {
            const std::string video = v.toStdString(), stem = video.substr(0, video.size() - 4);
            QCOMPARE(ReadAll(stem + " - 1.avi"), ReadAll(video));
        }
    }

    // Outputs in a folder of their own, and only the results kept: as each file's last pass is
    // done, the run deletes its first pass's output there, and nothing else.
    void aRunKeepsOnlyTheResultsInTheOutputFolder() {
        const std::string store = dir->Write("results.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("results");
        const std::string out = dir->Mkdir("results/out");
        const std::string pass1 = dir->Write("results/pass1.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string pass2 = dir->Write("results/pass2.vcf", "VirtualDub.video.SetMode(1);\r\n");
        const std::string a = dir->Write("results/a.avi", std::string(3000, 'a'));
        const std::string b = dir->Write("results/b.avi", std::string(2000, 'b'));
        const QStringList common = {"--settings", Q(store), "-o", Q(*dir / "results/batch.jobs"), "--instances", "2"};
        QString report;
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass1), "-s", Q(pass2), "--output-folder", Q(out)} + common +
                            QStringList{Q(a), Q(b)},
                        &report),
                 0);
        QCOMPARE(RunCli(QStringList{"run", "--keep-last-only"} + common, &report), 0);
        QVERIFY2(report.endsWith("4 jobs: 4 done, 0 failed, 0 waiting\n"), qPrintable(report));
        QCOMPARE(test::NamesIn(out), (std::vector<std::string>{"a - 1.avi", "b - 1.avi"}));
        QCOMPARE(ReadAll(out + "/a - 1.avi"), std::string(3000, 'a'));
        // Made again, both are done: nothing to add.
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass1), "-s", Q(pass2), "--output-folder", Q(out)} + common +
                            QStringList{Q(a), Q(b)},
                        &report),
                 0);
        QVERIFY2(report.startsWith("2 files skipped: their output exists\nAdded 0 jobs"), qPrintable(report));
    }

    // "run" on a shared list always ends: the instance running the last job killed leaves it
    // Aborted (no other instance comes to say so), and --retry-failed runs it again; a list a
    // killed writer cut short is finished from its copy, or refused by name.
    void aSharedRunNeverHangs() {
        const std::string store = dir->Write("ends.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("ends");
        const std::string pass = dir->Write("ends/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const QStringList videos = {Q(dir->Write("ends/a.avi", std::string(1000, 'a'))),
                                    Q(dir->Write("ends/b.avi", std::string(1100, 'b')))};
        const std::string list = *dir / "ends/batch.jobs";
        const QStringList common = {"--settings", Q(store), "-o", Q(list), "--instances", "2"};
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass)} + common + videos), 0);
        const std::string marker = *dir / "ends/died";
        QString out;
        const QStringList dying = {"STANDIN_JOB_MS=1500",
                                   "STANDIN_DIE_ON_LAST=" + Q(TWinePrefix(prefix).ToWindows(marker))};
        QCOMPARE(RunCli(QStringList{"run", "--json"} + common, &out, dying), 4);
        QVERIFY(std::filesystem::exists(marker));
        const QJsonObject summary = QJsonDocument::fromJson(out.toUtf8()).object().value("summary").toObject();
        QVERIFY2(summary.value("jobs").toInt() == 2 && summary.value("done").toInt() == 1 &&
                     summary.value("failed").toInt() == 1 && summary.value("waiting").toInt() == 0 &&
                     summary.value("running").toInt() == 0,
                 qPrintable(out));
        QCOMPARE(RunCli(QStringList{"status", "--settings", Q(store), "-o", Q(list)}), 4);
        QCOMPARE(RunCli(QStringList{"run", "--retry-failed"} + common, &out), 0);
        QVERIFY2(out.endsWith("2 jobs: 2 done, 0 failed, 0 waiting\n"), qPrintable(out));

        // A rewrite cut short, its copy beside it: the run finishes it, then works the list.
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass)} + common +
                        QStringList{Q(dir->Write("ends/c.avi", std::string(1200, 'c')))}),
                 0);
        const std::string whole = ReadAll(list);
        dir->Write("ends/batch.jobs.ostrevin-rewrite", whole);
        dir->Write("ends/batch.jobs", whole.substr(0, whole.size() / 2));
        QCOMPARE(RunCli(QStringList{"run"} + common, &out), 0);
        QVERIFY2(out.endsWith("3 jobs: 3 done, 0 failed, 0 waiting\n"), qPrintable(out));
        QVERIFY(!std::filesystem::exists(JournalOf(list)));
        // Cut with no copy: nothing can finish it, and the run says so.
        const std::string done = ReadAll(list);
        dir->Write("ends/batch.jobs", done.substr(0, done.size() / 2));
        QProcess cut;
        cut.setProcessChannelMode(QProcess::MergedChannels);
        cut.start(OSTREVIN_EXE, QStringList{"run"} + common);
        QVERIFY(cut.waitForFinished(60000));
        QCOMPARE(cut.exitCode(), 1);
        const QString said = QString::fromUtf8(cut.readAll());
        QVERIFY2(said.contains(Q(list)) && said.contains("is not whole"), qPrintable(said));
    }

    // A shared run told to end by the system (SIGTERM, as a service manager or a closed terminal
    // does) stops as "Stop" does: the running job aborted, the waiting one taken off the list.
    void aTerminatedRunStopsAsStopDoes() {
        const std::string store = dir->Write("term.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("term");
        const std::string pass = dir->Write("term/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string list = *dir / "term/batch.jobs";
        const QStringList common = {"--settings", Q(store), "-o", Q(list), "--instances", "1"};
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass), "--shared", Q(list), "--map",
                                    Q(dir->path()) + "=" + Q(TWinePrefix(prefix).ToWindows(dir->path()))} +
                        common +
                        QStringList{Q(dir->Write("term/a.avi", std::string(900, 'a'))),
                                    Q(dir->Write("term/b.avi", std::string(900, 'b')))}),
                 0);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STANDIN_JOB_MS", "60000");
        run.setProcessEnvironment(env);
        run.start(OSTREVIN_EXE, QStringList{"run", "--shared", Q(list), "--json"} + common);
        auto inProgress = [&] {
            const auto jobs = ReadJobStates(ReadAll(list));
            return jobs && std::any_of(jobs->begin(), jobs->end(),
                                       [](const JobRecord& j) { return j.state == JobState::InProgress; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(inProgress(), 60000);
        run.terminate();
        QVERIFY(run.waitForFinished(60000));
        QCOMPARE(run.exitCode(), 4);
        const auto jobs = ReadJobStates(ReadAll(list));
        QVERIFY(jobs.has_value());
        QCOMPARE(jobs->size(), std::size_t(1));  // the waiting one was taken off
        QCOMPARE((*jobs)[0].state, JobState::Aborted);
    }

    // Files arriving in a watched folder while two stand-in VirtualDubs work them, some written
    // slowly, the outputs landing in the folder watched: each file converted exactly once, none
    // left waiting, no output taken for an input. OSTREVIN_WATCH_RUN_FILES sets how many (1,000
    // unless it says otherwise).
    void aWatchedFolderOfManyArrivalsConvertsEachOnce() {
        const int count = qEnvironmentVariableIsSet("OSTREVIN_WATCH_RUN_FILES")
                              ? qEnvironmentVariableIntValue("OSTREVIN_WATCH_RUN_FILES")
                              : 1000;
        QVERIFY(count > 0);
        const std::string store = dir->Write("many.reg", "Windows Registry Editor Version 5.00\r\n");
        const std::string in = dir->Mkdir("many") + "/in";
        std::filesystem::create_directories(in);
        const std::string pass = dir->Write("many/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string list = *dir / "many/batch.jobs";
        const std::string log = *dir / "many/runs.log";
        QProcess watch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STANDIN_JOB_MS", "1");
        env.insert("STANDIN_RUN_LOG", Q(TWinePrefix(prefix).ToWindows(log)));
        watch.setProcessEnvironment(env);
        watch.setStandardOutputFile(Q(*dir / "many/watch.out"));
        watch.setStandardErrorFile(Q(*dir / "many/watch.err"));
        const auto started = std::chrono::steady_clock::now();
        watch.start(OSTREVIN_EXE, {"watch", "--settings", Q(store), "-s", Q(pass), "-o", Q(list), "--instances", "2",
                                   "--settle", "0.5", "--scan", "2", Q(in)});
        QVERIFY(watch.waitForStarted(60000));

        // The writer: the files in bursts, every tenth in three pieces a while apart, as a slow copy.
        std::vector<std::string> files;
        for (int i = 0; i < count; ++i) files.push_back(in + "/v" + std::to_string(i) + ".avi");
        std::thread writer([&files] {
            for (std::size_t i = 0; i < files.size(); ++i) {
                const std::string body(1000 + i % 100, char('a' + i % 26));
                std::ofstream out(files[i], std::ios::binary);
                if (i % 10 == 0) {
                    for (int piece = 0; piece < 3; ++piece) {
                        out.write(body.data() + piece * 300,
                                  piece < 2 ? 300 : static_cast<std::streamsize>(body.size() - 600));
                        out.flush();
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                } else {
                    out.write(body.data(), static_cast<std::streamsize>(body.size()));
                }
                if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        const auto jobs = [&] { return std::filesystem::exists(list) ? ReadJobStates(ReadAll(list)) : std::nullopt; };
        const auto allDone = [&] {
            const auto j = jobs();
            return j && j->size() >= files.size() &&
                   std::all_of(j->begin(), j->end(), [](const JobRecord& r) { return r.state == JobState::Done; });
        };
        const bool done = QTest::qWaitFor(allDone, 3600000);
        writer.join();
        const auto took = std::chrono::steady_clock::now() - started;
        watch.terminate();
        QVERIFY(watch.waitForFinished(120000));
        QVERIFY2(done, ReadAll(*dir / "many/watch.err").c_str());
        qInfo("%d files watched and converted in %.1f s", count, std::chrono::duration<double>(took).count());

        // One chain a file, Done, its output there once with its input's bytes; nothing else.
        const auto finalJobs = jobs();
        QVERIFY(finalJobs.has_value());
        QCOMPARE(finalJobs->size(), files.size());
        const TWinePrefix wine(prefix);
        std::set<std::string> inputs;
        for (const JobRecord& job : *finalJobs) {
            QCOMPARE(job.state, JobState::Done);
            QVERIFY2(inputs.insert(job.input).second, job.input.c_str());
        }
        std::set<std::string> expected;
        for (const std::string& file : files) {
            expected.insert(wine.ToWindows(file));
            const std::string output = file.substr(0, file.size() - 4) + " - 0.avi";
            QVERIFY2(ReadAll(output) == ReadAll(file), output.c_str());
        }
        QVERIFY(inputs == expected);
        std::size_t inFolder = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(in)) ++inFolder;
        QCOMPARE(inFolder, 2 * files.size());
        const auto [times, processes] = Runs(log);
        QCOMPARE(times.size(), files.size());
        for (const auto& [id, n] : times) QVERIFY2(n == 1, id.c_str());
        // What the watch decided: every file queued, once.
        QString status;
        QCOMPARE(RunCli({"watch", "--status", "--settings", Q(store), "-o", Q(list)}, &status), 0);
        QVERIFY2(status.startsWith(
                     Q(list + ".ostrevin-watch: " + std::to_string(count) + " queued, 0 skipped, 0 refused\n")),
                 qPrintable(status.left(300)));
    }

    // The window with two instances on a shared list: one killed in the middle of its job leaves
    // that file "Interrupted" while the others finish; "Stop" ends every instance after its job.
    void severalInstancesFromTheWindowInterruptedAndStopped() {
        QStringList errors;
        auto window = Open("instances.reg", errors);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        TForm1& form = *window;
        dir->Mkdir("win");
        const std::string pass = dir->Write("win/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        std::vector<std::string> videos;
        for (int i = 0; i < 6; ++i)
            videos.push_back(dir->Write("win/w" + std::to_string(i) + ".avi", std::string(900 + i, char('k' + i))));
        form.ListBox2->clear();
        form.ListBox2->addItem(Q(pass));
        form.editInstances->setValue(2);
        QVERIFY(form.editInstances->value() >= 1);
        form.sharedJobs->setText(Q(*dir / "win/shared.jobs"));
        form.pathMap->setPlainText(Q(dir->path()) + " = " + Q(TWinePrefix(prefix).ToWindows(dir->path())));
        qputenv("STANDIN_JOB_MS", "1500");
        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(videos)));
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QStringLiteral("|"))));
        auto statuses = [&] {
            QStringList all;
            for (int r = 0; r < form.VideoList().Count(); ++r)
                all << form.ListView1->model()->index(r, 4).data().toString();
            return all;
        };
        QTRY_COMPARE(statuses(), QStringList(6, "Waiting"));

        const QString machine = " (" + Q(LocalMachineName()) + ")";
        QSignalSpy ended(&form.RunWatch(), &TRunWatch::runEnded);
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QTRY_COMPARE(form.runTheBatch->text(), QString("Stop"));
        QCOMPARE(errors, QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(statuses().filter("Running pass 1 of 1" + machine).size() == 2, 60000);
        const auto keeper = form.RunWatch().Keeper();
        QVERIFY(keeper && !keeper->Processes().empty());
        QCOMPARE(::kill(static_cast<pid_t>(keeper->Processes().front()), SIGKILL), 0);
        QVERIFY(ended.wait(180000));
        QCOMPARE(errors, QStringList());
        QStringList after = statuses();
        QCOMPARE(after.filter("Interrupted" + machine).size(), 1);
        // On disk the instance started in its place made it Aborted, as VirtualDub does with a
        // job whose process is gone; it was interrupted all the same.
        const auto killed = ReadJobStates(ReadAll(*dir / "win/shared.jobs"));
        QVERIFY(killed.has_value());
        QCOMPARE(std::count_if(killed->begin(), killed->end(),
                               [](const JobRecord& j) { return j.state == JobState::Aborted; }),
                 1);
        QCOMPARE(after.filter("Done" + machine).size(), 5);
        QCOMPARE(form.runTheBatch->text(), QString("Run the batch"));
        // "Retry failed" runs the interrupted file again.
        QTest::mouseClick(form.bRetry, Qt::LeftButton);
        QCOMPARE(errors, QStringList());
        QVERIFY(ended.wait(120000));
        QCOMPARE(statuses().filter("Done" + machine).size(), 6);

        // More files, then "Stop" while two of them run: those end Aborted, the rest are taken
        // off the list, and no instance is left.
        std::vector<std::string> more;
        for (int i = 0; i < 5; ++i)
            more.push_back(dir->Write("win/m" + std::to_string(i) + ".avi", std::string(800 + i, char('p' + i))));
        form.VideoList().ClearFiles();
        QVERIFY(test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(more)));
        QVERIFY(test::WaitIdle(form));
        QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
        QVERIFY(test::WaitIdle(form));
        qputenv("STANDIN_ABORT_AS_ERROR", "1");  // as VirtualDub2 ends them: still "Aborted" here
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(statuses().filter("Running pass 1 of 1" + machine).size() == 2, 60000);
        const auto stopping = form.RunWatch().Keeper();
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        QVERIFY(ended.wait(60000));
        qunsetenv("STANDIN_ABORT_AS_ERROR");
        qunsetenv("STANDIN_JOB_MS");
        QCOMPARE(errors, QStringList());
        QVERIFY(stopping->Processes().empty());
        after = statuses();
        QCOMPARE(after.filter("Aborted").size(), 2);  // VirtualDub names no runner for an aborted job
        QCOMPARE(after.filter("Waiting").size(), 0);
        const auto jobs = ReadJobStates(ReadAll(*dir / "win/shared.jobs"));
        QVERIFY(jobs.has_value());
        for (const auto& j : *jobs) QVERIFY(j.state != JobState::Waiting && j.state != JobState::InProgress);
    }

    // A shared list deleted while an instance still works it, and made anew by "make": that
    // instance, which saw the old list up to revision 4, takes the new list's job for a new one
    // (not for one deleted since), keeps it in the list and runs it.
    void aNewListOutlivesAnInstanceOfTheOldOne() {
        const TWinePrefix wine(prefix);
        const std::string store = dir->Write("renew.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("renew");
        const std::string pass = dir->Write("renew/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string oldVideo = dir->Write("renew/old.avi", std::string(1000, 'o'));
        const std::string newVideo = dir->Write("renew/new.avi", std::string(1200, 'n'));
        const std::string list = *dir / "renew/batch.jobs";
        // The old list as its instances left it, at revision 3.
        tVCFs passes;
        passes.AddPass(std::make_unique<TPass>(TPass{"VirtualDub.audio.SetMode(0);"}));
        std::vector<std::uint64_t> ids;
        std::string old = SharedListWithJobs({}, {wine.ToWindows(oldVideo)}, passes, ids);
        char revision[16];
        std::snprintf(revision, sizeof revision, "%08x", ReadListRevision(old)->revision);
        for (std::size_t at; (at = old.find(revision)) != std::string::npos;) old.replace(at, 8, "00000003");
        dir->Write("renew/batch.jobs", old);

        // An instance takes its job (the list at revision 4 now) and holds it until told.
        QProcess instance;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STANDIN_JOB_UNTIL", Q(wine.ToWindows(*dir / "renew/release")));
        instance.setProcessEnvironment(env);
        instance.setProcessChannelMode(QProcess::ForwardedChannels);
        instance.start("wine", {Q(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe"), "/master",
                                Q(wine.ToWindows(list)), "/r", "/x"});
        const auto taken = [&] {
            const auto jobs = ReadJobStates(ReadAll(list));
            return jobs && jobs->size() == 1 && (*jobs)[0].state == JobState::InProgress;
        };
        QTRY_VERIFY_WITH_TIMEOUT(taken(), 60000);
        QCOMPARE(ReadListRevision(ReadAll(list))->revision, 4u);

        std::filesystem::remove(list);
        QString out;
        QCOMPARE(RunCli({"make", "--settings", Q(store), "-s", Q(pass), "-o", Q(list), "--instances", "2", Q(newVideo)},
                        &out),
                 0);
        QVERIFY2(out.startsWith("Added 1 job (1 file x 1 pass) to the shared list"), qPrintable(out));
        dir->Write("renew/release", "");
        QVERIFY(instance.waitForFinished(120000));
        const auto jobs = ReadJobStates(ReadAll(list));
        QVERIFY(jobs.has_value());
        QCOMPARE(jobs->size(), std::size_t(1));
        QCOMPARE((*jobs)[0].input, wine.ToWindows(newVideo));
        QCOMPARE((*jobs)[0].state, JobState::Done);
        QCOMPARE(ReadAll(*dir / "renew/new - 0.avi"), std::string(1200, 'n'));
    }

    // A list made anew by this program while an instance of the old one, which saved it many times
    // a second, is still attached: that instance takes the new list's job for a new one, keeps it
    // and runs it, though the old list's revision went up far faster than the clock.
    void aNewListOutlivesAnInstanceThatSavedTheOldOneOften() {
        const TWinePrefix wine(prefix);
        dir->Mkdir("often");
        const std::string oldVideo = dir->Write("often/old.avi", std::string(1000, 'o'));
        const std::string newVideo = dir->Write("often/new.avi", std::string(1300, 'n'));
        const std::string list = *dir / "often/batch.jobs";
        tVCFs passes;
        passes.AddPass(std::make_unique<TPass>(TPass{"VirtualDub.audio.SetMode(0);"}));
        std::vector<std::uint64_t> ids;
        const std::string old = SharedListWithJobs({}, {wine.ToWindows(oldVideo)}, passes, ids);
        const std::uint32_t start = ReadListRevision(old)->revision;
        dir->Write("often/batch.jobs", old);

        QProcess instance;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("STANDIN_JOB_UNTIL", Q(wine.ToWindows(*dir / "often/release")));
        env.insert("STANDIN_FLUSH_MS", "5");
        instance.setProcessEnvironment(env);
        instance.setProcessChannelMode(QProcess::ForwardedChannels);
        instance.start("wine", {Q(prefix + "/drive_c/Program Files/VirtualDub/VirtualDub.exe"), "/master",
                                Q(wine.ToWindows(list)), "/r", "/x"});
        // Read as the keeper and the watch read it, until the instance has saved it a hundred times.
        const auto savedOften = [&] {
            const std::string text = ReadAll(list);
            const auto jobs = ReadJobStates(text);
            return jobs && jobs->size() == 1 && (*jobs)[0].state == JobState::InProgress &&
                   ReadListRevision(text)->revision >= start + 100;
        };
        QTRY_VERIFY_WITH_TIMEOUT(savedOften(), 60000);

        std::filesystem::remove(list);
        std::vector<std::uint64_t> newIds;
        WriteFileAtomic(list, SharedListWithJobs({}, {wine.ToWindows(newVideo)}, passes, newIds));
        dir->Write("often/release", "");
        QVERIFY(instance.waitForFinished(120000));
        const auto jobs = ReadJobStates(ReadAll(list));
        QVERIFY(jobs.has_value());
        QCOMPARE(jobs->size(), std::size_t(1));
        QCOMPARE((*jobs)[0].id, newIds[0]);
        QCOMPARE((*jobs)[0].state, JobState::Done);
        QCOMPARE(ReadAll(*dir / "often/new - 0.avi"), std::string(1300, 'n'));
    }

    // Two prefixes of this machine on one list are two wineservers, whose instances do not
    // exclude each other: each run says so, naming the other prefix. A list torn by such
    // writers is refused by the run that meets it and by status, and repair mends it.
    void twoPrefixesOnOneListAreSaidAndTheirTornListRefused() {
        const std::string second = dir->Mkdir("second-prefix");
        const QStringList inSecond = {"WINEPREFIX=" + Q(second)};
        auto wineIn = [&](const QString& program, const QStringList& arguments, int timeoutMs) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("WINEPREFIX", Q(second));
            p.setProcessEnvironment(env);
            p.setProcessChannelMode(QProcess::ForwardedChannels);
            p.start(program, arguments);
            return p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        };
        // Persistent a while only: a failure midway leaves no server behind for long.
        QVERIFY(wineIn("wineserver", {"-p30"}, 30000));
        bool booted = false;  // as for the first prefix: its server may still be coming up
        for (int attempt = 0; attempt < 3 && !booted; ++attempt) booted = wineIn("wineboot", {"-i"}, 240000);
        QVERIFY2(booted, "the second Wine prefix could not be made");
        const std::string folder = second + "/drive_c/Program Files/VirtualDub";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(OSTREVIN_FAKE_VIRTUALDUB, folder + "/VirtualDub.exe");

        const std::string store = dir->Write("prefixes.reg", "Windows Registry Editor Version 5.00\r\n");
        dir->Mkdir("prefixes");
        const std::string pass = dir->Write("prefixes/pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
        const std::string list = *dir / "prefixes/batch.jobs";
        const QStringList common = {"--settings", Q(store), "--shared", Q(list), "--instances", "1"};
        const QStringList map = {"--map", Q(dir->path()) + "=" + Q(TWinePrefix(prefix).ToWindows(dir->path()))};
        QStringList videos;
        for (int i = 0; i < 4; ++i)
            videos << Q(dir->Write("prefixes/v" + std::to_string(i) + ".avi", std::string(700 + i, char('p' + i))));
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass)} + common + map + videos), 0);

        // Both run at once, each in its prefix, each job long enough for the other to see it.
        auto start = [&](QProcess& run, const QStringList& environment) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("QT_QPA_PLATFORM");
            env.insert("STANDIN_JOB_MS", "3000");
            for (const QString& e : environment) env.insert(e.section('=', 0, 0), e.section('=', 1));
            run.setProcessEnvironment(env);
            run.start(OSTREVIN_EXE, QStringList{"run"} + common);
        };
        QProcess first, other;
        start(first, {});
        start(other, inSecond);
        QVERIFY(first.waitForFinished(180000) && other.waitForFinished(180000));
        const QString said = QString::fromUtf8(first.readAllStandardError());
        const QString saidOther = QString::fromUtf8(other.readAllStandardError());
        const QString warning = "A second Wine prefix of this machine (%1) runs VirtualDub on the shared job list \"" +
                                Q(list) + "\", but under Wine only the instances of one wineserver";
        QVERIFY2(said.contains(warning.arg(Q(second))), qPrintable(said));
        QVERIFY2(saidOther.contains(warning.arg(Q(prefix))), qPrintable(saidOther));
        QCOMPARE(said.count("A second Wine prefix"), 1);

        // Torn by an instance of the second prefix: its run refuses it, and so does status.
        const std::string tornVideo = dir->Write("prefixes/torn.avi", std::string(600, 't'));
        QCOMPARE(RunCli(QStringList{"make", "-s", Q(pass)} + common + map + QStringList{Q(tornVideo)}), 0);
        QProcess tearing;
        start(tearing, inSecond + QStringList{"STANDIN_TEAR=1"});
        QVERIFY(tearing.waitForFinished(180000));
        // Its instance goes on to the end of its job: its last save is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(*dir / "prefixes/torn - 0.avi") &&
                                     ReadAll(list).find("// $state 1") == std::string::npos,
                                 60000);
        QCOMPARE(tearing.exitCode(), 1);
        const QString refused = QString::fromUtf8(tearing.readAllStandardError());
        QVERIFY2(refused.contains("The job list \"" + Q(list) + "\" is torn (line "), qPrintable(refused));
        QVERIFY2(refused.contains(": a job line after \"// $done\")"), qPrintable(refused));
        const std::string torn = ReadAll(list);
        QString out;
        QCOMPARE(RunCli(QStringList{"status", "--settings", Q(store), "-o", Q(list)}, &out), 1);
        QCOMPARE(ReadAll(list), torn);
        QCOMPARE(RunCli(QStringList{"repair", "--settings", Q(store), Q(list)}, &out), 0);
        QVERIFY2(out.startsWith("Repaired \"" + Q(list) + "\": kept 5 whole jobs"), qPrintable(out));
        QVERIFY2(out.contains("a second time"), qPrintable(out));
        QCOMPARE(ShapeOf(ReadAll(list)), ListShape::Whole);
        wineIn("wineserver", {"-k"}, 30000);
    }
};

QTEST_MAIN(WineRoadTest)
#include "wine_road_tests.moc"
