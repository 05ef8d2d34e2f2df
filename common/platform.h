#pragma once
// Every call into the operating system's files lives behind this header: one implementation for
// POSIX, one for Win32. Paths are the core's byte strings (UTF-8 on Windows, converted at the
// call). Failures come back as the system's own error number (`errno`, or `GetLastError()`), or as
// kNotRegularFile, so the caller decides which of the runtime's errors to raise.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ost::sys {

// What joins a folder and a name in the paths the system gives.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// An error number of our own, beside the system's: the path is a pipe, a device or a socket.
inline constexpr int kNotRegularFile = -1;
// The system's number for a file too large for what is asked of it (EFBIG, ERROR_FILE_TOO_LARGE).
#ifdef _WIN32
inline constexpr int kFileTooLarge = 223;
#else
inline constexpr int kFileTooLarge = EFBIG;
#endif

// An open file, closed when it goes.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept : sizeAtOpen_(other.sizeAtOpen_), handle_(other.release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return handle_ != kNone; }
    // Closes and reports the system's error number, or 0.
    int Close();

    // Length in bytes; 0 or the error number.
    int Size(std::int64_t& size) const;
    // The length OpenForReading saw as it checked the file, so that a probe asks only once;
    // -1 for a file opened otherwise.
    std::int64_t SizeAtOpen() const { return sizeAtOpen_; }
    void SetSizeAtOpen(std::int64_t size) { sizeAtOpen_ = size; }
    // Reads up to `size` bytes at the current place into `buf`; `got` is 0 at the end of the file.
    int Read(void* buf, std::size_t size, std::size_t& got);
    int ReadAt(std::int64_t offset, void* buf, std::size_t size, std::size_t& got);
    // Writes all of `bytes` at the current place.
    int WriteAll(std::string_view bytes);
    // Has what was written reach the disk.
    int Sync();
    // Cuts the file to nothing and puts the place at its start.
    int Empty();
    int WriteAllAndSync(std::string_view bytes) {
        const int err = WriteAll(bytes);
        return err != 0 ? err : Sync();
    }

    std::intptr_t release() {
        std::intptr_t h = handle_;
        handle_ = kNone;
        return h;
    }
    void reset(std::intptr_t handle);
    std::intptr_t native() const { return handle_; }

    static constexpr std::intptr_t kNone = -1;

private:
    std::int64_t sizeAtOpen_ = -1;
    std::intptr_t handle_ = kNone;
};

enum class Kind { Missing, Regular, Folder, Other };

// What the path names, after following links.
Kind KindOf(const std::string& path);
inline bool IsRegularFile(const std::string& path) {
    return KindOf(path) == Kind::Regular;
}
bool IsFolder(const std::string& path);

// Opens an existing regular file for reading. Never blocks on a pipe or a device: those fail
// with kNotRegularFile, a folder with the system's "is a folder" error.
int OpenForReading(const std::string& path, File& file);

// The whole content of a regular file; a file above `limit` bytes fails with kFileTooLarge and
// nothing is read.
int ReadWhole(const std::string& path, std::string& bytes, std::uint64_t limit);

// Replaces `path` with `bytes` so that it is never seen half-written: the bytes go to a
// temporary file beside the target (its name does not grow with the target's, and a leftover of
// a killed write is removed first), which is then renamed over it. Links at `path` are followed,
// the old file's permissions are kept. Where the folder takes no new file but the file may be
// written, it is rewritten in place; a kill then leaves it cut, unless `journal` (an open file the
// caller holds locked) is given: the new bytes are kept there first, and FinishInPlace puts them
// in place after a kill. Throws FileCreateError or WriteError; on any failure the old file is
// whole and no temporary file is left.
//
// The bytes may come in pieces: `next` gives the next piece and says false when there is none;
// what it throws ends the replacement with the old file untouched.
using NextPiece = std::function<bool(std::string_view& piece)>;
void ReplaceWhole(const std::string& path, const NextPiece& next, File* journal = nullptr);
inline void ReplaceWhole(const std::string& path, std::string_view bytes, File* journal = nullptr) {
    bool given = false;
    ReplaceWhole(
        path,
        [&](std::string_view& piece) {
            if (given) return false;
            piece = bytes;
            return given = true;
        },
        journal);
}
// Rewrites an existing file in place: cut, then written and synced. Throws as ReplaceWhole.
void RewriteInPlace(const std::string& path, std::string_view bytes);
// The same, with the bytes kept in `journal` first when it is given (see ReplaceWhole).
void RewriteKept(const std::string& path, std::string_view bytes, File* journal);
// Changes an existing file the way programs sharing it expect: opened for this program alone
// (Windows: no sharing; elsewhere: an exclusive lock), waited for while another holds it (up to
// `waitMs`), read whole, and, when `change` gives new bytes, cut and rewritten on the same open
// file. Throws FileOpenError when it cannot be opened, when it is no regular file (a pipe, a
// device: refused at once, never read), or when it stays held for longer.
using ChangeBytes = std::function<bool(const std::string& old, std::string& next)>;
// What is left of an open file from its current place, appended to `bytes`; 0 or the error number.
int ReadRest(File& file, std::string& bytes);
// `settled`, when given, is asked once the change is on the disk (or none was made), while the
// file is still held.
void UpdateExclusively(const std::string& path, const ChangeBytes& change, int waitMs = 30000,
                       const std::function<void()>& settled = {});
// Completes an in-place rewrite of `path` that a kill interrupted, from the copy in `journal`;
// a copy that was itself cut is dropped. True when `path` was rewritten.
bool FinishInPlace(const std::string& path, File& journal);
// Every piece of `next`, joined.
std::string AllPieces(const NextPiece& next);
// The temporary file ReplaceWhole uses for `path` when no other writer is at it (for the checks
// of tests and crash tests).
std::string TemporaryFor(const std::string& path);
// Its name beside the target: short, whatever the target's name, and the same for the same
// target, so a leftover of a killed write is found and removed. Writers of the same target at
// the same time take the next of a few numbered names (`slot` 1 and on).
std::string TemporaryName(const std::string& target, int slot = 0);
inline constexpr int kTemporarySlots = 8;
// Whether `name` is one that TemporaryName gives, for any target and slot.
bool IsTemporaryName(std::string_view name);
// Removes from `folder` what killed writes of any target there left: files under the names
// TemporaryName gives whose writer is gone (every writer holds its own for as long as it writes).
// ReplaceWhole does it in the target's folder before it writes.
void ClearLeftoverTemporaries(const std::string& folder);

// Renames without ever replacing an existing file; false when it did not happen.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Removes a file that is not a folder; false when it did not happen.
bool RemoveFile(const std::string& path);

// The path with every link and "." or ".." resolved; "" when it does not exist.
std::string RealPath(const std::string& path);
// The names in a folder, "." and ".." left out; empty when it cannot be listed. With `kinds`,
// what each is as far as the listing tells without asking again (Missing: not told, as for a
// link).
std::vector<std::string> FolderEntries(const std::string& folder, std::vector<Kind>* kinds = nullptr);
// The named program as found on the PATH; "" when it is not there.
std::string FindOnPath(const std::string& program);

// Whether the process `pid` still runs. Only for processes of other programs (a runner named in
// a job list): a process this program started is watched through its Process, whose number the
// system cannot give to another program while the Process holds it.
bool ProcessRuns(std::int64_t pid);
#ifndef _WIN32
// Whether any process of this machine runs a program of that file name (a Windows program under
// Wine included, whose own process numbers are Wine's), with `environment` ("NAME=value") among
// its environment when that is given; true when it cannot be told.
bool ProgramNamedRuns(std::string_view fileName, const std::string& environment = {});
// For every process of this machine that runs a program of that file name with `argument` among
// its arguments (letters compared without case, as Windows names are), the value of `variable` in
// its environment ("" where it has none; none where the environment cannot be read, as another
// user's cannot).
std::vector<std::optional<std::string>> EnvironmentOfRunning(std::string_view fileName, std::string_view argument,
                                                             const std::string& variable);
#endif

// A stamp's last change as a Windows file time (100 ns since 1601), as VirtualDub records times.
inline std::uint64_t ChangedFileTime(const struct Stamp& s);

// How to start a program, without a shell.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> arguments;
    // On Windows the command line after the program, as one text, when it is given (the system
    // takes one line); elsewhere unused.
    std::string nativeArguments;
    std::vector<std::pair<std::string, std::string>> environment;  // added to this program's own
    std::string workingFolder;                                     // "" for this program's own
    bool pipes = false;  // its standard input and output connected to this program
    bool operator==(const ProcessSpec&) const = default;
};

// A program this program started, held by its handle (a Windows process handle; a POSIX child
// not yet waited for), so that its number stays its own while held. Going, it neither waits for
// the program nor ends it.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return started_; }
    std::int64_t Id() const { return id_; }
    // Whether it still runs; once it ended, its exit code is kept.
    bool Running();
    // Waits up to `ms` (forever when negative) for it to end; true when it ended.
    bool Wait(int ms);
    int ExitCode() const { return exitCode_; }
    void Kill();

    // With pipes: writes all of `bytes` to its input (0 or the error number); closes its input;
    // appends what it wrote to its output, waiting up to `ms` for something: false at its end
    // or when nothing came in time (`ended` tells which).
    int Write(std::string_view bytes);
    void CloseInput();
    bool ReadSome(std::string& bytes, int ms, bool& ended);

private:
    friend int StartProcess(const ProcessSpec& launch, Process& process, std::string& why);
    bool started_ = false, ended_ = false;
    std::int64_t id_ = 0;
    int exitCode_ = -1;
    std::intptr_t handle_ = -1, in_ = -1, out_ = -1;
};

// Starts the program; 0, or the error number with the system's reason in `why`.
int StartProcess(const ProcessSpec& launch, Process& process, std::string& why);

// Has `asked` set when the user or the system asks this program to end: Ctrl+C, and elsewhere a
// termination or hang-up signal; on Windows Ctrl+Break and the console closed too, where the
// program ends once told, so the telling waits (a few seconds at most) until `settled` is set.
void CatchEndRequests(std::atomic<bool>& asked, std::atomic<bool>& settled);
// Ends it: those requests end the program again.
void ReleaseEndRequests();

// This machine's name as the system gives it.
std::string HostName();
// The folder of this program's own file.
std::string ProgramFolder();

// The current folder, "" when it cannot be known.
std::string CurrentFolder();
bool IsAbsolute(std::string_view path);

// An absolute Windows path in the form the wide calls take past 260 characters on any Windows,
// whatever its LongPathsEnabled: "\\?\C:\..." and "\\?\UNC\server\share\...". The system
// neither turns "/" into "\" nor resolves "." and ".." in that form, so this does. A relative
// path, one naming a device ("\\.\") and one already in that form are left as they are.
std::string ExtendedLengthPath(std::string_view path);
// The path the user knows for what the system gives back in that form.
std::string WithoutExtendedLength(std::string_view path);

// Whether the error says the file or its disk may not be written (access denied, read-only).
bool IsWriteProtected(int err);

// The system's text for an error number.
std::string ErrorText(int err);
// The runtime's input/output code for a system error met on `path`: 2, 3, 4, 5 for the cases
// the runtime names, the Windows code a user knows for the rest (never 2-5 or 100 by accident).
int InOutCode(int err, const std::string& path);

// An exclusive lock held on a small file beside the data it guards, released when it goes.
class FileLock {
public:
    // Waits for the lock. `error` is 0, or the reason it could not be taken (a lock file that is
    // not a regular file gives kNotRegularFile; a file system without locks, its own error).
    FileLock(const std::string& lockPath, int& error);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // The lock file, open for reading and writing while the lock is held.
    File& file() { return file_; }

private:
    File file_;
};

// One argument of a Windows command line, as the C runtime splits the line back into arguments:
// in quotes where it is empty or holds a blank or a quote, a quote and the backslashes before one
// or before the closing quote escaped.
std::string WindowsArgument(std::string_view argument);

// The folder whose shortcuts Windows starts at the user's login; "" where there is none (any
// system but Windows).
std::string StartupFolder();
// Writes a shortcut (.lnk) at `path`, replacing one there, that starts `program` with the command
// line text `arguments` in the folder `folder`, its window minimized. Throws Error.
void WriteShortcut(const std::string& path, const std::string& program, const std::string& arguments,
                   const std::string& folder, const std::string& description);

#ifdef _WIN32
// The core's UTF-8 texts and the system's UTF-16 ones.
std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& text);
// Standard output and error as on POSIX: the bytes written ("\n" is not made "\r\n"), shown as
// UTF-8 in a console, whose code page is put back at exit.
void UseUtf8StandardStreams();
#endif

// Identifies a file's content cheaply: it changes whenever another writer replaces the file.
struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0, modified = 0;
    bool exists = false;
    Kind kind = Kind::Missing;
    bool operator==(const Stamp&) const = default;
};
Stamp StampOf(const std::string& path);
// Whether the file can be opened for reading with no writer sharing it. Windows tells: a writer
// that shares its file for reading only makes an open that denies writing fail. POSIX keeps no
// such record, so there it is true for any file that can be opened for reading.
bool NoWriterHolds(const std::string& path);
inline std::uint64_t ChangedFileTime(const Stamp& s) {
#ifdef _WIN32
    return s.modified;
#else
    return s.modified / 100 + 116444736000000000ull;
#endif
}

// The volume that holds `path` (an existing file or folder) and the room left on it for this user.
struct Volume {
    bool known = false;
    std::string root;  // where it is mounted ("/", "/mnt/media", "D:\\")
    std::uint64_t free = 0;
};
Volume VolumeOf(const std::string& path);
Volume SystemVolumeOf(const std::string& path);  // without the seam below
// For tests: the free space `seam` gives for a volume's root (when it gives one) in place of the
// system's.
void SetFreeSpaceForTests(std::function<std::optional<std::uint64_t>(const std::string& root)> seam);

// The channel between the starts of one user's window: a start hands what it was given to the
// window already running and ends, so that one window keeps the settings. Only this user reaches
// it: on POSIX a socket that only the user may open, in a folder only the user may enter (the
// session's XDG_RUNTIME_DIR, else one of the user's own in the temporary folder); on Windows a
// pipe of this session whose access list names this user alone, refusing other machines.
class WindowChannel {
public:
    ~WindowChannel();
    WindowChannel(const WindowChannel&) = delete;
    WindowChannel& operator=(const WindowChannel&) = delete;

    // Hands `message` to the window listening on `name` and gives null with `handed` set; else
    // listens there itself, over a channel a window that ended without closing it left behind.
    // Null with `handed` unset when no channel can be had: the window then opens on its own.
    static std::unique_ptr<WindowChannel> HandOrListen(const std::string& name, std::string_view message, bool& handed);
    // Waits for the next start's message; false once Close was called.
    bool Next(std::string& message);
    // Ends Next, from any thread.
    void Close();

private:
    WindowChannel() = default;
    std::string path_;
    std::atomic<bool> closed_{false};
    std::intptr_t listener_ = -1, wake_ = -1, woken_ = -1;
};

}  // namespace ost::sys
