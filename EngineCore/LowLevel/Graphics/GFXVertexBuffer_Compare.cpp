// GFXVertexBuffer::Compare: the vertex equality the mesh clean-up welds by.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// A format's comparison: `floats` floats from byte 0, then `bytes` bytes that
// must be identical, then `tailFloats` floats.
struct Comparison {
    uint8_t floats;
    uint8_t bytes;
    uint8_t tailFloats;
};

constexpr Comparison kComparisons[GFXVertexBuffer::kFormatCount] = {
    {0, 0, 0},   // 0: none
    {8, 0, 0},   // 1: P N T0
    {8, 8, 0},   // 2: P N T0 W J
    {0, 4, 0},   // 3: C
    {0, 0, 0},   // 4: never
    {3, 4, 0},   // 5: P C
    {3, 4, 2},   // 6: P C T0
    {2, 0, 0},   // 7: T0
    {0, 0, 0},   // 8: never
    {10, 0, 0},  // 9: P N T0 T1
    {10, 8, 0},  // 10: P N T0 T1 W J
    {0, 0, 0},   // 11..15: never
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
};

inline bool FloatsMatch(const uint8_t* a, const uint8_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        float x, y;
        std::memcpy(&x, a + 4 * i, 4);
        std::memcpy(&y, b + 4 * i, 4);
        if (!(std::fabs(x - y) < 0.001f)) return false;
    }
    return true;
}
}  // namespace

bool GFXVertexBuffer::HasComparison(uint8_t format) {
    if (format >= kFormatCount) return false;
    const Comparison& c = kComparisons[format];
    return c.floats + c.bytes + c.tailFloats != 0;
}

bool GFXVertexBuffer::Compare(uint32_t a, uint32_t b) const {
    if (!pData || a >= iVertexCount || b >= iVertexCount || !HasComparison(iVertexFormat)) return false;
    const Comparison& c = kComparisons[iVertexFormat];
    const uint8_t* va = pData + size_t(a) * iStride;
    const uint8_t* vb = pData + size_t(b) * iStride;
    if (!FloatsMatch(va, vb, c.floats)) return false;
    const uint32_t byteStart = 4u * c.floats;
    if (c.bytes && std::memcmp(va + byteStart, vb + byteStart, c.bytes) != 0) return false;
    return FloatsMatch(va + byteStart + c.bytes, vb + byteStart + c.bytes, c.tailFloats);
}

}  // namespace EngineCore
}  // namespace Tarvex
