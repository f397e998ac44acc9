// HUDReference: a checked reference to a HUD component, action or timer, a
// scene object (by its AI token) or a user (by its identifier plus one, as 0
// is a user's identifier and none here): its kind and its identifier, never
// its address.
//
// Identifiers come from one process-wide 64-bit counter and are never reused,
// so a reference to a destroyed object resolves to nothing for ever, even when
// a new object takes the old one's memory. References that components, timers
// and the tree keep to actions stay in place when the action goes; each use
// resolves them through the tree (HUDTree::Resolve...). A plain value: no
// ownership, no allocation.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

struct HUDReference {
    enum Kind : uint8_t { kNone = 0, kElement = 1, kAction = 2, kTimer = 3, kObject = 4, kUser = 5 };
    // Identifiers fit in 56 bits, so a reference packs into 8 bytes.
    static constexpr uint64_t kIDMask = 0x00FFFFFFFFFFFFFFull;

    uint8_t kind = kNone;
    uint64_t id = 0;

    HUDReference() = default;
    constexpr HUDReference(Kind k, uint64_t i) : kind(i ? uint8_t(k) : uint8_t(kNone)), id(k != kNone ? i : 0) {}

    // A reference to `object` (an element, action or timer), none for null.
    template <typename T>
    static HUDReference To(const T* object) {
        return object ? HUDReference(T::kReferenceKind, object->GetID()) : HUDReference();
    }

    // The 8-byte form kept in action byte code and value slots: the kind in the
    // top byte, the identifier below it. Unpack gives none for unknown kinds.
    uint64_t Pack() const { return uint64_t(kind) << 56 | (id & kIDMask); }
    static HUDReference Unpack(uint64_t packed) {
        const uint8_t k = uint8_t(packed >> 56);
        return k <= kUser ? HUDReference(Kind(k), packed & kIDMask) : HUDReference();
    }

    bool IsNone() const { return kind == kNone; }
    bool operator==(const HUDReference& o) const { return kind == o.kind && id == o.id; }
    bool operator!=(const HUDReference& o) const { return !(*this == o); }
};

}  // namespace EngineCore
}  // namespace Tarvex
