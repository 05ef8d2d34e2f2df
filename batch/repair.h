#pragma once
// Repairing a torn list in place, under the instances' lock, with a copy of it kept beside it.

#include <string>
#include <vector>

#include "batch/sharedrun.h"
#include "jobs/sharedlist.h"

namespace ost {

struct TRepairResult {
    ListShape shape = ListShape::Whole;  // what the list was: only a torn one is changed
    TSalvage salvage;
    std::string copy;  // where the torn list was kept
};

// Repairs `list` under the instances' lock: a torn list is kept in "<list>.torn-<time>" beside
// it, then written anew with its whole jobs. A whole or cut list is left as it is.
TRepairResult RepairList(const std::string& list, const TListUpdater& updater);

// What RepairList did, as lines for the Log or standard output.
std::vector<std::string> RepairText(const std::string& list, const TRepairResult& result);

}  // namespace ost
