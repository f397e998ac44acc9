// PVR decoding (PVRTC 2 and 4 bpp, ETC1) of arbitrary bytes, and the platform
// decoders directly over the data after the header.
#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ETC1Decoder.h"
#include "EngineCore/LowLevel/Core/PVRTCDecoder.h"

using Tarvex::EngineCore::ImageUtils;

TVX_FUZZ_TARGET(image_pvr) {
    uint32_t w = 0, h = 0, bpp = 0;
    if (!ImageUtils::ReadHeaderInfosPVR(data, uint32_t(size), w, h, bpp)) return 0;
    if (ImageUtils::ImageBytes(w, h, 4) == 0 || uint64_t(w) * h > (1u << 18)) return 0;
    uint8_t* out = ::Tarvex::Fuzz::ReusedOutput(size_t(w) * h * 4);
    ImageUtils::DecompressPVR(data, uint32_t(size), w, h, out);
    const uint8_t* body = data + 52;
    const size_t avail = size - 52;
    Tarvex::Platform::PVRTCDecoder::Decompress(body, avail, true, w, h, out);
    Tarvex::Platform::PVRTCDecoder::Decompress(body, avail, false, w, h, out);
    Tarvex::Platform::ETC1Decoder::Decompress(body, avail, w, h, out);
    return 0;
}
