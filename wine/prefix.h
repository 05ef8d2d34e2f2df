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

// "c:\..." or "C:/...": a drive letter, a colon and a separator.
bool IsWindowsFormPath(std::string_view path);
// A program name ending in ".exe" in any case.
bool IsExePath(std::string_view path);

}  // namespace ost
