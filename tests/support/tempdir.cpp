/*
 * Makes a folder with a random name under the system's temporary directory and fills it with
 * fixtures on request. Paths travel as strings, and Fs and Utf8 convert them where std::filesystem
 * takes over. The fixture makers join the name to the folder with operator/, throw when the system
 * refuses, and return the full path, so a call can stand inside a larger expression. The
 * destructor removes the whole tree.
 */
#include "support/tempdir.h"

#include <algorithm>

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>

#include <filesystem>

#include <fstream>
#include <random>
#include <sstream>
#include "common/platform.h"

namespace ost::test {

namespace {

// The fixtures' names are UTF-8 on Windows, as the program's are; a plain string would be taken
// in the Windows code page there. Elsewhere a name is its bytes, whatever they are.
std::filesystem::path Fs(const std::string& utf8) {
#ifdef _WIN32
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
#else
    return utf8;
#endif
}

std::string Utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.string();
#endif
}

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() / ("ostrevin-test-" + std::to_string(random()));
        // create_directory returns false when the folder exists already, so another run's folder
        // is not taken over; the loop then draws a new number, at most 100 times.
        if (std::filesystem::create_directory(candidate)) {
            path_ = Utf8(candidate);
#ifdef _WIN32
            // The same separator as operator/ gives, since tests compare paths as text.
            for (char& c : path_)
                if (c == '/') c = '\\';
#endif
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

std::string TempDir::operator/(std::string_view name) const {
#ifdef _WIN32
    std::string out = path_ + "\\" + std::string(name);
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
#else
    return path_ + "/" + std::string(name);
#endif
}

TempDir::~TempDir() {
    // The overload with an error code does not throw on a file it cannot remove; an exception
    // leaving a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(Fs(path_), ec);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
    std::string full = *this / name;
    // The parent folder must exist: ofstream creates the file but no folders, so nested names need
    // Mkdir first.
    std::ofstream out(Fs(full), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + full);
    return full;
}

std::string TempDir::Mkdir(std::string_view name) const {
    std::string full = *this / name;
    std::filesystem::create_directories(Fs(full));
    return full;
}

#ifndef _WIN32
std::string TempDir::Socket(std::string_view name) const {
    std::string full = *this / name;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array that must hold the closing zero too, so a length equal to
    // its size is refused as well.
    if (full.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
    std::memcpy(addr.sun_path, full.c_str(), full.size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind " + full);
    ::close(fd);  // the socket file stays behind
    return full;
}

std::string TempDir::Fifo(std::string_view name) const {
    std::string full = *this / name;
    if (::mkfifo(full.c_str(), 0666) != 0) throw std::runtime_error("cannot make pipe " + full);
    return full;
}

#endif

std::string TempDir::Sparse(std::string_view name, long long size) const {
    // Starts from an empty file, so the size comes from moving the end and not from writing data.
    std::string full = Write(name, "");
#ifdef _WIN32
    // The end of file moved by the system's own call, which takes any size the disk allows.
    HANDLE file = CreateFileW(sys::Wide(full).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = size;
    const bool sized =
        file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!sized) throw std::runtime_error("cannot size fixture " + full);
#else
    std::filesystem::resize_file(Fs(full), static_cast<std::uintmax_t>(size));
#endif
    return full;
}

std::string ReadAll(const std::string& path) {
    // Through the platform layer, so that a UTF-8 name is opened as that name on Windows too.
    std::string bytes;
    // The limit passed is 2^40 bytes. A failed read gives an empty string, which the caller cannot
    // tell from an empty file.
    return sys::ReadWhole(path, bytes, std::uint64_t(1) << 40) == 0 ? bytes : std::string();
}

std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Fs(folder))) names.push_back(Utf8(e.path().filename()));
    // directory_iterator promises no order; sorting lets two snapshots of a folder be compared
    // with ==.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace ost::test
