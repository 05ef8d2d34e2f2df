#pragma once
// What the window asks of the system for single files and for starting VirtualDub.

#include <cstdint>
#include <string>

#include "wine/prefix.h"

namespace ost {

// Opens the document with the desktop's default program; false when no program could be
// started for it.
bool ShellOpen(const std::string& path);
// Deletes a file (never a folder): into the system's trash where there is one, so a mistaken
// Delete can be undone, else for good. True when the file is gone from its place.
bool DeleteFileA(const std::string& path);
// Renames a file; never replaces an existing one. True when it was moved.
bool MoveFileA(const std::string& from, const std::string& to);
// Starts VirtualDub on its queue as `command` says, without a shell, and gives its process in
// `pid`. False, with the system's reason in `why`, when it could not be started.
bool StartQueue(const TQueueCommand& command, std::string& why, std::int64_t& pid);

}  // namespace ost
