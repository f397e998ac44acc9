/*
 * Keeps an object's list of sensors and turns their local spheres and boxes into global shapes
 * with the owner's transform. Changes to a sensor's extent end in UpdateOwner, which forces the
 * owner to refresh, while changes to identifier, type or activity do not. ComputeBoundingBox
 * merges the boxes that ComputeSensorBox derives for each sensor. Save and Load exchange the list
 * as a count and fixed-size entries, and Load tests that count against the section's bytes before
 * it reserves room.
 */
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The slot is the position of the block's type bit: 1 << 5 = 0x20.
constexpr uint32_t kSensorIndex = 5;
// The 32-bit float nearest to one third.
constexpr float kOneThird = 0.33333334f;

}  // namespace

void ObjectSensorAttributes::UpdateOwner() {
    if (pOwner) pOwner->Update(true);
}

bool ObjectSensorAttributes::CreateSensor(uint32_t& index) {
    const uint32_t i = aSensors.Add(ObjectSensor());
    // The caller's index is written only on success, so it keeps its old value when the list
    // cannot grow.
    if (i == aSensors.kInvalidIndex) return false;
    index = i;
    return true;
}

void ObjectSensorAttributes::DestroySensorAt(uint32_t index) {
    aSensors.RemoveAt(index, 1);
    UpdateOwner();
}

void ObjectSensorAttributes::DestroyAllSensors() {
    while (!aSensors.IsEmpty()) DestroySensorAt(0);
}

void ObjectSensorAttributes::SetSensorIDAt(uint32_t index, uint8_t id) {
    if (index < aSensors.GetCount()) aSensors[index].iID = id;
}

void ObjectSensorAttributes::SetSensorTypeAt(uint32_t index, uint8_t type) {
    if (index < aSensors.GetCount()) aSensors[index].iType = type;
}

void ObjectSensorAttributes::SetSensorActiveAt(uint32_t index, bool active) {
    if (index >= aSensors.GetCount()) return;
    uint8_t& flags = aSensors[index].iFlags;
    // Other bits survive: 0x03 switched off becomes 0x01. The casts narrow the int that the bit
    // operators produce.
    flags = active ? uint8_t(flags | ObjectSensor::kFlagActive) : uint8_t(flags & ~ObjectSensor::kFlagActive);
}

void ObjectSensorAttributes::SetSensorShapeTypeAt(uint32_t index, uint8_t shapeType) {
    if (index >= aSensors.GetCount()) return;
    aSensors[index].iShapeType = shapeType;
    UpdateOwner();
}

void ObjectSensorAttributes::SetSensorLocalSphereAt(uint32_t index, const Sphere& sphere) {
    if (index >= aSensors.GetCount()) return;
    // This vector is also the box's minimum corner, so storing a sphere overwrites part of the
    // box. A sensor switched to the box shape afterwards needs its box set again.
    aSensors[index].vFirst = sphere.vCenter;
    aSensors[index].fRadius = sphere.fRadius;
    UpdateOwner();
}

void ObjectSensorAttributes::SetSensorLocalBoxAt(uint32_t index, const Box& box) {
    if (index >= aSensors.GetCount()) return;
    aSensors[index].vFirst = box.vMin;
    aSensors[index].vSecond = box.vMax;
    UpdateOwner();
}

Sphere ObjectSensorAttributes::GetSensorLocalSphereAt(uint32_t index) const {
    if (index >= aSensors.GetCount()) return Sphere();
    return Sphere(aSensors[index].vFirst, aSensors[index].fRadius);
}

Box ObjectSensorAttributes::GetSensorLocalBoxScaledAt(uint32_t index) const {
    if (index >= aSensors.GetCount()) return Box();
    const ObjectSensor& s = aSensors[index];
    if (!pOwner) return Box(s.vFirst, s.vSecond);
    const Vector3& scale = pOwner->GetTransform().GetScale();
    return Box(s.vFirst.Scale(scale), s.vSecond.Scale(scale));
}

Sphere ObjectSensorAttributes::GetSensorSphereAt(uint32_t index) const {
    if (index >= aSensors.GetCount()) return Sphere();
    const ObjectSensor& s = aSensors[index];
    if (!pOwner) return Sphere(s.vFirst, s.fRadius);
    const Transform& t = pOwner->GetTransform();
    const Vector3& scale = t.GetScale();
    // The order is scale, rotate, translate: the scale belongs to the object's own axes and has to
    // act before the centre is turned.
    Vector3 c = s.vFirst.Scale(scale);
    // A sphere has one radius, so the mean of the three scales is used: radius 2 under scale (1,
    // 2, 3) becomes 2 * 6 / 3 = 4.
    const float radius = s.fRadius * ((scale.x + scale.y) + scale.z) * kOneThird;
    const bool parent = t.GetParent() != nullptr;
    const Quaternion q = parent ? t.ComputeGlobalRotation() : t.GetRotation(kParentSpace);
    // For a unit quaternion, negating w gives the inverse rotation, as q and -q turn a vector
    // alike. A zero centre is not moved by any rotation, so the work is skipped.
    if (!c.IsZero()) c = q.GetNegatedW().TransformVector(c);
    c += parent ? t.ComputeGlobalTranslation() : t.GetTranslation(kParentSpace);
    return Sphere(c, radius);
}

Cylinder ObjectSensorAttributes::GetSensorCylinderAt(uint32_t) const {
    if (!pOwner) return Cylinder(Vector3(0, 0, -0.5f), Vector3(0, 0, 0.5f), 1.0f);
    const Transform& t = pOwner->GetTransform();
    Vector3 axis(0.0f, 0.0f, 1.0f);
    t.LocalToParent(axis, false, true, false, false);  // only when it carries a rotation
    // Unit length makes the Z scale alone decide the cylinder's length. With Z scale 4 and an
    // unrotated object at z = 10, half is (0, 0, 2) and the ends lie at z = 8 and 12.
    axis.Normalize();
    const Vector3 origin = t.GetTranslation(kParentSpace);
    const Vector3 half = axis * (0.5f * t.GetScale().z);
    return Cylinder(origin - half, origin + half, t.GetScale().x);
}

// The sensor passed has to be the entry at index, because the shape getters look it up again by
// that index.
bool ObjectSensorAttributes::ComputeSensorBox(const ObjectSensor& s, uint32_t index, Box& box) const {
    if (s.iShapeType == kObjectSensorShapeSphere) {
        const Sphere g = GetSensorSphereAt(index);
        const Vector3 r(g.fRadius, g.fRadius, g.fRadius);
        box = Box(g.vCenter - r, g.vCenter + r);
        return true;
    }
    if (s.iShapeType != kObjectSensorShapeBox) return false;
    const Box b = GetSensorLocalBoxScaledAt(index);
    Vector3 m = b.GetCenter();
    const Vector3 e = b.GetHalfExtents();
    const Transform* t = pOwner ? &pOwner->GetTransform() : nullptr;
    Vector3 origin;
    if (t) {
        t->LocalToGlobal(m, false, true, false, true);
        // Carrying the local origin over yields the object's global position, which is then added
        // once to the centre; the corners below are offsets around that centre.
        t->LocalToGlobal(origin, true, true, true, true);
    }
    m += origin;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs: i = 5 (binary 101) gives (+x, -y, +z), and 0
        // to 7 cover all eight corners.
        Vector3 corner((i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z);
        if (t) t->LocalToGlobal(corner, false, true, false, true);
        corner += m;
        if (i == 0)
            box = Box(corner, corner);
        else
            box.Extend(corner);
    }
    return true;
}

bool ObjectSensorAttributes::ComputeBoundingBox(Box& box) const {
    bool found = false;
    for (uint32_t i = 0; i < aSensors.GetCount(); ++i) {
        Box b;
        if (!ComputeSensorBox(aSensors[i], i, b)) continue;
        if (!found) {
            box = b;
            found = true;
        } else {
            // Both boxes are axis-aligned, so two opposite corners are enough to enclose the
            // second one.
            box.Extend(b.vMin);
            box.Extend(b.vMax);
        }
    }
    return found;
}

bool ObjectSensorAttributes::Copy(const Object* source) {
    const ObjectSensorAttributes* other =
        source ? dynamic_cast<const ObjectSensorAttributes*>(source->GetAttributesAt(kSensorIndex)) : nullptr;
    // The cast gives null for an empty slot or a block of another class; that counts as nothing to
    // copy and leaves the present sensors alone.
    if (!other || other == this) return true;
    return aSensors.Copy(other->aSensors);
}

bool ObjectSensorAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << aSensors.GetCount();
    // The entry adds up to kSensorBytes: four single bytes, two vectors of 12 and a radius of 4
    // make 32.
    for (const ObjectSensor& s : aSensors)
        file << uint8_t(0) << s.iID << s.iType << s.iShapeType << s.vFirst << s.vSecond << s.fRadius;
    return file.EndWriteSection();
}

bool ObjectSensorAttributes::Load(File& file, uint8_t version) {
    if (!BeginReadSection(file)) return false;
    uint32_t count = 0;
    file >> count;
    const uint32_t left = file.GetSectionBytesLeft();
    // Dividing avoids the overflow of count * 32, which wraps to 0 for a count of 0x08000000. With
    // 100 bytes left, 100 / 32 = 3, so a count of 4 is refused.
    if (file.HasError() || count > left / kSensorBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted sensor section: %u sensors in %u bytes", count, left);
        file.EndReadSection();
        return false;
    }
    // Loaded sensors are appended to those present, so only the missing room is requested:
    // capacity 8 with 5 in use and 6 to come grows by 3.
    if (count && aSensors.GetCapacity() - aSensors.GetCount() < count &&
        !aSensors.Grow(count - (aSensors.GetCapacity() - aSensors.GetCount()))) {
        Log::WarningF(Log::kLoadSave, "Not enough memory for %u sensors", count);
        file.EndReadSection();
        return false;
    }
    // Strings of old records may claim more than the section holds.
    const uint64_t end = uint64_t(file.GetPosition()) + left;
    String discarded;
    for (uint32_t i = 0; i < count; ++i) {
        ObjectSensor s;
        uint8_t reserved;
        file >> reserved >> s.iID >> s.iType >> s.iShapeType >> s.vFirst >> s.vSecond >> s.fRadius;
        s.iFlags = ObjectSensor::kFlagActive;
        // The strings are read only to bring the position to the next sensor; a version 12 entry
        // carries two, so both tests apply to it.
        if (version <= 15) file >> discarded;
        if (version == 12) file >> discarded;
        // Stands before Add, so the sensor that ran over is dropped while the earlier ones stay,
        // and the load still succeeds.
        if (file.HasError() || file.GetPosition() > end) break;  // ran past the section
        aSensors.Add(s);
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
