#pragma once
// What may be done to the jobs of a list: decided from one reading of it, and decided again under
// the lock on the list as it is then. A list holds the chains of its files (each pass reads what
// the pass before it wrote); a file may have several, one per time it was queued. From them
// follow which jobs may still run, which files they read and write, and the edits of a shared
// list: Make's additions, Stop, Retry, the release of held passes, and the jobs of a VirtualDub
// that is gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/fileidentity.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "jobs/vcfs.h"

namespace ost {

// This machine's name as VirtualDub writes it for the jobs it runs.
std::string LocalMachineName();
bool IsLocalMachine(const std::string& runner);

// How this program opens a file VirtualDub names so; "" where it cannot.
using ToProgram = std::function<std::string(const std::string&)>;

// The keys of a file a list names, where `toProgram` opens it: the file itself, as the disk knows
// it, and its place (its folder as the disk knows it, and its name as Windows folds it), since
// two names of one place are one file to VirtualDub under Wine even where this system tells
// them apart; else its name alone (ListFileKey). Two names with a key in common are one file.
// Each name is looked at once.
class TFileKeyOf {
public:
    explicit TFileKeyOf(ToProgram toProgram) : toProgram_(std::move(toProgram)) {}
    const std::vector<std::string>& operator()(const std::string& name);

private:
    ToProgram toProgram_;
    TFileIdentities identities_;
    std::unordered_map<std::string, std::vector<std::string>> known_;
};

// Files by their keys, each with what it is to the caller: the first value given for it, and
// whether any other value was.
template <typename T>
class TFileMap {
public:
    void Add(const std::vector<std::string>& keys, const T& value) {
        for (const std::string& key : keys) {
            const auto [it, added] = values_.emplace(key, Entry{value, false});
            if (!added && !(it->second.value == value)) it->second.others = true;
        }
    }
    const T* Find(const std::vector<std::string>& keys) const {
        for (const std::string& key : keys)
            if (const auto it = values_.find(key); it != values_.end()) return &it->second.value;
        return nullptr;
    }
    // Whether the file has a value other than `value`.
    bool HoldsOtherThan(const std::vector<std::string>& keys, const T& value) const {
        for (const std::string& key : keys)
            if (const auto it = values_.find(key);
                it != values_.end() && (it->second.others || !(it->second.value == value)))
                return true;
        return false;
    }

private:
    struct Entry {
        T value;
        bool others;
    };
    std::unordered_map<std::string, Entry> values_;
};

// Every chain of the list, each its jobs pass by pass; every job is in exactly one.
struct TChains {
    std::vector<std::vector<std::size_t>> chains;
    std::vector<std::size_t> chainOf, passOf;  // per job
};
TChains ChainsOf(const std::vector<JobRecord>& jobs);

// Done, failed or aborted: the job writes nothing any more.
bool HasEnded(JobState s);

// Per job, whether it runs or may still run: Waiting, in hand (Starting, In progress, Aborting;
// `runs(job)`, when given, says whether its VirtualDub is still there), a held pass whose pass
// before may still be done, or a job postponed by hand, which a user may let go again.
std::vector<char> MayRun(const std::vector<JobRecord>& jobs, const TChains& chains,
                         const std::function<bool(const JobRecord&)>& runs = {});

// Per job, whether it has not ended: it runs, may run, or is held back (behind a failed pass
// too, which Retry may let go). What it reads and writes is the batch's until it ends.
std::vector<char> NotEnded(const std::vector<JobRecord>& jobs);

// A file as VirtualDub names it, in the form two names of one file share on Windows: separators
// alike, case folded.
std::string ListFileKey(std::string_view name);

// Held passes (Postponed, with a pass before them) whose pass before is done: to Waiting.
SharedEdit ReleaseEdit(const std::vector<JobRecord>& jobs);

// "Stop", for this machine's part of the batch: its running jobs told to abort; of the jobs it
// queued (`queued`, null for every one) a file's jobs are taken off the list where none of its
// chain has run yet, and held back (Postponed) where some has, so that the chain is never taken
// for finished. Other machines' jobs stay as they are. `stopped` receives the number of jobs
// taken off.
SharedEdit StopEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued = nullptr,
                    std::size_t* stopped = nullptr);

// "Pause" and "Stop after the running jobs": the jobs this machine queued (`queued`, null for
// every one) that wait are held (Postponed), so that no instance takes them up; what runs goes
// on. A held later pass whose pass before is done must then not be let go by ReleaseEdit until
// ResumeEdit. `held` receives the number of jobs held.
SharedEdit HoldEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued = nullptr,
                    std::size_t* held = nullptr);

// "Resume", and the next "Run": the jobs this machine queued that are held and could run, to
// Waiting: a first pass, and a later pass whose pass before is done. A later pass behind a pass
// not done stays held behind it.
SharedEdit ResumeEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>* queued = nullptr);

// A file's row removed: of the chains with a job in `ids`, those none of whose jobs has begun
// (every one Waiting or Postponed) and that this machine queued whole are taken off the list. A
// chain begun is left as it is: its outputs are on their way, and a chain cut short would be taken
// for finished. `removed` receives the number of jobs taken off.
SharedEdit RemoveChainsEdit(const std::vector<JobRecord>& jobs, const std::unordered_set<std::uint64_t>& ids,
                            const std::unordered_set<std::uint64_t>* queued = nullptr, std::size_t* removed = nullptr);

// "Retry": of the jobs with `ids`, those that failed or were aborted, or that this machine had in
// hand when its VirtualDub went (`gone(job)`), are put back, each chain from its first such job
// on: that one Waiting, the rest of the chain held back until the pass before is done. A job run
// meanwhile, by anyone, is not taken; nor is a chain whose files another chain not ended reads or
// writes. `retried`, when given, receives the number of jobs put back.
SharedEdit RetryEdit(const std::vector<JobRecord>& jobs, const std::vector<std::uint64_t>& ids,
                     const std::function<bool(const JobRecord&)>& gone = {}, std::size_t* retried = nullptr,
                     const ToProgram& toProgram = {});

// The jobs still to be run: Waiting ones, and held passes whose earlier passes may yet be done;
// `runs(job)` says whether the VirtualDub running a job in progress is still there.
std::size_t JobsToCome(const std::vector<JobRecord>& jobs, const std::function<bool(const JobRecord&)>& runs);

// The jobs this machine's VirtualDub had in hand whose process is gone (`gone(job)`): to Aborted,
// as VirtualDub itself marks them when it next loads the list.
SharedEdit InterruptedEdit(const std::vector<JobRecord>& jobs, const std::function<bool(const JobRecord&)>& gone);

// "Make" into a shared list: the list `text` (empty for none yet), every job of it kept, with
// the jobs of `videos` (named as VirtualDub is to see them) added, except for a video that is
// queued already: a chain of its jobs is there with a job not ended, whatever its number
// of passes. `ids` receives every video's job ids, as many per video as there are passes (0 where
// a chain found has fewer), those found and those added; `queued`, when given, the number of
// videos found queued; the outputs go to `outputFolder` (as VirtualDub names it) when one is
// given. A list of one VirtualDub (its jobs without revisions) is replaced whole. Throws Error
// naming both when a job added would write a file a job of the list not ended, or another chain
// added with it, reads or writes, or read one it writes.
// `toProgram`, when given, names a file as this program opens it (see FileKeyOf). `foundEach`, when
// given, receives per video whether it was found queued.
std::string SharedListWithJobs(std::string_view text, const std::vector<std::string>& videos, const tVCFs& passes,
                               std::vector<std::uint64_t>& ids, std::size_t* queued = nullptr,
                               const std::string& outputFolder = {}, const ToProgram& toProgram = {},
                               std::vector<char>* foundEach = nullptr);

}  // namespace ost
