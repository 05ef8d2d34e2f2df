#include "common/paths.h"

#include "common/platform.h"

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

}  // namespace ost
