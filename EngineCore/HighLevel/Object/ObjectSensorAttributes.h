// ObjectSensorAttributes: the sensor block (type bit 0x20): small trigger
// volumes, each a sphere or a box in the object's local space, with a one-byte
// identifier and an active flag.
//
// Sensors keep creation or load order; an index is a position in the list.
// Every operation by index checks it: past the count it does nothing and the
// sphere and box getters answer zero, so scripts can never reach outside the
// list. The sphere and the box share their first vector (centre, minimum
// corner); local values are unscaled, the object's scale applies when world
// shapes are computed. Operations that change a sensor's extent bring the
// owning object up to date (Object::Update with force).
//
// Record section: a 32-bit count and 32 bytes per sensor (reserved byte,
// identifier, type, shape type, two vectors, radius), followed in records of
// version 15 and lower by one discarded string, and in version 12 by a second.
// A count the section's bytes cannot hold fails the section, logged, with
// nothing allocated. The active flag is not stored: every sensor loads active.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

// One sensor: a plain value, copied bytewise.
struct ObjectSensor {
    enum Flag : uint8_t { kFlagActive = 0x02 };
    uint8_t iFlags = kFlagActive;
    uint8_t iID = 0;
    uint8_t iType = 2;       // ObjectSensorType; the scene's tests use type 2 only
    uint8_t iShapeType = 1;  // ObjectSensorShapeType
    Vector3 vFirst;          // sphere centre and box minimum
    Vector3 vSecond;         // box maximum
    float fRadius = 1.0f;

    bool IsActive() const { return (iFlags & kFlagActive) != 0; }
};

enum ObjectSensorShapeType : uint8_t {
    kObjectSensorShapeSphere = 1,
    kObjectSensorShapeBox = 2,
    kObjectSensorShapeCylinder = 3,  // known only to the editor's picking
};

class ObjectSensorAttributes : public ObjectAttributes {
public:
    // Bytes of one stored sensor, strings aside.
    static constexpr uint32_t kSensorBytes = 32;

    ObjectSensorAttributes() = default;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Replaces the sensors by copies of the source's (active flags included);
    // the object is not updated. False, nothing changed, when memory runs out.
    bool Copy(const Object* source) override;
    // Over every sensor, whatever its activity or type: spheres and boxes in
    // global space. False, box untouched, when none is a sphere or a box.
    bool ComputeBoundingBox(Box& box) const override;

    // Appends an active sphere of radius 1 at the origin, identifier 0, type 2;
    // false, nothing changed, when the list cannot grow. No object update.
    bool CreateSensor(uint32_t& index);
    // Removes the sensor when the index is in range; updates the object either way.
    void DestroySensorAt(uint32_t index);
    // Removes from the front, updating the object after each; nothing when empty.
    void DestroyAllSensors();

    // No object update for these three.
    void SetSensorIDAt(uint32_t index, uint8_t id);
    void SetSensorTypeAt(uint32_t index, uint8_t type);
    void SetSensorActiveAt(uint32_t index, bool active);
    // These three update the object (when the index is in range).
    void SetSensorShapeTypeAt(uint32_t index, uint8_t shapeType);
    void SetSensorLocalSphereAt(uint32_t index, const Sphere& sphere);
    void SetSensorLocalBoxAt(uint32_t index, const Box& box);

    // (first vector, radius), unscaled.
    Sphere GetSensorLocalSphereAt(uint32_t index) const;
    // The local box, each corner scaled by the object's own scale.
    Box GetSensorLocalBoxScaledAt(uint32_t index) const;
    // The sensor's sphere in global space.
    Sphere GetSensorSphereAt(uint32_t index) const;
    // The object's cylinder: along its own Z axis through its own translation,
    // as long as its Z scale, of radius its X scale. The same for every index.
    Cylinder GetSensorCylinderAt(uint32_t index) const;

    uint32_t GetSensorCount() const { return aSensors.GetCount(); }
    // Null past the count.
    const ObjectSensor* GetSensorAt(uint32_t index) const {
        return index < aSensors.GetCount() ? &aSensors[index] : nullptr;
    }

private:
    void UpdateOwner();
    // The global box of one sensor; false for shapes without a box.
    bool ComputeSensorBox(const ObjectSensor& sensor, uint32_t index, Box& box) const;

    Array<ObjectSensor, kMemTagDefault> aSensors;
};

}  // namespace EngineCore
}  // namespace Tarvex
