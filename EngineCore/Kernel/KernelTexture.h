// KernelTexture: what the world needs of a texture resource (type 1) it fills
// itself: a 24-bit colour texture made from pixels in memory.
//
// The texture resource class derives from it; a type-1 resource without it is
// treated as no texture.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class KernelTexture {
public:
    // Fills the texture from width x height pixels of 3 bytes, red first
    // (usage 0 with pixels), stored in `dataFormat`; false on failure.
    virtual bool CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                               const uint8_t* data, uint8_t dataFormat, bool compress) = 0;

protected:
    virtual ~KernelTexture() {}
};

}  // namespace EngineCore
}  // namespace Tarvex
