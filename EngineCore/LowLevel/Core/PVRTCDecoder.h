// PVRTCDecoder: software decoding of PVRTC (version 1) textures, 4 and 2 bits per
// pixel, into width × height pixels of red, green, blue and alpha bytes.
//
// Blocks are 64 bits (a 32-bit modulation word, then a 32-bit colour word, both
// little-endian) covering 4 × 4 pixels (4 bpp) or 8 × 4 pixels (2 bpp), stored
// in Morton order. Each block carries two low-precision colours A and B; every
// pixel takes both bilinearly interpolated from the four nearest block centres
// (wrapping around the texture) and blends them by its modulation value.
//
// Sides are padded to a power of two of at least two blocks, as the format
// requires; the source must hold the padded image's blocks (DataSize), and only
// the top-left width × height pixels are written.
//
// The image decoders of the core call it, so it lives here; it keeps the
// Platform namespace it was written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace Platform {

class PVRTCDecoder {
public:
    // Bytes of compressed data for an image of that size; 0 for an empty size.
    static uint64_t DataSize(uint32_t width, uint32_t height, bool twoBitMode);
    // Decodes into `rgba` (width × height × 4 bytes). False, writing nothing, for
    // null pointers, an empty or oversized image, or data shorter than DataSize.
    static bool Decompress(const uint8_t* data, size_t dataSize, bool twoBitMode, uint32_t width,
                           uint32_t height, uint8_t* rgba);

private:
    PVRTCDecoder() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
