#pragma once
// Path parts. One rule for the whole program: the separators are "\", ":" and "/", a path's
// extension runs from its last "." after the last separator to the end, dot included.

#include <string>
#include <string_view>
#include <vector>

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

// Whether a file name matches one of the ";"-separated wildcard patterns of `mask` ("*.avi;*.mkv"),
// without regard to ASCII case; "*" matches any run of characters, "?" any one.
bool MatchesMask(std::string_view name, std::string_view mask);
// Natural order of names: runs of digits by their value ("clip 2" before "clip 10"), the rest
// without regard to ASCII case, then byte by byte so that no two names are equal.
bool NaturalLess(std::string_view a, std::string_view b);
// What NaturalLess compares: names in natural order have their keys in byte order (equal keys
// aside).
std::string NaturalKey(std::string_view name);
// The regular files of `folder` (and, with `deep`, of every folder below it) whose names match
// `mask`, each folder's files in natural order before its subfolders, these in natural order.
std::vector<std::string> FilesInFolder(const std::string& folder, std::string_view mask, bool deep);

}  // namespace ost
