/*
 * Checks the decisions made between the parsed command line and the start of the player: which
 * folder is the root, which packs and configuration to use, and when to refuse with an error. Each
 * case builds real files in a temporary folder, runs the arguments through ParseCommandLine and
 * hands the result to PlanLaunch with an explicit root and home. The outcome is read from the
 * returned LaunchPlan, so nothing is opened or played. ReadConfiguration is tested in the same
 * layout, where the XDG_DATA_HOME variable is an input as well and has to be controlled.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Player/Linux/PlayerLaunch.h"
#include "tests/Player/Linux/PlayerTestSupport.h"
#include "tests/Support/ScopedEnv.h"

namespace Tarvex {
namespace Player {
namespace {

using Testing::TempFolder;
using Lines = std::vector<std::string>;

// The root is the program's folder with "../Resources/" appended and not normalised. A program
// name without a separator gives way to the executable's path, and if that is empty too the bare
// name is kept as the prefix. Both kinds of slash count as separators: in "C:\games/x\TVQEngine"
// the cut falls after the last backslash.
TEST(PlayerLaunch, RootFolderFollowsTheProgramPath) {
    struct Case {
        const char* argv0;
        const char* exe;
        const char* root;
    } cases[] = {
        {"/opt/tvq/bin/TVQEngine", "/elsewhere/TVQEngine", "/opt/tvq/bin/../Resources/"},
        {"./TVQEngine", "", "./../Resources/"},
        {"TVQEngine", "/usr/local/bin/TVQEngine", "/usr/local/bin/../Resources/"},  // started through PATH
        {"TVQEngine", "", "TVQEngine../Resources/"},                               // nothing better known
        {"C:\\games/x\\TVQEngine", "", "C:\\games/x\\../Resources/"},
    };
    for (const Case& c : cases) EXPECT_EQ(RootFolderFor(c.argv0, c.exe), c.root) << c.argv0;
    const std::string self = ExecutablePath();
    // The running executable is the test binary itself, so its own name is what ExecutablePath
    // must end in.
    EXPECT_EQ(self.substr(self.rfind('/') + 1), "PlayerTests");
}

// A match needs some name before the extension and nothing after it, so ".qvk" and "a.qvkx" are
// passed over. The answer is the bare file name in the case it has on disk, or "" when nothing
// fits.
TEST(PlayerLaunch, FolderSearchSkipsThePlayerPacksAndIgnoresCase) {
    struct Case {
        std::vector<std::string> files;
        std::string found;
    } cases[] = {
        {{"TVQStartup.qvk", "TVQOptions.qvk"}, ""},
        {{"TVQStartup.qvk", "Game.QVK"}, "Game.QVK"},
        {{".qvk", "a.qvkx", "notes.txt"}, ""},
        {{"x.Qvk"}, "x.Qvk"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps one row's packs from being found by the next.
        TempFolder dir;
        for (const std::string& f : c.files) dir.Make(f);
        EXPECT_EQ(FindGamePack(dir / ""), c.found);
    }
    // A folder that cannot be read answers like an empty one.
    EXPECT_EQ(FindGamePack("/nonexistent-folder/"), "");
}

// The player's Resources/ and an empty home, with the data folder at its
// default place under the home.
struct Layout {
    // tmp must stay declared before root and home, because members are initialised in declaration
    // order and both paths are built from it.
    TempFolder tmp;
    std::string root, home;
    Tarvex::Testing::ScopedEnv env;
    // Unsetting XDG_DATA_HOME keeps the machine's own setting from deciding where packs are looked
    // for.
    Layout() : root(tmp / "Resources/"), home(tmp / "home") { env.Set("XDG_DATA_HOME", nullptr); }
};

TEST(PlayerLaunch, PlansPacksModeAndConfiguration) {
    struct Case {
        const char* name;
        std::vector<std::string> files;  // relative to the temporary folder
        std::vector<const char*> args;   // after the program name
        // -1 means the player may go on and run; 1 is the status to exit with at once.
        int exitStatus;
        // 0 is the player, 1 the options panel and 2 the About box, as in PlayerStartup's mode.
        int mode;
        std::string loading, data, config;  // "@" stands for the temporary folder
        // An empty list here means that the console lines are not compared for that row.
        Lines console;
        std::string error;  // the error line, "" for none
    } cases[] = {
        {"folder search with a configuration beside the pack",
         {"Resources/TVQStartup.qvk", "Resources/TVQOptions.qvk", "Resources/Game.qvk", "Resources/Game.xml"},
         {},
         -1, 0, "file://@/Resources/TVQStartup.qvk", "file://@/Resources/Game.qvk", "file://@/Resources/Game.xml",
         {"root : @/Resources/", "Loading Pack : file://@/Resources/TVQStartup.qvk",
          "Data Pack : file://@/Resources/Game.qvk"}, ""},
        {"-c wins over the xml beside the pack",
         {"Resources/TVQStartup.qvk", "Resources/Game.qvk", "Resources/Game.xml"},
         {"-c", "http://h/env.xml"},
         -1, 0, "file://@/Resources/TVQStartup.qvk", "file://@/Resources/Game.qvk", "http://h/env.xml", {}, ""},
        {"only the player packs: options panel",
         {"Resources/TVQStartup.qvk", "Resources/TVQOptions.qvk"},
         {},
         -1, 1, "", "file://@/Resources/TVQOptions.qvk", "", {"Option Panel mode"}, ""},
        {"a named pack elsewhere moves the root; loading pack from the older user folder",
         {"games/My.qvk", "home/Library/Brenvik/Player/TVQStartup.qvk"},
         {"@/games/My.qvk"},
         -1, 0, "file://@/home/Library/Brenvik/Player/TVQStartup.qvk", "file://@/games/My.qvk", "",
         {"root : @/games/", "Loading Pack : file://@/home/Library/Brenvik/Player/TVQStartup.qvk",
          "Data Pack : file://@/games/My.qvk"}, ""},
        {"a named pack elsewhere takes the loading pack from the player's own Resources/",
         {"games/My.qvk", "Resources/TVQStartup.qvk", "home/.local/share/Brenvik/Player/TVQStartup.qvk"},
         {"@/games/../games/My.qvk"},
         -1, 0, "file://@/Resources/TVQStartup.qvk", "file://@/games/My.qvk", "", {}, ""},
        {"the user's data folder comes before the older one",
         {"games/My.qvk", "home/.local/share/Brenvik/Player/TVQStartup.qvk",
          "home/Library/Brenvik/Player/TVQStartup.qvk"},
         {"@/games/My.qvk"},
         -1, 0, "file://@/home/.local/share/Brenvik/Player/TVQStartup.qvk", "file://@/games/My.qvk", "", {}, ""},
        {"a named pack that does not exist", {"Resources/TVQStartup.qvk"}, {"@/nosuch.qvk"}, 1, 0, "", "", "", {},
         "TVQEngine: cannot open game pack '@/nosuch.qvk': No such file or directory"},
        {"a folder is no pack", {"Resources/TVQStartup.qvk", "games/x"}, {"@/games"}, 1, 0, "", "", "", {},
         "TVQEngine: cannot open game pack '@/games': not a regular file"},
        {"a named address stays an address",
         {"Resources/TVQStartup.qvk"},
         {"http://server/g.qvk"},
         -1, 0, "file://@/Resources/TVQStartup.qvk", "http://server/g.qvk", "", {}, ""},
        {"a pack name found under the root",
         {"Resources/TVQStartup.qvk", "Resources/Named.qvk"},
         {"Named.qvk"},
         -1, 0, "file://@/Resources/TVQStartup.qvk", "file://@/Resources/Named.qvk", "", {}, ""},
        {"no loading pack: says where it looked", {"Resources/Game.qvk"}, {}, 1, 0, "", "", "", {},
         "TVQEngine: cannot find the loading pack 'TVQStartup.qvk' in @/Resources/, "
         "@/home/.local/share/Brenvik/Player/, @/home/Library/Brenvik/Player/"},
        {"About box without options pack", {"Resources/TVQStartup.qvk", "Resources/Game.qvk"}, {"--about"},
         1, 2, "", "", "", {"cant find data Pack"}, "TVQEngine: cannot find the options pack 'TVQOptions.qvk' in "},
        {"About box with the options pack from HOME",
         {"Resources/TVQStartup.qvk", "Resources/Game.qvk", "home/Library/Brenvik/Player/TVQOptions.qvk"},
         {"--about"},
         -1, 2, "file://@/Resources/TVQStartup.qvk", "file://@/home/Library/Brenvik/Player/TVQOptions.qvk", "",
         {}, ""},
        {"About box with only the player packs stays the About box",
         {"Resources/TVQStartup.qvk", "Resources/TVQOptions.qvk"},
         {"--about"},
         -1, 2, "", "file://@/Resources/TVQOptions.qvk", "", {}, ""},
        {"nothing at all", {}, {}, 1, 0, "", "", "", {"cant find data Pack"},
         "TVQEngine: cannot find the options pack 'TVQOptions.qvk' in "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout;
        for (const std::string& f : c.files) layout.tmp.Make(f);
        // Takes its text by value, so the table's own strings keep their "@" and can be filled
        // again.
        auto fill = [&](std::string text) {
            for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
                text.replace(at, 1, layout.tmp.Path());
            return text;
        };
        std::vector<std::string> args = {"TVQEngine"};
        for (const char* a : c.args) args.push_back(fill(a));
        // The pointers are taken in a second pass, once args is complete: a push_back that moved
        // the strings could leave earlier c_str() pointers dangling.
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        PlayerStartup startup;
        // The real parser makes the startup values, so a row also covers how its arguments reach
        // the plan.
        ASSERT_EQ(ParseCommandLine(int(argv.size()), argv.data(), startup, nullptr), ParseOutcome::kRun);
        const LaunchPlan plan = PlanLaunch(startup, layout.root, layout.home.c_str());
        EXPECT_EQ(plan.exitStatus, c.exitStatus);
        if (c.error.empty()) {
            EXPECT_TRUE(plan.errors.empty());
        } else {
            ASSERT_EQ(plan.errors.size(), 1u);
            // Compared as a prefix, so a row may stop before the list of searched folders, as the
            // options pack errors ending in "in " do.
            EXPECT_EQ(plan.errors[0].substr(0, fill(c.error).size()), fill(c.error));
        }
        // A refused plan is judged by its status and error alone; its packs and mode are left
        // unchecked.
        if (c.exitStatus < 0) {
            EXPECT_EQ(plan.mode, c.mode);
            EXPECT_EQ(plan.loadingPack, fill(c.loading));
            EXPECT_EQ(plan.dataPack, fill(c.data));
            // hasConfig has to agree with the text, so a row without a configuration expects false
            // as well as "".
            EXPECT_EQ(plan.hasConfig, !c.config.empty());
            EXPECT_EQ(plan.config, fill(c.config));
        }
        if (!c.console.empty()) {
            Lines expected;
            for (const std::string& l : c.console) expected.push_back(fill(l));
            EXPECT_EQ(plan.console, expected);
        }
    }
}

// A pipe, a folder or a device named as the pack is refused at once with a
// line and status 1: opening a pipe blocked for ever, a folder played nothing.
TEST(PlayerLaunch, OnlyRegularFilesArePlayedAsPacks) {
    Layout layout;
    // With a usable loading pack in place, the named pack is the one thing left that can cause the
    // refusal.
    layout.tmp.Make("Resources/TVQStartup.qvk");
    const std::string pipe = layout.tmp / "pipe.qvk";
    // Nobody writes to this pipe, so opening it for reading would wait for ever. The kind of file
    // has to be found out before any open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string folder = layout.tmp / "folder.qvk";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& pack : {pipe, folder, std::string("/dev/zero")}) {
        const char* argv[] = {"TVQEngine", pack.c_str()};
        PlayerStartup startup;
        ASSERT_EQ(ParseCommandLine(2, argv, startup, nullptr), ParseOutcome::kRun);
        const LaunchPlan plan = PlanLaunch(startup, layout.root, layout.home.c_str());
        EXPECT_EQ(plan.exitStatus, 1) << pack;
        // Comparing the whole list also shows that exactly one line is reported.
        EXPECT_EQ(plan.errors, Lines{"TVQEngine: cannot open game pack '" + pack + "': not a regular file"}) << pack;
    }
    // A pipe under the root is not taken for the loading pack either.
    std::remove((layout.root + "TVQStartup.qvk").c_str());
    // The regular file is removed first because mkfifo fails on a name that exists.
    ASSERT_EQ(mkfifo((layout.root + "TVQStartup.qvk").c_str(), 0600), 0);
    // With a game pack for the folder search to find, the missing loading pack is what ends the
    // start with status 1.
    layout.tmp.Make("Resources/Game.qvk");
    PlayerStartup none;
    const LaunchPlan plan = PlanLaunch(none, layout.root, layout.home.c_str());
    EXPECT_EQ(plan.exitStatus, 1);
}

// Files are added from the lowest precedence to the highest and none is removed, so each read
// shows that the newest place wins over the earlier ones: Documents, then Library, then the data
// folder, then the root. The widths 300, 200 and 100 tell which file was read, and a fresh
// PlayerStartup each time rules out a leftover value.
TEST(PlayerLaunch, ConfigurationFileComesFromTheFirstOfThreePlaces) {
    Layout layout;
    PlayerStartup none;
    // No file anywhere gives an empty path and leaves the defaults, full screen among them.
    EXPECT_EQ(ReadConfiguration(layout.root, layout.home.c_str(), none), "");
    EXPECT_TRUE(none.fullScreen);

    layout.tmp.Make("home/Documents/Brenvik/TVQClient.cfg", "WindowResWidth=300\n");
    PlayerStartup fromDocuments;
    EXPECT_EQ(ReadConfiguration(layout.root, layout.home.c_str(), fromDocuments),
              layout.home + "/Documents/Brenvik/TVQClient.cfg");
    EXPECT_EQ(fromDocuments.width, 300);
    layout.tmp.Make("home/Library/Brenvik/Player/TVQClient.cfg", "WindowResWidth=200\n");
    PlayerStartup fromHome;
    EXPECT_EQ(ReadConfiguration(layout.root, layout.home.c_str(), fromHome),
              layout.home + "/Library/Brenvik/Player/TVQClient.cfg");
    EXPECT_EQ(fromHome.width, 200);
    layout.tmp.Make("data/Brenvik/Player/TVQClient.cfg", "WindowResWidth=100\n");
    // The value ends in a slash, yet the expected path has a single one at the join.
    layout.env.Set("XDG_DATA_HOME", (layout.tmp / "data/").c_str());
    PlayerStartup fromData;
    EXPECT_EQ(ReadConfiguration(layout.root, layout.home.c_str(), fromData),
              layout.tmp / "data/Brenvik/Player/TVQClient.cfg");
    EXPECT_EQ(fromData.width, 100);

    layout.tmp.Make("Resources/TVQClient.cfg", "Fullscreen=0\n");
    PlayerStartup fromRoot;
    EXPECT_EQ(ReadConfiguration(layout.root, layout.home.c_str(), fromRoot), layout.root + "TVQClient.cfg");
    EXPECT_FALSE(fromRoot.fullScreen);
    // The root's file does not name a width, and the 0 shows that the other files are not merged
    // in: reading stops at the first one found.
    EXPECT_EQ(fromRoot.width, 0);
    PlayerStartup noHome;
    // XDG_DATA_HOME still names a folder holding a configuration, but with a null home the
    // expected answer is empty.
    EXPECT_EQ(ReadConfiguration(layout.tmp / "nowhere/", nullptr, noHome), "");
}

}  // namespace
}  // namespace Player
}  // namespace Tarvex
