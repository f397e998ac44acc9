// SceneObjectArrays: insertion, removal, rebuilding and the check that an
// entry still says what its object says.
#include "EngineCore/HighLevel/Scene/SceneObjectArrays.h"

#include <cstring>
#include <type_traits>

namespace Tarvex {
namespace EngineCore {

namespace {

// Room for one more element, so that the insertions that follow cannot fail
// half-way through the columns. Doubled each time: a scene built one object
// at a time copies each column about once per entry in all (growth by half
// copied it twice, and past the caches every copy is memory traffic).
template <typename T>
bool RoomForOne(Array<T, kMemTagDefault>& column) {
    const uint32_t capacity = column.GetCapacity();
    return column.GetCount() < capacity || column.Grow(capacity > 16 ? capacity : 16);
}

// ResetTo leaves the bounds columns to SetCountInRoom, whose AddEmpty
// constructs their elements (all zeros) only while they are not trivial.
static_assert(!std::is_trivially_default_constructible<Box>::value &&
                  !std::is_trivially_default_constructible<Sphere>::value,
              "the bounds columns' new entries are constructed");

template <typename T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace

bool SceneObjectArrays::Insert(uint32_t index, const Object* object) {
    assert(index <= GetCount());
    if (!RoomForOne(aBoxes) || !RoomForOne(aSpheres) || !RoomForOne(aTypes) || !RoomForOne(aFlags) ||
        !RoomForOne(aStates) || !RoomForOne(aControllers) || !RoomForOne(aSoleInstances))
        return false;
    aBoxes.InsertAt(index, object->GetBoundingBox());
    aSpheres.InsertAt(index, object->GetBoundingSphere());
    aTypes.InsertAt(index, object->GetType());
    aFlags.InsertAt(index, object->GetFlags());
    aStates.InsertAt(index, object->GetRuntimeState());
    aControllers.InsertAt(index, object->GetAIController());
    aSoleInstances.InsertAt(index, SoleInstanceOf(object));
    return true;
}

void SceneObjectArrays::RemoveAt(uint32_t index) {
    assert(index < GetCount());
    aBoxes.RemoveAt(index);
    aSpheres.RemoveAt(index);
    aTypes.RemoveAt(index);
    aFlags.RemoveAt(index);
    aStates.RemoveAt(index);
    aControllers.RemoveAt(index);
    aSoleInstances.RemoveAt(index);
}

void SceneObjectArrays::Compact(uint32_t from, Object* const* objects) {
    const uint32_t n = GetCount();
    uint32_t kept = from;
    for (uint32_t i = from; i < n; ++i) {
        if (!objects[i]) continue;
        if (kept != i) {
            aBoxes[kept] = aBoxes[i];
            aSpheres[kept] = aSpheres[i];
            aTypes[kept] = aTypes[i];
            aFlags[kept] = aFlags[i];
            aStates[kept] = aStates[i];
            aControllers[kept] = aControllers[i];
            aSoleInstances[kept] = aSoleInstances[i];
        }
        ++kept;
    }
    if (kept == n) return;
    aBoxes.RemoveAt(kept, n - kept);
    aSpheres.RemoveAt(kept, n - kept);
    aTypes.RemoveAt(kept, n - kept);
    aFlags.RemoveAt(kept, n - kept);
    aStates.RemoveAt(kept, n - kept);
    aControllers.RemoveAt(kept, n - kept);
    aSoleInstances.RemoveAt(kept, n - kept);
}

void SceneObjectArrays::RemoveAll(bool release) {
    aBoxes.RemoveAll(release);
    aSpheres.RemoveAll(release);
    aTypes.RemoveAll(release);
    aFlags.RemoveAll(release);
    aStates.RemoveAll(release);
    aControllers.RemoveAll(release);
    aSoleInstances.RemoveAll(release);
}

bool SceneObjectArrays::Reserve(uint32_t total) {
    const auto room = [total](auto& column) {
        return column.GetCapacity() >= total || column.Grow(total - column.GetCapacity());
    };
    return room(aBoxes) && room(aSpheres) && room(aTypes) && room(aFlags) && room(aStates) &&
           room(aControllers) && room(aSoleInstances);
}

void SceneObjectArrays::SetCountInRoom(uint32_t count) {
    assert(aBoxes.GetCapacity() >= count && aSpheres.GetCapacity() >= count && aTypes.GetCapacity() >= count &&
           aFlags.GetCapacity() >= count && aStates.GetCapacity() >= count && aControllers.GetCapacity() >= count &&
           aSoleInstances.GetCapacity() >= count);
    RemoveAll(false);
    if (!count) return;
    aBoxes.AddEmpty(count, false);
    aSpheres.AddEmpty(count, false);
    aTypes.AddEmpty(count, false);
    aFlags.AddEmpty(count, false);
    aStates.AddEmpty(count, false);
    aControllers.AddEmpty(count, false);
    aSoleInstances.AddEmpty(count, false);
}

void SceneObjectArrays::ResetTo(uint32_t count) {
    assert(GetCount() == 0);
    SetCountInRoom(count);
    if (!count) return;
    // The bounds columns come out of SetCountInRoom zeroed already (their
    // elements are constructed, and a constructed Box or Sphere is all zeros);
    // only the plain columns are left unset there.
    std::memset(aTypes.GetItems(), 0, sizeof(uint32_t) * count);
    std::memset(aFlags.GetItems(), 0, sizeof(uint32_t) * count);
    std::memset(aStates.GetItems(), 0, sizeof(uint32_t) * count);
    for (uint32_t i = 0; i < count; ++i) aControllers[i] = nullptr;
    for (uint32_t i = 0; i < count; ++i) aSoleInstances[i] = nullptr;
}

void SceneObjectArrays::Rebuild(const IntegerHashTable<Object*, kMemTagDefault>& table) {
    const uint32_t n = table.GetCount();
    SetCountInRoom(n);
    for (uint32_t i = 0; i < n; ++i) Write(i, table.GetValueAt(i));
}

bool SceneObjectArrays::Matches(uint32_t index, const Object* object) const {
    return index < GetCount() && SameBits(aBoxes[index], object->GetBoundingBox()) &&
           SameBits(aSpheres[index], object->GetBoundingSphere()) && aTypes[index] == object->GetType() &&
           aFlags[index] == object->GetFlags() && aStates[index] == object->GetRuntimeState() &&
           aControllers[index] == object->GetAIController() && aSoleInstances[index] == SoleInstanceOf(object);
}

}  // namespace EngineCore
}  // namespace Tarvex
