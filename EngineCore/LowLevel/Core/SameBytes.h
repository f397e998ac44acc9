// SameBytes: whether two objects of N bytes hold the same bytes, for the
// per-draw checks that compare a small kept copy with what is there now.
//
// Word by word with one branch at the end: a memcmp call per draw costs more
// than the compare itself, and a branch per field mispredicts once anything
// changes. Bytes, not values: a float zero of the other sign or a different
// padding byte reads as a change, so callers compare objects without padding
// and treat a false "changed" as a cost, never as a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

// Inline: a call would cost as much as the compare.
template <size_t N>
inline bool SameBytes(const void* a, const void* b) {
    const unsigned char* x = static_cast<const unsigned char*>(a);
    const unsigned char* y = static_cast<const unsigned char*>(b);
    uint64_t differ = 0;
    size_t i = 0;
#pragma GCC unroll 16
    for (; i + 8 <= N; i += 8) {
        uint64_t u, v;
        std::memcpy(&u, x + i, 8);
        std::memcpy(&v, y + i, 8);
        differ |= u ^ v;
    }
    for (; i + 4 <= N; i += 4) {
        uint32_t u, v;
        std::memcpy(&u, x + i, 4);
        std::memcpy(&v, y + i, 4);
        differ |= u ^ v;
    }
    for (; i < N; ++i) differ |= uint64_t(x[i] ^ y[i]);
    return differ == 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
