#pragma once
// VirtualDub's status dialogs as this Windows session holds them: one for each job running, shown
// or hidden. Windows only (a Windows helper reads them for a VirtualDub under Wine).

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ost::sys {

struct StatusDialog {
    std::uint32_t pid = 0;  // the process that owns it
    std::string title;
    std::vector<std::pair<int, std::string>> fields;  // the child dialog's texts 1000..1007 that are there
    std::optional<int> bar;                           // the progress bar's position, where there is one
};

// Every top-level dialog with no owner titled "VirtualDub Status - [" or "VirtualDub2 Status - [".
// A VirtualDub that does not answer within a moment gives what it answered by then.
std::vector<StatusDialog> ReadStatusDialogs();

}  // namespace ost::sys
