// The window's channel on Windows: a named pipe of this user and session, opened by nobody else.

#include <windows.h>

#include <sddl.h>

#include <string>
#include <vector>

#include "common/platform.h"

namespace ost::sys {

namespace {

// How long each side waits for the other: a window that takes nothing in that time is left
// alone, and this start opens its own.
constexpr DWORD kAnswerMs = 10000;
constexpr std::uint32_t kLargestMessage = 64u << 20;

HANDLE H(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::wstring UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buf(size);
    std::wstring sid;
    LPWSTR text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// One read or write on a handle opened for overlapped use, whole, within `ms`; `wake`, when
// it is set, ends the wait early.
bool Transfer(HANDLE h, bool writing, char* buf, DWORD size, DWORD ms, HANDLE wake = nullptr) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr) return false;
    bool ok = true;
    while (ok && size > 0) {
        ResetEvent(o.hEvent);
        DWORD done = 0;
        const BOOL now = writing ? WriteFile(h, buf, size, &done, &o) : ReadFile(h, buf, size, &done, &o);
        if (!now && GetLastError() == ERROR_IO_PENDING) {
            HANDLE both[2] = {o.hEvent, wake};
            if (WaitForMultipleObjects(wake ? 2 : 1, both, FALSE, ms) != WAIT_OBJECT_0) {
                CancelIo(h);
                GetOverlappedResult(h, &o, &done, TRUE);
                ok = false;
                break;
            }
            ok = GetOverlappedResult(h, &o, &done, FALSE) != 0;
        } else {
            ok = now != 0;
        }
        ok = ok && done > 0;
        buf += done;
        size -= done;
    }
    CloseHandle(o.hEvent);
    return ok;
}

std::string Framed(std::string_view message) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((message.size() >> (8 * i)) & 0xff);
    return out.append(message);
}

bool ReadFramed(HANDLE h, std::string& message, HANDLE wake) {
    unsigned char head[4];
    if (!Transfer(h, false, reinterpret_cast<char*>(head), 4, kAnswerMs, wake)) return false;
    const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
    if (size > kLargestMessage) return false;
    message.assign(size, '\0');
    return Transfer(h, false, message.data(), size, kAnswerMs, wake);
}

}  // namespace

std::unique_ptr<WindowChannel> WindowChannel::HandOrListen(const std::string& name, std::string_view message,
                                                           bool& handed) {
    handed = false;
    const std::wstring sid = UserSid();
    DWORD session = 0;
    if (sid.empty() || !ProcessIdToSessionId(GetCurrentProcessId(), &session)) return nullptr;
    const std::wstring base = L"ostrevin-" + Wide(name) + L"-" + sid + L"-" + std::to_wstring(session);
    const std::wstring pipe = L"\\\\.\\pipe\\" + base;

    // Starts at the same moment take turns, so that one of them listens and the others hand to
    // it; a crash abandons the mutex, which the next start then takes.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + base).c_str());
    if (mutex == nullptr) return nullptr;
    const DWORD waited = WaitForSingleObject(mutex, 3 * kAnswerMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    struct Release {
        HANDLE mutex;
        ~Release() {
            ReleaseMutex(mutex);
            CloseHandle(mutex);
        }
    } release{mutex};

    for (int busy = 0;; ++busy) {
        HANDLE peer = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        if (peer != INVALID_HANDLE_VALUE) {
            // The window there may come to the front: this start was just given the user's input.
            AllowSetForegroundWindow(ASFW_ANY);
            std::string framed = Framed(message);
            char answer = 0;
            handed = Transfer(peer, true, framed.data(), static_cast<DWORD>(framed.size()), kAnswerMs) &&
                     Transfer(peer, false, &answer, 1, kAnswerMs) && answer == '1';
            CloseHandle(peer);
            return nullptr;
        }
        if (GetLastError() != ERROR_PIPE_BUSY || busy == 10) break;
        WaitNamedPipeW(pipe.c_str(), kAnswerMs / 10);
    }
    // The system removes the pipe of a window that ended, however it ended: none here means none runs.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::wstring onlyThisUser = L"D:P(A;;GA;;;" + sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(onlyThisUser.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE server = CreateNamedPipeW(
        pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0, &attributes);
    LocalFree(descriptor);
    if (server == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (wake == nullptr) {
        CloseHandle(server);
        return nullptr;
    }
    std::unique_ptr<WindowChannel> channel(new WindowChannel());
    channel->listener_ = reinterpret_cast<std::intptr_t>(server);
    channel->wake_ = reinterpret_cast<std::intptr_t>(wake);
    return channel;
}

bool WindowChannel::Next(std::string& message) {
    HANDLE server = H(listener_), wake = H(wake_);
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (o.hEvent == nullptr) return false;
    bool got = false;
    while (!closed_ && !got) {
        ResetEvent(o.hEvent);
        bool connected = ConnectNamedPipe(server, &o) != 0 || GetLastError() == ERROR_PIPE_CONNECTED;
        if (!connected && GetLastError() == ERROR_IO_PENDING) {
            HANDLE both[2] = {o.hEvent, wake};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
                CancelIo(server);
                DWORD done = 0;
                GetOverlappedResult(server, &o, &done, TRUE);
                break;
            }
            DWORD done = 0;
            connected = GetOverlappedResult(server, &o, &done, FALSE) != 0;
        }
        if (!connected) break;
        std::string text;
        char answer = '1', end = 0;
        if (ReadFramed(server, text, wake) && Transfer(server, true, &answer, 1, kAnswerMs, wake)) {
            // Disconnecting drops what the other side has not read yet: its close says it has.
            Transfer(server, false, &end, 1, kAnswerMs, wake);
            message = std::move(text);
            got = true;
        }
        DisconnectNamedPipe(server);
    }
    CloseHandle(o.hEvent);
    return got && !closed_;
}

void WindowChannel::Close() {
    closed_ = true;
    SetEvent(H(wake_));
}

WindowChannel::~WindowChannel() {
    CloseHandle(H(listener_));
    CloseHandle(H(wake_));
}

}  // namespace ost::sys
