// SceneDynamicsTable: the batch addition and the look-ups by identifier.
#include "EngineCore/HighLevel/Scene/SceneDynamicsTable.h"

#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

bool SceneDynamicsTable::AddBatch(const uint32_t* ids, Object* const* objects, uint32_t count) {
    if (count == 0) return true;
    // The table's keys are 64-bit: the batch is widened once.
    Array<uint64_t, kMemTagDefault> keys;
    if (keys.AddEmpty(count, false) == Array<uint64_t, kMemTagDefault>::kInvalidIndex) return false;
    for (uint32_t i = 0; i < count; ++i) keys[i] = ids[i];
    return oEntries.AddBatch(keys.GetItems(), objects, count);
}

void SceneDynamicsTable::RemoveObject(uint32_t id, const Object* object) {
    if (!oEntries.GetCount()) return;
    Object* const* held = oEntries.GetValue(uint64_t(id));
    if (held && *held == object) oEntries.Remove(uint64_t(id));
}

Object* SceneDynamicsTable::GetObject(uint32_t id) const {
    Object* const* held = oEntries.GetCount() ? oEntries.GetValue(uint64_t(id)) : nullptr;
    return held ? *held : nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
