#pragma once
// Finds VirtualDub in the shell's record of programs the user has run.

#include <optional>
#include <string>

#include "settings/store.h"

namespace ost {

inline constexpr const char* kMuiCacheKey = "Software\\Microsoft\\Windows\\ShellNoRoam\\MUICache";
// Where Windows Vista and later keep the same record: value names are the program's path and
// ".FriendlyAppName".
inline constexpr const char* kVistaMuiCacheKey =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\Shell\\MuiCache";

struct VirtualDubLocation {
    std::string programPath;  // the value's name, unchanged
    std::string jobsPath;     // the same with the extension ".jobs"
};

// The first value, in listing order, whose text is exactly "VirtualDub"; none when the key is
// missing or nothing matches. A value of a non-text type met first throws. Where the old key gives
// nothing, the newer one is read by the same rule.
std::optional<VirtualDubLocation> FindVirtualDub(const IStore& store);

}  // namespace ost
