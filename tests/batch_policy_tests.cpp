// What the batch may do to a list and to the files its jobs read and write: "Keep only the
// result", a file queued again, Stop, Retry, the jobs of a VirtualDub that is gone, and the files
// a folder gives.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "batch/runreading.h"
#include "batch/sweep.h"
#include "common/errors.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::TempDir;

namespace {

tVCFs Passes(int count) {
    tVCFs passes;
    for (int k = 0; k < count; ++k) passes.AddPass(std::make_unique<TPass>(std::vector<std::string>{"s"}));
    return passes;
}

std::uint64_t NowFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10 +
           116444736000000000ull;
}

std::string Times(std::uint64_t start, std::uint64_t end) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "// $start_time %08x %08x\r\n// $end_time %08x %08x\r\n",
                  static_cast<unsigned>(start >> 32), static_cast<unsigned>(start), static_cast<unsigned>(end >> 32),
                  static_cast<unsigned>(end));
    return buf;
}

// A job as VirtualDub keeps it in a shared list.
struct Job {
    Job(std::string in, std::string out, int s, std::string by = {}, std::uint64_t from = 0, std::uint64_t to = 0)
        : input(std::move(in)), output(std::move(out)), state(s), runner(std::move(by)), start(from), end(to) {}
    std::string input, output;
    int state;
    std::string runner;  // "here" for this machine
    std::uint64_t start, end;
};

// The jobs "Auto-Job 1" on, job i with id i + 1.
std::string List(const std::vector<Job>& jobs) {
    std::string text = "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1234 7\r\n// $numjobs " +
                       std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& j = jobs[i];
        const std::string n = std::to_string(i + 1);
        text += "// $job \"Auto-Job " + n + "\"\r\n// $input \"" + j.input + "\"\r\n// $output \"" + j.output +
                "\"\r\n// $state " + std::to_string(j.state) + "\r\n// $id " + n + "\r\n// $revision 1 7\r\n";
        if (!j.runner.empty())
            text += "// $runner_id 0000000100000abc\r\n// $runner_name \"" +
                    (j.runner == "here" ? LocalMachineName() : j.runner) + "\"\r\n";
        text += Times(j.start, j.end) + "// $script\r\n\r\nVirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n";
    }
    return text + "// $done\r\n";
}

std::vector<JobRecord> Jobs(const std::string& text) {
    auto jobs = ReadJobStates(text);
    EXPECT_TRUE(jobs.has_value());
    return jobs ? *jobs : std::vector<JobRecord>{};
}

std::string Same(const std::string& name) {
    return name;
}

}  // namespace

// A file done once and queued again: the new chain's second pass reads its first pass's output,
// which the old chain's sweep must leave, whoever runs it.
TEST(Sweep, KeepsWhatAnotherChainOfTheFileStillNeeds) {
    TempDir dir;
    const std::uint64_t now = NowFileTime();
    const std::string x = dir.Write("X.avi", "x"), x0 = dir.Write("X - 0.avi", "pass one"),
                      x1 = dir.Write("X - 1.avi", "result");
    const std::string list = List({{x, x0, 2, "here", now - 600000000, now + 600000000},
                                   {x0, x1, 2, "here", now - 600000000, now + 600000000},
                                   {x, x0, 1, "OTHER", now, 0},
                                   {x0, x1, 3}});
    TListSweep sweep(Same);
    EXPECT_TRUE(sweep.Look(Jobs(list)).empty());
    EXPECT_TRUE(sys::IsRegularFile(x0));
}

// Only a file its job was seen writing goes: not one put there after the job ended, not one of a
// job marked Done by hand that never ran, not one changed since, and never an input of the list.
TEST(Sweep, DeletesOnlyWhatItsJobWasSeenWriting) {
    TempDir dir;
    const std::uint64_t now = NowFileTime(), minute = 600000000;
    struct Case {
        const char* what;
        std::uint64_t start, end;  // of the first pass
        bool deleted;
    } cases[] = {
        {"written by its job", now - minute, now + minute, true},
        {"put there after its job ended", now - 3 * minute, now - 2 * minute, false},
        {"of a job marked Done by hand", 0, 0, false},
    };
    for (const Case& c : cases) {
        const std::string a = dir.Write("a.avi", "a"), a0 = dir.Write("a - 0.avi", "pass one"),
                          a1 = dir.Write("a - 1.avi", "result");
        const std::string list =
            List({{a, a0, 2, "here", c.start, c.end}, {a0, a1, 2, "here", now - minute, now + minute}});
        TListSweep sweep(Same);
        sweep.Look(Jobs(list));
        EXPECT_EQ(!sys::IsRegularFile(a0), c.deleted) << c.what;
    }
    // Changed between the job's end and the look that deletes: its size is not what the job left.
    const std::string a = dir.Write("a.avi", "a"), a0 = dir.Write("a - 0.avi", "pass one"),
                      a1 = dir.Write("a - 1.avi", "result");
    TListSweep sweep(Same);
    sweep.Look(Jobs(List({{a, a0, 2, "here", now - minute, now + minute}, {a0, a1, 1, "here", now, 0}})));
    dir.Write("a - 0.avi", "the user's own copy");
    sweep.Look(Jobs(List({{a, a0, 2, "here", now - minute, now + minute}, {a0, a1, 2, "here", now, now + minute}})));
    EXPECT_TRUE(sys::IsRegularFile(a0));
    // An intermediate that is another chain's input stays.
    const std::string b0 = dir.Write("b - 0.avi", "b0"), b1 = dir.Write("b - 1.avi", "b1");
    const std::string b = dir.Write("b.avi", "b");
    TListSweep inputs(Same);
    inputs.Look(Jobs(List({{b, b0, 2, "here", now - minute, now + minute},
                           {b0, b1, 2, "here", now - minute, now + minute},
                           {b0, dir / "b - 0 - 0.avi", 2, "here", now - minute, now + minute}})));
    EXPECT_TRUE(sys::IsRegularFile(b0));
}

// A file made with two passes and then with three is queued already: its first chain has not
// ended, and a second would write the same outputs beside it.
TEST(SharedList, AFileQueuedWithOtherPassesIsNotQueuedAgain) {
    std::vector<std::uint64_t> first, again;
    const std::string text = SharedListWithJobs({}, {"Z:\\A.avi"}, Passes(2), first);
    std::size_t queued = 0;
    const std::string next = SharedListWithJobs(text, {"z:\\a.avi"}, Passes(3), again, &queued);
    EXPECT_EQ(queued, 1u);
    EXPECT_EQ(Jobs(next).size(), 2u);
    EXPECT_EQ(again, (std::vector<std::uint64_t>{first[0], first[1], 0}));
    // And a file whose outputs a chain not ended writes is refused, naming that job.
    std::vector<std::uint64_t> ids;
    try {
        SharedListWithJobs(text, {"Z:\\A - 0.avi"}, Passes(1), ids);
        ADD_FAILURE() << "a job's output queued as an input";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("\"Auto-Job 1\""), std::string::npos) << e.what();
    }
    // So is one that another file added with it writes, in either order.
    for (const std::vector<std::string>& together : {std::vector<std::string>{"Z:\\B.avi", "z:\\b - 0.avi"},
                                                     std::vector<std::string>{"Z:\\B - 0.avi", "Z:\\B.avi"}}) {
        try {
            SharedListWithJobs(text, together, Passes(1), ids);
            ADD_FAILURE() << "an output queued as an input beside its chain";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("queued with it"), std::string::npos) << e.what();
        }
    }
}

// Retry decides again on the list as it is: a job another machine took since it was chosen is
// that machine's, and a chain is put back whole from its first failed pass.
TEST(Retry, TakesOnlyWhatStillFailedAndTheRestOfItsChain) {
    const std::vector<JobRecord> jobs = Jobs(List({{"Z:\\a.avi", "Z:\\a - 0.avi", 1, "OTHER"},
                                                   {"Z:\\a - 0.avi", "Z:\\a - 1.avi", 3},
                                                   {"Z:\\b.avi", "Z:\\b - 0.avi", 4, "here"},
                                                   {"Z:\\b - 0.avi", "Z:\\b - 1.avi", 2, "here"},
                                                   {"Z:\\c.avi", "Z:\\c - 0.avi", 1, "here"}}));
    std::size_t retried = 0;
    const SharedEdit edit = RetryEdit(
        jobs, {1, 3, 5}, [](const JobRecord&) { return false; }, &retried);
    EXPECT_EQ(edit.states,
              (std::vector<std::pair<std::size_t, JobState>>{{2, JobState::Waiting}, {3, JobState::Postponed}}));
    EXPECT_EQ(retried, 2u);
    // c's VirtualDub is gone: its job was interrupted, and is put back.
    EXPECT_EQ(RetryEdit(jobs, {5}, [](const JobRecord&) { return true; }).states,
              (std::vector<std::pair<std::size_t, JobState>>{{4, JobState::Waiting}}));
}

// Stop and the keeper touch only this machine's part: its running jobs, the jobs it queued, and
// jobs in hand of a VirtualDub of its own that is gone.
TEST(Stop, LeavesOtherPeoplesWorkAlone) {
    const std::vector<JobRecord> jobs = Jobs(List({{"Z:\\a.avi", "Z:\\a - 0.avi", 1, "OTHER"},
                                                   {"Z:\\b.avi", "Z:\\b - 0.avi", 1, "here"},
                                                   {"Z:\\c.avi", "Z:\\c - 0.avi", 0},
                                                   {"Z:\\d.avi", "Z:\\d - 0.avi", 0}}));
    const std::unordered_set<std::uint64_t> queued = {3};
    std::size_t stopped = 0;
    const SharedEdit stop = StopEdit(jobs, &queued, &stopped);
    EXPECT_EQ(stop.states, (std::vector<std::pair<std::size_t, JobState>>{{1, JobState::Aborting}}));
    EXPECT_EQ(stop.removed, (std::vector<std::size_t>{2}));
    EXPECT_EQ(stopped, 1u);
    // A VirtualDub of this machine that still runs (one started by hand) keeps its job.
    EXPECT_TRUE(InterruptedEdit(jobs, [](const JobRecord&) { return false; }).Empty());
    EXPECT_EQ(InterruptedEdit(jobs, [](const JobRecord&) { return true; }).states,
              (std::vector<std::pair<std::size_t, JobState>>{{1, JobState::Aborted}}));
}

// A stop never leaves a chain looking finished: a file some of whose passes ran keeps the rest,
// held, and the next run lets them go; one none of whose passes ran is taken off.
TEST(Stop, KeepsTheRestOfAChainThatBegan) {
    const std::vector<JobRecord> jobs = Jobs(List({{"Z:\\a.avi", "Z:\\a - 0.avi", 2, "here"},
                                                   {"Z:\\a - 0.avi", "Z:\\a - 1.avi", 0},
                                                   {"Z:\\b.avi", "Z:\\b - 0.avi", 0},
                                                   {"Z:\\b - 0.avi", "Z:\\b - 1.avi", 3}}));
    std::size_t stopped = 0;
    const SharedEdit stop = StopEdit(jobs, nullptr, &stopped);
    EXPECT_EQ(stop.states, (std::vector<std::pair<std::size_t, JobState>>{{1, JobState::Postponed}}));
    EXPECT_EQ(stop.removed, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(stopped, 2u);
}

// Pause and "Stop after the running jobs" hold what waits of this machine's jobs and nothing
// else; Resume lets go what could run, a later pass only behind a pass that is done; removing a
// file's row takes off its chains that have not begun, whole, and never a chain begun or another
// machine's.
TEST(Steer, HoldResumeAndRemoveTouchOnlyWhatHasNotBegun) {
    const std::string text = List({{"Z:\\a.avi", "Z:\\a - 0.avi", 2, "here"},  // 0: a, pass 1 done
                                   {"Z:\\a - 0.avi", "Z:\\a - 1.avi", 0},      // 1: a, pass 2
                                   {"Z:\\b.avi", "Z:\\b - 0.avi", 1, "here"},  // 2: b runs
                                   {"Z:\\b - 0.avi", "Z:\\b - 1.avi", 3},      // 3: held behind it
                                   {"Z:\\c.avi", "Z:\\c - 0.avi", 0},          // 4: c waits
                                   {"Z:\\c - 0.avi", "Z:\\c - 1.avi", 3},      // 5
                                   {"Z:\\d.avi", "Z:\\d - 0.avi", 0}});        // 6: another's
    const std::vector<JobRecord> jobs = Jobs(text);
    const std::unordered_set<std::uint64_t> ours = {1, 2, 3, 4, 5, 6};
    using States = std::vector<std::pair<std::size_t, JobState>>;
    std::size_t held = 0;
    const SharedEdit hold = HoldEdit(jobs, &ours, &held);
    EXPECT_EQ(hold.states, (States{{1, JobState::Postponed}, {4, JobState::Postponed}}));
    EXPECT_TRUE(hold.removed.empty());
    EXPECT_EQ(held, 2u);
    const std::vector<JobRecord> paused = Jobs(EditSharedList(text, hold, 9));
    // What was held, and only that, is let go; b's second pass waits for its first.
    EXPECT_EQ(ResumeEdit(paused, &ours).states, (States{{1, JobState::Waiting}, {4, JobState::Waiting}}));
    EXPECT_TRUE(ResumeEdit(jobs, &ours).Empty());

    struct Case {
        std::unordered_set<std::uint64_t> ids;
        std::vector<std::size_t> removed;
    };
    const Case cases[] = {
        {{5}, {4, 5}},                // c: a chain not begun goes whole, named by any of its jobs
        {{1, 2}, {}},                 // a and b have begun
        {{3, 4}, {}},     {{7}, {}},  // d is another machine's
        {{6, 7}, {4, 5}},
    };
    for (const Case& c : cases) {
        std::size_t removed = 0;
        const SharedEdit edit = RemoveChainsEdit(jobs, c.ids, &ours, &removed);
        EXPECT_EQ(edit.removed, c.removed);
        EXPECT_TRUE(edit.states.empty());
        EXPECT_EQ(removed, c.removed.size());
    }
}

// "Add folder" and a folder named to Make take the videos, not the results of a batch made of
// them before: "f1 - 0.avi" beside "f1.avi" is left out, said in one line.
TEST(Folders, ABatchsOwnResultsAreNoVideos) {
    TempDir dir;
    for (const char* name :
         {"f1.avi", "f1 - 0.avi", "f1 - 1.avi", "f2 - 0.avi", "g.avi", "g - x.avi", "H.avi", "h - 0.avi"})
        dir.Write(name, "x");
    std::string line;
    const std::vector<std::string> videos = VideosInFolder(dir.path(), "*.avi", false, line);
    std::vector<std::string> names;
    for (const std::string& v : videos) names.push_back(v.substr(dir.path().size() + 1));
    EXPECT_EQ(names, (std::vector<std::string>{"f1.avi", "f2 - 0.avi", "g - x.avi", "g.avi", "H.avi"}));
    EXPECT_EQ(line, "Left out 3 files of \"" + dir.path() + "\" that are the output of a pass of another file there");
}

// "Skip what is done" takes a result as done only where the list does not say its job ended
// otherwise: a stopped or failed job leaves its output as far as it got.
TEST(Outputs, AResultCutShortIsNotDone) {
    TempDir dir;
    const std::string a = dir.Write("a.avi", "a");
    const std::string result = dir.Write("a - 0.avi", "as far as it got");
    std::filesystem::last_write_time(a, std::filesystem::last_write_time(result) - std::chrono::hours(1));
    for (const auto& [state, skipped] : {std::pair{4, false}, {5, false}, {2, true}}) {
        const std::string list = dir.Write("list.jobs", List({{a, result, state, "here"}}));
        TOutputOptions options;
        options.skipDone = true;
        options.checkSpace = false;
        options.unfinished = [&list] { return UnfinishedOutputs(list, Same); };
        EXPECT_EQ(PlanOutputs({a}, 1, 1, options).skipped, skipped ? 1u : 0u) << "state " << state;
    }
}

// The time left: the finished jobs' mean time for each job to come, kept whole, shared by the
// jobs at work.
TEST(RunReading, TimeLeftIsTheMeanJobShared) {
    const std::uint64_t second = 10000000;
    struct Case {
        std::uint64_t each;  // a finished job's length
        int working, waiting;
        long long left;
    } cases[] = {{10 * second, 1, 1, 20}, {10 * second, 2, 2, 20}, {second * 4 / 10, 1, 1, 1}};
    for (const Case& c : cases) {
        std::vector<Job> jobs = {{"Z:\\d1.avi", "Z:\\d1 - 0.avi", 2, "here", 1000 * second, 1000 * second + c.each},
                                 {"Z:\\d2.avi", "Z:\\d2 - 0.avi", 2, "here", 1000 * second, 1000 * second + c.each}};
        for (int i = 0; i < c.working; ++i)
            jobs.emplace_back("Z:\\r" + std::to_string(i) + ".avi", "Z:\\r - 0.avi", 1, "here", 2000 * second);
        for (int i = 0; i < c.waiting; ++i) jobs.emplace_back("Z:\\w" + std::to_string(i) + ".avi", "Z:\\w.avi", 0);
        TRunTrack track;
        TRunReading reading;
        ReadRun(List(jobs), track, reading);
        EXPECT_EQ(reading.secondsLeft, c.left) << c.working << " at work, " << c.waiting << " waiting";
    }
}
