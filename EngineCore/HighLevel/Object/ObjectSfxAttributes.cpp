/*
 * Owns an object's particle emitters and polygon trails: creates, advances, copies and stores them
 * and merges their bounds. Both lists hold owning raw pointers. Items enter through AddEmitter and
 * AddTrail, which delete what the list cannot take, and leave through the two destroy-by-index
 * methods, which unlink before they delete. Creating and loading both hand the item a pointer to
 * the owner's transform. One item that cannot be built is left out without failing the rest of a
 * copy or load.
 */
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kSfxAttributesIndex = 3;
// The smallest record: its section's size word.
constexpr uint32_t kMinRecordBytes = 4;

// Skips one record's section, as the instance would have consumed it.
void SkipRecord(File& file) {
    // A failed begin has opened no section, so there is none to end.
    if (file.BeginReadSection()) file.EndReadSection();
}

}  // namespace

ObjectSfxAttributes::~ObjectSfxAttributes() {
    // The items are deleted while the lists still name them; RemoveAll then works on lists that
    // are already empty.
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
    aEmitters.RemoveAll(true);
    aTrails.RemoveAll(true);
}

// Items keep this address rather than a copy, so the owner's transform has to outlive them. Null
// without an owner.
Transform* ObjectSfxAttributes::GetOwnerTransform() const { return pOwner ? &pOwner->GetTransform() : nullptr; }

// Takes ownership in either case: on false the emitter is already deleted and the caller must not
// touch it.
bool ObjectSfxAttributes::AddEmitter(ObjectParticleEmitter* emitter) {
    if (aEmitters.Add(emitter) != aEmitters.kInvalidIndex) return true;
    delete emitter;
    return false;
}

bool ObjectSfxAttributes::AddTrail(ObjectPolygonTrail* trail) {
    if (aTrails.Add(trail) != aTrails.kInvalidIndex) return true;
    delete trail;
    return false;
}

ObjectParticleEmitter* ObjectSfxAttributes::CreateParticleEmitter(Resource* particleSystem) {
    ObjectParticleEmitter* emitter = ObjectParticleEmitter::Create();
    if (!emitter) return nullptr;
    emitter->SetParticleSystem(particleSystem);
    emitter->pObjectTransform = GetOwnerTransform();
    // Null after a failed add, because the pointer would then refer to a deleted emitter.
    return AddEmitter(emitter) ? emitter : nullptr;
}

ObjectPolygonTrail* ObjectSfxAttributes::CreatePolygonTrail(Resource* polygonTrail) {
    ObjectPolygonTrail* trail = ObjectPolygonTrail::Create();
    if (!trail) return nullptr;
    trail->SetPolygonTrail(polygonTrail);
    trail->pObjectTransform = GetOwnerTransform();
    return AddTrail(trail) ? trail : nullptr;
}

void ObjectSfxAttributes::DestroyParticleEmitterAt(uint32_t index) {
    if (index >= aEmitters.GetCount()) return;
    ObjectParticleEmitter* emitter = aEmitters[index];
    // Unlinked before the delete, so that nothing run by the destructor can find a dangling
    // pointer in the list.
    aEmitters.RemoveAt(index, 1);
    delete emitter;
}

void ObjectSfxAttributes::DestroyPolygonTrailAt(uint32_t index) {
    if (index >= aTrails.GetCount()) return;
    ObjectPolygonTrail* trail = aTrails[index];
    aTrails.RemoveAt(index, 1);
    delete trail;
}

void ObjectSfxAttributes::DestroyAllParticleEmitters() {
    // Front first, as scripts see the list shrink; destroyed after the list
    // has let go of them.
    while (!aEmitters.IsEmpty()) DestroyParticleEmitterAt(0);
}

void ObjectSfxAttributes::DestroyAllPolygonTrails() {
    while (!aTrails.IsEmpty()) DestroyPolygonTrailAt(0);
}

bool ObjectSfxAttributes::Copy(const Object* source) {
    const ObjectSfxAttributes* other =
        source ? dynamic_cast<const ObjectSfxAttributes*>(source->GetAttributesAt(kSfxAttributesIndex)) : nullptr;
    // Has to come before the lists are emptied, or a copy onto itself would destroy its own
    // source.
    if (other == this) return true;
    DestroyAllParticleEmitters();
    DestroyAllPolygonTrails();
    // A source without this block leaves both lists empty, so the copy matches it.
    if (!other) return true;
    for (const ObjectParticleEmitter* from : other->aEmitters) {
        ObjectParticleEmitter* to = CreateParticleEmitter(from->GetParticleSystem());
        if (!to) continue;
        // Only the particle system and the local placement are taken over; the source's displayed
        // particle count and particle box are not.
        to->vTranslation = from->vTranslation;
        to->qRotation = from->qRotation;
    }
    for (const ObjectPolygonTrail* from : other->aTrails) {
        ObjectPolygonTrail* to = CreatePolygonTrail(from->GetPolygonTrail());
        if (!to) continue;
        to->avAnchors[0] = from->avAnchors[0];
        to->avAnchors[1] = from->avAnchors[1];
    }
    return true;
}

bool ObjectSfxAttributes::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                    bool onlyModified, bool) const {
    bool added = false;
    // The compound |= has no short circuit, so each emitter is asked even after one has added
    // something.
    for (const ObjectParticleEmitter* e : aEmitters) added |= e->SearchReferencedResources(type, list, onlyModified);
    for (const ObjectPolygonTrail* t : aTrails) added |= t->SearchReferencedResources(type, list, onlyModified);
    return added;
}

void ObjectSfxAttributes::OnObjectReinit() {
    for (ObjectParticleEmitter* e : aEmitters) e->Reinit();
    for (ObjectPolygonTrail* t : aTrails) t->Reinit();
}

void ObjectSfxAttributes::OnObjectRunOneFrame(float frameTime) {
    Scene* scene = pOwner ? pOwner->GetScene() : nullptr;
    for (ObjectParticleEmitter* e : aEmitters) {
        // The call stands left of && so that an emitter advances even without an owner. A true
        // result marks the owner's bounds as out of date, and the | keeps its other state bits.
        if (e->RunOneFrame(frameTime, scene) && pOwner)
            pOwner->SetRuntimeState(pOwner->GetRuntimeState() | Object::kStateBoundsOutOfDate);
    }
    for (ObjectPolygonTrail* t : aTrails) t->RunOneFrame(frameTime);
}

bool ObjectSfxAttributes::ComputeBoundingBox(Box& box) const {
    bool found = false;
    const Transform* transform = pOwner ? &pOwner->GetTransform() : nullptr;
    // The point is taken by value, because it is transformed in place and the item's own local
    // position must not change. The first point replaces the box, later ones extend it.
    auto take = [&](Vector3 p) {
        if (transform) transform->LocalToGlobal(p, true, true, true, true);
        if (!found)
            box = Box(p, p);
        else
            box.Extend(p);
        found = true;
    };
    for (const ObjectParticleEmitter* e : aEmitters) {
        take(e->vTranslation);
        // The particle box goes in untransformed beside global points, so it has to be in global
        // space already. The take call above guarantees that box holds a value before it is
        // extended.
        if (e->iDisplayedParticleCount != 0) {
            box.Extend(e->oParticlesBox.vMin);
            box.Extend(e->oParticlesBox.vMax);
        }
    }
    for (const ObjectPolygonTrail* t : aTrails) {
        take(t->avAnchors[0]);
        take(t->avAnchors[1]);
    }
    return found;
}

// ---------------------------------------------------------------------------
// Record section

bool ObjectSfxAttributes::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // Each count is stored in one byte, so kMaxSavedPerList must not exceed 255: a count of 256
    // would be written as 0. Items past the cap are the last in the list.
    const uint32_t emitters = aEmitters.GetCount() < kMaxSavedPerList ? aEmitters.GetCount() : kMaxSavedPerList;
    const uint32_t trails = aTrails.GetCount() < kMaxSavedPerList ? aTrails.GetCount() : kMaxSavedPerList;
    if (emitters < aEmitters.GetCount() || trails < aTrails.GetCount())
        Log::WarningF(Log::kLoadSave,
                      "Effects of object '%s': only %u of %u particle emitters and %u of %u polygon trails saved",
                      pOwner ? pOwner->GetName() : "", emitters, aEmitters.GetCount(), trails, aTrails.GetCount());
    file << uint8_t(emitters);
    for (uint32_t i = 0; i < emitters; ++i) aEmitters[i]->Save(file);
    file << uint8_t(trails);
    for (uint32_t i = 0; i < trails; ++i) aTrails[i]->Save(file);
    return file.EndWriteSection();
}

bool ObjectSfxAttributes::Load(File& file, uint8_t version) {
    if (!BeginReadSection(file)) return false;
    uint32_t skipped = 0;
    uint8_t count = 0;
    file >> count;
    // The byte test ends the loop when a count promises more than the section holds: with 3 bytes
    // left, no size word fits and no further emitter is created.
    for (uint32_t i = 0; i < count && file.GetSectionBytesLeft() >= kMinRecordBytes; ++i) {
        ObjectParticleEmitter* emitter = ObjectParticleEmitter::Create();
        if (!emitter) {
            // The record still has to be consumed, or the next one would be read from the middle
            // of this one.
            SkipRecord(file);
            ++skipped;
            continue;
        }
        // No SkipRecord here: the emitter's own Load is relied on to have consumed the record even
        // when it fails.
        if (!emitter->Load(file)) {
            delete emitter;  // its particle system is missing: dropped silently
            continue;
        }
        emitter->pObjectTransform = GetOwnerTransform();
        // The result can be ignored, as a rejected emitter is already deleted; the loop must not
        // use the pointer after this call.
        AddEmitter(emitter);
    }
    // Sections of version 24 and lower end after the emitters, so there is no trail count to read.
    if (version > 24) {
        // Cleared so that a failed read cannot leave the emitter count in place as the number of
        // trails.
        count = 0;
        file >> count;
        for (uint32_t i = 0; i < count && file.GetSectionBytesLeft() >= kMinRecordBytes; ++i) {
            ObjectPolygonTrail* trail = ObjectPolygonTrail::Create();
            if (!trail) {
                SkipRecord(file);
                ++skipped;
                continue;
            }
            if (!trail->Load(file)) {
                delete trail;
                continue;
            }
            trail->pObjectTransform = GetOwnerTransform();
            AddTrail(trail);
        }
    }
    // With both creators registered, a failed creation is put down to memory; if either is
    // missing, the message says the build lacks the feature. One warning covers all skipped
    // records.
    if (skipped)
        Log::WarningF(Log::kLoadSave, "Could not create %u particle emitters or polygon trails: %s", skipped,
                      ObjectParticleEmitter::GetCreator() && ObjectPolygonTrail::GetCreator()
                          ? "out of memory"
                          : "not available in this build");
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
