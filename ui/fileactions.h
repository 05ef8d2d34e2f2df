#pragma once
// What the window asks of the system for single files.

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

}  // namespace ost
