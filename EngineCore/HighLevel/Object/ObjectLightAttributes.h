// ObjectLightAttributes: the light block (type bit 0x4): a type (1 point, 2
// directional), a colour, flags and a base range that follows the scale of the
// owner and its ancestors.
//
// Flags: 0x1 dynamic, 0x4 active, 0x2 kept on dynamic lights only, 0x20 kept on
// static lights only (and then two static values travel with the record), 0x8,
// 0x10 and 0x40 restrict which objects the light reaches. The block keeps,
// copies and saves every bit; Save drops the bit its kind does not keep.
//
// Record section: type, colour, flags, then the two static values when flag
// 0x20 is set (versions above 23). Version 23 and below clear 0x20; version 17
// and below also set active. The range is neither saved nor copied.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"

namespace Tarvex {
namespace EngineCore {

class ObjectLightAttributes : public ObjectAttributes {
public:
    enum LightType : uint32_t { kTypeNone = 0, kTypePoint = 1, kTypeDirectional = 2 };
    enum Flag : uint32_t {
        kFlagDynamic = 0x1,
        kFlagDynamicOnly = 0x2,
        kFlagActive = 0x4,
        kFlagParentOnly = 0x8,
        kFlagParentSubtreeOnly = 0x10,
        kFlagStaticValues = 0x20,
        kFlagUnrestricted = 0x40,
    };

    ObjectLightAttributes() = default;

    bool Load(File& file, uint8_t version) override;
    // First drops, in the block too, the bit its kind does not keep.
    bool Save(File& file) const override;
    // Type, flags, colour and the two static values.
    bool Copy(const Object* source) override;
    // A point light: the cube of half extent GetRange around the owner's global
    // position. Any other type: the zero box and false.
    bool ComputeBoundingBox(Box& box) const override;

    void SetType(LightType type) { iType = type; }
    LightType GetType() const { return LightType(iType); }
    // Does nothing: the renderer reads the type when it draws.
    void OnTypeChanged() {}
    // The range times, for the owner and each ancestor, the mean of its scale.
    float GetRange() const;

    float fRange = 1.0f;
    uint32_t iFlags = 0;
    GFXColor oColor = GFXColor(0xFFFFFFFFu);
    float fStaticValue1 = 1.0f;
    float fStaticValue2 = 0.3f;

private:
    uint32_t iType = kTypeNone;
};

}  // namespace EngineCore
}  // namespace Tarvex
