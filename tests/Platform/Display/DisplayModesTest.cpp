/*
 * Checks how listed display modes are filtered, ordered and reduced to distinct sizes, and what
 * the live queries answer under different SDL video drivers. The first tests feed hand-made lists
 * to the selection, comparison and append steps and need no display. The later ones change SDL's
 * environment variables through a scope object and then run the real queries. One of them starts a
 * private X server with a known screen, so that its expected size does not depend on the machine.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Display/DisplayModes.h"

// Handed to posix_spawn below, so the X server inherits this process's environment.
extern char** environ;

namespace Tarvex {
namespace Platform {
namespace {

using Infos = std::vector<DisplayModeInfo>;
using Sizes = std::vector<std::pair<int, int>>;

// Rate comes before depth in the parameters so that depth can default to 32, while the struct is
// filled with depth before rate.
DisplayModeInfo Mode(uint32_t w, uint32_t h, uint32_t rate, uint32_t depth = 32) { return {w, h, depth, rate}; }

Infos Select(const Infos& listed, uint32_t depth) {
    DisplayModes::ModeInfoList out;
    DisplayModes::SelectModesForOpenGL(listed.data(), uint32_t(listed.size()), depth, out);
    return Infos(out.begin(), out.end());
}

// Compares position by position, so a right set of modes in the wrong order fails too.
bool Same(const Infos& a, const Infos& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].width != b[i].width || a[i].height != b[i].height || a[i].bitsPerPixel != b[i].bitsPerPixel ||
            a[i].refreshRate != b[i].refreshRate)
            return false;
    return true;
}

Sizes SizesOf(const DisplayModes::ModeList& modes) {
    Sizes sizes;
    for (const DisplayMode& m : modes) sizes.emplace_back(m.width, m.height);
    return sizes;
}

TEST(DisplayModes, SelectionKeepsTheBestRateOfEachSizeAtTheDesktopDepth) {
    struct Case {
        const char* name;
        Infos listed;
        // Order counts. In the ordering case the areas are 307,200, then 786,432 twice, 921,600
        // and 1,310,720. 1024x768 and 768x1024 tie in area and rate and keep their listed order.
        // The side of 70000 is dropped because it exceeds 65535.
        Infos expected;
    } cases[] = {
        {"60 then 75 Hz keep 75", {Mode(800, 600, 60), Mode(800, 600, 75)}, {Mode(800, 600, 75)}},
        {"75 then 60 Hz keep 75", {Mode(800, 600, 75), Mode(800, 600, 60)}, {Mode(800, 600, 75)}},
        {"equal rates keep both", {Mode(800, 600, 60), Mode(800, 600, 60)}, {Mode(800, 600, 60), Mode(800, 600, 60)}},
        {"another depth is dropped", {Mode(800, 600, 60, 16), Mode(640, 480, 60)}, {Mode(640, 480, 60)}},
        {"a zero or oversized side is dropped",
         {Mode(0, 0, 0), Mode(1024, 0, 60), Mode(70000, 10, 60), Mode(640, 480, 60)},
         {Mode(640, 480, 60)}},
        {"ordered by area, then rate",
         {Mode(1280, 1024, 60), Mode(640, 480, 75), Mode(1024, 768, 60), Mode(1280, 720, 60), Mode(768, 1024, 60)},
         {Mode(640, 480, 75), Mode(1024, 768, 60), Mode(768, 1024, 60), Mode(1280, 720, 60), Mode(1280, 1024, 60)}},
        {"nothing listed", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Same(Select(c.listed, 32), c.expected));
    }
}

// The largest pair has an area of 4,294,836,225, beyond the signed 32-bit maximum of
// 2,147,483,647, so multiplying the sides as plain ints would overflow and could reverse the
// answer.
TEST(DisplayModes, CompareOrdersByAreaThenDepthThenRate) {
    struct Case {
        DisplayModeInfo a, b;
        int expected;
    } cases[] = {
        {Mode(640, 480, 85), Mode(800, 600, 60), -1},
        {Mode(1024, 768, 60), Mode(768, 1024, 60), 0},
        {Mode(800, 600, 60, 32), Mode(800, 600, 60, 16), 1},
        {Mode(800, 600, 60, 16), Mode(800, 600, 75, 32), -1},
        {Mode(800, 600, 75), Mode(800, 600, 60), 1},
        {Mode(65535, 65535, 60), Mode(1, 1, 60), 1},  // areas beyond 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayModes::CompareModes(c.a, c.b), c.expected);
        // Swapping the arguments must negate the result, and a tie must stay 0. A sort using this
        // comparison depends on that symmetry.
        EXPECT_EQ(DisplayModes::CompareModes(c.b, c.a), -c.expected);
    }
}

TEST(DisplayModes, TheValidListShowsEachSizeOnce) {
    const Infos listed = {Mode(800, 600, 60), Mode(800, 600, 60), Mode(640, 480, 60)};
    DisplayModes::ModeInfoList usable;
    // Selection keeps both 800x600 entries because their rates are equal, so removing the repeat
    // is left to AppendDistinctSizes.
    DisplayModes::SelectModesForOpenGL(listed.data(), uint32_t(listed.size()), 32, usable);
    DisplayModes::ModeList sizes;
    sizes.Add(DisplayMode{640, 480});  // already known sizes are not repeated either
    DisplayModes::AppendDistinctSizes(usable, sizes);
    // The outer parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ(SizesOf(sizes), (Sizes{{640, 480}, {800, 600}}));
}

// Sets SDL's video driver (and display) for one test and restores them.
class VideoEnv {
public:
    VideoEnv(const char* driver, const char* display) {
        Save("SDL_VIDEODRIVER", driver);
        Save("DISPLAY", display);
    }
    ~VideoEnv() {
        for (const auto& s : saved) {
            // Tells a variable that was set to an empty string from one that was not set; the
            // first is put back and the second removed.
            if (s.had)
                setenv(s.name.c_str(), s.value.c_str(), 1);
            else
                unsetenv(s.name.c_str());
        }
    }

private:
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    // A null value removes the variable for the test's duration. The old text is copied into a
    // string before setenv runs, because the pointer from getenv may not survive the change.
    void Save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved.push_back({name, old != nullptr, old ? old : ""});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::vector<Saved> saved;
};

TEST(DisplayModes, OffscreenVideoHasNoValidModeAndA1024x768Desktop) {
    VideoEnv env("offscreen", nullptr);
    DisplayModes::ModeList modes;
    modes.Add(DisplayMode{1, 1});  // emptied by the query
    EXPECT_FALSE(DisplayModes::DetectValidDisplayModes(modes));
    EXPECT_EQ(modes.GetCount(), 0u);
    DisplayMode current;
    // The two queries are independent: the desktop size is still reported although the list of
    // valid modes came back empty.
    ASSERT_TRUE(DisplayModes::DetectCurrentDisplayMode(current));
    EXPECT_EQ(current, (DisplayMode{1024, 768}));
}

TEST(DisplayModes, WithoutVideoBothQueriesAnswerFalse) {
    VideoEnv env("no-such-driver", nullptr);
    DisplayModes::ModeList modes;
    EXPECT_FALSE(DisplayModes::DetectValidDisplayModes(modes));
    EXPECT_EQ(modes.GetCount(), 0u);
    // Recognisable values show that a failed query leaves the caller's mode untouched.
    DisplayMode current{7, 9};
    EXPECT_FALSE(DisplayModes::DetectCurrentDisplayMode(current));
    EXPECT_EQ(current, (DisplayMode{7, 9}));
}

// An X server of its own on a display it chooses itself (-displayfd), stopped
// when the test ends.
class PrivateXServer {
public:
    // Any failure on the way leaves the display name empty, which the test takes as its signal to
    // skip.
    PrivateXServer() {
        int fds[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0) return;
        // The server gets the pipe's write end as a decimal number. Descriptors from pipe() stay
        // open across exec, so that number is valid in the child.
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const bool spawned =
            posix_spawn(&iPid, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its own write end. Otherwise a server that exits without writing
        // would cause no end of file, and the read loop would sit out its full timeout.
        close(fds[1]);
        if (!spawned) {
            iPid = -1;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        // Bytes are read singly up to the newline, each with a wait of at most 10 seconds; a
        // timeout or end of file also ends the loop. A reply of "5" and a newline gives display
        // ":5".
        pollfd wait{fds[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) sDisplay = ":" + number;
    }
    ~PrivateXServer() {
        // This guard matters: kill() with -1 would signal every process the user may signal, not
        // just the server.
        if (iPid <= 0) return;
        kill(iPid, SIGTERM);
        int status;
        // Waits for the server to exit and reaps it, so no zombie process is left.
        waitpid(iPid, &status, 0);
    }
    const std::string& Display() const { return sDisplay; }

private:
    pid_t iPid = -1;
    std::string sDisplay;
};

TEST(DisplayModes, AnXServerOfOneSizeOffersThatSize) {
    PrivateXServer server;
    if (server.Display().empty()) GTEST_SKIP() << "Xvfb is not available";
    // Declared after the server, so the environment is restored before the server is stopped.
    VideoEnv env("x11", server.Display().c_str());
    DisplayModes::ModeList modes;
    ASSERT_TRUE(DisplayModes::DetectValidDisplayModes(modes));
    EXPECT_EQ(SizesOf(modes), (Sizes{{1024, 768}}));
    DisplayMode current;
    ASSERT_TRUE(DisplayModes::DetectCurrentDisplayMode(current));
    EXPECT_EQ(current, (DisplayMode{1024, 768}));
}

}  // namespace
}  // namespace Platform
}  // namespace Tarvex
