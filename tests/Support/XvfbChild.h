// XvfbChild: runs one test of this executable again in a child process, under
// an Xvfb the test starts (on a display it picks itself) and stops afterwards.
//
// SDL picks its video driver once per process and the GL driver it loads stays
// for the life of the process, so a test that needs a real X server cannot share
// the offscreen-driver process of the other tests. The parent calls Run; the
// child (IsChild) does the real checks with DISPLAY and SDL_VIDEODRIVER=x11 set.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace Tarvex {
namespace Testing {

class XvfbChild {
public:
    static bool IsChild() { return std::getenv("TVX_XVFB_CHILD") != nullptr; }

    // Outcome of Run: kNoServer when Xvfb is missing or would not start.
    enum Result { kPassed, kFailed, kNoServer };

    // Runs the tests matching `filter` in a child under a fresh Xvfb with the
    // given screen (e.g. "1024x768x24"); the child is given 150 seconds.
    static Result Run(const char* filter, const char* screen) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return kNoServer;
        // The server picks a free display itself and writes its number on the
        // pipe once it accepts clients: tests run in parallel may start
        // servers of their own at the same moment, so a number chosen here
        // from the lock files could be taken before ours claims it.
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return kNoServer;
        fcntl(ends[1], F_SETFD, 0);  // the server's end only
        pid_t server = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", screen,
                              "-nolisten", "tcp"},
                             {});
        close(ends[1]);
        const std::string display = server > 0 ? ReadLine(ends[0], 60) : std::string();
        close(ends[0]);
        if (display.empty()) {
            if (server > 0) {
                kill(server, SIGTERM);
                Wait(server, 5);
            }
            return kNoServer;
        }
        std::vector<std::string> env = {"TVX_XVFB_CHILD=1", "DISPLAY=:" + display, "SDL_VIDEODRIVER=x11"};
        pid_t child = Spawn({"/proc/self/exe", std::string("--gtest_filter=") + filter}, env);
        const Result result = child > 0 && Wait(child, 150) == 0 ? kPassed : kFailed;
        kill(server, SIGTERM);
        Wait(server, 5);
        return result;
    }

private:
    // Spawns argv with the current environment plus `extra` (NAME=value, replacing).
    static pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry(*e);
            bool replaced = false;
            for (const std::string& x : extra)
                if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
            if (!replaced) env.push_back(entry);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<char*> a, e;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
        return pid;
    }

    // The first line read from `fd` without its end, or "" when none comes
    // within `seconds` (the writer ended, or is that slow).
    static std::string ReadLine(int fd, int seconds) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 100) != 1) continue;
            char c = 0;
            if (read(fd, &c, 1) != 1) return std::string();
            if (c == '\n') return line;
            line += c;
        }
        return std::string();
    }

    // The exit status, or -1 when the process has not ended within `seconds`
    // (it is then killed).
    static int Wait(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return -1;
    }
};

}  // namespace Testing
}  // namespace Tarvex
