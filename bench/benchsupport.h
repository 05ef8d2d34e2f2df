#pragma once
// Fixtures and timing shared by the benchmarks. Every figure a benchmark reports is a ratio to
// a floor measured in the same run, so it holds on a busy machine.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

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

// Runs a program (found on the PATH) to its end, its output thrown away, and its errors too when
// `quietErrors`; aborts the benchmark when it fails.
inline void RunToEnd(std::vector<std::string> arguments, bool quietErrors = false) {
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with %d\n", arguments[0].c_str(), status);
        std::abort();
    }
}

template <typename F>
double Seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ost::bench
