#pragma once
// Several VirtualDub instances on one shared job list: the settings that ask for it, writing the
// jobs into the list beside running instances, and the keeper that starts the instances, keeps
// that many running while jobs wait, lets each file's later passes go once the pass before is
// done, and stops them all.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/sharedlist.h"
#include "wine/prefix.h"

namespace ost {

// What the Settings page says about more than one VirtualDub.
struct TSharedSettings {
    int instances = 1;
    std::string sharedList;            // as typed; "" for none
    std::vector<std::string> pathMap;  // "local folder = shared form" lines

    // More than one instance, or a list other machines use: the jobs go into a shared list.
    bool Shared() const { return instances > 1 || !sharedList.empty(); }
};

// The instances this machine may run: 1 to its number of cores.
int MaxInstances();

// Changes the shared list the way the instances that work it take part in: natively, or under
// Wine through the helper beside this program.
class TListUpdater {
public:
    explicit TListUpdater(const TWineSetup& setup);
    // Changes `list` under the instances' exclusive open, its new bytes kept in a copy first (see
    // Journaled). While it waits for the list, `keepWaiting` (when given) is asked every moment:
    // false ends the wait with StoppedError and nothing changed.
    void Update(const std::string& list, const sys::ChangeBytes& change,
                const std::function<bool()>& keepWaiting = {}) const;

private:
    std::shared_ptr<const TWineSetup> setup_;
    std::string helper_;  // under Wine
};

// Where the jobs of "Make" go in this mode, and how VirtualDub names it.
struct TSharedTarget {
    std::string list;        // as this program opens it
    std::string forVirtual;  // as VirtualDub names it
};
// The list named on the Settings page (the shared one, else the job list path), checked. Throws
// Error for VirtualDub's own "VirtualDub.jobs", which its instances cannot share.
TSharedTarget SharedTarget(const TWineSetup& setup, const TSharedSettings& settings, const std::string& jobListPath,
                           const std::string& virtualDubPath);

// How VirtualDub is to name each video: through the path map when other machines share the
// list, as `setup` spells it otherwise. Throws Error naming the first file the map cannot express
// or whose name Windows cannot hold.
std::vector<std::string> SharedNames(const std::vector<std::string>& videos, const TSharedSettings& settings,
                                     const TWineSetup& setup);

// How this program opens a file VirtualDub names so ("" where it cannot), for comparing files.
ToProgram ProgramNames(const TWineSetup& setup);

// "Make" in this mode: the jobs added to the list (created when it does not exist), under the
// instances' rules, except for files queued already; the outputs in `outputFolder` (as VirtualDub
// is to name it) when one is given. Returns every file's job ids, in order, those
// found and those added; `queued`, when given, receives the number of files found queued, and
// `foundEach` which.
std::vector<std::uint64_t> AddSharedJobs(const TSharedTarget& target, const std::vector<std::string>& names,
                                         const tVCFs& passes, const TListUpdater& updater,
                                         std::size_t* queued = nullptr, const std::function<bool()>& keepWaiting = {},
                                         const std::string& outputFolder = {}, const ToProgram& toProgram = {},
                                         std::vector<char>* foundEach = nullptr);

// "3 jobs queued here are no longer in the list: Auto-Job 1, ...".
std::string VanishedText(const std::vector<std::string>& names);

// Starts VirtualDub on its queue as `command` says, without a shell, held in `process`. False,
// with the system's reason in `why`, when it could not be started.
bool StartQueue(const TQueueCommand& command, sys::Process& process, std::string& why);

// Whether the VirtualDub that had a job of this machine in hand is gone, for instances started by
// `command`: its process, named by the job's runner id, runs no more.
std::function<bool(const JobRecord&)> RunnerGone(const TQueueCommand& command);

class TInstanceKeeper {
public:
    struct Setup {
        TQueueCommand command;  // starts one instance
        std::string list;       // as this program opens it
        int instances = 1;
        std::chrono::milliseconds stagger{1000};  // between two starts
        std::chrono::milliseconds tick{250};
        // How long the list may stay cut (a write under way) before it is mended from its copy,
        // or given up.
        std::chrono::milliseconds patience{5000};
        // The jobs this batch queued, which "Stop" may take off the list; null for every one.
        std::shared_ptr<const std::unordered_set<std::uint64_t>> queued;
    };
    TInstanceKeeper(Setup setup, TListUpdater updater);
    ~TInstanceKeeper();  // the instances go on; only the keeping ends

    void Start();
    // "Stop": the waiting jobs taken off the list, the running ones told to abort; no instance
    // is started any more. Done on the keeper's thread.
    void Stop();
    // Pause, "Stop after the running jobs" and Resume, done on the keeper's thread: the jobs of
    // ours that wait are held (Postponed) so that the instances finish what they hold and take
    // nothing more, and no instance is started; after a stop-after the keeping ends once none of
    // ours runs. A later Run (a new keeper) lets them go again, as Resume does.
    enum class Hold { None, Paused, StopAfter };
    void SetHold(Hold hold);
    Hold Held() const;  // as asked
    // Nothing more to run and no instance of ours running (or the keeping failed).
    bool Ended() const;
    bool LocalRuns() const;
    bool Stopping() const;
    // Why the keeping ended early ("" when it did not).
    std::string Failure() const;
    int Started() const;
    // The jobs "Stop" took off the list.
    std::size_t StoppedJobs() const;
    // The process numbers of the instances of ours that run now.
    std::vector<std::int64_t> Processes() const;
    // Lines for the Log and standard error said since the last call, each once: jobs watched
    // that left the list without having ended, and (under Wine) runners of several machines.
    std::vector<std::string> TakeNotices();
    // The names of the jobs watched (those queued here, or every one) that left the list
    // without having ended.
    std::vector<std::string> Vanished() const;

private:
    // All the keeping works on, shared with its thread: a thread held by a list on a share that
    // does not answer is left behind as the keeper goes, and ends on its own.
    struct Core;
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace ost
