/*
 * Sends warnings and errors to stderr through one shared repeat filter: both callbacks ask it
 * whether a line may print, and Flush has it report through the same printer.
 */
#include "Player/Linux/TerminalLog.h"

#include <cstdio>

#include "EngineCore/LowLevel/Core/LogRepeatFilter.h"

namespace Tarvex {
namespace Player {

namespace {

enum TerminalLevel : int32_t { kTerminalWarning = 1, kTerminalError = 2 };

// Built on first use; C++ guarantees a single construction even when several threads log at once.
EngineCore::LogRepeatFilter& TerminalFilter() {
    static EngineCore::LogRepeatFilter filter;
    return filter;
}

// A held of 3 at level 2 gives "Error: text (3 more like this not shown)".
void PrintTerminalLine(int32_t level, const char* text, uint32_t held) {
    const char* label = level == kTerminalError ? "Error" : "Warning";
    if (held == 0)
        std::fprintf(stderr, "%s: %s\n", label, text);
    else
        std::fprintf(stderr, "%s: %s (%u more like this not shown)\n", label, text, unsigned(held));
}

void PrintLimited(int32_t level, const char* text) {
    // Printing null with %s is undefined, so null becomes empty text.
    if (!text) text = "";
    uint32_t held = 0;
    if (TerminalFilter().Allow(level, text, held)) PrintTerminalLine(level, text, held);
}

}  // namespace

void TerminalLog::Warning(int32_t, const char* text) { PrintLimited(kTerminalWarning, text); }
void TerminalLog::Error(int32_t, const char* text) { PrintLimited(kTerminalError, text); }

void TerminalLog::Flush() {
    TerminalFilter().Flush([](int32_t level, const char* text, uint32_t held, void*) {
        PrintTerminalLine(level, text, held);
    }, nullptr);
}

}  // namespace Player
}  // namespace Tarvex
