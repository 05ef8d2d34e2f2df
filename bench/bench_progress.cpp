// What reading how far each job is costs a run of two VirtualDub instances under a real Wine,
// from the window: the same batch run with the progress helper beside the program and without
// it (the floor), the whole run's time and the longest the window's thread went without serving
// its events. ratio = with / without; the stalls in milliseconds.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "benchsupport.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "support/fakes.h"
#include "ui/form1.h"
#include "ui/runwatch.h"
#include "window/harness.h"

using namespace ost;
using ost::bench::Folder;

namespace {

constexpr int kFiles = 8;

struct FailingDialogs : test::ScriptedDialogs {
    void ShowError(const QString& m) override { qFatal("unexpected error: %s", qPrintable(m)); }
};

// Wine's chatter is not worth seeing.
void Spawn(std::vector<std::string> arguments) {
    ost::bench::RunToEnd(std::move(arguments), true);
}

std::string Windows(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return "Z:" + path;
}

struct Run {
    double seconds = 0, stallMs = 0;
    int readings = 0;
    std::string failure;
};

// One batch made and run from the window to its end, its events served meanwhile: the longest
// gap between two ticks of a 1 ms timer is the longest the window could not repaint or take input.
Run RunBatch(TForm1& form, const std::string& list, const std::vector<std::string>& videos) {
    form.VideoList().ClearFiles();
    form.sharedJobs->setText(QString::fromStdString(list));
    test::DropOn(form.ListView1->viewport(), *test::DraggedFiles(videos));
    test::WaitIdle(form);
    QTest::mouseClick(form.MakeJobsFile, Qt::LeftButton);
    test::WaitIdle(form);
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, now - last);
        last = now;
    });
    QEventLoop loop;
    QObject::connect(&form.RunWatch(), &TRunWatch::runEnded, &loop, &QEventLoop::quit);
    Run run;
    tick.start(1);
    clock.start();
    run.seconds = ost::bench::Seconds([&] {
        QTest::mouseClick(form.runTheBatch, Qt::LeftButton);
        loop.exec();
    });
    run.stallMs = static_cast<double>(std::max(worst, clock.nsecsElapsed() - last)) / 1e6;
    run.readings = form.RunWatch().ProgressReadings();
    const auto jobs = ReadJobStates(ReadFileBytes(list));
    const auto done =
        jobs ? std::count_if(jobs->begin(), jobs->end(), [](const JobRecord& j) { return j.state == JobState::Done; })
             : 0;
    if (done != static_cast<long>(videos.size())) {
        run.failure = std::to_string(done) + " of " + std::to_string(videos.size()) + " jobs done:";
        if (jobs)
            for (const JobRecord& j : *jobs)
                run.failure += " " + std::to_string(static_cast<int>(j.state)) + " " + j.error;
    }
    return run;
}

void BM_RunWithProgressRead(benchmark::State& state) {
    Folder folder;
    const std::string prefix = folder.path() + "/prefix";
    std::filesystem::create_directories(prefix);
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree=;mshtml=", 1);
    ::setenv("STANDIN_JOB_MS", "3000", 1);
    ::setenv("STANDIN_FRAMES", "2870", 1);
    Spawn({"wineserver", "-p"});
    Spawn({"wineboot", "-i"});
    Spawn({"wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f"});
    Spawn({"wineserver", "-k"});
    Spawn({"wineserver", "-p"});
    const std::string program = prefix + "/drive_c/Program Files/VirtualDub";
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(OSTREVIN_FAKE_VIRTUALDUB, program + "/VirtualDub.exe");
    const std::string pass = folder.Write("pass.vcf", "VirtualDub.audio.SetMode(0);\r\n");
    // Each batch its own files: one whose output is there is skipped.
    const std::vector<std::string> videos = folder.VideoFiles(2 + 2 * kFiles);
    int used = 0;
    auto take = [&](int count) {
        used += count;
        return std::vector<std::string>(videos.begin() + used - count, videos.begin() + used);
    };
    // The helper the window looks for beside its program; set aside for the floor.
    const std::string helper = sys::ProgramFolder() + "/ostrevin-progress.exe", aside = helper + ".aside";

    auto form = test::OpenWindow(folder.path() + "/user.reg", std::make_unique<FailingDialogs>());
    form->ListBox2->clear();
    form->ListBox2->addItem(QString::fromStdString(pass));
    form->editInstances->setValue(2);
    form->pathMap->setPlainText(QString::fromStdString(folder.path() + " = " + Windows(folder.path())));
    int batch = 0;
    auto next = [&] { return folder.path() + "/batch" + std::to_string(batch++) + ".jobs"; };
    RunBatch(*form, next(), take(2));  // Wine's first start is slower
    Run with, without;
    for (auto _ : state) {
        with = RunBatch(*form, next(), take(kFiles));
        std::filesystem::rename(helper, aside);
        without = RunBatch(*form, next(), take(kFiles));
        std::filesystem::rename(aside, helper);
        state.SetIterationTime(with.seconds);
    }
    form.reset();
    Spawn({"wineserver", "-k"});
    state.counters["with_s"] = with.seconds;
    state.counters["without_s"] = without.seconds;
    state.counters["ratio"] = with.seconds / without.seconds;
    state.counters["max_stall_with_ms"] = with.stallMs;
    state.counters["max_stall_without_ms"] = without.stallMs;
    state.counters["readings"] = with.readings;
    if (!with.failure.empty() || !without.failure.empty())
        state.SkipWithError((with.failure + " / " + without.failure).c_str());
    else if (with.readings == 0 || without.readings != 0)
        state.SkipWithError("the helper was not read, or read without it");
}
BENCHMARK(BM_RunWithProgressRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
