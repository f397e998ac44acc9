// AIFunction: one function of an AI model: the body script that defines it.
//
// The record holds one counted reference on its script (or none). Setting a
// script takes the new reference before releasing the old one, so setting the
// script already held changes nothing; copies take their own reference and
// destruction releases it. A record may be moved as raw bytes (the model's
// tables do).
#pragma once

#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"

namespace Tarvex {
namespace EngineCore {

class AIFunction {
public:
    AIFunction() = default;
    AIFunction(const AIFunction& other) { SetScript(other.pScript); }
    AIFunction& operator=(const AIFunction& other) {
        SetScript(other.pScript);
        return *this;
    }
    ~AIFunction() { SetScript(nullptr); }

    Script* GetScript() const { return pScript; }
    void SetScript(Script* script) {
        if (script) script->AddRef();
        if (pScript) pScript->Release();
        pScript = script;
    }

private:
    Script* pScript = nullptr;
};

template <>
struct IsRelocatable<AIFunction> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
