#pragma once
// The program without its window, for scripts and machines without a display: "make" writes the
// job list the window would write, "status" says what VirtualDub did with each job, "run" starts
// VirtualDub on its queue as "Run the batch" does.

namespace ost {

// The exit codes, the same for every subcommand where they apply.
enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,     // a message on standard error says what
    kExitUsage = 2,       // the arguments are wrong
    kExitUnfinished = 3,  // jobs still waiting or running
    kExitJobsFailed = 4,  // some jobs failed, were aborted or were stopped
};

// Whether the arguments from `first` on ask for a subcommand (or the command line's help or
// version) rather than the window; those before `first` are the window's own options, which the
// command shares ("--portable").
bool WantsCommandLine(int argc, char** argv, int first = 1);
// Runs the subcommand named at `first` without Qt's widgets or a display; the process's exit code.
int RunCommandLine(int argc, char** argv, int first = 1);

}  // namespace ost
