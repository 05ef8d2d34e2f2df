// The platform layer on Windows: wide calls with the core's UTF-8 paths converted at the call,
// errors as GetLastError() gives them.

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#undef FormatMessage  // the program has its own, for its message texts

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/errors.h"
#include "common/platform.h"

namespace ost::sys {

namespace {

// Carries out file, folder, volume and process requests with Win32 calls. Paths come in as UTF-8
// and pass through Wide() at the call, and names the system gives back return through Narrow(). A
// File owns one handle, kept as an integer that H() turns back, so an early return or a throw
// closes it. The File methods return 0 or an error number, while the functions that rewrite whole
// files throw. LastError() has to follow the failed call directly, before another call replaces
// the number.
HANDLE H(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

std::wstring Wide(const std::string& utf8) {
    // The conversion call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) return {};
    // The first call, given no buffer, returns the length needed; the second fills it. The size is
    // passed explicitly, so no terminator is counted: the two UTF-8 bytes of "é" give n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// Every file path the wide calls take, in the form that has no 260-character limit.
std::wstring WidePath(const std::string& path) {
    return Wide(ExtendedLengthPath(path));
}

UINT consoleCodePage = 0;

}  // namespace

void UseUtf8StandardStreams() {
    // What is already buffered has to leave under the old mode, before the switch. In binary mode
    // a "\n" goes out as one byte and is not expanded to "\r\n".
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    consoleCodePage = GetConsoleOutputCP();  // 0 without a console
    // The code page belongs to the console, which outlives this program, so the old one is put
    // back at exit. It is kept in a namespace variable because a handler for atexit() cannot
    // capture anything.
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { SetConsoleOutputCP(consoleCodePage); });
}

namespace {

int LastError() {
    return static_cast<int>(GetLastError());
}

// Opens for reading its attributes; folders too, links followed.
HANDLE OpenAttributes(const std::string& path) {
    return CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::size_t LastSeparator(const std::string& path) {
    const std::size_t at = path.find_last_of("\\/");
    return at;
}

std::string FolderOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    // The separator stays on, so a file name can be appended directly: "a\b.txt" gives "a\", and
    // "b.txt" gives an empty string.
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

}  // namespace

File::~File() {
    if (handle_ != kNone) CloseHandle(H(handle_));
}

// Takes ownership of the new handle after closing the old one, so it must not be given the handle
// it already holds. The size noted for the old file is dropped; -1 cannot be a real size.
void File::reset(std::intptr_t handle) {
    if (handle_ != kNone) CloseHandle(H(handle_));
    handle_ = handle;
    sizeAtOpen_ = -1;
}

int File::Close() {
    // The handle is given up before it is closed, so the destructor does not close it a second
    // time, even when CloseHandle() reports an error.
    HANDLE h = H(release());
    return CloseHandle(h) ? 0 : LastError();
}

int File::Size(std::int64_t& size) const {
    LARGE_INTEGER n;
    if (!GetFileSizeEx(H(handle_), &n)) return LastError();
    size = n.QuadPart;
    return 0;
}

namespace {

// One read, at the current place or at `at`; the end of the file reads as 0 bytes.
int ReadOnce(HANDLE h, void* buf, std::size_t size, OVERLAPPED* at, std::size_t& got) {
    DWORD n = 0;
    // A request is cut to 1 GiB to fit the DWORD count, so a caller can get less than it asked for
    // before the end of the file. A read with an explicit offset at or past the end fails with
    // ERROR_HANDLE_EOF, which is turned into success with 0 bytes.
    if (!ReadFile(h, buf, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &n, at)) {
        if (GetLastError() != ERROR_HANDLE_EOF) return LastError();
        n = 0;
    }
    got = n;
    return 0;
}

}  // namespace

int File::Read(void* buf, std::size_t size, std::size_t& got) {
    return ReadOnce(H(handle_), buf, size, nullptr, got);
}

int File::ReadAt(std::int64_t offset, void* buf, std::size_t size, std::size_t& got) {
    OVERLAPPED at{};
    // The offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh 1. On
    // a handle opened for synchronous use, as here, the read also moves the file position, so a
    // later Read() goes on from there.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return ReadOnce(H(handle_), buf, size, &at, got);
}

int File::WriteAll(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        // Large data goes out in steps of at most 1 GiB: 2.5 GiB takes three calls if each is
        // fully accepted. A shorter write just moves `done` on by what was taken.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(H(handle_), bytes.data() + done, want, &put, nullptr)) return LastError();
        // A write that succeeds with 0 bytes would repeat this loop without end, so it is reported
        // as a full disk.
        if (put == 0) return ERROR_DISK_FULL;
        done += put;
    }
    return 0;
}

int File::Sync() {
    return FlushFileBuffers(H(handle_)) ? 0 : LastError();
}

int File::Empty() {
    LARGE_INTEGER start{};
    // SetEndOfFile() cuts at the current position, so the move to the start must come first. It
    // also leaves the position at 0 for the write that follows.
    if (!SetFilePointerEx(H(handle_), start, nullptr, FILE_BEGIN) || !SetEndOfFile(H(handle_))) return LastError();
    return 0;
}

Kind KindOf(const std::string& path) {
    if (path.empty()) return Kind::Missing;
    HANDLE h = OpenAttributes(path);
    if (h == INVALID_HANDLE_VALUE) return Kind::Missing;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool disk = GetFileType(h) == FILE_TYPE_DISK;
    const bool known = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    // Devices and pipes can be opened by name too; whatever is not on a disk, or gives no
    // information, is Other and not Missing.
    if (!disk || !known) return Kind::Other;
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Regular;
}

bool IsFolder(const std::string& path) {
    return KindOf(path) == Kind::Folder;
}

int OpenForReading(const std::string& path, File& file) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is refused with ERROR_ACCESS_DENIED, as the
    // runtime reports it.
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    File f;
    f.reset(reinterpret_cast<std::intptr_t>(h));
    if (GetFileType(h) != FILE_TYPE_DISK) return kNotRegularFile;
    std::int64_t size = 0;
    if (int err = f.Size(size)) return err;
    f.SetSizeAtOpen(size);
    file = std::move(f);
    return 0;
}

std::string TemporaryFor(const std::string& path) {
    return FolderOf(path) + TemporaryName(path);
}

void UpdateExclusively(const std::string& path, const ChangeBytes& change, int waitMs,
                       const std::function<void()>& settled) {
    File file;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        file.reset(
            reinterpret_cast<std::intptr_t>(CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
        if (file.IsOpen()) break;
        const int err = LastError();
        if (err != ERROR_SHARING_VIOLATION || std::chrono::steady_clock::now() > until) throw FileOpenError(path, err);
        Sleep(20);
    }
    // A pipe or a device is never read: a read of it would wait for a writer.
    if (GetFileType(H(file.native())) != FILE_TYPE_DISK) throw FileOpenError(path, kNotRegularFile);
    std::string old, next;
    if (const int err = ReadRest(file, old)) throw FileOpenError(path, err);
    if (change(old, next) && (file.Empty() != 0 || file.WriteAllAndSync(next) != 0)) throw WriteError();
    if (settled) settled();
}

void RewriteInPlace(const std::string& path, std::string_view bytes) {
    File in;
    in.reset(reinterpret_cast<std::intptr_t>(CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                         nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!in.IsOpen()) throw FileCreateError(path, LastError());
    if (in.WriteAllAndSync(bytes) != 0 || in.Close() != 0) throw WriteError();
}

void ReplaceWhole(const std::string& path, const NextPiece& next, File* journal) {
    if (path.empty()) throw FileCreateError(path, ERROR_PATH_NOT_FOUND);
    const std::wstring target = WidePath(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
    if (existed) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) throw FileCreateError(path, ERROR_ACCESS_DENIED);
        if (KindOf(path) != Kind::Regular) throw FileCreateError(path, kNotRegularFile);
        // Opening for writing without truncation asks whether we may write it, and changes nothing.
        HANDLE probe =
            CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) throw FileCreateError(path, LastError());
        CloseHandle(probe);
    }

    ClearLeftoverTemporaries(FolderOf(path));
    // Each writer holds its temporary file open without sharing: a name that cannot be deleted
    // is another writer's, the next name is tried; one that can is a killed write's leftover.
    std::wstring tmp;
    HANDLE h = INVALID_HANDLE_VALUE;
    int err = ERROR_SHARING_VIOLATION;
    for (int slot = 0; slot < kTemporarySlots && h == INVALID_HANDLE_VALUE; ++slot) {
        tmp = WidePath(FolderOf(path) + TemporaryName(path, slot));
        if (!DeleteFileW(tmp.c_str()) && GetLastError() == ERROR_SHARING_VIOLATION) continue;
        h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) err = LastError();
        if (h == INVALID_HANDLE_VALUE && err != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        if (!existed || err != ERROR_ACCESS_DENIED) throw FileCreateError(path, err);
        // The folder takes no new file, but the file itself may be written: rewrite it in place.
        // Every piece is taken before the file is cut, so a failing source leaves it whole.
        RewriteKept(path, AllPieces(next), journal);
        return;
    }
    File file;
    file.reset(reinterpret_cast<std::intptr_t>(h));
    struct Cleanup {
        const std::wstring* name;
        ~Cleanup() {
            if (name) DeleteFileW(name->c_str());
        }
    } cleanup{&tmp};
    bool written = true;
    try {
        for (std::string_view piece; written && next(piece);) written = file.WriteAll(piece) == 0;
    } catch (...) {
        file = File();  // closed before the cleanup deletes it
        throw;
    }
    if (!written || file.Sync() != 0) {
        file = File();
        throw WriteError();
    }
    if (file.Close() != 0) throw WriteError();
    // Replacing keeps the old file's attributes, owner and creation time.
    if (!existed ||
        !ReplaceFileW(target.c_str(), tmp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        if (!MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw FileCreateError(path, LastError());
    }
    // Not every ReplaceFileW carries the attributes over (Wine's does not): they are set again.
    if (existed) SetFileAttributesW(target.c_str(), attributes);
    cleanup.name = nullptr;
}

void ClearLeftoverTemporaries(const std::string& folder) {
    const std::string base = folder.empty() || folder.back() == '\\' || folder.back() == '/' ? folder : folder + '\\';
    std::vector<Kind> kinds;
    const std::vector<std::string> names = FolderEntries(folder.empty() ? "." : folder, &kinds);
    for (std::size_t i = 0; i < names.size(); ++i)
        // A living writer holds its own open without sharing, so only a leftover can be deleted.
        if (kinds[i] == Kind::Regular && IsTemporaryName(names[i])) DeleteFileW(Wide(base + names[i]).c_str());
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), 0) != 0;
}

bool RemoveFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return DeleteFileW(WidePath(path).c_str()) != 0;
}

std::string RealPath(const std::string& path) {
    HANDLE h = OpenAttributes(path);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::wstring buf(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    CloseHandle(h);
    // Wine gives no final path past 260 characters: the full path is the next best, the file
    // being there.
    if (n == 0) n = GetFullPathNameW(WidePath(path).c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return WithoutExtendedLength(Narrow(buf));
}

std::vector<std::string> FolderEntries(const std::string& folder, std::vector<Kind>* kinds) {
    std::vector<std::string> names;
    if (kinds) kinds->clear();
    WIN32_FIND_DATAW found;
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
    HANDLE h = FindFirstFileW(WidePath(pattern + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Narrow(found.cFileName);
        if (name == "." || name == "..") continue;
        names.push_back(name);
        if (kinds) {
            const DWORD a = found.dwFileAttributes;
            kinds->push_back((a & FILE_ATTRIBUTE_REPARSE_POINT) ? Kind::Missing
                             : (a & FILE_ATTRIBUTE_DIRECTORY)   ? Kind::Folder
                                                                : Kind::Regular);
        }
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return names;
}

bool ProcessRuns(std::int64_t pid) {
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return false;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it is
    // not proof enough and the exit code is asked too.
    const bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return runs;
}

std::string FindOnPath(const std::string& program) {
    std::wstring buf(32768, L'\0');
    const DWORD n =
        SearchPathW(nullptr, Wide(program).c_str(), L".exe", static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return Narrow(buf);
}

std::string CurrentFolder() {
    std::wstring buf(32768, L'\0');
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0 || n >= buf.size()) return {};
    buf.resize(n);
    return Narrow(buf);
}

bool IsAbsolute(std::string_view path) {
    // "C:\x" and "C:/x" pass, but "C:x" does not, as it depends on that drive's current folder. A
    // leading separator passes below, which covers "\\server\share" too.
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) return true;
    return !path.empty() && (path[0] == '\\' || path[0] == '/');
}

bool IsWriteProtected(int err) {
    return err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT;
}

std::string ErrorText(int err) {
    if (err == kNotRegularFile) return "Not a regular file";
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    // System messages end in a line break, which would split the line they are put into.
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "System error " + std::to_string(err) : Narrow(message);
}

int InOutCode(int err, const std::string&) {
    if (err == kNotRegularFile) return 5;
    // The system's own codes, but 100 only ever means the short read the runtime reports.
    return err == 100 ? 31 : err;
}

FileLock::FileLock(const std::string& lockPath, int& error) {
    error = 0;
    HANDLE h = CreateFileW(WidePath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = LastError();
        return;
    }
    File f;
    f.reset(reinterpret_cast<std::intptr_t>(h));
    OVERLAPPED whole{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        error = LastError();
        return;
    }
    file_ = std::move(f);
}

FileLock::~FileLock() = default;  // closing the file releases the lock

Stamp StampOf(const std::string& path) {
    Stamp s;
    HANDLE h = OpenAttributes(path);
    if (h == INVALID_HANDLE_VALUE) return s;
    BY_HANDLE_FILE_INFORMATION info{};
    // `exists` is set together with the other fields, so a file that opens but gives no
    // information yields the same empty stamp as a missing one.
    if (GetFileInformationByHandle(h, &info)) {
        s.exists = true;
        s.kind = GetFileType(h) != FILE_TYPE_DISK                          ? Kind::Other
                 : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder
                                                                           : Kind::Regular;
        s.device = info.dwVolumeSerialNumber;
        // Halves are joined as high * 2^32 + low: high 1 and low 5 give 4294967301.
        s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        s.modified = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                     info.ftLastWriteTime.dwLowDateTime;
    }
    CloseHandle(h);
    return s;
}

bool NoWriterHolds(const std::string& path) {
    // Sharing read only: the open fails while anyone has the file open for writing.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

Volume SystemVolumeOf(const std::string& path) {
    Volume volume;
    const std::wstring wide = WidePath(path);
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(wide.c_str(), root, MAX_PATH)) return volume;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(root, &available, nullptr, nullptr)) return volume;
    volume.known = true;
    volume.free = available.QuadPart;
    volume.root = WithoutExtendedLength(Narrow(root));
    return volume;
}

std::string StartupFolder() {
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &path))) return {};
    const std::string folder = Narrow(path);
    CoTaskMemFree(path);
    return folder;
}

void WriteShortcut(const std::string& path, const std::string& program, const std::string& arguments,
                   const std::string& folder, const std::string& description) {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct Uninit {
        bool on;
        ~Uninit() {
            if (on) CoUninitialize();
        }
    } uninit{SUCCEEDED(init)};
    const auto fail = [&](HRESULT hr) {
        return Error("The shortcut \"" + path +
                     "\" could not be made: " + ErrorText(static_cast<int>(HRESULT_CODE(hr))));
    };
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr)) throw fail(hr);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(hr)) hr = link->SetPath(Wide(program).c_str());
    if (SUCCEEDED(hr)) hr = link->SetArguments(Wide(arguments).c_str());
    if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(Wide(folder).c_str());
    if (SUCCEEDED(hr)) hr = link->SetDescription(Wide(description).c_str());
    if (SUCCEEDED(hr)) hr = link->SetShowCmd(SW_SHOWMINNOACTIVE);
    if (SUCCEEDED(hr)) hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (SUCCEEDED(hr)) hr = file->Save(Wide(path).c_str(), TRUE);
    if (file) file->Release();
    link->Release();
    if (FAILED(hr)) throw fail(hr);
}

}  // namespace ost::sys
