#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"

namespace Tarvex {
namespace EngineCore {

bool ScriptAPI::RegisterPackage(ScriptAPIPackage* package) {
    for (ScriptAPIPackage* p : aPackages)
        if (p == package) return false;
    return aPackages.Add(package) != Array<ScriptAPIPackage*, kMemTagDefault>::kInvalidIndex;
}

}  // namespace EngineCore
}  // namespace Tarvex
