#include "common/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"

namespace ost {

InFile::InFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) throw InOutError(InOutCodeFromErrno(errno, path_));
}

InFile::~InFile() {
    if (fd_ >= 0) ::close(fd_);
}

void InFile::Fail(int err) {
    ::close(fd_);
    fd_ = -1;
    throw InOutError(InOutCodeFromErrno(err, path_));
}

std::int64_t InFile::Length() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);  // Linux opens folders for reading; Windows refuses
    return st.st_size;
}

void InFile::ReadRecord(void* buf, std::size_t size) {
    std::size_t got = 0;
    auto* out = static_cast<char*>(buf);
    while (got < size) {
        ssize_t r = ::read(fd_, out + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) Fail(errno);
        if (r == 0) {
            ::close(fd_);
            fd_ = -1;
            throw InOutError(100);
        }
        got += static_cast<std::size_t>(r);
    }
}

void InFile::Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw InOutError(InOutCodeFromErrno(errno, path_));
}

}  // namespace ost
