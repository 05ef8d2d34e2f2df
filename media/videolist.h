#pragma once
// The list of video files to process, in display order, with its two totals texts.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace ost {

class ILocale;

struct VideoEntry {
    std::string path;         // the row's caption
    std::string sizeText;     // "Size" column, taken when the entry was made
    std::string codecText;    // "Codec" column, 8 bytes once read
    std::string formatText;   // "Format" column: container and video codec, "" when unknown
    std::int64_t length = 0;  // the length the size text was made from; 0 before it was read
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

// The file work of the list's operations, apart from the rows, so that it can run on another
// thread. Each stops at the first failing probe and keeps what it got (a failing entry keeps the
// texts it got, as a row does), and stops when `keepGoing`, asked after every file with the
// number done, says no.
using KeepGoing = std::function<bool(std::size_t done)>;
// The path of item `i` of a list of `count`, for work that reads the paths where they are.
using PathAt = std::function<const std::string&(std::size_t i)>;
using EntryAt = std::function<const VideoEntry&(std::size_t i)>;

struct ProbeRun {
    std::vector<VideoEntry> entries;
    std::exception_ptr error;
    bool stopped = false;
};
ProbeRun ProbeEntries(const std::vector<std::string>& paths, const ILocale& locale, const KeepGoing& keepGoing = {});

struct CodecRun {
    std::vector<bool> remove;  // one flag a path
    int removed = 0;
    std::exception_ptr error;
    bool stopped = false;
};
// A row goes when its first kilobyte holds `codec`, or when its Format's codec code is `codec`
// without regard to case.
CodecRun MatchCodec(std::size_t count, const EntryAt& entryAt, const std::string& codec,
                    const KeepGoing& keepGoing = {});

struct TotalRun {
    std::int64_t total = 0;
    std::exception_ptr error;
    bool stopped = false;
};
TotalRun TotalLength(std::size_t count, const PathAt& pathAt, const KeepGoing& keepGoing = {});

// The paths as "Sort and remove duplicates" keeps them: in the locale's order without case,
// exact duplicates and missing files left out. Empty with `stopped` set when stopped.
std::vector<std::string> SortedExistingPaths(std::vector<std::string> paths, const ILocale& locale,
                                             const KeepGoing& keepGoing, bool& stopped);

class TVideoList {
public:
    explicit TVideoList(const ILocale& locale);

    void SetObserver(IVideoListObserver* observer) { observer_ = observer ? observer : &silent_; }

    int Count() const { return static_cast<int>(entries_.size()); }
    const VideoEntry& Entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    std::vector<std::string> Paths() const;
    // Reads the rows' paths where they are: valid while the rows do not change.
    PathAt PathReader() const {
        return [this](std::size_t i) -> const std::string& { return entries_[i].path; };
    }
    EntryAt EntryReader() const {
        return [this](std::size_t i) -> const VideoEntry& { return entries_[i]; };
    }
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

    // The steps the operations above are made of, for running their file work elsewhere: rows
    // added at the end, rows removed by flags, all rows replaced, and the totals set from a
    // count of the rows and a run over their lengths (rethrowing its error).
    void AppendEntries(std::vector<VideoEntry>&& batch);
    void RemoveRows(const std::vector<bool>& remove, int removed);
    // Returns the rows it replaced, so that the caller may free them where it suits.
    std::vector<VideoEntry> ReplaceEntries(std::vector<VideoEntry>&& entries);
    void SetTotals(const TotalRun& run);
    // The totals from the lengths read when the rows were made, without reading a file: after
    // stopped work, so that they describe the rows that are there.
    void SetTotalsFromRows();

private:
    const ILocale& locale_;
    std::vector<VideoEntry> entries_;
    std::string fileCountText_ = "Files to process: ";
    std::string byteCountText_ = "Bytes to process";
    IVideoListObserver silent_;
    IVideoListObserver* observer_ = &silent_;
};

}  // namespace ost
