#pragma once
// Fixtures and timing shared by the benchmarks. Every figure a benchmark reports is a ratio to
// a floor measured in the same run, so it holds on a busy machine.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace ost::bench {

class Folder {
public:
    Folder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ostrevin-bench-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string full = path_ + "/" + name;
        int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        if (fd >= 0) ::close(fd);
        if (!written) throw std::runtime_error("cannot write " + full);
        return full;
    }

    // `count` files of `size` bytes, an AVI-like header at the start of each; every other one
    // holds "vidsdivx".
    std::vector<std::string> VideoFiles(int count, std::size_t size = 1024) const {
        std::vector<std::string> paths;
        paths.reserve(static_cast<std::size_t>(count));
        std::string bytes(size, '\x01');
        for (int i = 0; i < count; ++i) {
            bytes.replace(108, 8, i % 2 == 0 ? "vidsdivx" : "vidsxvid");
            paths.push_back(Write("video" + std::to_string(i) + ".avi", bytes));
        }
        return paths;
    }

private:
    std::string path_;
};

// The floor of every whole-file write: the finished bytes through the same file operations, in
// one write call (a fresh temporary file beside the target, fsync, close, rename over it).
inline void WriteOnceFloor(const std::string& path, const std::string& bytes) {
    const std::string tmp = path + ".floor";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct stat st {};
    ::stat(path.c_str(), &st);
    ::fchmod(fd, st.st_mode & 07777);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::fsync(fd);
    ::close(fd);
    ::rename(tmp.c_str(), path.c_str());
}

template <typename F>
double Seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ost::bench
