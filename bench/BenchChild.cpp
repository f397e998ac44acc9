#include "bench/BenchChild.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "bench/BenchTempFolder.h"

namespace TarvexBench {

namespace {

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kStopCount = sizeof kStops / sizeof kStops[0];
volatile sig_atomic_t stopSignal = 0;

extern "C" void NoteStop(int signal) { stopSignal = signal; }

// While a child runs: the stop signals this process does not ignore are
// caught (noted in stopSignal) instead of ending it at once, and blocked but
// while it waits (Waiting()), so none comes between a check and a wait.
class StopSignals {
public:
    StopSignals() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int s : kStops) sigaddset(&stops, s);
        sigprocmask(SIG_BLOCK, &stops, &mask);
        stopSignal = 0;
        for (size_t i = 0; i < kStopCount; ++i) {
            sigaction(kStops[i], nullptr, &previous[i]);
            caught[i] = previous[i].sa_handler != SIG_IGN;
            if (!caught[i]) continue;
            struct sigaction action {};
            action.sa_handler = NoteStop;
            sigemptyset(&action.sa_mask);
            sigaction(kStops[i], &action, nullptr);
        }
    }
    ~StopSignals() { Restore(); }

    // The mask as it was: what waits and the child run with.
    const sigset_t& Waiting() const { return mask; }

    void Restore() {
        if (restored) return;
        restored = true;
        for (size_t i = 0; i < kStopCount; ++i)
            if (caught[i]) sigaction(kStops[i], &previous[i], nullptr);
        sigprocmask(SIG_SETMASK, &mask, nullptr);
    }

private:
    sigset_t mask;
    struct sigaction previous[kStopCount];
    bool caught[kStopCount] = {};
    bool restored = false;
};

std::string HowEnded(int status) {
    char text[64];
    if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "killed by signal %d", WTERMSIG(status));
    else if (WIFEXITED(status))
        std::snprintf(text, sizeof text, "exited with status %d", WEXITSTATUS(status));
    else
        std::snprintf(text, sizeof text, "ended with wait status %d", status);
    return text;
}

}  // namespace

BenchChild::Outcome BenchChild::Run(const std::vector<std::string>& arguments, Channel channel, size_t maxBytes) {
    Outcome outcome;
    // The child's $TMPDIR: every benchmark writes under it, so removing it
    // takes whatever the child left, however it ended.
    BenchTempFolder leftBehind("tvx-benchchild");
    if (leftBehind.Path().empty()) {
        outcome.how = "no temporary folder could be made for it";
        return outcome;
    }
    // Everything the child needs, made before fork: between fork and exec the
    // child may only make system calls (this process may have threads).
    std::vector<std::string> args = arguments;
    if (args.empty()) args.push_back("TarvexBench");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0) env.push_back(*entry);
    env.push_back("TMPDIR=" + leftBehind.Path());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    const int target = channel == Channel::kStdout ? STDOUT_FILENO : kResultsFd;

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        outcome.how = std::string("no pipe: ") + std::strerror(errno);
        return outcome;
    }
    // What this process printed comes before what the child prints.
    std::cout.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    StopSignals stops;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &stops.Waiting(), nullptr);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);  // the parent went before the line above
        // dup2 onto itself would keep close-on-exec.
        if (pipeFds[1] == target ? fcntl(target, F_SETFD, 0) != 0 : dup2(pipeFds[1], target) < 0) _exit(127);
        if (channel == Channel::kStdout) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, STDERR_FILENO);
        }
        execve("/proc/self/exe", argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        outcome.how = std::string("no process: ") + std::strerror(errno);
        return outcome;
    }

    // The pipe read to its end and the child waited for, until a stop.
    // Without a pidfd (before Linux 5.3) the child's end is looked for every 10 ms.
#ifdef SYS_pidfd_open
    const int pidFd = int(syscall(SYS_pidfd_open, pid, 0));
#else
    const int pidFd = -1;
#endif
    bool reading = true, exited = false, tooMuch = false;
    int status = 0, failure = 0;
    while ((reading || !exited) && !stopSignal && !tooMuch && !failure) {
        pollfd fds[2];
        nfds_t count = 0;
        if (reading) fds[count++] = {pipeFds[0], POLLIN, 0};
        if (!exited && pidFd >= 0) fds[count++] = {pidFd, POLLIN, 0};
        const timespec tick{0, 10 * 1000 * 1000};
        const int ready = ppoll(fds, count, !exited && pidFd < 0 ? &tick : nullptr, &stops.Waiting());
        if (ready < 0 && errno != EINTR) failure = errno;
        if (ready > 0 && reading && fds[0].revents) {
            char buffer[65536];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0 && outcome.output.size() + size_t(n) > maxBytes)
                tooMuch = true;
            else if (n > 0)
                outcome.output.append(buffer, size_t(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                reading = false;
        }
        if (!exited) {
            const pid_t waited = waitpid(pid, &status, WNOHANG);
            if (waited == pid) exited = true;
            if (waited < 0 && errno != EINTR) failure = errno;
        }
    }
    if (!exited) {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pidFd >= 0) close(pidFd);
    close(pipeFds[0]);

    outcome.ended = exited && !reading && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (stopSignal)
        outcome.how = "stopped by signal " + std::to_string(int(stopSignal));
    else if (tooMuch)
        outcome.how = "wrote more than " + std::to_string(maxBytes) + " bytes";
    else if (failure)
        outcome.how = std::string("lost: ") + std::strerror(failure);
    else if (!outcome.ended)
        outcome.how = HowEnded(status);
    leftBehind.Remove();

    // A stop ends this process as it would have without a child.
    const int stop = stopSignal;
    stops.Restore();
    if (stop) {
        std::fflush(stdout);
        raise(stop);
    }
    return outcome;
}

}  // namespace TarvexBench
