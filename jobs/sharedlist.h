#pragma once
// A job list that several VirtualDub instances work together, on this machine or on many: how
// this program changes it beside them (under their exclusive open, by their revision rules), and
// the path map that names files the way every machine sees them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "jobs/jobstatus.h"
#include "jobs/vcfs.h"

namespace ost {

// Local folders and the form every machine sees them by: "/srv/video = \\nas\video".
class TPathMap {
public:
    // One "local folder = shared form" per line; blank lines are passed over. Throws Error
    // naming a line that is not of that form.
    static TPathMap Parse(const std::vector<std::string>& lines);

    // The path as the other machines see it: under a mapped folder (the deepest that holds it),
    // that folder's shared form followed by the rest, its separators as the shared form writes
    // them; a network path ("\\server\share\...") as it is; none for any other path. `below`, when
    // given, receives what of `path` lies below the mapped folder ("" for a network path).
    std::optional<std::string> ForOtherMachines(const std::string& path, std::string_view* below = nullptr) const;

private:
    std::vector<std::pair<std::string, std::string>> folders_;  // deepest first
};

// For each job, the index of the pass before it in its file's chain, or -1: the job named
// "Auto-Job N-1" whose output the job named "Auto-Job N" reads.
std::vector<long long> PassesBefore(const std::vector<JobRecord>& jobs);

// What one writing changes in a shared list, by job index.
struct SharedEdit {
    std::vector<std::pair<std::size_t, JobState>> states;
    std::vector<std::size_t> removed;
    // The jobs added, made for the list's new revision with numbers from `firstNumber`.
    std::function<std::string(std::uint32_t revision, long long firstNumber, std::size_t& count)> added;
    bool Empty() const { return states.empty() && removed.empty() && !added; }
};

// The list changed as a writer beside running instances must: every line kept as it is but for
// the header's signature (a new one, with the revision one up) and job count, the state and
// change revision of the jobs changed, and the jobs removed; the added jobs go before the last
// line. Throws Error when the text is not a whole shared list.
std::string EditSharedList(std::string_view text, const SharedEdit& edit, std::uint32_t signature);

// A shared list of no jobs, to add the first ones to, at `revision`.
std::string EmptySharedList(std::uint32_t signature, std::uint32_t revision);

// The revision a new shared list starts at, `seconds` after 1970, when the highest revision this
// process has read of any list is `seen`. An instance still attached to a list deleted meanwhile
// holds that list's revision, counted up one a save from where it started, and would take the new
// list's jobs for ones deleted if they were made at or below it.
std::uint32_t StartRevision(std::int64_t seconds, std::uint32_t seen);
// The same for now and what this process has read.
std::uint32_t NewListRevision();

// The jobs of a whole list; throws Error saying that nothing was changed in it when it is not.
std::vector<JobRecord> WholeJobs(std::string_view text);

// Jobs of a shared list: they carry revisions.
bool IsShared(const std::vector<JobRecord>& jobs);

// A list is rewritten in place, as its instances expect, so a kill in the middle would leave it
// cut. `Journaled(list, change)` keeps the new bytes in a copy beside the list before the rewrite;
// a later change that finds the copy and a list cut in writing that copy (its header, or none
// yet) starts from the copy instead. DropJournal removes the copy once the rewrite is done,
// while the list is still held, so no other writer's copy is ever taken away.
sys::ChangeBytes Journaled(const std::string& list, sys::ChangeBytes change);
void DropJournal(const std::string& list);
std::string JournalOf(const std::string& list);

// Mending a torn list: the jobs that are still whole in it, written anew as one list.
struct TSalvage {
    std::string text;                  // the new list
    std::vector<std::string> kept;     // the names of the jobs kept, in order
    std::vector<std::string> dropped;  // "lines 18-27: a job without "// $endjob"", in order
};

// The whole jobs of `text` (each from its "// $job" through "// $script" to "// $endjob", with
// nothing in it that breaks the block), each id once, as they were, under a new header with
// `signature` and a revision above every one the text holds; what else it held, said by lines.
TSalvage SalvagedList(std::string_view text, std::uint32_t signature);

// A signature no writer is likely to have used.
std::uint32_t NewSignature();

}  // namespace ost
