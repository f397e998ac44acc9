// GFXDeviceMaterialSource: a copy of the bytes of a material that the
// device's per-draw snapshot is taken from, so that a draw tells whether
// anything the snapshot depends on has changed with a few wide compares and
// one branch.
//
// The material keeps those fields in two runs: its plain data (render
// priority to Fresnel colour, written directly by callers) and its own fields
// (flags to modifiers). Both runs are copied whole, with the few fields and
// padding bytes between that the snapshot does not read: a change there only
// takes the snapshot again, which then finds it unchanged. The layout is
// checked at compile time below.
//
// It does not own or reference the material: the pointer is only compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Core/SameBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

namespace Tarvex {
namespace EngineCore {

struct GFXDeviceMaterialSource {
    // Room for each run (their exact lengths come from the material's layout).
    static constexpr size_t kPlainRoom = 32;                      // iRenderPriority to oFresnel
    static constexpr size_t kOwnRoom = 40 + 8 * sizeof(void*);    // iFlags to aModifiers

    const GFXMaterial* material = nullptr;
    // Set by Read: the copied bytes are all a snapshot depends on. Not with a
    // mapping modifier (its waves are read through it), nor with a normal or
    // specular map of another kind than a plain texture (those resolve to a
    // texture of their own, which may change).
    bool known = false;
    alignas(8) unsigned char plain[kPlainRoom] = {};
    alignas(8) unsigned char own[kOwnRoom] = {};

    // Copies both runs of `material` as they are now.
    inline void Read(const GFXMaterial& material);
    // Whether a copy was read and `material` still holds it, byte for byte.
    inline bool Matches(const GFXMaterial& material) const;

private:
    struct Layout;  // the runs' offsets and lengths in GFXMaterial
};

// GFXMaterial derives from a polymorphic class, so offsetof is only
// conditionally supported on it; GCC and Clang lay its members out in
// declaration order, which the checks below hold the runs to.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct GFXDeviceMaterialSource::Layout {
    using M = GFXMaterial;
    static constexpr size_t kPlain = offsetof(M, oFresnel) + sizeof(GFXColor) - offsetof(M, iRenderPriority);
    static constexpr size_t kOwn = offsetof(M, aModifiers) + sizeof(M::aModifiers) - offsetof(M, iFlags);
    static_assert(kPlain <= kPlainRoom && offsetof(M, iRenderPriority) < offsetof(M, iSpecularPower) &&
                      offsetof(M, iOpacityThreshold) < offsetof(M, oEmissive) &&
                      offsetof(M, oEmissive) < offsetof(M, oFresnel),
                  "the plain run runs from the render priority to the Fresnel colour");
    static_assert(kOwn <= kOwnRoom && offsetof(M, iFlags) < offsetof(M, iAddressingMode) &&
                      offsetof(M, iEffectType) < offsetof(M, aEffectParameters) &&
                      offsetof(M, aEffectParameters) < offsetof(M, aSlots) &&
                      offsetof(M, aSlots) < offsetof(M, aKinds) && offsetof(M, aKinds) < offsetof(M, aModifiers),
                  "the own run runs from the flags to the modifiers");
};

inline void GFXDeviceMaterialSource::Read(const GFXMaterial& m) {
    using M = GFXMaterial;
    material = &m;
    std::memcpy(plain, &m.iRenderPriority, Layout::kPlain);
    std::memcpy(own, &m.iFlags, Layout::kOwn);
    auto plainTexture = [&m](M::Slot slot) { return !m.aSlots[slot] || m.aKinds[slot] == M::kMapTexture; };
    known = !m.aModifiers[0] && !m.aModifiers[1] && plainTexture(M::kSlotNormal) && plainTexture(M::kSlotSpecular);
}

inline bool GFXDeviceMaterialSource::Matches(const GFXMaterial& m) const {
    // Wide loads of the material's bytes, not of fields just stored: no stall.
    return known && material == &m && SameBytes<Layout::kPlain>(plain, &m.iRenderPriority) &&
           SameBytes<Layout::kOwn>(own, &m.iFlags);
}
#pragma GCC diagnostic pop

}  // namespace EngineCore
}  // namespace Tarvex
