#pragma once
// What the window asks of the system for single files.

#include <cstdint>
#include <string>

#include "wine/prefix.h"

namespace ost {

// Opens the document with the desktop's default program; false when no program could be
// started for it.
bool ShellOpen(const std::string& path);
// Moves a file (never a folder) into the system's trash, from where a mistaken Delete can be
// undone. False when no trash takes it (there is none, or Wine's, which cannot): the file stays.
bool MoveToTrash(const std::string& path);
// Deletes a file (never a folder) for good. True when it is gone from its place.
bool DeleteFileA(const std::string& path);
// Renames a file; never replaces an existing one. True when it was moved.
bool MoveFileA(const std::string& from, const std::string& to);

}  // namespace ost
