#pragma once
// What VirtualDub did with each job: read back from the job list it rewrites as it runs, and
// summed up per video file over its passes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"

namespace ost {

// VirtualDub's job states, with its numbers.
enum class JobState {
    Waiting = 0,
    InProgress = 1,
    Done = 2,
    Postponed = 3,
    Aborted = 4,
    Error = 5,
    Aborting = 6,
    Starting = 7
};

struct JobRecord {
    std::string name;    // "$job"
    std::string input;   // "$input", as VirtualDub names it
    std::string output;  // "$output"
    JobState state = JobState::Waiting;
    bool warnings = false;             // a warning or error "$logent"
    std::string error;                 // "$error", unescaped
    std::uint64_t start = 0, end = 0;  // Windows FILETIME: 100 ns since 1601; 0 when unset
    // Shared lists only.
    std::uint64_t id = 0;                    // "$id"
    std::uint32_t created = 0, changed = 0;  // "$revision"
    bool revised = false;                    // it has that line: the list is a shared one
    std::string runner;                      // "$runner_name": the machine that ran it
    std::uint64_t runnerId = 0;              // "$runner_id": the machine's hash << 32, then its process id
    std::uint32_t RunnerProcess() const { return static_cast<std::uint32_t>(runnerId & 0xFFFFFFFFu); }
};

// The directive a line holds ("state" for "// $state 2"), and what follows it.
bool Directive(std::string_view line, std::string_view& name, std::string_view& rest);

// The header's "// $signature <signature> <revision>" (VirtualDub writes it into every list it
// saves; only a shared list's jobs carry revisions of their own).
struct ListRevision {
    std::uint32_t signature = 0, revision = 0;
};
std::optional<ListRevision> ReadListRevision(std::string_view text);
// The highest header revision of the whole lists this process has read.
std::uint32_t HighestRevisionRead();

// Where a list ended by "// $done" is not of the shape VirtualDub writes, which its loader may
// crash on or read other jobs from: two writers that did not exclude each other (two
// wineservers) left it so. A list that is being written is cut before its "// $done" instead.
struct ListDamage {
    std::size_t line = 0;  // counted from 1
    std::string problem;   // "a job line after "// $done""
};
// What a list is: a whole write, one being written (cut: no "// $done" yet), or torn.
enum class ListShape { Whole, Cut, Torn };
ListShape ShapeOf(std::string_view text, ListDamage* damage = nullptr);

// A torn list met by a reading: it is neither read nor written back. Named() adds the list.
class TornListError : public Error {
public:
    explicit TornListError(ListDamage damage);
    TornListError(const std::string& list, ListDamage damage);
    const ListDamage& damage() const noexcept { return damage_; }
    const std::string& list() const noexcept { return list_; }
    // The same error naming `list`, unless it names one already.
    TornListError Named(const std::string& list) const;

private:
    ListDamage damage_;
    std::string list_;
};

// The jobs of a list as VirtualDub last wrote it whole; none when the text is not a whole write
// (VirtualDub was writing it). Throws TornListError for a torn list.
std::optional<std::vector<JobRecord>> ReadJobStates(std::string_view text);

// The same jobs for a list of any length: only the text and where each job starts are kept, and
// a job is read from its lines when asked for, so the memory taken stays near the text's size.
class TJobStates {
public:
    // None when the text is not a whole write; TornListError when it is torn. Texts are at most
    // kMaxTextFileBytes long.
    static std::optional<TJobStates> Read(std::string text);

    std::size_t Count() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // Job `i` into `job`, whose text buffers are reused.
    void Get(std::size_t i, JobRecord& job) const;
    JobRecord operator[](std::size_t i) const {
        JobRecord job;
        Get(i, job);
        return job;
    }

private:
    std::string text_;
    std::vector<std::uint32_t> starts_;  // each job's "// $job" line, then where the last one ends
};

// What one file's passes came to, as the "Status" column says it.
struct FileStatus {
    enum Kind { None, Waiting, Running, Done, DoneWarnings, Error, Aborted, Postponed, Interrupted } kind = None;
    int pass = 0;  // counted from 1: the failing or running pass
    std::string text;
    // Running: the process that runs the pass (the low half of its "$runner_id"), and its input.
    std::uint32_t process = 0;
    std::string input;
};

// The status of the file whose jobs are `jobs[first, first + passes)`: matched by order and by the
// "Auto-Job N" names the writer gave them, never by their paths. `running` says whether VirtualDub
// runs; `outputOk(k)` whether pass k's output exists and is not empty, asked for Done passes.
FileStatus StatusOfFile(const std::vector<JobRecord>& jobs, std::size_t first, int passes, bool running,
                        const std::function<bool(int pass)>& outputOk);
// The same for passes found otherwise (by id in a shared list): a missing one gives None.
// `running(job)` says whether the VirtualDub that runs a job in progress still runs.
FileStatus StatusOfPasses(const std::vector<const JobRecord*>& passes,
                          const std::function<bool(const JobRecord&)>& running,
                          const std::function<bool(int pass)>& outputOk);

// The list with the jobs at `reset` put back to Waiting, their times, runner, log and error
// taken off; every other line as it was. For "Retry failed".
std::string WithJobsWaiting(std::string_view text, const std::vector<std::size_t>& reset);

}  // namespace ost
