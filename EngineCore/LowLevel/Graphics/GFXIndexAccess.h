// Reading and writing one index of a locked index buffer's bytes, whatever its
// index size (2 or 4 bytes, little-endian like the rest of the engine's data).
#pragma once

#include <cstdint>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

inline uint32_t GFXReadIndex(const uint8_t* data, uint8_t indexSize, uint32_t k) {
    if (indexSize == 2) {
        uint16_t v;
        std::memcpy(&v, data + 2 * size_t(k), 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, data + 4 * size_t(k), 4);
    return v;
}

inline void GFXWriteIndex(uint8_t* data, uint8_t indexSize, uint32_t k, uint32_t value) {
    if (indexSize == 2) {
        const uint16_t v = uint16_t(value);
        std::memcpy(data + 2 * size_t(k), &v, 2);
    } else {
        std::memcpy(data + 4 * size_t(k), &value, 4);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
