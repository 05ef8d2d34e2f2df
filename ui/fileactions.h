#pragma once
// What the window asks of the system for single files and for starting VirtualDub.

#include <string>

namespace ost {

// Opens the document with the desktop's default program; the outcome is not reported.
void ShellOpen(const std::string& path);
// Deletes a file (never a folder): into the system's trash where there is one, so a mistaken
// Delete can be undone, else for good. True when the file is gone from its place.
bool DeleteFileA(const std::string& path);
// Renames a file; never replaces an existing one. True when it was moved.
bool MoveFileA(const std::string& from, const std::string& to);
// Starts VirtualDub to run its job queue and exit, without a shell; the outcome is not reported.
void RunVirtualDubQueue(const std::string& programPath);
// Starts a Windows VirtualDub under Wine the same way: "wine", the program's path, "/r", "/x",
// in the given prefix, in the program's folder, without a shell. Throws Error, with what to do,
// when Wine or the program is not there.
void RunVirtualDubQueueUnderWine(const std::string& prefix, const std::string& programPath);

}  // namespace ost
