// DDS decoding (uncompressed and DXT1/3/5 blocks) of arbitrary bytes, and the raw
// DXT decoders over whatever follows the header.
#include <vector>

#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

using Tarvex::EngineCore::ImageUtils;

// Lets the header choose the size, then runs the whole-file decoder and the three block decoders
// over one shared output buffer of four bytes per pixel.
TVX_FUZZ_TARGET(image_dds) {
    uint32_t w = 0, h = 0, bpp = 0, format = 0, mips = 0;
    if (!ImageUtils::ReadHeaderInfosDDS(data, uint32_t(size), w, h, bpp, format, mips)) return 0;
    if (ImageUtils::ImageBytes(w, h, 4) == 0 || uint64_t(w) * h > (1u << 18)) return 0;
    std::vector<uint8_t> out(size_t(w) * h * 4);
    ImageUtils::DecompressDDS(data, uint32_t(size), w, h, out.data());
    // The buffer has only h rows, so the decoder has to refuse this height before writing.
    ImageUtils::DecompressDDS(data, uint32_t(size), w, h + 1, out.data());
    // 65536 x 4 is within the pixel limit, but its width would become 0 as a uint16_t.
    if (w <= 0xFFFF && h <= 0xFFFF) {
        const uint8_t* blocks = data + 128;
        const uint32_t avail = uint32_t(size - 128);
        ImageUtils::DecompressDXT1(uint16_t(w), uint16_t(h), blocks, avail, out.data());
        ImageUtils::DecompressDXT3(uint16_t(w), uint16_t(h), blocks, avail, out.data());
        ImageUtils::DecompressDXT5(uint16_t(w), uint16_t(h), blocks, avail, out.data());
    }
    return 0;
}
