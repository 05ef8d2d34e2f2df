#include "batch/runreading.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "batch/sweep.h"
#include "batch/timeleft.h"
#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"

namespace ost {

namespace {

// Whether the output of pass `k` of file `f` is there and not empty. Once seen, it is taken as
// there: keep only the result deletes the intermediates of a finished file.
bool OutputSeen(const TRunTrack& track, TRunReading& r, std::size_t f, int k) {
    // The per-job vectors are laid out file by file, then pass by pass: with 3 passes, file 2 and
    // pass 1 give 2 * 3 + 1 = 7.
    const std::size_t at = f * static_cast<std::size_t>(track.passes) + static_cast<std::size_t>(k);
    if (r.outputChecked[at]) return true;
    // Only the passes before the last count as intermediates. The last pass still has to be found
    // on disk.
    if (r.intermediatesGone[f] && k + 1 < track.passes) return true;
    const sys::Stamp st = sys::StampOf(OutputOfPass((*track.files)[f], track.outputFolder, k));
    if (!st.exists || st.size == 0) return false;
    r.outputChecked[at] = 1;
    // The size is kept from the first sighting, so an intermediate deleted later still counts in
    // bytesWritten.
    r.outputBytes[at] = st.size;
    return true;
}

// The job of pass `k` of file `f`, or null.
const JobRecord* JobAt(const TRunTrack& track, const TRunReading& r, std::size_t f, int k) {
    const std::size_t at = f * static_cast<std::size_t>(track.passes) + static_cast<std::size_t>(k);
    if (track.ids)
        return at < r.jobIndex.size() && r.jobIndex[at] >= 0 ? &r.jobs[static_cast<std::size_t>(r.jobIndex[at])]
                                                             : nullptr;
    return at < r.jobs.size() ? &r.jobs[at] : nullptr;
}

// Keep only the result: the intermediates of each file found finished, deleted once, and only
// what its own jobs wrote. Never an input of the batch, nor a file of a job that may still run.
void DeleteFinishedIntermediates(const TRunTrack& track, TRunReading& r) {
    TFileIdentities identities;
    TFileSet keep;
    bool kept = false;
    for (std::size_t f = 0; f < r.statuses.size(); ++f) {
        const FileStatus::Kind kind = r.statuses[f].kind;
        if ((kind != FileStatus::Done && kind != FileStatus::DoneWarnings) || r.intermediatesGone[f]) continue;
        r.intermediatesGone[f] = 1;
        if (!kept) {
            kept = true;
            for (const std::string& file : *track.files) keep.Add(identities.KeysOf(file));
            const std::vector<char> may = NotEnded(r.jobs);
            for (std::size_t g = 0; g < track.files->size(); ++g)
                for (int k = 0; k < track.passes; ++k) {
                    const JobRecord* job = JobAt(track, r, g, k);
                    if (job == nullptr || !may[static_cast<std::size_t>(job - r.jobs.data())]) continue;
                    keep.Add(identities.KeysOf(OutputOfPass((*track.files)[g], track.outputFolder, k)));
                }
        }
        const std::string& file = (*track.files)[f];
        std::vector<TSweepPass> passes;
        for (int k = 0; k < track.passes; ++k) {
            const std::size_t at = f * static_cast<std::size_t>(track.passes) + static_cast<std::size_t>(k);
            passes.push_back({OutputOfPass(file, track.outputFolder, k), JobAt(track, r, f, k), r.outputBytes[at]});
        }
        std::uint64_t freed = 0;
        std::string line = SweepChain(file, passes, keep, identities, freed);
        if (!line.empty()) r.deletedLines.push_back(std::move(line));
    }
}

// None adds to no counter, so the four counts can sum to less than the number of files or jobs.
void Count(TRunReading& r, FileStatus::Kind kind) {
    switch (kind) {
        case FileStatus::Done:
        case FileStatus::DoneWarnings: ++r.done; break;
        case FileStatus::Error:
        case FileStatus::Aborted:
        case FileStatus::Interrupted: ++r.failed; break;
        case FileStatus::Running: ++r.runningCount; break;
        case FileStatus::Waiting:
        case FileStatus::Postponed: ++r.waiting; break;
        case FileStatus::None: break;
    }
}

void ReadShared(const TRunTrack& track, TRunReading& r) {
    const int p = track.passes;
    // Each job found by id; a later pass held back until the pass before it is done is waiting
    // as far as anyone can tell.
    const std::vector<long long> before = PassesBefore(r.jobs);
    std::unordered_map<std::uint64_t, std::size_t> byId;
    byId.reserve(r.jobs.size());
    std::unordered_set<std::uint64_t> died;
    for (std::size_t j = 0; j < r.jobs.size(); ++j) {
        JobRecord& job = r.jobs[j];
        byId.emplace(job.id, j);
        if (job.state == JobState::Postponed && before[j] >= 0) job.state = JobState::Waiting;
        if (job.warnings) r.warned[job.id] = true;
        if (job.state == JobState::Done && r.warned.count(job.id) > 0) job.warnings = true;
        if (job.state == JobState::InProgress && IsLocalMachine(job.runner)) {
            r.runningHere[job.id] = job.runner;
        } else if (const auto seen = r.runningHere.find(job.id);
                   seen != r.runningHere.end() && job.state == JobState::Aborted && !r.stopping) {
            job.state = JobState::InProgress;
            job.runner = seen->second;
            died.insert(job.id);
        }
    }
    const bool localRuns = r.localRuns;
    const auto running = [localRuns, &died](const JobRecord& job) {
        if (died.count(job.id) > 0) return false;
        return IsLocalMachine(job.runner) ? localRuns : true;  // another machine's: not ours to judge
    };
    const std::vector<std::uint64_t>& ids = *track.ids;
    r.jobIndex.assign(ids.size(), -1);
    r.statuses.reserve(track.files->size());
    std::vector<const JobRecord*> mine(static_cast<std::size_t>(p));
    for (std::size_t f = 0; f < track.files->size(); ++f) {
        for (int k = 0; k < p; ++k) {
            const std::size_t at = f * static_cast<std::size_t>(p) + static_cast<std::size_t>(k);
            const auto it = at < ids.size() ? byId.find(ids[at]) : byId.end();
            mine[static_cast<std::size_t>(k)] = it == byId.end() ? nullptr : &r.jobs[it->second];
            if (it != byId.end()) r.jobIndex[at] = static_cast<long long>(it->second);
        }
        FileStatus status = StatusOfPasses(mine, running, [&](int k) { return OutputSeen(track, r, f, k); });
        // A file whose jobs were in the list and are gone was taken off by a stop, when one was
        // asked: said in its row until it is queued again, rather than left blank.
        if (std::any_of(mine.begin(), mine.end(), [](const JobRecord* job) { return job != nullptr; })) {
            r.seenQueued[f] = 1;
            r.stoppedOff[f] = 0;
        } else if (r.seenQueued[f] && (r.stopping || r.stoppedOff[f])) {
            r.stoppedOff[f] = 1;
            status.text = "Not run: stopped";
            ++r.stopped;
        }
        if (status.kind != FileStatus::None && status.kind != FileStatus::Waiting &&
            status.kind != FileStatus::Postponed) {
            const JobRecord* last = mine[static_cast<std::size_t>(std::max(status.pass, 1) - 1)];
            if (last && !last->runner.empty()) status.text += " (" + last->runner + ")";
            // Only this machine's dialogs can be read: another's process number is not ours.
            if (last && !last->runner.empty() && !IsLocalMachine(last->runner)) status.process = 0;
        }
        r.statuses.push_back(std::move(status));
        Count(r, r.statuses.back().kind);
    }
}

// Relies on the list holding exactly this run's jobs in order: with 2 passes, file 3 owns jobs 6
// and 7. jobIndex stays empty here, since a position is already an index.
void ReadOwn(const TRunTrack& track, TRunReading& r) {
    const int p = track.passes;
    r.statuses.reserve(track.files->size());
    for (std::size_t f = 0; f < track.files->size(); ++f) {
        const std::size_t first = f * static_cast<std::size_t>(p);
        r.statuses.push_back(
            StatusOfFile(r.jobs, first, p, r.running, [&](int k) { return OutputSeen(track, r, f, k); }));
        Count(r, r.statuses.back().kind);
    }
}

}  // namespace

// A job VirtualDub ended as failed with no message was stopped: VirtualDub2 ends an aborted job
// as an error with nothing to say, and every real failure says something. One rule for the
// window and the command line, during a run and after it.
bool AbortedAsError(const JobRecord& job) {
    return job.state == JobState::Error && job.error.empty();
}

// Use `bytes` only when this returns true: after a write in between, they still hold what was
// read, which may mix two versions.
bool ReadSettled(const std::string& path, std::string& bytes, const std::function<void()>& afterRead) {
    const sys::Stamp before = sys::StampOf(path);
    if (!before.exists) return false;
    try {
        bytes = ReadFileBytes(path);
    } catch (const Error&) {
        bytes.clear();
        return false;
    }
    if (afterRead) afterRead();
    return sys::StampOf(path) == before;
}

std::vector<JobRecord> ReadWholeJobs(const std::string& path, int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::string bytes;
        const bool settled = ReadSettled(path, bytes);
        try {
            if (settled)
                if (auto jobs = ReadJobStates(bytes)) return std::move(*jobs);
        } catch (const TornListError& e) {
            throw e.Named(path);
        }
        if (std::chrono::steady_clock::now() >= until) {
            if (!sys::IsRegularFile(path)) throw Error("The job list \"" + path + "\" was not found");
            ReadFileBytes(path);  // says why it cannot be read, if it cannot
            throw Error("The job list \"" + path +
                        "\" is not a whole VirtualDub job list: it does not end in \"// $done\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ReadRun(std::string_view text, const TRunTrack& track, TRunReading& r) {
    std::optional<std::vector<JobRecord>> jobs;
    r.torn.reset();
    try {
        jobs = ReadJobStates(text);
    } catch (const TornListError& e) {
        r.torn = e.damage();
    }
    r.whole = jobs.has_value();
    if (!jobs) return;
    r.jobs = std::move(*jobs);
    r.statuses.clear();
    r.jobIndex.clear();
    r.done = r.failed = r.waiting = r.runningCount = r.stopped = 0;
    r.byInput.clear();
    r.secondsLeft = -1;
    for (JobRecord& job : r.jobs)
        if (AbortedAsError(job)) job.state = JobState::Aborted;
    r.deletedLines.clear();
    r.bytesWritten = 0;
    const int p = track.passes;
    if (p > 0 && track.files) {
        const std::size_t positions = track.files->size() * static_cast<std::size_t>(p);
        r.outputChecked.resize(positions, 0);
        r.outputBytes.resize(positions, 0);
        r.intermediatesGone.resize(track.files->size(), 0);
        r.seenQueued.resize(track.files->size(), 0);
        r.stoppedOff.resize(track.files->size(), 0);
    }
    if (p > 0 && track.ids) {
        ReadShared(track, r);
    } else if (p > 0) {
        ReadOwn(track, r);
    } else {
        // The files are not known: the jobs are counted one by one.
        const bool shared = IsShared(r.jobs);
        const auto runs = [&r, shared](const JobRecord& job) {
            return shared && !IsLocalMachine(job.runner) ? true : shared ? r.localRuns : r.running;
        };
        for (const JobRecord& job : r.jobs) Count(r, StatusOfPasses({&job}, runs, {}).kind);
        // Each file by its last chain, so that its row says what became of it after a restart too.
        const TChains chains = ChainsOf(r.jobs);
        std::vector<const JobRecord*> passes;
        for (const auto& chain : chains.chains) {
            const std::string& input = r.jobs[chain.front()].input;
            if (input.empty()) continue;
            std::string file = track.toProgram ? track.toProgram(input) : input;
            if (file.empty()) continue;
            passes.clear();
            for (const std::size_t j : chain) passes.push_back(&r.jobs[j]);
            FileStatus status = StatusOfPasses(passes, runs, {});
            // A later pass held until the pass before it is done waits, as far as anyone can tell.
            if (status.kind == FileStatus::Postponed && passes.front()->state != JobState::Postponed)
                status = FileStatus{FileStatus::Waiting, 0, "Waiting", 0, {}};
            if (shared && status.kind != FileStatus::Waiting && status.kind != FileStatus::Postponed) {
                const JobRecord* last = passes[static_cast<std::size_t>(std::max(status.pass, 1) - 1)];
                if (!last->runner.empty()) status.text += " (" + last->runner + ")";
                if (!last->runner.empty() && !IsLocalMachine(last->runner)) status.process = 0;
            }
            r.byInput[std::move(file)] = std::move(status);
        }
    }
    if (p > 0 && track.files) {
        if (track.keepLastOnly) DeleteFinishedIntermediates(track, r);
        for (const std::uint64_t bytes : r.outputBytes) r.bytesWritten += bytes;
    }
    const double left = SecondsLeftOf(track, r, r.timeLeft);
    r.secondsLeft = left < 0 ? -1 : static_cast<long long>(left + 0.5);
}

std::vector<std::size_t> JobsToRetry(const TRunTrack& track, const TRunReading& r) {
    std::vector<std::size_t> jobs;
    if (track.passes <= 0) {
        // The files are not known (a list found at start): its failed and aborted jobs, and those
        // left in progress by a VirtualDub of this machine that runs no more. A job in progress on
        // another machine is that machine's.
        const bool shared = IsShared(r.jobs);
        const TChains chains = ChainsOf(r.jobs);
        for (const auto& chain : chains.chains) {
            // From the first that failed, the rest of its chain with it: a later pass reads what
            // it writes.
            bool from = false;
            for (const std::size_t j : chain) {
                const JobRecord& job = r.jobs[j];
                const JobState s = job.state;
                const bool runs = s == JobState::InProgress || s == JobState::Starting || s == JobState::Aborting;
                const bool interrupted = (s == JobState::InProgress || s == JobState::Starting) &&
                                         (shared ? IsLocalMachine(job.runner) && !r.localRuns : !r.running);
                from = from || s == JobState::Error || s == JobState::Aborted || interrupted;
                if (from && (!runs || interrupted)) jobs.push_back(j);
            }
        }
        std::sort(jobs.begin(), jobs.end());
        return jobs;
    }
    const auto passes = static_cast<std::size_t>(track.passes);
    for (std::size_t f = 0; f < r.statuses.size(); ++f) {
        const FileStatus& st = r.statuses[f];
        if (st.kind != FileStatus::Error && st.kind != FileStatus::Aborted && st.kind != FileStatus::Interrupted)
            continue;
        for (std::size_t k = static_cast<std::size_t>(std::max(st.pass, 1) - 1); k < passes; ++k) {
            const std::size_t at = f * passes + k;
            if (!track.ids) {
                jobs.push_back(at);
            } else if (at < r.jobIndex.size() && r.jobIndex[at] >= 0) {
                jobs.push_back(static_cast<std::size_t>(r.jobIndex[at]));
            }
        }
    }
    return jobs;
}

std::string RunCounts(const TRunTrack& track, const TRunReading& r) {
    std::string text = std::to_string(r.done) + " done, " + std::to_string(r.failed) + " failed, " +
                       std::to_string(r.waiting) + " waiting";
    if (track.passes <= 0) text = "Jobs: " + text;
    if (r.runningCount > 0) text += ", " + std::to_string(r.runningCount) + " running";
    if (r.stopped > 0) text += ", " + std::to_string(r.stopped) + " not run: stopped";
    return text;
}

}  // namespace ost
