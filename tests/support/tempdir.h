#pragma once
// A fresh folder for one test's fixtures, removed with everything in it afterwards.

#include <string>
#include <string_view>
#include <vector>

namespace ost::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The full path of `name` inside the folder, with the system's separator.
    std::string operator/(std::string_view name) const;
    // Writes `bytes` to `name` and returns its full path.
    std::string Write(std::string_view name, std::string_view bytes) const;
    std::string Mkdir(std::string_view name) const;
#ifndef _WIN32
    // A bound local socket: it exists and is no folder, yet opening it for reading fails.
    std::string Socket(std::string_view name) const;
    // A named pipe with no writer: opening it for reading the plain way blocks for ever.
    std::string Fifo(std::string_view name) const;
#endif
    // A file of `size` bytes that takes no room on the disk.
    std::string Sparse(std::string_view name, long long size) const;

private:
    std::string path_;
};

std::string ReadAll(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace ost::test
