// ImageUtils::TGADecompressor: the worker thread that decodes one TGA file with
// ImageUtils::DecompressTGA (R,G,B(,A), bottom row first, at the file's own size).
// A 32-bit file needs a destination of 4 bytes per pixel, a 24-bit one 3; a
// destination too small for the file is refused before decoding.
#pragma once

#include "EngineCore/LowLevel/Core/ImageDecoderThread.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"

namespace Tarvex {
namespace EngineCore {

class ImageUtils::TGADecompressor final : public ImageDecoderThread {
public:
    TGADecompressor();
    ~TGADecompressor() override { WaitForDecode(); }
};

}  // namespace EngineCore
}  // namespace Tarvex
