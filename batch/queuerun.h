#pragma once
// Running VirtualDub on its queue: the command that starts it (natively, or through Wine in its
// prefix), which list its "/r" runs, and the checks made before it is started.

#include <string>

#include "wine/prefix.h"

namespace ost {

// "/r /x" for the VirtualDub path: as it is, or through "wine" in the prefix and VirtualDub's own
// folder in Wine mode. Throws Error, with what to do, when Wine or the program is missing.
TQueueCommand QueueCommand(const TWineSetup& setup);
// The command that starts one of several VirtualDub instances on the shared list `list` (named as
// VirtualDub sees it): "/master <list> /r /x", which runs what is Waiting there and exits. Throws
// as QueueCommand.
TQueueCommand SharedQueueCommand(const TWineSetup& setup, const std::string& list);

// What "Run the batch" starts, after its checks: the program, the command, the list VirtualDub
// runs and the list the user named, as the program opens them, and whether those are one file.
// Throws Error when the VirtualDub path is empty, names no file, or cannot be run (as QueueCommand
// says).
struct TQueueRun {
    std::string program, runs, named;
    bool same = false;
    // Where `runs` is, in words: "beside the program", or in the user's profile.
    std::string where;
    TQueueCommand command;
};
TQueueRun PrepareQueueRun(const TWineSetup& setup, const std::string& virtualDubPath, const std::string& jobListPath);

// The list "/r" runs, as the program opens it: "VirtualDub.jobs" in VirtualDub's data folder.
// That is the program's own folder, unless VirtualDub's preference "Use profile-local path" is set
// or `command` holds "/useprofile" (and "/nouseprofile" does not stand alone): then
// "virtualdub.org\VirtualDub" in the user's local application data folder. `profile` says which.
std::string QueueListPath(const TWineSetup& setup, const std::string& program, const TQueueCommand& command,
                          bool* profile = nullptr);

}  // namespace ost
