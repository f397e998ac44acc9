// BMP decoding of arbitrary bytes at the size its header declares.
#include <vector>

#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

using Tarvex::EngineCore::ImageUtils;

// Takes the width and height from the header bytes, refuses unusable or oversized pairs, and
// decodes into a buffer of exactly three bytes per pixel.
TVX_FUZZ_TARGET(image_bmp) {
    // The height field ends at byte 25, so 26 bytes are needed.
    if (size < 26) return 0;
    auto read32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    const uint32_t w = read32(18), h = read32(22);
    if (ImageUtils::ImageBytes(w, h, 3) == 0 || uint64_t(w) * h > (1u << 18)) return 0;
    std::vector<uint8_t> out(size_t(w) * h * 3);
    ImageUtils::DecompressBMP(data, uint32_t(size), w, h, out.data());
    return 0;
}
