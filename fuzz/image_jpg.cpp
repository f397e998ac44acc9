// JPEG header reading and decoding of arbitrary bytes, at the image's size and at
// half of it (the resampling path).
#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

using Tarvex::EngineCore::ImageUtils;

TVX_FUZZ_TARGET(image_jpg) {
    uint32_t w = 0, h = 0;
    if (!data || !ImageUtils::ReadHeaderInfosJPG(data, uint32_t(size), w, h)) return 0;
    // Keep each run small: large declared sizes only test the codec's allocator
    // and the decode budget, and a wide or tall image of 64K pixels reaches every
    // row and column path a larger one does.
    if (w == 0 || h == 0 || uint64_t(w) * h > (1u << 16)) return 0;
    uint8_t* out = ::Tarvex::Fuzz::ReusedOutput(size_t(w) * h * 3);
    ImageUtils::DecompressJPG(data, uint32_t(size), w, h, out);
    ImageUtils::DecompressJPG(data, uint32_t(size), (w + 1) / 2, (h + 1) / 2, out);
    return 0;
}
