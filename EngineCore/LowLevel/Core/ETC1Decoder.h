// ETC1Decoder: software decoding of ETC1 textures into width × height pixels of
// red, green, blue and alpha (255) bytes.
//
// Blocks are 64-bit big-endian words covering 4 × 4 pixels, stored row of blocks
// by row of blocks. Each block is split into two 2 × 4 or 4 × 2 halves, each with
// a base colour (individual 4-bit colours, or a 5-bit colour and a 3-bit signed
// difference) and one of eight intensity-modifier tables; each pixel adds one of
// its table's four modifiers to the base colour, clamped to 0..255.
//
// The image decoders of the core call it, so it lives here; it keeps the
// Platform namespace it was written in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace Platform {

class ETC1Decoder {
public:
    // Bytes of compressed data: 8 per 4 × 4 block, partial blocks counting whole.
    static uint64_t DataSize(uint32_t width, uint32_t height) {
        return uint64_t((width + 3) / 4) * ((height + 3) / 4) * 8;
    }
    // Decodes into `rgba` (width × height × 4 bytes). False, writing nothing, for
    // null pointers, an empty or oversized image, or data shorter than DataSize.
    static bool Decompress(const uint8_t* data, size_t dataSize, uint32_t width, uint32_t height,
                           uint8_t* rgba);

private:
    ETC1Decoder() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
