#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

namespace ost::sys {

namespace {

int Fd(std::intptr_t h) {
    return static_cast<int>(h);
}

// Follows symbolic links at `path` (also a dangling one) to the file a plain open would write.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return path;
        std::string target(buf.data(), static_cast<std::size_t>(n));
        if (!target.empty() && target.front() == '/') {
            path = target;
        } else {
            auto slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
    }
    return path;
}

// One table from the system's numbers to the codes a Windows user would see for the same fault.
int WindowsCodeOf(int err) {
    struct Pair {
        int err, code;
    };
    static const Pair table[] = {
        {EIO, 1117},          // ERROR_IO_DEVICE
        {ENOSPC, 112},        // ERROR_DISK_FULL
        {EDQUOT, 1295},       // ERROR_DISK_QUOTA_EXCEEDED
        {EROFS, 19},          // ERROR_WRITE_PROTECT
        {EBUSY, 32},          // ERROR_SHARING_VIOLATION
        {ETXTBSY, 32},        //
        {EEXIST, 80},         // ERROR_FILE_EXISTS
        {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
        {ELOOP, 1921},        // ERROR_CANT_RESOLVE_FILENAME
        {EINVAL, 87},         // ERROR_INVALID_PARAMETER
        {ENOMEM, 8},          // ERROR_NOT_ENOUGH_MEMORY
        {EFBIG, 223},         // ERROR_FILE_TOO_LARGE
        {EOVERFLOW, 223},     //
        {ESPIPE, 132},        // ERROR_SEEK_ON_DEVICE
        {ENXIO, 1167},        // ERROR_DEVICE_NOT_CONNECTED
        {ENODEV, 1167},       //
        {EXDEV, 17},          // ERROR_NOT_SAME_DEVICE
        {ENOTEMPTY, 145},     // ERROR_DIR_NOT_EMPTY
        {EAGAIN, 170},        // ERROR_BUSY
        {ESTALE, 64},         // ERROR_NETNAME_DELETED
        {ETIMEDOUT, 121},     // ERROR_SEM_TIMEOUT
        {ENOTSUP, 50},        // ERROR_NOT_SUPPORTED
        {ENOSYS, 50},         //
        {EBADF, 6},           // ERROR_INVALID_HANDLE
    };
    for (const auto& p : table)
        if (p.err == err) return p.code;
    return 31;  // ERROR_GEN_FAILURE: never one of the codes the runtime names
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

File::~File() {
    if (handle_ != kNone) ::close(Fd(handle_));
}

void File::reset(std::intptr_t handle) {
    if (handle_ != kNone) ::close(Fd(handle_));
    handle_ = handle;
    sizeAtOpen_ = -1;
}

int File::Close() {
    int fd = Fd(release());
    return ::close(fd) == 0 ? 0 : errno;
}

int File::Size(std::int64_t& size) const {
    struct stat st {};
    if (::fstat(Fd(handle_), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;  // Linux opens folders for reading; Windows refuses
    size = st.st_size;
    return 0;
}

int File::Read(void* buf, std::size_t size, std::size_t& got) {
    for (;;) {
        ssize_t r = ::read(Fd(handle_), buf, size);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        got = static_cast<std::size_t>(r);
        return 0;
    }
}

int File::ReadAt(std::int64_t offset, void* buf, std::size_t size, std::size_t& got) {
    for (;;) {
        ssize_t r = ::pread(Fd(handle_), buf, size, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        got = static_cast<std::size_t>(r);
        return 0;
    }
}

int File::WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t w = ::write(Fd(handle_), bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

int File::Sync() {
    return ::fsync(Fd(handle_)) == 0 ? 0 : errno;
}

int File::Empty() {
    if (::ftruncate(Fd(handle_), 0) != 0) return errno;
    return ::lseek(Fd(handle_), 0, SEEK_SET) == 0 ? 0 : errno;
}

Kind KindOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::Regular;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return Kind::Other;
}

bool IsFolder(const std::string& path) {
    return KindOf(path) == Kind::Folder;
}

int OpenForReading(const std::string& path, File& file) {
    // Without O_NONBLOCK a pipe with no writer would hold the window for ever.
    File f;
    f.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!f.IsOpen()) {
        const int err = errno;
        // A socket cannot be opened at all; it is refused as every other special file is.
        return KindOf(path) == Kind::Other ? kNotRegularFile : err;
    }
    struct stat st {};
    if (::fstat(Fd(f.native()), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return kNotRegularFile;
    f.SetSizeAtOpen(st.st_size);
    file = std::move(f);
    return 0;
}

std::string TemporaryFor(const std::string& path) {
    const std::string target = FollowLinks(path);
    return FolderOf(target) + TemporaryName(target);
}

namespace {

// Whether `name` is still the file open as `fd`.
bool StillNamed(int fd, const std::string& name) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

// Creates the temporary file for `target` under the first of its names that no living writer
// holds: each writer keeps a lock on its own, so a name whose lock is free is a killed write's
// leftover, removed and taken. 0 or the error of the create.
int CreateTemporary(const std::string& target, mode_t mode, std::string& tmp, File& file) {
    const std::string folder = FolderOf(target);
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        tmp = folder + TemporaryName(target, slot);
        for (int tries = 0; tries < 3; ++tries) {
            file.reset(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (file.IsOpen()) {
                const bool locked = ::flock(Fd(file.native()), LOCK_EX | LOCK_NB) == 0;
                if (!locked && (errno == ENOLCK || errno == EOPNOTSUPP)) return 0;
                // Between the create and the lock, a sweep of leftovers may have taken the file.
                if (locked && StillNamed(Fd(file.native()), tmp)) return 0;
                file.reset(File::kNone);  // another writer took it for a leftover: try again
                continue;
            }
            if (errno != EEXIST) return errno;
            File old;
            old.reset(::open(tmp.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
            if (!old.IsOpen()) {
                if (errno == ENOENT) continue;  // gone meanwhile
                ::unlink(tmp.c_str());          // a link or a special file under our name
                continue;
            }
            if (::flock(Fd(old.native()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) break;  // in use
            if (StillNamed(Fd(old.native()), tmp)) ::unlink(tmp.c_str());
        }
    }
    return EBUSY;
}

}  // namespace

void ClearLeftoverTemporaries(const std::string& folder) {
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + '/';
    for (const std::string& name : FolderEntries(folder.empty() ? "." : folder)) {
        if (!IsTemporaryName(name)) continue;
        const std::string path = base + name;
        File old;
        old.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // Only a regular file whose lock is free: a writer holds its own until it is renamed, and
        // where there are no locks, whether the writer is gone cannot be known.
        if (!old.IsOpen() || ::fstat(Fd(old.native()), &st) != 0 || !S_ISREG(st.st_mode) ||
            ::flock(Fd(old.native()), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (StillNamed(Fd(old.native()), path)) ::unlink(path.c_str());
    }
}

void UpdateExclusively(const std::string& path, const ChangeBytes& change, int waitMs,
                       const std::function<void()>& settled) {
    File file;
    // Opened without waiting, and only a regular file: a read of a pipe would never end.
    file.reset(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!file.IsOpen()) {
        const int err = errno;
        // A socket cannot be opened at all; it is refused as every other special file is.
        throw FileOpenError(path, KindOf(path) == Kind::Other ? kNotRegularFile : err);
    }
    struct stat st {};
    if (::fstat(Fd(file.native()), &st) != 0) throw FileOpenError(path, errno);
    if (!S_ISREG(st.st_mode)) throw FileOpenError(path, S_ISDIR(st.st_mode) ? EISDIR : kNotRegularFile);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (::flock(static_cast<int>(file.native()), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) throw FileOpenError(path, errno);
        if (std::chrono::steady_clock::now() > until) throw FileOpenError(path, EWOULDBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string old, next;
    if (const int err = ReadRest(file, old)) throw FileOpenError(path, err);
    if (change(old, next) && (file.Empty() != 0 || file.WriteAllAndSync(next) != 0)) throw WriteError();
    if (settled) settled();
}

void RewriteInPlace(const std::string& path, std::string_view bytes) {
    File in;
    in.reset(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!in.IsOpen()) throw FileCreateError(path, errno);
    if (in.WriteAllAndSync(bytes) != 0 || in.Close() != 0) throw WriteError();
}

void ReplaceWhole(const std::string& path, const NextPiece& next, File* journal) {
    if (path.empty()) throw FileCreateError(path, ENOENT);
    const std::string target = FollowLinks(path);

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed) {
        if (S_ISDIR(old.st_mode)) throw FileCreateError(path, EISDIR);
        // A device or a pipe is never swapped for a regular file.
        if (!S_ISREG(old.st_mode)) throw FileCreateError(path, kNotRegularFile);
        // Opening without truncation asks whether we may write it, and changes nothing.
        int probe = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe < 0) throw FileCreateError(path, errno);
        ::close(probe);
    }

    ClearLeftoverTemporaries(FolderOf(target));
    std::string tmp;
    File file;
    if (const int err = CreateTemporary(target, existed ? 0600 : 0666, tmp, file)) {
        if (!existed || (err != EACCES && err != EPERM)) throw FileCreateError(path, err);
        // The folder takes no new file, but the file itself may be written: rewrite it in place.
        // Every piece is taken before the file is cut, so a failing source leaves it whole.
        RewriteKept(target, AllPieces(next), journal);
        return;
    }
    struct Cleanup {
        const std::string* name;
        ~Cleanup() {
            if (name) ::unlink(name->c_str());
        }
    } cleanup{&tmp};

    if (existed) {
        ::fchmod(Fd(file.native()), old.st_mode & 07777);
        if (::fchown(Fd(file.native()), old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; anyone else keeps ownership of what they write.
        }
    }
    off_t written = 0;
    for (std::string_view piece; next(piece);) {
        if (file.WriteAll(piece) != 0) throw WriteError();
            // The disk starts on each piece while the next is made: the sync at the end has less to wait for.
#ifdef __linux__
        ::sync_file_range(Fd(file.native()), written, static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
#endif
        written += static_cast<off_t>(piece.size());
    }
    if (file.Sync() != 0) throw WriteError();
    // Another writer may have taken the name for a leftover meanwhile.
    struct stat mine {
    }, named{};
    if (::fstat(Fd(file.native()), &mine) != 0 || ::stat(tmp.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev) {
        cleanup.name = nullptr;
        throw WriteError();
    }
    // The name is renamed while its lock is still held, so nobody takes it for a leftover.
    if (::rename(tmp.c_str(), target.c_str()) != 0) throw FileCreateError(path, errno);
    cleanup.name = nullptr;
    if (file.Close() != 0) throw WriteError();
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: a new link fails where the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool RemoveFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

std::string RealPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out = real;
    std::free(real);
    return out;
}

std::vector<std::string> FolderEntries(const std::string& folder, std::vector<Kind>* kinds) {
    std::vector<std::string> names;
    if (kinds) kinds->clear();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names.push_back(name);
        if (kinds) {
            kinds->push_back(e->d_type == DT_REG                              ? Kind::Regular
                             : e->d_type == DT_DIR                            ? Kind::Folder
                             : e->d_type == DT_LNK || e->d_type == DT_UNKNOWN ? Kind::Missing
                                                                              : Kind::Other);
        }
    }
    ::closedir(dir);
    return names;
}

bool ProcessRuns(std::int64_t pid) {
    if (pid <= 0) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
    // A child that ended but was not waited for is no longer running.
    int status = 0;
    return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == 0 || errno == ECHILD;
}

namespace {

// What /proc tells of a process, read to the end (its size reads as 0).
bool ReadProcFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buf[4096];
    for (ssize_t got; bytes.size() < (1u << 20) && (got = ::read(fd, buf, sizeof buf)) > 0;)
        bytes.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    return true;
}

}  // namespace

namespace {

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

}  // namespace

std::vector<std::optional<std::string>> EnvironmentOfRunning(std::string_view fileName, std::string_view argument,
                                                             const std::string& variable) {
    std::vector<std::optional<std::string>> values;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return values;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::string line;
        if (!ReadProcFile(folder + "/cmdline", line)) continue;
        bool program = false, named = false;
        for (std::size_t from = 0; from < line.size();) {
            std::size_t end = line.find('\0', from);
            if (end == std::string::npos) end = line.size();
            const std::string_view whole = std::string_view(line).substr(from, end - from);
            std::string_view name = whole;
            const std::size_t cut = name.find_last_of("/\\");
            if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
            program = program || SameAsciiNoCase(name, fileName);
            named = named || SameAsciiNoCase(whole, argument);
            from = end + 1;
        }
        if (!program || !named) continue;
        std::string env, value;
        if (!ReadProcFile(folder + "/environ", env)) {
            values.emplace_back();
            continue;
        }
        {
            const std::string key = variable + "=";
            for (std::size_t from = 0; from < env.size();) {
                std::size_t end = env.find('\0', from);
                if (end == std::string::npos) end = env.size();
                if (env.compare(from, key.size(), key) == 0)
                    value = env.substr(from + key.size(), end - from - key.size());
                from = end + 1;
            }
        }
        values.push_back(std::move(value));
    }
    ::closedir(proc);
    return values;
}

bool ProgramNamedRuns(std::string_view fileName, const std::string& environment) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return true;  // cannot tell: taken as running
    bool found = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::string line;
        if (!ReadProcFile(folder + "/cmdline", line)) continue;
        // Its arguments, each ended by a zero byte: Wine shows a Windows program's own path among them.
        for (std::size_t from = 0; from < line.size() && !found;) {
            std::size_t end = line.find('\0', from);
            if (end == std::string::npos) end = line.size();
            std::string_view argument = std::string_view(line).substr(from, end - from);
            const std::size_t cut = argument.find_last_of("/\\");
            if (cut != std::string_view::npos) argument.remove_prefix(cut + 1);
            found = argument.size() == fileName.size() &&
                    std::equal(argument.begin(), argument.end(), fileName.begin(), [](char a, char b) {
                        return (a >= 'A' && a <= 'Z' ? a + 32 : a) == (b >= 'A' && b <= 'Z' ? b + 32 : b);
                    });
            from = end + 1;
        }
        if (found && !environment.empty()) {
            std::string env;
            found = !ReadProcFile(folder + "/environ", env) ||
                    ('\0' + env).find('\0' + environment + '\0') != std::string::npos;
        }
        if (found) break;
    }
    ::closedir(proc);
    return found;
}

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t from = 0; from <= list.size();) {
        std::size_t colon = list.find(':', from);
        if (colon == std::string::npos) colon = list.size();
        std::string folder = list.substr(from, colon - from);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0 && IsRegularFile(candidate)) return candidate;
        from = colon + 1;
    }
    return {};
}

std::string CurrentFolder() {
    std::vector<char> buf(PATH_MAX);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

bool IsAbsolute(std::string_view path) {
    return !path.empty() && path.front() == '/';
}

bool IsWriteProtected(int err) {
    return err == EACCES || err == EPERM || err == EROFS;
}

std::string ErrorText(int err) {
    if (err == kNotRegularFile) return "Not a regular file";
    return std::strerror(err);
}

int InOutCode(int err, const std::string& path) {
    switch (err) {
        case ENOENT: {
            // Windows tells a missing folder (3) from a missing file (2); so do we.
            auto slash = path.rfind('/');
            if (slash == std::string::npos) return 2;
            return IsFolder(path.substr(0, slash + 1)) ? 2 : 3;
        }
        case ENOTDIR: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EISDIR:
        case kNotRegularFile: return 5;
        default: return WindowsCodeOf(err);
    }
}

FileLock::FileLock(const std::string& lockPath, int& error) {
    error = 0;
    File f;
    f.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!f.IsOpen()) {
        error = errno;
        return;
    }
    struct stat st {};
    if (::fstat(Fd(f.native()), &st) != 0) {
        error = errno;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kNotRegularFile;
        return;
    }
    while (::flock(Fd(f.native()), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error = errno;
        return;
    }
    file_ = std::move(f);
}

FileLock::~FileLock() = default;  // closing the file releases the lock

Stamp StampOf(const std::string& path) {
    struct stat st {};
    Stamp s;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.kind = S_ISREG(st.st_mode) ? Kind::Regular : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.modified =
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return s;
}

bool NoWriterHolds(const std::string& path) {
    // O_NONBLOCK: a pipe that took the file's name must not hold the watcher.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Volume SystemVolumeOf(const std::string& path) {
    Volume volume;
    struct stat st {};
    struct statvfs vfs {};
    if (::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0) return volume;
    volume.known = true;
    volume.free = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    // The mount point: the last folder upward on the same device.
    std::string root = RealPath(path);
    if (root.empty()) root = path;
    if (!S_ISDIR(st.st_mode)) root = root.substr(0, std::max<std::size_t>(root.rfind('/'), 1));
    while (root.size() > 1) {
        const std::size_t slash = root.rfind('/');
        const std::string parent = slash == 0 ? std::string("/") : root.substr(0, slash);
        struct stat up {};
        if (::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
        root = parent;
    }
    volume.root = root;
    return volume;
}

std::string StartupFolder() {
    return {};
}

void WriteShortcut(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) {
    throw Error("Shortcuts are made on Windows only");
}

}  // namespace ost::sys
