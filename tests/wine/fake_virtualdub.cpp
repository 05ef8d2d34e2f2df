// A Windows program that does with "/r" what VirtualDub does with its job queue, as far as the
// tests need: it reads the job list in its own folder and runs the Waiting jobs in order, copying
// each job's $input file to its $output file. Like VirtualDub it rewrites the whole list in place
// at each job's start (In progress, start time, runner) and end (Done, or Error with its message,
// end time, log entries); an input it cannot read fails its job, and an input whose name holds
// "warn" gives its job a warning. Built with mingw-w64 and run under Wine.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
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

// `disposition` CREATE_ALWAYS for a new file, TRUNCATE_EXISTING to rewrite one in place.
bool WriteAll(const std::wstring& path, const std::string& bytes, DWORD disposition = CREATE_ALWAYS) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, 0, nullptr);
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

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string Hex8(unsigned long v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08lx", v);
    return buf;
}

struct Job {
    std::string name, input, output, error;
    int state = 0;
    unsigned long long start = 0, end = 0;
    std::vector<std::string> logents, script;
};

std::string Time(unsigned long long t) {
    return Hex8(static_cast<unsigned long>(t >> 32)) + " " + Hex8(static_cast<unsigned long>(t & 0xFFFFFFFF));
}

unsigned long long Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The list as VirtualDub writes it: header, every job in its layout, "// $done".
std::string Serialize(const std::vector<Job>& jobs) {
    std::string out =
        "// VirtualDub job list (Sylia script format)\r\n// This is a program generated file -- edit at your own "
        "risk.\r\n//\r\n// $signature 3a1f5c2e 0\r\n// $numjobs " +
        std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    int id = 0;
    for (const Job& j : jobs) {
        out += "// $job \"" + Escaped(j.name) + "\"\r\n// $data \"5f3a1b2c\"\r\n";
        out += "// $input \"" + j.input + "\"\r\n// $output \"" + j.output + "\"\r\n";
        out += "// $state " + std::to_string(j.state) + "\r\n// $id 1c2d3e4f" + Hex8(++id) + "\r\n";
        if (j.state == 1 || j.state == 2 || j.state == 5 || j.state == 6)
            out += "// $runner_id 00000001" + Hex8(GetCurrentProcessId()) + "\r\n// $runner_name \"STANDIN\"\r\n";
        out += "// $start_time " + Time(j.start) + "\r\n// $end_time " + Time(j.end) + "\r\n";
        for (const auto& l : j.logents) out += "// $logent " + l + "\r\n";
        if (j.state == 5) out += "// $error \"" + Escaped(j.error) + "\"\r\n";
        out += "// $script\r\n";
        for (const auto& l : j.script) out += l + "\r\n";
        out += "// $endjob\r\n//\r\n//--------------------------------------------------\r\n";
    }
    out += "// $done\r\n";
    return out;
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
    const std::wstring listPath = folder + found.cFileName;
    std::string list;
    if (!ReadAll(listPath, list)) return 4;

    std::vector<Job> jobs;
    bool inScript = false;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        if (line.rfind("// $job ", 0) == 0) {
            jobs.emplace_back().name = Quoted(line);
        } else if (jobs.empty()) {
        } else if (line.rfind("// $endjob", 0) == 0) {
            inScript = false;
        } else if (inScript) {
            jobs.back().script.push_back(line);
        } else if (line.rfind("// $input ", 0) == 0) {
            jobs.back().input = Quoted(line);
        } else if (line.rfind("// $output ", 0) == 0) {
            jobs.back().output = Quoted(line);
        } else if (line.rfind("// $state ", 0) == 0) {
            jobs.back().state = std::atoi(line.c_str() + 10);
        } else if (line.rfind("// $logent ", 0) == 0) {
            jobs.back().logents.push_back(line.substr(11));
        } else if (line.rfind("// $error ", 0) == 0) {
            jobs.back().error = Quoted(line);
        } else if (line.rfind("// $start_time ", 0) == 0 || line.rfind("// $end_time ", 0) == 0) {
            const std::size_t at = line.find(' ', 4) + 1;
            const unsigned long long t = (std::strtoull(line.c_str() + at, nullptr, 16) << 32) |
                                         std::strtoull(line.c_str() + at + 9, nullptr, 16);
            (line[4] == 's' ? jobs.back().start : jobs.back().end) = t;
        } else if (line.rfind("// $script", 0) == 0) {
            inScript = true;
        }
    }

    // Like VirtualDub: the list is rewritten whole, in place, as each job starts and ends.
    for (Job& j : jobs) {
        if (j.state != 0) continue;
        j.logents.clear();
        j.error.clear();
        j.state = 1;
        j.start = Now();
        WriteAll(listPath, Serialize(jobs), TRUNCATE_EXISTING);
        Sleep(300);  // long enough for a watcher to see the job running
        std::string bytes;
        if (!ReadAll(Wide(j.input), bytes)) {
            j.state = 5;
            j.error = "Cannot open file \"" + j.input + "\": The system cannot find the file specified.";
            j.logents.push_back("3 Cannot open the source file.");
        } else if (!WriteAll(Wide(j.output), bytes)) {
            j.state = 5;
            j.error = "Cannot create file \"" + j.output + "\".";
        } else {
            if (j.input.find("warn") != std::string::npos) j.logents.push_back("2 The source has a warning.");
            j.logents.push_back("0 Done.");
            j.state = 2;
        }
        j.end = Now();
        WriteAll(listPath, Serialize(jobs), TRUNCATE_EXISTING);
    }
    return 0;
}
