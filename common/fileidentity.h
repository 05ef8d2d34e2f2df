#pragma once
// Whether two paths name one file: by the file itself where it exists (device and file number;
// on Windows the volume serial and file id), so links and spellings such as "a/../a/x" meet;
// by its folder and its name, in the case rule of the volumes VirtualDub writes to, where it
// does not exist yet.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/platform.h"

namespace ost {

// A name as Windows, Wine's drives and the machines sharing a list compare it: every character
// of the Basic Multilingual Plane put to its simple case folding.
std::string FoldedName(std::string_view utf8);

// Where the folder part of a path as this system opens it ends, its separator included (0 for
// none). Only the system's separators count: on Linux a backslash is a character of a name.
std::size_t SystemFolderEnd(std::string_view path);

// The two ways a path may meet another: the file it names (when it exists) and the place it
// names (its nearest folder that exists, and the folded rest).
struct FileKeys {
    bool exists = false;
    std::uint64_t device = 0, file = 0;
    std::string place;  // "<device>:<file>/" of the nearest existing folder, then the folded rest
};

// Paths looked up once each; the folders met are remembered, since a batch's files mostly
// share theirs.
class TFileIdentities {
public:
    FileKeys KeysOf(const std::string& path);
    // The same with the path's stamp read already.
    FileKeys KeysOf(const std::string& path, const sys::Stamp& st);
    // A path whose name is known not to exist (an output not written yet): only its folder is
    // looked up.
    FileKeys KeysOfMissing(const std::string& path);

private:
    std::string PlaceOf(std::string_view folder);
    std::unordered_map<std::string, std::string> folders_;
};

// Whether two paths name one file: the file itself where both exist, else the place each names.
bool SameFile(const std::string& a, const std::string& b);

// A set of files, each known by both of its keys.
class TFileSet {
public:
    void Add(const FileKeys& keys);
    bool Holds(const FileKeys& keys) const;
    bool Empty() const { return places_.empty(); }

private:
    std::unordered_set<std::string> nodes_, places_;
};

}  // namespace ost
