#pragma once
// "Make virtualdub.jobs" from what the window shows, done away from the window: the settings
// sources read and resolved, the jobs written into the job list or added to a shared one. Every
// input is a copy, and what the window must show afterwards comes back in the outcome, so it can
// run on a worker while the window stays free.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/outputs.h"
#include "batch/sharedrun.h"
#include "jobs/vcfs.h"

namespace ost {

struct TMakeRequest {
    std::vector<std::string> videos;      // as the list shows them, in order
    std::vector<std::string> sourceRows;  // the settings-source rows, as typed
    std::string jobList, virtualDub;      // the Settings page's texts
    TSharedSettings shared;
    std::string winePrefix, home;    // of the environment, for Wine mode
    TOutputOptions outputs;          // the folder as typed; resolved like the job list
    bool shortfallAccepted = false;  // the user was told the disk is short and went on
};

struct TMakeOutcome {
    // For the window, whatever the ending: what the reading of the sources said and did.
    bool logCleared = false;
    std::vector<std::string> logLines;
    std::vector<int> emptiedRows;  // sources not found: their rows are emptied
    std::shared_ptr<tVCFs> passes = std::make_shared<tVCFs>();
    // The videos the jobs are for: the list's, but a pipe, socket, folder or device, which is
    // left out with a Log line.
    std::vector<std::string> videos;
    // Once written.
    std::string list;  // as this program opens it
    bool shared = false;
    std::vector<std::uint64_t> ids;          // shared lists: every file's job ids, in order
    std::size_t queued = 0;                  // shared lists: files found queued already
    std::size_t skipped = 0;                 // files left out: their result is there
    std::vector<std::string> skippedVideos;  // those files, in order
    std::string outputFolder;                // as this program opens it; "" beside the inputs
    // Volumes the batch would fill: nothing was written, and the user is to be asked.
    std::vector<TVolumeNeed> shortfalls;
    // The number of jobs, once the passes are known.
    std::size_t Jobs(std::size_t videos) const { return videos * static_cast<std::size_t>(passes->Count()); }
};

// Makes the jobs; false when `keepGoing` said stop, or when the disk is short and the request did
// not accept it (`shortfalls` then says where; nothing is written either way). `counted` is told the
// number of jobs once the sources are read. Throws Error; `outcome` keeps what was done before.
bool MakeJobs(const TMakeRequest& request, TMakeOutcome& outcome, const std::function<bool(std::size_t)>& keepGoing,
              const std::function<void(std::size_t jobs)>& counted = {});

}  // namespace ost
