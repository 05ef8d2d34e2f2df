// Random sequences of what happens to a shared batch (Make with varying files, spellings, passes
// and output folders; instances of this machine and of another that claim, finish, fail and
// crash; Stop, Retry, the release of held passes, the jobs of a VirtualDub that is gone, "Keep
// only the result", a user's own files, the list made anew) over a list in memory and real files,
// with the batch's invariants checked after every step.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "batch/runreading.h"
#include "batch/sweep.h"
#include "common/errors.h"
#include "common/fileidentity.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Runner name written into a job claimed by an instance whose `local` is false. The checks tell
// the two machines apart by comparing the runner with this and with LocalMachineName(), so the two
// must differ.
constexpr char kOther[] = "OTHERBOX";

// The script of each pass is the same single line, since the sequences look at states, names and
// files and nothing here runs a script.
tVCFs Passes(int count) {
    tVCFs passes;
    for (int k = 0; k < count; ++k) passes.AddPass(std::make_unique<TPass>(std::vector<std::string>{"s"}));
    return passes;
}

// Which file a path names, as the disk and Windows' case rule take it.
std::string Same(const std::string& path) {
    // weakly_canonical resolves links and ".." in the part of the path that exists and normalizes
    // the rest, so an output not yet written, or a file just deleted, still compares equal to its
    // other spellings. If that fails, the path is folded as it stands.
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    return FoldedName(ec ? path : canonical.string());
}

// The job `index` of `text` given a state, a runner and times, as VirtualDub writes them.
std::string SetJob(std::string text, std::size_t index, JobState state, const std::string& runner, std::uint64_t start,
                   std::uint64_t end) {
    // Finds job `index` by counting markers. The first search starts at 0 and each later one just
    // past the last hit, so index 2 takes three finds. The job must exist: its offset is used
    // unchecked.
    std::size_t at = 0;
    for (std::size_t j = 0; j <= index; ++j) at = text.find("// $job ", j == 0 ? 0 : at + 1);
    // The part rewritten runs from the job's marker to its script marker, so the script and the
    // other jobs stay as they were.
    const std::size_t script = text.find("// $script", at);
    std::string head = text.substr(at, script - at), kept;
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        // Old lines of these four kinds are dropped first, or the job would carry two states once
        // the new ones are added. getline leaves the "\r" on a line, so adding "\n" gives back the
        // CRLF ending.
        if (line.rfind("// $state ", 0) == 0 || line.rfind("// $runner_name ", 0) == 0 ||
            line.rfind("// $start_time ", 0) == 0 || line.rfind("// $end_time ", 0) == 0)
            continue;
        kept += line + "\n";
    }
    char buf[160];
    // A 64-bit time goes out as two 32-bit halves in hex, high half first: 0x100000002 becomes
    // "00000001 00000002". An end of 0, as Claim passes, is written as two zero halves.
    std::snprintf(buf, sizeof buf, "// $state %d\r\n// $start_time %08x %08x\r\n// $end_time %08x %08x\r\n",
                  static_cast<int>(state), static_cast<unsigned>(start >> 32), static_cast<unsigned>(start),
                  static_cast<unsigned>(end >> 32), static_cast<unsigned>(end));
    kept += buf;
    if (!runner.empty()) kept += "// $runner_name \"" + runner + "\"\r\n";
    return text.replace(at, script - at, kept);
}

// A simulated VirtualDub. One that crashed keeps its job id but has `alive` false: Claim and
// Finish skip it, and Gone then reports its job as abandoned.
struct Instance {
    bool local = true, alive = true;
    std::uint64_t job = 0;  // the id of the job in hand, 0 for none
};

// Who last wrote a file: a job (its id) or the user (0), and the size it left.
struct Writer {
    std::uint64_t job = 0;
    // Sweep adds up these sizes for the files that vanished and compares the sum with what the
    // sweep says it freed.
    std::uintmax_t size = 0;
};

// The model under test: the list as text, real files in a temporary folder, and the record of who
// wrote each file, which the checks trust over the list. Random choices are all drawn from
// random_, so a seed repeats a sequence, though only with the same standard library, as
// distributions differ between libraries. `said` collects what happened, for the failure messages.
class World {
public:
    explicit World(std::uint32_t seed) : random_(seed) {
        for (const char* folder : {"in", "in2", "out"}) dir_.Mkdir(folder);
#ifndef _WIN32  // a Windows prefix makes no links: the files are reached by ".." alone there
        fs::create_directory_symlink(dir_ / "in", dir_ / "link");
#endif
#ifdef _WIN32  // the standard library's narrow paths are not UTF-8 there: the two cases in ASCII
        const char* const names[] = {"in/a.avi",  "in/b.avi",    "in/c.avi",    "in/Ete.avi",
                                     "in2/a.avi", "in2/ete.avi", "in/a - 0.avi"};
#else
        // The names are chosen to collide: a.avi is in both input folders, and another pair
        // differs only in case, so sending both of a pair to "out" asks for one file name twice.
        const char* const names[] = {
            "in/a.avi",    "in/b.avi", "in/c.avi", "in/\xc3\x89t\xc3\xa9.avi", "in2/a.avi", "in2/\xc3\xa9t\xc3\xa9.avi",
            "in/a - 0.avi"};
#endif
        for (const char* name : names) UserWrites(dir_ / name);
        text_ = EmptySharedList(1, 1);
        instances_ = {{true, true, 0}, {false, true, 0}};
    }

    void Step(std::string& said) {
        // 30 seconds in units of 100 ns. Files written in different steps thus get different
        // times, while those written within one step share theirs.
        now_ += 30ull * 10000000ull;
        // Weighted so that chains often run to their end between stops.
        const std::size_t roll = Pick(40);
        // The bounds are cumulative: rolls 0 to 4 make a batch (5 in 40), 5 to 15 claim (11 in
        // 40), 16 to 26 finish (11 in 40), and 27 alone stops.
        if (roll < 5)
            Make(said);
        else if (roll < 16)
            Claim(said);
        else if (roll < 27)
            Finish(said);
        else if (roll < 28)
            Stop(said);
        else if (roll < 30)
            Retry(said);
        else if (roll < 32)
            Keep(said);
        else if (roll < 36)
            Sweep(said);
        else if (roll < 38)
            User(said);
        else
            Instances(said);
        Check(said);
    }

    // Every instance of this machine gone, the rest run to their end: nothing stays in hand.
    void End(std::string& said) {
        // With the local instances dead, Keep starts marking their abandoned jobs, while instances
        // of the other machine go on claiming and finishing.
        for (Instance& i : instances_)
            if (i.local) i.alive = false;
        // Claim and Finish each pass over an instance half of the time, so the rounds are far more
        // than the work needs. Keep comes first so that a pass it lets go can be claimed in the
        // same round.
        for (int round = 0; round < 200; ++round) {
            Keep(said);
            Finish(said);
            Claim(said);
        }
        // An instance of the other machine may still hold a job here. Its job may rightly stay in
        // hand, so the check below is about this machine's runner name alone.
        for (Instance& i : instances_) i.alive = false;
        Keep(said);
        for (const JobRecord& job : Jobs()) {
            if (job.state == JobState::InProgress || job.state == JobState::Starting ||
                job.state == JobState::Aborting) {
                ASSERT_NE(job.runner, LocalMachineName()) << said << "a job of this machine stays in hand";
            }
        }
    }

private:
    // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps round to the largest value.
    std::size_t Pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }

    // Parses the text afresh on each call, so indexes and iterators into an earlier result no
    // longer fit once text_ has changed; ids do. text_ must be a readable list.
    std::vector<JobRecord> Jobs() const {
        return *ReadJobStates(text_);
    }

    // An empty edit leaves the text exactly as it was.
    void Edit(const SharedEdit& edit) {
        if (!edit.Empty()) text_ = EditSharedList(text_, edit, 7);
    }

    // Writes 1 to 500 bytes, never an empty file: Sweep relies on a deleted file having freed
    // something.
    void Write(const std::string& path, std::uint64_t job) {
        const std::uintmax_t size = 1 + Pick(500);
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr) << path;
            const std::string bytes(size, 'v');
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The simulated clock, as a file time and as the file system keeps it.
        const auto unixNs = static_cast<std::int64_t>((now_ - 116444736000000000ull) * 100);
        // The clock counts 100 ns units from 1601, and the constant taken off is the distance to
        // 1970. The starting value 133500000000000000 gives 1705526400 seconds, in January 2024.
        // The cast is needed because the system clock may tick more coarsely than a nanosecond.
        const auto sys = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(unixNs)));
        // Set after the file is closed, since flushing the buffered bytes would otherwise put the
        // real time back.
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(sys));
        // The last writer replaces the one before, so a user's copy over a job's output turns the
        // file into the user's.
        written_[Same(path)] = {job, size};
    }

    void UserWrites(const std::string& path) {
        Write(path, 0);
    }

    // A path for an existing file, spelled one of the ways a user may reach it.
    std::string Spelled(const std::string& path) {
        const std::string in = dir_ / "in/";
        // Files in "in2" and "out" do not start with "in/" and keep their plain path.
        if (path.rfind(in, 0) != 0) return path;
        const std::string name = path.substr(in.size());
        // One time in three through the link, if there is one, one in three through "..", and
        // otherwise the plain path.
        switch (Pick(3)) {
            case 0: return fs::exists(dir_ / "link") ? dir_ / ("link/" + name) : path;
            case 1: return dir_ / ("in/../in/" + name);
            default: return path;
        }
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const char* folder : {"in", "in2", "out"})
            for (const auto& e : fs::directory_iterator(dir_ / folder))
                if (e.is_regular_file()) files.push_back(e.path().string());
        // Directory order is unspecified, and files are picked by index, so without sorting one
        // seed could give different sequences.
        std::sort(files.begin(), files.end());
        return files;
    }

    void Make(std::string& said) {
        const std::vector<std::string> files = Files();
        std::vector<std::string> videos;
        std::set<std::string> picked;
        // Draws one to three files. One drawn twice is taken once, so three draws may give two
        // videos. Outputs of earlier jobs are among the candidates, so a result can become an
        // input.
        for (std::size_t n = 1 + Pick(3); n > 0; --n)
            if (const std::string& file = files[Pick(files.size())]; picked.insert(file).second)
                videos.push_back(Spelled(file));
        const int passes = 1 + static_cast<int>(Pick(3));
        TOutputOptions options;
        options.folder = Pick(3) == 0 ? dir_ / "out" : std::string();
        options.checkSpace = false;
        said += "make " + std::to_string(passes) + (options.folder.empty() ? "" : " -> out") + ":";
        for (const auto& v : videos) said += " " + v.substr(dir_.path().size() + 1);
        std::vector<std::uint64_t> ids;
        std::size_t queued = 0;
        // Taken before the list changes: `queued` is checked against the chains that were there
        // before this batch was added.
        const std::vector<JobRecord> before = Jobs();
        // A refusal is a legitimate outcome. text_ is assigned only when both calls succeed, so
        // the list is then unchanged.
        try {
            const TBatchPlan plan = PlanOutputs(videos, passes, 1, options);
            text_ = SharedListWithJobs(text_, plan.videos, Passes(passes), ids, &queued, options.folder,
                                       [](const std::string& name) { return name; });
        } catch (const Error& e) {
            said += std::string(" refused (") + e.what() + ")\n";
            return;
        }
        said += " queued " + std::to_string(queued) + "\n";
        // The count said is what was found: each video with a chain not ended.
        std::size_t found = 0;
        // A video counts once however many unfinished chains it has. The first job of a chain
        // holds the video itself as its input, while later passes read the pass before.
        const TChains chains = ChainsOf(before);
        for (const auto& v : videos)
            found += std::any_of(chains.chains.begin(), chains.chains.end(), [&](const auto& chain) {
                return Same(before[chain.front()].input) == Same(v) &&
                       std::any_of(chain.begin(), chain.end(),
                                   [&](std::size_t j) { return !HasEnded(before[j].state); });
            });
        EXPECT_EQ(queued, found) << said;
        // One id per video and pass: 2 videos with 3 passes give 6.
        ASSERT_EQ(ids.size(), videos.size() * static_cast<std::size_t>(passes)) << said;
        ours_.insert(ids.begin(), ids.end());
    }

    void Claim(std::string& said) {
        std::vector<JobRecord> jobs = Jobs();
        for (Instance& i : instances_) {
            if (!i.alive || i.job != 0 || Pick(2) == 0) continue;
            const auto it =
                std::find_if(jobs.begin(), jobs.end(), [](const JobRecord& j) { return j.state == JobState::Waiting; });
            // Nothing is waiting for the instances after this one either, so the whole step ends.
            if (it == jobs.end()) return;
            i.job = it->id;
            text_ = SetJob(text_, static_cast<std::size_t>(it - jobs.begin()), JobState::InProgress,
                           i.local ? LocalMachineName() : kOther, now_, 0);
            said += "claim " + it->name + (i.local ? " here\n" : " there\n");
            // Read again so that the next instance does not take the job just claimed. `it` points
            // into the old vector and must not be used after this.
            jobs = Jobs();
        }
    }

    void Finish(std::string& said) {
        for (Instance& i : instances_) {
            if (!i.alive || i.job == 0 || Pick(2) == 0) continue;
            const std::vector<JobRecord> jobs = Jobs();
            const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const JobRecord& j) { return j.id == i.job; });
            const std::uint64_t id = i.job;
            // The instance is free again whatever follows, except for a crash, which puts the id
            // back.
            i.job = 0;
            // The job may have been taken off the list while in hand; the instance then just
            // becomes free.
            if (it == jobs.end()) continue;
            const auto index = static_cast<std::size_t>(it - jobs.begin());
            const std::string runner = i.local ? LocalMachineName() : kOther;
            const std::size_t fate = Pick(10);
            // An abort asked for wins over the drawn fate. Otherwise 1 in 10 crashes, 1 in 10
            // fails and 8 in 10 finish, if the input still exists.
            if (it->state == JobState::Aborting) {
                text_ = SetJob(text_, index, JobState::Aborted, runner, it->start, now_);
                said += "aborted " + it->name + "\n";
            } else if (fate == 0) {
                i.alive = false;  // crashed: its job stays in progress
                i.job = id;
                said += "crash with " + it->name + "\n";
            } else if (fate == 1 || !fs::exists(it->input)) {
                text_ = SetJob(text_, index, JobState::Error, runner, it->start, now_);
                said += "error " + it->name + "\n";
            } else {
                // Under Wine, VirtualDub opens a name that differs only in case as the file there.
                std::string output = it->output;
                // Only the path written to follows the name on disk; the job keeps its own
                // spelling. Same folds case, so both lead to one entry in written_.
                const fs::path wanted(output);
                for (const auto& e : fs::directory_iterator(wanted.parent_path()))
                    if (FoldedName(e.path().filename().string()) == FoldedName(wanted.filename().string()))
                        output = e.path().string();
                Write(output, id);
                text_ = SetJob(text_, index, JobState::Done, runner, it->start, now_);
                said += "done " + it->name + "\n";
            }
        }
    }

    // Whether the VirtualDub that has `job` in hand is gone.
    bool Gone(const JobRecord& job) const {
        // Also true for a job that no instance ever held, since what counts is a living instance
        // with this id.
        return std::none_of(instances_.begin(), instances_.end(),
                            [&](const Instance& i) { return i.alive && i.job == job.id; });
    }

    // Changes made by this machine's own edits: only to jobs this machine runs or queued.
    void CheckOnlyOurs(const std::vector<JobRecord>& before, const std::string& said) {
        // Matched by id, because removing a job shifts the indexes of those after it. A job
        // missing afterwards counts as changed.
        std::map<std::uint64_t, JobState> after;
        for (const JobRecord& j : Jobs()) after[j.id] = j.state;
        for (const JobRecord& j : before) {
            const auto it = after.find(j.id);
            const bool changed = it == after.end() || it->second != j.state;
            if (!changed) continue;
            // Holds even for a job queued here: once the other machine has it in hand, its state
            // must not be touched.
            const bool othersInHand =
                j.runner == kOther && (j.state == JobState::InProgress || j.state == JobState::Aborting);
            EXPECT_FALSE(othersInHand) << said << "another machine's job " << j.name << " was changed";
            EXPECT_TRUE(ours_.count(j.id) > 0 || j.runner == LocalMachineName())
                << said << "a job neither run nor queued here was changed: " << j.name;
        }
    }

    void Stop(std::string& said) {
        const std::vector<JobRecord> before = Jobs();
        std::size_t stopped = 0;
        Edit(StopEdit(before, &ours_, &stopped));
        said += "stop: " + std::to_string(stopped) + " taken off\n";
        // `stopped` must be the number of jobs the list lost, so a job that stays listed with a
        // new state is not part of it.
        EXPECT_EQ(before.size() - Jobs().size(), stopped) << said;
        CheckOnlyOurs(before, said);
    }

    void Retry(std::string& said) {
        const std::vector<JobRecord> before = Jobs();
        // A fresh track for each retry, so nothing carries over from the last reading.
        TRunTrack track;
        TRunReading reading;
        reading.localRuns =
            std::any_of(instances_.begin(), instances_.end(), [](const Instance& i) { return i.local && i.alive; });
        ReadRun(text_, track, reading);
        std::vector<std::uint64_t> ids;
        // JobsToRetry gives indexes into reading.jobs. They are turned into ids and narrowed to
        // jobs queued here.
        for (const std::size_t j : JobsToRetry(track, reading))
            if (ours_.count(reading.jobs[j].id) > 0) ids.push_back(reading.jobs[j].id);
        std::size_t retried = 0;
        Edit(RetryEdit(
            before, ids, [this](const JobRecord& job) { return Gone(job); }, &retried,
            [](const std::string& name) { return name; }));
        said += "retry: " + std::to_string(retried) + "\n";
        CheckOnlyOurs(before, said);
    }

    void Keep(std::string& said) {
        // The keeper: held passes let go, and, with none of this machine's instances left, the
        // jobs of a VirtualDub that is gone marked.
        Edit(ReleaseEdit(Jobs()));
        // While one local instance lives, abandoned jobs are left alone, even those of a local
        // instance that crashed.
        const bool noneHere =
            std::none_of(instances_.begin(), instances_.end(), [](const Instance& i) { return i.local && i.alive; });
        if (noneHere) {
            // Taken after the release above, so the check covers only the marking of interrupted
            // jobs.
            const std::vector<JobRecord> before = Jobs();
            Edit(InterruptedEdit(before, [this](const JobRecord& job) { return Gone(job); }));
            CheckOnlyOurs(before, said);
        }
    }

    void Sweep(std::string& said) {
        const std::vector<JobRecord> jobs = Jobs();
        std::set<std::string> before;
        for (const std::string& f : Files()) before.insert(f);
        // Freed() is a running total, so this look's share is the difference between two readings.
        const std::uint64_t freedBefore = sweep_.Freed();
        const auto lines = sweep_.Look(jobs);
        std::uintmax_t freed = 0;
        const TChains chains = ChainsOf(jobs);
        // What must survive: the first input of each chain, and whatever a job not ended reads or
        // writes.
        std::set<std::string> inputs, live;
        for (const auto& chain : chains.chains) inputs.insert(Same(jobs[chain.front()].input));
        for (const JobRecord& j : jobs)
            if (!HasEnded(j.state)) live.insert({Same(j.input), Same(j.output)});
        for (const std::string& f : before) {
            // Deletions are found by comparing the disk before and after, not by believing the
            // lines that Look returns.
            if (fs::exists(f)) continue;
            const std::string same = Same(f);
            // Copied, as the entry is erased below. A path with no record gets job 0 and so fails
            // the next check like a user's file.
            const Writer w = written_[same];
            said += "swept " + f.substr(dir_.path().size() + 1) + "\n";
            freed += w.size;
            EXPECT_NE(w.job, 0u) << said << "a file the batch did not write was deleted";
            EXPECT_EQ(inputs.count(same), 0u) << said << "an input of the batch was deleted";
            EXPECT_EQ(live.count(same), 0u) << said << "a file of a job not ended was deleted";
            const auto it = std::find_if(jobs.begin(), jobs.end(), [&](const JobRecord& j) { return j.id == w.job; });
            // A retry or a new list may have removed the job that wrote the file; there is then no
            // chain to check it against.
            if (it != jobs.end()) {
                const auto& chain = chains.chains[chains.chainOf[static_cast<std::size_t>(it - jobs.begin())]];
                EXPECT_EQ(it->state, JobState::Done) << said;
                // In a chain of three passes, the files of the first two may go once the third is
                // done, and the third's file must stay.
                EXPECT_EQ(jobs[chain.back()].state, JobState::Done) << said << "deleted from a chain not done";
                EXPECT_NE(chain.back(), static_cast<std::size_t>(it - jobs.begin())) << said << "a result was deleted";
            }
            written_.erase(same);
        }
        EXPECT_EQ(sweep_.Freed() - freedBefore, freed) << said;
        // A file written here has at least one byte, so a sum of 0 means that nothing was deleted,
        // and then nothing may be reported.
        EXPECT_EQ(lines.empty(), freed == 0) << said;
    }

    void User(std::string& said) {
        // Some of these exist from the start, some are new, and some may fall on a name that a job
        // writes.
        static const char* const names[] = {"in/a - 0.avi", "in/b - 1.avi", "out/a - 0.avi", "in/d.avi", "in2/b.avi"};
        std::string path = dir_ / names[Pick(std::size(names))];
        // Often a file a job wrote: the user's own copy put in its place.
        std::vector<std::string> outputs;
        for (const std::string& f : Files())
            if (const auto it = written_.find(Same(f)); it != written_.end() && it->second.job != 0)
                outputs.push_back(f);
        // After this the path still matches a job's output, but its writer is the user, so Sweep
        // must leave it.
        if (!outputs.empty() && Pick(2) == 0) path = outputs[Pick(outputs.size())];
        UserWrites(path);
        said += "user writes " + path.substr(dir_.path().size() + 1) + "\n";
    }

    void Instances(std::string& said) {
        const std::size_t alive = static_cast<std::size_t>(
            std::count_if(instances_.begin(), instances_.end(), [](const Instance& i) { return i.alive; }));
        // At most three are alive at once. Dead ones stay in the vector and do not count, which
        // lets new ones replace those that crashed.
        if (alive < 3 && Pick(2) == 0) {
            instances_.push_back({Pick(2) == 0, true, 0});
            said += instances_.back().local ? "start here\n" : "start there\n";
            return;
        }
        const std::vector<JobRecord> jobs = Jobs();
        // Replacing the list under a running job would leave its instance with an id the list no
        // longer has. ours_, written_ and sweep_ outlive the change, so files of forgotten jobs
        // stay in play.
        if (Pick(4) == 0 && std::none_of(jobs.begin(), jobs.end(), [](const JobRecord& j) {
                return j.state == JobState::InProgress || j.state == JobState::Aborting;
            })) {
            // The list made anew where nothing is in hand.
            text_ = EmptySharedList(2, 100);
            said += "list made anew\n";
        }
    }

    void Check(const std::string& said) {
        const std::vector<JobRecord> jobs = Jobs();
        const TChains chains = ChainsOf(jobs);
        // No two jobs not ended write one file; none writes what another reads, but for its own
        // next pass.
        std::map<std::string, std::size_t> writes;
        // All outputs are gathered before any input is looked up, since a job may read what one
        // further down the list writes.
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (HasEnded(jobs[j].state)) continue;
            // emplace keeps the first entry, so on a clash `at` names the earlier job for the
            // message.
            const auto [at, added] = writes.emplace(Same(jobs[j].output), j);
            EXPECT_TRUE(added) << said << jobs[j].name << " and " << jobs[at->second].name << " write one file";
        }
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (HasEnded(jobs[j].state)) continue;
            const auto it = writes.find(Same(jobs[j].input));
            if (it == writes.end()) continue;
            const std::size_t w = it->second;
            // Pass 1 may read what pass 0 of its chain writes (0 + 1 == 1), but pass 2 may not (0
            // + 1 != 2), nor may a job of another chain.
            const bool ownPass = chains.chainOf[w] == chains.chainOf[j] && chains.passOf[w] + 1 == chains.passOf[j];
            EXPECT_TRUE(ownPass) << said << jobs[j].name << " reads what " << jobs[w].name << " writes";
        }
        // The expectations above do not stop the test by themselves; this adds the whole story,
        // and RunSequence then takes no further step.
        if (::testing::Test::HasFailure()) FAIL() << said;
    }

    TempDir dir_;
    std::mt19937 random_;
    std::uint64_t now_ = 133500000000000000ull;  // in 2024
    // The whole shared list as its file would hold it, parsed and rewritten by each operation, so
    // reading and writing are exercised too.
    std::string text_;
    std::vector<Instance> instances_;
    // Ids of the jobs queued by Make, kept after a job is gone. Stop and Retry are limited to
    // these.
    std::unordered_set<std::uint64_t> ours_;
    // Keyed by Same(), so that each spelling of a file finds one entry.
    std::map<std::string, Writer> written_;
    // One sweep for the whole sequence, so whatever it remembers from one look to the next is
    // tested too.
    TListSweep sweep_{[](const std::string& name) { return name; }};
};

// Sequences run in a test run: enough to meet every operation after every other many times;
// OSTREVIN_PROPERTY_SEQUENCES asks for more, OSTREVIN_PROPERTY_SEED for other seeds (each
// failure names its own).
int Sequences() {
    const char* asked = std::getenv("OSTREVIN_PROPERTY_SEQUENCES");
#ifdef _WIN32
    constexpr int kSequences = 40;  // every file operation goes through Wine there
#else
    constexpr int kSequences = 300;
#endif
    // atoi gives 0 for text that is no number, and that is raised to 1, so at least one sequence
    // runs.
    return asked ? std::max(1, std::atoi(asked)) : kSequences;
}

std::uint32_t FirstSeed() {
    const char* asked = std::getenv("OSTREVIN_PROPERTY_SEED");
    if (asked && std::string(asked) == "random") return std::random_device{}();
    // Without the variable the seed is 1, so ordinary runs repeat the same sequences. Text without
    // digits gives 0.
    return asked ? static_cast<std::uint32_t>(std::strtoul(asked, nullptr, 10)) : 1;
}

// The log opens with the seed, so a failure can be repeated by asking for that seed and a single
// sequence.
void RunSequence(std::uint32_t seed, int steps) {
    World world(seed);
    std::string said = "seed " + std::to_string(seed) + "\n";
    // HasFailure looks at the whole current test, so a sequence ends at its first broken
    // invariant, and End is skipped.
    for (int s = 0; s < steps && !::testing::Test::HasFailure(); ++s) world.Step(said);
    if (!::testing::Test::HasFailure()) world.End(said);
    if (std::getenv("OSTREVIN_PROPERTY_LOG")) std::fputs(said.c_str(), stderr);
}

}  // namespace

// Seeds that once broke an invariant, kept.
TEST(BatchProperties, SeedsThatOnceFailed) {
    for (const std::uint32_t seed : {16u, 71u, 249u, 287u}) {
        // The number of steps is part of the sequence, as it decides when End begins; a different
        // number may miss the failure.
        RunSequence(seed, 80);
        if (HasFailure()) return;
    }
}

TEST(BatchProperties, InvariantsHoldOverRandomSequences) {
    const int sequences = Sequences();
    const std::uint32_t first = FirstSeed();
    // Seeds are consecutive: from 1, 300 sequences use 1 to 300. The first failure ends the run,
    // so its story is the last one told.
    for (int n = 0; n < sequences && !HasFailure(); ++n) RunSequence(first + static_cast<std::uint32_t>(n), 80);
}
