#pragma once
// What the tool reads of a video file: its length, its "Size" and "Codec" texts, and whether its
// first kilobyte holds a codec code. Every call opens, reads and closes the file anew.

#include <cstdint>
#include <string>

namespace ost {

class ILocale;

std::int64_t GetFileLength(const std::string& path);
std::string GetFileSizeText(const std::string& path, const ILocale& locale);
// The 8 bytes at offsets 108 to 115, zero bytes included; empty when no file is there.
std::string getMovieHeader(const std::string& path);
// Whether `codec` occurs in the first 1024 bytes once every byte below 32 or from 232 up is
// dropped; no for a missing file and for an empty code.
bool testMovieHeader(const std::string& path, const std::string& codec);

}  // namespace ost
