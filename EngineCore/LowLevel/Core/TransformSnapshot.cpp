#include "EngineCore/LowLevel/Core/TransformSnapshot.h"

namespace Tarvex {
namespace EngineCore {

bool TransformSnapshot::Take(const Transform* source) {
    aChain.RemoveAll(false);
    for (const Transform* node = source; node; node = node->GetParent()) {
        if (aChain.Add(*node) == aChain.kInvalidIndex) {
            aChain.RemoveAll(false);
            return false;
        }
    }
    // From the root down, each copy takes the copy of its parent (no cycle:
    // the copies above are linked among themselves already).
    for (uint32_t i = aChain.GetCount(); i-- > 1;) aChain[i - 1].SetParent(&aChain[i], false);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
