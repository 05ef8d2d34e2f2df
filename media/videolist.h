#pragma once
// The list of video files to process, in display order, with its two totals texts.

#include <string>
#include <vector>

namespace ost {

class ILocale;

struct VideoEntry {
    std::string path;       // the row's caption
    std::string sizeText;   // "Size" column, taken when the entry was made
    std::string codecText;  // "Codec" column, 8 bytes once read
};

// Told of every change, in the order a view needs: "Begin" before the rows change, "End" after.
class IVideoListObserver {
public:
    virtual ~IVideoListObserver() = default;
    virtual void BeginInsertRows(int /*first*/, int /*last*/) {}
    virtual void EndInsertRows() {}
    virtual void BeginRemoveRows(int /*first*/, int /*last*/) {}
    virtual void EndRemoveRows() {}
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void RowChanged(int /*row*/) {}
    virtual void TotalsChanged() {}
};

class TVideoList {
public:
    explicit TVideoList(const ILocale& locale);

    void SetObserver(IVideoListObserver* observer) { observer_ = observer ? observer : &silent_; }

    int Count() const { return static_cast<int>(entries_.size()); }
    const VideoEntry& Entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    std::vector<std::string> Paths() const;
    const std::string& FileCountText() const { return fileCountText_; }
    const std::string& ByteCountText() const { return byteCountText_; }

    // Every operation below stops at the first failing probe and rethrows its error; what was
    // done before stays done, and the observer has been told of it.
    void AddFiles(const std::vector<std::string>& paths);
    void ClearFiles();
    void RemoveByCodec(const std::string& codec);
    void SortAndRemoveDuplicates();
    void UpdateCounters();
    void RemoveEntry(int row);
    void SetEntryPath(int row, const std::string& path);

private:
    // Probes `path` into a new entry at the end of `into`; a failing probe leaves the entry with
    // the texts it got.
    void MakeEntry(std::vector<VideoEntry>& into, const std::string& path) const;
    void Append(std::vector<VideoEntry>&& batch);
    void RemoveRanges(const std::vector<bool>& remove, int removed);

    const ILocale& locale_;
    std::vector<VideoEntry> entries_;
    std::string fileCountText_ = "Files to process: ";
    std::string byteCountText_ = "Bytes to process";
    IVideoListObserver silent_;
    IVideoListObserver* observer_ = &silent_;
};

}  // namespace ost
