#pragma once
// Where a batch's outputs go and what it leaves behind: an output folder of the user's choice,
// files whose result is there already left out, the room the batch needs on each volume, and the
// intermediate outputs removed once a file's result is there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "batch/listpolicy.h"
#include "common/fileidentity.h"
#include "common/platform.h"
#include "jobs/jobstatus.h"

namespace ost {

// What the user asked of the outputs. Paths are as this program opens them.
struct TOutputOptions {
    std::string folder;         // "" for beside each input
    bool keepLastOnly = false;  // the intermediates of a finished file are deleted
    bool skipDone = false;      // a file whose result is there and newer is left out
    bool checkSpace = true;     // the room on the disk is checked before writing
    // Results whose job in the list did not end Done (it failed, was aborted, or runs): not done,
    // whatever is on the disk, since a stopped job leaves its output as far as it got. Asked for
    // once, and only when a file would be skipped: reading a long list costs.
    std::function<std::shared_ptr<const TFileSet>()> unfinished;
};

// The outputs of the list at `list` (when it is there and whole) whose last job did not end Done,
// as this program opens them (`toProgram`).
std::shared_ptr<const TFileSet> UnfinishedOutputs(const std::string& list, const ToProgram& toProgram);

// The output of pass `k` of the chain that starts at `video` (the program's paths), in `folder`
// when one is given.
std::string OutputOfPass(const std::string& video, const std::string& folder, int k);

// Per file of `files` (of one folder or many), whether it is named like a pass's output of another
// of them in its folder ("x - 0.avi" beside "x.avi"), in the case rule the outputs are written with.
std::vector<bool> PassOutputsAmong(const std::vector<std::string>& files);

// The files of `folder` matching `mask` (in its subfolders too with `deep`), as FilesInFolder
// finds them, less those that are a pass's output of another file of their folder: they are the
// results of a batch, not videos to make one of. `line` receives the Log line that says how many
// were left out ("" for none).
std::vector<std::string> VideosInFolder(const std::string& folder, std::string_view mask, bool deep, std::string& line);

// A volume the batch writes to.
struct TVolumeNeed {
    std::string volume;  // its root, as the user knows it ("/mnt/media", "D:\")
    std::uint64_t need = 0, free = 0;
    bool Short() const { return need > free; }
};

// The names in the folders where a batch's results would be, each folder read once: most
// results looked for are not there yet, and a folder read whole costs far less than a failed look
// for each.
class TFolderNames {
public:
    // Reads the folders the results of `videos` would be in (`folder`, else each file's own)
    // that hold enough of them.
    void ReadFolders(const std::vector<std::string>& videos, const std::string& folder);
    // Whether `name` may be in `folder` (which ends in its separator; "" for the current one):
    // false only when the folder was read and `name` is not in it.
    bool MayHold(std::string_view folder, std::string_view name);

private:
    void Read(std::string_view folder);
    struct Names {
        std::vector<std::string> entries;
        std::unordered_set<std::string_view> keys;  // into `entries`, which a move keeps in place
    };
    std::unordered_map<std::string, Names> names_;
    std::string_view lastFolder_;
    const Names* last_ = nullptr;
};

// The batch as it will be made.
struct TBatchPlan {
    std::vector<std::string> videos;   // the files to make jobs for, in order
    std::size_t skipped = 0;           // left out: their result is there
    std::vector<TVolumeNeed> volumes;  // every volume written to, in the order first met
    std::vector<TVolumeNeed> Shortfalls() const;
};

// Throws Error naming both when two of `videos` would write one file (one name in any case, as
// Windows and Wine take it, in one folder), or one would write a file that is an input of the
// batch: it would be written over while it is needed. Files are compared as the disk knows them.
void CheckClashes(const std::vector<std::string>& videos, int passes, const std::string& folder,
                  const std::vector<sys::Stamp>* stamps = nullptr);

// Plans the batch for `videos` (files only) and `passes` passes per file run by `instances`
// VirtualDubs at once; each file's stat is read once (`stamps`, when given, are the inputs' own;
// `ahead`, when given, holds the folders' names read ahead).
// Throws as CheckClashes.
TBatchPlan PlanOutputs(const std::vector<std::string>& videos, int passes, int instances, const TOutputOptions& options,
                       const std::vector<sys::Stamp>* stamps = nullptr, TFolderNames* ahead = nullptr);

// "12 files skipped: their output exists"; "" for none.
std::string SkippedText(std::size_t skipped);
// "The volume /mnt/media needs 1.2 GB for this batch but has 300 MB free".
std::string ShortfallText(const TVolumeNeed& volume);
// "1.2 GB", "300 MB", "12 KB", "512 bytes".
std::string BytesText(std::uint64_t bytes);

}  // namespace ost
