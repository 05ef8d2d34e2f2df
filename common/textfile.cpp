#include "common/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <utility>

#include "common/errors.h"

namespace ost {

void LineCursor::Advance() {
    if (next_ >= text_.size()) {
        atEnd_ = true;
        return;
    }
    std::size_t end = text_.find_first_of("\r\n", next_);
    if (end == std::string_view::npos) end = text_.size();
    line_ = text_.substr(next_, end - next_);
    next_ = end;
    if (end < text_.size()) {
        next_ = end + 1;
        if (text_[end] == '\r' && next_ < text_.size() && text_[next_] == '\n') ++next_;
    }
}

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    for (LineCursor line(bytes); !line.AtEnd(); line.Advance()) lines.emplace_back(line.Line());
    return lines;
}

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

std::string ReadFileBytes(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw FileOpenError(path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw FileOpenError(path, errno);
    if (S_ISDIR(st.st_mode)) throw FileOpenError(path, EISDIR);
    std::string bytes;
    bytes.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() + 65536);  // grows when the file did
        ssize_t r = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw FileOpenError(path, errno);
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

std::vector<std::string> ReadLines(const std::string& path) {
    return SplitLines(ReadFileBytes(path));
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

namespace {

// Follows symbolic links at `path` (also a dangling one) to the file a plain open would write.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n < 0) return path;
        std::string target(buf, static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') {
            path = target;
        } else {
            auto slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

mode_t CurrentUmask() {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    if (path.empty()) throw FileCreateError(path, ENOENT);
    const std::string target = FollowLinks(path);

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        if (S_ISDIR(old.st_mode)) throw FileCreateError(path, EISDIR);
        // Opening without truncation asks whether we may write it, and changes nothing.
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) throw FileCreateError(path, errno);
        ::close(probe);
    }

    auto slash = target.rfind('/');
    std::string tmpl = slash == std::string::npos
                           ? "." + target + ".XXXXXX"
                           : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    Fd fd(::mkstemp(tmpl.data()));
    if (fd.get() < 0) throw FileCreateError(path, errno);
    struct Cleanup {
        const std::string* name;
        ~Cleanup() {
            if (name) ::unlink(name->c_str());
        }
    } cleanup{&tmpl};

    if (existed) {
        ::fchmod(fd.get(), old.st_mode & 07777);
        if (::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; anyone else keeps ownership of what they write.
        }
    } else {
        ::fchmod(fd.get(), 0666 & ~CurrentUmask());
    }

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) throw WriteError();
        done += static_cast<std::size_t>(w);
    }
    if (::fsync(fd.get()) != 0) throw WriteError();
    if (::close(fd.release()) != 0) throw WriteError();
    if (::rename(tmpl.c_str(), target.c_str()) != 0) throw FileCreateError(path, errno);
    cleanup.name = nullptr;
}

}  // namespace ost
