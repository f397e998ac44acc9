// AIScriptAPI: the engine's registry of its 32 script packages, registered in
// a fixed order by the constructor; the AI stack installs them, in that order,
// in every Lua state a game opens. Created once by the kernel (memory tag "AI").
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI : public ScriptAPI {
public:
    static constexpr uint32_t kPackageCount = 32;

    AIScriptAPI();
    // True when every package was registered (false only when memory ran out).
    bool IsComplete() const { return GetPackageCount() == kPackageCount; }
};

}  // namespace EngineCore
}  // namespace Tarvex
