// The batch machinery without a window: programs held by handle, what a run came to as read from
// its list, which jobs "Retry failed" takes, reads that never take half of two writes, the
// rewrite's copy of a shared list, and where the outputs go and what is left of them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <unordered_set>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "batch/outputs.h"
#include "batch/runreading.h"
#include "batch/sharedrun.h"
#include "batch/sweep.h"
#include "common/errors.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

struct JobLine {
    int state;
    std::string runner;  // "" for none; "here" for this machine
    std::string error;
    bool warning = false;
};

// A shared list as VirtualDub writes it, job i with id i + 1, every job its own file's one pass.
std::string SharedList(const std::vector<JobLine>& jobs) {
    std::string text = "// VirtualDub job list (Sylia script format)\r\n//\r\n// $signature 1234 7\r\n// $numjobs " +
                       std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const JobLine& j = jobs[i];
        const std::string n = std::to_string(i + 1);
        text += "// $job \"Auto-Job " + n + "\"\r\n// $input \"Z:\\v\\" + n + ".avi\"\r\n// $output \"Z:\\v\\" + n +
                " - 0.avi\"\r\n// $state " + std::to_string(j.state) + "\r\n// $id " + n + "\r\n// $revision 1 7\r\n";
        if (!j.runner.empty())
            text += "// $runner_id 1\r\n// $runner_name \"" + (j.runner == "here" ? LocalMachineName() : j.runner) +
                    "\"\r\n";
        if (j.warning) text += "// $logent 2 careful\r\n";
        if (j.state == 5) text += "// $error \"" + j.error + "\"\r\n";
        text += "// $script\r\n\r\nVirtualDub.Close();\r\n\r\n// $endjob\r\n//\r\n";
    }
    return text + "// $done\r\n";
}

std::vector<std::size_t> Retried(const std::vector<JobLine>& jobs, bool localRuns) {
    TRunTrack track;  // a list found at start: its files are not known
    TRunReading reading;
    reading.localRuns = reading.running = localRuns;
    ReadRun(SharedList(jobs), track, reading);
    EXPECT_TRUE(reading.whole);
    return JobsToRetry(track, reading);
}

}  // namespace

TEST(Process, HeldByItsHandleUntilItEnds) {
    sys::Process p;
    sys::ProcessSpec launch;
#ifdef _WIN32
    launch.program = "C:\\windows\\system32\\cmd.exe";
    launch.nativeArguments = "/c exit 3";
#else
    launch.program = "/bin/sh";
    launch.arguments = {"-c", "exit 3"};
#endif
    std::string why;
    ASSERT_EQ(sys::StartProcess(launch, p, why), 0) << why;
    EXPECT_TRUE(p.Started());
    EXPECT_GT(p.Id(), 0);
    ASSERT_TRUE(p.Wait(60000));
    EXPECT_FALSE(p.Running());
    EXPECT_EQ(p.ExitCode(), 3);

    sys::Process missing;
    launch.program = "/no/such/program";
    EXPECT_NE(sys::StartProcess(launch, missing, why), 0);
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(missing.Running());
}

#ifndef _WIN32
TEST(Process, PipesBothWaysAndAKill) {
    sys::Process cat;
    sys::ProcessSpec launch;
    launch.program = "/bin/cat";
    launch.pipes = true;
    std::string why;
    ASSERT_EQ(sys::StartProcess(launch, cat, why), 0) << why;
    const std::string sent(200000, 'x');
    std::thread writer([&] {
        EXPECT_EQ(cat.Write(sent), 0);
        cat.CloseInput();
    });
    std::string got;
    bool ended = false;
    while (!ended) cat.ReadSome(got, 1000, ended);
    writer.join();
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(cat.Wait(60000));
    EXPECT_EQ(cat.ExitCode(), 0);

    sys::Process sleeper;
    launch = {};
    launch.program = "/bin/sleep";
    launch.arguments = {"60"};
    ASSERT_EQ(sys::StartProcess(launch, sleeper, why), 0);
    EXPECT_TRUE(sleeper.Running());
    sleeper.Kill();
    EXPECT_TRUE(sleeper.Wait(60000));
    EXPECT_FALSE(sleeper.Running());
}
#endif

// After a restart the files of a shared list are not known: "Retry failed" takes what failed,
// what was aborted and what this machine's VirtualDub left in progress, never a job another
// machine (or a VirtualDub of ours that still runs) is working.
TEST(RunReading, RetryTakesOnlyWhatFailedOrWasInterruptedHere) {
    const std::vector<JobLine> jobs = {
        {2, "here", ""},        // done
        {5, "here", "broken"},  // failed
        {4, "", ""},            // aborted
        {1, "OTHER-PC", ""},    // running on another machine
        {1, "here", ""},        // left in progress here
        {0, "", ""},            // waiting
        {6, "OTHER-PC", ""},    // aborting on another machine
    };
    EXPECT_EQ(Retried(jobs, false), (std::vector<std::size_t>{1, 2, 4}));
    // While a VirtualDub of this machine runs, its job is running, not interrupted.
    EXPECT_EQ(Retried(jobs, true), (std::vector<std::size_t>{1, 2}));
}

// A stop that VirtualDub ends as an error with nothing to say is an abort; warnings an instance
// dropped when it saved an older copy of a job were still given.
TEST(RunReading, AbortsAndWarningsAsTheUserMeantThem) {
    TRunTrack track;
    track.files = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"/v/1.avi", "/v/2.avi"});
    track.passes = 1;
    track.ids = std::make_shared<const std::vector<std::uint64_t>>(std::vector<std::uint64_t>{1, 2});
    TRunReading reading;
    reading.stopping = true;
    ReadRun(SharedList({{5, "here", ""}, {5, "here", "Disk full"}}), track, reading);
    ASSERT_TRUE(reading.whole);
    EXPECT_EQ(reading.statuses[0].text, "Aborted (" + LocalMachineName() + ")");
    EXPECT_EQ(reading.statuses[1].text, "Error in pass 1: Disk full (" + LocalMachineName() + ")");
    // The same after the run, as read at a restart.
    reading = TRunReading{};
    ReadRun(SharedList({{5, "here", ""}}), track, reading);
    EXPECT_EQ(reading.statuses[0].kind, FileStatus::Aborted);

    reading = TRunReading{};
    ReadRun(SharedList({{2, "here", "", true}, {0, "", ""}}), track, reading);
    EXPECT_EQ(reading.statuses[0].kind, FileStatus::Error);  // its output is missing
    // Once warned, a job's later readings without its log lines keep the warning.
    TRunReading next;
    next.warned = reading.warned;
    ReadRun(SharedList({{2, "here", ""}, {0, "", ""}}), track, next);
    ASSERT_TRUE(next.whole);
    EXPECT_TRUE(next.jobs[0].warnings);
}

// A list VirtualDub rewrites in place while it is read: only reads that one write left whole are
// taken, never the start of one write with the end of another.
TEST(RunReading, ATornReadIsNeverTaken) {
    TempDir dir;
    std::vector<JobLine> few(300, JobLine{0, "", ""}), many(1000, JobLine{2, "here", ""});
    const std::string a = SharedList(few), b = SharedList(many);
    const std::string list = dir.Write("batch.jobs", a);
    std::atomic<bool> stop{false}, starved{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // In place, as VirtualDub writes: emptied, then written in two pieces.
            const std::string& text = i % 2 ? a : b;
            sys::File f;
#ifdef _WIN32
            sys::RewriteInPlace(list, text);
#else
            f.reset(::open(list.c_str(), O_WRONLY | O_TRUNC));
            const std::size_t half = text.size() / 2;
            ASSERT_EQ(f.WriteAll(std::string_view(text).substr(0, half)), 0);
            std::this_thread::yield();
            ASSERT_EQ(f.WriteAll(std::string_view(text).substr(half)), 0);
            f.Close();
#endif
            // On a busy machine back-to-back rewrites may leave no moment for a whole read: then
            // they come in bursts, as VirtualDub's do at a job's start and end.
            if (starved && i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // Reads for two seconds at least, and on a busy machine until one was taken (a minute at most).
    const auto start = std::chrono::steady_clock::now();
    int taken = 0;
    while (std::chrono::steady_clock::now() < start + std::chrono::seconds(2) ||
           (taken == 0 && std::chrono::steady_clock::now() < start + std::chrono::seconds(60))) {
        starved = taken == 0 && std::chrono::steady_clock::now() >= start + std::chrono::seconds(2);
        std::vector<JobRecord> jobs;
        try {
            jobs = ReadWholeJobs(list, 1000);
        } catch (const Error&) {
            continue;  // nothing whole in time: never a wrong answer
        }
        ++taken;
        ASSERT_TRUE(jobs.size() == 300 || jobs.size() == 1000) << jobs.size();
    }
    stop = true;
    writer.join();
    EXPECT_GT(taken, 0);
}

// The rule that keeps torn reads out, met exactly: a rewrite, even of the same size, between the
// read and the look that follows it, and the bytes are not taken.
TEST(RunReading, AReadWithAWriteAfterItIsNotSettled) {
    TempDir dir;
    const std::string a = SharedList({{0, "", ""}}), b = SharedList({{2, "here", ""}});
    const std::string list = dir.Write("batch.jobs", a);
    std::string bytes;
    EXPECT_TRUE(ReadSettled(list, bytes));
    EXPECT_EQ(bytes, a);
    for (const std::string& next : {b, std::string(a.size(), 'x')}) {
        EXPECT_FALSE(ReadSettled(list, bytes, [&] {
            // A change time the file system can tell from the one before.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sys::RewriteInPlace(list, next);
        }));
        dir.Write("batch.jobs", a);
    }
}

// The copy of a rewrite is taken only for a list cut while it was being written from that copy,
// and goes while the list is still held.
TEST(SharedRewrite, TheCopyIsTakenOnlyForItsOwnCutAndDroppedUnderTheLock) {
    TempDir dir;
    const std::string ours = SharedList({{0, "", ""}, {0, "", ""}});
    std::string vdub = ours;
    vdub.replace(vdub.find("1234 7"), 6, "abcd 8");  // what a VirtualDub wrote after our rewrite
    const std::string list = dir.Write("shared.jobs", "");
    struct Case {
        const char* name;
        std::string cut;
        bool taken;
    } cases[] = {
        {"cut in writing the copy", ours.substr(0, ours.size() / 2), true},
        {"cut before its header was whole", ours.substr(0, 20), true},
        {"left cut by a VirtualDub", vdub.substr(0, vdub.size() / 2), false},
    };
    for (const Case& c : cases) {
        dir.Write("shared.jobs", c.cut);
        dir.Write("shared.jobs.ostrevin-rewrite", ours);
        std::string seen;
        bool heldWhileDropped = false;
        sys::UpdateExclusively(list,
                               Journaled(list,
                                         [&](const std::string& old, std::string&) {
                                             seen = old;
                                             return false;
                                         }),
                               30000, [&] {
#ifndef _WIN32
                                   const int other = ::open(list.c_str(), O_RDONLY);
                                   heldWhileDropped = ::flock(other, LOCK_EX | LOCK_NB) != 0;
                                   ::close(other);
#else
                heldWhileDropped = true;
#endif
                                   DropJournal(list);
                               });
        EXPECT_EQ(seen == ours, c.taken) << c.name;
        EXPECT_EQ(ReadAll(list), c.taken ? ours : c.cut) << c.name;
        EXPECT_TRUE(heldWhileDropped) << c.name;
        EXPECT_FALSE(sys::IsRegularFile(JournalOf(list))) << c.name;
    }
}

namespace {

// `list` with the states VirtualDub gives its jobs, in job order (0 waiting, 2 done, 5 error).
std::uint64_t NowFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count()) * 10 +
           116444736000000000ull;
}

// The jobs given `states`, each run (as far as its times say) within a minute of now, when the
// test writes its outputs.
std::string WithStates(std::string list, const std::vector<int>& states) {
    std::size_t at = 0;
    const std::uint64_t now = NowFileTime();
    char times[96];
    std::snprintf(times, sizeof times, "// $start_time %08x %08x\r\n// $end_time %08x %08x\r\n",
                  static_cast<unsigned>((now - 600000000ull) >> 32), static_cast<unsigned>(now - 600000000ull),
                  static_cast<unsigned>((now + 600000000ull) >> 32), static_cast<unsigned>(now + 600000000ull));
    for (const int state : states) {
        at = list.find("// $script\r\n", at);
        const std::string line = "// $state " + std::to_string(state) + "\r\n" + times;
        list.insert(at, line);
        at += line.size() + 1;
    }
    return list;
}

tVCFs Passes(int count) {
    tVCFs passes;
    for (int k = 0; k < count; ++k) passes.AddPass(std::make_unique<TPass>(std::vector<std::string>{"s"}));
    return passes;
}

struct SpaceSeam {
    explicit SpaceSeam(std::uint64_t free) {
        sys::SetFreeSpaceForTests([free](const std::string&) { return std::optional<std::uint64_t>(free); });
    }
    ~SpaceSeam() { sys::SetFreeSpaceForTests({}); }
};

}  // namespace

// Two inputs whose outputs would meet, or an output that is an input of the batch, are refused,
// naming both: in the output folder and beside the inputs, whatever the spelling (a linked folder,
// "..", case as Windows and Wine fold it, outside ASCII too).
TEST(Outputs, ClashesAreRefusedByNameWhereverTheOutputsGo) {
    TempDir dir;
    const std::string out = dir.Mkdir("out");
    for (const char* folder : {"a", "b", "c", "in", "in2"}) dir.Mkdir(folder);
#ifndef _WIN32  // a Windows prefix makes no links
    std::filesystem::create_directory_symlink(dir / "in", dir / "link");
#endif
    const std::string a = dir.Write("a/movie.avi", "x"), b = dir.Write("b/MOVIE.avi", "x"),
                      c = dir.Write("c/clip.avi", "x"), d = dir.Write("out/clip - 0.avi", "x");
    const std::string in = dir.Write("in/a.avi", "x"), in0 = dir.Write("in/a - 0.avi", "users"),
                      e1 = dir.Write("in/\xc3\x89t\xc3\xa9.avi", "x"), e2 = dir.Write("in2/\xc3\xa9t\xc3\xa9.avi", "x");
    struct Case {
        std::vector<std::string> videos;
        bool inFolder;
        std::string first, second;  // "" when accepted
    };
    std::vector<Case> cases = {
        {{a, c}, true, "", ""},
        {{a, b}, true, b, a},
        {{c, d}, true, c, d},
        {{e1, e2}, true, e2, e1},
        {{e1, e2}, false, "", ""},
        // A user's "a - 0.avi" beside "a.avi": pass 1 of a.avi would write over it.
        {{in, in0}, false, in, in0},
        {{in, dir / "in/../in/a - 0.avi"}, false, in, dir / "in/../in/a - 0.avi"},
    };
#ifndef _WIN32
    cases.insert(cases.end(), {
                                  {{in, dir / "link/a - 0.avi"}, false, in, dir / "link/a - 0.avi"},
                                  {{dir / "link/a.avi", in0}, false, dir / "link/a.avi", in0},
                                  // One file twice, under two names.
                                  {{in, dir / "link/a.avi"}, false, dir / "link/a.avi", in},
                              });
#endif
    for (const auto& k : cases) {
        TOutputOptions options;
        if (k.inFolder) options.folder = out;
        try {
            PlanOutputs(k.videos, 2, 1, options);
            EXPECT_EQ(k.first, "") << k.videos[0] << " " << k.videos[1];
        } catch (const Error& e) {
            const std::string message = e.what();
            EXPECT_NE(k.first, "") << message;
            EXPECT_NE(message.find("\"" + k.first + "\""), std::string::npos) << message;
            EXPECT_NE(message.find("\"" + k.second + "\""), std::string::npos) << message;
        }
    }
    // Beside their inputs they write apart.
    EXPECT_EQ(PlanOutputs({a, b}, 2, 1, TOutputOptions{}).videos.size(), 2u);
}

// A file is skipped only when its last pass's output is there, not empty, and newer than it; the
// room asked for is each pass's bound, less what keeping only the result frees, less the results
// written anew.
TEST(Outputs, SkipAndRoomOnTheDisk) {
    TempDir dir;
    const auto now = std::filesystem::file_time_type::clock::now();
    auto aged = [&](const std::string& path, int seconds) {
        std::filesystem::last_write_time(path, now + std::chrono::seconds(seconds));
        return path;
    };
    const std::string small = aged(dir.Sparse("small.avi", 1000), 0);
    const std::string big = aged(dir.Sparse("big.avi", 3000), 0);
    struct Case {
        const char* name;
        std::string result;  // the bytes of big's last output, or none
        int age;             // its time against big's
        bool skipped;
    };
    const Case cases[] = {
        {"none", "", 0, false},
        {"empty", std::string(), 10, false},
        {"older", "old", -10, false},
        {"newer", "new", 10, true},
    };
    TOutputOptions options;
    options.skipDone = true;
    options.checkSpace = false;
    const std::string result = dir / "big - 2.avi";
    // Two files are looked at one by one; a batch of many reads their folder's names instead.
    std::vector<std::string> many = {small, big};
    for (int i = 0; i < 20; ++i) many.push_back(aged(dir.Write("more" + std::to_string(i) + ".avi", "m"), 0));
    for (const auto& batch : {std::vector<std::string>{small, big}, many}) {
        for (const auto& c : cases) {
            std::filesystem::remove(result);
            if (c.name != std::string("none")) aged(dir.Write("big - 2.avi", c.result), c.age);
            const TBatchPlan plan = PlanOutputs(batch, 3, 1, options);
            EXPECT_EQ(plan.skipped, c.skipped ? 1u : 0u) << c.name << batch.size();
            EXPECT_EQ(plan.videos.size(), batch.size() - plan.skipped) << c.name;
        }
    }
    std::filesystem::remove(result);
    SpaceSeam seam(10000);
    options.skipDone = false;
    options.checkSpace = true;
    struct Need {
        bool keepLastOnly;
        int instances;
        std::string result;  // an old result of big, written anew
        std::uint64_t need;
    };
    const Need needs[] = {
        {false, 1, "", 12000},       // 3 passes of both
        {true, 1, "", 10000},        // both results, and big's two intermediates while it runs
        {true, 2, "", 12000},        // both under way at once
        {false, 1, "12345", 11995},  // the old result's room comes back
    };
    for (const auto& n : needs) {
        std::filesystem::remove(result);
        if (!n.result.empty()) aged(dir.Write("big - 2.avi", n.result), -10);
        options.keepLastOnly = n.keepLastOnly;
        const TBatchPlan plan = PlanOutputs({small, big}, 3, n.instances, options);
        ASSERT_EQ(plan.volumes.size(), 1u);
        EXPECT_EQ(plan.volumes[0].volume, sys::VolumeOf(dir.path()).root);
        EXPECT_EQ(plan.volumes[0].need, n.need) << n.keepLastOnly << n.instances;
        EXPECT_EQ(plan.volumes[0].free, 10000u);
        EXPECT_EQ(plan.Shortfalls().size(), n.need > 10000 ? 1u : 0u);
    }
    EXPECT_EQ(ShortfallText({"/mnt/media", 12000, 10000}),
              "The volume /mnt/media needs 11.7 KB for this batch but has 9.8 KB free");
}

// Keep only the result: once a file's last pass is done and its output there, its intermediates
// go, once, and never an input of the batch; a file whose chain failed keeps everything.
TEST(Outputs, IntermediatesOfFinishedFilesAreDeletedOnce) {
    TempDir dir;
    const std::string out = dir.Mkdir("out");
    const std::string a = dir.Write("a.avi", "a"), b = dir.Write("b.avi", "b");
    // "c - 0.avi" is an input of the batch as well as c's first output.
    const std::string c = dir.Write("c.avi", "c"), c0 = dir.Write("c - 0.avi", "c0");
    for (const auto& [name, size] : std::vector<std::pair<std::string, int>>{
             {"out/a - 0.avi", 100}, {"out/a - 1.avi", 200}, {"out/a - 2.avi", 300}, {"out/b - 0.avi", 100}})
        dir.Write(name, std::string(static_cast<std::size_t>(size), 'x'));
    dir.Write("c - 1.avi", "c1");
    dir.Write("c - 2.avi", "c2");
    const tVCFs passes = Passes(3);
    TRunTrack track;
    track.passes = 3;
    track.keepLastOnly = true;
    track.files = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{a, b});
    track.outputFolder = out;
    const std::string list = WithStates(BuildJobList({a, b}, passes, out), {2, 2, 2, 2, 5, 0});
    TRunReading reading;
    ReadRun(list, track, reading);
    ASSERT_TRUE(reading.whole);
    EXPECT_EQ(test::NamesIn(out), (std::vector<std::string>{"a - 2.avi", "b - 0.avi"}));
    EXPECT_EQ(reading.deletedLines,
              (std::vector<std::string>{"Kept only the result of \"" + a + "\": deleted \"" + (dir / "out/a - 0.avi") +
                                        "\", \"" + (dir / "out/a - 1.avi") + "\", 300 bytes freed"}));
    EXPECT_EQ(reading.bytesWritten, 700u);
    // The next reading takes the file as done still, deletes nothing more, and counts what was
    // written.
    TRunReading next;
    next.outputChecked = reading.outputChecked;
    next.outputBytes = reading.outputBytes;
    next.intermediatesGone = reading.intermediatesGone;
    ReadRun(list, track, next);
    EXPECT_EQ(next.statuses[0].kind, FileStatus::Done);
    EXPECT_TRUE(next.deletedLines.empty());
    EXPECT_EQ(next.bytesWritten, 700u);

    // Beside the inputs, and from the list alone as the command line reads it: an intermediate
    // that is an input stays.
    track.files = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{c, c0});
    track.outputFolder.clear();
    const std::string beside = WithStates(BuildJobList({c, c0}, passes), {2, 2, 2, 0, 0, 0});
    const auto jobs = ReadJobStates(beside);
    ASSERT_TRUE(jobs.has_value());
    TListSweep sweep([](const std::string& name) { return name; });
    EXPECT_EQ(sweep.Look(*jobs), (std::vector<std::string>{"Kept only the result of \"" + c + "\": deleted \"" +
                                                           (dir / "c - 1.avi") + "\", 2 bytes freed"}));
    EXPECT_TRUE(sweep.Look(*jobs).empty());
    EXPECT_EQ(sweep.Freed(), 2u);
    EXPECT_TRUE(sys::IsRegularFile(c0));
    EXPECT_TRUE(sys::IsRegularFile(dir / "c - 2.avi"));
}
