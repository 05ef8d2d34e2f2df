#pragma once
// Mending a torn list: the jobs that are still whole in it, written anew as one list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/sharedrun.h"

namespace ost {

struct TSalvage {
    std::string text;                  // the new list
    std::vector<std::string> kept;     // the names of the jobs kept, in order
    std::vector<std::string> dropped;  // "lines 18-27: a job without "// $endjob"", in order
};

// The whole jobs of `text` (each from its "// $job" through "// $script" to "// $endjob", with
// nothing in it that breaks the block), each id once, as they were, under a new header with
// `signature` and a revision above every one the text holds; what else it held, said by lines.
TSalvage SalvagedList(std::string_view text, std::uint32_t signature);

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
