// halcyrene-engine-guard: runs the tunnel engine for the client and makes sure it
// never outlives the client.
//
//   halcyrene-engine-guard [--grace-ms N] -- ENGINE ARGS...
//
// The client starts the guard with a pipe on its standard input and never writes to
// it or closes it; the kernel closes it when the client ends, however it ends. The
// guard forks and runs the engine in its own process group and passes the engine's
// standard output and error on to its own, byte for byte. When its input reaches end
// of file it asks the engine to stop (SIGTERM) and, after the grace period (5000 ms by
// default), kills the whole group. A parent-death signal can't do this: the kernel
// clears it when the engine binary carries file capabilities.
//
// The output goes through the guard rather than straight to the client so that an
// engine stopping after the client died can still write its last lines: writing to
// a pipe nobody reads would kill it (SIGPIPE) before it has undone its routes.
//
// SIGTERM and SIGINT are passed on to the engine; SIGHUP is ignored (to the engine it
// would mean "reload"). The guard exits as the engine did: with its exit code, or by
// the same signal. When the engine can't be run at all it prints
// "halcyrene-engine-guard: cannot run ENGINE: REASON" on stderr and exits with 127.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kCannotRun = 127;
int g_signalPipe[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void exitAs(int status) {
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        std::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void usage() {
    std::fputs("usage: halcyrene-engine-guard [--grace-ms N] -- ENGINE ARGS...\n", stderr);
}

// Writes all of `data` to `fd`; false (and nothing more is tried) once the reader is gone.
bool writeAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

// One of the engine's two output streams, passed on to the guard's own.
struct Relay {
    int from = -1;
    int to = -1;
    bool readerGone = false;

    enum class Read { passed, nothingYet, ended };

    // Passes on what is there.
    Read pass() {
        char buffer[4096];
        const ssize_t n = ::read(from, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) return Read::passed;
        if (n < 0 && errno == EAGAIN) return Read::nothingYet;
        if (n <= 0) return Read::ended;
        if (!readerGone) readerGone = !writeAll(to, buffer, n);
        return Read::passed;
    }

    void close() {
        if (from >= 0) ::close(from);
        from = -1;
    }
};

// The engine's pid; -1 when it could not be started (the reason is printed). Its
// output comes out of `out` and `err`.
pid_t startEngine(char** argv, Relay& out, Relay& err) {
    int stdoutPipe[2];
    int stderrPipe[2];
    if (::pipe2(stdoutPipe, O_CLOEXEC) != 0 || ::pipe2(stderrPipe, O_CLOEXEC) != 0) return -1;
    out.from = stdoutPipe[0];
    err.from = stderrPipe[0];
    int execStatus[2];
    if (::pipe2(execStatus, O_CLOEXEC) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::fprintf(stderr, "halcyrene-engine-guard: cannot run %s: %s\n", argv[0], std::strerror(errno));
        return -1;
    }
    if (pid == 0) {
        // Ignored signals stay ignored across exec; the engine gets the defaults.
        std::signal(SIGHUP, SIG_DFL);
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // The client's pipe stays with the guard: the engine reads nothing.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        ::dup2(stdoutPipe[1], STDOUT_FILENO);
        ::dup2(stderrPipe[1], STDERR_FILENO);
        ::execv(argv[0], argv);
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(execStatus[1], &error, sizeof(error));
        ::_exit(kCannotRun);
    }
    ::close(execStatus[1]);
    ::close(stdoutPipe[1]);
    ::close(stderrPipe[1]);
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(execStatus[0], &error, sizeof(error));
    } while (n < 0 && errno == EINTR);
    ::close(execStatus[0]);
    if (n == static_cast<ssize_t>(sizeof(error))) {
        std::fprintf(stderr, "halcyrene-engine-guard: cannot run %s: %s\n", argv[0], std::strerror(error));
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

} // namespace

int main(int argc, char* argv[]) {
    long long graceMs = 5000;
    int first = 1;
    while (first < argc && std::strcmp(argv[first], "--") != 0) {
        if (std::strcmp(argv[first], "--grace-ms") == 0 && first + 1 < argc) {
            char* end = nullptr;
            graceMs = std::strtoll(argv[first + 1], &end, 10);
            if (*end != '\0' || graceMs < 0) {
                usage();
                return 2;
            }
            first += 2;
        } else {
            usage();
            return 2;
        }
    }
    if (first + 1 >= argc) {
        usage();
        return 2;
    }
    char** engineArgv = argv + first + 1;

    // Signals to the group must never reach whoever started the guard.
    if (::getpgrp() != ::getpid()) ::setpgid(0, 0);

    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return kCannotRun;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    Relay out{-1, STDOUT_FILENO};
    Relay err{-1, STDERR_FILENO};
    const pid_t engine = startEngine(engineArgv, out, err);
    if (engine < 0) return kCannotRun;

    bool clientGone = false;
    long long killAt = 0;
    for (;;) {
        // The signal pipe, the client's pipe (until it closes), the engine's two streams.
        pollfd fds[4] = {{g_signalPipe[0], POLLIN, 0},
                         {clientGone ? -1 : STDIN_FILENO, POLLIN, 0},
                         {out.from, POLLIN, 0},
                         {err.from, POLLIN, 0}};
        int timeout = -1;
        if (clientGone) timeout = static_cast<int>(std::max(0LL, killAt - nowMs()));
        const int ready = ::poll(fds, 4, timeout);
        if (ready < 0 && errno != EINTR) break;

        if (clientGone && nowMs() >= killAt) {
            ::kill(-::getpgrp(), SIGKILL); // the guard goes with the group: nobody waits for it now
            break;
        }
        if (ready <= 0) continue;
        for (auto [index, relay] : {std::pair{2, &out}, std::pair{3, &err}}) {
            if ((fds[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                relay->pass() == Relay::Read::ended)
                relay->close();
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[256];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                clientGone = true;
                killAt = nowMs() + graceMs;
                ::kill(engine, SIGTERM);
            }
        }
        if ((fds[0].revents & POLLIN) != 0) {
            unsigned char signal = 0;
            while (::read(g_signalPipe[0], &signal, 1) == 1) {
                if (signal == SIGTERM || signal == SIGINT) ::kill(engine, signal);
            }
            int status = 0;
            if (::waitpid(engine, &status, WNOHANG) == engine) {
                // Its last lines, without waiting for an end of file that a child of
                // the engine holding the streams could put off.
                for (Relay* relay : {&out, &err}) {
                    if (relay->from < 0) continue;
                    ::fcntl(relay->from, F_SETFL, O_NONBLOCK);
                    while (relay->pass() == Relay::Read::passed) {
                    }
                }
                // Whatever the engine left in the group goes too once the client is gone.
                if (clientGone) ::kill(-::getpgrp(), SIGKILL);
                exitAs(status);
            }
        }
    }
    return 1;
}
