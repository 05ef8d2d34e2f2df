#include "media/videolist.h"

#include <cstdint>

#include "common/numfmt.h"
#include "common/paths.h"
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

void TVideoList::MakeEntry(std::vector<VideoEntry>& into, const std::string& path) const {
    VideoEntry& entry = into.emplace_back();
    entry.path = path;
    entry.sizeText = GetFileSizeText(path, locale_);
    entry.codecText = getMovieHeader(path);
}

void TVideoList::Append(std::vector<VideoEntry>&& batch) {
    if (batch.empty()) return;
    const int first = Count();
    observer_->BeginInsertRows(first, first + static_cast<int>(batch.size()) - 1);
    if (entries_.empty()) {
        entries_ = std::move(batch);
    } else {
        entries_.reserve(entries_.size() + batch.size());
        for (auto& e : batch) entries_.push_back(std::move(e));
    }
    observer_->EndInsertRows();
}

void TVideoList::AddFiles(const std::vector<std::string>& paths) {
    std::vector<VideoEntry> batch;
    batch.reserve(paths.size());
    try {
        for (const auto& path : paths) MakeEntry(batch, path);
    } catch (...) {
        Append(std::move(batch));
        throw;
    }
    Append(std::move(batch));
    UpdateCounters();
}

void TVideoList::ClearFiles() {
    observer_->BeginReset();
    entries_.clear();
    observer_->EndReset();
}

void TVideoList::RemoveRanges(const std::vector<bool>& remove, int removed) {
    if (removed == 0) return;
    // Few runs keep the view's selection and scroll place; many are one reset, so the removal
    // stays linear however scattered the rows are.
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < Count(); ++i) {
        if (!remove[static_cast<std::size_t>(i)]) continue;
        if (!runs.empty() && runs.back().second == i - 1)
            runs.back().second = i;
        else
            runs.emplace_back(i, i);
        if (runs.size() > 16) break;
    }
    if (runs.size() <= 16) {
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
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
    }
    entries_.resize(out);
    observer_->EndReset();
}

void TVideoList::RemoveByCodec(const std::string& codec) {
    std::vector<bool> remove(entries_.size(), false);
    int removed = 0;
    try {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (testMovieHeader(entries_[i].path, codec)) {
                remove[i] = true;
                ++removed;
            }
    } catch (...) {
        RemoveRanges(remove, removed);
        throw;
    }
    RemoveRanges(remove, removed);
    UpdateCounters();
}

void TVideoList::SortAndRemoveDuplicates() {
    std::vector<std::string> work = Paths();
    locale_.SortNoCase(work);
    std::size_t kept = 0;
    const std::string* last = nullptr;
    for (std::size_t i = 0; i < work.size(); ++i) {
        // The duplicate test is exact: case variants are different paths here.
        if (last != nullptr && work[i] == *last) continue;
        if (!FileExists(work[i])) continue;
        if (kept != i) work[kept] = std::move(work[i]);
        last = &work[kept++];
    }
    work.resize(kept);

    std::vector<VideoEntry> rebuilt;
    rebuilt.reserve(work.size());
    auto install = [&] {
        observer_->BeginReset();
        entries_ = std::move(rebuilt);
        observer_->EndReset();
    };
    try {
        for (const auto& path : work) MakeEntry(rebuilt, path);
    } catch (...) {
        install();
        throw;
    }
    install();
    UpdateCounters();
}

void TVideoList::UpdateCounters() {
    fileCountText_ = "Files to process: " + std::to_string(entries_.size());
    std::int64_t total = 0;
    try {
        for (const auto& e : entries_) total += GetFileLength(e.path);
    } catch (...) {
        observer_->TotalsChanged();
        throw;
    }
    byteCountText_ = "Bytes to process: " + FormatGroupedZero(total, locale_.ThousandSeparator());
    observer_->TotalsChanged();
}

void TVideoList::RemoveEntry(int row) {
    observer_->BeginRemoveRows(row, row);
    entries_.erase(entries_.begin() + row);
    observer_->EndRemoveRows();
}

void TVideoList::SetEntryPath(int row, const std::string& path) {
    entries_[static_cast<std::size_t>(row)].path = path;
    observer_->RowChanged(row);
}

}  // namespace ost
