// What the window adds to the video list's own work: a drop of 30,000 files and "Sort and remove
// duplicates" over 100,000 rows, against the same operations on the headless list, and the
// longest the window's thread went without serving its events meanwhile.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <random>

#include "benchsupport.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "jobs/jobwriter.h"
#include "settings/regfile.h"
#include "support/fakes.h"
#include "ui/form1.h"
#include "ui/listrunner.h"
#include "ui/qtlocale.h"
#include "ui/runwatch.h"
#include "ui/videomodel.h"
#include "window/harness.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

// Any error box ends the benchmark: its figures would mean nothing.
struct FailingDialogs : test::ScriptedDialogs {
    void ShowError(const QString& m) override { qFatal("unexpected error: %s", qPrintable(m)); }
};

// Made on first use and kept until the program exits, so the benchmarks share one folder and the
// video files are written only once.
const Folder& Files() {
    static Folder folder;
    return folder;
}
// The first call writes all 100,000 files, whichever count it asks for, so callers fetch their
// paths before timing. The fixed seed repeats the same shuffled order from run to run, which
// leaves the sort real work to do.
const std::vector<std::string>& Paths(int count) {
    static std::vector<std::string> all = [] {
        auto paths = Files().VideoFiles(100000);
        std::shuffle(paths.begin(), paths.end(), std::mt19937(7));
        return paths;
    }();
    static std::vector<std::string> part(all.begin(), all.begin() + 30000);
    // Only 30000 selects the shorter list; any other count returns the full 100,000, so a caller
    // wanting another size has to cut it itself, as BM_WindowStatusReread does.
    return count == 30000 ? part : all;
}

// Serves the events left over from opening, so that they are not charged to the first timed
// operation.
std::unique_ptr<TForm1> MakeWindow() {
    auto form = test::OpenWindow(Files().path() + "/user.reg", std::make_unique<FailingDialogs>());
    QApplication::processEvents();
    return form;
}

std::unique_ptr<QMimeData> Dragged(const std::vector<std::string>& paths) {
    return test::DraggedFiles(paths);
}

void DropOn(QWidget* target, const QMimeData& mime) {
    test::DropOn(target, mime);
}

// Runs `start`, then serves the window's events until the list work ends; the longest gap between
// two ticks of a 1 ms timer is the longest the window could not repaint or take input.
double RunWatched(TForm1& form, const std::function<void()>& start, double& maxStallMs) {
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // A tick can only be delivered while events are served, so a blocked thread shows up as a
        // late one: ticks at 5 ms and 48 ms give a gap of 43 ms.
        worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    // The loop is the connection's context object, so the connection goes away with it and a later
    // run cannot call into this frame.
    QObject::connect(&form.ListRunner(), &TListRunner::busyChanged, &loop, [&](bool busy) {
        if (!busy) loop.quit();
    });
    tick.start(1);
    clock.start();
    double t = Seconds([&] {
        start();
        // Work that ended inside start() has already sent its signal, and a quit before exec() is
        // lost. Entering the loop then would wait forever, hence the check.
        if (form.ListRunner().Busy()) loop.exec();
        QApplication::processEvents();  // the view catches up as a user would see it
    });
    // The stretch after the last tick counts too. If the work blocked from start to finish and no
    // tick came, `last` is still 0 and the whole run is the gap.
    worst = std::max(worst, clock.nsecsElapsed() - last);
    // Nanoseconds to milliseconds; the caller's value only rises, so it ends as the worst stall of
    // all its rounds.
    maxStallMs = std::max(maxStallMs, static_cast<double>(worst) / 1e6);
    return t;
}

void BM_WindowDrop(benchmark::State& state) {
    const auto& paths = Paths(30000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0, stall = 0;
    for (auto _ : state) {
        // Emptied and repainted before the clock starts, so every round drops onto an empty list
        // and the count check below holds.
        form->VideoList().ClearFiles();
        QApplication::processEvents();
        // Building the data for 30,000 files belongs to the drag's source, so it stays out of the
        // timing.
        const auto mime = Dragged(paths);
        double t = RunWatched(
            *form, [&] { DropOn(form->ListView1->viewport(), *mime); }, stall);
        window += t;
        if (form->VideoList().Count() != 30000) state.SkipWithError("the drop did not add the files");
        // A fresh headless list each round takes the same paths, which makes the ratio the cost of
        // the window around the same work.
        TVideoList list(locale);
        headless += Seconds([&] { list.AddFiles(paths); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_WindowDrop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Every mouse move of a drag over the list, with 30,000 files in it.
void BM_WindowDragMove(benchmark::State& state) {
    const auto mime = Dragged(Paths(30000));
    auto form = MakeWindow();
    QWidget* target = form->ListView1->viewport();
    // A drag begins with an enter event, so one is sent before any move; it is not timed.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    double worst = 0, all = 0;
    int moves = 0;
    for (auto _ : state) {
        // The x position runs from 10 to 59 and starts over, so consecutive moves never report the
        // same point.
        QDragMoveEvent move(QPoint(10 + moves % 50, 20), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        const double t = Seconds([&] { QApplication::sendEvent(target, &move); });
        if (!move.isAccepted()) state.SkipWithError("the drag was refused");
        // The slowest move is kept beside the mean, since one slow move among 200 would hardly
        // show in an average.
        worst = std::max(worst, t);
        all += t;
        ++moves;
        state.SetIterationTime(t);
    }
    // Closes the drag opened by the enter event, before the window and the data are destroyed.
    QDragLeaveEvent leave;
    QApplication::sendEvent(target, &leave);
    state.counters["max_move_ms"] = worst * 1e3;
    state.counters["mean_move_us"] = all / moves * 1e6;
}
BENCHMARK(BM_WindowDragMove)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// "Make virtualdub.jobs" for 30,000 files and 4 passes through the window, against the headless
// writer on the same files and sources.
void BM_WindowMakeJobs(benchmark::State& state) {
    const auto& paths = Paths(30000);
    auto form = MakeWindow();
    form->VideoList().AddFiles(paths);
    // Drops any sources the window opened with, so that it works from the same four passes as the
    // headless writer.
    form->ListBox2->clear();
    test::TestRows rows;
    for (int k = 0; k < 4; ++k) {
        std::string text;
        for (int l = 0; l < 6; ++l)
            text += "VirtualDub.video.filters.Add(\"C:\\\\filters\\\\pass" + std::to_string(k) + "_" +
                    std::to_string(l) + ".vdf\");\r\n";
        // Each source goes into both lists, keeping their number and order the same on the two
        // sides.
        rows.rows.push_back(Files().Write("make" + std::to_string(k) + ".vcf", text));
        form->ListBox2->addItem(QString::fromLocal8Bit(rows.rows.back()));
    }
    // Separate outputs, so neither writer replaces the other's file.
    const std::string out = Files().path() + "/window.jobs", headlessOut = Files().path() + "/headless.jobs";
    form->virtualdubjobs->setText(QString::fromLocal8Bit(out));
    test::TestLog log;
    tVCFs passes;
    double window = 0, headless = 0, stall = 0;
    for (auto _ : state) {
        double t = RunWatched(
            *form, [&] { form->MakeJobsFile->click(); }, stall);
        window += t;
        headless += Seconds([&] { suitempMakeJobsFileClick(paths, rows, log, passes, headlessOut); });
        state.SetIterationTime(t);
    }
    // 30,000 files times 4 passes.
    state.counters["jobs"] = 120000;
    state.counters["floor_ratio"] = window / headless;
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_WindowMakeJobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A job list of 100,000 jobs as VirtualDub rewrites it: every other job Done, the rest Waiting.
std::string RewrittenList(std::size_t jobs) {
    std::string out =
        "// VirtualDub job list (Sylia script format)\r\n//\r\n// $numjobs " + std::to_string(jobs) + "\r\n//\r\n\r\n";
    for (std::size_t i = 0; i < jobs; ++i) {
        // Counting from 0, Auto-Job 1 is Done (state 2), Auto-Job 2 is Waiting (state 0), and so
        // on; only the Done ones carry a runner's id and name.
        const bool done = i % 2 == 0;
        out += "// $job \"Auto-Job " + std::to_string(i + 1) + "\"\r\n// $data \"0\"\r\n";
        out += "// $input \"Z:\\tmp\\video" + std::to_string(i) + ".avi\"\r\n// $output \"Z:\\tmp\\video" +
               std::to_string(i) + " - 0.avi\"\r\n";
        out += done ? "// $state 2\r\n// $id 00000001\r\n// $runner_id 0000000100000abc\r\n// $runner_name \"HOST\"\r\n"
                    : "// $state 0\r\n// $id 00000001\r\n";
        out += "// $start_time 01d9a1b2 3c4d5e6f\r\n// $end_time 01d9a1b2 4c4d5e6f\r\n// $logent 0 Done.\r\n";
        out += "// $script\r\n\r\nVirtualDub.Open(\"Z:\\\\tmp\\\\video.avi\",\"\",0);\r\n";
        out +=
            "VirtualDub.audio.SetMode(0);\r\nVirtualDub.SaveAVI(\"Z:\\\\tmp\\\\video - 0.avi\");\r\n"
            "VirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n//--------------------------------------------------\r\n";
    }
    return out + "// $done\r\n";
}

// Re-reading the status of a 100,000-job list through the window (50,000 files, 2 passes), and
// the reading itself against reading the same bytes and splitting them into lines.
void BM_WindowStatusReread(benchmark::State& state) {
    const auto& all = Paths(100000);
    // Half of the paths, because 50,000 files in 2 passes make the 100,000 jobs of the list.
    const std::vector<std::string> files(all.begin(), all.begin() + 50000);
    auto form = MakeWindow();
    form->VideoList().AddFiles(files);
    const std::string list = Files().Write("status.jobs", RewrittenList(100000));
    QApplication::processEvents();
    double window = 0, read = 0, floor = 0, stall = 0;
    for (auto _ : state) {
        TRunWatch& watch = form->RunWatch();
        QEventLoop loop;
        // Connected before Track so that no signal is missed. One sent from within Track itself
        // calls quit while the loop is not yet running, which does nothing; a later one ends the
        // wait.
        auto done = QObject::connect(&watch, &TRunWatch::statusChanged, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        qint64 last = 0, worst = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            worst = std::max(worst, now - last);
            last = now;
        });
        tick.start(1);
        clock.start();
        const double t = Seconds([&] {
            watch.Track(list, files, 2);  // says "Waiting" at once, then reads on its own thread
            loop.exec();
            QApplication::processEvents();
        });
        worst = std::max(worst, clock.nsecsElapsed() - last);
        stall = std::max(stall, static_cast<double>(worst) / 1e6);
        // The watch outlives this round's loop, so the connection is cut before the next round
        // makes its own.
        QObject::disconnect(done);
        window += t;
        // Second row, fifth column. The expected text is not the "Waiting" shown at first, so
        // finding it proves that the reading reached the view.
        if (form->ListView1->model()->index(1, 4).data().toString() != QStringLiteral("Error: output missing"))
            state.SkipWithError("the status was not read");
        // Both sides read the file anew, so the ratio sets working out the job states against
        // merely splitting lines. DoNotOptimize keeps the unused results from being optimized
        // away.
        read += Seconds([&] { benchmark::DoNotOptimize(ReadJobStates(ReadFileBytes(list))); });
        floor += Seconds([&] { benchmark::DoNotOptimize(SplitLines(ReadFileBytes(list))); });
        state.SetIterationTime(t);
    }
    state.counters["jobs"] = 100000;
    state.counters["max_stall_ms"] = stall;
    state.counters["read_floor_ratio"] = read / floor;
}
BENCHMARK(BM_WindowStatusReread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WindowSort(benchmark::State& state) {
    const auto& paths = Paths(100000);
    auto form = MakeWindow();
    QtLocale locale;
    double window = 0, headless = 0, stall = 0;
    for (auto _ : state) {
        // A sorted list would give the next round an easier task, so the shuffled paths are put
        // back each time, outside the timing.
        form->VideoList().ClearFiles();
        form->VideoList().AddFiles(paths);
        QApplication::processEvents();
        double t = RunWatched(
            *form, [&] { form->bsort->click(); }, stall);
        window += t;
        TVideoList list(locale);
        // Filling the headless list is left out of the floor, as it is for the window: only the
        // sorting is compared.
        list.AddFiles(paths);
        headless += Seconds([&] { list.SortAndRemoveDuplicates(); });
        state.SetIterationTime(t);
    }
    state.counters["floor_ratio"] = window / headless;
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_WindowSort)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, because that is when Qt picks its platform. A value
    // from the environment wins; without one the windows are drawn offscreen and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Widgets need a living application object, so it is made before any benchmark runs and
    // outlasts them all.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
