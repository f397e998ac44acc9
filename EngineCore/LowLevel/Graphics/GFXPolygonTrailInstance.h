// GFXPolygonTrailInstance: one running polygon trail on a scene object. It
// emits a segment (the two anchors, carried to global space) at the rate its
// GFXPolygonTrail prescribes, ages the segments and drops them at the end of
// their life, in a fixed ring the device draws from every frame.
//
// Promises: the ring is allocated once per trail size, never in a normal
// frame; emission overwrites the oldest slot when the ring is full; the live
// segments are the slots first .. first + count - 1 modulo the capacity,
// oldest first. A trail of another maximum count rebuilds the ring empty at
// the next frame. The record (Save/Load) is one section: a version byte, the
// trail's name and the two anchors. Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"

namespace Tarvex {
namespace EngineCore {

class GFXPolygonTrail;

class GFXPolygonTrailInstance : public ObjectPolygonTrail {
public:
    static constexpr uint8_t kRecordVersion = 1;
    enum StateFlag : uint32_t {
        kStatePaused = 2,
        kStateRestart = 4,
    };
    struct Segment {
        // Set on the newest segment when the trail pauses: its points stay,
        // and the ribbon breaks after it.
        bool bBreak;
        float fAge;
        Vector3 avPoints[2];
    };

    // The effects block's creator: a new instance without trail, or null.
    static ObjectPolygonTrail* Construct();

    GFXPolygonTrailInstance();
    // Releases the trail and frees the ring.
    ~GFXPolygonTrailInstance() override;

    // Another trail (or none) replaces the current one; one without auto
    // start stops the instance.
    void SetPolygonTrail(Resource* trail) override;
    void Play() override;
    // Marks the newest segment; live segments go on ageing.
    void Pause() override;
    // Drops every segment at once; the next frame empties the ring.
    void Stop() override;
    // Empties the ring and restarts the emission clock; pausing is kept.
    void Reinit() override;
    void RunOneFrame(float frameTime) override;
    bool Save(File& file) const override;
    // Reads the anchors in any case; true only when the named trail was found
    // (the previous trail is kept otherwise).
    bool Load(File& file) override;
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const override;

    // The emission step of RunOneFrame.
    void CreateSomeSegments(float frameTime);
    // Allocates a ring of the trail's maximum count (none for 0); false
    // without a ring. Expects none yet.
    bool CreateSegmentList();
    void DestroySegmentList();

    GFXPolygonTrail* GetTrail() const;
    uint32_t GetStateFlags() const { return iStateFlags; }
    bool IsPaused() const override { return (iStateFlags & kStatePaused) != 0; }
    uint16_t GetSegmentCount() const { return iSegmentCount; }
    uint16_t GetSegmentCapacity() const { return iCapacity; }
    uint16_t GetFirstSegment() const { return iFirstSegment; }
    float GetEmissionTime() const { return fEmissionTime; }
    const Segment* GetSegments() const { return aSegments; }
    // The live segment of rank `index` (oldest 0); null past the count.
    const Segment* GetSegmentAt(uint32_t index) const {
        return index < iSegmentCount ? &aSegments[(iFirstSegment + index) % iCapacity] : nullptr;
    }

private:
    // The anchors in global space (as they are without a transform).
    void GetGlobalAnchors(Vector3& a0, Vector3& a1) const;
    void ClearRing() {
        iSegmentCount = 0;
        iFirstSegment = 0;
        fEmissionTime = 0.0f;
    }

    uint32_t iStateFlags = 0;
    Segment* aSegments = nullptr;
    uint16_t iCapacity = 0;
    uint16_t iSegmentCount = 0;
    uint16_t iFirstSegment = 0;
    float fEmissionTime = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
