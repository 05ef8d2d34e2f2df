#pragma once
// A Wine prefix and the drives its "dosdevices" links map: Unix paths in the form Wine gives
// them to a Windows program, and Windows paths as the Unix paths Wine would open. Computed
// from the links alone; no Wine process is ever run for it.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ost {

// "c:\..." or "C:/...": a drive letter, a colon and a separator.
bool IsWindowsFormPath(std::string_view path);
// A program name ending in ".exe" in any case.
bool IsExePath(std::string_view path);

class TWinePrefix {
public:
    // Reads the drive links of the prefix in `folder`.
    explicit TWinePrefix(std::string folder);

    // The prefix a VirtualDub path belongs to: its nearest ancestor folder holding "drive_c" and
    // "system.reg"; else `winePrefix` (what WINEPREFIX says) when set; else `home`/.wine where it
    // exists; else none.
    static std::optional<TWinePrefix> Find(const std::string& programPath, const std::string& winePrefix,
                                           const std::string& home);

    const std::string& Folder() const { return folder_; }

    // "Z:\home\u\clip.avi" for "/home/u/clip.avi": the drive of the deepest folder on the way that
    // is a drive's folder; "\\?\unix\..." where no drive covers it.
    std::string ToWindows(const std::string& unixPath) const;
    // The Unix path Wine opens for a Windows path: each existing part matched without regard to
    // case, the rest kept as written. Throws Error when the drive is not mapped.
    std::string ToUnix(const std::string& windowsPath) const;

private:
    struct Drive {
        char letter;
        std::string root;  // the drive's folder, links resolved
        unsigned long long device, inode;
    };
    std::string folder_;
    std::vector<Drive> drives_;                             // by letter
    mutable std::map<std::string, std::string> windowsOf_;  // folders already mapped
};

// VirtualDub inside a prefix: "VirtualDub.exe" or "Veedub64.exe", in any case, in a folder up to
// three levels below "drive_c/Program Files*"; the first in name order. "" when there is none.
std::string FindVirtualDubIn(const TWinePrefix& prefix);

// How the program meets VirtualDub where the system is not Windows: the prefix found for the
// VirtualDub path, whether VirtualDub runs under Wine there, and the paths the program opens.
class TWineSetup {
public:
    TWineSetup(const std::string& programPath, const std::string& winePrefix, const std::string& home);

    // The VirtualDub path names a ".exe" and a prefix was found for it.
    bool WineMode() const { return prefix_.has_value() && IsExePath(programPath_); }
    const TWinePrefix* Prefix() const { return prefix_ ? &*prefix_ : nullptr; }
    // A path as the program opens it: a Windows-form path through the prefix's drives, any other
    // as it is. Throws Error when a Windows-form path has no prefix or drive to go through.
    std::string Resolve(const std::string& path) const;
    // The Windows form a video path is written in the job list with: changed only in Wine mode.
    std::string ForJobList(const std::string& path) const;

private:
    std::string programPath_;
    std::optional<TWinePrefix> prefix_;
};

}  // namespace ost
