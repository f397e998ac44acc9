// ScriptAPI: the registry of script packages, in registration order. The kernel
// owns one (its subclass registers the engine's packages); every game's AI stack
// installs them in its Lua state. The registry never owns its packages.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class ScriptAPI {
public:
    ScriptAPI() = default;
    virtual ~ScriptAPI() = default;
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    // Appends the package; false when it (the same object) is already registered
    // or memory is short.
    bool RegisterPackage(ScriptAPIPackage* package);
    uint32_t GetPackageCount() const { return aPackages.GetCount(); }
    ScriptAPIPackage* GetPackageAt(uint32_t index) const { return aPackages[index]; }

private:
    Array<ScriptAPIPackage*, kMemTagDefault> aPackages;
};

}  // namespace EngineCore
}  // namespace Tarvex
