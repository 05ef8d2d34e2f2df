// The window's channel on POSIX: a local socket in a folder of this user's alone.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/platform.h"

namespace ost::sys {

namespace {

// How long each side waits for the other's next bytes: a window that takes nothing in that
// time is left alone, and this start opens its own.
constexpr int kAnswerMs = 10000;
constexpr std::uint32_t kLargestMessage = 64u << 20;

bool Ours(const std::string& folder) {
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// A folder only this user may enter: the session's runtime folder, else one of ours in the
// temporary folder (one another user made first is not taken).
std::string PrivateFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && Ours(runtime)) return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/ostrevin-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    return Ours(folder) ? folder : std::string();
}

bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReadExactly(int fd, char* buf, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, kAnswerMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        const ssize_t n = read(fd, buf, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A message goes as its length in four bytes, the lowest first, then its bytes; the window
// answers one byte once it has them all.
std::string Framed(std::string_view message) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((message.size() >> (8 * i)) & 0xff);
    return out.append(message);
}

bool ReadFramed(int fd, std::string& message) {
    unsigned char head[4];
    if (!ReadExactly(fd, reinterpret_cast<char*>(head), 4)) return false;
    const std::uint32_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (std::uint32_t{head[3]} << 24);
    if (size > kLargestMessage) return false;
    message.assign(size, '\0');
    return ReadExactly(fd, message.data(), size);
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::unique_ptr<WindowChannel> WindowChannel::HandOrListen(const std::string& name, std::string_view message,
                                                           bool& handed) {
    handed = false;
    const std::string folder = PrivateFolder();
    if (folder.empty()) return nullptr;
    const std::string path = folder + "/" + name + ".socket";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return nullptr;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto* where = reinterpret_cast<const sockaddr*>(&address);

    // Starts at the same moment take turns, so that one of them listens and the others hand to
    // it; the lock goes with the process, so a crash leaves none.
    const Fd lock{open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    if (lock.fd < 0) return nullptr;
    while (flock(lock.fd, LOCK_EX) != 0)
        if (errno != EINTR) return nullptr;

    {
        const Fd peer{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
        if (peer.fd < 0) return nullptr;
        if (connect(peer.fd, where, sizeof address) == 0) {
            char answer = 0;
            handed = SendAll(peer.fd, Framed(message)) && ReadExactly(peer.fd, &answer, 1) && answer == '1';
            return nullptr;
        }
        // Anything else than nobody there: this start opens its own window and takes nothing over.
        if (errno != ECONNREFUSED && errno != ENOENT) return nullptr;
    }
    // Nobody listens: a socket there was left by a window that ended without closing it.
    unlink(path.c_str());
    Fd listener{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int wake[2];
    if (listener.fd < 0 || bind(listener.fd, where, sizeof address) != 0) return nullptr;
    if (chmod(path.c_str(), 0600) != 0 || listen(listener.fd, 16) != 0 || pipe2(wake, O_CLOEXEC) != 0) {
        unlink(path.c_str());
        return nullptr;
    }
    std::unique_ptr<WindowChannel> channel(new WindowChannel());
    channel->path_ = path;
    channel->listener_ = listener.fd;
    listener.fd = -1;
    channel->woken_ = wake[0];
    channel->wake_ = wake[1];
    return channel;
}

bool WindowChannel::Next(std::string& message) {
    const int listener = static_cast<int>(listener_);
    for (;;) {
        pollfd p[2] = {{listener, POLLIN, 0}, {static_cast<int>(woken_), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (closed_ || p[1].revents != 0) return false;
        const Fd peer{accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)};
        if (peer.fd < 0) continue;
        std::string got;
        if (ReadFramed(peer.fd, got) && SendAll(peer.fd, "1")) {
            message = std::move(got);
            return true;
        }
    }
}

void WindowChannel::Close() {
    closed_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(static_cast<int>(wake_), &byte, 1);
}

WindowChannel::~WindowChannel() {
    unlink(path_.c_str());
    for (std::intptr_t fd : {listener_, wake_, woken_}) close(static_cast<int>(fd));
}

}  // namespace ost::sys
