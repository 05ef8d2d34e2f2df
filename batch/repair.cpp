/*
 * Rebuilds a torn job list from the jobs that can still be salvaged and words the outcome for the
 * user. Judging the shape, saving the copy and making the new text happen inside one updater
 * callback, so all three work on the same bytes. The result carries shape, salvage and copy path
 * to the report, which uses the last two only for a torn list.
 */
#include "batch/repair.h"

#include <chrono>
#include <cstdio>

#include "common/errors.h"
#include "common/platform.h"
#include "common/textfile.h"
#include "jobs/sharedlist.h"

namespace ost {

namespace {

// Now, in UTC, as a file name's part: 20270103-131500.
std::string TimeStamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Splits the time at midnight UTC: 47700 seconds into the day become 13, 15 and 00, printed as
    // "131500".
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<seconds>(now - day)};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02ld%02ld%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return buf;
}

}  // namespace

TRepairResult RepairList(const std::string& list, const TListUpdater& updater) {
    if (!sys::IsRegularFile(list)) throw Error("The job list \"" + list + "\" was not found");
    TRepairResult result;
    updater.Update(list, [&](const std::string& old, std::string& next) {
        result.shape = ShapeOf(old);
        // Returning false leaves the list unwritten; salvage and copy then stay empty.
        if (result.shape != ListShape::Torn) return false;
        result.salvage = SalvagedList(old, NewSignature());
        // The torn bytes are kept first: whatever the new list lacks can still be found there.
        std::string copy = list + ".torn-" + TimeStamp();
        // A second repair within the same second gets "-2", then "-3", so no earlier copy is
        // overwritten.
        for (int n = 2; sys::IsRegularFile(copy); ++n) copy = list + ".torn-" + TimeStamp() + "-" + std::to_string(n);
        // If this throws, `next` is never handed over and the torn list stays in place.
        WriteFileAtomic(copy, old);
        result.copy = copy;
        next = result.salvage.text;
        return true;
    });
    return result;
}

std::vector<std::string> RepairText(const std::string& list, const TRepairResult& result) {
    std::vector<std::string> lines;
    if (result.shape == ListShape::Whole) {
        lines.push_back("The job list \"" + list + "\" is whole: nothing was changed");
        return lines;
    }
    if (result.shape == ListShape::Cut) {
        lines.push_back("The job list \"" + list +
                        "\" is being written (it does not end in \"// $done\" yet): nothing was changed");
        return lines;
    }
    const std::vector<std::string>& kept = result.salvage.kept;
    std::string line = "Repaired \"" + list + "\": kept " + std::to_string(kept.size()) +
                       (kept.size() == 1 ? " whole job" : " whole jobs");
    // With nothing kept, the line ends at "kept 0 whole jobs", without a colon.
    for (std::size_t i = 0; i < kept.size(); ++i) line += (i == 0 ? ": " : ", ") + kept[i];
    lines.push_back(line);
    for (const std::string& d : result.salvage.dropped) lines.push_back("Dropped " + d);
    lines.push_back("The torn list is kept in \"" + result.copy + "\"");
    return lines;
}

}  // namespace ost
