#pragma once
// Watch folders: files that arrive in a folder queued once they have arrived, each once.
//
// A file has arrived when this watcher has seen it non-empty with one stamp (size, change time,
// the file itself) for the quiet time, and the system lets it be read with no writer at it. The
// watcher's own clock decides, never the file's times (a share's clock may be anywhere). Events
// only bring a look sooner: the scan every so often finds every file by itself.
//
// Invariants, checked by the property test:
//  - a file (by its stamp) is handed to the queue at most once, across restarts too;
//  - what is handed over had one stamp, not empty, for at least the quiet time up to that moment;
//  - an output of the list's jobs, or a file named like another file's pass output in its
//    folder, is never handed over;
//  - a file that keeps one stamp is handed over within the quiet time and one scan and one look.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "batch/outputs.h"
#include "batch/sharedrun.h"
#include "common/fileidentity.h"
#include "common/platform.h"

namespace ost {

using WatchClock = std::chrono::steady_clock;

// What the watcher decided of a file, kept across restarts.
enum class TWatchVerdict { Queued, Skipped, Refused };

struct TWatchEntry {
    TWatchVerdict verdict = TWatchVerdict::Queued;
    std::uint64_t device = 0, file = 0, size = 0, modified = 0;
    std::string path;  // as this program opens it
    std::string why;   // a refusal's reason
};

// The files decided, beside the list: one line a file, written whole.
//   ostrevin-watch 1
//   <queued|skipped|refused> TAB <device>:<file> TAB <size> TAB <modified> TAB <path> [TAB <why>]
// with "%", tab, CR and LF in a path or reason written as %25, %09, %0D, %0A.
class TWatchMemory {
public:
    // The memory of the watcher of `list` ("<list>.ostrevin-watch").
    static std::string FileFor(const std::string& list);

    void Parse(const std::string& text);
    std::string Text() const;
    // Reads the file; a missing one is an empty memory. Throws Error for one that is not ours.
    void Load(const std::string& file);
    // Writes the file whole, with what another watcher of the same list wrote meanwhile kept.
    void Save(const std::string& file);

    // The entry of the file with this stamp: the same file, unchanged since.
    const TWatchEntry* Find(const sys::Stamp& stamp, const std::string& path) const;
    void Add(const TWatchEntry& entry);
    const std::vector<TWatchEntry>& Entries() const { return entries_; }

private:
    std::vector<TWatchEntry> entries_;
    std::map<std::string, std::size_t> byKey_;
};

// How the watcher sees the disk: real for the program, a model of it for tests.
class IWatchDisk {
public:
    virtual ~IWatchDisk() = default;
    // The regular files under `folder` (below its subfolders too with `deep`) whose names match
    // `mask`, and the subfolders met.
    virtual void List(const std::string& folder, const std::string& mask, bool deep, std::vector<std::string>& files,
                      std::vector<std::string>& folders) = 0;
    virtual sys::Stamp Stat(const std::string& path) = 0;
    // Whether the file can be read with no writer at it (where the system can tell).
    virtual bool NoWriter(const std::string& path) = 0;
};

// The disk as the system shows it.
class TSystemDisk : public IWatchDisk {
public:
    void List(const std::string& folder, const std::string& mask, bool deep, std::vector<std::string>& files,
              std::vector<std::string>& folders) override;
    sys::Stamp Stat(const std::string& path) override { return sys::StampOf(path); }
    bool NoWriter(const std::string& path) override { return sys::NoWriterHolds(path); }
};

// What came of handing a file to the queue.
struct TQueueAnswer {
    // NoRoom and Later wait, said once, and are asked again at each scan; Refused is for good.
    enum Kind { Queued, QueuedAlready, Skipped, NoRoom, Later, Refused } kind = Queued;
    std::string why;  // NoRoom, Later, Refused: what to say
};

struct TWatchOptions {
    std::vector<std::string> folders;  // as this program opens them
    std::string mask = "*";
    bool deep = false;
    std::chrono::milliseconds settle{30000};  // the quiet time
    std::chrono::milliseconds scan{60000};    // between two scans of every folder
    // After how long a file seen and not settled is said once; 0 for ten quiet times, at least
    // ten minutes.
    std::chrono::milliseconds unsettled{0};
    std::chrono::milliseconds Unsettled() const;
    // How often the files waiting to settle are looked at.
    std::chrono::milliseconds Look() const;
};

class TFolderWatcher {
public:
    // `queue` takes the files that arrived, in order, and answers for each. `isOutput` says
    // whether a file is one the list's jobs write. `say` takes each line for the user.
    using Queue = std::function<std::vector<TQueueAnswer>(const std::vector<std::string>&)>;
    TFolderWatcher(TWatchOptions options, IWatchDisk& disk, TWatchMemory& memory, Queue queue,
                   std::function<bool(const std::string&)> isOutput, std::function<void(const std::string&)> say);

    // Moves the watch on to `now`: scans every folder when a scan is due, looks at the files
    // waiting, hands over those that arrived. True when the memory changed.
    bool Tick(WatchClock::time_point now);
    // The system said something changed in `folder`: it is scanned at the next tick.
    void Event(const std::string& folder);
    // The folders watched now: those named and, with subfolders, every one found.
    const std::set<std::string>& Folders() const { return folders_; }
    // The files seen that have not arrived yet.
    std::size_t Waiting() const { return pending_.size(); }

private:
    struct Pending {
        sys::Stamp stamp;
        WatchClock::time_point since, first;
        bool said = false;
    };
    void Scan(const std::string& folder, WatchClock::time_point now);
    void See(const std::string& path, const sys::Stamp& stamp, WatchClock::time_point now);
    bool HandOver(WatchClock::time_point now, bool full);
    bool OutputNow(const std::string& path);

    TWatchOptions options_;
    IWatchDisk& disk_;
    TWatchMemory& memory_;
    Queue queue_;
    std::function<bool(const std::string&)> isOutput_;
    std::function<void(const std::string&)> say_;
    std::set<std::string> folders_;
    std::set<std::string> events_;  // folders to scan at the next tick
    std::map<std::string, Pending> pending_;
    std::set<std::string> noRoom_;  // arrived, waiting for room or for the list: said once each
    std::unordered_set<std::string> leftOut_;
    bool scanned_ = false;
    WatchClock::time_point lastScan_{}, lastLook_{};
};

// The files the batch writes: every job's output in the list, read again whenever the list has
// changed, every pass's output of the files queued here (in the output folder, when one is
// given), which later jobs may not have written into the list yet, and the list itself with what
// is kept beside it under its name (the watch memory, the rewrite's copy).
class TListOutputs {
public:
    // `toProgram` opens a file the list names.
    TListOutputs(std::string list, ToProgram toProgram) : list_(std::move(list)), toProgram_(std::move(toProgram)) {}
    void AddQueued(const std::string& video, int passes, const std::string& folder);
    // Reads the list again when it has changed. Once it is called, Holds reads it no more: a long
    // list that VirtualDub rewrites at every job is read once a look, not once for each file.
    void Look();
    bool Holds(const std::string& path);

private:
    void Refresh();
    std::string list_;
    ToProgram toProgram_;
    sys::Stamp seen_;
    std::unordered_set<std::string> listed_, queued_;
    std::string listPlace_;
    bool looks_ = false;
};

// How a file that arrived is queued, the same for the command and the window: make's rules for
// one file, into the list as into a shared list.
struct TWatchQueue {
    const TWineSetup* setup = nullptr;
    TSharedSettings shared;
    TSharedTarget target;
    const tVCFs* passes = nullptr;
    TOutputOptions options;    // the output folder as this program opens it
    std::string sharedFolder;  // the output folder as VirtualDub is to name it; "" for none
};

// Per file: Skipped when its result is there, NoRoom when the disk is short of it, Later when the
// list cannot take it now (out of reach, or a job there still needs what this file's would write),
// Refused when no job can be planned for it; else its jobs go into the list under its lock, all
// the files' in one change, or it is found queued already. `outputs` learns what a queued file
// will write; `ids`, when given, receives each file's job ids.
std::vector<TQueueAnswer> QueueArrived(const std::vector<std::string>& files, const TWatchQueue& queue,
                                       const TListUpdater& updater, TListOutputs& outputs,
                                       std::vector<std::vector<std::uint64_t>>* ids = nullptr);

}  // namespace ost
