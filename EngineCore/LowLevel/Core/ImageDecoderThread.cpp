/*
 * Holds the two buffers of one background image decode and runs that decode on the worker thread.
 * The owner's thread fills the fields through the two Allocate methods, which refuse while the
 * worker runs. Run reads the same fields without a lock, so they must be set before the thread
 * starts. The result travels back in bSucceeded, and the destructor waits before it frees.
 */
#include "EngineCore/LowLevel/Core/ImageDecoderThread.h"

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

ImageDecoderThread::~ImageDecoderThread() {
    // The decode may still use both buffers: wait for it, however long it takes.
    WaitForDecode();
    if (pSource) TVX_FREE(pSource, iSourceSize);
    if (pDestination) TVX_FREE(pDestination, size_t(iDestinationSize));
}

uint8_t* ImageDecoderThread::AllocateSource(uint32_t size) {
    // A second block would lose the first, so an existing one makes the call fail. The size is
    // stored together with the pointer because the destructor hands both to TVX_FREE.
    if (pSource || size == 0 || IsRunning()) return nullptr;
    pSource = static_cast<uint8_t*>(TVX_MALLOC(size, kMemTagTextures));
    if (pSource) iSourceSize = size;
    return pSource;
}

uint8_t* ImageDecoderThread::AllocateDestination(uint32_t width, uint32_t height,
                                                 uint32_t bytesPerPixel) {
    const uint64_t bytes = ImageUtils::ImageBytes(width, height, bytesPerPixel);
    if (pDestination || bytes == 0 || IsRunning()) return nullptr;
    pDestination = static_cast<uint8_t*>(TVX_MALLOC(size_t(bytes), kMemTagTextures));
    if (!pDestination) return nullptr;
    iDestinationSize = bytes;
    iWidth = width;
    iHeight = height;
    iBytesPerPixel = bytesPerPixel;
    return pDestination;
}

int32_t ImageDecoderThread::Run() {
    bSucceeded = false;
    const uint32_t outputBytesPerPixel = pSource ? fOutputBytes(pSource, iSourceSize) : 0;
    if (!pSource || !pDestination || outputBytesPerPixel == 0 ||
        ImageUtils::ImageBytes(iWidth, iHeight, outputBytesPerPixel) > iDestinationSize) {
        Log::WarningF(Log::kLoadSave, "Image decoder: no room for a %ux%u image of %u bytes per pixel",
                      iWidth, iHeight, outputBytesPerPixel);
        // A refused image also returns 0, so only bSucceeded tells it from a finished decode.
        return 0;
    }
    try {
        bSucceeded = fDecode(pSource, iSourceSize, iWidth, iHeight, pDestination);
    } catch (...) {
        Log::Error(Log::kLoadSave, "Image decoder: exception while decoding");
        bSucceeded = false;
        return 1;
    }
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
