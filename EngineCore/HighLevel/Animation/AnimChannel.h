// AnimChannel: one animated thing of a clip (the object or one skeleton
// joint): a name and at most one track per track type, with a mask of the
// types present. The clip keys its channels by the CRC-32 of their names.
//
// The channel section nests one curve section per track; its track count is
// bounded by the section's bytes and track types of 32 or more (which no mask
// bit can carry) are skipped, their curve consumed, with a warning.
// Not thread-safe: the owner serialises access.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class AnimChannel {
public:
    using TrackTable = IntegerHashTable<AnimTrack, kMemTagAnimations>;
    // Track types a mask bit can stand for.
    static constexpr uint32_t kMaxTrackType = 31;

    // Sets the name only (the clip's key is not touched).
    void SetName(const String& name) { sName = name; }
    const String& GetName() const { return sName; }
    uint32_t GetTrackMask() const { return iTrackMask; }
    // Adds an empty track (key type 0); false when the type is present or past 31.
    bool AddTrack(uint32_t type);
    AnimTrack* GetTrack(uint32_t type) { return oTracks.GetValue(type); }
    const AnimTrack* GetTrack(uint32_t type) const { return oTracks.GetValue(type); }
    const TrackTable& GetTracks() const { return oTracks; }
    void RemoveAllTracks() {
        iTrackMask = 0;
        oTracks.RemoveAll(true);
    }
    // Deep copies of the other's mask, tracks and name.
    void Copy(const AnimChannel& other);
    bool Optimize();
    bool Scale(float factor);
    uint32_t ComputeSystemMemoryUsed() const;

    // The channel section; true in every case (a section that cannot be
    // entered reads or writes nothing).
    bool Load(File& file, uint8_t version);
    bool Save(File& file) const;

private:
    uint32_t iTrackMask = 0;
    TrackTable oTracks;
    String sName;
};

}  // namespace EngineCore
}  // namespace Tarvex
