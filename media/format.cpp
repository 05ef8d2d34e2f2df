/*
 * Works out a video's container name, codec code and length from its header bytes, for AVI, ISO
 * base media, and Matroska or WebM. ReadFormat and ReadLength put a fresh Reader over a byte
 * source, match the opening bytes against these families and hand over to the family's own walker.
 * The walkers step through nested chunks, boxes or elements by their declared sizes, and clip or
 * refuse a size that leaves its parent. Their reads share the Reader's budget and cached blocks,
 * so a spent budget looks to them like the end of the file. A walker that can go no further
 * returns what it has established, such as the container's name alone.
 */
#include "media/format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "common/platform.h"

namespace ost {

namespace {

// Reads through a few cached blocks, so that the many small headers of a container cost few
// reads, and refuses to go past the budget.
class Reader {
public:
    // The size is taken once, and the later bounds checks use that value. The source is borrowed
    // and must outlive the Reader.
    explicit Reader(IByteSource& source) : source_(source), size_(source.Size()) {}

    std::uint64_t Size() const { return size_; }

    // The `n` bytes at `offset`, or nothing when the file ends first or the budget is spent.
    std::optional<std::string_view> Get(std::uint64_t offset, std::size_t n) {
        // Testing the offset first keeps the subtraction from wrapping, and comparing `n` with
        // what is left avoids the overflow that `offset + n` could have.
        if (offset > size_ || n > size_ - offset) return std::nullopt;
        // A cached block serves a request that lies wholly inside it, at no cost to the budget. A
        // request that straddles two cached blocks is read afresh as a block of its own.
        for (const Block& b : blocks_)
            if (offset >= b.start && offset + n <= b.start + b.data.size())
                return std::string_view(b.data).substr(static_cast<std::size_t>(offset - b.start), n);
        // A small request is widened to a whole block, so the headers that follow it are likely to
        // be cached already; a larger one is read at its own length. Near the end of the file the
        // length is cut to what remains.
        const std::size_t want = std::max<std::size_t>(n, kBlock);
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - offset));
        // The charge is made before the read, so a failed read spends budget too. With 4096-byte
        // blocks both limits meet at the same point: 64 reads of 4096 bytes are exactly 256 KiB.
        if (reads_ >= kFormatMaxReads || bytes_ + length > kFormatMaxBytes) return std::nullopt;
        ++reads_;
        bytes_ += length;
        Block block{offset, std::string(length, '\0')};
        std::size_t got = source_.ReadAt(offset, block.data.data(), length);
        // A short read still counts when it covers the `n` bytes asked for, and the block then
        // keeps just the bytes that arrived. Otherwise nothing is cached.
        block.data.resize(got);
        if (got < n) return std::nullopt;
        // The block loaded longest ago goes first, however recently it was used.
        if (blocks_.size() == kBlocks) blocks_.erase(blocks_.begin());
        blocks_.push_back(std::move(block));
        const Block& b = blocks_.back();
        // The view points into the cached block. A later Get may move or drop that block, so
        // callers take what they need from a view before they call Get again.
        return std::string_view(b.data).substr(0, n);
    }

private:
    static constexpr std::size_t kBlock = 4096;
    static constexpr std::size_t kBlocks = 8;
    struct Block {
        std::uint64_t start;
        std::string data;
    };
    IByteSource& source_;
    std::uint64_t size_;
    std::vector<Block> blocks_;
    int reads_ = 0;
    std::size_t bytes_ = 0;
};

// The caller must have checked that four bytes exist from `at`. Going through unsigned char keeps
// a byte of 0x80 or more from being sign-extended over the higher bits.
std::uint32_t Be32(std::string_view b, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::uint64_t Be64(std::string_view b, std::size_t at) {
    return (static_cast<std::uint64_t>(Be32(b, at)) << 32) | Be32(b, at + 4);
}

// RIFF stores its numbers low byte first: the bytes 10 00 00 00 (hex) give 16 here, where Be32
// would give 0x10000000.
std::uint32_t Le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// A code as it may be shown: printable ASCII, trailing spaces and zeros taken off; "" otherwise.
std::string Code(std::string_view raw) {
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\0')) raw.remove_suffix(1);
    // A space inside the code is refused as well, so a Format text has a single space, the one
    // Join puts in, and FormatCodecCode can split there.
    for (char c : raw)
        if (c < 33 || c > 126) return {};
    return std::string(raw);
}

// With no code the container's name stands alone, without a trailing space.
std::string Join(const char* container, const std::string& code) {
    return code.empty() ? std::string(container) : std::string(container) + " " + code;
}

// ---- AVI: RIFF chunks, the first stream header of type "vids" --------------------------------

// Calls `visit(id, content)` for each chunk in `body`, walked by its sizes.
template <typename Visit>
void ForEachChunk(std::string_view body, Visit visit) {
    // The loop needs a full 8-byte header (id and size) to go on, so a few stray bytes at the end
    // are ignored.
    for (std::size_t at = 0; at + 8 <= body.size();) {
        const std::uint64_t size = Le32(body, at + 4);
        // A size that runs past the body is clipped, so a truncated last chunk is still visited
        // with the bytes there are.
        const std::size_t content = static_cast<std::size_t>(std::min<std::uint64_t>(size, body.size() - at - 8));
        // A visitor that returns true ends the walk.
        if (visit(body.substr(at, 4), body.substr(at + 8, content))) return;
        // RIFF pads an odd chunk to an even length, and the pad byte is not in its size: a chunk
        // of size 5 moves `at` on by 8 + 5 + 1 = 14.
        at += 8 + content + (size & 1);
    }
}

std::string AviFormat(Reader& r) {
    // The stream headers live in the "hdrl" list, the first chunk after the RIFF header.
    auto hdrl = r.Get(12, 12);
    if (!hdrl || hdrl->substr(0, 4) != "LIST" || hdrl->substr(8, 4) != "hdrl") return "AVI";
    const std::uint64_t size = Le32(*hdrl, 4);
    if (size < 4) return "AVI";
    // The list's size includes the four bytes of "hdrl", already read, hence `size - 4`. The first
    // Get reached byte 24, so `r.Size() - 24` cannot wrap. The 64 KiB cap keeps one huge list from
    // using up the budget.
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>({size - 4, r.Size() - 24, 64 * 1024}));
    auto body = r.Get(24, span);
    if (!body) return "AVI";
    std::string format = "AVI";
    ForEachChunk(*body, [&](std::string_view id, std::string_view list) {
        if (id != "LIST" || list.size() < 4 || list.substr(0, 4) != "strl") return false;
        // The facts are gathered over the whole stream list and judged afterwards, because the
        // stream's type and its format sit in separate chunks.
        bool video = false;
        std::string handler, compression;
        ForEachChunk(list.substr(4), [&](std::string_view chunk, std::string_view content) {
            if (chunk == "strh" && content.size() >= 8) {
                video = content.substr(0, 4) == "vids";
                handler = Code(content.substr(4, 4));
            } else if (chunk == "strf" && content.size() >= 20) {
                // Offset 16 is the compression field of the bitmap header that a video stream has
                // here. For another kind of stream these bytes mean something else, but the result
                // is then dropped with the stream.
                compression = Code(content.substr(16, 4));
            }
            return false;
        });
        if (!video) return false;
        // The handler wins when it is printable; a handler of four zeros becomes "" and the
        // compression code takes its place. If both are empty the result is plain "AVI".
        format = Join("AVI", handler.empty() ? compression : handler);
        return true;
    });
    return format;
}

// The frames of the first video stream: OpenDML's count of the whole file where there is one (the
// main header counts its first part only), else the stream's own length, else the main header's.
MediaLength AviLength(Reader& r) {
    MediaLength length;
    auto hdrl = r.Get(12, 12);
    if (!hdrl || hdrl->substr(0, 4) != "LIST" || hdrl->substr(8, 4) != "hdrl") return length;
    const std::uint64_t size = Le32(*hdrl, 4);
    if (size < 4) return length;
    const std::size_t span = static_cast<std::size_t>(std::min<std::uint64_t>({size - 4, r.Size() - 24, 64 * 1024}));
    auto body = r.Get(24, span);
    if (!body) return length;
    std::optional<std::uint32_t> mainFrames, streamFrames, wholeFrames;
    std::uint32_t microseconds = 0, scale = 0, rate = 0;
    bool videoSeen = false;
    // This visitor returns false throughout, since the "odml" list with the whole-file count may
    // come after the stream lists.
    ForEachChunk(*body, [&](std::string_view id, std::string_view content) {
        if (id == "avih" && content.size() >= 20) {
            microseconds = Le32(content, 0);
            mainFrames = Le32(content, 16);
        } else if (id == "LIST" && content.size() >= 4 && content.substr(0, 4) == "strl" && !videoSeen) {
            ForEachChunk(content.substr(4), [&](std::string_view chunk, std::string_view header) {
                // The length field ends at byte 36, so a shorter header is passed over, and
                // `videoSeen` stays false for a later stream to fill.
                if (chunk != "strh" || header.size() < 36 || header.substr(0, 4) != "vids") return false;
                videoSeen = true;
                scale = Le32(header, 20);
                rate = Le32(header, 24);
                streamFrames = Le32(header, 32);
                return true;
            });
        } else if (id == "LIST" && content.size() >= 4 && content.substr(0, 4) == "odml") {
            ForEachChunk(content.substr(4), [&](std::string_view chunk, std::string_view header) {
                if (chunk == "dmlh" && header.size() >= 4) wholeFrames = Le32(header, 0);
                return false;
            });
        }
        return false;
    });
    // A count of zero is treated as not given and the next source is tried.
    const std::optional<std::uint32_t> frames = wholeFrames && *wholeFrames > 0     ? wholeFrames
                                                : streamFrames && *streamFrames > 0 ? streamFrames
                                                                                    : mainFrames;
    if (!frames || *frames == 0) return length;
    length.frames = *frames;
    // One frame lasts scale / rate seconds: 300 frames at scale 1001 and rate 30000 give 10.01 s.
    // Without a usable rate the main header's microseconds per frame serve: 2500 frames of 40000
    // give 100 s. The product is formed in double, as it could overflow 32 bits.
    if (rate > 0 && scale > 0)
        length.seconds = static_cast<double>(*frames) * scale / rate;
    else if (microseconds > 0)
        length.seconds = static_cast<double>(*frames) * microseconds / 1e6;
    return length;
}

// ---- ISO base media (MP4, MOV, M4V, 3GP): boxes down to the first video track's sample entry --

struct Box {
    // Absolute file offsets; `end` is one past the box's last byte and so the start of its next
    // sibling.
    std::uint64_t start = 0, payload = 0, end = 0;  // payload: where its content begins
    std::string type;
};

// The box whose header is at `at`, within a parent that ends at `limit`.
std::optional<Box> BoxAt(Reader& r, std::uint64_t at, std::uint64_t limit) {
    if (at >= limit || limit - at < 8) return std::nullopt;
    auto h = r.Get(at, 8);
    if (!h) return std::nullopt;
    Box box;
    box.start = at;
    box.type = std::string(h->substr(4, 4));
    std::uint64_t size = Be32(*h, 0);
    box.payload = at + 8;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long instead of 8.
    if (size == 1) {
        auto large = r.Get(at + 8, 8);
        if (!large) return std::nullopt;
        size = Be64(*large, 0);
        box.payload = at + 16;
    } else if (size == 0) {
        size = limit - at;  // to the end of what holds it
    }
    // A box must hold at least its own header and stay within its parent. The first rule makes
    // each step of a walk move forward, so the loops end; the second keeps `at + size` from
    // overflowing. At 100 with size 24, the payload starts at 108 and the end is 124.
    if (size < box.payload - at || size > limit - at) return std::nullopt;
    box.end = at + size;
    return box;
}

// The first child of type `type` inside [from, to).
std::optional<Box> Child(Reader& r, std::uint64_t from, std::uint64_t to, std::string_view type) {
    for (std::uint64_t at = from; at < to;) {
        auto box = BoxAt(r, at, to);
        // A malformed box ends the search, as its end is unknown; callers see the same answer as
        // for a missing child.
        if (!box) return std::nullopt;
        if (box->type == type) return box;
        at = box->end;
    }
    return std::nullopt;
}

std::string IsoContainer(Reader& r, const Box& first) {
    if (first.type != "ftyp") return "MOV";  // QuickTime files older than the file type box
    // The first four bytes of the payload are the major brand. 3GP brands are matched by three
    // letters, because the fourth character varies with the release.
    auto brand = r.Get(first.payload, 4);
    if (!brand) return "MP4";
    if (*brand == "qt  ") return "MOV";
    if (brand->substr(0, 3) == "3gp" || brand->substr(0, 3) == "3g2") return "3GP";
    if (brand->substr(0, 3) == "M4V") return "M4V";
    return "MP4";
}

// Has three kinds of answer: "" lets the caller go on to the next track, "?" says the track is
// video but its sample entry can't be reached, and anything else is the code.
std::string VideoSampleEntry(Reader& r, const Box& trak) {
    auto mdia = Child(r, trak.payload, trak.end, "mdia");
    if (!mdia) return {};
    auto hdlr = Child(r, mdia->payload, mdia->end, "hdlr");
    // Version and flags (4 bytes) and a reserved field (4) come before the handler type, so 12
    // bytes are needed and the type is at offset 8.
    if (!hdlr || hdlr->end - hdlr->payload < 12) return {};
    auto handler = r.Get(hdlr->payload + 8, 4);
    if (!handler || *handler != "vide") return {};
    auto minf = Child(r, mdia->payload, mdia->end, "minf");
    if (!minf) return "?";
    auto stbl = Child(r, minf->payload, minf->end, "stbl");
    if (!stbl) return "?";
    auto stsd = Child(r, stbl->payload, stbl->end, "stsd");
    // Eight bytes of version, flags and entry count, then the first entry's size and type: 16 in
    // all. The type, such as "avc1", is the codec code.
    if (!stsd || stsd->end - stsd->payload < 16) return "?";
    auto entry = r.Get(stsd->payload + 8, 8);
    if (!entry) return "?";
    return Code(entry->substr(4, 4));
}

std::string IsoFormat(Reader& r) {
    auto first = BoxAt(r, 0, r.Size());
    if (!first) return {};
    const std::string container = IsoContainer(r, *first);
    // The movie box is often at the end: the boxes before it are passed by their sizes.
    std::optional<Box> moov;
    // Passing a box takes its header alone, so a media box of many gigabytes costs no more than a
    // small one.
    for (std::uint64_t at = 0; at < r.Size();) {
        auto box = BoxAt(r, at, r.Size());
        if (!box) break;
        if (box->type == "moov") {
            moov = box;
            break;
        }
        at = box->end;
    }
    if (!moov) return container;
    for (std::uint64_t at = moov->payload; at < moov->end;) {
        auto box = BoxAt(r, at, moov->end);
        if (!box) break;
        if (box->type == "trak") {
            std::string code = VideoSampleEntry(r, *box);
            if (code == "?") return container;  // a video track without a readable sample entry
            if (!code.empty()) return container + " " + code;
        }
        at = box->end;
    }
    return container;
}

// The movie header's duration.
MediaLength IsoLength(Reader& r) {
    MediaLength length;
    for (std::uint64_t at = 0; at < r.Size();) {
        auto box = BoxAt(r, at, r.Size());
        if (!box) break;
        if (box->type == "moov") {
            auto mvhd = Child(r, box->payload, box->end, "mvhd");
            if (!mvhd) break;
            auto version = r.Get(mvhd->payload, 1);
            if (!version) break;
            // Version 1 of the header has 64-bit times. Version 0 has 4 + 4 + 4 = 12 bytes before
            // the timescale, version 1 has 4 + 8 + 8 = 20; the duration follows the timescale in
            // both.
            const bool wide = (*version)[0] == 1;
            auto fields = r.Get(mvhd->payload + (wide ? 20 : 12), wide ? 12 : 8);
            if (!fields || mvhd->payload + (wide ? 32 : 20) > mvhd->end) break;
            const std::uint32_t timescale = Be32(*fields, 0);
            const std::uint64_t duration = wide ? Be64(*fields, 4) : Be32(*fields, 4);
            // All ones, in the width of the field, is the standard's mark for a duration that
            // can't be determined; zero is taken as not said either.
            const bool unknown = duration == 0 || duration == (wide ? ~0ull : 0xFFFFFFFFull);
            // The duration counts timescale units: 6000 at a timescale of 600 is 10 s.
            if (timescale > 0 && !unknown) length.seconds = static_cast<double>(duration) / timescale;
            break;
        }
        at = box->end;
    }
    return length;
}

bool LooksIso(Reader& r) {
    auto h = r.Get(0, 8);
    if (!h) return false;
    // Types other than "ftyp" are accepted because older QuickTime files may begin directly with
    // the movie, its media or padding.
    static constexpr std::array<std::string_view, 6> kFirst = {"ftyp", "moov", "mdat", "free", "wide", "skip"};
    const std::string_view type = h->substr(4, 4);
    return std::find(kFirst.begin(), kFirst.end(), type) != kFirst.end();
}

// ---- Matroska and WebM: EBML elements down to the first video track's codec ------------------

constexpr std::uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067, kSeekHead = 0x114D9B74,
                        kSeek = 0x4DBB, kSeekId = 0x53AB, kSeekPosition = 0x53AC, kTracks = 0x1654AE6B,
                        kTrackEntry = 0xAE, kTrackType = 0x83, kCodecId = 0x86, kCluster = 0x1F43B675;
// No real size can equal this mark, since an EBML size carries at most 56 value bits.
constexpr std::uint64_t kUnknown = ~0ull;

struct Element {
    std::uint32_t id = 0;
    std::uint64_t data = 0, size = 0;  // size kUnknown: to the end of what holds it
    // The sum can't overflow for an element from ElementAt, which has checked a known size against
    // its limit.
    std::uint64_t End(std::uint64_t limit) const { return size == kUnknown ? limit : data + size; }
};

// A variable-length number at `b[at]`: its length, 0 when malformed. `keepMarker` for IDs.
std::size_t VarInt(std::string_view b, std::size_t at, bool keepMarker, std::uint64_t& value) {
    if (at >= b.size()) return 0;
    const auto first = static_cast<unsigned char>(b[at]);
    // The zero bits before the first 1 give the length: 0x82 is one byte, 0x40 0x02 is two, and
    // both hold 2 once the marker bit is off. A first byte of 0 leaves `length` at 9, which is
    // refused below.
    std::size_t length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + length > b.size()) return 0;
    // IDs keep the marker bit, so they compare directly with constants such as kEbml; sizes lose
    // it.
    value = keepMarker ? first : (first & (0xFF >> length));
    bool allOnes = value == static_cast<std::uint64_t>(0xFF >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(b[at + i]);
        value = (value << 8) | byte;
        allOnes = allOnes && byte == 0xFF;
    }
    // A size with all its value bits set, for example the single byte 0xFF, means unknown in EBML.
    if (!keepMarker && allOnes) value = kUnknown;
    return length;
}

std::optional<Element> ElementAt(Reader& r, std::uint64_t at, std::uint64_t limit) {
    if (at >= limit) return std::nullopt;
    // Twelve bytes hold the longest header accepted, an ID of 4 and a size of 8. Near the end of
    // the file fewer are asked for, so that a short last element can still be read.
    auto h = r.Get(at, static_cast<std::size_t>(std::min<std::uint64_t>(12, r.Size() - at)));
    if (!h) return std::nullopt;
    std::uint64_t id = 0, size = 0;
    const std::size_t idLength = VarInt(*h, 0, true, id);
    if (idLength == 0 || idLength > 4) return std::nullopt;
    const std::size_t sizeLength = VarInt(*h, idLength, false, size);
    if (sizeLength == 0) return std::nullopt;
    Element e{static_cast<std::uint32_t>(id), at + idLength + sizeLength, size};
    // `data > limit` is tested first so that the subtraction can't wrap. An unknown size passes,
    // and each caller decides whether it can go on without one.
    if (e.data > limit || (size != kUnknown && size > limit - e.data)) return std::nullopt;
    return e;
}

std::optional<std::uint64_t> UnsignedOf(Reader& r, const Element& e) {
    // More than eight bytes would not fit the result. An element of size zero reads as 0.
    if (e.size == kUnknown || e.size > 8) return std::nullopt;
    auto b = r.Get(e.data, static_cast<std::size_t>(e.size));
    if (!b) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : *b) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

std::string StringOf(Reader& r, const Element& e) {
    if (e.size == kUnknown || e.size > 256) return {};
    auto b = r.Get(e.data, static_cast<std::size_t>(e.size));
    if (!b) return {};
    std::string_view s = *b;
    // EBML strings may be padded with zeros, so the text ends at the first one; without one the
    // whole content is taken.
    return std::string(s.substr(0, s.find('\0')));
}

// The codec of the first track of type 1 (video) in a Tracks element.
std::optional<std::string> VideoCodecIn(Reader& r, const Element& tracks, std::uint64_t limit) {
    const std::uint64_t end = tracks.End(limit);
    for (std::uint64_t at = tracks.data; at < end;) {
        auto entry = ElementAt(r, at, end);
        // Nothing is returned when the walk breaks, an empty string when it finishes without a
        // video track. Both callers end up with the container's name alone.
        if (!entry || entry->size == kUnknown) return std::nullopt;
        if (entry->id == kTrackEntry) {
            // The type and the codec may come in either order, so the entry is judged once its
            // children have been read. A bad child ends that reading but keeps what was found
            // before it.
            std::optional<std::uint64_t> type;
            std::string codec;
            for (std::uint64_t in = entry->data; in < entry->End(end);) {
                auto e = ElementAt(r, in, entry->End(end));
                if (!e || e->size == kUnknown) break;
                if (e->id == kTrackType) type = UnsignedOf(r, *e);
                if (e->id == kCodecId) codec = Code(StringOf(r, *e));
                in = e->End(end);
            }
            if (type == 1u) return codec;
        }
        at = entry->End(end);
    }
    return std::string();
}

// Where the SeekHead says the Tracks element is, relative to the segment's data.
std::optional<std::uint64_t> TracksFromSeekHead(Reader& r, const Element& seekHead, std::uint64_t limit) {
    const std::uint64_t end = seekHead.End(limit);
    for (std::uint64_t at = seekHead.data; at < end;) {
        auto seek = ElementAt(r, at, end);
        if (!seek || seek->size == kUnknown) return std::nullopt;
        if (seek->id == kSeek) {
            std::optional<std::uint64_t> id, position;
            for (std::uint64_t in = seek->data; in < seek->End(end);) {
                auto e = ElementAt(r, in, seek->End(end));
                if (!e || e->size == kUnknown) break;
                // The content is the target's ID with its marker bit, so reading it as a plain
                // number gives a value that compares with kTracks.
                if (e->id == kSeekId) id = UnsignedOf(r, *e);
                if (e->id == kSeekPosition) position = UnsignedOf(r, *e);
                in = e->End(end);
            }
            if (id == kTracks && position) return position;
        }
        at = seek->End(end);
    }
    return std::nullopt;
}

std::string MatroskaFormat(Reader& r) {
    auto header = ElementAt(r, 0, r.Size());
    if (!header || header->id != kEbml || header->size == kUnknown) return {};
    std::string docType;
    for (std::uint64_t at = header->data; at < header->End(r.Size());) {
        auto e = ElementAt(r, at, header->End(r.Size()));
        if (!e || e->size == kUnknown) break;
        if (e->id == kDocType) docType = StringOf(r, *e);
        at = e->End(r.Size());
    }
    // EBML is also used for other kinds of document; one with a different DocType gets an empty
    // Format.
    const char* container = docType == "webm" ? "WebM" : docType == "matroska" ? "MKV" : nullptr;
    if (container == nullptr) return {};

    auto segment = ElementAt(r, header->End(r.Size()), r.Size());
    if (!segment || segment->id != kSegment) return container;
    const std::uint64_t end = segment->End(r.Size());
    std::optional<Element> seekHead;
    constexpr std::uint64_t kNear = 1 << 20;  // Tracks beyond this are found through the SeekHead
    for (std::uint64_t at = segment->data; at < end && at - segment->data < kNear;) {
        auto e = ElementAt(r, at, end);
        if (!e) break;
        if (e->id == kTracks) {
            auto codec = VideoCodecIn(r, *e, end);
            return codec ? Join(container, *codec) : std::string(container);
        }
        // The SeekHead is kept for later, in case the walk stops before it meets Tracks.
        if (e->id == kSeekHead && !seekHead) seekHead = e;
        // This comes after the test for Tracks, so a Tracks element of unknown size is still read,
        // up to the segment's end.
        if (e->id == kCluster || e->size == kUnknown) break;  // the media has begun
        at = e->End(end);
    }
    if (!seekHead) return container;
    auto position = TracksFromSeekHead(r, *seekHead, end);
    // The position counts from the segment's data and not from the start of the file. Bounding it
    // here keeps the addition below from wrapping.
    if (!position || *position > end - segment->data) return container;
    auto tracks = ElementAt(r, segment->data + *position, end);
    // The offset comes from the file, so the element found there must prove to be Tracks before it
    // is read as such.
    if (!tracks || tracks->id != kTracks) return container;
    auto codec = VideoCodecIn(r, *tracks, end);
    return codec ? Join(container, *codec) : std::string(container);
}

// A float element's value (4 or 8 bytes, big-endian).
std::optional<double> FloatOf(Reader& r, const Element& e) {
    if (e.size != 4 && e.size != 8) return std::nullopt;
    auto b = r.Get(e.data, static_cast<std::size_t>(e.size));
    if (!b) return std::nullopt;
    if (e.size == 4) {
        const std::uint32_t bits = Be32(*b, 0);
        float f;
        // Copying the bits reinterprets them without breaking the aliasing rules that a pointer
        // cast would.
        std::memcpy(&f, &bits, sizeof f);
        return static_cast<double>(f);
    }
    const std::uint64_t bits = Be64(*b, 0);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The segment's Info: its duration in units of its timestamp scale.
MediaLength MatroskaLength(Reader& r) {
    constexpr std::uint32_t kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1, kDuration = 0x4489;
    MediaLength length;
    auto header = ElementAt(r, 0, r.Size());
    if (!header || header->id != kEbml || header->size == kUnknown) return length;
    auto segment = ElementAt(r, header->End(r.Size()), r.Size());
    if (!segment || segment->id != kSegment) return length;
    const std::uint64_t end = segment->End(r.Size());
    constexpr std::uint64_t kNear = 1 << 20;
    for (std::uint64_t at = segment->data; at < end && at - segment->data < kNear;) {
        auto e = ElementAt(r, at, end);
        // This walk doesn't use the SeekHead: an Info element after the first cluster, or beyond
        // the first mebibyte, leaves the length absent.
        if (!e || e->id == kCluster || e->size == kUnknown) break;
        if (e->id == kInfo) {
            // A million nanoseconds makes the default unit one millisecond. A stored scale of zero
            // is ignored in its favour.
            std::uint64_t scale = 1000000;  // nanoseconds per unit, unless said
            std::optional<double> duration;
            for (std::uint64_t in = e->data; in < e->End(end);) {
                auto f = ElementAt(r, in, e->End(end));
                if (!f || f->size == kUnknown) break;
                if (f->id == kTimestampScale)
                    if (auto v = UnsignedOf(r, *f); v && *v > 0) scale = *v;
                if (f->id == kDuration) duration = FloatOf(r, *f);
                in = f->End(end);
            }
            // The comparisons also turn away NaN and infinity. A duration of 5000 at the default
            // scale is 5000 * 1000000 / 1e9 = 5 s.
            if (duration && *duration > 0 && *duration < 1e300) length.seconds = *duration * scale / 1e9;
            break;
        }
        at = e->End(end);
    }
    return length;
}

class FileSource : public IByteSource {
public:
    explicit FileSource(sys::File& file) : file_(file) {}
    std::uint64_t Size() const override {
        // A size that is not above zero is reported as 0, so the cast can't turn a negative number
        // into a huge one.
        return file_.SizeAtOpen() > 0 ? static_cast<std::uint64_t>(file_.SizeAtOpen()) : 0;
    }
    std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t size) override {
        std::size_t have = 0;
        // One read may deliver less than was asked, so reading goes on until the buffer is full.
        // An error or an end of file stops it, and the bytes already gathered are still reported.
        while (have < size) {
            std::size_t got = 0;
            if (file_.ReadAt(static_cast<std::int64_t>(offset + have), static_cast<char*>(buf) + have, size - have,
                             got) != 0 ||
                got == 0)
                break;
            have += got;
        }
        return have;
    }

private:
    sys::File& file_;
};

class MemorySource : public IByteSource {
public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    std::size_t ReadAt(std::uint64_t offset, void* buf, std::size_t size) override {
        // Reading at or past the end gives 0, and the test keeps the subtraction below from
        // wrapping.
        if (offset >= bytes_.size()) return 0;
        const std::size_t n = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buf, bytes_.data() + offset, n);
        return n;
    }

private:
    // A view without ownership: the caller's bytes must stay alive while the source is in use.
    std::string_view bytes_;
};

}  // namespace

std::string ReadFormat(IByteSource& source) noexcept {
    try {
        Reader r(source);
        // Asking for no more than the file holds lets one of 8 to 11 bytes pass on to the tests
        // that need just 8.
        auto magic = r.Get(0, std::min<std::uint64_t>(12, r.Size()));
        if (!magic || magic->size() < 8) return {};
        // Bytes 4 to 7 are the RIFF size and are not compared. The form type is, since WAV and
        // other files also start with "RIFF".
        if (magic->size() >= 12 && magic->substr(0, 4) == "RIFF" && magic->substr(8, 4) == "AVI ") return AviFormat(r);
        if (Be32(*magic, 0) == kEbml) return MatroskaFormat(r);
        if (LooksIso(r)) return IsoFormat(r);
        return {};
    } catch (...) {
        return {};  // out of memory or the like: the Format stays empty, as for any other file
    }
}

std::string ReadFormat(const std::string& path) noexcept {
    // Declared before the source that refers to it, so it is destroyed after it.
    sys::File file;
    if (sys::OpenForReading(path, file) != 0) return {};
    FileSource source(file);
    return ReadFormat(source);
}

std::string FormatOfBytes(std::string_view bytes) noexcept {
    MemorySource source(bytes);
    return ReadFormat(source);
}

MediaLength ReadLength(IByteSource& source) noexcept {
    try {
        // A Reader of its own, so asking for both the format and the length of one file may spend
        // the budget twice.
        Reader r(source);
        auto magic = r.Get(0, std::min<std::uint64_t>(12, r.Size()));
        if (!magic || magic->size() < 8) return {};
        if (magic->size() >= 12 && magic->substr(0, 4) == "RIFF" && magic->substr(8, 4) == "AVI ") return AviLength(r);
        if (Be32(*magic, 0) == kEbml) return MatroskaLength(r);
        if (LooksIso(r)) return IsoLength(r);
        return {};
    } catch (...) {
        return {};
    }
}

MediaLength ReadLength(const std::string& path) noexcept {
    sys::File file;
    if (sys::OpenForReading(path, file) != 0) return {};
    FileSource source(file);
    return ReadLength(source);
}

MediaLength LengthOfBytes(std::string_view bytes) noexcept {
    MemorySource source(bytes);
    return ReadLength(source);
}

// The result is a view into `format`, so the caller's text must outlive it. "MKV V_MPEG4/ISO/AVC"
// gives "V_MPEG4/ISO/AVC", and "AVI" gives an empty view.
std::string_view FormatCodecCode(std::string_view format) {
    const std::size_t space = format.find(' ');
    return space == std::string_view::npos ? std::string_view() : format.substr(space + 1);
}

}  // namespace ost
