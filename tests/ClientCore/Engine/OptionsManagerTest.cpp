/*
 * Checks how the player's options move between memory, a key=value settings file and the kernel.
 * The plain tests load or save an OptionsManager at a named path and read the result through a
 * getter or a Config. The OptionsManagerInit tests run the start against a temporary home, which
 * brings in the folder, the log file, leftover temporaries and the display size. They need an
 * initialised kernel, and the log path and log flag must be set before Init, which acts on them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/LocalizationOptions.h"
#include "ClientCore/Engine/OptionsManager.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "EngineCore/HighLevel/Game/Localization.h"
#include "tests/ClientCore/Engine/SettingsTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::Kernel;
using EngineCore::String;

// Each row: a settings file read by name, then one reading of the options.
TEST(OptionsManager, ReadingTheSettingsFileBringsValuesIntoRange) {
    using Get = std::function<int32_t(const OptionsManager&)>;
    // The getters return enums, flags and sizes; casting them to int32_t lets one table hold a
    // single kind of reading and expectation.
    const Get render = [](const OptionsManager& o) { return int32_t(o.GetRenderLevel()); };
    const Get aa = [](const OptionsManager& o) { return int32_t(o.GetAALevel()); };
    const Get shadow = [](const OptionsManager& o) { return int32_t(o.GetShadowLevel()); };
    const Get postRE = [](const OptionsManager& o) { return int32_t(o.GetPostRELevel()); };
    const Get reflect = [](const OptionsManager& o) { return int32_t(o.GetReflectLevel()); };
    const Get sound = [](const OptionsManager& o) { return o.GetSoundLevel(); };
    const Get music = [](const OptionsManager& o) { return o.GetMusicLevel(); };
    const Get showLog = [](const OptionsManager& o) { return int32_t(o.GetShowLog()); };
    const Get emptyCache = [](const OptionsManager& o) { return int32_t(o.GetEmptyCacheOnQuit()); };
    const Get width = [](const OptionsManager& o) { return int32_t(o.GetWidth()); };
    const Get fullWidth = [](const OptionsManager& o) { return int32_t(o.GetFullWidth()); };
    // Graphics levels out of range fall back to a default, not to the nearest bound: RenderLevel 7
    // and -1 both read 2, AALevel 4 reads 0. Volumes lose their sign and stop at 100, so -40 reads
    // 40, and -2147483648, which has no positive int32_t, reads 100. A window width keeps its low
    // 16 bits: 70000 - 65536 = 4464.
    struct Case {
        const char* file;
        bool skipWindowSize;
        Get get;
        int32_t expected;
    } cases[] = {
        {"RenderLevel=7\n", false, render, 2},
        {"RenderLevel=-1\n", false, render, 2},
        {"RenderLevel=0\n", false, render, 0},
        {"AALevel=4\n", false, aa, 0},
        {"AALevel=3\n", false, aa, 3},
        {"ShadowLevel=2\n", false, shadow, 0},
        {"PostRELevel=1\n", false, postRE, 1},
        {"ReflectLevel=-1\n", false, reflect, 0},
        {"SoundLevel=-40\n", false, sound, 40},
        {"MusicLevel=250\n", false, music, 100},
        {"MusicLevel=-2147483648\n", false, music, 100},
        {"ShowLog=0\n", false, showLog, 0},
        {"ShowLog=-3\n", false, showLog, 0},
        {"Other=1\n", false, showLog, 1},
        {"EmptyCacheOnQuit=2\n", false, emptyCache, 0},
        {"EmptyCacheOnQuit=1\n", false, emptyCache, 1},
        {"WindowResWidth=70000\n", false, width, 4464},
        {"WindowResWidth=70000\n", true, width, 321},  // the window keeps its size
        {"ResWidth=1280\n", true, fullWidth, 1280},
        {"Other=1\n", false, sound, 100},  // a named file without the key sets its default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempFolder dir;
        const std::string path = dir / "settings.cfg";
        WriteFile(path, c.file);
        OptionsManager options;
        // The presets differ from what the file or the defaults give, so a value left alone can be
        // told from one that was set. 321 must survive when the window size is skipped, and 55
        // must give way to 100 when the key is missing.
        options.SetWidth(321);
        options.SetSoundLevel(55);
        options.SetShowLog(true);
        options.LoadRegistryState(String(path.c_str()), c.skipWindowSize);
        EXPECT_EQ(c.get(options), c.expected);
    }
}

TEST(OptionsManager, ForcingLowersTheRenderLevelThatIsSaved) {
    // Failsafe is a ceiling of 1, so full rendering drops to 1 but software rendering stays at 0.
    // Forced software rendering gives 0, also when both flags are set.
    struct Case {
        bool failsafe;
        bool software;
        GraphicOptions::eRender level;
        int32_t expected;
    } cases[] = {
        {false, false, GraphicOptions::kRenderFull, 2},
        {true, false, GraphicOptions::kRenderFull, 1},
        {true, false, GraphicOptions::kRenderSoftware, 0},
        {false, true, GraphicOptions::kRenderFull, 0},
        {true, true, GraphicOptions::kRenderFull, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.failsafe << c.software << c.level);
        TempFolder dir;
        const std::string path = dir / "settings.cfg";
        OptionsManager options;
        options.SetForceFailsafe(c.failsafe);
        options.SetForceSoftRender(c.software);
        options.SetRenderLevel(c.level);
        EXPECT_EQ(int32_t(options.GetRenderLevel()), c.expected);
        // Forced, because no settings file exists yet at this path.
        options.SaveRegistryState(String(path.c_str()), true);
        Config saved(true, String(path.c_str()));
        // Starts at a value that no row expects, so a read that stores nothing cannot pass by
        // chance.
        int32_t level = -1;
        EXPECT_TRUE(saved.GetIntValue(String("RenderLevel"), level));
        EXPECT_EQ(level, c.expected);
    }
}

TEST(OptionsManager, SavingUpdatesOnlyFilesThatHoldSettingsUnlessForced) {
    TempFolder dir;
    const std::string path = dir / "settings.cfg";
    OptionsManager options;
    options.SetSoundLevel(30);
    options.SetCacheSizeInMB(250);

    WriteFile(path, "");
    options.SaveRegistryState(String(path.c_str()), false);
    EXPECT_EQ(ReadFile(path), "");  // no settings yet: left alone

    // The old file has a section header, a key the options hold and one they do not write from
    // their own state. Saving drops the header, replaces SoundLevel in its place, keeps the
    // Fullscreen line and appends the missing keys after them. ShowLog is read from settings but
    // is not among the keys written.
    WriteFile(path, "[Player]\nSoundLevel=90\nFullscreen=1\n");
    options.SaveRegistryState(String(path.c_str()), false);
    EXPECT_EQ(ReadFile(path),
              "SoundLevel=30\nFullscreen=1\nWindowResWidth=0\nWindowResHeight=0\nResWidth=0\nResHeight=0\n"
              "RenderLevel=2\nAALevel=0\nShadowLevel=0\nPostRELevel=0\nReflectLevel=0\nMusicLevel=100\n"
              "EmptyCacheOnQuit=0\nCacheSize=250\n");
}

TEST(OptionsManager, ApplicationLevelsGiveWayToTheUsers) {
    OptionsManager options;
    // The application's level counts while the user has chosen none; setting 4x as the user's
    // choice then overrides the application's 2x.
    options.SetAppAALevel(GraphicOptions::kAA2x);
    options.SetAppShadowLevel(GraphicOptions::kShadowOff);
    EXPECT_EQ(options.GetAppAALevel(), GraphicOptions::kAA2x);
    EXPECT_EQ(options.GetAppShadowLevel(), GraphicOptions::kShadowOff);
    options.SetAALevel(GraphicOptions::kAA4x);
    EXPECT_EQ(options.GetAppAALevel(), GraphicOptions::kAA4x);

    // -1 turns antialiasing off whatever the user chose, and says so each time.
    options.SetAppAALevel(-1);
    LogLines log;
    EXPECT_EQ(options.GetAppAALevel(), 1);
    EXPECT_EQ(options.GetAppAALevel(), 1);
    EXPECT_EQ(log.CountContaining("Antialias disabled to enable Post Render Effects based on Zbuffer."), 2u);
}

TEST(OptionsManager, FullScreenStateNeedsItsPermissionAndReachesTheKernel) {
    OptionsManager options;
    options.SetFullScreenState(true);
    EXPECT_TRUE(options.GetFullScreenState());
    EXPECT_EQ(Kernel::GetInstance()->GetOption(0), 1u);
    // Withdrawing the permission makes the getter answer false at once, although the stored state
    // was last set to true.
    options.SetAllowFullScreen(false);
    EXPECT_FALSE(options.GetFullScreenState());
    options.SetFullScreenState(false);
    EXPECT_EQ(Kernel::GetInstance()->GetOption(0), 0u);
    // The three colour bytes fill the value from the top, red first, and the lowest byte is a full
    // alpha of 0xFF.
    options.SetClearColor(0x12, 0x34, 0x56);
    EXPECT_EQ(options.GetClearColor().GetValue(), 0x123456FFu);
}

// Init with a temporary home, an initialised kernel and SDL's offscreen video.
class OptionsManagerInit : public ::testing::Test {
protected:
    void SetUp() override {
        // HOME and the video driver are set before the kernel and the options start, so the start
        // uses the temporary folder and opens no real window.
        env.Set("HOME", home.Path().c_str());
        env.Set("SDL_VIDEODRIVER", "offscreen");
        ASSERT_TRUE(Kernel::GetInstance()->Init(Kernel::kModePlayer));
    }
    void TearDown() override {
        Kernel::GetInstance()->Shutdown();
        // Puts the log back to its initial state, since a test's OptionsManager may have pointed
        // it at a file in the temporary home.
        EngineCore::Log::Init();
        LocalizationOptions::SetLocalization(nullptr, 0);
    }
    // Ends in a slash, so callers can append a file name directly.
    std::string EngineDirectory() const { return home / ".local/share/Brenvik/Player/"; }

    TempFolder home;
    // Declared after home and so destroyed before it: the variables stop naming the folder while
    // it still exists.
    ScopedEnv env;
};

TEST_F(OptionsManagerInit, AFirstStartCreatesTheFolderSettingsAndLog) {
    const std::string logPath = EngineDirectory() + "TVQLog.txt";
    {
        OptionsManager options;
        // The path and the flag come before Init because Init is where the log file is opened.
        options.SetLogPath(String(logPath.c_str()));
        options.SetShowLog(true);
        EXPECT_TRUE(options.Init(Kernel::GetInstance()));
        EXPECT_TRUE(options.IsLogOpen());
        EXPECT_TRUE(Exists(EngineDirectory() + "TVQClient.cfg"));
        EXPECT_EQ(options.GetCoreKernel(), Kernel::GetInstance());
        EXPECT_EQ(LocalizationOptions::iLanguage, 3u);
        // The two severities are written to tell their marks apart in the file: "... " for a
        // message and "!!! " for a warning.
        EngineCore::Log::Message(0, "first line");
        EngineCore::Log::Warning(0, "second line");
    }
    // Closed with the manager: later lines go nowhere.
    EngineCore::Log::Message(0, "after");
    std::istringstream lines(ReadFile(logPath));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    // "[MM/DD hh:mm:ss] " then the level and the text.
    const auto stamped = [](const std::string& line, const std::string& rest) {
        unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
        int end = 0;
        // The stamp is 17 characters: two brackets, five for the date, eight for the time and two
        // spaces. %n stores how many were read and is not counted in the result of 5. It is tested
        // before substr(17), which would throw on a shorter line.
        return std::sscanf(line.c_str(), "[%2u/%2u %2u:%2u:%2u] %n", &month, &day, &hour, &minute, &second, &end) ==
                   5 &&
               end == 17 && month >= 1 && month <= 12 && line.substr(17) == rest;
    };
    EXPECT_TRUE(stamped(first, "... first line")) << first;
    EXPECT_TRUE(stamped(second, "!!! second line")) << second;
    // Two lines and no third: the message sent after the manager was destroyed did not reach the
    // file.
    EXPECT_FALSE(std::getline(lines, third));
}

TEST_F(OptionsManagerInit, ShowLogInTheSettingsDecidesWhetherTheLogOpens) {
    struct Case {
        // A value of zero or below keeps the log shut; a file without the key leaves it open, as
        // the flag is true before Init.
        const char* file;
        bool open;
    } cases[] = {{"ShowLog=0\n", false}, {"ShowLog=-3\n", false}, {"ShowLog=1\n", true}, {"Other=1\n", true}};
    // The folder has to exist before the settings file can be written into it, as Init has not yet
    // run.
    ASSERT_TRUE(SystemInfo::CreateEngineDirectory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile(EngineDirectory() + "TVQClient.cfg", c.file);
        OptionsManager options;
        options.SetLogPath(String((EngineDirectory() + "TVQLog.txt").c_str()));
        options.SetShowLog(true);
        options.Init(Kernel::GetInstance());
        EXPECT_EQ(options.IsLogOpen(), c.open);
    }
}

// A pipe standing as the settings file or as the log blocked the start for
// ever in open(). Each is refused with a line naming it and the start goes on
// with the defaults (without a log file when the log is the pipe).
TEST_F(OptionsManagerInit, APipeAsTheSettingsOrTheLogIsRefusedWithoutBlocking) {
    ASSERT_TRUE(SystemInfo::CreateEngineDirectory());
    for (const std::string name : {"TVQClient.cfg", "TVQLog.txt"}) {
        SCOPED_TRACE(name);
        const bool isLog = name == "TVQLog.txt";
        const std::string pipe = EngineDirectory() + name;
        unlink(pipe.c_str());  // the file an earlier row's start made
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        LogLines log;
        int otherEnd = -1;
        {
            OptionsManager options;
            options.SetLogPath(String((EngineDirectory() + "TVQLog.txt").c_str()));
            options.SetShowLog(true);
            // Init runs on another thread so that a start stuck in open() fails the test and does
            // not hang it. The future is declared after options, so it is gone before the object
            // its lambda refers to.
            std::future<bool> started =
                std::async(std::launch::async, [&options] { return options.Init(Kernel::GetInstance()); });
            // Failing here is not enough to end the test: a future from std::async waits for its
            // thread when destroyed, so the blocked open must also be released.
            if (started.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
                ADD_FAILURE() << "the start blocked on the pipe";
                // The other end lets the start go on: a reader for the log, a
                // writer gone at once (an empty file) for the settings.
                otherEnd = open(pipe.c_str(), (isLog ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_CLOEXEC);
                // Opening to write without blocking works because the stuck start is the reader;
                // closing at once gives it the end of the file. The log's reader stays open until
                // options is gone, since writing to a pipe without a reader raises SIGPIPE.
                if (!isLog && otherEnd >= 0) close(otherEnd), otherEnd = -1;
            }
            EXPECT_TRUE(started.get());
            // When the pipe stands in for the settings, the log still opens because the preset
            // flag stays true. When it stands in for the log, there is no log file, yet Init
            // succeeds.
            EXPECT_EQ(options.IsLogOpen(), !isLog);
            EXPECT_EQ(log.CountContaining("'" + pipe + "' is not a regular file"), 1u);
        }
        if (otherEnd >= 0) close(otherEnd);
        struct stat st;
        // The refusal must leave the pipe itself in place, neither deleted nor replaced by a
        // regular file.
        EXPECT_TRUE(stat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << "the pipe stays a pipe";
        unlink(pipe.c_str());
    }
}

// At start the temporary files that killed saves of the settings left go,
// whatever process id they are named for (a gone one, this one, or pid 1,
// alive here); a live writer's (its lock held) stays.
TEST_F(OptionsManagerInit, StaleTemporariesOfTheSettingsGoAtStart) {
    ASSERT_TRUE(SystemInfo::CreateEngineDirectory());
    // A child that has exited and been waited for gives a process id known to be gone, which a
    // made-up number could not promise.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test.
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string base = EngineDirectory() + "TVQClient.cfg.";
    const std::string gone[] = {base + std::to_string(child) + ".0.tmp", base + std::to_string(getpid()) + ".4.tmp",
                                base + "1.5.tmp"};
    // Named for the same dead process as the first stale file, so it can be spared only because of
    // its lock, not its process id.
    const std::string live = base + std::to_string(child) + ".1.tmp";
    for (const std::string& path : gone) WriteFile(path, "left");
    WriteFile(live, "left");
    // A flock lock belongs to this open of the file, so it also holds against another open from
    // the same process. It must stay open until Init has done its cleaning.
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    OptionsManager options;
    options.Init(Kernel::GetInstance());
    close(held);
    for (const std::string& path : gone) EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(ReadFile(live), "left");
}

TEST_F(OptionsManagerInit, AFullScreenSizeOfZeroIsTheCurrentDisplayModes) {
    OptionsManager options;
    options.Init(Kernel::GetInstance());
    EXPECT_EQ(options.GetDisplayModes().GetCount(), 0u);  // the offscreen driver's only mode is 0x0
    // The mode list is empty, so 1024 by 768 comes from the current display mode and not from the
    // list.
    EXPECT_EQ(options.GetFullWidth(), 1024);
    EXPECT_EQ(options.GetFullHeight(), 768);
    // Setting one side leaves the other at its fallback: the height becomes 600 while the width
    // still reads 1024.
    options.SetFullHeight(600);
    EXPECT_EQ(options.GetFullHeight(), 600);
    options.SaveRegistryState(String(), true);
    Config saved(true, String());
    int32_t width = 0, height = 0;
    EXPECT_TRUE(saved.GetIntValue(String("ResWidth"), width));
    EXPECT_TRUE(saved.GetIntValue(String("ResHeight"), height));
    // The file receives the size as the getter reports it, 1024, and not the stored zero.
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 600);
}

TEST_F(OptionsManagerInit, WithoutVideoTheFullScreenSizeReadsZero) {
    // Replaces the fixture's driver with a name SDL does not know before Init, so there is no
    // display mode to fall back on.
    env.Set("SDL_VIDEODRIVER", "no-such-driver");
    OptionsManager options;
    options.Init(Kernel::GetInstance());
    EXPECT_EQ(options.GetDisplayModes().GetCount(), 0u);
    EXPECT_EQ(options.GetFullWidth(), 0);
    EXPECT_EQ(options.GetFullHeight(), 0);
}

TEST_F(OptionsManagerInit, OnlyASpecificSettingsPathIsSavedOnDestruction) {
    ASSERT_TRUE(SystemInfo::CreateEngineDirectory());
    const std::string defaultFile = EngineDirectory() + "TVQClient.cfg";
    const std::string specific = home / "specific.cfg";
    WriteFile(defaultFile, "SoundLevel=80\n");
    WriteFile(specific, "MusicLevel=10\n");
    {
        OptionsManager options;
        options.Init(Kernel::GetInstance());
        EXPECT_EQ(options.GetSoundLevel(), 80);
        // Changed in memory alone: after an ordinary Init, destroying the manager must not write
        // this 20 over the file's 80.
        options.SetSoundLevel(20);
    }
    EXPECT_EQ(ReadFile(defaultFile), "SoundLevel=80\n");
    {
        OptionsManager options;
        // Reads the named file at once, as the music level is 10 on the next line without any
        // Init. It also marks the file to be saved when the manager is destroyed.
        options.SetSpecifigConfig(String(specific.c_str()));
        EXPECT_EQ(options.GetMusicLevel(), 10);
        options.SetMusicLevel(60);
    }
    Config saved(true, String(specific.c_str()));
    int32_t music = 0;
    EXPECT_TRUE(saved.GetIntValue(String("MusicLevel"), music));
    EXPECT_EQ(music, 60);
    // Saving the specific file must leave the default one as it was.
    EXPECT_EQ(ReadFile(defaultFile), "SoundLevel=80\n");
}

// A settings file beside the game's files is the one read and written.
TEST_F(OptionsManagerInit, ASettingsFileInTheWorkPathIsTheOneUsed) {
    TempFolder game;
    const std::string workPath = game / "";
    ScopedWorkPath scoped(workPath);
    // Written before Init, which picks the settings file and loads it; the 10 read below shows
    // that this one was chosen.
    WriteFile(workPath + "TVQClient.cfg", "SoundLevel=10\n");
    OptionsManager options;
    options.Init(Kernel::GetInstance());
    EXPECT_EQ(options.GetSoundLevel(), 10);
    options.SetSoundLevel(35);
    options.SaveRegistryState(String(), true);
    // rfind with position 0 tests for a prefix: SoundLevel must be the first line, with the new
    // value, whatever keys follow.
    EXPECT_EQ(ReadFile(workPath + "TVQClient.cfg").rfind("SoundLevel=35\n", 0), 0u);
    // Neither the start nor the save may create a second settings file in the home folder.
    EXPECT_FALSE(Exists(EngineDirectory() + "TVQClient.cfg"));
}

TEST_F(OptionsManagerInit, WhenTheFolderCannotBeMadeInitFailsWithALogLine) {
    // HOME pointing at a plain file: the folder cannot be made.
    WriteFile(home / "file", "x");
    // Replaces the home that the fixture set, before Init tries to make the folders below it.
    env.Set("HOME", (home / "file").c_str());
    LogLines log;
    OptionsManager options;
    EXPECT_FALSE(options.Init(Kernel::GetInstance()));
    // The line must appear at least once; how often it is repeated is left open.
    EXPECT_GE(log.CountContaining("Could not create the player's folder"), 1u);
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
