#pragma once
// Reads how far each running VirtualDub is, from its status dialog: on Windows directly, under
// Wine through a helper in VirtualDub's prefix that stays and reads every dialog once a period.
// Its calls wait: use it off the window's thread. It never opens the job list.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/jobprogress.h"
#include "jobs/jobstatus.h"

namespace ost {

class TWineSetup;
namespace sys {
class Process;
}

class TProgressReader {
public:
    // VirtualDub as `setup` runs it; a reading each `everyMs`.
    explicit TProgressReader(const TWineSetup& setup, int everyMs = 1000);
    ~TProgressReader();  // the helper ends with it
    TProgressReader(const TProgressReader&) = delete;
    TProgressReader& operator=(const TProgressReader&) = delete;

    // Whether dialogs can be read here at all: on Windows, or under Wine with the helper beside
    // this program. False for good once the helper failed again and again.
    bool Available() const;
    // The next reading of every status dialog, waited for up to a period (longer while the
    // helper starts), as long as `keepWaiting` (asked every 100 ms) says so; none when it was
    // stopped or none could be made.
    std::optional<std::vector<TJobProgress>> Next(const std::function<bool()>& keepWaiting = {});

    // Where the helper is looked for; for tests.
    const std::string& Helper() const { return helper_; }

private:
    void EndHelper();

    std::string helper_, wine_, prefix_;
    bool wineMode_ = false;
    int everyMs_;
    int failures_ = 0;
    std::unique_ptr<sys::Process> process_;
    std::string buffer_;
    std::chrono::steady_clock::time_point last_{};
};

// One reading now, with the helper run once under Wine; none where none can be made.
std::vector<TJobProgress> ReadProgressOnce(const TWineSetup& setup);

// The readings by the process they were taken from.
std::unordered_map<std::uint32_t, TJobProgress> ByProcess(std::vector<TJobProgress> readings);

// The reading of the job that `process` runs on `input` (as VirtualDub names it), from
// `readings`; none when that process shows no dialog for that input. The dialog's title names
// the input: a reading of the job before, taken a moment ago, is not this job's.
const TJobProgress* ProgressOf(const std::unordered_map<std::uint32_t, TJobProgress>& readings, std::uint32_t process,
                               const std::string& input);

// One line of how far every job running on this machine is, as its dialog says it:
// "a.avi: 43%, 1,234 of 2,870 frames, 25 fps, 1:05 left; b.avi: Starting"; "" when none says.
std::string ProgressLine(const std::vector<JobRecord>& jobs,
                         const std::unordered_map<std::uint32_t, TJobProgress>& readings);

}  // namespace ost
