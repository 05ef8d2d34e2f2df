#pragma once
// "Retry failed", one for the window and the command line: the jobs chosen from a reading of the
// list are put back, decided again on the list as it is when it is changed.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/sharedrun.h"
#include "jobs/jobstatus.h"

namespace ost {

// Puts back the jobs `chosen` (indexes into `seen`, the reading they were chosen from) of the list
// at `list`, and the rest of their chains. A shared list (`updater` given) is changed under its
// instances' lock by their rules; a list of one VirtualDub is rewritten only from a whole reading,
// and only where its jobs are still those seen. Returns the number of jobs put back. Throws Error
// naming the list when it is not whole.
std::size_t RetryJobs(const std::string& list, const std::vector<JobRecord>& seen,
                      const std::vector<std::size_t>& chosen, const TListUpdater* updater,
                      const std::function<bool(const JobRecord&)>& gone = {}, const ToProgram& toProgram = {});

// "Put 3 jobs back to Waiting".
std::string RetriedText(std::size_t jobs);

}  // namespace ost
