// SceneObjectIterator: walks the objects of one scene, by position, either
// over the scene's object table (ascending identifier) or over one kind table
// of its fast-access cache (ascending address), keeping the objects whose type
// mask matches the kind mask:
//   0x7FFFFFFF  every object;
//   0           the objects of no kind;
//   otherwise   the objects sharing at least one bit with it.
// The caller fills the fields (Scene::InitIterator picks the table) and calls
// GetNextObject until it answers null. The walk reads the table's current
// count at each step, so it ends safely should the table shrink; walks never
// add objects to, or remove them from, the scene they walk.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/LazySortedTable.h"

namespace Tarvex {
namespace EngineCore {

class Scene;

struct SceneObjectIterator {
    // Objects made at run time join a kind table in constant time; the table
    // still reads in address order.
    using KindTable = LazySortedTable64<Object*, kMemTagDefault>;

    const Scene* pScene = nullptr;
    uint32_t iPosition = 0;
    uint32_t iKindMask = Object::kTypeAll;
    const KindTable* pTable = nullptr;  // null: the scene's object table

    // The next matching object, or null at the end.
    inline Object* GetNextObject();
};

}  // namespace EngineCore
}  // namespace Tarvex
