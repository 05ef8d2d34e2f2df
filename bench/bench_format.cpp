// The Format column's reader: a file with a 2-hour index costs what a 1 KB file costs, because
// an index is never read.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "benchsupport.h"
#include "media/format.h"

using namespace ost;
using ost::bench::Folder;
using ost::bench::Seconds;

namespace {

constexpr int kSamples = 180000;  // two hours at 25 frames a second

// Byte order is written out by shifts, so the result doesn't depend on the machine: the cast to
// char keeps the low eight bits, and 512 gives 00 00 02 00.
std::string Be32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}
std::string Le32(std::uint32_t n) {
    return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}
// The size in front counts the 8 bytes of size and type as well as the body, so a body of 100
// bytes is announced as 108. `type` must be four characters for that to hold.
std::string Box(const char* type, const std::string& body) {
    return Be32(static_cast<std::uint32_t>(body.size() + 8)) + type + body;
}
// Unlike in Box, the size leaves out the 8-byte header: a body of 56 bytes is announced as 56.
std::string Chunk(const char* id, const std::string& body) {
    return id + Le32(static_cast<std::uint32_t>(body.size())) + body + (body.size() % 2 ? "\0" : "");
}

// A track with a sample table of `samples` entries; `handler` "soun" or "vide".
std::string Trak(const char* handler, const char* entry, int samples) {
    // Built by count, because a literal of zeros would end at its first one.
    const std::string full(4, '\0');
    std::string sizes = full + Be32(0) + Be32(static_cast<std::uint32_t>(samples));
    // Four bytes a sample: 180,000 samples make 720,000 bytes here and as many again in the
    // offsets, for each of the two tracks.
    sizes.append(static_cast<std::size_t>(samples) * 4, '\x01');
    std::string offsets = full + Be32(static_cast<std::uint32_t>(samples));
    offsets.append(static_cast<std::size_t>(samples) * 4, '\x02');
    // The entry's 86 bytes are its own size field (4), the type in `entry` (4) and the 78 zeros; a
    // change to one must be carried into the number.
    const std::string stsd = full + Be32(1) + Be32(86) + entry + std::string(78, '\0');
    const std::string stbl = Box("stsd", stsd) + Box("stsz", sizes) + Box("stco", offsets);
    const std::string hdlr = full + Be32(0) + handler + std::string(12, '\0') + "handler";
    return Box("trak",
               Box("tkhd", std::string(84, '\0')) + Box("mdia", Box("mdhd", std::string(24, '\0')) + Box("hdlr", hdlr) +
                                                                    Box("minf", Box("stbl", stbl))));
}

// ftyp, the media, then the movie box with an audio track and the video track after it.
std::string Mp4(int samples, std::uint32_t mediaBytes) {
    const std::string ftyp = Box("ftyp", std::string("isom") + Be32(512) + "isomiso2avc1mp41");
    const std::string moov = Box(
        "moov", Box("mvhd", std::string(100, '\0')) + Trak("soun", "mp4a", samples) + Trak("vide", "avc1", samples));
    // With the movie box last, a reader has to get past the media, and then past the audio track's
    // tables, before it meets the video entry.
    return ftyp + Be32(mediaBytes + 8) + "mdat" + std::string(mediaBytes, '\0') + moov;
}

std::string Avi(int entries, std::uint32_t mediaBytes) {
    std::string strh = "vidsXVID" + std::string(48, '\0');
    // The 40 announced is the whole structure: 4 + 12 + 4 + 20, which puts the codec's name at
    // offset 16.
    std::string strf = Le32(40) + std::string(12, '\0') + "XVID" + std::string(20, '\0');
    std::string hdrl = "hdrl" + Chunk("avih", std::string(56, '\0')) +
                       Chunk("LIST", "strl" + Chunk("strh", strh) + Chunk("strf", strf));
    // An index entry takes 16 bytes, so 180,000 of them make 2,880,000.
    std::string idx1(static_cast<std::size_t>(entries) * 16, '\x03');
    std::string body =
        "AVI " + Chunk("LIST", hdrl) + Chunk("LIST", "movi" + std::string(mediaBytes, '\0')) + Chunk("idx1", idx1);
    return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Returns the seconds for all `times` reads together. A wrong answer ends the program, so a reader
// that gives up early can't pass for a fast one.
double TimeFormat(const std::string& path, const char* expected, int times) {
    return Seconds([&] {
        for (int i = 0; i < times; ++i)
            if (ReadFormat(path) != expected) std::abort();
    });
}

void BM_FormatOfLargeIndexes(benchmark::State& state) {
    Folder folder;
    const std::string bigMp4 = folder.Write("two hours.mp4", Mp4(kSamples, 8 << 20));
    const std::string smallMp4 = folder.Write("small.mp4", Mp4(4, 64));
    const std::string bigAvi = folder.Write("two hours.avi", Avi(kSamples, 8 << 20));
    const std::string smallAvi = folder.Write("small.avi", Avi(4, 64));
    // The ratios below are named for a 1 KB file, so the small files must stay near that size.
    if (std::filesystem::file_size(smallMp4) > 1200 || std::filesystem::file_size(smallAvi) > 1200) std::abort();
    double big = 0, small = 0, bigA = 0, smallA = 0;
    for (auto _ : state) {
        big += TimeFormat(bigMp4, "MP4 avc1", 2000);
        small += TimeFormat(smallMp4, "MP4 avc1", 2000);
        bigA += TimeFormat(bigAvi, "AVI XVID", 2000);
        smallA += TimeFormat(smallAvi, "AVI XVID", 2000);
        state.SetIterationTime(big);
    }
    // Both sums cover the same number of reads (5 iterations of 2000), so they divide directly; a
    // result near 1 means the index adds no cost.
    state.counters["mp4_ratio_to_1KB"] = big / small;
    state.counters["avi_ratio_to_1KB"] = bigA / smallA;
}
BENCHMARK(BM_FormatOfLargeIndexes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
