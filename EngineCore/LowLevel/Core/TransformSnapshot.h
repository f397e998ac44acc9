// TransformSnapshot: a copy of a transform and of its parents, taken on one
// thread for another to read while the originals go on changing.
//
// The copies are linked to one another as the originals are, so every
// conversion through Get gives exactly what the original gave when the copy
// was taken (the cached matrices are copied as they were, and conversions do
// not read them). Take allocates only when the chain is deeper than every
// chain the snapshot held before.
// Not synchronised: whoever takes the copy hands it over to its reader (as the
// particle emitters hand a job to their updater thread).
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

class TransformSnapshot {
public:
    TransformSnapshot() = default;
    TransformSnapshot(const TransformSnapshot&) = delete;
    TransformSnapshot& operator=(const TransformSnapshot&) = delete;

    // Copies `source` (null: none) and its parents. False, with no copy left,
    // when memory runs out.
    bool Take(const Transform* source);
    // The copy of the last source taken, or null.
    const Transform* Get() const { return aChain.GetCount() ? &aChain[0] : nullptr; }

private:
    // The source first, then each parent up to the root.
    Array<Transform, kMemTagDefault> aChain;
};

}  // namespace EngineCore
}  // namespace Tarvex
