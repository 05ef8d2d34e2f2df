// Runs under Wine beside the VirtualDub instances working a shared job list: Wine honours their
// exclusive open only among Windows programs, so the program's changes to the list go through
// this one. It opens the list for itself alone (waiting while an instance holds it), writes
// "<length>\n" and the bytes to standard output, reads "<length>\n" and the new bytes (or "-\n"
// for no change) from standard input, rewrites the list on the same handle, removes the copy of
// the new bytes named by its second argument (if any) while it still holds the list, and says
// "ok\n".
// Any failure is "E <Windows error>\n" and exit code 1.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
HANDLE in = GetStdHandle(STD_INPUT_HANDLE);

bool Put(const std::string& bytes) {
    DWORD put = 0;
    for (std::size_t at = 0; at < bytes.size(); at += put)
        if (!WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &put, nullptr) || put == 0)
            return false;
    return true;
}

int Fail(DWORD error) {
    Put("E " + std::to_string(error) + "\n");
    return 1;
}

bool GetLine(std::string& line) {
    line.clear();
    char c = 0;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

bool GetBytes(std::string& bytes, std::size_t size) {
    bytes.resize(size);
    DWORD got = 0;
    for (std::size_t at = 0; at < size; at += got)
        if (!ReadFile(in, &bytes[at], static_cast<DWORD>(size - at), &got, nullptr) || got == 0) return false;
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) return Fail(ERROR_INVALID_PARAMETER);
    HANDLE list = INVALID_HANDLE_VALUE;
    for (int waited = 0;; waited += 20) {
        list = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (list != INVALID_HANDLE_VALUE) break;
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || waited > 30000) return Fail(error);
        Sleep(20);
    }
    std::string bytes;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(list, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    if (!Put(std::to_string(bytes.size()) + "\n" + bytes)) return Fail(GetLastError());

    std::string line;
    if (!GetLine(line)) return Fail(ERROR_BROKEN_PIPE);
    if (line != "-") {
        if (!GetBytes(bytes, std::strtoull(line.c_str(), nullptr, 10))) return Fail(ERROR_BROKEN_PIPE);
        DWORD put = 0;
        if (SetFilePointer(list, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(list) ||
            !WriteFile(list, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put != bytes.size() ||
            !FlushFileBuffers(list))
            return Fail(GetLastError());
    }
    if (argc == 3 && !DeleteFileW(argv[2]) && GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(GetLastError());
    CloseHandle(list);
    Put("ok\n");
    return 0;
}
