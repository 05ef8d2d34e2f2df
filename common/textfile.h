#pragma once
// Text files read and written whole: settings sources, job lists, the settings store.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ost {

// Splits bytes into lines: CR LF, lone CR and lone LF end a line; a last line without an end
// still counts; a zero byte ends the text.
std::vector<std::string> SplitLines(std::string_view bytes);
// What a zero byte does: end the whole text, or only the line it is in (as VirtualDub reads its
// scripts: the rest of that line is dropped, the next line is read).
enum class ZeroByte { EndsText, EndsLine };

// Walks the same lines in place, for reading large files without a copy of every line.
class LineCursor {
public:
    explicit LineCursor(std::string_view text, ZeroByte zero = ZeroByte::EndsText)
        : text_(zero == ZeroByte::EndsText ? text.substr(0, text.find('\0')) : text) {
        Advance();
    }
    bool AtEnd() const { return atEnd_; }
    std::string_view Line() const { return line_; }
    // True for the text's last line.
    bool IsLast() const { return next_ >= text_.size(); }
    void Advance();

private:
    std::string_view text_;
    std::string_view line_;
    std::size_t next_ = 0;
    bool atEnd_ = false;
};

// Larger text files are refused rather than read into memory: no settings source or job list
// comes near it, a video file named by mistake may.
inline constexpr std::uint64_t kMaxTextFileBytes = 1ull << 30;

// The whole content of a regular file. Throws FileOpenError, also for a pipe or a device.
std::string ReadFileBytes(const std::string& path);

// ReadFileBytes + SplitLines.
std::vector<std::string> ReadLines(const std::string& path);
// The lines of a VirtualDub script: a zero byte ends only its line.
std::vector<std::string> ReadScriptLines(const std::string& path);

// Every line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);

// Replaces the file at `path` with `bytes` so that it is never seen half-written: the bytes go
// to a temporary file beside it, which is then renamed over it. A link at `path` is followed and
// the replaced file's permissions are kept. Throws FileCreateError when the file cannot be
// created or replaced (nothing is touched then) and WriteError when the bytes cannot all be
// written (the old file stays whole, no temporary file is left).
void WriteFileAtomic(const std::string& path, std::string_view bytes);
// The same with the bytes given in pieces by `next`, which says false when there is none left; a
// throw from it leaves the old file as it was.
void WriteFileAtomic(const std::string& path, const std::function<bool(std::string_view& piece)>& next);

}  // namespace ost
