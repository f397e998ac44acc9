/*
 * Formats a script failure into one line of text and logs it unless the same line was logged
 * within the quiet time. Report builds the text on its own stack, then MayLog hashes it and
 * searches a fixed table of recent texts, which one lock guards together with the clock. The
 * logging itself runs after that lock is released.
 */
#include "EngineCore/HighLevel/AI/ScriptErrorLog.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

int64_t SteadyMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Recent {
    uint64_t hash = 0;
    int64_t at = 0;
    bool used = false;
};

std::mutex gLock;
ScriptErrorLog::Clock gClock = &SteadyMilliseconds;
Recent gRecent[ScriptErrorLog::kRecentCount];

uint64_t Hash(const char* text) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (; *text; ++text) h = (h ^ uint8_t(*text)) * 1099511628211ull;
    return h;
}

// Whether `text` may be logged now; remembers it when it may.
bool MayLog(const char* text) {
    const uint64_t hash = Hash(text);
    std::lock_guard<std::mutex> hold(gLock);
    const int64_t now = gClock();
    Recent* slot = nullptr;
    for (Recent& r : gRecent) {
        if (r.used && r.hash == hash) {
            // A refused repeat keeps the old time, so a text failing at every frame still gets
            // through: logged at 0, refused at 999, logged again at 1000.
            if (now - r.at < ScriptErrorLog::kQuietMilliseconds) return false;
            slot = &r;
            break;
        }
    }
    if (!slot) {
        // A free slot, else the one logged longest ago.
        slot = &gRecent[0];
        for (Recent& r : gRecent) {
            if (!r.used) {
                slot = &r;
                break;
            }
            // The text that loses its slot also loses its quiet time and may be logged again at
            // once.
            if (r.at < slot->at) slot = &r;
        }
    }
    *slot = Recent{hash, now, true};
    return true;
}

}  // namespace

bool ScriptErrorLog::Report(const char* prefix, const char* model, const char* where, const char* message) {
    char text[kTextSize];
    const bool hasModel = model && model[0];
    std::snprintf(text, sizeof text, "%s%s%s%s: %s", prefix ? prefix : "", hasModel ? model : "",
                  hasModel ? "." : "", where ? where : "", message ? message : "");
    if (!MayLog(text)) return false;
    Log::Error(Log::kScripting, text);
    return true;
}

void ScriptErrorLog::BodyOfScript(const char* model, const char* script, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    const char* body = script ? script : "";
    const size_t modelLength = model ? std::strlen(model) : 0;
    // The separator must follow, so model "Demo" does not match "DemoMain_Handler_onInit".
    if (modelLength && std::strncmp(body, model, modelLength) == 0 && body[modelLength] == '_') {
        // "_Handler_onInit": skip the kind of body between the two separators.
        const char* kind = body + modelLength + 1;
        const char* separator = std::strchr(kind, '_');
        // With nothing after the second separator, as in "M_State_", the whole name is kept.
        if (separator && separator[1]) body = separator + 1;
    }
    std::snprintf(out, outSize, "%s", body);
}

void ScriptErrorLog::SetClock(Clock clock) {
    std::lock_guard<std::mutex> hold(gLock);
    gClock = clock ? clock : &SteadyMilliseconds;
    // Times taken from the old clock cannot be compared with the new one's.
    for (Recent& r : gRecent) r = Recent();
}

}  // namespace EngineCore
}  // namespace Tarvex
