/*
 * Plans a batch's output files: how each pass's output is named, which videos are already done,
 * and how much room each volume must have. PlanOutputs drives the work. It refuses name clashes
 * first, then finds each video's last output, leaves the video out if that result is finished, and
 * otherwise adds its size to a volume's sum. Folder listings held by TFolderNames spare it looking
 * at results that are not there, and the set built by UnfinishedOutputs reaches it through a
 * callback in the options. Output names all come from PassOutputPath, each built from the name of
 * the pass before, so passes must be walked in order.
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
#include "common/fileidentity.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/textfile.h"
#include "jobs/jobwriter.h"
#include "jobs/sharedlist.h"

namespace ost {

namespace {

// A volume's sum as the files are met.
struct VolumeSum {
    TVolumeNeed need;
    std::uint64_t kept = 0;              // what stays: every pass's output, or only the results
    std::uint64_t replaced = 0;          // results there already, which the batch writes anew
    // A min-heap: its front is the smallest size kept, the one a larger file pushes out.
    std::vector<std::uint64_t> largest;  // keep only the result: the files that may be under way at once
};

// The file name of the last pass's output of a file named `name`, into `out`: by the one rule
// that names every pass's output.
void LastOutputName(std::string_view name, int passes, std::string& out) {
    // Passes are counted from 1 here but numbered from 0 in OutputOfPass, so two passes ask for
    // number 1. `passes` must be at least 1; with 0 the name would come out empty.
    out = OutputOfPass(std::string(name), {}, passes - 1);
}

}  // namespace

// Lists a folder once, under the very text it was asked by. An empty folder is the current one: it
// is listed as "." but kept under "", which is what a video given as a bare name yields in
// MayHold.
void TFolderNames::Read(std::string_view folder) {
    if (names_.count(std::string(folder)) > 0) return;
    Names names;
    names.entries = sys::FolderEntries(folder.empty() ? std::string(".") : std::string(folder));
    names.keys.reserve(names.entries.size());
    for (std::string& entry : names.entries) {
#ifdef _WIN32
        // MayHold folds the name it looks for, so the entry must be folded before it becomes a
        // key.
        entry = FoldedName(entry);
#endif
        names.keys.insert(entry);
    }
    names_.emplace(std::string(folder), std::move(names));
}

// Reads ahead the folders that PlanOutputs will ask about. MakeJobs runs this on another thread
// and waits for it before handing the object on; nothing in here takes a lock, so that wait is
// needed.
void TFolderNames::ReadFolders(const std::vector<std::string>& videos, const std::string& folder) {
    // A folder holding only a few of the batch's results is not worth reading whole: it may hold
    // a million other files. Those few are looked at one by one.
    constexpr std::size_t kWorthReading = 16;
    if (!folder.empty()) {
        // With an output folder every result goes there, so the number of videos alone decides.
        // The text from InFolder is the one PlanOutputs later asks with; under another spelling
        // the listing would not be found.
        if (videos.size() >= kWorthReading) Read(InFolder(folder, {}));
        return;
    }
    // The files of a folder mostly stand together: counted by runs.
    std::unordered_map<std::string_view, std::size_t> counts;
    // The views point into `videos`, which outlives them.
    std::string_view run;
    std::size_t length = 0;
    for (const std::string& video : videos) {
        const std::string_view at = std::string_view(video).substr(0, SystemFolderEnd(video));
        // A bare file name has an empty folder, equal to the initial `run`; the length tells a run
        // begun from none.
        if (length > 0 && at == run) {
            ++length;
            continue;
        }
        // Added, not set, since a folder may come back after another: runs of 10, 3 and 8 files in
        // a, b and a give a 18, enough to be read, and b 3.
        if (length > 0) counts[run] += length;
        run = at;
        length = 1;
    }
    // The loop closes a run only when the next one begins, so the last is added here.
    if (length > 0) counts[run] += length;
    for (const auto& [at, count] : counts)
        if (count >= kWorthReading) Read(at);
}

// False only when the folder's listing was read and lacks the name, which spares a look at the
// disk. True means no more than that the file must be looked at. The answer is as old as the
// listing.
bool TFolderNames::MayHold(std::string_view folder, std::string_view name) {
    // The files of a batch mostly share their folder.
    if (last_ == nullptr || folder != lastFolder_) {
        const auto it = names_.find(std::string(folder));
        if (it == names_.end()) return true;  // not read: to be looked at
        lastFolder_ = it->first;
        last_ = &it->second;
    }
#ifdef _WIN32
    return last_->keys.count(FoldedName(name)) > 0;
#else
    return last_->keys.count(name) > 0;
#endif
}

// Says for each file whether its name is that of a pass's output of another file in the same list.
// A file named like an output whose source is not in the list is not marked.
std::vector<bool> PassOutputsAmong(const std::vector<std::string>& files) {
    std::unordered_set<std::string> names;
    names.reserve(files.size());
    for (const std::string& path : files) names.insert(FoldedName(path));
    std::vector<bool> outputs(files.size(), false);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // "<stem> - <k><ext>" is pass k's output of "<stem><ext>".
        const std::string& path = files[i];
        const std::size_t nameAt = SystemFolderEnd(path);
        const std::string_view name = std::string_view(path).substr(nameAt);
        const std::size_t dot = name.rfind('.');
        const std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
        const std::size_t dash = stem.rfind(" - ");
        // Takes one to nine digits after the last " - ", so that std::stoi below cannot overflow
        // an int. For "clip - 2.avi" the stem is "clip - 2", the dash stands at 4 and the digits
        // are "2".
        if (dash != std::string_view::npos && dash + 3 < stem.size() &&
            stem.find_first_not_of("0123456789", dash + 3) == std::string_view::npos && stem.size() - dash - 3 < 10) {
            // Folder and extension are kept: "v/clip - 2.avi" gives "v/clip.avi". A name without a
            // dot has an empty extension.
            const std::string source = path.substr(0, nameAt + dash) + std::string(name.substr(stem.size()));
            const int k = std::stoi(std::string(stem.substr(dash + 3)));
            // The output's name is built anew from the source and compared, so a number written in
            // a way OutputOfPass would not write it does not count.
            outputs[i] =
                names.count(FoldedName(source)) > 0 && FoldedName(OutputOfPass(source, {}, k)) == FoldedName(path);
        }
    }
    return outputs;
}

// Outputs are recognised only among the files the mask let through. `line` is emptied when nothing
// was left out, so a caller can tell by it whether there is something to say.
std::vector<std::string> VideosInFolder(const std::string& folder, std::string_view mask, bool deep,
                                        std::string& line) {
    std::vector<std::string> found = FilesInFolder(folder, mask, deep);
    line.clear();
    const std::vector<bool> outputs = PassOutputsAmong(found);
    std::vector<std::string> videos;
    videos.reserve(found.size());
    std::size_t left = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (outputs[i])
            ++left;
        else
            videos.push_back(std::move(found[i]));
    }
    if (left > 0)
        line = "Left out " + std::to_string(left) + (left == 1 ? " file" : " files") + " of \"" + folder + "\" that " +
               (left == 1 ? "is" : "are") + " the output of a pass of another file there";
    return videos;
}

// Names the output of pass `k`, counted from 0, by going through every pass before it, since each
// name is made from the last. An empty folder puts it beside the video.
std::string OutputOfPass(const std::string& video, const std::string& folder, int k) {
    std::string output;
    for (int i = 0; i <= k; ++i) output = PassOutputPath(video, output, i, folder);
    return output;
}

// Empty also when the space was not to be checked, as PlanOutputs then fills no volumes.
std::vector<TVolumeNeed> TBatchPlan::Shortfalls() const {
    std::vector<TVolumeNeed> shortfalls;
    for (const TVolumeNeed& v : volumes)
        if (v.Short()) shortfalls.push_back(v);
    return shortfalls;
}

// Throws at the first output that two videos would both write, or that is itself an input of the
// batch. `stamps`, when given, must match `videos` index by index. A video listed twice clashes
// with itself.
void CheckClashes(const std::vector<std::string>& videos, int passes, const std::string& folder,
                  const std::vector<sys::Stamp>* stamps) {
    // Keys of files, each with the input it belongs to.
    std::unordered_map<std::string, std::size_t> inputPlaces, inputNodes, outputPlaces;
    const auto node = [](const FileKeys& k) { return std::to_string(k.device) + ':' + std::to_string(k.file); };
    TFileIdentities identities;
    std::vector<FileKeys> inputs;
    inputs.reserve(videos.size());
    // All inputs are recorded before any output is tested, because an early video's output may be
    // a later video's input.
    for (std::size_t i = 0; i < videos.size(); ++i) {
        inputs.push_back(stamps != nullptr ? identities.KeysOf(videos[i], (*stamps)[i]) : identities.KeysOf(videos[i]));
        inputPlaces.emplace(inputs.back().place, i);
        // Device and file number find one file under two names; a file that does not exist has
        // none to compare.
        if (inputs.back().exists) inputNodes.emplace(node(inputs.back()), i);
    }
    outputPlaces.reserve(videos.size() * static_cast<std::size_t>(passes));
    for (std::size_t i = 0; i < videos.size(); ++i) {
        std::string output;
        for (int k = 0; k < passes; ++k) {
            output = PassOutputPath(videos[i], output, k, folder);
            const FileKeys keys = identities.KeysOf(output);
            const auto [at, added] = outputPlaces.emplace(keys.place, i);
            if (!added && at->second != i)
                throw Error("\"" + videos[i] + "\" and \"" + videos[at->second] +
                            "\" have the same name, so both would write \"" + output + "\"" +
                            (folder.empty() ? "" : " in the output folder") +
                            ". Rename one of them, or make their jobs apart");
            std::size_t input = SIZE_MAX;
            // The place also catches an input that does not exist yet; the file number below
            // catches an existing one reached by another name.
            if (const auto it = inputPlaces.find(keys.place); it != inputPlaces.end()) input = it->second;
            if (const auto it = keys.exists ? inputNodes.find(node(keys)) : inputNodes.end(); it != inputNodes.end())
                input = it->second;
            if (input != SIZE_MAX)
                throw Error("\"" + videos[i] + "\" would write \"" + output + "\", which is \"" + videos[input] +
                            "\" of this batch. Rename one of them");
        }
    }
}

// Clashes are checked over all videos, including those skipped afterwards. `ahead` must be done
// reading; a folder it did not read only costs a look at each result.
TBatchPlan PlanOutputs(const std::vector<std::string>& videos, int passes, int instances, const TOutputOptions& options,
                       const std::vector<sys::Stamp>* stamps, TFolderNames* ahead) {
    TBatchPlan plan;
    if (passes > 0) CheckClashes(videos, passes, options.folder, stamps);
    if (passes <= 0 || (!options.skipDone && !options.checkSpace)) {
        plan.videos = videos;
        return plan;
    }
    const bool inFolder = !options.folder.empty();
    std::vector<VolumeSum> sums;
    std::unordered_map<std::uint64_t, std::size_t> byDevice;  // beside the inputs: a volume per device
    if (inFolder && options.checkSpace) {
        const sys::Volume volume = sys::VolumeOf(options.folder);
        // If the volume cannot be told, `sums` stays empty and no shortfall is reported.
        if (volume.known) sums.push_back({{volume.root, 0, volume.free}, 0, 0, {}});
    }
    const auto p = static_cast<std::uint64_t>(passes);
    const std::size_t most = static_cast<std::size_t>(std::max(instances, 1));
    plan.videos.reserve(videos.size());
    TFolderNames own;
    if (ahead == nullptr && (options.skipDone || options.checkSpace)) own.ReadFolders(videos, options.folder);
    TFolderNames& folderNames = ahead != nullptr ? *ahead : own;
    const std::string resultFolder = inFolder ? InFolder(options.folder, {}) : std::string();
    std::string lastName;
    std::string_view resultAt;
    TFileIdentities unfinishedKeys;
    std::shared_ptr<const TFileSet> unfinished;
    bool unfinishedAsked = false;
    for (std::size_t i = 0; i < videos.size(); ++i) {
        const std::string& video = videos[i];
        const sys::Stamp input = stamps != nullptr ? (*stamps)[i] : sys::StampOf(video);
        sys::Stamp result;
        if (options.skipDone || options.checkSpace) {
            const std::string_view path = video;
            LastOutputName(path.substr(SystemFolderEnd(path)), passes, lastName);
            resultAt = inFolder ? std::string_view(resultFolder) : path.substr(0, SystemFolderEnd(path));
            if (folderNames.MayHold(resultAt, lastName)) result = sys::StampOf(std::string(resultAt) + lastName);
        }
        const bool there = result.exists && result.kind == sys::Kind::Regular && result.size > 0;
        // The job list is read at most once, and only when some result otherwise looks finished. A
        // null set means that nothing is known to be unfinished.
        const auto cutShort = [&] {
            if (!options.unfinished) return false;
            if (!unfinishedAsked) {
                unfinishedAsked = true;
                unfinished = options.unfinished();
            }
            return unfinished && unfinished->Holds(unfinishedKeys.KeysOfMissing(std::string(resultAt) + lastName));
        };
        // The result must be strictly newer than its input; equal times count as not done. The
        // costly test stands last.
        if (options.skipDone && there && input.exists && result.modified > input.modified && !cutShort()) {
            ++plan.skipped;
            continue;
        }
        plan.videos.push_back(video);
        if (!options.checkSpace || !input.exists) continue;
        VolumeSum* sum = nullptr;
        if (inFolder) {
            if (!sums.empty()) sum = &sums.front();
        } else if (const auto known = byDevice.find(input.device); known != byDevice.end()) {
            sum = known->second == SIZE_MAX ? nullptr : &sums[known->second];
        } else {
            const sys::Volume volume = sys::VolumeOf(video);
            // An index is kept, not a pointer, because `sums` may move as it grows. SIZE_MAX marks
            // a volume that could not be told, so it is not asked about again.
            byDevice.emplace(input.device, volume.known ? sums.size() : SIZE_MAX);
            if (volume.known) {
                sums.push_back({{volume.root, 0, volume.free}, 0, 0, {}});
                sum = &sums.back();
            }
        }
        if (sum == nullptr) continue;
        // Each pass may write as much as it reads; the input's size is the bound taken.
        if (there) sum->replaced += result.size;
        // When every pass's output stays, a 10 GB input with three passes counts 30 GB. A single
        // pass has no intermediates, so it is counted the same way.
        if (!options.keepLastOnly || passes == 1) {
            sum->kept += input.size * p;
            continue;
        }
        // The intermediates go once a file's result is there: only the files under way at once
        // hold theirs.
        sum->kept += input.size;
        // Keeps the `most` largest inputs, the worst case of files under way together. With room
        // for two, sizes 5, 3 and 8 leave 5 and 8.
        auto& largest = sum->largest;
        if (largest.size() < most) {
            largest.push_back(input.size);
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        } else if (input.size > largest.front()) {
            std::pop_heap(largest.begin(), largest.end(), std::greater<>());
            largest.back() = input.size;
            std::push_heap(largest.begin(), largest.end(), std::greater<>());
        }
    }
    for (VolumeSum& sum : sums) {
        std::uint64_t underWay = 0;
        for (const std::uint64_t size : sum.largest) underWay += size * (p - 1);
        const std::uint64_t gross = sum.kept + underWay;
        // With sizes 5, 3 and 8, three passes and two instances, 16 stays and (5 + 8) * 2 = 26 is
        // under way, 42 in all; 10 of old results to be replaced leaves 32. The comparison keeps
        // the unsigned difference from wrapping.
        sum.need.need = gross > sum.replaced ? gross - sum.replaced : 0;
        plan.volumes.push_back(sum.need);
    }
    return plan;
}

// Collects the outputs whose last job in the list is in any state but Done, waiting and running
// ones included. Null when the list is no regular file or cannot be read; a torn list throws, with
// its name added.
std::shared_ptr<const TFileSet> UnfinishedOutputs(const std::string& list, const ToProgram& toProgram) {
    std::string bytes;
    if (!sys::IsRegularFile(list)) return nullptr;
    try {
        bytes = ReadFileBytes(list);
    } catch (const Error&) {
        return nullptr;  // said where the list is written
    }
    std::optional<std::vector<JobRecord>> jobs;
    try {
        jobs = ReadJobStates(bytes);  // a write under way is no whole list
    } catch (const TornListError& e) {
        throw e.Named(list);
    }
    if (!jobs) return nullptr;
    // The last job of the list writing a file says what became of it.
    std::unordered_map<std::string, JobState> last;
    // Later jobs overwrite earlier ones: an output that failed once and was then made by a job
    // that is Done counts as done.
    for (const JobRecord& job : *jobs) last[job.output] = job.state;
    auto unfinished = std::make_shared<TFileSet>();
    TFileIdentities identities;
    for (const auto& [output, state] : last) {
        if (state == JobState::Done) continue;
        // By place alone: the file need not be looked at, only its folder, once.
        if (const std::string path = toProgram ? toProgram(output) : output; !path.empty())
            unfinished->Add(identities.KeysOfMissing(path));
    }
    return unfinished;
}

std::string SkippedText(std::size_t skipped) {
    if (skipped == 0) return {};
    return std::to_string(skipped) +
           (skipped == 1 ? " file skipped: its output exists" : " files skipped: their output exists");
}

// One decimal below 100, none from there on: 1536 gives "1.5 KB" and 153600 gives "150 KB". Past
// the last unit the number just grows.
std::string BytesText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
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

}  // namespace ost
