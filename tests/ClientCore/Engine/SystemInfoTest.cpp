/*
 * Pins down where the player keeps its data and what the system queries answer. The folder checks
 * point HOME at a temporary folder, then ask SystemInfo and Config for paths; since the
 * environment changes between two calls of one test, the answers have to follow its current value.
 * Later tests read and write real files in those folders through Config and the preference calls.
 * The proxy and system text checks need no folder.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClientCore/Engine/Config.h"
#include "ClientCore/Engine/SystemInfo.h"
#include "tests/ClientCore/Engine/SettingsTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace Testing {
namespace {

using EngineCore::String;

TEST(SystemInfo, FoldersFollowTheHomeFolder) {
    // Constructed before the environment guard, so on leaving the test HOME is put back first and
    // the folder it named is removed after that.
    TempFolder home;
    ScopedEnv env;
    env.Set("HOME", home.Path().c_str());
    EXPECT_EQ(SystemInfo::GetWorkDirectory().GetBuffer(), home / ".local/share/Brenvik/");
    EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(), home / ".local/share/Brenvik/Player/");
    EXPECT_EQ(Config::GetDefaultConfigFile().GetBuffer(), home / ".local/share/Brenvik/Player/TVQClient.cfg");
    EXPECT_EQ(SystemInfo::GetPreferencesFile().GetBuffer(), home / ".local/share/Brenvik/Player/TVQPreferences.cfg");

    // Unset or empty, HOME gives way to the password entry, never to the root.
    const passwd* entry = getpwuid(getuid());
    // Stops the test here, because the loop below reads pw_dir through this pointer.
    ASSERT_NE(entry, nullptr);
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the list without one common type.
    for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
        env.Set("HOME", unset);
        EXPECT_EQ(SystemInfo::GetWorkDirectory().GetBuffer(), std::string(entry->pw_dir) + "/.local/share/Brenvik/");
        EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(),
                  std::string(entry->pw_dir) + "/.local/share/Brenvik/Player/");
    }
}

// XDG_DATA_HOME, when absolute, holds the folders; the settings of an older
// set-up (~/Library/Brenvik/Player/, then ~/Documents/Brenvik/) are read and
// saved to the new place, the old file left as it was.
TEST(SystemInfo, FoldersFollowTheDataHomeAndOlderSettingsAreRead) {
    TempFolder home, data;
    ScopedEnv env;
    env.Set("HOME", home.Path().c_str());
    // The two extra slashes check that trailing separators are dropped: the expected path has a
    // single slash between the data folder and Brenvik.
    env.Set("XDG_DATA_HOME", (data.Path() + "//").c_str());
    EXPECT_EQ(SystemInfo::GetWorkDirectory().GetBuffer(), data / "Brenvik/");
    EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(), data / "Brenvik/Player/");
    // A relative value is ignored as if the variable were unset, so the path falls back to
    // .local/share under HOME.
    env.Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(SystemInfo::GetWorkDirectory().GetBuffer(), home / ".local/share/Brenvik/");
    env.Set("XDG_DATA_HOME", data.Path().c_str());

    // Neither older folder holds a settings file yet, and that is reported as an empty string.
    EXPECT_TRUE(SystemInfo::GetLegacyConfigFile().IsEmpty());
    // The single quotes keep the shell from splitting the paths. The writes below need both
    // folders, hence the assertion.
    ASSERT_EQ(std::system(("mkdir -p '" + (home / "Library/Brenvik/Player") + "' '" + (home / "Documents/Brenvik") +
                           "'").c_str()),
              0);
    // The Documents file is written first and alone, to see it found on its own; once the Library
    // file exists as well, that one takes precedence.
    WriteFile(home / "Documents/Brenvik/TVQClient.cfg", "SoundLevel=20\n");
    EXPECT_EQ(SystemInfo::GetLegacyConfigFile().GetBuffer(), home / "Documents/Brenvik/TVQClient.cfg");
    WriteFile(home / "Library/Brenvik/Player/TVQClient.cfg", "SoundLevel=33\n");
    EXPECT_EQ(SystemInfo::GetLegacyConfigFile().GetBuffer(), home / "Library/Brenvik/Player/TVQClient.cfg");
    ASSERT_TRUE(SystemInfo::CreateEngineDirectory());
    {
        // The new folder has no TVQClient.cfg yet, so 33 must come from the Library file. The
        // block ends config's life before the files are compared.
        Config config(true, String());
        int32_t level = 0;
        EXPECT_TRUE(config.GetIntValue(String("SoundLevel"), level));
        EXPECT_EQ(level, 33);
    }
    EXPECT_EQ(ReadFile(data / "Brenvik/Player/TVQClient.cfg"), "SoundLevel=33\n");
    EXPECT_EQ(ReadFile(home / "Library/Brenvik/Player/TVQClient.cfg"), "SoundLevel=33\n");
    // From now on the new file is the one read.
    WriteFile(data / "Brenvik/Player/TVQClient.cfg", "SoundLevel=44\n");
    // The old file still says 33 and the new one 44, so the value read tells which file was used.
    Config again(true, String());
    int32_t level = 0;
    EXPECT_TRUE(again.GetIntValue(String("SoundLevel"), level));
    EXPECT_EQ(level, 44);
}

// A settings file beside the game's files makes that folder the engine directory.
TEST(SystemInfo, ASettingsFileInTheWorkPathMovesTheEngineDirectory) {
    TempFolder home, game;
    ScopedEnv env;
    env.Set("HOME", home.Path().c_str());
    // Joining with an empty name leaves the folder's path with a slash at its end, the form in
    // which the engine directory is returned.
    const std::string workPath = game / "";
    ScopedWorkPath scoped(workPath);
    // Setting the work path is not enough: without a TVQClient.cfg in it the engine directory
    // stays under HOME.
    EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(), home / ".local/share/Brenvik/Player/");
    WriteFile(game / "TVQClient.cfg", "ShowLog=1\n");
    EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(), workPath);
    EXPECT_EQ(Config::GetDefaultConfigFile().GetBuffer(), workPath + "TVQClient.cfg");
    {
        // A work path given without its final slash must give the same directory, slash included.
        ScopedWorkPath withoutSlash(game.Path());
        EXPECT_EQ(SystemInfo::GetEngineDirectory().GetBuffer(), workPath);
    }
    // The work directory stays under the home folder.
    EXPECT_EQ(SystemInfo::GetWorkDirectory().GetBuffer(), home / ".local/share/Brenvik/");
}

TEST(SystemInfo, CreatesTheEngineDirectoryOnAFirstStart) {
    TempFolder home;
    ScopedEnv env;
    env.Set("HOME", home.Path().c_str());
    // The temporary home starts without .local, so this one call has to make the whole chain of
    // folders.
    EXPECT_TRUE(SystemInfo::CreateEngineDirectory());
    EXPECT_TRUE(EngineCore::FileUtils::DirectoryExists(String((home / ".local/share/Brenvik/Player").c_str())));
    EXPECT_TRUE(SystemInfo::CreateEngineDirectory());  // already there

    // A plain file serves as HOME next, and no folder can be made below a file, which makes the
    // failure certain. The recorder starts only after the successful calls, so the line counted
    // belongs to the failure and names the path.
    WriteFile(home / ".local/share/Brenvik/Player2", "a file, not a folder");
    env.Set("HOME", (home / ".local/share/Brenvik/Player2").c_str());
    LogLines log;
    EXPECT_FALSE(SystemInfo::CreateEngineDirectory());
    EXPECT_GE(log.CountContaining("Player2"), 1u);
}

TEST(SystemInfo, SystemTexts) {
    const std::string version = SystemInfo::GetOSVersion().GetBuffer();
    unsigned major = 0, minor = 0, revision = 0;
    int end = 0;
    // sscanf returns 3 even when the closing parenthesis is missing, as that is no conversion. %n
    // is stored only once the parenthesis has matched, so "Linux (6.1.0)" gives 13, the full
    // length, and trailing text would make the two sizes differ.
    EXPECT_EQ(std::sscanf(version.c_str(), "Linux (%u.%u.%u)%n", &major, &minor, &revision, &end), 3) << version;
    EXPECT_EQ(size_t(end), version.size()) << version;
    // Zero processors and "N/A" are the expected answers on whatever machine the test runs.
    EXPECT_EQ(SystemInfo::GetNumberOfProcessors(), 0u);
    EXPECT_STREQ(SystemInfo::GetProcessorType(0).GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetProcessorSpeed(0).GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetTotalRAM().GetBuffer(), "N/A");
    EXPECT_STREQ(SystemInfo::GetDisplaySettings().GetBuffer(), "N/A");
}

TEST(SystemInfo, ProxySettingsAcceptSocksFourOnly) {
    struct Case {
        const char* upper;
        const char* lower;
        bool found;
        const char* host;
        int32_t port;
    } cases[] = {
        {"socks4://h:1080", nullptr, true, "h", 1080},
        {"socks://h", nullptr, true, "h", -1},  // no port: the caller's stays
        {"socks4://:1080", nullptr, true, "", 1080},
        {"http://p:3128", nullptr, false, "untouched", -1},
        {"SOCKS4A://proxy.lan:9050/", nullptr, true, "proxy.lan", 9050},
        {nullptr, "socks4://lower:1081", true, "lower", 1081},
        {"", "socks4://lower:1081", true, "lower", 1081},  // an empty ALL_PROXY is unset
        {"socks5://h:1080", "socks4://lower:1", false, "untouched", -1},  // ALL_PROXY wins
        {nullptr, nullptr, false, "untouched", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upper ? c.upper : "(unset)");
        ScopedEnv env;
        env.Set("ALL_PROXY", c.upper);
        env.Set("all_proxy", c.lower);
        String host("untouched");
        int32_t port = -1;
        EXPECT_EQ(SystemInfo::GetProxySettings(host, port), c.found);
        EXPECT_STREQ(host.GetBuffer(), c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(SystemInfo, PreferencesPersistInTheEngineDirectory) {
    TempFolder home;
    ScopedEnv env;
    env.Set("HOME", home.Path().c_str());
    int32_t number = 7;
    String text("kept");
    // Reading a key that was never stored succeeds and leaves the caller's value, which therefore
    // acts as the default.
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, String(), String("Volume"), number));
    EXPECT_TRUE(SystemInfo::GetStringRegKey(0, String(), String("Name"), text));
    EXPECT_EQ(number, 7);
    EXPECT_STREQ(text.GetBuffer(), "kept");

    EXPECT_TRUE(SystemInfo::WriteIntRegKey(0, String(), String("Volume"), -3));
    EXPECT_TRUE(SystemInfo::WriteStringRegKey(0, String(), String("Name"), String("two words")));
    // The second write replaces the stored value at its old position: the file has one Volume
    // line, still ahead of Name.
    EXPECT_TRUE(SystemInfo::WriteIntRegKey(0, String(), String("Volume"), 42));
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, String(), String("Volume"), number));
    EXPECT_TRUE(SystemInfo::GetStringRegKey(0, String(), String("Name"), text));
    EXPECT_EQ(number, 42);
    EXPECT_STREQ(text.GetBuffer(), "two words");
    EXPECT_EQ(ReadFile(home / ".local/share/Brenvik/Player/TVQPreferences.cfg"), "Volume=42\nName=two words\n");

    // A key or value that would break the line format is refused.
    EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, String(), String("a=b"), String("1")));
    // Stored as it is, this value would add a line "Volume=0" of its own; the next read shows that
    // Volume kept 42.
    EXPECT_FALSE(SystemInfo::WriteStringRegKey(0, String(), String("Name"), String("x\nVolume=0")));
    EXPECT_TRUE(SystemInfo::GetIntRegKey(0, String(), String("Volume"), number));
    EXPECT_EQ(number, 42);
}

}  // namespace
}  // namespace Testing
}  // namespace ClientCore
}  // namespace Tarvex
