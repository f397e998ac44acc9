// ImageUtils::JPGDecompressor: the worker thread that decodes one JPEG file with
// ImageUtils::DecompressJPG (R,G,B, bottom row first, resampled to the
// destination's size). Its destination holds 3 bytes per pixel.
#pragma once

#include "EngineCore/LowLevel/Core/ImageDecoderThread.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Tarvex {
namespace EngineCore {

class ImageUtils::JPGDecompressor final : public ImageDecoderThread {
public:
    JPGDecompressor();
    ~JPGDecompressor() override { WaitForDecode(); }

    // 3 × width × height bytes for AllocateDestination.
    uint8_t* AllocateDestination(uint32_t width, uint32_t height) {
        return ImageDecoderThread::AllocateDestination(width, height, 3);
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
