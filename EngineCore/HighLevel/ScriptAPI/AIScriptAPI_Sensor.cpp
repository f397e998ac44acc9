// The "sensor" package: an object's sensors, the spheres and boxes that the
// scene tests against each other every frame and that sensor rays hit. A
// sensor is addressed by its position in the sensor block's list.
//
// `add` gives an object the sensor block when it has none; removing the last
// sensor takes the block away again. Every other row needs the sensor bit; a
// failed handle, a missing block or a position past the list gives the
// neutral results (0, false, nil) and changes nothing. Points, radii and
// sizes that are not all finite leave the sensor as it was: they would enter
// the object's bounds and the scene's sensor sweep. The sphere centre and the
// box minimum are the same three numbers, whatever the shape type. The
// package keeps no state and logs nothing.
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The sensor block of the object of argument 1, when it has the sensor bit.
ObjectSensorAttributes* SensorBlock(lua_State* L, Object** owner = nullptr) {
    Object* object = H::ReadObject(L, 1);
    if (!object || !(object->GetType() & Object::kTypeSensor)) return nullptr;
    if (owner) *owner = object;
    return object->GetSensorAttributes();
}

// One sensor addressed by arguments 1 and 2: the block, the index and the
// owner, or no block when any of them fails.
struct SensorSlot {
    ObjectSensorAttributes* pBlock = nullptr;
    Object* pObject = nullptr;
    uint32_t iIndex = 0;
    const ObjectSensor* Get() const { return pBlock->GetSensorAt(iIndex); }
};

SensorSlot SensorAt(lua_State* L) {
    SensorSlot slot;
    ObjectSensorAttributes* block = SensorBlock(L, &slot.pObject);
    slot.iIndex = H::ReadUnsigned(L, 2);
    if (block && slot.iIndex < block->GetSensorCount()) slot.pBlock = block;
    return slot;
}

Vector3 SensorBoxCentre(const ObjectSensor& s) { return (s.vFirst + s.vSecond) * 0.5f; }

// The local point given by arguments 3..5 in the space of argument 6.
bool SensorReadLocalPoint(lua_State* L, const SensorSlot& slot, Vector3& point) {
    if (!H::ReadFiniteVector(L, 3, point)) return false;
    H::PointToLocal(slot.pObject->GetTransform(), H::ReadUnsigned(L, 6), point);
    return true;
}

// A local point pushed in the space of argument 3.
int SensorPushPoint(lua_State* L, const SensorSlot& slot, Vector3 point) {
    H::PointFromLocal(slot.pObject->GetTransform(), H::ReadUnsigned(L, 3), point);
    return H::PushVector(L, point.x, point.y, point.z);
}

int sensor_getCount(lua_State* L) {
    const ObjectSensorAttributes* block = SensorBlock(L);
    return H::PushNumber(L, block ? double(block->GetSensorCount()) : 0.0);
}

int sensor_setActiveAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    if (slot.pBlock) slot.pBlock->SetSensorActiveAt(slot.iIndex, H::ReadBoolean(L, 3));
    return 0;
}

int sensor_isActiveAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return H::PushBoolean(L, slot.pBlock && slot.Get()->IsActive());
}

int sensor_setAllActive(lua_State* L) {
    if (ObjectSensorAttributes* block = SensorBlock(L)) {
        const bool active = H::ReadBoolean(L, 2);
        for (uint32_t i = 0; i < block->GetSensorCount(); ++i) block->SetSensorActiveAt(i, active);
    }
    return 0;
}

int sensor_removeAll(lua_State* L) {
    Object* object = nullptr;
    if (ObjectSensorAttributes* block = SensorBlock(L, &object)) {
        block->DestroyAllSensors();
        object->DestroyAttributes(Object::kTypeSensor);
    }
    return 0;
}

// A position past the list removes nothing; a list left empty (or found
// empty) takes the block with it.
int sensor_removeAt(lua_State* L) {
    Object* object = nullptr;
    ObjectSensorAttributes* block = SensorBlock(L, &object);
    if (!block) return 0;
    const uint32_t index = H::ReadUnsigned(L, 2);
    if (index < block->GetSensorCount()) block->DestroySensorAt(index);
    if (block->GetSensorCount() == 0) object->DestroyAttributes(Object::kTypeSensor);
    return 0;
}

// Any shape byte is stored: the scene's tests treat unknown shapes as neither
// sphere nor box.
int sensor_add(lua_State* L) {
    Object* object = H::ReadObject(L, 1);
    const uint8_t shape = H::ReadByte(L, 2);
    if (!object) return H::PushFalse(L);
    if (!(object->GetType() & Object::kTypeSensor)) object->CreateAttributes(Object::kTypeSensor);
    ObjectSensorAttributes* block = object->GetSensorAttributes();
    uint32_t index = 0;
    if (!block || !(object->GetType() & Object::kTypeSensor) || !block->CreateSensor(index)) return H::PushFalse(L);
    block->SetSensorShapeTypeAt(index, shape);
    return H::PushBoolean(L, true);
}

int sensor_getIDAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return slot.pBlock ? H::PushNumber(L, slot.Get()->iID) : H::PushNils(L, 1);
}

// Clamped to 0..4294967295 first, then the low byte: 300 gives 44, -5 gives 0.
int sensor_setIDAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    if (slot.pBlock) slot.pBlock->SetSensorIDAt(slot.iIndex, uint8_t(H::ReadUnsigned(L, 3) & 0xFFu));
    return 0;
}

int sensor_getShapeTypeAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return slot.pBlock ? H::PushNumber(L, slot.Get()->iShapeType) : H::PushNils(L, 1);
}

int sensor_setSphereCenterAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    Vector3 centre;
    if (!slot.pBlock || !SensorReadLocalPoint(L, slot, centre)) return 0;
    Sphere sphere = slot.pBlock->GetSensorLocalSphereAt(slot.iIndex);
    sphere.vCenter = centre;
    slot.pBlock->SetSensorLocalSphereAt(slot.iIndex, sphere);
    return 0;
}

// Any finite radius, negative ones included.
int sensor_setSphereRadiusAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    const float radius = H::ReadFloat(L, 3);
    if (!slot.pBlock || !std::isfinite(radius)) return 0;
    Sphere sphere = slot.pBlock->GetSensorLocalSphereAt(slot.iIndex);
    sphere.fRadius = radius;
    slot.pBlock->SetSensorLocalSphereAt(slot.iIndex, sphere);
    return 0;
}

int sensor_getSphereCenterAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return slot.pBlock ? SensorPushPoint(L, slot, slot.Get()->vFirst) : H::PushNils(L, 3);
}

int sensor_getSphereRadiusAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return slot.pBlock ? H::PushNumber(L, slot.Get()->fRadius) : H::PushNils(L, 1);
}

// Moves the box, its size kept, so that its centre is the point given.
int sensor_setBoxCenterAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    Vector3 centre;
    if (!slot.pBlock || !SensorReadLocalPoint(L, slot, centre)) return 0;
    const ObjectSensor& s = *slot.Get();
    const Vector3 shift = centre - SensorBoxCentre(s);
    slot.pBlock->SetSensorLocalBoxAt(slot.iIndex, Box(s.vFirst + shift, s.vSecond + shift));
    return 0;
}

// Sizes about the present centre; a negative size puts the minimum above
// the maximum, as given.
int sensor_setBoxSizeAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    Vector3 size;
    if (!slot.pBlock || !H::ReadFiniteVector(L, 3, size)) return 0;
    const Vector3 centre = SensorBoxCentre(*slot.Get()), half = size * 0.5f;
    slot.pBlock->SetSensorLocalBoxAt(slot.iIndex, Box(centre - half, centre + half));
    return 0;
}

int sensor_getBoxCenterAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    return slot.pBlock ? SensorPushPoint(L, slot, SensorBoxCentre(*slot.Get())) : H::PushNils(L, 3);
}

int sensor_getBoxSizeAt(lua_State* L) {
    const SensorSlot slot = SensorAt(L);
    if (!slot.pBlock) return H::PushNils(L, 3);
    const ObjectSensor& s = *slot.Get();
    return H::PushVector(L, std::fabs(s.vSecond.x - s.vFirst.x), std::fabs(s.vSecond.y - s.vFirst.y),
                         std::fabs(s.vSecond.z - s.vFirst.z));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Sensor::aTheFunctions[] = {
    {"getCount", &sensor_getCount, "nCount", "hObject", "", 0},
    {"setActiveAt", &sensor_setActiveAt, "", "hObject, nIndex, bActive", "", 0},
    {"isActiveAt", &sensor_isActiveAt, "bActive", "hObject, nIndex", "", 0},
    {"setAllActive", &sensor_setAllActive, "", "hObject, bActive", "", 0},
    {"removeAll", &sensor_removeAll, "", "hObject", "", 0},
    {"removeAt", &sensor_removeAt, "", "hObject, nIndex", "", 0},
    {"add", &sensor_add, "bOK", "hObject, kShapeType", "", 0},
    {"getIDAt", &sensor_getIDAt, "nID", "hObject, nIndex", "", 0},
    {"setIDAt", &sensor_setIDAt, "", "hObject, nIndex, nID", "", 0},
    {"getShapeTypeAt", &sensor_getShapeTypeAt, "kShapeType", "hObject, nIndex", "", 0},
    {"setSphereCenterAt", &sensor_setSphereCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setSphereRadiusAt", &sensor_setSphereRadiusAt, "", "hObject, nIndex, nRadius", "", 0},
    {"getSphereCenterAt", &sensor_getSphereCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getSphereRadiusAt", &sensor_getSphereRadiusAt, "nRadius", "hObject, nIndex", "", 0},
    {"setBoxCenterAt", &sensor_setBoxCenterAt, "", "hObject, nIndex, x, y, z, kSpace", "", 0},
    {"setBoxSizeAt", &sensor_setBoxSizeAt, "", "hObject, nIndex, sx, sy, sz", "", 0},
    {"getBoxCenterAt", &sensor_getBoxCenterAt, "x, y, z", "hObject, nIndex, kSpace", "", 0},
    {"getBoxSizeAt", &sensor_getBoxSizeAt, "sx, sy, sz", "hObject, nIndex", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Sensor::aTheConstants[] = {
    {"kShapeTypeBox", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kShapeTypeSphere", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Sensor::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Sensor::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Sensor oAIScriptAPI_Sensor;

}  // namespace EngineCore
}  // namespace Tarvex
