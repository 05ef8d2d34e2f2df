#include "wine/prefix.h"

#include <algorithm>

#include "common/errors.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/text.h"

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
    for (const std::string& part : Split(windowsPath, "\\/")) {
        // "nul.txt" and "COM1 " name the device too.
        std::string_view base = std::string_view(part).substr(0, part.find('.'));
        while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
        const bool numbered = base.size() == 4 && base[3] >= '1' && base[3] <= '9' &&
                              (StartsWithNoCase(base, "COM") || StartsWithNoCase(base, "LPT"));
        if (numbered || SameNoCase(base, "CON") || SameNoCase(base, "PRN") || SameNoCase(base, "AUX") ||
            SameNoCase(base, "NUL")) {
            std::string name(base);
            for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            return name;
        }
    }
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

// Why Windows cannot name the file at `windowsPath` ("X:\..." or "\\?\unix\..."), or "".
std::string WindowsNameProblem(std::string_view windowsPath) {
    std::size_t from = windowsPath.substr(0, 4) == "\\\\?\\" ? 4 : windowsPath.substr(1, 2) == ":\\" ? 3 : 0;
    for (std::size_t i = from; i <= windowsPath.size(); ++i) {
        const bool end = i == windowsPath.size() || windowsPath[i] == '\\';
        if (end) {
            if (i > from && (windowsPath[i - 1] == '.' || windowsPath[i - 1] == ' ') &&
                windowsPath.substr(from, i - from) != "." && windowsPath.substr(from, i - from) != "..")
                return "a name that ends in a dot or a space";
            from = i + 1;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(windowsPath[i]);
        if (c < 32) return "a control character";
        if (std::string_view("\"*?<>|:").find(static_cast<char>(c)) != std::string_view::npos)
            return std::string("the character ") + static_cast<char>(c);
    }
    return {};
}

}  // namespace

std::string TWineSetup::ForJobList(const std::string& path) const {
    if (!WineMode()) return path;
    std::string windows = prefix_->ToWindows(path);
    // Linux takes names Windows cannot hold; VirtualDub could not open or write such a file.
    std::string why = WindowsNameProblem(windows);
    if (const std::string device = DeviceNameIn(windows); why.empty() && !device.empty())
        why = "the name of the device " + device;
    if (!why.empty())
        throw Error("The file \"" + path + "\" cannot be given to VirtualDub under Wine: a Windows name cannot hold " +
                    why);
    return windows;
}

TQueueCommand TWineSetup::QueueCommand() const {
    const std::string program = Resolve(programPath_);
    TQueueCommand command;
#ifdef _WIN32
    command.program = program;
    command.nativeArguments = "/r /x";
#else
    if (!WineMode()) {
        command.program = program;
        command.arguments = {"/r", "/x"};
        return command;
    }
    const std::string wine = sys::FindOnPath("wine");
    if (wine.empty())
        throw Error(
            "VirtualDub is a Windows program, and Wine is not installed: no \"wine\" program was found "
            "on the PATH");
    if (!sys::IsRegularFile(program)) throw Error("VirtualDub was not found at \"" + program + "\"");
    command.program = wine;
    command.arguments = {program, "/r", "/x"};
    command.environment = {{"WINEPREFIX", prefix_->Folder()}};
    command.workingFolder = ExtractFilePath(program);  // VirtualDub finds its job list in its own folder
#endif
    return command;
}

TQueueCommand TWineSetup::SharedQueueCommand(const std::string& list) const {
    TQueueCommand command = QueueCommand();
#ifdef _WIN32
    command.nativeArguments = "/master \"" + list + "\" /r /x";
#else
    auto& a = command.arguments;
    a.insert(a.end() - 2, {"/master", list});
#endif
    return command;
}

std::string TWineSetup::FindVirtualDubFallback() const {
#ifdef _WIN32
    return {};  // the shell's record is there
#else
    return prefix_ ? FindVirtualDubIn(*prefix_) : std::string();
#endif
}

TQueueRun PrepareQueueRun(const TWineSetup& setup, const std::string& virtualDubPath, const std::string& jobListPath) {
    if (std::none_of(virtualDubPath.begin(), virtualDubPath.end(),
                     [](char c) { return static_cast<unsigned char>(c) > ' '; }))
        throw Error("The VirtualDub path is empty. Set it on the Settings page, or let \"wiz\" find VirtualDub");
    TQueueRun run;
    run.program = setup.Resolve(virtualDubPath);
    if (!sys::IsRegularFile(run.program)) throw Error("VirtualDub was not found at \"" + run.program + "\"");
    run.command = setup.QueueCommand();
    run.runs = ExtractFilePath(run.program) + "VirtualDub.jobs";
    run.named = jobListPath;
    try {
        run.named = setup.Resolve(jobListPath);
    } catch (const Error&) {
        // A job list that cannot be found is not the one VirtualDub runs; the caller says so.
    }
    run.same = ExtractFilePath(run.named) == ExtractFilePath(run.runs) &&
               SameNoCase(ExtractFileName(run.named), ExtractFileName(run.runs));
    return run;
}

TResolvedRows::TResolvedRows(ISourceRows& rows, const TWineSetup& setup) : rows_(rows) {
    for (int i = 0; i < rows.Count(); ++i) opened_.push_back(setup.Resolve(rows.Row(i)));
}

void TResolvedRows::SetRow(int i, const std::string& text) {
    rows_.SetRow(i, text);
    opened_[static_cast<std::size_t>(i)] = text;
}

}  // namespace ost
