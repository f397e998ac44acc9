/*
 * Packs each level-of-detail step into one 16-bit word, and writes and reads those words as byte
 * pairs beside the flags and the lightmap size. The accessors mask or shift the word that Step
 * builds, so its byte layout must change in all of them at once. Load appends to the steps already
 * held whereas Copy replaces them, so a caller wanting only the file's steps must start from an
 * empty list.
 */
#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Screen size 10 with factor 2 gives 0x020A; the default pair (127, 127) gives 0x7F7F.
constexpr uint16_t Step(uint8_t screenSize, uint8_t factor) { return uint16_t(screenSize | (factor << 8)); }

}  // namespace

void ObjectShapeEditionData::SetCustomLightmapTexCoords(bool use) {
    if (use)
        iFlags |= kFlagCustomLightmapTexCoords;
    else
        iFlags &= ~kFlagCustomLightmapTexCoords;
}

// With 4 steps held, a count of 1 removes the 3 from index 1 on. An equal count skips both
// branches and succeeds.
bool ObjectShapeEditionData::SetLODCount(uint8_t count) {
    if (count < aLODSteps.GetCount()) {
        aLODSteps.RemoveAt(count, aLODSteps.GetCount() - count);
        return true;
    }
    while (aLODSteps.GetCount() < count)
        if (aLODSteps.Add(Step(kDefaultLODValue, kDefaultLODValue)) == Array<uint16_t>::kInvalidIndex) return false;
    return true;
}

uint8_t ObjectShapeEditionData::GetLODScreenSizeAt(uint8_t index) const {
    return index < aLODSteps.GetCount() ? uint8_t(aLODSteps[index] & 0xFF) : 0;
}

uint8_t ObjectShapeEditionData::GetLODFactorAt(uint8_t index) const {
    return index < aLODSteps.GetCount() ? uint8_t(aLODSteps[index] >> 8) : 0;
}

void ObjectShapeEditionData::SetLODScreenSizeAt(uint8_t index, uint8_t screenSize) {
    if (index < aLODSteps.GetCount()) aLODSteps[index] = uint16_t((aLODSteps[index] & 0xFF00) | screenSize);
}

void ObjectShapeEditionData::SetLODFactorAt(uint8_t index, uint8_t factor) {
    if (index < aLODSteps.GetCount()) aLODSteps[index] = uint16_t((aLODSteps[index] & 0x00FF) | (factor << 8));
}

bool ObjectShapeEditionData::Save(File& file) const {
    file << kWrittenVersion << uint8_t(aLODSteps.GetCount());
    for (uint16_t step : aLODSteps) file << uint8_t(step & 0xFF) << uint8_t(step >> 8);
    file << iFlags << iCustomLightmapWidth << iCustomLightmapHeight;
    return !file.HasError();
}

bool ObjectShapeEditionData::Load(File& file) {
    const bool hadError = file.HasError();
    uint8_t version = 0;
    file >> version;
    // Versions 0 and 1 hold nothing after the version byte, so the members stay as they are.
    if (version < 2) return hadError || !file.HasError();

    uint8_t count = 0;
    file >> count;
    // Read everything first: a record cut short changes nothing.
    uint16_t steps[256];
    // A byte count reaches 255 at most, so the index stays within the 256 slots.
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t screenSize = 0, factor = 0;
        file >> screenSize >> factor;
        steps[i] = Step(screenSize, factor);
    }
    // Seeded with the current values, so a version 2 record leaves them unchanged.
    uint32_t flags = iFlags;
    uint16_t width = iCustomLightmapWidth, height = iCustomLightmapHeight;
    if (version >= 3) file >> flags >> width >> height;
    if (!hadError && file.HasError()) return false;

    uint32_t kept = 0;
    // With 250 steps held and 10 read, 5 are added and 5 are dropped with a warning; the load
    // still succeeds.
    for (; kept < count && aLODSteps.GetCount() < kMaxLODCount; ++kept)
        if (aLODSteps.Add(steps[kept]) == Array<uint16_t>::kInvalidIndex) break;
    if (kept < count)
        Log::WarningF(Log::kLoadSave, "Shape edition data: %u level-of-detail steps dropped", unsigned(count - kept));
    iFlags = flags;
    iCustomLightmapWidth = width;
    iCustomLightmapHeight = height;
    return true;
}

bool ObjectShapeEditionData::Copy(const ObjectShapeEditionData& other) {
    if (&other == this) return true;
    // The steps go first because only they can fail; the flags and size are then still the old
    // ones.
    if (!aLODSteps.Copy(other.aLODSteps)) return false;
    iFlags = other.iFlags;
    iCustomLightmapWidth = other.iCustomLightmapWidth;
    iCustomLightmapHeight = other.iCustomLightmapHeight;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
