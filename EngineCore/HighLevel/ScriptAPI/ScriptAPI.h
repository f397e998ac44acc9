// ScriptAPI: a registry of script packages, kept in registration order. Each
// package is registered once (by address); the registry never destroys one.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class ScriptAPIPackage;
class String;

class ScriptAPI {
public:
    ScriptAPI() = default;
    virtual ~ScriptAPI() { aPackages.RemoveAll(true); }
    ScriptAPI(const ScriptAPI&) = delete;
    ScriptAPI& operator=(const ScriptAPI&) = delete;

    // False when the package is already registered (or cannot be stored).
    bool RegisterPackage(ScriptAPIPackage* package);
    uint32_t GetPackageCount() const { return aPackages.GetCount(); }
    ScriptAPIPackage* GetPackageAt(uint32_t index) const { return aPackages[index]; }

    // Kept for the documentation tools; writes nothing.
    bool BuildHTMLDocumentation(const String&, const String&) const { return true; }

private:
    Array<ScriptAPIPackage*, kMemTagDefault> aPackages;
};

}  // namespace EngineCore
}  // namespace Tarvex
