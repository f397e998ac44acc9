// PlayerStartup: what the player starts with, read from its command line and
// its configuration file before the client exists, and the two readers.
//
// ParseCommandLine is a pure function of the arguments: names compare exactly,
// the last argument is never a value (it is "-o", "--options", "--about" or the
// game pack), every other argument takes the next one with it whether or not
// it is a known option, and a later option overrides an earlier one. Numbers
// read as atoi does (clamped to 32 bits). "-?" or "--help" anywhere asks for
// the usage text.
//
// ReadGeometry reads the window keys of a configuration file: lines end at a
// line feed (an empty line keeps its line feed as its first byte, so a key after
// it is not recognised), a last line without its line feed is not read, nothing
// is stripped, sizes count only above 0. It is bounded by the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tarvex {
namespace Player {

struct PlayerStartup {
    enum Mode { kPlayer = 0, kOptionsPanel = 1, kAboutBox = 2 };

    int32_t width = 0, height = 0;
    int32_t fullWidth = 0, fullHeight = 0;
    bool fullScreen = true;
    int32_t forceFailsafe = 0;
    int32_t antialiasLevel = 0, shadowLevel = 0, postRenderLevel = 0, reflectionLevel = 0;
    int mode = kPlayer;
    bool hasConfig = false;
    std::string config;  // "-c": path or address of the network configuration
    bool hasPack = false;
    std::string pack;    // the game pack named on the command line
};

// The program name the usage text shows.
constexpr const char* kProgramName = "TVQEngine";
constexpr const char* kLoadingPackName = "TVQStartup.qvk";
constexpr const char* kOptionsPackName = "TVQOptions.qvk";
constexpr const char* kConfigFileName = "TVQClient.cfg";

// Reads argv[1..] into `startup` when there are at least two arguments and the
// first holds no "-psn_". False when the usage text is asked for.
bool ParseCommandLine(int argc, const char* const* argv, PlayerStartup& startup);

// The usage text, 51 lines each ended by a line feed.
std::string UsageText();

// Applies the window keys of a configuration file's bytes to `startup`.
void ReadGeometry(const char* data, size_t size, PlayerStartup& startup);
// Reads the file at `path` with ReadGeometry; false when it cannot be opened.
bool ReadGeometryFile(const std::string& path, PlayerStartup& startup);

// atoi's reading of a decimal text, clamped to 32 bits: no digits give 0.
int32_t ReadDecimal(const char* text);

}  // namespace Player
}  // namespace Tarvex
