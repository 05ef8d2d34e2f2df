#include "wine/prefix.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "common/errors.h"
#include "common/fileidentity.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/textfile.h"
#ifdef _WIN32
#include "settings/regstore.h"
#endif

namespace ost {

namespace {

bool IsPrefixFolder(const std::string& folder) {
    return sys::IsFolder(folder + "/drive_c") && sys::IsRegularFile(folder + "/system.reg");
}

std::vector<std::string> Split(std::string_view path, std::string_view separators) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (separators.find(c) != std::string_view::npos) {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

}  // namespace

std::string DeviceNameIn(std::string_view windowsPath) {
    if (IsWindowsFormPath(windowsPath)) windowsPath.remove_prefix(3);
    for (const std::string& part : Split(windowsPath, "\\/"))
        if (std::string device = WindowsDeviceName(part); !device.empty()) return device;
    return {};
}

bool IsWindowsFormPath(std::string_view path) {
    return path.size() >= 3 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

bool IsExePath(std::string_view path) {
    return path.size() > 4 && SameNoCase(path.substr(path.size() - 4), ".exe");
}

TWinePrefix::TWinePrefix(std::string folder) : folder_(std::move(folder)) {
    const std::string devices = folder_ + "/dosdevices";
    for (const std::string& name : sys::FolderEntries(devices)) {
        if (name.size() != 2 || name[1] != ':' || AsciiLower(name[0]) < 'a' || AsciiLower(name[0]) > 'z') continue;
        const std::string root = sys::RealPath(devices + "/" + name);
        if (root.empty() || !sys::IsFolder(root)) continue;
        const sys::Stamp id = sys::StampOf(root);
        drives_.push_back({static_cast<char>(AsciiLower(name[0]) - 'a' + 'A'), root, id.device, id.inode});
    }
    std::sort(drives_.begin(), drives_.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
}

std::optional<TWinePrefix> TWinePrefix::Find(const std::string& programPath, const std::string& winePrefix,
                                             const std::string& home) {
    if (!IsWindowsFormPath(programPath) && sys::IsAbsolute(programPath)) {
        std::string folder = programPath;
        while (!folder.empty()) {
            const auto slash = folder.rfind('/');
            if (slash == std::string::npos) break;
            folder.resize(slash);
            if (IsPrefixFolder(folder.empty() ? "/" : folder)) return TWinePrefix(folder.empty() ? "/" : folder);
        }
    }
    if (!winePrefix.empty() && sys::IsFolder(winePrefix)) return TWinePrefix(winePrefix);
    if (!home.empty() && sys::IsFolder(home + "/.wine")) return TWinePrefix(home + "/.wine");
    return std::nullopt;
}

std::string TWinePrefix::ToWindows(const std::string& unixPath) const {
    const std::string absolute = ExpandFileName(unixPath);
    const std::vector<std::string> parts = Split(absolute, "/");
    auto join = [&](std::size_t from, std::string out) {
        for (std::size_t i = from; i < parts.size(); ++i) {
            if (!out.empty() && out.back() != '\\') out += '\\';
            out += parts[i];
        }
        return out;
    };
    // From the deepest folder up: the first that is a drive's folder gives the drive. Folders
    // met before are remembered, so a thousand files of one folder cost one walk.
    for (std::size_t count = parts.size() + 1; count-- > 0;) {
        std::string folder = "/";
        for (std::size_t i = 0; i < count; ++i) folder += (i ? "/" : "") + parts[i];
        auto known = windowsOf_.find(folder);
        if (known != windowsOf_.end()) return join(count, known->second);
        const sys::Stamp id = sys::StampOf(folder);
        if (id.exists) {
            for (const Drive& d : drives_) {
                if (d.device != id.device || d.inode != id.inode) continue;
                const std::string root = std::string(1, d.letter) + ":\\";
                windowsOf_.emplace(folder, root);
                return join(count, root);
            }
        }
    }
    std::string out = "\\\\?\\unix";
    for (const auto& p : parts) out += "\\" + p;
    return out;
}

namespace {

// The Unix path below `root` for the Windows parts in `rest`: each existing part matched without
// regard to case (an exact match first), the rest kept as written.
std::string WalkDown(const std::string& root, std::string_view rest) {
    std::string out = root == "/" ? std::string() : root;
    bool exists = true;
    for (const std::string& part : Split(rest, "\\/")) {
        if (part == ".") continue;
        if (part == "..") {
            const auto slash = out.rfind('/');
            if (slash != std::string::npos && out.size() > root.size()) out.resize(slash);
            continue;
        }
        std::string name = part;
        if (exists) {
            const std::vector<std::string> entries = sys::FolderEntries(out.empty() ? "/" : out);
            auto exact = std::find(entries.begin(), entries.end(), part);
            auto loose =
                std::find_if(entries.begin(), entries.end(), [&](const std::string& e) { return SameNoCase(e, part); });
            if (exact != entries.end())
                name = *exact;
            else if (loose != entries.end())
                name = *loose;
            else
                exists = false;
        }
        out += "/" + name;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

std::string TWinePrefix::ToUnix(const std::string& windowsPath) const {
    if (StartsWithNoCase(windowsPath, "\\\\?\\unix\\")) {
        std::string out;
        for (const auto& p : Split(std::string_view(windowsPath).substr(8), "\\/")) out += "/" + p;
        return out.empty() ? "/" : out;
    }
    if (windowsPath.rfind("\\\\", 0) == 0) {
        // A network path reaches a share through the prefix's "unc" folder, as Wine looks it up.
        const std::vector<std::string> parts = Split(windowsPath, "\\/");
        const std::string share = parts.size() >= 2 ? "\\\\" + parts[0] + "\\" + parts[1] : windowsPath;
        std::string root;
        if (parts.size() >= 2) {
            const std::string unc = WalkDown(folder_ + "/dosdevices/unc", parts[0] + "\\" + parts[1]);
            if (sys::IsFolder(unc)) root = sys::RealPath(unc);
        }
        if (root.empty())
            throw Error("The path \"" + windowsPath + "\" is on the network share " + share +
                        ", which the Wine prefix \"" + folder_ + "\" does not map");
        std::string rest;
        for (std::size_t i = 2; i < parts.size(); ++i) rest += "\\" + parts[i];
        return WalkDown(root, rest);
    }
    if (!IsWindowsFormPath(windowsPath))
        throw Error("The path \"" + windowsPath + "\" is not a Windows path with a drive letter");
    const char letter = static_cast<char>(AsciiLower(windowsPath[0]) - 'a' + 'A');
    auto drive = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.letter == letter; });
    if (drive == drives_.end())
        throw Error("The path \"" + windowsPath + "\" is on drive " + std::string(1, letter) +
                    ":, which the Wine prefix \"" + folder_ + "\" does not map");
    return WalkDown(drive->root, std::string_view(windowsPath).substr(3));
}

std::string FindVirtualDubIn(const TWinePrefix& prefix) {
    const std::string driveC = prefix.Folder() + "/drive_c";
    auto sorted = [](const std::string& folder) {
        std::vector<std::string> names = sys::FolderEntries(folder);
        std::sort(names.begin(), names.end());
        return names;
    };
    // Breadth first, so the shallowest copy is found first.
    std::vector<std::string> level;
    for (const std::string& name : sorted(driveC))
        if (name.size() >= 13 && SameNoCase(name.substr(0, 13), "program files") && sys::IsFolder(driveC + "/" + name))
            level.push_back(driveC + "/" + name);
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<std::string> next;
        for (const std::string& folder : level) {
            for (const std::string& name : sorted(folder)) {
                const std::string path = folder + "/" + name;
                if ((SameNoCase(name, "VirtualDub.exe") || SameNoCase(name, "Veedub64.exe")) &&
                    sys::IsRegularFile(path))
                    return path;
                if (depth < 3 && sys::IsFolder(path)) next.push_back(path);
            }
        }
        level = std::move(next);
    }
    return {};
}

TWineSetup::TWineSetup(const std::string& programPath, const std::string& winePrefix, const std::string& home)
    : programPath_(programPath), prefix_(TWinePrefix::Find(programPath, winePrefix, home)) {}

bool TWineSetup::WineMode() const {
#ifdef _WIN32
    return false;  // VirtualDub runs as itself
#else
    return prefix_.has_value() && IsExePath(programPath_);
#endif
}

std::string TWineSetup::Resolve(const std::string& path) const {
#ifdef _WIN32
    return path;  // the program and VirtualDub open the same names
#else
    // The long and device forms name the same files as their plain forms, or a device.
    std::string windows = path;
    if (windows.rfind("\\\\?\\", 0) == 0 || windows.rfind("\\\\.\\", 0) == 0) {
        const std::string rest = windows.substr(4);
        if (windows[2] == '?' && (StartsWithNoCase(rest, "unix\\") || SameNoCase(rest, "unix"))) {
            if (prefix_) return prefix_->ToUnix(windows);
            std::string out;
            for (const auto& p : Split(std::string_view(rest).substr(4), "\\/")) out += "/" + p;
            return out.empty() ? "/" : out;
        }
        if (IsWindowsFormPath(rest))
            windows = rest;
        else if (StartsWithNoCase(rest, "UNC\\"))
            windows = "\\\\" + rest.substr(4);
        else
            throw Error("The path \"" + path + "\" names a Windows device, not a file");
    }
    const bool network = windows.rfind("\\\\", 0) == 0;
    if (!IsWindowsFormPath(windows) && !network) {
        // A name Windows would take as rooted on the current drive, or one still holding a
        // backslash, would only become a stray file of that name here.
        if ((!windows.empty() && windows.front() == '\\') || (WineMode() && windows.find('\\') != std::string::npos))
            throw Error("The path \"" + path + "\" is a Windows path without a drive letter");
        return path;
    }
    if (const std::string device = DeviceNameIn(network ? std::string_view(windows).substr(2) : windows);
        !device.empty())
        throw Error("The path \"" + path + "\" names the Windows device " + device + ", not a file");
    if (!prefix_) {
        if (network)
            throw Error("The path \"" + path +
                        "\" is a network path, and no Wine prefix was found to reach it (none beside the VirtualDub "
                        "path, in WINEPREFIX or in ~/.wine)");
        throw Error("The path \"" + path + "\" is a Windows path, and no Wine prefix was found for drive " +
                    std::string(1, static_cast<char>(AsciiLower(windows[0]) - 'a' + 'A')) +
                    ": (none beside the VirtualDub path, in WINEPREFIX or in ~/.wine)");
    }
    return prefix_->ToUnix(windows);
#endif
}

namespace {

// The names of `path` that its Windows form `windows` ("X:\..." or "\\?\unix\...") holds below
// the drive, as Linux has them: a backslash in a Linux name is a character of it, which Windows
// would take for a separator.
std::vector<std::string> NamesBelowDrive(const std::string& path, std::string_view windows) {
    const std::string_view rest = windows.substr(std::min(
        windows.size(), IsWindowsFormPath(windows) ? std::size_t{3} : std::string_view("\\\\?\\unix\\").size()));
    const std::vector<std::string> parts = Split(ExpandFileName(path), "/");
    std::size_t from = parts.size(), length = 0;
    while (from > 0 && length < rest.size()) {
        --from;
        length += parts[from].size() + (from + 1 < parts.size() ? 1 : 0);
    }
    std::vector<std::string> names(parts.begin() + static_cast<std::ptrdiff_t>(from), parts.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : "\\") + name;
    return joined == rest ? names : Split(rest, "\\");
}

}  // namespace

std::string TWineSetup::ForJobList(const std::string& path) const {
    if (!WineMode()) return path;
    std::string windows = prefix_->ToWindows(path);
    // Linux takes names Windows cannot hold; VirtualDub could not open or write such a file.
    if (const std::string why = WindowsNameProblem(NamesBelowDrive(path, windows)); !why.empty())
        throw Error("The file \"" + path + "\" cannot be given to VirtualDub under Wine: a Windows name cannot hold " +
                    why);
    return windows;
}

std::string TWineSetup::FindVirtualDubFallback() const {
#ifdef _WIN32
    return {};  // the shell's record is there
#else
    return prefix_ ? FindVirtualDubIn(*prefix_) : std::string();
#endif
}

namespace {

std::string_view SkipSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// Key paths name the same key when their parts match without case; repeated backslashes count
// as one, as both VirtualDub's settings and the registry take them.
bool SameKeyPath(std::string_view a, std::string_view b) {
    const std::vector<std::string> pa = Split(a, "\\"), pb = Split(b, "\\");
    return std::equal(pa.begin(), pa.end(), pb.begin(), pb.end(),
                      [](const std::string& x, const std::string& y) { return SameNoCase(x, y); });
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f');
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : AsciiLower(c) - 'a' + 10;
}

// A quoted text of a Wine registry file from just after its opening quote up to `close`
// unescaped: Wine writes "\\" and "\"", C's letter escapes, and other characters as "\x" and up to
// four hex digits of a UTF-16 unit (or an octal number). `s` is left after the closing character.
std::string WineUnescaped(std::string_view& s, char close) {
    std::string out;
    std::u16string units;  // escaped units waiting, so that a surrogate pair becomes one character
    auto flush = [&] {
        out += Utf16ToUtf8(units);
        units.clear();
    };
    std::size_t i = 0;
    while (i < s.size() && s[i] != close) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            flush();
            out += s[i++];
            continue;
        }
        const char e = s[++i];
        ++i;
        if (e == 'x') {
            unsigned value = 0;
            for (int n = 0; n < 4 && i < s.size() && IsHexDigit(s[i]); ++n) value = value * 16 + HexValue(s[i++]);
            units += static_cast<char16_t>(value);
        } else if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            for (int n = 0; n < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n)
                value = value * 8 + (s[i++] - '0');
            units += static_cast<char16_t>(value);
        } else {
            const std::string_view letters = "abefnrtv", codes = "\a\b\x1b\f\n\r\t\v";
            const std::size_t at = letters.find(e);
            flush();
            out += at == std::string_view::npos ? e : codes[at];
        }
    }
    flush();
    s.remove_prefix(std::min(s.size(), i + 1));
    return out;
}

}  // namespace

bool ProfilePathSetInIni(std::string_view iniText) {
    // The user's key and the shared one are read apart and either may set it; in each, the last
    // value of the name counts, and only a number is one (VirtualDub reads it as a 32-bit int).
    bool set[2] = {false, false};
    int key = -1;
    for (LineCursor line(iniText); !line.AtEnd(); line.Advance()) {
        std::string_view s = SkipSpacesAndTabs(line.Line());
        if (s.empty() || s.front() == ';') continue;
        if (s.front() == '[') {
            key = -1;
            const std::size_t end = s.find(']');
            if (end == std::string_view::npos) continue;
            const std::string_view path = s.substr(1, end - 1);
            if (path.substr(0, 5) == "User\\" && SameKeyPath(path.substr(5), kVirtualDubPreferencesKey)) key = 0;
            if (path.substr(0, 7) == "Shared\\" && SameKeyPath(path.substr(7), kVirtualDubPreferencesKey)) key = 1;
            continue;
        }
        if (key < 0 || s.front() != '"') continue;
        s.remove_prefix(1);
        const std::size_t quote = s.find('"');
        if (quote == std::string_view::npos) continue;
        const std::string_view name = s.substr(0, quote);
        s = SkipSpacesAndTabs(s.substr(quote + 1));
        if (s.empty() || s.front() != '=') continue;
        s = SkipSpacesAndTabs(s.substr(1));
        if (!SameNoCase(name, kProfilePathName)) continue;
        if (!s.empty() && (s.front() == '-' || (s.front() >= '0' && s.front() <= '9'))) {
            const long long value = std::strtoll(std::string(s).c_str(), nullptr, 0);
            set[key] = std::clamp<long long>(value, INT32_MIN, INT32_MAX) != 0;
        } else if (!s.empty() && (s.front() == '"' || s.front() == '[')) {
            set[key] = false;  // a text or bytes under that name is no number
        }
    }
    return set[0] || set[1];
}

std::optional<TWineRegValue> ReadWineRegValue(std::string_view regText, std::string_view key, std::string_view name) {
    std::optional<TWineRegValue> found;
    bool inKey = false;
    for (LineCursor line(regText); !line.AtEnd(); line.Advance()) {
        std::string_view s = line.Line();
        if (s.empty()) continue;
        if (s.front() == '[') {
            s.remove_prefix(1);
            inKey = SameKeyPath(WineUnescaped(s, ']'), key);
            continue;
        }
        if (!inKey) continue;
        std::string valueName;
        if (s.front() == '@') {
            s.remove_prefix(1);
        } else if (s.front() == '"') {
            s.remove_prefix(1);
            valueName = WineUnescaped(s, '"');
        } else {
            continue;  // "#time=..." and such
        }
        if (s.empty() || s.front() != '=' || !SameNoCase(valueName, name)) continue;
        s.remove_prefix(1);
        TWineRegValue value;
        if (s.substr(0, 1) == "\"" || s.substr(0, 8) == "str(2):\"") {
            value.type = s.front() == '"' ? 1 : 2;
            s.remove_prefix(s.find('"') + 1);
            value.data = WineUnescaped(s, '"');
        } else if (s.substr(0, 6) == "dword:" && s.size() >= 14 &&
                   std::all_of(s.begin() + 6, s.begin() + 14, [](char c) { return IsHexDigit(c); })) {
            value.type = 4;
            std::uint32_t number = 0;
            for (char c : s.substr(6, 8)) number = number * 16 + static_cast<std::uint32_t>(HexValue(c));
            for (int b = 0; b < 4; ++b) value.data += static_cast<char>((number >> (8 * b)) & 0xff);
        }
        found = value;  // any other form is a value VirtualDub does not take as a dword or a text
    }
    return found;
}

TResolvedRows::TResolvedRows(ISourceRows& rows, const TWineSetup& setup) : rows_(rows) {
    for (int i = 0; i < rows.Count(); ++i) opened_.push_back(setup.Resolve(rows.Row(i)));
}

void TResolvedRows::SetRow(int i, const std::string& text) {
    rows_.SetRow(i, text);
    opened_[static_cast<std::size_t>(i)] = text;
}

}  // namespace ost
