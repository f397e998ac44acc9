// PlayerStartup: what the player starts with, read from its command line and
// its configuration file before the client exists, and the two readers.
//
// ParseCommandLine is a pure function of the arguments. An option takes its
// value joined with "=" ("-w=800", "--Width=800") or as the next argument
// ("-w 800"; a leading "=" of that value is dropped, as in "--config =URL").
// Short names compare exactly ("-f" full screen, "-F" failsafe, "-h" height);
// long names ignore case, so the capitalised forms the usage text prints work.
// "-o", "--options" and "--about" are flags, anywhere. The one argument that is
// not an option is the game pack; "--" ends the options. A later option
// overrides an earlier one. An unknown option, a missing value, a value that
// is not a whole 32-bit number or a second game pack is a usage error with its
// message. Each number has its range (the usage text gives it): the last value
// of an option out of its range, or one of the pairs "-w"/"-h" and
// "-fw"/"-fh" given alone, takes its fallback (the option's default; both
// sides of the pair at 0: half the screen, the desktop's size) with a line in
// `warnings`, one for a pair. "-?" or "--help" anywhere asks for the usage text, which is made
// from the parser's own table of options.
//
// ReadGeometry reads the window keys of a configuration file: lines end at a
// line feed (an empty line keeps its line feed as its first byte, so a key after
// it is not recognised), a last line without its line feed is not read, nothing
// is stripped, sizes count only above 0. It is bounded by the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tarvex {
namespace Player {

struct PlayerStartup {
    enum Mode { kPlayer = 0, kOptionsPanel = 1, kAboutBox = 2 };

    int32_t width = 0, height = 0;
    int32_t fullWidth = 0, fullHeight = 0;
    bool desktopFullScreen = false;  // "-fw"/"-fh" fell back: the full screen takes the desktop's size
    bool fullScreen = true;
    int32_t forceFailsafe = 0;
    int32_t antialiasLevel = 0, shadowLevel = 0, postRenderLevel = 0, reflectionLevel = 0;
    int32_t softwareFullPath = 0;  // above 0: the full rendering path on a software renderer
    int mode = kPlayer;
    bool hasConfig = false;
    std::string config;  // "-c": path or address of the start-up configuration
    bool hasPack = false;
    std::string pack;    // the game pack named on the command line
    // One line for each number of the command line out of its range, or of a
    // pair given alone, naming it and the fallback taken ("TVQEngine: ...").
    std::vector<std::string> warnings;
};

// The program name the usage text shows.
constexpr const char* kProgramName = "TVQEngine";
constexpr const char* kLoadingPackName = "TVQStartup.qvk";
constexpr const char* kOptionsPackName = "TVQOptions.qvk";
constexpr const char* kConfigFileName = "TVQClient.cfg";

enum class ParseOutcome { kRun, kUsage, kError };

// Reads argv[1..] into `startup` unless the first holds "-psn_" (a launch by a
// desktop, which passes no options). kError fills `error` with the message the
// player prints ("unknown option '-x'", without the program name).
ParseOutcome ParseCommandLine(int argc, const char* const* argv, PlayerStartup& startup, std::string* error);

// The line a usage error ends with, pointing at --help.
std::string UsageHint();

// The usage text, each line ended by a line feed: every option of the
// parser's table with its names and what it does.
std::string UsageText();
// Every name the parser takes, as the usage text writes it ("-w", "--Width",
// ...; long names compare in any case).
std::vector<std::string> OptionNames();

// Applies the window keys of a configuration file's bytes to `startup`.
void ReadGeometry(const char* data, size_t size, PlayerStartup& startup);
// Reads the file at `path` with ReadGeometry; false when it cannot be opened
// or is not a regular file (said on stderr: a pipe is never waited on).
bool ReadGeometryFile(const std::string& path, PlayerStartup& startup);

// atoi's reading of a decimal text, clamped to 32 bits: no digits give 0.
int32_t ReadDecimal(const char* text);
// Reads a whole decimal text (optional sign, digits, nothing else) that fits
// in 32 bits; false otherwise.
bool ReadNumber(const char* text, int32_t& value);

}  // namespace Player
}  // namespace Tarvex
