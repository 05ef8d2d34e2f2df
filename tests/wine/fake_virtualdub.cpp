// A Windows program that does with "/r" what VirtualDub does with its job queue, as far as the
// tests need: it reads the job list in its own folder and runs the Waiting jobs in order, copying
// each job's $input file to its $output file. Like VirtualDub it rewrites the whole list in place
// at each job's start (In progress, start time, runner) and end (Done, or Error with its message,
// end time, log entries); an input it cannot read fails its job, and an input whose name holds
// "warn" gives its job a warning. Built with mingw-w64 and run under Wine.
//
// With "/master <list> /r /x" it works a shared list beside other instances, as VirtualDub's
// distributed mode does: every save under an exclusive (deny-all) open that reads the list, merges
// it into what the instance holds by job id and revision, and rewrites it on the same handle; the
// first Waiting job is claimed (written In progress, with this instance as runner), a job marked
// Aborting while it runs ends Aborted, a job this machine left In progress with its process gone
// is made Aborted as the list is first loaded, and the instance exits when no job waits. Each job
// takes STANDIN_JOB_MS milliseconds (300 when unset), and where STANDIN_JOB_UNTIL names a file,
// lasts until that file exists; with STANDIN_ABORT_AS_ERROR set it ends an aborted job as an error
// with no message, as VirtualDub2 does; where STANDIN_RUN_LOG names a file, a line "<job id> <process>" is
// appended to it for every job run, so that a test can count the runs; where STANDIN_FLUSH_MS is
// set, the instance also saves the list that often while a job runs, as VirtualDub does when its
// queue keeps changing. As VirtualDub does, an instance takes a job it does not hold, made below
// the revision it saw last (a plain 32-bit unsigned compare, no wrapping), for one deleted
// meanwhile, counts on from the revision of the list it read, and rewrites the list at each job's
// end whatever it then holds.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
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
    std::string name, data, input, output, error, runnerId, runnerName;
    int state = 0;
    unsigned long long id = 0, start = 0, end = 0;
    unsigned long created = 0, changed = 0;
    bool revision = false;  // the list is a shared one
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

std::string MachineName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("STANDIN");
}

// This instance as a runner: a hash of the machine name, then the process.
void SetRunner(Job& j) {
    unsigned long hash = 2166136261u;
    for (char c : MachineName()) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    j.runnerId = Hex8(hash) + Hex8(GetCurrentProcessId());
    j.runnerName = MachineName();
}

// The list as VirtualDub writes it: header, every job in its layout, "// $done".
std::string Serialize(const std::vector<Job>& jobs, unsigned long signature = 0x3a1f5c2e, unsigned long revision = 0) {
    std::string out =
        "// VirtualDub job list (Sylia script format)\r\n// This is a program generated file -- edit at your own "
        "risk.\r\n//\r\n// $signature " +
        Hex8(signature) + " " + Hex8(revision) + "\r\n// $numjobs " + std::to_string(jobs.size()) + "\r\n//\r\n\r\n";
    int id = 0;
    for (const Job& j : jobs) {
        out += "// $job \"" + Escaped(j.name) + "\"\r\n// $data \"5f3a1b2c\"\r\n";
        out += "// $input \"" + j.input + "\"\r\n// $output \"" + j.output + "\"\r\n";
        out += "// $state " + std::to_string(j.state) + "\r\n";
        ++id;
        out += "// $id " +
               (j.id ? Hex8(static_cast<unsigned long>(j.id >> 32)) + Hex8(static_cast<unsigned long>(j.id))
                     : "1c2d3e4f" + Hex8(id)) +
               "\r\n";
        if (j.revision) out += "// $revision " + Hex8(j.created) + " " + Hex8(j.changed) + "\r\n";
        if ((j.state == 1 || j.state == 2 || j.state == 5 || j.state == 6) && !j.runnerId.empty())
            out += "// $runner_id " + j.runnerId + "\r\n// $runner_name \"" + Escaped(j.runnerName) + "\"\r\n";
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

// Every job of a list, and the header's signature and revision; false when it is not whole.
bool ParseJobs(const std::string& list, std::vector<Job>& jobs, unsigned long& signature, unsigned long& revision) {
    jobs.clear();
    signature = revision = 0;
    bool inScript = false, done = false;
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        done = line.rfind("// $done", 0) == 0;
        if (line.rfind("// $job ", 0) == 0) {
            jobs.emplace_back().name = Quoted(line);
        } else if (line.rfind("// $signature ", 0) == 0) {
            char* next = nullptr;
            signature = std::strtoul(line.c_str() + 14, &next, 16);
            revision = std::strtoul(next, nullptr, 16);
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
        } else if (line.rfind("// $id ", 0) == 0) {
            jobs.back().id = std::strtoull(line.c_str() + 7, nullptr, 16);
        } else if (line.rfind("// $revision ", 0) == 0) {
            char* next = nullptr;
            jobs.back().created = std::strtoul(line.c_str() + 13, &next, 16);
            jobs.back().changed = std::strtoul(next, nullptr, 16);
            jobs.back().revision = true;
        } else if (line.rfind("// $runner_id ", 0) == 0) {
            jobs.back().runnerId = line.substr(14);
        } else if (line.rfind("// $runner_name ", 0) == 0) {
            jobs.back().runnerName = Quoted(line);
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
    return done;
}

// Copies the job's input to its output: Done, or Error with VirtualDub's kind of message.
void RunJob(Job& j) {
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
}

// Starting < Aborting < Aborted < Error < Waiting < Postponed < Done < In progress.
int Rank(int state) {
    static const int rank[8] = {4, 7, 6, 5, 2, 3, 1, 0};
    return state >= 0 && state < 8 ? rank[state] : 0;
}

// One instance's view of a shared list.
struct Instance {
    std::wstring list;
    std::vector<Job> jobs;
    unsigned long signature = 0, revision = 0;
    bool seen = false;

    // What the file has merged into what this instance holds, by id and revision.
    void Merge(const std::vector<Job>& file) {
        std::vector<Job> merged;
        // By id: a list of ten thousand jobs is merged at every save.
        std::unordered_map<unsigned long long, const Job*> held;
        held.reserve(jobs.size());
        for (const Job& m : jobs) held[m.id] = &m;
        for (const Job& f : file) {
            const auto found = held.find(f.id);
            const Job* mine = found == held.end() ? nullptr : found->second;
            if (mine == nullptr) {
                // New unless made below what this instance saw last: then deleted meanwhile.
                if (!(static_cast<std::uint32_t>(f.created) < static_cast<std::uint32_t>(revision)))
                    merged.push_back(f);
                continue;
            }
            Job j = *mine;  // script, input and output are never taken from the file
            if (f.changed > j.changed || (f.changed == j.changed && Rank(f.state) > Rank(j.state))) {
                j.state = f.state;
                j.start = f.start;
                j.end = f.end;
                j.runnerId = f.runnerId;
                j.runnerName = f.runnerName;
                j.error = f.error;
                j.logents = f.logents;
                j.changed = f.changed;
            }
            merged.push_back(j);
        }
        jobs.swap(merged);
    }

    // A save: the exclusive open, the merge, `change` (which says whether it changed anything,
    // given the revision its changes carry), the rewrite on the same handle.
    template <class Change>
    bool Save(Change change) {
        HANDLE h = INVALID_HANDLE_VALUE;
        for (;;) {
            h = CreateFileW(list.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) break;
            if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
            Sleep(10);
        }
        std::string bytes;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
        std::vector<Job> file;
        unsigned long fileSignature = 0, fileRevision = 0;
        if (!ParseJobs(bytes, file, fileSignature, fileRevision)) {
            CloseHandle(h);  // a bad list is never written over
            std::fprintf(stderr, "stand-in: the shared list is not whole\n");
            return false;
        }
        const bool loading = !seen;
        if (!seen || fileSignature != signature || fileRevision != revision) Merge(file);
        // VirtualDub takes the revision of the list it read, whatever it saw before.
        const unsigned long next = static_cast<std::uint32_t>(fileRevision + 1);
        // As VirtualDub loads the list: a job of this machine left In progress by a process
        // that is gone is Aborted.
        bool recovered = false;
        for (Job& j : jobs) {
            if (!loading || j.state != 1 || j.runnerName != MachineName() || j.runnerId.size() != 16) continue;
            const DWORD pid = std::strtoul(j.runnerId.c_str() + 8, nullptr, 16);
            HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
            const bool gone = process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
            if (process != nullptr) CloseHandle(process);
            if (!gone) continue;
            j.state = 4;
            j.changed = next;
            recovered = true;
        }
        const bool changed = change(jobs, next) || recovered;
        if (changed) {
            signature = (GetTickCount() * 2654435761u) ^ (GetCurrentProcessId() << 16);
            revision = next;
            const std::string out = Serialize(jobs, signature, revision);
            DWORD put = 0;
            SetFilePointer(h, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(h);
            WriteFile(h, out.data(), static_cast<DWORD>(out.size()), &put, nullptr);
            // STANDIN_TEAR: the jobs written once more after the end, as two instances of two
            // wineservers rewriting the list at once leave it.
            if (std::getenv("STANDIN_TEAR") != nullptr && out.find("// $job") != std::string::npos) {
                const std::string again = out.substr(out.find("// $job"));
                WriteFile(h, again.data(), static_cast<DWORD>(again.size()), &put, nullptr);
            }
        } else {
            signature = fileSignature;
            revision = fileRevision;
        }
        seen = true;
        CloseHandle(h);
        return changed;
    }

    // The state the file gives a job now, read without the lock; -1 when it cannot be read.
    int StateOnDisk(unsigned long long id) const {
        std::string bytes;
        if (!ReadAll(list, bytes)) return -1;
        std::vector<Job> file;
        unsigned long s = 0, r = 0;
        if (!ParseJobs(bytes, file, s, r)) return -1;
        for (const Job& j : file)
            if (j.id == id) return j.state;
        return -2;  // taken off the list
    }
};

void LogRun(unsigned long long id) {
    const char* log = std::getenv("STANDIN_RUN_LOG");
    if (log == nullptr) return;
    HANDLE h = CreateFileW(Wide(log).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::string line = Hex8(static_cast<unsigned long>(id >> 32)) + Hex8(static_cast<unsigned long>(id)) + " " +
                             std::to_string(GetCurrentProcessId()) + "\n";
    DWORD put = 0;
    WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    CloseHandle(h);
}

// Where STANDIN_DIE_ON_LAST names a file that is not there yet, the instance that claims a job
// when none is left waiting makes that file and dies at once, as a killed VirtualDub does: its
// job stays In progress, and no instance comes to load the list after it.
void DieIfLast(const std::wstring& list) {
    const char* marker = std::getenv("STANDIN_DIE_ON_LAST");
    if (marker == nullptr) return;
    std::string bytes;
    for (int tries = 0; !ReadAll(list, bytes); ++tries) {
        if (tries == 200) return;
        Sleep(10);  // another instance holds it a moment
    }
    if (bytes.find("// $state 0") != std::string::npos) return;
    HANDLE h = CreateFileW(Wide(marker).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;  // one has died already
    CloseHandle(h);
    TerminateProcess(GetCurrentProcess(), 9);
}

int RunShared(const std::wstring& list) {
    const char* ms = std::getenv("STANDIN_JOB_MS");
    const int jobMs = ms ? std::atoi(ms) : 300;
    const char* until = std::getenv("STANDIN_JOB_UNTIL");
    auto held = [&] { return until != nullptr && GetFileAttributesW(Wide(until).c_str()) == INVALID_FILE_ATTRIBUTES; };
    Instance me;
    me.list = list;
    for (;;) {
        unsigned long long claimed = 0;
        me.Save([&](std::vector<Job>& jobs, unsigned long rev) {
            for (Job& j : jobs) {
                if (j.state != 0) continue;
                j.state = 1;
                SetRunner(j);
                j.start = Now();
                j.end = 0;
                j.logents.clear();
                j.error.clear();
                j.changed = rev;
                claimed = j.id;
                return true;
            }
            return false;
        });
        if (claimed == 0) return 0;
        DieIfLast(me.list);
        const char* flush = std::getenv("STANDIN_FLUSH_MS");
        const int step = flush && std::atoi(flush) > 0 ? std::atoi(flush) : 50;
        bool aborted = false;
        for (int waited = 0; (waited < jobMs || held()) && !aborted; waited += step) {
            Sleep(step);
            if (flush) me.Save([](std::vector<Job>&, unsigned long) { return true; });
            aborted = me.StateOnDisk(claimed) == 6;
        }
        me.Save([&](std::vector<Job>& jobs, unsigned long rev) {
            for (Job& j : jobs) {
                if (j.id != claimed) continue;
                if (aborted || j.state == 6) {
                    // VirtualDub2 ends an aborted job as an error with no message; 1.10 as Aborted.
                    const bool asError = std::getenv("STANDIN_ABORT_AS_ERROR") != nullptr;
                    j.state = asError ? 5 : 4;
                    j.error.clear();
                    if (!asError) j.logents.push_back("1 Aborted.");
                } else {
                    RunJob(j);
                    LogRun(j.id);
                }
                j.end = Now();
                j.changed = rev;
            }
            return true;  // written even when the job was taken off the list meanwhile
        });
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 3 && std::wstring(argv[1]) == L"/master") return RunShared(argv[2]);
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
    unsigned long signature = 0, revision = 0;
    ParseJobs(list, jobs, signature, revision);

    // Like VirtualDub: the list is rewritten whole, in place, as each job starts and ends.
    for (Job& j : jobs) {
        if (j.state != 0) continue;
        j.logents.clear();
        j.error.clear();
        j.state = 1;
        SetRunner(j);
        j.start = Now();
        WriteAll(listPath, Serialize(jobs), TRUNCATE_EXISTING);
        Sleep(300);  // long enough for a watcher to see the job running
        RunJob(j);
        j.end = Now();
        WriteAll(listPath, Serialize(jobs), TRUNCATE_EXISTING);
    }
    return 0;
}
