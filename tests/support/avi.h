#pragma once
// The one AVI maker of the tests, the demo and the benchmarks: an AVI start as a muxer writes it,
// the first stream header's type and handler at offsets 108 to 115.

#include <cstdint>
#include <string>

namespace ost::test {

// Padded with zero bytes to `size` (at least 120).
inline std::string AviHeader(const std::string& type, const std::string& handler, std::size_t size = 2048) {
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    };
    std::string h = "RIFF" + u32(static_cast<std::uint32_t>(size - 8)) + "AVI " + "LIST" + u32(1000) + "hdrl" + "avih" +
                    u32(56) + std::string(56, '\0') + "LIST" + u32(500) + "strl" + "strh" + u32(56) + type + handler;
    h.resize(size, '\0');
    return h;
}

}  // namespace ost::test
