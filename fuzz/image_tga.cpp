// TGA decoding of arbitrary bytes: at the header's own size (the full decode
// path) and at a size the header does not have (refused).
#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

using Tarvex::EngineCore::ImageUtils;

TVX_FUZZ_TARGET(image_tga) {
    uint32_t w = 0, h = 0, bpp = 0;
    if (!ImageUtils::ReadHeaderInfosTGA(data, uint32_t(size), w, h, bpp)) return 0;
    if (ImageUtils::ImageBytes(w, h, 4) == 0 || uint64_t(w) * h > (1u << 18)) return 0;
    uint8_t* out = ::Tarvex::Fuzz::ReusedOutput(size_t(w) * h * 4);
    ImageUtils::DecompressTGA(data, uint32_t(size), w, h, out);
    ImageUtils::DecompressTGA(data, uint32_t(size), w + 1, h, out);
    return 0;
}
