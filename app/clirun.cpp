// The run command: VirtualDub started on its queue, or several instances kept on a shared list,
// and with --wait what they came to.

#include <QCommandLineParser>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/clicontext.h"
#include "batch/donecommand.h"
#include "batch/progressreader.h"
#include "batch/queuerun.h"
#include "batch/retry.h"
#include "batch/runreading.h"
#include "batch/sharedrun.h"
#include "batch/sweep.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#include "jobs/jobstatus.h"
#include "wine/prefix.h"

namespace ost::cli {

namespace {

// "Retry failed" before a run: the failed and aborted jobs, and those this machine's VirtualDub
// left in progress, back to Waiting with the rest of their chains; on a shared list (`shared`
// given) under the instances' rules.
void RetryFailed(const std::string& list, const TWineSetup* shared, const TQueueCommand* command = nullptr) {
    TRunTrack track;
    TRunReading reading;
    std::string bytes;
    if (!ReadSettled(list, bytes)) bytes = ReadFileBytes(list);
    ReadRun(bytes, track, reading);
    if (reading.torn) throw TornListError(list, *reading.torn);
    if (!reading.whole)
        throw Error("The job list \"" + list +
                    "\" is not a whole VirtualDub job list: it does not end in \"// $done\"");
    const std::vector<std::size_t> retry = JobsToRetry(track, reading);
    if (retry.empty()) return;
    std::size_t put = 0;
    if (shared) {
        const TListUpdater updater(*shared);
        put = RetryJobs(list, reading.jobs, retry, &updater, command ? RunnerGone(*command) : nullptr,
                        ProgramNames(*shared));
    } else {
        put = RetryJobs(list, reading.jobs, retry, nullptr);
    }
    if (put > 0) Print(stderr, RetriedText(put));
}

// What the run sees of the list each second: with keep only the result, the intermediates of each
// file finished since the last look are deleted, and said on standard error (standard output is
// the report's); and the jobs seen with warnings are kept, since an instance that saves an older
// copy of a job drops its log lines.
// The list's jobs as one write left them, or nothing while a write is under way or the list is
// torn (the report says that).
std::optional<std::vector<JobRecord>> WholeJobsOf(const std::string& list) {
    std::string bytes;
    if (!ReadSettled(list, bytes)) return std::nullopt;
    try {
        return ReadJobStates(bytes);
    } catch (const TornListError&) {
        return std::nullopt;
    }
}

class RunLooks {
public:
    RunLooks(std::string list, const TWineSetup& setup, bool keepLastOnly, bool shared)
        : list_(std::move(list)),
          keepLastOnly_(keepLastOnly),
          shared_(shared),
          sweep_([&setup](const std::string& name) {
              try {
                  return setup.Resolve(name);
              } catch (const Error&) {
                  return std::string();  // a name this machine cannot open is left alone
              }
          }) {}
    void Look() {
        if (!keepLastOnly_ && !shared_) return;
        const std::optional<std::vector<JobRecord>> jobs = WholeJobsOf(list_);
        if (!jobs) return;
        for (const JobRecord& job : *jobs)
            if (job.warnings && job.id != 0) warned_.insert(job.id);
        if (!keepLastOnly_) return;
        for (const std::string& line : sweep_.Look(*jobs)) Print(stderr, line);
    }
    const std::unordered_set<std::uint64_t>& Warned() const { return warned_; }

private:
    std::string list_;
    bool keepLastOnly_, shared_;  // only a shared list's instances drop each other's log lines
    TListSweep sweep_;
    std::unordered_set<std::uint64_t> warned_;
};

// On a terminal, one line rewritten in place with how far each running job is; nothing where the
// output goes to a file or a pipe, so that a log keeps only the report. The dialogs are read on a
// thread of its own: a reading waits for the helper under Wine.
class LiveProgress {
public:
    LiveProgress(std::string list, const TWineSetup& setup) : list_(std::move(list)) {
        if (!sys::OutputIsTerminal()) return;
        auto reader = std::make_shared<TProgressReader>(setup);
        if (!reader->Available()) return;
        thread_ = std::thread([this, reader]() mutable {
            while (!stop_ && reader->Available()) {
                auto readings = reader->Next([this] { return !stop_; });
                if (!readings) continue;
                auto byProcess = ByProcess(std::move(*readings));
                const std::lock_guard lock(mutex_);
                readings_ = std::move(byProcess);
            }
            reader.reset();  // the helper ends with it
        });
    }
    ~LiveProgress() {
        Clear();
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The line as the list and the last reading say it now.
    void Show() {
        if (!thread_.joinable()) return;
        const std::optional<std::vector<JobRecord>> jobs = WholeJobsOf(list_);
        if (!jobs) return;
        std::string line;
        {
            const std::lock_guard lock(mutex_);
            line = ProgressLine(*jobs, readings_);
        }
        // Within a narrow terminal's width, cut where a character begins; wider than that, the
        // terminal would wrap it and the next line could not be written over it.
        constexpr std::size_t kWidth = 79;
        if (line.size() > kWidth) {
            std::size_t cut = 0;
            for (;;) {
                const std::size_t n = std::max<std::size_t>(1, Utf8SequenceAt(line, cut));
                if (cut + n > kWidth - 3) break;
                cut += n;
            }
            line = line.substr(0, cut) + "...";
        }
        Write(line);
    }
    // Takes the line off before anything else is written.
    void Clear() {
        if (shown_ > 0) Write({});
    }

private:
    void Write(const std::string& line) {
        const std::size_t length = line.size();
        std::string out = "\r" + line;
        if (length < shown_) out += std::string(shown_ - length, ' ') + "\r" + line;
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
        shown_ = length;
    }

    std::string list_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::unordered_map<std::uint32_t, TJobProgress> readings_;
    std::size_t shown_ = 0;
};

// Several instances on a shared list: kept running until nothing is left to run, then reported.
// --on-done: once the batch has ended, COMMAND through the system's shell, given the report as
// "status --json" says it on its standard input; what it writes goes to standard output. The
// run's own exit code stands; a command that fails is said on standard error.
void RunOnDone(const QCommandLineParser& parser, const std::string& list, std::size_t stopped,
               const std::unordered_set<std::uint64_t>* warned) {
    if (!parser.isSet(QStringLiteral("on-done"))) return;
    const std::string command = Value(parser, "on-done");
    std::string report;
    Report(list, true, stopped, warned, &report);
    const TDoneCommandResult done =
        RunDoneCommand(command, report, [](std::string_view out) { std::fwrite(out.data(), 1, out.size(), stdout); });
    if (!done.started)
        Print(stderr, "The command given to --on-done could not be started: " + done.why);
    else if (done.exitCode != 0)
        Print(stderr, "The command given to --on-done ended with exit code " + std::to_string(done.exitCode));
}

int RunShared(const QCommandLineParser& parser, const Context& context, const TSharedSettings& shared) {
    const TWineSetup& setup = *context.wine;
    const TSharedTarget target = SharedTarget(setup, shared, context.JobListNamed(parser), context.stored.virtualDub);
    if (!sys::IsRegularFile(target.list)) throw Error("The shared job list \"" + target.list + "\" was not found");
    PrepareQueueRun(setup, context.stored.virtualDub, target.list);  // VirtualDub is there and can be run
    TInstanceKeeper::Setup keep;
    keep.command = SharedQueueCommand(setup, target.forVirtual);
    keep.list = target.list;
    keep.instances = shared.instances;
    if (parser.isSet(QStringLiteral("retry-failed"))) RetryFailed(target.list, &setup, &keep.command);
    TInstanceKeeper keeper(keep, TListUpdater(setup));
    keeper.Start();
    // Ctrl+C, a termination signal or the console closed stop the batch as the window's "Stop"
    // does, rather than leaving it unkept.
    static std::atomic<bool> asked{false}, settled{false};
    sys::CatchEndRequests(asked, settled);
    RunLooks looks(target.list, setup, context.KeepLastOnly(parser), true);
    std::optional<LiveProgress> live(std::in_place, target.list, setup);  // a shared run always waits
    auto looked = std::chrono::steady_clock::now();
    while (!keeper.Ended()) {
        if (asked && !keeper.Stopping()) {
            if (live) live->Clear();
            Print(stderr, "Stopping: every VirtualDub ends after its job");
            keeper.Stop();
        }
        if (std::chrono::steady_clock::now() - looked >= std::chrono::seconds(1)) {
            if (live) live->Clear();
            looks.Look();
            if (live) live->Show();
            looked = std::chrono::steady_clock::now();
        }
        std::vector<std::string> notices = keeper.TakeNotices();
        if (live && !notices.empty()) live->Clear();
        for (const std::string& line : notices) Print(stderr, line);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    live.reset();
    for (const std::string& line : keeper.TakeNotices()) Print(stderr, line);
    looks.Look();
    settled = true;
    sys::ReleaseEndRequests();
    if (const std::string failure = keeper.Failure(); !failure.empty()) throw Error(failure);
    const int code = Report(target.list, parser.isSet(QStringLiteral("json")), keeper.StoppedJobs(), &looks.Warned());
    RunOnDone(parser, target.list, keeper.StoppedJobs(), &looks.Warned());
    // Jobs lost from the list were not done, whatever the rest came to.
    if (const std::vector<std::string> vanished = keeper.Vanished(); !vanished.empty()) {
        Print(stderr, VanishedText(vanished));
        if (code == kExitOk || code == kExitUnfinished) return kExitJobsFailed;
    }
    return code;
}

}  // namespace

int Run(const QCommandLineParser& parser) {
    if (!parser.positionalArguments().isEmpty()) throw UsageError{"The run command takes no file names"};
    Context context(parser);
    const TWineSetup& setup = *context.wine;
    if (const TSharedSettings shared = context.Shared(parser); shared.Shared())
        return RunShared(parser, context, shared);
    const TQueueRun run = PrepareQueueRun(setup, context.stored.virtualDub, context.JobListNamed(parser));
    // Where the window asks, a script has no one to ask.
    if (!run.same)
        throw Error("The job list \"" + run.named + "\" is not the one VirtualDub will run: it runs \"" + run.runs +
                    "\", " + run.where + ". Make the job list there, or name that one with -o");
    if (parser.isSet(QStringLiteral("retry-failed"))) RetryFailed(run.named, nullptr);
    std::string why;
    sys::Process process;
    if (!StartQueue(run.command, process, why))
        throw Error((setup.WineMode() ? "Wine could not be started: " : "VirtualDub could not be started: ") + why);
    if (!parser.isSet(QStringLiteral("wait"))) {
        Print(stdout, "Started VirtualDub (process " + std::to_string(process.Id()) + ") on \"" + run.runs + "\"");
        return kExitOk;
    }
    RunLooks looks(run.named, setup, context.KeepLastOnly(parser), false);
    {
        LiveProgress live(run.named, setup);
        while (!process.Wait(1000)) {
            live.Clear();
            looks.Look();
            live.Show();
        }
    }
    looks.Look();
    // The list as it is named here: the same file VirtualDub runs, whose name may differ in case.
    const int code = Report(run.named, parser.isSet(QStringLiteral("json")));
    RunOnDone(parser, run.named, 0, nullptr);
    return code;
}

}  // namespace ost::cli
