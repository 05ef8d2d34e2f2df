/*
 * Reads lengths and fixed-size leading records of video files, opening and closing the file within
 * each call.
 */
#include "media/probe.h"

#include <cstring>

#include "common/fileio.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "media/locale.h"

namespace ost {

std::int64_t GetFileLength(const std::string& path) {
    InFile file(path);
    std::int64_t length = file.Length();
    file.Close();
    return length;
}

std::string GetFileSizeText(const std::string& path, const ILocale& locale) {
    return FormatGrouped(GetFileLength(path), locale.ThousandSeparator());
}

std::string getMovieHeader(const std::string& path) {
    if (!FileExists(path)) return {};
    unsigned char record[512];
    InFile file(path);
    file.ReadRecord(record, sizeof record);
    file.Close();
    // The explicit length of 8 keeps zero bytes from ending the string early.
    return std::string(reinterpret_cast<const char*>(record) + 108, 8);
}

bool testMovieHeader(const std::string& path, const std::string& codec) {
    if (!FileExists(path)) return false;
    unsigned char record[1024];
    InFile file(path);
    file.ReadRecord(record, sizeof record);
    file.Close();
    // `find` would report an empty code at position 0 of any text.
    if (codec.empty()) return false;
    char text[sizeof record];
    std::size_t n = 0;
    for (unsigned char b : record)
        if (b >= 32 && b < 232) text[n++] = static_cast<char>(b);
    // Dropped bytes close up, so "XV", a zero byte and "ID" match "XVID".
    return std::string_view(text, n).find(codec) != std::string_view::npos;
}

}  // namespace ost
