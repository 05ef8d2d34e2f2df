#pragma once
// What is in a video file: its container and its first video track's codec code ("AVI XVID",
// "MP4 avc1", "MKV V_MPEG4/ISO/AVC"), read from the headers alone. The work is bounded whatever
// the file's size: at most 64 reads and 256 KiB. Nothing here raises: a file that cannot be read
// or made sense of has an empty Format.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ost {

inline constexpr int kFormatMaxReads = 64;
inline constexpr std::size_t kFormatMaxBytes = 256 * 1024;

// Bytes of a file, read at given places.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `size` bytes at `offset` into `buf`; the number read, 0 at the end or on a failure.
    virtual std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t size) = 0;
};

std::string ReadFormat(const std::string& path) noexcept;
std::string ReadFormat(IByteSource& source) noexcept;
std::string FormatOfBytes(std::string_view bytes) noexcept;

// How long a video is, from its headers alone: the frames of its first video stream where the
// container counts them (AVI), its duration where it says one. Absent where not said.
struct MediaLength {
    std::optional<std::uint64_t> frames;
    std::optional<double> seconds;
};
MediaLength ReadLength(const std::string& path) noexcept;
MediaLength ReadLength(IByteSource& source) noexcept;
MediaLength LengthOfBytes(std::string_view bytes) noexcept;

// The codec code of a Format text: what follows the container's name; "" when there is none.
std::string_view FormatCodecCode(std::string_view format);

}  // namespace ost
