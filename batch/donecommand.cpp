/*
 * Runs one command line through the system's shell, with a second thread feeding it the report
 * while the calling thread passes on what it writes.
 */
#include "batch/donecommand.h"

#include <cstdlib>
#include <thread>

#include "common/platform.h"

namespace ost {

TDoneCommandResult RunDoneCommand(const std::string& command, const std::string& report,
                                  const std::function<void(std::string_view)>& output) {
    sys::ProcessSpec launch;
#ifdef _WIN32
    const char* shell = std::getenv("ComSpec");
    launch.program = shell && *shell ? shell : "C:\\Windows\\System32\\cmd.exe";
    launch.nativeArguments = "/c " + command;
#else
    launch.program = "/bin/sh";
    launch.arguments = {"-c", command};
#endif
    launch.pipes = true;
    TDoneCommandResult result;
    sys::Process done;
    // The writer thread does not exist yet, so a failed start can simply return.
    if (sys::StartProcess(launch, done, result.why) != 0) return result;
    result.started = true;
    // Written beside the reading: a command that writes much before it reads would fill its pipe.
    std::thread writer([&done, &report] {
        done.Write(report);
        // A command that reads its input to the end waits until this is closed.
        done.CloseInput();
    });
    std::string out;
    for (bool ended = false; !ended;) {
        done.ReadSome(out, 1000, ended);
        if (!out.empty() && output) output(out);
        out.clear();
    }
    // The thread holds done and report by reference, so it must end before either goes.
    writer.join();
    done.Wait(-1);
    result.exitCode = done.ExitCode();
    return result;
}

}  // namespace ost
