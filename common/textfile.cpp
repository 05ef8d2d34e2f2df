/*
 * Reads whole files and cuts them into lines, and puts lines back together for writing. LineCursor
 * does the cutting; SplitLines and ReadScriptLines copy what it finds and differ in what a zero
 * byte ends. Opening, size limit and replacing are left to the sys functions.
 */
#include "common/textfile.h"

#include "common/errors.h"
#include "common/platform.h"

namespace ost {

void LineCursor::Advance() {
    // A line end that closes the text adds no empty line after it: "a\r\n" is one line,
    // "a\r\n\r\n" is two.
    if (next_ >= text_.size()) {
        atEnd_ = true;
        return;
    }
    std::size_t end = text_.find_first_of("\r\n", next_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(next_, end - next_);
    line_ = line_.substr(0, line_.find('\0'));  // a zero byte ends its line where the text goes on
    next_ = end;
    if (end < text_.size()) {
        next_ = end + 1;
        // CR LF is one line end; without this step its LF would count as an empty line.
        if (text_[end] == '\r' && next_ < text_.size() && text_[next_] == '\n') ++next_;
    }
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    for (LineCursor line(bytes); !line.AtEnd(); line.Advance()) lines.emplace_back(line.Line());
    return lines;
}

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    if (int err = sys::ReadWhole(path, bytes, kMaxTextFileBytes)) throw FileOpenError(path, err);
    return bytes;
}

std::vector<std::string> ReadLines(const std::string& path) {
    return SplitLines(ReadFileBytes(path));
}

std::vector<std::string> ReadScriptLines(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    std::vector<std::string> lines;
    for (LineCursor line(bytes, ZeroByte::EndsLine); !line.AtEnd(); line.Advance()) lines.emplace_back(line.Line());
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    // Two more per line for CR LF, so the text is built in one allocation.
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    sys::ReplaceWhole(path, bytes);
}

void WriteFileAtomic(const std::string& path, const std::function<bool(std::string_view& piece)>& next) {
    sys::ReplaceWhole(path, next);
}

}  // namespace ost
