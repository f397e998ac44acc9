// AIHandler: one handler of an AI model (a callback named after an event): its
// body script and its flags.
//
// Custom marks a handler of an event of the game's own, which the engine's own
// events skip; Empty marks a body that is empty or missing and is not called.
// The script reference is held as AIFunction holds its own.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class AIHandler {
public:
    enum Flag : uint8_t { kFlagCustom = 0x2, kFlagEmpty = 0x4 };

    AIHandler() = default;
    AIHandler(const AIHandler& other) : iFlags(other.iFlags) { SetScript(other.pScript); }
    AIHandler& operator=(const AIHandler& other) {
        SetScript(other.pScript);
        iFlags = other.iFlags;
        return *this;
    }
    ~AIHandler() { SetScript(nullptr); }

    Script* GetScript() const { return pScript; }
    void SetScript(Script* script) {
        if (script) script->AddRef();
        if (pScript) pScript->Release();
        pScript = script;
    }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    bool IsCustom() const { return (iFlags & kFlagCustom) != 0; }
    bool IsEmpty() const { return (iFlags & kFlagEmpty) != 0; }
    void SetAsCustom(bool custom) { SetFlag(kFlagCustom, custom); }
    void SetAsEmpty(bool empty) { SetFlag(kFlagEmpty, empty); }

private:
    void SetFlag(uint8_t flag, bool on) { iFlags = on ? uint8_t(iFlags | flag) : uint8_t(iFlags & ~flag); }

    Script* pScript = nullptr;
    uint8_t iFlags = 0;
};

template <>
struct IsRelocatable<AIHandler> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
