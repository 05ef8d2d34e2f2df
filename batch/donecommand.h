#pragma once
// The command a batch's end runs, as the user typed it: through the system's shell, given what
// the batch came to (the report "status --json" prints) on its standard input. Shared by the
// command line's --on-done and the window's "When done".

#include <functional>
#include <string>
#include <string_view>

namespace ost {

struct TDoneCommandResult {
    bool started = false;
    std::string why;  // why it could not be started
    int exitCode = 0;
};

// Runs `command` to its end, `report` written to its standard input beside the reading of what
// it writes, which goes to `output` as it comes. A command that does not read its input may end
// before it is written.
TDoneCommandResult RunDoneCommand(const std::string& command, const std::string& report,
                                  const std::function<void(std::string_view)>& output);

}  // namespace ost
