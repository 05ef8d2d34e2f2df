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
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsPathSeparator(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

std::string ExtractFileExt(std::string_view path) {
    std::size_t sep = LastSeparator(path);
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    std::size_t extLen = ExtractFileExt(path).size();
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
        if (!pattern.empty() && MatchesPattern(name, pattern)) return true;
        from = end + 1;
    }
    return false;
}

bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && IsDigit(a[ei])) ++ei;
            while (ej < b.size() && IsDigit(b[ej])) ++ej;
            // Leading zeros aside, the longer run is the larger number.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') ++si;
            while (sj + 1 < ej && b[sj] == '0') ++sj;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0;
            i = ei, j = ej;
            continue;
        }
        const char x = AsciiLower(a[i]), y = AsciiLower(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i, ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

namespace {

using Visited = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

void AddFilesIn(const std::string& folder, std::string_view mask, bool deep, Visited& visited,
                std::vector<std::string>& files) {
    // A link back up the tree is walked once.
    const sys::Stamp id = sys::StampOf(folder);
    const std::pair<std::uint64_t, std::uint64_t> key{id.device, id.inode};
    if (std::find(visited.begin(), visited.end(), key) != visited.end()) return;
    visited.push_back(key);
    std::vector<std::string> names = sys::FolderEntries(folder);
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return NaturalLess(x, y); });
    const std::string base =
        folder.empty() || folder.back() == sys::kPathSeparator ? folder : folder + sys::kPathSeparator;
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        const std::string path = base + name;
        switch (sys::KindOf(path)) {
            case sys::Kind::Regular:
                if (MatchesMask(name, mask)) files.push_back(path);
                break;
            case sys::Kind::Folder:
                if (deep) folders.push_back(path);
                break;
            default: break;
        }
    }
    for (const std::string& sub : folders) AddFilesIn(sub, mask, true, visited, files);
}

}  // namespace

std::vector<std::string> FilesInFolder(const std::string& folder, std::string_view mask, bool deep) {
    std::vector<std::string> files;
    Visited visited;
    AddFilesIn(folder, mask, deep, visited, files);
    return files;
}

}  // namespace ost
