/*
 * Runs one ribbon: each frame it may emit a segment, ages the live ones, drops the expired and
 * pins the newest to the object's anchors. RunOneFrame drives this and also builds the ring on
 * first use or when the trail's maximum count changes. Play, Pause and Stop mostly set state flags
 * that the next RunOneFrame acts on. The ring is described by iFirstSegment, iSegmentCount and
 * iCapacity, which have to change together. Save and Load keep only the trail's name and the
 * anchors, so running segments are not stored.
 */
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr uint32_t kTrailInstanceMaxNameLength = 1024;
}  // namespace

ObjectPolygonTrail* GFXPolygonTrailInstance::Construct() { return new GFXPolygonTrailInstance(); }

GFXPolygonTrailInstance::GFXPolygonTrailInstance() {
    // By default the ribbon is one unit wide, from the object's origin along its negative Z axis.
    avAnchors[0] = Vector3(0.0f, 0.0f, 0.0f);
    avAnchors[1] = Vector3(0.0f, 0.0f, -1.0f);
}

GFXPolygonTrailInstance::~GFXPolygonTrailInstance() {
    if (pPolygonTrail) pPolygonTrail->Release();
    pPolygonTrail = nullptr;
    DestroySegmentList();
}

GFXPolygonTrail* GFXPolygonTrailInstance::GetTrail() const { return static_cast<GFXPolygonTrail*>(pPolygonTrail); }

void GFXPolygonTrailInstance::SetPolygonTrail(Resource* trail) {
    if (trail == pPolygonTrail) return;
    // GetTrail casts without a check, so this test is what keeps pPolygonTrail a real polygon
    // trail. A refused resource leaves the current trail in place.
    if (trail && trail->GetType() != Resource::kTypeTrail) {
        Log::Warning(Log::kRendering, "Not a polygon trail resource");
        return;
    }
    if (pPolygonTrail) pPolygonTrail->Release();
    pPolygonTrail = trail;
    if (!trail) return;
    trail->AddRef();
    // A trail with auto start leaves the flags alone, so an instance that was paused stays paused.
    if (!GetTrail()->GetUseAutoStart()) Stop();
}

// Leaves kStateRestart set, so after a Stop the next frame still clears the ring before emission
// resumes.
void GFXPolygonTrailInstance::Play() { iStateFlags &= ~uint32_t(kStatePaused); }

void GFXPolygonTrailInstance::Pause() {
    iStateFlags |= kStatePaused;
    // The newest live slot, wrapped: with first 30, count 5 and capacity 32 it is 34 % 32 = 2. An
    // empty ring has nothing to mark.
    if (iSegmentCount && aSegments) aSegments[(iFirstSegment + iSegmentCount - 1) % iCapacity].bBreak = true;
}

void GFXPolygonTrailInstance::Stop() {
    iStateFlags |= kStatePaused | kStateRestart;
    // The count drops now so that readers see no segments at once; the first slot and the emission
    // clock wait for ClearRing in the next frame.
    iSegmentCount = 0;
}

void GFXPolygonTrailInstance::Reinit() {
    iStateFlags &= ~uint32_t(kStateRestart);
    ClearRing();
}

bool GFXPolygonTrailInstance::CreateSegmentList() {
    const GFXPolygonTrail* trail = GetTrail();
    const uint16_t count = trail ? trail->GetSegmentMaxCount() : 0;
    if (count) {
        // The memory is raw and no constructor runs, so a slot has meaning only after
        // CreateSomeSegments has filled it.
        aSegments = static_cast<Segment*>(
            Memory::OptimizedMalloc(sizeof(Segment) * count, kMemTagDefault, __FILE__, __LINE__));
        if (!aSegments) Log::Error(Log::kNone, "Not enougth memory to allocate polygon trail segments");
    }
    // Capacity is nonzero only while a ring exists, which the modulo operations and the sized free
    // rely on.
    iCapacity = aSegments ? count : 0;
    return aSegments != nullptr;
}

void GFXPolygonTrailInstance::DestroySegmentList() {
    // The free needs the size that was allocated, so iCapacity may be cleared only afterwards.
    if (aSegments) Memory::OptimizedFree(aSegments, sizeof(Segment) * iCapacity);
    aSegments = nullptr;
    iCapacity = 0;
    iSegmentCount = 0;
    iFirstSegment = 0;
}

void GFXPolygonTrailInstance::GetGlobalAnchors(Vector3& a0, Vector3& a1) const {
    a0 = avAnchors[0];
    a1 = avAnchors[1];
    if (!pObjectTransform) return;
    pObjectTransform->LocalToGlobal(a0, true, true, true, true);
    pObjectTransform->LocalToGlobal(a1, true, true, true, true);
}

void GFXPolygonTrailInstance::RunOneFrame(float frameTime) {
    const GFXPolygonTrail* trail = GetTrail();
    if (!trail) {
        DestroySegmentList();
        return;
    }
    // With a maximum count of 0 no ring is ever made, and each frame ends here without segments.
    if (!aSegments || iCapacity != trail->GetSegmentMaxCount()) {
        DestroySegmentList();
        if (CreateSegmentList()) {
            iStateFlags &= ~uint32_t(kStateRestart);
            ClearRing();
        }
        // The frame that builds the ring emits nothing; emission starts with the next one.
        return;
    }
    if (iStateFlags & kStateRestart) {
        iStateFlags &= ~uint32_t(kStateRestart);
        ClearRing();
        return;
    }
    // Emission comes before ageing, so a new segment already ages by this frame's time.
    if (!IsPaused()) CreateSomeSegments(frameTime);
    if (!iSegmentCount) return;

    // Ageing: all segments age alike and the oldest come first, so the dead
    // ones are always at the old end.
    const float lifeTime = trail->GetSegmentLifeTime();
    // The loop shrinks iSegmentCount, so the number of slots to visit is fixed beforehand.
    const uint16_t live = iSegmentCount;
    for (uint32_t i = 0, slot = iFirstSegment; i < live; ++i) {
        Segment& segment = aSegments[slot];
        segment.fAge += frameTime;
        // Written as a negation so that a NaN age or lifetime also ends the segment.
        if (!(segment.fAge <= lifeTime)) {
            --iSegmentCount;
            iFirstSegment = uint16_t(iFirstSegment + 1 == iCapacity ? 0 : iFirstSegment + 1);
        }
        slot = slot + 1 == iCapacity ? 0 : slot + 1;
    }
    if (!iSegmentCount || IsPaused()) return;

    // The head of the trail follows the anchors.
    Segment& newest = aSegments[(iFirstSegment + iSegmentCount - 1) % iCapacity];
    // A segment marked by Pause keeps its points; after Play the head stays there until a new
    // segment is emitted.
    if (!newest.bBreak) GetGlobalAnchors(newest.avPoints[0], newest.avPoints[1]);
}

void GFXPolygonTrailInstance::CreateSomeSegments(float frameTime) {
    const GFXPolygonTrail* trail = GetTrail();
    if (!trail || !aSegments || !iCapacity) return;
    fEmissionTime += frameTime;
    // The test is strict: with a step of 0.1 and frames of 0.04 the clock reads 0.04, 0.08, 0.12,
    // and the third frame emits.
    if (!(fEmissionTime > trail->GetSegmentGenerationStep())) return;
    fEmissionTime = 0.0f;  // the excess is dropped: one segment a frame at most
    // One past the newest. In a full ring this is the oldest slot: first 3, count 32, capacity 32
    // give 35 % 32 = 3, and first then moves on to 4.
    const uint32_t slot = (uint32_t(iFirstSegment) + iSegmentCount) % iCapacity;
    if (iSegmentCount < iCapacity)
        ++iSegmentCount;
    else
        iFirstSegment = uint16_t(iFirstSegment + 1 == iCapacity ? 0 : iFirstSegment + 1);
    Segment& segment = aSegments[slot];
    // Reused slots still hold old values, so each field is written anew.
    segment.bBreak = false;
    segment.fAge = 0.0f;
    GetGlobalAnchors(segment.avPoints[0], segment.avPoints[1]);
}

bool GFXPolygonTrailInstance::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << kRecordVersion << (pPolygonTrail ? pPolygonTrail->GetName() : String()) << avAnchors[0] << avAnchors[1];
    file.EndWriteSection();
    return true;
}

bool GFXPolygonTrailInstance::Load(File& file) {
    if (!file.BeginReadSection()) return false;
    uint8_t version = 0;
    String name;
    file >> version;
    // A bad name does not end the load, because the anchors behind it are still read.
    const bool named = file.GetSecureString(name, kTrailInstanceMaxNameLength) && !file.HasError();
    Resource* trail = nullptr;
    if (named && !name.IsEmpty()) {
        ResourceFactory* factory = Resource::GetFactory();
        trail = factory ? factory->GetPackResource(Resource::kTypeTrail, name) : nullptr;
        if (!trail)
            Log::WarningF(Log::kLoadSave, "Could not load polygon trail '%s%s'",
                          ResourceContext::GetPackName().GetBuffer(), name.GetBuffer());
    }
    if (trail) {
        // May refuse a resource of another type, which the final comparison detects.
        SetPolygonTrail(trail);
        trail->Release();  // the instance's own reference stays
    }
    Vector3 anchors[2];
    file >> anchors[0] >> anchors[1];
    // Both anchors are replaced together or not at all.
    if (!file.HasError()) {
        avAnchors[0] = anchors[0];
        avAnchors[1] = anchors[1];
    } else {
        Log::Warning(Log::kLoadSave, "Polygon trail record is cut short");
    }
    file.EndReadSection();
    return trail != nullptr && pPolygonTrail == trail;
}

bool GFXPolygonTrailInstance::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                                        bool onlyModified) const {
    const GFXPolygonTrail* trail = GetTrail();
    if (!trail) return false;
    bool added = false;
    if ((type == Resource::kTypeTrail || type == Resource::kTypeAll) && (!onlyModified || trail->HasBeenModified()))
        added = ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTrail, trail->GetName()));
    // Asked even when the trail itself was filtered out, since its texture may be modified while
    // the trail is not.
    added |= trail->SearchReferencedResources(type, list, onlyModified, false);
    return added;
}

}  // namespace EngineCore
}  // namespace Tarvex
