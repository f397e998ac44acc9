// Feeds arbitrary bytes to the player's command-line parser as its arguments
// (split at zero bytes), and checks what the parser promises whatever it is
// given: sizes that survive are both above 0 or both 0 when the command line
// named them, levels are in their ranges, and every line it returns is
// printable (escaped names, no control bytes).
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzTarget.h"
#include "Player/Linux/PlayerStartup.h"

using namespace Tarvex::Player;

namespace {

bool Printable(const std::string& line) {
    for (unsigned char c : line)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

bool InRange(int32_t value, int32_t high) { return value >= 0 && value <= high; }

}  // namespace

TVX_FUZZ_TARGET(player_command_line) {
    if (size > 4096) return 0;
    std::vector<std::string> words(1, "TVQEngine");
    words.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            words.emplace_back();
        else
            words.back() += char(data[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    PlayerStartup startup;
    std::string error;
    const ParseOutcome outcome = ParseCommandLine(int(argv.size()), argv.data(), startup, &error);
    if (outcome == ParseOutcome::kError && (error.empty() || !Printable(error))) __builtin_trap();
    if (outcome != ParseOutcome::kRun) return 0;
    for (const std::string& warning : startup.warnings)
        if (!Printable(warning)) __builtin_trap();
    const bool windowPair = (startup.width > 0) == (startup.height > 0);
    const bool fullPair = (startup.fullWidth > 0) == (startup.fullHeight > 0);
    // A lone size is dropped (the settings, at 0 here, give no other side).
    if (!windowPair || !fullPair) __builtin_trap();
    if (startup.width < 0 || startup.fullWidth < 0) __builtin_trap();
    if (!InRange(startup.forceFailsafe, 1) || !InRange(startup.antialiasLevel, 3) ||
        !InRange(startup.shadowLevel, 1) || !InRange(startup.postRenderLevel, 1) ||
        !InRange(startup.reflectionLevel, 1) || !InRange(startup.softwareFullPath, 1))
        __builtin_trap();
    return 0;
}
