// The Format column's reader over files from a real muxer, and over every way they can be cut
// short or damaged.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "media/format.h"
#include "support/tempdir.h"

using namespace ost;
using ost::test::ReadAll;
using ost::test::TempDir;

namespace {

std::string Fixture(const char* name) {
    return std::string(OSTREVIN_MEDIA_DIR) + "/" + name;
}

struct Known {
    const char* file;
    const char* format;
};
const Known kKnown[] = {
    {"xvid.avi", "AVI XVID"},
    {"mjpeg.avi", "AVI MJPG"},
    {"h264-end.mp4", "MP4 avc1"},
    {"h264-front.mp4", "MP4 avc1"},
    {"hevc.mp4", "MP4 hvc1"},
    {"prores.mov", "MOV apcn"},
    {"audio-first.mkv", "MKV V_MPEG4/ISO/AVC"},
    {"vp9.webm", "WebM V_VP9"},
    {"audio.mp4", "MP4"},
    {"audio.mp3", ""},
};

// EBML pieces for hand-made Matroska files.
std::string Size(std::uint64_t n) {  // 8-byte size
    std::string s(8, '\0');
    s[0] = 0x01;
    for (int i = 7; i > 0; --i, n >>= 8) s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0xFF);
    return s;
}
std::string El(std::string id, const std::string& body) {
    return id + Size(body.size()) + body;
}
std::string TracksWithVideo() {
    return El("\x16\x54\xAE\x6B", El("\xAE", El("\x83", "\x02") + El("\x86", "A_AAC")) +
                                      El("\xAE", El("\x83", "\x01") + El("\x86", "V_MPEG4/ISO/AVC")));
}
// EBML header, then a segment of unknown size holding a SeekHead that points at the Tracks,
// then `between`, then the Tracks.
std::string TracksAtTheEnd(const std::string& between) {
    const std::string header = El("\x1A\x45\xDF\xA3", El("\x42\x82", "matroska"));
    const std::string seekHeadLength = El(
        "\x11\x4D\x9B\x74", El("\x4D\xBB", El("\x53\xAB", "\x16\x54\xAE\x6B") + El("\x53\xAC", std::string(8, '\0'))));
    const std::uint64_t position = seekHeadLength.size() + between.size();
    std::string pos(8, '\0');
    for (int i = 7, n = 0; i >= 0; --i, ++n)
        pos[static_cast<std::size_t>(i)] = static_cast<char>((position >> (8 * n)) & 0xFF);
    const std::string seekHead =
        El("\x11\x4D\x9B\x74", El("\x4D\xBB", El("\x53\xAB", "\x16\x54\xAE\x6B") + El("\x53\xAC", pos)));
    return header + std::string("\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12) + seekHead + between +
           TracksWithVideo();
}

}  // namespace

TEST(Format, KnownFiles) {
    for (const auto& k : kKnown) EXPECT_EQ(ReadFormat(Fixture(k.file)), k.format) << k.file;
    EXPECT_EQ(ReadFormat(OSTREVIN_MEDIA_DIR), "");
    EXPECT_EQ(ReadFormat(Fixture("missing.avi")), "");
    EXPECT_EQ(FormatCodecCode("MKV V_MPEG4/ISO/AVC"), "V_MPEG4/ISO/AVC");
    EXPECT_EQ(FormatCodecCode("MP4"), "");
}

TEST(Format, MatroskaTracksFoundThroughTheSeekHead) {
    // After a cluster, and beyond the first megabyte (a Void element of 2 MB).
    const std::string cluster = El("\x1F\x43\xB6\x75", std::string(300, '\x55'));
    EXPECT_EQ(FormatOfBytes(TracksAtTheEnd(cluster)), "MKV V_MPEG4/ISO/AVC");
    const std::string voidFill = El("\xEC", std::string(2 << 20, '\0'));
    EXPECT_EQ(FormatOfBytes(TracksAtTheEnd(voidFill)), "MKV V_MPEG4/ISO/AVC");
}

// What lies between the headers is passed by its size, never read: a movie box behind 1 GB of
// media (a sparse file) is found with the same few reads.
TEST(Format, MediaBeforeTheMovieBoxIsSkipped) {
    TempDir dir;
    const std::string small = ReadAll(Fixture("h264-end.mp4"));
    const std::size_t moov = small.find("moov") - 4;
    std::string mdat("\x00\x00\x00\x01mdat", 8);
    const std::uint64_t mdatSize = (1ull << 30) + 16;
    for (int i = 7; i >= 0; --i) mdat += static_cast<char>((mdatSize >> (8 * i)) & 0xFF);
    const std::string path = dir.Write("big.mp4", small.substr(0, 32) + mdat);  // the file type box, then media
    std::filesystem::resize_file(path, 32 + mdatSize);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fwrite(small.data() + moov, 1, small.size() - moov, f);
    std::fclose(f);
    EXPECT_EQ(ReadFormat(path), "MP4 avc1");
}

TEST(Format, DamagedFilesGiveAnEmptyOrPartialFormatNeverAnError) {
    std::mt19937 random(1215);
    for (const auto& k : kKnown) {
        SCOPED_TRACE(k.file);
        const std::string whole = ReadAll(Fixture(k.file));
        const MediaLength wholeLength = LengthOfBytes(whole);
        // Cut at every length up to 4 KB, then at random points.
        for (std::size_t n = 0; n < whole.size(); n += (n < 4096 ? 1 : 97)) {
            const std::string format = FormatOfBytes(std::string_view(whole).substr(0, n));
            EXPECT_TRUE(format.empty() || std::string(k.format).rfind(format.substr(0, 3), 0) == 0) << n << format;
            const MediaLength length = LengthOfBytes(std::string_view(whole).substr(0, n));
            EXPECT_TRUE(!length.frames || length.frames == wholeLength.frames) << n;
        }
        // Sizes and bytes set to huge and random values.
        for (int round = 0; round < 300; ++round) {
            std::string bad = whole;
            const int changes = 1 + static_cast<int>(random() % 4);
            for (int c = 0; c < changes; ++c) {
                const std::size_t at = random() % bad.size();
                const int kind = static_cast<int>(random() % 3);
                if (kind == 0) bad[at] = static_cast<char>(random());
                if (kind == 1)
                    for (std::size_t i = at; i < std::min(bad.size(), at + 4); ++i) bad[i] = '\xFF';
                if (kind == 2)
                    for (std::size_t i = at; i < std::min(bad.size(), at + 8); ++i) bad[i] = '\0';
            }
            (void)FormatOfBytes(bad);
            (void)LengthOfBytes(bad);
        }
    }
}

// A file's length as its headers say it: the frames where the container counts them, the
// duration where it says one; a file cut short of its headers says nothing.
TEST(Length, FramesOrDurationFromTheHeaders) {
    struct Case {
        const char* file;
        std::optional<std::uint64_t> frames;
        std::optional<double> seconds;
    } cases[] = {
        {"xvid.avi", 3, 0.6},        {"mjpeg.avi", 3, 0.6},   {"h264-end.mp4", {}, 0.6},
        {"h264-front.mp4", {}, 0.6}, {"prores.mov", {}, 0.2}, {"audio-first.mkv", {}, 0.528},
        {"vp9.webm", {}, 0.6},       {"audio.mp3", {}, {}},   {"missing.avi", {}, {}},
    };
    for (const Case& c : cases) {
        const MediaLength length = ReadLength(Fixture(c.file));
        EXPECT_EQ(length.frames, c.frames) << c.file;
        ASSERT_EQ(length.seconds.has_value(), c.seconds.has_value()) << c.file;
        if (c.seconds) {
            EXPECT_NEAR(*length.seconds, *c.seconds, 0.001) << c.file;
        }
    }
    const std::string whole = ReadAll(Fixture("xvid.avi"));
    EXPECT_EQ(LengthOfBytes(std::string_view(whole).substr(0, 40)).frames, std::nullopt);
}
