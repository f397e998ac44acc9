// TerminalLog: the engine log's warnings and errors as a user on a terminal
// sees them, on stderr ("Warning: text", "Error: text"); messages stay in the
// log file.
//
// A warning or an error that repeats (a renderer warning, a script's
// log.error, each frame) reaches the terminal once, then at most once a second
// with " (N more like this not shown)"; Flush, at the end of the run, tells
// what the last second held back. The log file keeps every line: only this
// copy is held back. Any thread, as the log's callbacks are.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace Player {

class TerminalLog {
public:
    // The log's warning and error callbacks.
    static void Warning(int32_t category, const char* text);
    static void Error(int32_t category, const char* text);
    // One line for each text whose repeats were held back since its last line.
    static void Flush();

private:
    TerminalLog() = delete;
};

}  // namespace Player
}  // namespace Tarvex
