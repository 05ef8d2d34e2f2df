// The parts of the platform layer that are the same on every system, over its system calls.

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "common/errors.h"
#include "common/platform.h"

namespace ost::sys {

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        const std::int64_t size = other.sizeAtOpen_;
        reset(other.release());
        // Set after reset, which forgets the size along with the handle it closes.
        sizeAtOpen_ = size;
    }
    return *this;
}

namespace {

// The 64-bit FNV-1a hash, wrapping on overflow. Its values outlive the process in temporary names
// and journals, so a changed hash would no longer find leftovers or accept journals of earlier
// runs.
std::uint64_t Fnv(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

const char kJournalHead[] = "ostrevin in-place rewrite 1\n";

// The journal's record: its head, the target, the length and hash of the bytes, the bytes.
std::string JournalHeadOf(const std::string& path, std::string_view bytes) {
    char numbers[48];
    // Always 34 characters: two numbers of 16 hex digits, a space and a newline. FinishInPlace
    // relies on that width.
    std::snprintf(numbers, sizeof numbers, "%016llx %016llx\n", static_cast<unsigned long long>(bytes.size()),
                  static_cast<unsigned long long>(Fnv(bytes)));
    return kJournalHead + path + "\n" + numbers;
}

}  // namespace

// Gives the name alone, without a folder: 31 characters for slot 0, two more for slots 1 to 7. The
// hash covers the target's text, so two spellings of one path give different names.
std::string TemporaryName(const std::string& target, int slot) {
    char buf[48];
    const auto h = static_cast<unsigned long long>(Fnv(target));
    if (slot == 0)
        std::snprintf(buf, sizeof buf, ".~ostrevin-%016llx.tmp", h);
    else
        std::snprintf(buf, sizeof buf, ".~ostrevin-%016llx-%d.tmp", h, slot);
    return buf;
}

bool IsTemporaryName(std::string_view name) {
    constexpr std::string_view head = ".~ostrevin-", tail = ".tmp";
    if (name.size() < head.size() + 16 + tail.size() || name.substr(0, head.size()) != head ||
        name.substr(name.size() - tail.size()) != tail)
        return false;
    const std::string_view hash = name.substr(head.size(), 16);
    if (hash.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
    const std::string_view slot = name.substr(head.size() + 16, name.size() - head.size() - 16 - tail.size());
    return slot.empty() || (slot.size() == 2 && slot[0] == '-' && slot[1] >= '1' && slot[1] < '0' + kTemporarySlots);
}

void RewriteKept(const std::string& path, std::string_view bytes, File* journal) {
    if (journal != nullptr) {
        // A kill from here on leaves either the old file whole or the new bytes in the journal.
        if (journal->Empty() != 0 || journal->WriteAll(JournalHeadOf(path, bytes)) != 0 ||
            journal->WriteAllAndSync(bytes) != 0)
            throw WriteError();
    }
    RewriteInPlace(path, bytes);
    // Emptied only after the rewrite has returned; a record left behind would later be put over
    // newer content by FinishInPlace.
    if (journal != nullptr && (journal->Empty() != 0 || journal->Sync() != 0)) throw WriteError();
}

bool FinishInPlace(const std::string& path, File& journal) {
    std::int64_t size = 0;
    if (journal.Size(size) != 0 || size == 0) return false;
    std::string record(static_cast<std::size_t>(size), '\0');
    std::size_t have = 0;
    while (have < record.size()) {
        std::size_t got = 0;
        if (journal.ReadAt(static_cast<std::int64_t>(have), record.data() + have, record.size() - have, got) != 0 ||
            got == 0)
            break;
        have += got;
    }
    record.resize(have);
    bool rewrote = false;
    // Starts past the head's own newline, so the newline found ends the path line.
    const std::size_t line = record.find('\n', sizeof kJournalHead - 1);
    if (record.rfind(kJournalHead, 0) == 0 && line != std::string::npos &&
        record.compare(sizeof kJournalHead - 1, line - (sizeof kJournalHead - 1), path) == 0 &&
        record.size() >= line + 1 + 34) {
        const std::size_t start = line + 1 + 34;
        const std::string_view bytes = std::string_view(record).substr(start);
        // The number line is computed anew from the bytes present: a cut copy differs in length,
        // an altered one in hash, and neither reaches the file.
        if (record.compare(line + 1, 34, JournalHeadOf(path, bytes).substr(line + 1)) == 0) {
            RewriteInPlace(path, bytes);
            rewrote = true;
        }
    }
    // What is left is a copy cut by a kill before the file itself was touched.
    if (journal.Empty() != 0 || journal.Sync() != 0) throw WriteError();
    return rewrote;
}

int ReadRest(File& file, std::string& bytes) {
    char buf[65536];
    for (std::size_t got = 0;;) {
        if (const int err = file.Read(buf, sizeof buf, got)) return err;
        if (got == 0) return 0;
        // Appended piece by piece, so after an error `bytes` still holds what came before it.
        bytes.append(buf, got);
    }
}

std::string AllPieces(const NextPiece& next) {
    std::string all;
    // Each piece is copied before the next is asked for, so a source may reuse one buffer for all
    // its pieces.
    for (std::string_view piece; next(piece);) all += piece;
    return all;
}

int ReadWhole(const std::string& path, std::string& bytes, std::uint64_t limit) {
    File f;
    if (int err = OpenForReading(path, f)) return err;
    // Tested before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<std::uint64_t>(f.SizeAtOpen()) > limit) return kFileTooLarge;
    bytes.assign(static_cast<std::size_t>(f.SizeAtOpen()), '\0');
    std::size_t have = 0;
    for (;;) {
        // Also the first step for a file whose length was given as 0. Once here, `have` and the
        // buffer's size grow together, so reading stays in this branch until the end.
        if (have == bytes.size()) {
            // Read on past the length seen at the open: the file may have grown meanwhile.
            char more[65536];
            std::size_t got = 0;
            if (int err = f.Read(more, sizeof more, got)) return err;
            if (got == 0) break;
            // The first test saw only the length at the open; a file that grows is held to the
            // limit here.
            if (have + got > limit) return kFileTooLarge;
            bytes.append(more, got);
            have += got;
            continue;
        }
        std::size_t got = 0;
        if (int err = f.Read(bytes.data() + have, bytes.size() - have, got)) return err;
        if (got == 0) break;
        have += got;
    }
    // Drops the unread tail when the file became shorter after the open.
    bytes.resize(have);
    return 0;
}

namespace {
// Guards the seam, which one thread may set while another asks for a volume.
std::mutex spaceSeamLock;
std::function<std::optional<std::uint64_t>(const std::string&)> spaceSeam;
}  // namespace

void SetFreeSpaceForTests(std::function<std::optional<std::uint64_t>(const std::string& root)> seam) {
    const std::lock_guard<std::mutex> hold(spaceSeamLock);
    spaceSeam = std::move(seam);
}

Volume VolumeOf(const std::string& path) {
    Volume volume = SystemVolumeOf(path);
    if (!volume.known) return volume;
    // Held while the seam runs, so the seam must not itself call VolumeOf or SetFreeSpaceForTests:
    // the lock is not recursive.
    const std::lock_guard<std::mutex> hold(spaceSeamLock);
    if (spaceSeam)
        if (const auto free = spaceSeam(volume.root)) volume.free = *free;
    return volume;
}

namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string ExtendedLengthPath(std::string_view path) {
    std::string out;
    std::string_view rest;
    std::size_t rootParts = 0;  // the parts ".." never climbs above: a UNC path's server and share
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        IsSeparator(path[3]))
        return std::string(path);
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2]) &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        out = std::string("\\\\?\\") + path[0] + ":";
        rest = path.substr(3);
    } else if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        out = "\\\\?\\UNC";
        rest = path.substr(2);
        rootParts = 2;
    } else {
        return std::string(path);
    }
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !IsSeparator(rest[end])) ++end;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (part.empty() || part == ".") continue;
        if (part == ".." && parts.size() > rootParts) {
            parts.pop_back();
            continue;
        }
        if (part != "..") parts.push_back(part);
    }
    for (std::string_view part : parts) (out += '\\') += part;
    // A drive's root, and a folder named with its separator at the end, keep it.
    if (parts.size() == rootParts || IsSeparator(path.back())) out += '\\';
    return out;
}

std::string WithoutExtendedLength(std::string_view path) {
    if (path.substr(0, 8) == "\\\\?\\UNC\\") return "\\\\" + std::string(path.substr(8));
    if (path.substr(0, 4) == "\\\\?\\") return std::string(path.substr(4));
    return std::string(path);
}

std::string WindowsArgument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos)
        return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

}  // namespace ost::sys
