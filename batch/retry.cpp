/*
 * Puts chosen jobs back to Waiting by one of two paths. With an updater, the jobs are looked up by
 * id and the edit is decided inside its callback. Without one, the list is read, each job is
 * compared by position with the earlier reading, and the file is replaced in one write. Both
 * refuse a list that is not whole and return how many jobs were put back.
 */
#include "batch/retry.h"

#include <cstdint>

#include "batch/listpolicy.h"
#include "batch/runreading.h"
#include "common/errors.h"
#include "common/textfile.h"

namespace ost {

namespace {

std::string NotWhole(const std::string& list) {
    return "The job list \"" + list +
           "\" is not a whole VirtualDub job list: it does not end in \"// $done\". Retry when it is whole";
}

}  // namespace

std::size_t RetryJobs(const std::string& list, const std::vector<JobRecord>& seen,
                      const std::vector<std::size_t>& chosen, const TListUpdater* updater,
                      const std::function<bool(const JobRecord&)>& gone, const ToProgram& toProgram) {
    if (chosen.empty()) return 0;
    if (updater != nullptr) {
        // Positions may have shifted since `seen` was read, so the choice is carried over as ids.
        std::vector<std::uint64_t> ids;
        for (const std::size_t j : chosen)
            if (j < seen.size()) ids.push_back(seen[j].id);
        std::size_t retried = 0;
        try {
            updater->Update(list, [&](const std::string& old, std::string& next) {
                const auto jobs = ReadJobStates(old);
                if (!jobs) throw Error(NotWhole(list));
                const SharedEdit edit = RetryEdit(*jobs, ids, gone, &retried, toProgram);
                // With nothing left to change, the list is not rewritten.
                if (edit.Empty()) return false;
                next = EditSharedList(old, edit, NewSignature());
                return true;
            });
        } catch (const TornListError& e) {
            throw e.Named(list);
        }
        return retried;
    }
    std::string bytes;
    // An unsettled read falls back to a plain one, which throws if the file cannot be read; a
    // half-written text is refused below.
    if (!ReadSettled(list, bytes)) bytes = ReadFileBytes(list);
    std::optional<std::vector<JobRecord>> jobs;
    try {
        jobs = ReadJobStates(bytes);
    } catch (const TornListError& e) {
        throw e.Named(list);
    }
    if (!jobs) throw Error(NotWhole(list));
    // Only the jobs that are still those seen, and still failed: the list may have been made again.
    std::vector<std::size_t> reset;
    for (const std::size_t j : chosen) {
        // Either reading may be the shorter: with `chosen` {2, 4} and three jobs now listed, 4 is
        // skipped and 2 is compared.
        if (j >= jobs->size() || j >= seen.size()) continue;
        const JobRecord& now = (*jobs)[j];
        if (now.name == seen[j].name && now.input == seen[j].input && now.output == seen[j].output &&
            now.state == seen[j].state && now.state != JobState::Waiting)
            reset.push_back(j);
    }
    // When no job still matches, the file is left untouched and 0 is returned.
    if (!reset.empty()) WriteFileAtomic(list, WithJobsWaiting(bytes, reset));
    return reset.size();
}

std::string RetriedText(std::size_t jobs) {
    return "Put " + std::to_string(jobs) + (jobs == 1 ? " job" : " jobs") + " back to Waiting";
}

}  // namespace ost
