/*
 * Holds the list of video files with their probed texts and tells an observer about its changes.
 * Probing, codec matching and adding up lengths are free functions that leave the list alone, can
 * be stopped between items and hand back an item's exception inside their result. The list's
 * methods run them, apply what was achieved between the observer's Begin and End calls, and only
 * then rethrow, so a failure does not undo the rows already handled. The totals come last and are
 * skipped after such a failure.
 */
#include "media/videolist.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "media/format.h"
#include "media/locale.h"
#include "media/probe.h"

namespace ost {

TVideoList::TVideoList(const ILocale& locale) : locale_(locale) {}

std::vector<std::string> TVideoList::Paths() const {
    std::vector<std::string> paths;
    paths.reserve(entries_.size());
    for (const auto& e : entries_) paths.push_back(e.path);
    return paths;
}

namespace {

// Probes `path` into a new entry at the end of `into`; a failing probe leaves the entry with
// the texts it got.
void MakeEntry(std::vector<VideoEntry>& into, const std::string& path, const ILocale& locale) {
    VideoEntry& entry = into.emplace_back();
    entry.path = path;
    entry.length = GetFileLength(path);
    // Formatted from the length just read; GetFileSizeText would open the file once more.
    entry.sizeText = FormatGrouped(entry.length, locale.ThousandSeparator());
    entry.codecText = getMovieHeader(path);
    entry.formatText = ReadFormat(path);
}

// An empty callback means the work cannot be stopped. `done` is the number of items finished, as
// the callers ask before starting item `done`.
bool Stop(const KeepGoing& keepGoing, std::size_t done) {
    return keepGoing && !keepGoing(done);
}

}  // namespace

ProbeRun ProbeEntries(const std::vector<std::string>& paths, const ILocale& locale, const KeepGoing& keepGoing) {
    ProbeRun run;
    run.entries.reserve(paths.size());
    try {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (Stop(keepGoing, i)) {
                run.stopped = true;
                break;
            }
            MakeEntry(run.entries, paths[i], locale);
        }
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

CodecRun MatchCodec(std::size_t count, const EntryAt& entryAt, const std::string& codec, const KeepGoing& keepGoing) {
    CodecRun run;
    // Every row has its flag from the start, so after a stop or an error the rows not reached are
    // simply kept.
    run.remove.assign(count, false);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (Stop(keepGoing, i)) {
                run.stopped = true;
                break;
            }
            const VideoEntry& e = entryAt(i);
            // The first-kilobyte test comes first: its failures end the removal as they always did.
            // The Format code compares as the header search does, with case.
            if (testMovieHeader(e.path, codec) || (!codec.empty() && FormatCodecCode(e.formatText) == codec)) {
                run.remove[i] = true;
                ++run.removed;
            }
        }
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

TotalRun TotalLength(std::size_t count, const PathAt& pathAt, const KeepGoing& keepGoing) {
    TotalRun run;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (Stop(keepGoing, i)) {
                run.stopped = true;
                break;
            }
            // Opens each file for its present length; SetTotalsFromRows is the way that uses the
            // stored ones.
            run.total += GetFileLength(pathAt(i));
        }
    } catch (...) {
        run.error = std::current_exception();
    }
    return run;
}

std::vector<std::string> SortedExistingPaths(std::vector<std::string> work, const ILocale& locale,
                                             const KeepGoing& keepGoing, bool& stopped) {
    stopped = false;
    locale.SortNoCase(work);
    std::size_t kept = 0;
    const std::string* last = nullptr;
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (Stop(keepGoing, i)) {
            // A stopped run gives an empty list, not a partial one, so the caller must look at
            // `stopped` before using the result.
            stopped = true;
            return {};
        }
        // The duplicate test is exact: case variants are different paths here.
        if (last != nullptr && work[i] == *last) continue;
        if (!FileExists(work[i])) continue;
        if (kept != i) work[kept] = std::move(work[i]);
        // Kept paths are packed at the front: from a, a, b, c with b missing, c moves to index 1.
        // `last` is the slot just before `kept`, and later moves land at `kept` or beyond, so its
        // text stays intact.
        last = &work[kept++];
    }
    work.resize(kept);
    return work;
}

void TVideoList::AppendEntries(std::vector<VideoEntry>&& batch) {
    // An empty batch would announce a last row before the first one.
    if (batch.empty()) return;
    const int first = Count();
    // The range is inclusive: two new entries after three rows are announced as 3 to 4.
    observer_->BeginInsertRows(first, first + static_cast<int>(batch.size()) - 1);
    if (entries_.empty()) {
        entries_ = std::move(batch);
    } else {
        // Geometric growth: a list filled batch by batch must not be copied at every batch.
        if (entries_.capacity() < entries_.size() + batch.size())
            entries_.reserve(std::max(entries_.size() + batch.size(), 2 * entries_.capacity()));
        for (auto& e : batch) entries_.push_back(std::move(e));
    }
    observer_->EndInsertRows();
}

void TVideoList::AddFiles(const std::vector<std::string>& paths) {
    ProbeRun run = ProbeEntries(paths, locale_);
    AppendEntries(std::move(run.entries));
    if (run.error) std::rethrow_exception(run.error);
    UpdateCounters();
}

void TVideoList::ClearFiles() {
    observer_->BeginReset();
    entries_.clear();
    observer_->EndReset();
}

// `remove` needs a flag for each row, and `removed` is the number set in it.
void TVideoList::RemoveRows(const std::vector<bool>& remove, int removed) {
    if (removed == 0) return;
    // Few runs keep the view's selection and scroll place; many are one reset, so the removal
    // stays linear however scattered the rows are.
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < Count(); ++i) {
        if (!remove[static_cast<std::size_t>(i)]) continue;
        // Neighbouring rows join into one inclusive run: flags at 2, 3 and 7 give (2, 3) and (7,
        // 7).
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
        // The 17th run already settles the choice of a reset, so the rest need not be collected.
        if (runs.size() > 16) break;
    }
    if (runs.size() <= 16) {
        // Last run first, so the rows of the runs still to come keep their numbers; erasing 2 to 3
        // first would turn row 7 into row 5.
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            observer_->BeginRemoveRows(it->first, it->second);
            entries_.erase(entries_.begin() + it->first, entries_.begin() + it->second + 1);
            observer_->EndRemoveRows();
        }
        return;
    }
    observer_->BeginReset();
    std::size_t out = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (remove[i]) continue;
        // Skipped while nothing has been removed yet, since it would move an entry onto itself.
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
    }
    entries_.resize(out);
    observer_->EndReset();
}

void TVideoList::RemoveByCodec(const std::string& codec) {
    CodecRun run = MatchCodec(entries_.size(), EntryReader(), codec);
    RemoveRows(run.remove, run.removed);
    // Rows matched before the failure are already gone from the list at this point.
    if (run.error) std::rethrow_exception(run.error);
    UpdateCounters();
}

std::vector<VideoEntry> TVideoList::ReplaceEntries(std::vector<VideoEntry>&& entries) {
    observer_->BeginReset();
    // The old rows are moved out, not destroyed, so dropping them is up to the caller and happens
    // after EndReset.
    std::vector<VideoEntry> old = std::exchange(entries_, std::move(entries));
    observer_->EndReset();
    return old;
}

void TVideoList::SortAndRemoveDuplicates() {
    bool stopped = false;
    // The empty callback rules out a stop, so `stopped` needs no check here.
    ProbeRun run = ProbeEntries(SortedExistingPaths(Paths(), locale_, {}, stopped), locale_);
    ReplaceEntries(std::move(run.entries));
    if (run.error) std::rethrow_exception(run.error);
    UpdateCounters();
}

void TVideoList::UpdateCounters() {
    SetTotals(TotalLength(entries_.size(), PathReader()));
}

void TVideoList::SetTotals(const TotalRun& run) {
    fileCountText_ = "Files to process: " + std::to_string(entries_.size());
    // After an error or a stop the sum covers only some files, so the earlier text stays. The file
    // count needs no reading and is always renewed.
    if (!run.error && !run.stopped)
        byteCountText_ = "Bytes to process: " + FormatGroupedZero(run.total, locale_.ThousandSeparator());
    observer_->TotalsChanged();
    // Thrown after the observer was told, so the new file count is shown even then.
    if (run.error) std::rethrow_exception(run.error);
}

void TVideoList::SetTotalsFromRows() {
    TotalRun run;
    // Adds the lengths stored at probing, so no file is opened and nothing here can stop or fail
    // part-way.
    for (const auto& e : entries_) run.total += e.length;
    SetTotals(run);
}

// `row` must be an existing row. The totals texts are left as they are.
void TVideoList::RemoveEntry(int row) {
    observer_->BeginRemoveRows(row, row);
    entries_.erase(entries_.begin() + row);
    observer_->EndRemoveRows();
}

void TVideoList::SetEntryPath(int row, const std::string& path) {
    // Only the path changes; length and texts stay those of the last probe.
    entries_[static_cast<std::size_t>(row)].path = path;
    observer_->RowChanged(row);
}

}  // namespace ost
