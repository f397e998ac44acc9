/*
 * Checks how the player's settings are read from the command line and from the text of its
 * settings file into a PlayerStartup. ParseCommandLine is fed tables of arguments and judged by
 * its outcome, its error text, the fields it sets and the warnings it leaves. Errors and a request
 * for usage end the launch, while a number outside its range only adds a warning and falls back.
 * The settings come first and the command line is applied over them, so some rows fill the fields
 * before parsing. The usage text is held to a golden file and to the parser's own list of names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Player/Linux/PlayerStartup.h"

namespace Tarvex {
namespace Player {
namespace {

// Puts a program name in front, as in a real argv, and parses into a fresh PlayerStartup, so that
// the fields not named keep their defaults. args is a copy, which leaves the caller's table
// unchanged.
PlayerStartup Parse(std::vector<const char*> args, ParseOutcome* outcome = nullptr, std::string* error = nullptr) {
    args.insert(args.begin(), "TVQEngine");
    PlayerStartup s;
    const ParseOutcome result = ParseCommandLine(int(args.size()), args.data(), s, error);
    if (outcome) *outcome = result;
    return s;
}

// A value may follow as the next argument or after "=", and a separate value may itself begin with
// "=", which is dropped. Long names ignore case. An argument starting "-psn_" ends the parsing, so
// the pack after it is not taken, while after "--" even "-odd.qvk" is a pack name.
TEST(PlayerCommandLine, ReadsJoinedAndPairedOptionsAndOnePack) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        int mode;
        const char* pack;  // null: no pack named
        int32_t width, height;
        // True unless an option turns it off, because full screen is the default.
        bool fullScreen;
        const char* config;  // null: none
    } cases[] = {
        {"pairs, windowed, pack", {"-w", "1024", "-h", "768", "-f", "0", "p.qvk"}, 0, "p.qvk", 1024, 768, false,
         nullptr},
        {"the usage text's example", {"-w=800", "-h=600", "-f=0", "Demo.qvk"}, 0, "Demo.qvk", 800, 600, false,
         nullptr},
        {"capitalised long names", {"--Width", "800", "--HEIGHT=600", "--FullScreen=0", "g"}, 0, "g", 800, 600,
         false, nullptr},
        {"lower-case long names", {"--width=800", "--height=600", "Demo.qvk"}, 0, "Demo.qvk", 800, 600, true,
         nullptr},
        {"--about alone", {"--about"}, 2, nullptr, 0, 0, true, nullptr},
        {"--about before a pack", {"--about", "p.qvk"}, 2, "p.qvk", 0, 0, true, nullptr},
        {"-o anywhere", {"-o", "-w", "5", "-h", "6"}, 1, nullptr, 5, 6, true, nullptr},
        {"-c with a value", {"-c", "http://h/x.xml", "g.qvk"}, 0, "g.qvk", 0, 0, true, "http://h/x.xml"},
        {"--config =URL as the example writes it", {"--config", "=http://h/x.xml", "g"}, 0, "g", 0, 0, true,
         "http://h/x.xml"},
        {"--Server=URL", {"--Server=file:///s.xml"}, 0, nullptr, 0, 0, true, "file:///s.xml"},
        {"a later option overrides", {"-w", "640", "--width", "800", "-h=1", "-f", "1", "--fullscreen", "0", "g.qvk"},
         0, "g.qvk", 800, 1, false, nullptr},
        {"the pack may come first", {"g.qvk", "-w", "7", "-h", "8"}, 0, "g.qvk", 7, 8, true, nullptr},
        {"-- ends the options", {"--", "-odd.qvk"}, 0, "-odd.qvk", 0, 0, true, nullptr},
        {"a desktop launch is not parsed", {"-psn_0_1234", "g.qvk"}, 0, nullptr, 0, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParseOutcome outcome;
        std::string error;
        const PlayerStartup s = Parse(c.args, &outcome, &error);
        ASSERT_EQ(outcome, ParseOutcome::kRun) << error;
        EXPECT_EQ(s.mode, c.mode);
        // Whether a pack was named is kept apart from its text, so the text is compared only when
        // there is one.
        EXPECT_EQ(s.hasPack, c.pack != nullptr);
        if (c.pack) EXPECT_EQ(s.pack, c.pack);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.fullScreen, c.fullScreen);
        EXPECT_EQ(s.hasConfig, c.config != nullptr);
        if (c.config) EXPECT_EQ(s.config, c.config);
    }
}

// A request for usage wins over an error wherever it stands, even where a value is expected as in
// "-w -?", and it leaves the error empty. Short names are case-sensitive, so "-W" is unknown
// although "-w" is not. Errors quote the name without its "=value" part.
TEST(PlayerCommandLine, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        std::vector<const char*> args;
        ParseOutcome outcome;
        const char* error;
    } cases[] = {
        {{"-x", "3", "Demo.qvk"}, ParseOutcome::kError, "unknown option '-x'"},
        {{"-w", "abc", "Demo.qvk"}, ParseOutcome::kError, "option '-w' needs a whole number, not 'abc'"},
        {{"-w=12abc", "g"}, ParseOutcome::kError, "option '-w' needs a whole number, not '12abc'"},
        {{"-h", "99999999999", "g"}, ParseOutcome::kError, "option '-h' needs a whole number, not '99999999999'"},
        {{"-W", "9", "g"}, ParseOutcome::kError, "unknown option '-W'"},
        {{"--Widht=9", "g"}, ParseOutcome::kError, "unknown option '--Widht'"},
        {{"g.qvk", "-w"}, ParseOutcome::kError, "option '-w' needs a value"},
        {{"-c"}, ParseOutcome::kError, "option '-c' needs a value"},
        {{"--about=1"}, ParseOutcome::kError, "option '--about' takes no value"},
        {{"a.qvk", "b.qvk"}, ParseOutcome::kError, "more than one game pack: 'a.qvk' and 'b.qvk'"},
        {{"-?", "g.qvk"}, ParseOutcome::kUsage, ""},
        {{"-x", "--help"}, ParseOutcome::kUsage, ""},
        {{"-w", "-?"}, ParseOutcome::kUsage, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ParseOutcome outcome;
        std::string error;
        Parse(c.args, &outcome, &error);
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(error, c.error);
    }
}

// Mixes short and long names in one line, so that each value has to land in its own field without
// disturbing the others.
TEST(PlayerCommandLine, EveryOverrideReachesItsField) {
    const PlayerStartup s = Parse({"-fw", "1920", "--fullheight", "1080", "--forcefailsafe", "1", "-a", "3",
                                   "--appshadowlevel", "1", "--post-render-effects", "1", "-r", "1", "-g", "1",
                                   "g.qvk"});
    EXPECT_EQ(s.softwareFullPath, 1);
    EXPECT_EQ(s.fullWidth, 1920);
    EXPECT_EQ(s.fullHeight, 1080);
    EXPECT_EQ(s.forceFailsafe, 1);
    EXPECT_EQ(s.antialiasLevel, 3);
    EXPECT_EQ(s.shadowLevel, 1);
    EXPECT_EQ(s.postRenderLevel, 1);
    EXPECT_EQ(s.reflectionLevel, 1);
    EXPECT_TRUE(s.warnings.empty());
    // ReadDecimal is lenient: it skips a leading space, accepts a sign, stops at the first
    // character that is no digit and clamps to the int32_t range. " +42x" therefore gives 42.
    EXPECT_EQ(ReadDecimal("99999999999"), INT32_MAX);
    EXPECT_EQ(ReadDecimal("-99999999999"), INT32_MIN);
    EXPECT_EQ(ReadDecimal(" +42x"), 42);
    int32_t n = 0;
    // ReadNumber is strict: the whole text must be a number that fits. -2147483648 is the smallest
    // accepted, while 2147483648 is one above the largest and is refused.
    EXPECT_TRUE(ReadNumber("-2147483648", n));
    EXPECT_EQ(n, INT32_MIN);
    for (const char* bad : {"", "+", "2147483648", " 1", "1 ", "0x10"}) EXPECT_FALSE(ReadNumber(bad, n)) << bad;
}

TEST(PlayerCommandLine, UsageTextMatchesTheGoldenFile) {
    // Read as binary so that line endings are compared byte for byte.
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/player/usage.txt", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    const std::string text = UsageText();
    EXPECT_EQ(text, golden.str());
    EXPECT_EQ(text.back(), '\n');
}

TEST(PlayerCommandLine, UsageTextListsEveryOptionTheParserTakes) {
    // The names of the usage text's option lines ("-w=NUM, --Width=NUM").
    std::vector<std::string> listed;
    std::istringstream lines(UsageText());
    for (std::string line; std::getline(lines, line);) {
        // Only lines that begin with a dash list options; headings and explanations are passed
        // over.
        if (line.size() < 2 || line[0] != '-') continue;
        std::istringstream names(line);
        for (std::string name; std::getline(names, name, ',');) {
            name.erase(0, name.find_first_not_of(' '));
            // Cuts at "=", so "-w=NUM, --Width=NUM" gives "-w" and "--Width". A name without "="
            // is kept whole.
            listed.push_back(name.substr(0, name.find('=')));
        }
    }
    // Compares the order as well as the names, so the text and the parser's list have to be
    // changed together.
    EXPECT_EQ(listed, OptionNames());
    // The comparison above would still pass if an option vanished from both lists, so a few are
    // named outright.
    for (const char* name : {"-fw", "-fh", "-o", "--About", "-?", "--help", "-g"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    // Each listed name is one the parser takes, in the case the text shows.
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        ParseOutcome outcome;
        std::string error;
        // The "1" serves as the value where an option needs one and otherwise as a pack name.
        // Other errors are allowed here, since the name alone is being tested.
        Parse({name.c_str(), "1"}, &outcome, &error);
        EXPECT_EQ(error.find("unknown option"), std::string::npos) << error;
    }
}

// The checks run on the final values after the whole line is read, so "-a -1 -a 2" gives no
// warning. Width and height count as a pair: once the command line names one of them, both must
// come from it and be above 0, or both become 0. With settings of 640 x 700, "-w 800" alone ends
// as 0 x 0 and not 800 x 700.
TEST(PlayerCommandLine, ANumberOutOfItsRangeOrAloneTakesItsFallback) {
    const std::string window =
        "TVQEngine: a window size needs both -w and -h, each above 0; the window is half the screen's width and height";
    const std::string mode = "TVQEngine: a full-screen mode needs both -fw and -fh, each above 0; the full screen "
                             "takes the desktop's size";
    const std::string level = "TVQEngine: -a needs a value from 0 to 3; antialias follows the user settings";
    // The same four numbers are used for the state before parsing and for the state expected after
    // it.
    struct Sizes {
        int32_t width, height, fullWidth, fullHeight;
    };
    struct Case {
        std::vector<const char*> args;
        Sizes settings;  // from the settings file, before the command line
        std::vector<std::string> warnings;
        Sizes sizes;
        // desktopFullScreen is expected only where a full-screen pair was given and refused.
        bool desktopFullScreen, fullScreen;
        int32_t antialias;
    } cases[] = {
        {{"-w", "800", "g"}, {0, 0, 0, 0}, {window}, {0, 0, 0, 0}, false, true, 0},
        {{"--height", "600", "g"}, {0, 0, 0, 0}, {window}, {0, 0, 0, 0}, false, true, 0},
        {{"-w=-5", "-h", "600", "g"}, {0, 0, 0, 0}, {window}, {0, 0, 0, 0}, false, true, 0},
        {{"-w", "800", "-h", "600", "g"}, {0, 0, 0, 0}, {}, {800, 600, 0, 0}, false, true, 0},
        // The settings do not make up a pair the command line gave half of.
        {{"-w", "800", "g"}, {640, 700, 0, 0}, {window}, {0, 0, 0, 0}, false, true, 0},
        {{"-fw", "1024", "g"}, {0, 0, 1920, 1080}, {mode}, {0, 0, 0, 0}, true, true, 0},
        {{"-fw", "0", "-fh", "600", "g"}, {0, 0, 0, 0}, {mode}, {0, 0, 0, 0}, true, true, 0},
        {{"-fw", "800", "-fh", "600", "g"}, {0, 0, 0, 0}, {}, {0, 0, 800, 600}, false, true, 0},
        // Sizes the command line did not name stay the settings'.
        {{"-a", "3", "g"}, {640, 480, 1920, 1080}, {}, {640, 480, 1920, 1080}, false, true, 3},
        {{"-a", "9", "g"}, {0, 0, 0, 0}, {level}, {0, 0, 0, 0}, false, true, 0},
        {{"-a", "-1", "-a", "2", "g"}, {0, 0, 0, 0}, {}, {0, 0, 0, 0}, false, true, 2},  // the last value counts
        {{"-f", "2", "g"}, {0, 0, 0, 0},
         {"TVQEngine: -f needs a value from 0 to 1; the game starts in full screen"}, {0, 0, 0, 0}, false, true, 0},
        {{"-f", "0", "g"}, {0, 0, 0, 0}, {}, {0, 0, 0, 0}, false, false, 0},
        // One line for each, in the usage text's order.
        {{"-a", "4", "-fh", "5", "-h", "0", "g"}, {0, 0, 0, 0}, {window, mode, level}, {0, 0, 0, 0}, true, true, 0},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const char* arg : c.args) trace += std::string(arg) + " ";
        SCOPED_TRACE(trace);
        std::vector<const char*> args = c.args;
        args.insert(args.begin(), "TVQEngine");
        PlayerStartup s;
        // The settings are put in first because the parser decides what to keep by which options
        // the command line named.
        s.width = c.settings.width;
        s.height = c.settings.height;
        s.fullWidth = c.settings.fullWidth;
        s.fullHeight = c.settings.fullHeight;
        // A value that falls back is no error: the launch goes on and the warnings tell what was
        // changed.
        ASSERT_EQ(ParseCommandLine(int(args.size()), args.data(), s, nullptr), ParseOutcome::kRun);
        EXPECT_EQ(s.warnings, c.warnings);
        EXPECT_EQ(s.width, c.sizes.width);
        EXPECT_EQ(s.height, c.sizes.height);
        EXPECT_EQ(s.fullWidth, c.sizes.fullWidth);
        EXPECT_EQ(s.fullHeight, c.sizes.fullHeight);
        EXPECT_EQ(s.desktopFullScreen, c.desktopFullScreen);
        EXPECT_EQ(s.fullScreen, c.fullScreen);
        EXPECT_EQ(s.antialiasLevel, c.antialias);
    }
}

// A line counts only if it ends in a newline and its key matches exactly, so "WindowResWidth "
// with a space is ignored, and so is a last line without its end. Sizes are read leniently,
// "700=3" as 700 and " 900" as 900, and values of 0 or below change nothing. Full screen needs the
// exact value "1": "1=1", or "1" followed by a carriage return, starts windowed. The line right
// after an empty one is expected to be skipped.
TEST(PlayerGeometry, ReadsOnlyWellFormedWindowKeys) {
    struct Case {
        const char* name;
        std::string text;
        int32_t width, height, fullWidth, fullHeight;
        bool fullScreen;
    } cases[] = {
        {"all keys", "Fullscreen=0\nWindowResWidth=800\nWindowResHeight=600\nResWidth=1280\nResHeight=720\n", 800,
         600, 1280, 720, false},
        {"Fullscreen=1 with CR starts windowed", "Fullscreen=1\r\n", 0, 0, 0, 0, false},
        {"Fullscreen=1 stays full screen", "Fullscreen=1\n", 0, 0, 0, 0, true},
        {"key after an empty line", "A=1\n\nFullscreen=0\nWindowResWidth=800\n", 800, 0, 0, 0, true},
        {"width 0 and -5 change nothing", "WindowResWidth=0\nWindowResHeight=-5\n", 0, 0, 0, 0, true},
        {"unterminated last line", "WindowResWidth=800\nWindowResHeight=600", 800, 0, 0, 0, true},
        {"spaces are not stripped", "WindowResWidth = 800\nResWidth= 900\n", 0, 0, 900, 0, true},
        {"headers and lines without =", "[WindowResWidth=800]\nFullscreen\n", 0, 0, 0, 0, true},
        {"keys compare exactly", "fullscreen=0\nwindowreswidth=800\n", 0, 0, 0, 0, true},
        {"a second = stays in the value", "Fullscreen=1=1\nResHeight=700=3\n", 0, 0, 0, 700, false},
        {"a long line", std::string(5000, 'x') + "=1\nResWidth=10\n", 0, 0, 10, 0, true},
        {"zero bytes are bytes", std::string("ResWidth=3\0\nResHeight=4\n", 24), 0, 0, 3, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerStartup s;
        // The length is passed along because the text may hold zero bytes. One row builds its
        // string with an explicit length of 24 for the same reason, as a plain literal would end
        // at the zero.
        ReadGeometry(c.text.data(), c.text.size(), s);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.fullWidth, c.fullWidth);
        EXPECT_EQ(s.fullHeight, c.fullHeight);
        EXPECT_EQ(s.fullScreen, c.fullScreen);
    }
    PlayerStartup s;
    // A file that cannot be opened is reported by the return value.
    EXPECT_FALSE(ReadGeometryFile("/nonexistent/TVQClient.cfg", s));
}

}  // namespace
}  // namespace Player
}  // namespace Tarvex
