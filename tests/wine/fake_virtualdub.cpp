// A Windows program that does with "/r" what VirtualDub does with its job queue, as far as the
// road test needs: it reads the job list in its own folder and, job by job in order, copies each
// job's $input file to its $output file. Built with mingw-w64 and run under Wine.

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

bool ReadAll(const std::wstring& path, std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(h);
    return true;
}

bool WriteAll(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(h);
    return ok;
}

// The text between the first and the last double quote of a line.
std::string Quoted(const std::string& line) {
    const auto a = line.find('"'), b = line.rfind('"');
    return a == std::string::npos || b <= a ? std::string() : line.substr(a + 1, b - a - 1);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || std::wstring(argv[1]) != L"/r") return 2;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder.resize(folder.rfind(L'\\') + 1);

    // The job list beside the program, whatever the case of its name.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"*.jobs").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 3;
    FindClose(search);
    std::string list;
    if (!ReadAll(folder + found.cFileName, list)) return 4;

    std::string log, input, line;
    int failures = 0;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        line = list.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        if (line.rfind("// $input ", 0) == 0) input = Quoted(line);
        if (line.rfind("// $output ", 0) == 0) {
            std::string bytes;
            const std::string output = Quoted(line);
            const bool ok = ReadAll(Wide(input), bytes) && WriteAll(Wide(output), bytes);
            failures += ok ? 0 : 1;
            log += (ok ? "copied " : "FAILED ") + input + " -> " + output + "\r\n";
        }
    }
    WriteAll(folder + L"fake-virtualdub.log", log);
    return failures == 0 ? 0 : 5;
}
