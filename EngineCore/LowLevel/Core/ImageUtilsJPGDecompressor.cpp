/*
 * Connects the shared decoder thread to ImageUtils::DecompressJPG, with a size callback that
 * answers three bytes per pixel for any input.
 */
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"

namespace Tarvex {
namespace EngineCore {

namespace {
uint32_t ThreeBytes(const uint8_t*, uint32_t) { return 3; }
}  // namespace

ImageUtils::JPGDecompressor::JPGDecompressor()
    : ImageDecoderThread(ImageUtils::DecompressJPG, ThreeBytes) {}

}  // namespace EngineCore
}  // namespace Tarvex
