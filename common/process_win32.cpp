// Programs started by this program, on Windows: held by their process handle, so the number the
// system gave them stays theirs while it is held.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"

namespace ost::sys {

namespace {

HANDLE H(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

// Here -1 stands for "no handle", and it is put back after closing so that a second call does
// nothing.
void CloseH(std::intptr_t& h) {
    if (h != -1) CloseHandle(H(h));
    h = -1;
}

// This program's environment with `added` put over it, as CreateProcessW takes it.
std::wstring EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of zero-terminated strings closed by an empty one, so each step goes
        // past the text and its zero.
        for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
            const std::wstring entry = e;
            // The search starts at 1 because Windows keeps hidden entries such as "=C:=C:\work",
            // whose names begin with "=". Searching from 0 would give them an empty name.
            const std::wstring name = entry.substr(0, entry.find(L'=', 1));
            bool replaced = false;
            // Windows ignores case in variable names: "Path" in `added` must replace an inherited
            // "PATH" rather than stand beside it.
            for (const auto& a : added) replaced = replaced || _wcsicmp(Wide(a.first).c_str(), name.c_str()) == 0;
            if (!replaced) entries.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : added) entries.push_back(Wide(name) + L"=" + Wide(value));
    std::wstring out;
    for (const auto& e : entries) out += e + L'\0';
    return out + L'\0';
}

}  // namespace

Process::~Process() {
    CloseH(in_);
    CloseH(out_);
    CloseH(handle_);
}

bool Process::Running() {
    if (!started_ || ended_) return false;
    // The wait of zero time decides whether the process runs, not the exit code, because a program
    // may itself end with 259, the value that GetExitCodeProcess gives for a running one.
    if (WaitForSingleObject(H(handle_), 0) == WAIT_TIMEOUT) return true;
    DWORD code = 0;
    GetExitCodeProcess(H(handle_), &code);
    exitCode_ = static_cast<int>(code);
    ended_ = true;
    return false;
}

bool Process::Wait(int ms) {
    if (!started_) return true;
    if (!ended_ && WaitForSingleObject(H(handle_), ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_TIMEOUT)
        return false;
    // Running is called even though the process has ended, because it is what stores the exit code
    // and sets `ended_`.
    return !Running();
}

void Process::Kill() {
    // A process ended this way reports exit code 1. The call only asks for the end, so Wait is
    // needed to know that it has come.
    if (Running()) TerminateProcess(H(handle_), 1);
}

int Process::Write(std::string_view bytes) {
    if (in_ == -1) return ERROR_INVALID_HANDLE;
    while (!bytes.empty()) {
        DWORD wrote = 0;
        // WriteFile takes a 32-bit length, so the bytes go in pieces of at most 1 MiB: 2.5 MiB
        // takes at least three calls.
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        if (!WriteFile(H(in_), bytes.data(), n, &wrote, nullptr)) return static_cast<int>(GetLastError());
        bytes.remove_prefix(wrote);
    }
    return 0;
}

void Process::CloseInput() {
    CloseH(in_);
}

bool Process::ReadSome(std::string& bytes, int ms, bool& ended) {
    ended = false;
    if (out_ == -1) {
        ended = true;
        return false;
    }
    // Anonymous pipes have no timed read: wait until something is there to read.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (;;) {
        DWORD available = 0;
        // Peeking fails once the child's end is closed and what it wrote has been read, so the
        // last output is still delivered before `ended` is set.
        if (!PeekNamedPipe(H(out_), nullptr, 0, nullptr, &available, nullptr)) {
            ended = true;
            CloseH(out_);
            return false;
        }
        if (available > 0) break;
        // A negative `ms` keeps looking without limit, while 0 gives up after one look at the
        // pipe.
        if (ms >= 0 && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    char buf[65536];
    DWORD got = 0;
    // Something is known to be waiting, so this does not block; it returns what is there, up to 64
    // KiB, without filling the buffer first.
    if (!ReadFile(H(out_), buf, sizeof buf, &got, nullptr) || got == 0) {
        ended = true;
        CloseH(out_);
        return false;
    }
    bytes.append(buf, got);
    return true;
}

int StartProcess(const ProcessSpec& launch, Process& process, std::string& why) {
    // Windows passes one command line instead of a list, with the program as its first word.
    // `nativeArguments` goes in as it stands and, when given, replaces `arguments` altogether.
    std::wstring line = Wide(WindowsArgument(launch.program));
    if (!launch.nativeArguments.empty()) {
        line += L" " + Wide(launch.nativeArguments);
    } else {
        for (const auto& a : launch.arguments) line += L" " + Wide(WindowsArgument(a));
    }
    std::wstring environment = EnvironmentWith(launch.environment);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE childIn = nullptr, childOut = nullptr, ourIn = nullptr, ourOut = nullptr;
    if (launch.pipes) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&childIn, &ourIn, &inherit, 0) || !CreatePipe(&ourOut, &childOut, &inherit, 0)) {
            const DWORD err = GetLastError();
            for (HANDLE h : {childIn, ourIn, ourOut, childOut})
                if (h) CloseHandle(h);
            why = ErrorText(static_cast<int>(err));
            return static_cast<int>(err);
        }
        // CreatePipe made all four ends inheritable, but the child may have only its own two. If
        // it held `ourIn` as well, closing our side would not end its input.
        SetHandleInformation(ourIn, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(ourOut, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = childIn;
        si.hStdOutput = childOut;
        // STARTF_USESTDHANDLES covers all three streams, so the error stream must be named too;
        // the child shares this program's.
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    const std::wstring folder = Wide(launch.workingFolder);
    // CreateProcessW may write into the command line, so it gets the string's own buffer. Handles
    // are inherited only when there are pipes to hand over.
    const BOOL ok = CreateProcessW(Wide(launch.program).c_str(), line.data(), nullptr, nullptr,
                                   launch.pipes ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                   folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    // Read at once, since the CloseHandle calls below may change the last error.
    const DWORD err = ok ? 0 : GetLastError();
    // The child's ends are closed here whether or not it started. Left open, `childOut` would keep
    // the pipe alive and ReadSome would never find its end.
    if (childIn) CloseHandle(childIn);
    if (childOut) CloseHandle(childOut);
    if (!ok) {
        if (ourIn) CloseHandle(ourIn);
        if (ourOut) CloseHandle(ourOut);
        why = ErrorText(static_cast<int>(err));
        return static_cast<int>(err);
    }
    // Only the process handle is kept; besides giving the exit code, it stops Windows from reusing
    // the process number.
    CloseHandle(pi.hThread);
    CloseH(process.in_);
    CloseH(process.out_);
    CloseH(process.handle_);
    process.handle_ = reinterpret_cast<std::intptr_t>(pi.hProcess);
    if (launch.pipes) {
        process.in_ = reinterpret_cast<std::intptr_t>(ourIn);
        process.out_ = reinterpret_cast<std::intptr_t>(ourOut);
    }
    process.started_ = true;
    process.ended_ = false;
    process.exitCode_ = -1;
    process.id_ = pi.dwProcessId;
    return 0;
}

namespace {

std::atomic<bool>* endAsked = nullptr;
std::atomic<bool>* endSettled = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    // FALSE hands the event on to the next handler, which by default ends the program.
    if (!endAsked) return FALSE;
    // Windows calls this on a thread of its own, so the thread that sees the flag can finish its
    // work while this one sleeps.
    endAsked->store(true);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closed, logged off or shut down: the program ends when this returns, so the work asked to
    // end is given the few seconds Windows allows.
    for (int waited = 0; waited < 4500 && endSettled && !endSettled->load(); waited += 50) Sleep(50);
    return TRUE;
}

}  // namespace

void CatchEndRequests(std::atomic<bool>& asked, std::atomic<bool>& settled) {
    // Both pointers are set before the handler is added and cleared only after it is removed, so
    // an event in between does not find half of them.
    endAsked = &asked;
    endSettled = &settled;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void ReleaseEndRequests() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    endAsked = nullptr;
    endSettled = nullptr;
}

std::string HostName() {
    wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // On entry this is the buffer's size with room for the zero; on return it is the name's length
    // without it.
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(buf, &n)) return {};
    return Narrow(std::wstring(buf, n));
}

std::string ProgramFolder() {
    // Room for the longest path Windows allows, so that a path beyond MAX_PATH is not cut off.
    std::wstring buf(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    const std::size_t slash = buf.find_last_of(L"\\/");
    return Narrow(slash == std::wstring::npos ? buf : buf.substr(0, slash));
}

}  // namespace ost::sys
