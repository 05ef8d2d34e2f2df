#include "common/fileidentity.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"

namespace ost {

namespace {

constexpr std::pair<std::uint16_t, std::uint16_t> kFolding[] = {
#include "common/casefold_table.inc"
};

std::uint32_t Folded(std::uint32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
    if (c > 0xFFFF) return c;
    const auto at = std::lower_bound(std::begin(kFolding), std::end(kFolding), c,
                                     [](const auto& pair, std::uint32_t key) { return pair.first < key; });
    return at != std::end(kFolding) && at->first == c ? at->second : c;
}

std::string NodeKey(std::uint64_t device, std::uint64_t file) {
    return std::to_string(device) + ':' + std::to_string(file);
}

bool IsSystemSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

}  // namespace

std::string FoldedName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(Folded(lead));
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceAt(utf8, i);
        if (length == 0) {  // not UTF-8: kept as it is
            out += utf8[i++];
            continue;
        }
        std::uint32_t c = lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        AppendUtf8(out, Folded(c));
        i += length;
    }
    return out;
}

std::size_t SystemFolderEnd(std::string_view path) {
    std::size_t at = path.size();
    while (at > 0 && !IsSystemSeparator(path[at - 1])) --at;
    return at;
}

std::string TFileIdentities::PlaceOf(std::string_view folder) {
    const std::string spelled(folder);
    if (const auto it = folders_.find(spelled); it != folders_.end()) return it->second;
    std::string place;
    const sys::Stamp st = sys::StampOf(spelled.empty() ? std::string(".") : spelled);
    if (st.exists) {
        place = NodeKey(st.device, st.inode) + '/';
    } else {
        // Up to the nearest folder that is there; what lies below it is compared by name.
        std::string_view trimmed = folder;
        while (!trimmed.empty() && IsSystemSeparator(trimmed.back())) trimmed.remove_suffix(1);
        const std::size_t end = SystemFolderEnd(trimmed);
        if (end == 0)
            place = "?/" + FoldedName(folder) + '/';
        else
            place = PlaceOf(trimmed.substr(0, end)) + FoldedName(trimmed.substr(end)) + '/';
    }
    folders_.emplace(spelled, place);
    return place;
}

FileKeys TFileIdentities::KeysOf(const std::string& path) {
    return KeysOf(path, sys::StampOf(path));
}

FileKeys TFileIdentities::KeysOf(const std::string& path, const sys::Stamp& st) {
    FileKeys keys = KeysOfMissing(path);
    if (st.exists) {
        keys.exists = true;
        keys.device = st.device;
        keys.file = st.inode;
    }
    return keys;
}

FileKeys TFileIdentities::KeysOfMissing(const std::string& path) {
    FileKeys keys;
    const std::size_t end = SystemFolderEnd(path);
    keys.place = PlaceOf(std::string_view(path).substr(0, end)) + FoldedName(std::string_view(path).substr(end));
    return keys;
}

bool SameFile(const std::string& a, const std::string& b) {
    // Made absolute first, so that a relative name whose folders are not there yet still meets.
    TFileIdentities identities;
    const FileKeys x = identities.KeysOf(ExpandFileName(a)), y = identities.KeysOf(ExpandFileName(b));
    // Two files that exist are one only as the same file: on Linux "A.jobs" beside "a.jobs" is another.
    if (x.exists && y.exists) return x.device == y.device && x.file == y.file;
    return x.place == y.place;
}

void TFileSet::Add(const FileKeys& keys) {
    places_.insert(keys.place);
    if (keys.exists) nodes_.insert(NodeKey(keys.device, keys.file));
}

bool TFileSet::Holds(const FileKeys& keys) const {
    if (places_.count(keys.place) > 0) return true;
    return keys.exists && nodes_.count(NodeKey(keys.device, keys.file)) > 0;
}

}  // namespace ost
