/*
 * Cuts paths into parts by their text alone, matches names against wildcard masks and lists
 * folders in natural order. The cutting functions share one search for the last separator, so a
 * path's folder part and name join back to the path. A listing tests an entry's name against the
 * mask, then settles its kind, and holds subfolders back until the folder's own files are in the
 * result. One list of folders already seen is passed down the whole walk.
 */
#include "common/paths.h"

#include "common/platform.h"
#include "common/text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace ost {

bool IsPathSeparator(char c) {
    return c == '\\' || c == ':' || c == '/';
}

static std::size_t LastSeparator(std::string_view path) {
    // `i` is one past the index looked at, so the unsigned count can reach the first character and
    // still stop.
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

std::string ExtractFileExt(std::string_view path) {
    std::size_t sep = LastSeparator(path);
    std::size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder: "a.b/c" has no extension, while
    // ".profile" is all extension.
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::size_t extLen = ExtractFileExt(path).size();
    // "clip.avi" with ".srt" keeps 8 - 4 characters and gives "clip.srt". The new extension brings
    // its own dot, and a path without one simply gets it appended.
    std::string out(path.substr(0, path.size() - extLen));
    out += ext;
    return out;
}

std::string ExtractFilePath(std::string_view path) {
    std::size_t sep = LastSeparator(path);
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

std::string ExtractFileName(std::string_view path) {
    std::size_t sep = LastSeparator(path);
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string ExpandFileName(const std::string& path) {
    if (path.empty() || sys::IsAbsolute(path)) return path;
    std::string out = sys::CurrentFolder();
    // With the current folder unknown the path stays relative, so callers cannot count on an
    // absolute result.
    if (out.empty()) return path;
    if (!IsPathSeparator(out.back())) out += sys::kPathSeparator;
    return out + path;
}

bool FileExists(const std::string& path) {
    return sys::IsRegularFile(path);
}

namespace {

bool MatchesPattern(std::string_view name, std::string_view pattern) {
    // The classic two-pointer match: on a mismatch, the last "*" takes one more character.
    std::size_t n = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = n;
        } else if (star != std::string_view::npos) {
            // Only the last star is retried, as earlier ones already took the shortest run that
            // fits. With "*bd" on "abcbd" the "b" first fits at index 1, "d" fails on "c", and the
            // retries move on to index 3.
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    for (std::size_t from = 0; from <= mask.size();) {
        std::size_t end = mask.find(';', from);
        if (end == std::string_view::npos) end = mask.size();
        std::string_view pattern = mask.substr(from, end - from);
        while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
        while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
        // Empty patterns, from an empty mask or a doubled ";", are passed over, so an empty mask
        // matches no name.
        if (!pattern.empty() && MatchesPattern(name, pattern)) return true;
        from = end + 1;
    }
    return false;
}

std::string NaturalKey(std::string_view name) {
    std::string key;
    key.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size();) {
        if (!IsDigit(name[i])) {
            key += AsciiLower(name[i++]);
            continue;
        }
        // Digits are compared as text, never converted, so a long run cannot overflow a number. Of
        // a run of zeros the last one stays.
        std::size_t end = i;
        while (end < name.size() && IsDigit(name[end])) ++end;
        while (i + 1 < end && name[i] == '0') ++i;  // leading zeros aside
        // A digit's place among the other characters, then the longer number after the shorter.
        const std::size_t length = end - i;
        key += '0';
        // The length goes in as four bytes, highest first, so byte order is numeric order: "2" has
        // length 1 and sorts before "10" with length 2. Keys therefore contain zero bytes and must
        // not be handled as C strings.
        for (int shift = 24; shift >= 0; shift -= 8) key += static_cast<char>((length >> shift) & 0xFF);
        key.append(name.substr(i, length));
        i = end;
    }
    return key;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    const std::string x = NaturalKey(a), y = NaturalKey(b);
    // "a7" and "a07" have equal keys, as have "A" and "a"; the raw bytes then decide, which puts
    // "a07" first.
    return x != y ? x < y : a < b;
}

namespace {

using Visited = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

void AddFilesIn(const std::string& folder, std::string_view mask, bool deep, Visited& visited,
                std::vector<std::string>& files) {
    // A link back up the tree is walked once.
    const sys::Stamp id = sys::StampOf(folder);
    // Device and inode name a folder whichever path led to it, so one reachable by two paths is
    // listed under the first only.
    const std::pair<std::uint64_t, std::uint64_t> key{id.device, id.inode};
    if (std::find(visited.begin(), visited.end(), key) != visited.end()) return;
    visited.push_back(key);
    std::vector<sys::Kind> kinds;
    const std::vector<std::string> names = sys::FolderEntries(folder, &kinds);
    // Positions are sorted instead of the names, because names, kinds and keys belong together by
    // index.
    std::vector<std::size_t> order(names.size());
    std::vector<std::string> keys(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i, keys[i] = NaturalKey(names[i]);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        // The same order as NaturalLess, with the keys built once per name and not again at every
        // comparison.
        return keys[x] != keys[y] ? keys[x] < keys[y] : names[x] < names[y];
    });
    const std::string base =
        folder.empty() || folder.back() == sys::kPathSeparator ? folder : folder + sys::kPathSeparator;
    std::vector<std::string> folders;
    for (const std::size_t i : order) {
        const std::string& name = names[i];
        const bool wanted = MatchesMask(name, mask);
        // In a deep walk a name outside the mask may still be a folder to enter; otherwise it is
        // dropped here, before the system is asked about it.
        if (!wanted && !deep) continue;
        std::string path = base + name;
        // Only what the listing did not tell is asked of the system.
        switch (kinds[i] != sys::Kind::Missing ? kinds[i] : sys::KindOf(path)) {
            case sys::Kind::Regular:
                if (wanted) files.push_back(std::move(path));
                break;
            case sys::Kind::Folder:
                if (deep) folders.push_back(std::move(path));
                break;
            default: break;
        }
    }
    for (const std::string& sub : folders) AddFilesIn(sub, mask, true, visited, files);
}

}  // namespace

std::vector<std::string> FilesInFolder(const std::string& folder, std::string_view mask, bool deep) {
    std::vector<std::string> files;
    // Lives for one call, so each listing starts afresh.
    Visited visited;
    AddFilesIn(folder, mask, deep, visited, files);
    return files;
}

}  // namespace ost
