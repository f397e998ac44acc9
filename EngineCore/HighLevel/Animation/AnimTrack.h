// AnimTrack: one animation curve under a track type of its channel
// (translation, rotation or scale); loading and saving are the curve's.
// Not thread-safe: the owner serialises access.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Animation/AnimCurve.h"

namespace Tarvex {
namespace EngineCore {

class AnimTrack {
public:
    enum Type : uint32_t { kTrackTypeTranslation = 1, kTrackTypeRotation = 2, kTrackTypeScale = 3 };

    AnimCurve& GetCurve() { return oCurve; }
    const AnimCurve& GetCurve() const { return oCurve; }
    bool Load(File& file, uint8_t version) { return oCurve.Load(file, version); }
    bool Save(File& file) const { return oCurve.Save(file); }

private:
    AnimCurve oCurve;
};

}  // namespace EngineCore
}  // namespace Tarvex
