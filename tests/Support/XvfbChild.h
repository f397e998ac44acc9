// XvfbChild: runs one test of this executable again in a child process, under
// an Xvfb the test starts on a free display and stops afterwards.
//
// SDL picks its video driver once per process and the GL driver it loads stays
// for the life of the process, so a test that needs a real X server cannot share
// the offscreen-driver process of the other tests. The parent calls Run; the
// child (IsChild) does the real checks with DISPLAY and SDL_VIDEODRIVER=x11 set.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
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
    // given screen (e.g. "1024x768x24"); bounded to about 30 seconds.
    static Result Run(const char* filter, const char* screen) {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return kNoServer;
        int display = -1;
        for (int n = 57; n < 120 && display < 0; ++n) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st;
            if (stat(lock.c_str(), &st) != 0 && stat(sock.c_str(), &st) != 0) display = n;
        }
        if (display < 0) return kNoServer;
        const std::string name = ":" + std::to_string(display);
        pid_t server = Spawn({"/usr/bin/Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp"}, {});
        if (server <= 0) return kNoServer;
        const std::string sock = "/tmp/.X11-unix/X" + std::to_string(display);
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            struct stat st;
            up = stat(sock.c_str(), &st) == 0;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Result result = kNoServer;
        if (up) {
            std::vector<std::string> env = {"TVX_XVFB_CHILD=1", "DISPLAY=" + name, "SDL_VIDEODRIVER=x11"};
            pid_t child = Spawn({"/proc/self/exe", std::string("--gtest_filter=") + filter}, env);
            result = child > 0 && Wait(child, 30) == 0 ? kPassed : kFailed;
        }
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
