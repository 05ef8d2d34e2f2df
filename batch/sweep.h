#pragma once
// "Keep only the result": once a file's last pass is done and its result is there, the outputs of
// its earlier passes are deleted, and only files this program saw the batch's own jobs write:
// never an input of the batch, a file a job that may still run reads or writes, or one changed
// since its job ended.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/fileidentity.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"

namespace ost {

// One pass of a finished file's chain.
struct TSweepPass {
    std::string output;              // as this program opens it
    const JobRecord* job = nullptr;  // the job that wrote it
    std::uint64_t sizeSeen = 0;      // the output's size as seen once that job was Done; 0: not seen
};

// Whether the file `st` is what `job` wrote: the job is Done, the file's last change falls within
// the job's start and end as the list records them, and its size is the one seen as it ended.
bool WrittenBy(const JobRecord& job, const sys::Stamp& st, std::uint64_t sizeSeen);

// Deletes the outputs of every pass but the last of `video`'s chain that may go: written by their
// job, and not in `keep`. Returns the Log line saying which were deleted and how many bytes came
// free ("" when none were), and adds the bytes to `freed`.
std::string SweepChain(const std::string& video, const std::vector<TSweepPass>& passes, const TFileSet& keep,
                       TFileIdentities& identities, std::uint64_t& freed);

// The same for a job list read alone, as the command line reads it while VirtualDub works it:
// each chain of jobs under this program's names whose last job is Done and whose result is there,
// once. `toProgram` gives the program's name for VirtualDub's ("" for one this machine cannot
// open).
class TListSweep {
public:
    explicit TListSweep(std::function<std::string(const std::string&)> toProgram);
    // The Log lines of what this look deleted.
    std::vector<std::string> Look(const std::vector<JobRecord>& jobs);
    std::uint64_t Freed() const { return freed_; }

private:
    std::function<std::string(const std::string&)> toProgram_;
    std::unordered_map<std::string, std::uint64_t> sizeSeen_;  // a Done job's output, by job
    std::unordered_set<std::string> taken_;                    // the chains done, by their first job
    std::uint64_t freed_ = 0;
};

}  // namespace ost
