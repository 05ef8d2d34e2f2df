#pragma once
// Path parts. One rule for the whole program: the separators are "\", ":" and "/", a path's
// extension runs from its last "." after the last separator to the end, dot included.

#include <string>
#include <string_view>

namespace ost {

bool IsPathSeparator(char c);
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// Folder part: up to and including the last separator; empty when there is none.
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);
// The path made absolute against the current folder, otherwise as given; "" stays "".
std::string ExpandFileName(const std::string& path);
// True for an existing regular file (after links): not a folder, pipe, device or socket.
bool FileExists(const std::string& path);

}  // namespace ost
