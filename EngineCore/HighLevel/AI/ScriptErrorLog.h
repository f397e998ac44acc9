// ScriptErrorLog: the error a failing script leaves, naming where it failed:
// the AI model, the handler or function, then Lua's own message with its chunk
// name and line ("DemoMain.onInit: DemoMain.lua:21: attempt to index a nil
// value", or "DemoMain_Handler_onInit:12" for a chunk without a source
// record, see ScriptChunk). Errors reach the host's stderr callback, so a user
// sees them without opening the log.
//
// The same text is logged at most once a second: a handler that fails at
// every frame would otherwise bury everything else. Texts longer than
// kTextSize - 1 bytes are cut. Report allocates nothing; it takes one lock,
// and only scripts that fail reach it, so any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class ScriptErrorLog {
public:
    static constexpr size_t kTextSize = 1024;
    // Distinct texts remembered for the once-a-second rule.
    static constexpr uint32_t kRecentCount = 32;
    static constexpr int64_t kQuietMilliseconds = 1000;
    // Milliseconds from any fixed origin.
    using Clock = int64_t (*)();

    // Logs "<prefix><model>.<where>: <message>" (no "." without a model) as an
    // error of the scripting category, unless the same text was logged less
    // than a second ago. Null texts count as empty. Answers whether it logged.
    static bool Report(const char* prefix, const char* model, const char* where, const char* message);

    // The handler or function a model's body script holds: what follows the
    // model's name and the kind of body ("DemoMain_Handler_onInit" gives
    // "onInit", "M_State_idle_onEnter" gives "idle_onEnter"); the whole name
    // when it does not start with the model's. Writes into `out` (cut to fit).
    static void BodyOfScript(const char* model, const char* script, char* out, size_t outSize);

    // Replaces the steady clock (tests step it); null restores it. Forgets
    // the texts seen so far.
    static void SetClock(Clock clock);

private:
    ScriptErrorLog() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
