// ImageDecoderThread: a worker thread that decodes one image file held in memory,
// once, and stops. Textures hand a file's bytes to one and finish loading in a
// later frame, after IsRunning has turned false.
//
// The decoder owns both buffers: the owner asks it for them (AllocateSource,
// AllocateDestination), fills the source, calls Start, and touches neither buffer
// until IsRunning reads false; then it reads the destination and Succeeded. The
// destructor waits for a running decode (polling every 10 ms) and frees both
// buffers, so an owner may destroy a decoder at any time.
//
// A decode runs only when the destination holds the image in the decoder's
// output layout; any failure, or an exception inside the decoder, leaves
// Succeeded false, and the destination must then not be used.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class ImageDecoderThread : public Thread {
public:
    // Frees both buffers after WaitForDecode (see there).
    ~ImageDecoderThread() override;

    // A source block of `size` bytes for the owner to fill; null when it cannot be
    // had or one is already allocated.
    uint8_t* AllocateSource(uint32_t size);
    // The destination for a width × height image of `bytesPerPixel` (memory tag
    // "Textures"); null when it cannot be had, the size is 0 or too large, or one
    // is already allocated.
    uint8_t* AllocateDestination(uint32_t width, uint32_t height, uint32_t bytesPerPixel);

    const uint8_t* GetSource() const { return pSource; }
    uint32_t GetSourceSize() const { return iSourceSize; }
    uint8_t* GetDestination() const { return pDestination; }
    uint32_t GetWidth() const { return iWidth; }
    uint32_t GetHeight() const { return iHeight; }
    uint32_t GetBytesPerPixel() const { return iBytesPerPixel; }
    // The decode's result; meaningful once IsRunning reads false after Start.
    bool Succeeded() const { return bSucceeded; }

    static constexpr uint32_t kWaitStepMilliseconds = 10;

protected:
    using DecodeFunction = bool (*)(const uint8_t* src, uint32_t srcSize, uint32_t width,
                                    uint32_t height, uint8_t* dst);
    // Bytes per pixel the decoder will write for that source.
    using OutputBytesFunction = uint32_t (*)(const uint8_t* src, uint32_t srcSize);

    ImageDecoderThread(DecodeFunction decode, OutputBytesFunction outputBytes)
        : fDecode(decode), fOutputBytes(outputBytes) {}

    // Decodes when the destination fits what the decoder will write; catches every
    // exception. 0 when the decoder returned, 1 when an exception escaped.
    int32_t Run() final;

    // Blocks until no decode runs, polling every kWaitStepMilliseconds. The most
    // derived destructor calls it first: a worker that is only starting still
    // reads the object's virtual table, which each base destructor rewrites.
    void WaitForDecode() const {
        while (IsRunning()) Thread::Sleep(kWaitStepMilliseconds);
    }

private:
    DecodeFunction fDecode;
    OutputBytesFunction fOutputBytes;
    uint8_t* pSource = nullptr;
    uint32_t iSourceSize = 0;
    uint8_t* pDestination = nullptr;
    uint64_t iDestinationSize = 0;
    uint32_t iWidth = 0;
    uint32_t iHeight = 0;
    uint32_t iBytesPerPixel = 0;
    // Written by the worker before it clears the running flag, read after.
    bool bSucceeded = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
