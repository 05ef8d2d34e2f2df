#pragma once
// A Wine prefix and the drives its "dosdevices" links map: Unix paths in the form Wine gives
// them to a Windows program, and Windows paths as the Unix paths Wine would open. Computed
// from the links alone; no Wine process is ever run for it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform.h"
#include "jobs/jobwriter.h"

namespace ost {

// "c:\..." or "C:/...": a drive letter, a colon and a separator.
bool IsWindowsFormPath(std::string_view path);
// The Windows device a path's part names ("CON", "nul.txt", "com1 " give CON, NUL, COM1), or "".
std::string DeviceNameIn(std::string_view windowsPath);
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
    // The Unix path Wine opens for a Windows path ("X:\...", "\\?\unix\..." or a network path
    // "\\server\share\..." through the prefix's "unc" folder): each existing part matched
    // without regard to case, the rest kept as written. Throws Error when the drive or share is
    // not mapped.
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

// The command that starts VirtualDub on its queue, without a shell.
using TQueueCommand = sys::ProcessSpec;

// How the program and VirtualDub spell the same file, and how VirtualDub is started: on Windows
// both spell it alike; elsewhere a Windows VirtualDub runs under Wine, in the prefix found for
// the VirtualDub path, and sees every file by its Windows name.
class TWineSetup : public IJobListSpelling {
public:
    TWineSetup(const std::string& programPath, const std::string& winePrefix, const std::string& home);

    // Not on Windows, the VirtualDub path names a ".exe" and a prefix was found for it.
    bool WineMode() const;
    const TWinePrefix* Prefix() const { return prefix_ ? &*prefix_ : nullptr; }
    // A path as the program opens it: a Windows-form path ("X:\...", a network path, and their
    // "\\?\" and "\\.\" forms) through the prefix, any other as it is. Throws Error when a
    // Windows-form path has no prefix, drive or share to go through, names a device, or has no
    // drive at all.
    std::string Resolve(const std::string& path) const;
    // The Windows form a video path is written in the job list with: changed only in Wine mode.
    std::string ForJobList(const std::string& path) const override;
    // The VirtualDub path as given.
    const std::string& ProgramPath() const { return programPath_; }
    // Where the shell keeps no record of programs run (Wine keeps none): VirtualDub inside the
    // prefix, or "".
    std::string FindVirtualDubFallback() const;

private:
    std::string programPath_;
    std::optional<TWinePrefix> prefix_;
};

// Where VirtualDub keeps its preferences, and the one that moves its job list to the profile.
inline constexpr std::string_view kVirtualDubPreferencesKey = "Software\\VirtualDub.org\\VirtualDub\\Preferences";
inline constexpr std::string_view kProfilePathName = "Use profile-local path";

// VirtualDub's preference "Use profile-local path" in the text of its portable settings file
// ("VirtualDub.ini" beside the program, which replaces the registry when it exists): set when the
// last value of that name under the user's or the shared key of VirtualDub's preferences is a
// number other than 0.
bool ProfilePathSetInIni(std::string_view iniText);

// A value in the text of one of Wine's registry files ("user.reg" holds the current user's keys):
// its type and data (a string's text in UTF-8, a dword's four bytes, least significant first), or
// nullopt. Keys and names compare without case.
struct TWineRegValue {
    std::uint32_t type = 0;  // the registry's numbers: 1 string, 2 expandable string, 4 dword
    std::string data;
    bool operator==(const TWineRegValue&) const = default;
};
std::optional<TWineRegValue> ReadWineRegValue(std::string_view regText, std::string_view key, std::string_view name);

// The settings-source rows as the program opens them: each through TWineSetup::Resolve. All are
// resolved before anything is read, so one that cannot be changes nothing.
class TResolvedRows : public ISourceRows {
public:
    TResolvedRows(ISourceRows& rows, const TWineSetup& setup);
    int Count() const override { return rows_.Count(); }
    std::string Row(int i) const override { return opened_[static_cast<std::size_t>(i)]; }
    void SetRow(int i, const std::string& text) override;

private:
    ISourceRows& rows_;
    std::vector<std::string> opened_;
};

}  // namespace ost
