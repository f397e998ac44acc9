/*
 * Appends script packages to a list by address, refusing null and repeats, so lookups by index
 * follow registration order.
 */
#include "EngineCore/HighLevel/AI/ScriptAPI.h"

namespace Tarvex {
namespace EngineCore {

bool ScriptAPI::RegisterPackage(ScriptAPIPackage* package) {
    if (!package) return false;
    for (ScriptAPIPackage* p : aPackages)
        if (p == package) return false;
    return aPackages.Add(package) != aPackages.kInvalidIndex;
}

}  // namespace EngineCore
}  // namespace Tarvex
