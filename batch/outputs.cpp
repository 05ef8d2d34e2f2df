/*
 * Plans a batch before its jobs are written and clears up behind it once they have run.
 * PlanOutputs refuses clashing output names, leaves out files whose result is newer than their
 * input, and sums the bytes the others need on each volume; Shortfalls then picks the volumes
 * without enough room. TFolderNames spares it lookups of results: ReadFolders has to finish before
 * MayHold is asked, because both use one map without a lock. After a run,
 * DeleteIntermediatesOfList rebuilds the chains from the job records and hands each finished one
 * to DeleteIntermediates.
 */
#include "batch/outputs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "common/errors.h"
#include "common/paths.h"
#include "common/text.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"

namespace ost {

namespace {

// A volume's sum as the files are met.
struct VolumeSum {
    TVolumeNeed need;
    std::uint64_t kept = 0;              // what stays: every pass's output, or only the results
    std::uint64_t replaced = 0;          // results there already, which the batch writes anew
    // A min-heap: its front is the smallest size held, the first to give way to a larger one.
    std::vector<std::uint64_t> largest;  // keep only the result: the files that may be under way at once
};

// The file name of the last pass's output of a file named `name`, into `out`. Without " - " in
// the name, the passes' numbers never meet another part of it: the last one is put on directly.
void LastOutputName(std::string_view name, int passes, std::string& out) {
    // A name that has " - " already goes through the whole chain, since PassOutputPath may treat
    // that part as a pass number.
    if (name.find(" - ") != std::string_view::npos) {
        out.clear();
        const std::string whole(name);
        for (int k = 0; k < passes; ++k) out = PassOutputPath(whole, out, k);
        return;
    }
    // "clip.avi" with 3 passes gives "clip - 2.avi"; a name without a dot gets the number at its
    // end. Passes count from 0, so `passes` has to be at least 1 here.
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == std::string_view::npos ? name.size() : dot;
    out.assign(name.substr(0, stem));
    out += " - ";
    out += std::to_string(passes - 1);
    out.append(name.substr(stem));
}

// Where the folder part of a program's path ends, its separator included.
std::size_t FolderEnd(std::string_view path) {
#ifdef _WIN32
    // The colon counts as an end too, so "D:clip.avi" has the folder part "D:".
    const std::size_t cut = path.find_last_of("\\/:");
#else
    const std::size_t cut = path.rfind('/');
#endif
    return cut == std::string_view::npos ? 0 : cut + 1;
}

std::size_t NameStart(std::string_view path) {
    std::size_t at = path.size();
    while (at > 0 && !IsPathSeparator(path[at - 1])) --at;
    return at;
}

}  // namespace

void TFolderNames::Read(std::string_view folder) {
    if (names_.count(std::string(folder)) > 0) return;
    // The current folder is read as "." but stored under "", the spelling MayHold is asked with
    // for a bare file name.
    Names names;
    names.entries = sys::FolderEntries(folder.empty() ? std::string(".") : std::string(folder));
    names.keys.reserve(names.entries.size());
    for (std::string& entry : names.entries) {
#ifdef _WIN32
        // Lowered in place before its key is taken: the key is a view of this very string, so
        // changing the entry afterwards would spoil the set.
        entry = AsciiLowered(entry);
#endif
        names.keys.insert(entry);
    }
    names_.emplace(std::string(folder), std::move(names));
}

void TFolderNames::ReadFolders(const std::vector<std::string>& videos, const std::string& folder) {
    // A folder holding only a few of the batch's results is not worth reading whole: it may hold
    // a million other files. Those few are looked at one by one.
    constexpr std::size_t kWorthReading = 16;
    if (!folder.empty()) {
        // InFolder with an empty name gives the same spelling PlanOutputs later asks MayHold with;
        // another spelling would miss the stored names. With fewer than 16 videos nothing is read,
        // and each result is looked at by itself.
        if (videos.size() >= kWorthReading) Read(InFolder(folder, {}));
        return;
    }
    // The files of a folder mostly stand together: counted by runs.
    std::unordered_map<std::string_view, std::size_t> counts;
    // Folders in the order a/, a/, b/, a/ make runs of 2, 1 and 1, which add up to 3 for a/ and 1
    // for b/. The views point into `videos`, which has to stay unchanged during the call.
    std::string_view run;
    std::size_t length = 0;
    for (const std::string& video : videos) {
        const std::string_view at = std::string_view(video).substr(0, FolderEnd(video));
        if (length > 0 && at == run) {
            ++length;
            continue;
        }
        if (length > 0) counts[run] += length;
        run = at;
        length = 1;
    }
    // The last run has no change of folder after it to add it, so it is added here.
    if (length > 0) counts[run] += length;
    for (const auto& [at, count] : counts)
        if (count >= kWorthReading) Read(at);
}

bool TFolderNames::MayHold(std::string_view folder, std::string_view name) {
    // The files of a batch mostly share their folder.
    if (last_ == nullptr || folder != lastFolder_) {
        const auto it = names_.find(std::string(folder));
        if (it == names_.end()) return true;  // not read: to be looked at
        // Both point into the map's own element, which stays where it is when the map grows. A
        // folder that was not read leaves the remembered one as it was.
        lastFolder_ = it->first;
        last_ = &it->second;
    }
#ifdef _WIN32
    return last_->keys.count(AsciiLowered(name)) > 0;
#else
    return last_->keys.count(name) > 0;
#endif
}

std::string OutputOfPass(const std::string& video, const std::string& folder, int k) {
    std::string output;
    // Each pass's name is made from the one before it, so pass 2 takes three calls, for 0, 1 and
    // 2. A negative `k` gives "".
    for (int i = 0; i <= k; ++i) output = PassOutputPath(video, output, i, folder);
    return output;
}

std::vector<TVolumeNeed> TBatchPlan::Shortfalls() const {
    std::vector<TVolumeNeed> shortfalls;
    for (const TVolumeNeed& v : volumes)
        if (v.Short()) shortfalls.push_back(v);
    return shortfalls;
}

TBatchPlan PlanOutputs(const std::vector<std::string>& videos, int passes, int instances, const TOutputOptions& options,
                       const std::vector<sys::Stamp>* stamps, TFolderNames* ahead) {
    TBatchPlan plan;
    // Without passes, or with nothing to check, every video is kept and no file is looked at. An
    // output folder alone is reason enough to go on, for the name check below.
    if (passes <= 0 || (!options.skipDone && !options.checkSpace && options.folder.empty())) {
        plan.videos = videos;
        return plan;
    }
    const bool inFolder = !options.folder.empty();
    // In one folder, two inputs of one name (in any case: Windows and Wine take one for the
    // other) would write the same outputs, and an output could be an input of the batch: the
    // second is refused rather than written over.
    if (inFolder) {
        std::unordered_map<std::string, std::size_t> inputs, outputs;
        inputs.reserve(videos.size());
        outputs.reserve(videos.size() * static_cast<std::size_t>(passes));
        for (std::size_t i = 0; i < videos.size(); ++i) inputs.emplace(AsciiLowered(videos[i]), i);
        for (std::size_t i = 0; i < videos.size(); ++i) {
            std::string output;
            for (int k = 0; k < passes; ++k) {
                output = PassOutputPath(videos[i], output, k, options.folder);
                const std::string key = AsciiLowered(output);
                // emplace keeps the first owner of a name, so the message can tell both. Owners
                // are compared by index: a file's own passes do not clash with each other, but a
                // file listed twice does.
                const auto [at, added] = outputs.emplace(key, i);
                if (!added && at->second != i)
                    throw Error("\"" + videos[i] + "\" and \"" + videos[at->second] +
                                "\" have the same name, so both would write \"" + output +
                                "\" in the output folder. Rename one of them, or make their jobs apart");
                // With "/out" as the folder, "/in/clip.avi" would write "/out/clip - 0.avi"; if
                // that file is itself in the batch, it would be lost as an input.
                if (const auto input = inputs.find(key); input != inputs.end())
                    throw Error("\"" + videos[i] + "\" would write \"" + output + "\", which is \"" +
                                videos[input->second] + "\" of this batch. Rename one of them");
            }
        }
    }
    std::vector<VolumeSum> sums;
    std::unordered_map<std::uint64_t, std::size_t> byDevice;  // beside the inputs: a volume per device
    if (inFolder && options.checkSpace) {
        const sys::Volume volume = sys::VolumeOf(options.folder);
        // At most one sum exists when there is an output folder. If the volume is not known,
        // `sums` stays empty and no shortfall is reported.
        if (volume.known) sums.push_back({{volume.root, 0, volume.free}, 0, 0, {}});
    }
    const auto p = static_cast<std::uint64_t>(passes);
    // At least 1, so that the heap below has room for one file even when `instances` is 0 or less.
    const std::size_t most = static_cast<std::size_t>(std::max(instances, 1));
    plan.videos.reserve(videos.size());
    TFolderNames own;
    if (ahead == nullptr && (options.skipDone || options.checkSpace)) own.ReadFolders(videos, options.folder);
    TFolderNames& folderNames = ahead != nullptr ? *ahead : own;
    const std::string resultFolder = inFolder ? InFolder(options.folder, {}) : std::string();
    std::string lastName;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const std::string& video = videos[i];
        // `stamps` runs parallel to `videos`: entry i has to belong to video i.
        const sys::Stamp input = stamps != nullptr ? (*stamps)[i] : sys::StampOf(video);
        sys::Stamp result;
        if (options.skipDone || options.checkSpace) {
            const std::string_view path = video;
            LastOutputName(path.substr(NameStart(path)), passes, lastName);
            const std::string_view folder = inFolder ? std::string_view(resultFolder) : path.substr(0, FolderEnd(path));
            if (folderNames.MayHold(folder, lastName)) result = sys::StampOf(std::string(folder) + lastName);
        }
        // An empty result does not count as there, so a run that left a file of 0 bytes is made
        // again.
        const bool there = result.exists && result.kind == sys::Kind::Regular && result.size > 0;
        // The result has to be strictly newer: with equal times the file is made again.
        if (options.skipDone && there && input.exists && result.modified > input.modified) {
            ++plan.skipped;
            continue;
        }
        plan.videos.push_back(video);
        // An input that is not there keeps its place in the plan, but has no size to add.
        if (!options.checkSpace || !input.exists) continue;
        VolumeSum* sum = nullptr;
        if (inFolder) {
            if (!sums.empty()) sum = &sums.front();
        } else if (const auto known = byDevice.find(input.device); known != byDevice.end()) {
            // SIZE_MAX marks a device whose volume could not be told, so it is not asked about
            // again for each file.
            sum = known->second == SIZE_MAX ? nullptr : &sums[known->second];
        } else {
            const sys::Volume volume = sys::VolumeOf(video);
            // The size before the push is the index the new sum gets. Indexes are stored rather
            // than pointers because `sums` may move as it grows; `sum` itself is used only until
            // the next file.
            byDevice.emplace(input.device, volume.known ? sums.size() : SIZE_MAX);
            if (volume.known) {
                sums.push_back({{volume.root, 0, volume.free}, 0, 0, {}});
                sum = &sums.back();
            }
        }
        if (sum == nullptr) continue;
        // Each pass may write as much as it reads; the input's size is the bound taken.
        if (there) sum->replaced += result.size;
        // With every output kept, a 10 GB input and 3 passes count as 30 GB.
        if (!options.keepLastOnly || passes == 1) {
            sum->kept += input.size * p;
            continue;
        }
        // The intermediates go once a file's result is there: only the files under way at once
        // hold theirs.
        sum->kept += input.size;
        auto& largest = sum->largest;
        // Holds the `most` largest inputs, the worst case for files under way together. With 2
        // instances and sizes 5, 3 and 8, the heap fills with 5 and 3, then 8 takes the place of
        // 3.
        if (largest.size() < most) {
            largest.push_back(input.size);
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        } else if (input.size > largest.front()) {
            // pop_heap moves the smallest to the back, where it is overwritten; push_heap then
            // restores the order.
            std::pop_heap(largest.begin(), largest.end(), std::greater<>());
            largest.back() = input.size;
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        }
    }
    for (VolumeSum& sum : sums) {
        std::uint64_t underWay = 0;
        // The result is in `kept` already, so p - 1 passes are left. Sizes 5, 3 and 8 with 3
        // passes and 2 instances keep 16 and have (5 + 8) * 2 = 26 under way, 42 in all.
        for (const std::uint64_t size : sum.largest) underWay += size * (p - 1);
        const std::uint64_t gross = sum.kept + underWay;
        // The sizes are unsigned: if the results to be replaced outweigh the new ones, the
        // difference would wrap to a huge need, so it stops at 0.
        sum.need.need = gross > sum.replaced ? gross - sum.replaced : 0;
        plan.volumes.push_back(sum.need);
    }
    return plan;
}

std::string SkippedText(std::size_t skipped) {
    if (skipped == 0) return {};
    return std::to_string(skipped) +
           (skipped == 1 ? " file skipped: its output exists" : " files skipped: their output exists");
}

std::string BytesText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so larger values stay in PB. 1536 bytes give "1.5 KB"; from 100 up
    // the decimal is dropped, as in "300 MB".
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return buf;
}

std::string ShortfallText(const TVolumeNeed& volume) {
    return "The volume " + volume.volume + " needs " + BytesText(volume.need) + " for this batch but has " +
           BytesText(volume.free) + " free";
}

std::string DeleteIntermediates(const std::string& video, const std::vector<std::string>& outputs,
                                const std::function<bool(const std::string&)>& isInput, std::uint64_t& freed) {
    std::string names;
    std::uint64_t bytes = 0;
    // Stops before the last output, which is the result. Written as k + 1 so that an empty list
    // does not wrap around.
    for (std::size_t k = 0; k + 1 < outputs.size(); ++k) {
        const std::string& output = outputs[k];
        if (isInput && isInput(output)) continue;
        const sys::Stamp st = sys::StampOf(output);
        // The removal comes last in the test, so it is tried only on a regular file. One that
        // cannot be removed is neither named nor counted.
        if (!st.exists || st.kind != sys::Kind::Regular || !sys::RemoveFile(output)) continue;
        bytes += st.size;
        names += (names.empty() ? "\"" : ", \"") + output + "\"";
    }
    if (names.empty()) return {};
    freed += bytes;
    return "Kept only the result of \"" + video + "\": deleted " + names + ", " + BytesText(bytes) + " freed";
}

std::vector<std::string> DeleteIntermediatesOfList(const std::vector<JobRecord>& jobs,
                                                   const std::function<std::string(const std::string&)>& toProgram,
                                                   std::unordered_set<std::string>& taken, std::uint64_t& freed) {
    std::vector<std::string> lines;
    const std::vector<long long> before = PassesBefore(jobs);
    // `before` turned round, to walk a chain forwards: before = {-1, 0, 1} gives after = {1, 2,
    // -1}.
    std::vector<long long> after(jobs.size(), -1);
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (before[i] >= 0) after[static_cast<std::size_t>(before[i])] = static_cast<long long>(i);
    // The inputs of the jobs that start a chain, in the program's names and lowered, so that one
    // chain's output is kept when another chain starts from it.
    std::unordered_set<std::string> inputs;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (before[i] < 0) inputs.insert(AsciiLowered(toProgram(jobs[i].input)));
    for (std::size_t first = 0; first < jobs.size(); ++first) {
        // Passes over jobs that continue a chain, chains of a single job, which have no
        // intermediates, and chains handled in an earlier call.
        if (before[first] >= 0 || after[first] < 0 || taken.count(jobs[first].input) > 0) continue;
        // Only a chain under this program's names: a job list made by hand is not ours to clear.
        const std::string name = ExtractFileName(jobs[first].input);
        std::string expected;
        std::vector<std::string> outputs;
        bool ours = true;
        long long last = -1;
        for (long long j = static_cast<long long>(first); j >= 0 && ours; j = after[static_cast<std::size_t>(j)]) {
            const JobRecord& job = jobs[static_cast<std::size_t>(j)];
            expected = PassOutputPath(name, expected, static_cast<int>(outputs.size()));
            // Only file names are compared, so a chain written to an output folder is recognised
            // as well. One name that differs ends the walk and leaves the whole chain alone.
            ours = ExtractFileName(job.output) == expected;
            outputs.push_back(toProgram(job.output));
            last = j;
        }
        if (!ours || jobs[static_cast<std::size_t>(last)].state != JobState::Done) continue;
        const sys::Stamp result = sys::StampOf(outputs.back());
        // Left out of `taken`, like a chain not yet Done, so a later call looks at it again.
        if (!result.exists || result.size == 0) continue;
        // Marked even if nothing gets deleted below, so the chain is not tried again on the next
        // call.
        taken.insert(jobs[first].input);
        std::string line = DeleteIntermediates(
            toProgram(jobs[first].input), outputs,
            [&inputs](const std::string& path) { return inputs.count(AsciiLowered(path)) > 0; }, freed);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ost
