// The parts of the platform layer that are the same on every system, over its system calls.

#include <algorithm>
#include <cstdio>

#include "common/platform.h"

namespace ost::sys {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        const std::int64_t size = other.sizeAtOpen_;
        reset(other.release());
        sizeAtOpen_ = size;
    }
    return *this;
}

std::string TemporaryName(const std::string& target) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : target) h = (h ^ c) * 1099511628211ull;
    char buf[40];
    std::snprintf(buf, sizeof buf, ".~ostrevin-%016llx.tmp", static_cast<unsigned long long>(h));
    return buf;
}

std::string AllPieces(const NextPiece& next) {
    std::string all;
    for (std::string_view piece; next(piece);) all += piece;
    return all;
}

int ReadWhole(const std::string& path, std::string& bytes, std::uint64_t limit) {
    File f;
    if (int err = OpenForReading(path, f)) return err;
    if (static_cast<std::uint64_t>(f.SizeAtOpen()) > limit) return kFileTooLarge;
    bytes.assign(static_cast<std::size_t>(f.SizeAtOpen()), '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            // The file grew while we read it.
            if (bytes.size() >= limit) return kFileTooLarge;
            bytes.resize(std::min<std::uint64_t>(bytes.size() + 65536, limit));
        }
        std::size_t got = 0;
        if (int err = f.Read(bytes.data() + have, bytes.size() - have, got)) return err;
        if (got == 0) break;
        have += got;
    }
    bytes.resize(have);
    return 0;
}

}  // namespace ost::sys
