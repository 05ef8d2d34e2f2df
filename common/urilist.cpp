/*
 * Turns the bytes of a URI list into local paths, in list order. LocalPathsOfUriList cuts the
 * lines and drops comments; LocalPath takes each remaining line apart, decodes it and gives an
 * empty string for what names no local file, which is then left out.
 */
#include "common/urilist.h"

#include "common/text.h"

namespace ost {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the sign: "%41" gives 4 * 16 + 1 = 65, "A".
        // Anything else, such as "%zz" or a "%2" at the end, stays as written.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The path of one "file:" URI, or "" when it names no local file.
std::string LocalPath(std::string_view uri) {
    if (!StartsWithNoCase(uri, "file:")) return {};
    // Cut before decoding, so that a "%23" in a name is not yet a "#" and survives.
    uri.remove_prefix(5);
    // Query and fragment are not part of a file's name; a literal "#" or "?" arrives escaped.
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string path;
    if (uri.substr(0, 2) == "//") {
        uri.remove_prefix(2);
        const std::size_t slash = uri.find('/');
        const std::string_view host = uri.substr(0, slash);
        const std::string_view rest = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
        // The length is compared as well because the prefix test alone would also accept a longer
        // host that merely begins with "localhost".
        if (host.empty() || (host.size() == 9 && StartsWithNoCase(host, "localhost"))) {
            path = PercentDecoded(rest);
        } else {
            path = "//" + PercentDecoded(host) + PercentDecoded(rest);
        }
    } else {
        path = PercentDecoded(uri);  // "file:/p"
    }
#ifdef _WIN32
    // "/C:/p" is the drive path "C:/p".
    if (path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
        ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z')))
        path.erase(0, 1);
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

}  // namespace

std::vector<std::string> LocalPathsOfUriList(std::string_view uriList) {
    std::vector<std::string> paths;
    std::size_t from = 0;
    while (from < uriList.size()) {
        std::size_t end = uriList.find('\n', from);
        if (end == std::string_view::npos) end = uriList.size();
        std::string_view line = uriList.substr(from, end - from);
        // Steps over the LF; after a last line without one this lies past the end and stops the
        // loop.
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        std::string path = LocalPath(line);
        if (!path.empty()) paths.push_back(std::move(path));
    }
    return paths;
}

}  // namespace ost
