// Programs started by this program, on POSIX: children that stay unwaited-for until they end,
// so their numbers cannot be given to another program while they are watched.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"

// POSIX leaves it to the program to declare this variable; EnvironmentWith walks it up to its
// closing null pointer.
extern char** environ;

namespace ost::sys {

namespace {

// Setting the number to -1 makes a second close do nothing. Without it, a later call could close
// an unrelated file that was given the same number.
void CloseFd(std::intptr_t& fd) {
    if (fd >= 0) ::close(static_cast<int>(fd));
    fd = -1;
}

// This program's environment with `added` put over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        // An entry without "=" counts as a name in full, since find then gives npos. With LANG=C
        // in `added`, an inherited "LANG=de" is left out here and "LANG=C" is appended below.
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& a : added) replaced = replaced || a.first == name;
        if (!replaced) out.push_back(entry);
    }
    for (const auto& [name, value] : added) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

Process::~Process() {
    CloseFd(in_);
    CloseFd(out_);
    // A child that runs on is left to run; the system takes it over when this program ends.
}

bool Process::Running() {
    // Once waitpid has collected the child, its number is free for reuse, so `ended_` keeps this
    // from ever asking by that number again.
    if (!started_ || ended_) return false;
    int status = 0;
    const pid_t got = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    if (got == 0) return true;
    if (got == static_cast<pid_t>(id_)) {
        ended_ = true;
        // An ended child gives its own exit code, one stopped by a signal 128 plus the signal's
        // number: SIGKILL, which is 9, gives 137.
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        return false;
    }
    if (errno == EINTR) return true;
    // ECHILD: someone else waited for our child (a handler that reaps every child). Its number
    // may be taken again, so it counts as ended rather than being asked by number.
    ended_ = true;
    return false;
}

// A negative `ms` waits without limit and 0 looks just once. A process that was never started
// counts as ended, so the answer is true at once.
bool Process::Wait(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    auto pause = std::chrono::milliseconds(1);
    while (Running()) {
        if (ms >= 0 && std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(pause);
        // The pauses grow 1, 2, 4 and so on up to 64 ms, because 32 is still below 50 and doubles
        // once more. The return can therefore come up to about one pause after the deadline.
        if (pause < std::chrono::milliseconds(50)) pause *= 2;
    }
    return true;
}

void Process::Kill() {
    // Running comes first so that the signal goes only to a child not yet collected, whose number
    // is still its own. Nothing waits here: a later Running or Wait collects the exit code.
    if (Running()) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

int Process::Write(std::string_view bytes) {
    if (in_ < 0) return EBADF;
    while (!bytes.empty()) {
        // A pipe may take only part of the bytes, so the rest is offered again until none is left.
        // The call blocks while the pipe is full and the child does not read.
        const ssize_t n = ::write(static_cast<int>(in_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void Process::CloseInput() {
    CloseFd(in_);
}

// True means bytes were appended. False with `ended` false means nothing came in time or poll
// failed, and the pipe stays open; false with `ended` true means no more will come.
bool Process::ReadSome(std::string& bytes, int ms, bool& ended) {
    ended = false;
    if (out_ < 0) {
        ended = true;
        return false;
    }
    pollfd p{static_cast<int>(out_), POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char buf[65536];
    ssize_t n;
    do {
        n = ::read(static_cast<int>(out_), buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    // Zero bytes after a successful poll means every writing end is closed. A read error is
    // treated the same way, and closing `out_` makes later calls report the end at once.
    if (n <= 0) {
        ended = true;
        CloseFd(out_);
        return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    return true;
}

int StartProcess(const ProcessSpec& launch, Process& process, std::string& why) {
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
            if (fd >= 0) ::close(fd);
    };
    if (launch.pipes) {
        // A helper that ends early must fail our write, not end this program.
        struct sigaction current {};
        // Only the default action is replaced, so a handler set elsewhere in the program stays.
        // With the signal ignored, Write gets EPIPE from a child that has gone.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) ::signal(SIGPIPE, SIG_IGN);
    }
    // O_CLOEXEC keeps our ends out of the child. If it inherited the writing end of its own input,
    // CloseInput would never bring it an end of file.
    if (launch.pipes && (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)) {
        // Saved before closeAll, whose close calls may change errno.
        const int err = errno;
        closeAll();
        why = std::strerror(err);
        return err;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.pipes) {
        // The copies made by dup2 do not carry the close-on-exec mark, so 0 and 1 stay open in the
        // new program while the original numbers close.
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    }
    if (!launch.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Signals this program ignores or handles stay out of the child's way.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores the two signal sets given above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args{launch.program};
    args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `args`, so that vector must not change or go away
    // before posix_spawn has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = EnvironmentWith(launch.environment);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    // The error comes back as the result, not in errno, and PATH is not searched for the program.
    const int err = ::posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (err != 0) {
        closeAll();
        why = std::strerror(err);
        return err;
    }
    // Only a successful start touches `process`; pipes left from an earlier start are closed
    // before the new ones take their place.
    CloseFd(process.in_);
    CloseFd(process.out_);
    // Our copies of the child's ends must go: while fromChild[1] stayed open here, ReadSome would
    // never see the end of the output.
    if (launch.pipes) {
        ::close(toChild[0]);
        ::close(fromChild[1]);
        process.in_ = toChild[1];
        process.out_ = fromChild[0];
    }
    process.started_ = true;
    process.ended_ = false;
    process.exitCode_ = -1;
    process.id_ = pid;
    return 0;
}

namespace {

std::atomic<bool>* endAsked = nullptr;

}  // namespace

void CatchEndRequests(std::atomic<bool>& asked, std::atomic<bool>&) {
    // The pointer is set before the handlers are installed, so a signal arriving at once finds its
    // flag. The handler only stores to an atomic, as little else is allowed inside one.
    endAsked = &asked;
    struct sigaction action {};
    action.sa_handler = [](int) {
        if (endAsked) endAsked->store(true);
    };
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

void ReleaseEndRequests() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    endAsked = nullptr;
}

std::string HostName() {
    // The last byte is kept out of the call and stays zero, since a name that is cut short may
    // come back without its closing zero.
    char buf[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

bool OutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

std::string ProgramFolder() {
    std::vector<char> buf(PATH_MAX);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return CurrentFolder();
    std::string path(buf.data(), static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/'));
}

}  // namespace ost::sys
