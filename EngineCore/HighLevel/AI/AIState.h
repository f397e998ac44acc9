// AIState: one state of an AI model: the body scripts run when an instance
// enters it, every frame while it is in it, and when it leaves it, and the flags
// that mark which of the three bodies are empty or missing (and not called).
// Each script reference is held as AIFunction holds its own.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class AIState {
public:
    enum Flag : uint8_t { kFlagOnEnterEmpty = 0x1, kFlagOnLoopEmpty = 0x2, kFlagOnLeaveEmpty = 0x4 };
    enum Callback : uint8_t { kOnEnter = 0, kOnLoop = 1, kOnLeave = 2, kCallbackCount = 3 };

    AIState() = default;
    AIState(const AIState& other) : iFlags(other.iFlags) {
        for (uint32_t i = 0; i < kCallbackCount; ++i) Set(i, other.aScripts[i]);
    }
    AIState& operator=(const AIState& other) {
        for (uint32_t i = 0; i < kCallbackCount; ++i) Set(i, other.aScripts[i]);
        iFlags = other.iFlags;
        return *this;
    }
    // Releases the scripts in the order enter, loop, leave.
    ~AIState() {
        for (uint32_t i = 0; i < kCallbackCount; ++i) Set(i, nullptr);
    }

    Script* GetScript(Callback callback) const { return aScripts[callback]; }
    void SetScript(Callback callback, Script* script) { Set(callback, script); }
    Script* GetOnEnterScript() const { return aScripts[kOnEnter]; }
    Script* GetOnLoopScript() const { return aScripts[kOnLoop]; }
    Script* GetOnLeaveScript() const { return aScripts[kOnLeave]; }
    void SetOnEnterScript(Script* script) { Set(kOnEnter, script); }
    void SetOnLoopScript(Script* script) { Set(kOnLoop, script); }
    void SetOnLeaveScript(Script* script) { Set(kOnLeave, script); }

    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    // The empty flag of a callback (kOnEnter: 0x1, kOnLoop: 0x2, kOnLeave: 0x4).
    static uint8_t EmptyFlag(Callback callback) { return uint8_t(1u << callback); }
    void SetScriptAsEmpty(Callback callback, bool empty) {
        iFlags = empty ? uint8_t(iFlags | EmptyFlag(callback)) : uint8_t(iFlags & ~EmptyFlag(callback));
    }
    void SetOnEnterScriptAsEmpty(bool empty) { SetScriptAsEmpty(kOnEnter, empty); }
    void SetOnLoopScriptAsEmpty(bool empty) { SetScriptAsEmpty(kOnLoop, empty); }
    void SetOnLeaveScriptAsEmpty(bool empty) { SetScriptAsEmpty(kOnLeave, empty); }

private:
    void Set(uint32_t i, Script* script) {
        if (script) script->AddRef();
        if (aScripts[i]) aScripts[i]->Release();
        aScripts[i] = script;
    }

    Script* aScripts[kCallbackCount] = {};
    uint8_t iFlags = 0;
};

template <>
struct IsRelocatable<AIState> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
