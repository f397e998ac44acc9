// ObjectSfxAttributes: the effects block (type bit 0x08): particle emitters
// and polygon trails that follow their object.
//
// Both lists are owned and keep creation or load order; every instance points
// at the owning object's transform. An emitter that shows particles marks the
// object's bounds out of date each frame, so its box follows the particles
// while the object stands still.
//
// Record section: an emitter count byte and the emitter records, then (records
// of version 25 and later) a trail count byte and the trail records. A record
// whose resource is missing, or whose instance cannot be made (no creator, no
// memory), is dropped and the rest still loads. The count bytes bound what a
// record can hold: Save writes the first 255 of a longer list, with a warning.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/Array.h"

namespace Tarvex {
namespace EngineCore {

class ObjectParticleEmitter;
class ObjectPolygonTrail;
class Transform;

class ObjectSfxAttributes : public ObjectAttributes {
public:
    // Records a section can hold per list.
    static constexpr uint32_t kMaxSavedPerList = 255;

    ObjectSfxAttributes() = default;
    // Destroys every emitter, then every trail.
    ~ObjectSfxAttributes() override;

    bool Load(File& file, uint8_t version) override;
    bool Save(File& file) const override;
    // Replaces both lists by new instances on the source's resources, with the
    // source's placements; instances that cannot be made are skipped.
    bool Copy(const Object* source) override;
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool unused) const override;
    void OnObjectReinit() override;
    // Runs every emitter, then every trail.
    void OnObjectRunOneFrame(float frameTime) override;
    // The emitters' global origins and showing particles, and the trails'
    // global anchors; false, box untouched, with neither.
    bool ComputeBoundingBox(Box& box) const override;

    // Null when no emitter can be made.
    ObjectParticleEmitter* CreateParticleEmitter(Resource* particleSystem);
    ObjectPolygonTrail* CreatePolygonTrail(Resource* polygonTrail);
    // Out of range does nothing.
    void DestroyParticleEmitterAt(uint32_t index);
    void DestroyPolygonTrailAt(uint32_t index);
    void DestroyAllParticleEmitters();
    void DestroyAllPolygonTrails();

    uint32_t GetParticleEmitterCount() const { return aEmitters.GetCount(); }
    ObjectParticleEmitter* GetParticleEmitterAt(uint32_t index) const {
        return index < aEmitters.GetCount() ? aEmitters[index] : nullptr;
    }
    uint32_t GetPolygonTrailCount() const { return aTrails.GetCount(); }
    ObjectPolygonTrail* GetPolygonTrailAt(uint32_t index) const {
        return index < aTrails.GetCount() ? aTrails[index] : nullptr;
    }

private:
    // Appends an instance; on failure it is destroyed and false returned.
    bool AddEmitter(ObjectParticleEmitter* emitter);
    bool AddTrail(ObjectPolygonTrail* trail);
    Transform* GetOwnerTransform() const;

    Array<ObjectParticleEmitter*, kMemTagDefault> aEmitters;
    Array<ObjectPolygonTrail*, kMemTagDefault> aTrails;
};

}  // namespace EngineCore
}  // namespace Tarvex
