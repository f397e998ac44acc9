#include "EngineCore/LowLevel/Core/ImageUtilsTGADecompressor.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// The decoder writes 4 bytes per pixel for a 32-bit file, else 3.
uint32_t TGAOutputBytes(const uint8_t* src, uint32_t size) { return size > 16 && src[16] == 32 ? 4 : 3; }
}  // namespace

ImageUtils::TGADecompressor::TGADecompressor()
    : ImageDecoderThread(ImageUtils::DecompressTGA, TGAOutputBytes) {}

}  // namespace EngineCore
}  // namespace Tarvex
