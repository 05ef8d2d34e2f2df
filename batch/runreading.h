#pragma once
// What a run of VirtualDub came to, read from the job list it rewrites: each written file's
// status over its passes, the counts of the summary, the time left, and the jobs "Retry failed"
// puts back. Made on any thread; the window and the command line share it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "batch/jobprogress.h"
#include "batch/timeleft.h"
#include "jobs/jobstatus.h"

namespace ost {

// What is known of a run before its list is read.
struct TRunTrack {
    std::shared_ptr<const std::vector<std::string>> files;  // as this program names them, in order
    int passes = 0;                                         // per file; 0 when the files are not known
    // Shared lists: each job's id, file by file and pass by pass; null for a list of one VirtualDub.
    std::shared_ptr<const std::vector<std::uint64_t>> ids;
    std::string outputFolder;   // where the outputs go, as this program opens it; "" beside the files
    bool keepLastOnly = false;  // a finished file's intermediate outputs are deleted
    // A list whose files are not known: how this program opens a file VirtualDub names so ("" where
    // it cannot), so that each chain's status is found by its input. Null: by the name as written.
    std::function<std::string(const std::string&)> toProgram;
};

// One reading of the list.
struct TRunReading {
    // In: whether VirtualDub runs (any instance), whether an instance of this machine runs, and
    // whether "Stop" was asked.
    bool running = false, localRuns = false, stopping = false;
    // In and out, carried from one reading to the next.
    // Shared lists: jobs seen in progress on this machine, with their runner. VirtualDub makes one
    // whose process died Aborted when it next loads the list; it was interrupted, not stopped.
    std::unordered_map<std::uint64_t, std::string> runningHere;
    // Shared lists: the warnings seen for a job id. An instance that saves an older copy of a job
    // drops its "$logent" lines; the user was warned all the same.
    std::unordered_map<std::uint64_t, bool> warned;
    std::vector<char> outputChecked;         // per job: a Done job's output was seen, not empty
    std::vector<std::uint64_t> outputBytes;  // per job: the size its output was seen with once Done
    std::vector<char> intermediatesGone;     // per file: its intermediates were deleted
    // Shared lists, per file: its jobs were seen in the list; a stop took them off since.
    std::vector<char> seenQueued, stoppedOff;
    // What the time left is made from besides the list (see batch/timeleft.h).
    TTimeLeftIn timeLeft;

    // Out.
    bool whole = false;              // the text was a whole write; nothing below is set otherwise
    std::optional<ListDamage> torn;  // where a torn list is torn
    std::vector<JobRecord> jobs;
    std::vector<FileStatus> statuses;  // per file
    std::vector<long long> jobIndex;   // shared lists: per file and pass, the job's index in jobs, or -1
    int done = 0, failed = 0, waiting = 0, runningCount = 0;
    int stopped = 0;  // files whose jobs a stop took off the list
    // A list whose files are not known: the status of each file's last chain, by its input as
    // this program opens it.
    std::unordered_map<std::string, FileStatus> byInput;
    long long secondsLeft = -1;
    std::uint64_t bytesWritten = 0;  // by the Done jobs of the files known
    // Keep only the result: the Log lines of the intermediates deleted by this reading.
    std::vector<std::string> deletedLines;
};

// The bytes of the file at `path` as one write left them: read between two equal stamps (size,
// change time). False when a write came between or it could not be read. `afterRead` is for
// tests: what another writer does just after the bytes were read.
bool ReadSettled(const std::string& path, std::string& bytes, const std::function<void()>& afterRead = {});

// The jobs of the list at `path` as VirtualDub last wrote it whole; a write under way, or a
// holder that lets no one read it, is waited for up to `waitMs`. Throws Error naming the file.
std::vector<JobRecord> ReadWholeJobs(const std::string& path, int waitMs = 5000);

// Whether VirtualDub's failed job was in truth stopped: VirtualDub2 ends an aborted job as an
// error with no message.
bool AbortedAsError(const JobRecord& job);

// Reads `text` (the list as read) for the run `track` into `reading`. With `keepLastOnly`, the
// intermediates of each file found finished are deleted here, once.
void ReadRun(std::string_view text, const TRunTrack& track, TRunReading& reading);

// The jobs "Retry failed" puts back to Waiting, by index in `reading.jobs`: those that failed,
// were aborted or were interrupted on this machine, and the later passes of their files. A job
// that runs, here or on another machine, is never taken.
std::vector<std::size_t> JobsToRetry(const TRunTrack& track, const TRunReading& reading);

// "12 done, 1 failed, 3 waiting" ("Jobs: ..." when the files are not known), ", 2 running",
// ", 4 not run: stopped".
std::string RunCounts(const TRunTrack& track, const TRunReading& reading);

}  // namespace ost
