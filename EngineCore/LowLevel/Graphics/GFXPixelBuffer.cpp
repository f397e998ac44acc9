/*
 * Allocates a block of tightly packed pixels and hands out addresses into it. Creation sets the
 * pixel count, format and pixel size before it allocates, because the byte size is the product of
 * the first and the last. A lock turns a pixel range into a byte address inside that block and
 * records the mode. Freeing the data also drops that address and the mode, so a lock does not
 * outlive its block.
 */
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

uint32_t GFXPixelBuffer::GetFormatBytesPerPixel(uint32_t format) {
    switch (format) {
        case kFormatRGB:
        case kFormatBGR:
            return 3;
        case kFormatRGBA:
        case kFormatBGRA:
            return 4;
        default:
            return 0;
    }
}

bool GFXPixelBuffer::Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer** buffer) {
    GFXPixelBuffer* made = new GFXPixelBuffer();
    if (buffer) *buffer = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate pixel buffer");
        return false;
    }
    bool ok = false;
    const uint32_t bytesPerPixel = GetFormatBytesPerPixel(format);
    if (bytesPerPixel == 0) {
        // The buffer stays without data rather than with a size nobody set.
        Log::Error(Log::kNone, "Unknown pixel buffer pixel format");
    } else {
        made->iPixelCount = pixelCount;
        made->iPixelFormat = format;
        made->iBytesPerPixel = bytesPerPixel;
        ok = made->AllocPixelData();
    }
    if (!buffer) made->Release();
    return ok;
}

bool GFXPixelBuffer::AllocPixelData() {
    // The old block goes first, so a failed allocation leaves no data, size 0 and no lock.
    FreePixelData();
    const uint64_t size = uint64_t(iPixelCount) * iBytesPerPixel;
    if (size == 0) return true;
    if (size <= uint64_t(SIZE_MAX))
        pData = static_cast<uint8_t*>(Memory::OptimizedMalloc(size_t(size), kMemTagDefault, __FILE__, __LINE__));
    if (!pData) {
        Log::Error(Log::kNone, "Not enougth memory to allocate pixel buffer data");
        return false;
    }
    iDataSize = size_t(size);
    return true;
}

void GFXPixelBuffer::FreePixelData() {
    // iDataSize still has to hold the size of this block here, so it is cleared only afterwards.
    if (pData) Memory::OptimizedFree(pData, iDataSize);
    pData = nullptr;
    pLockedData = nullptr;
    iDataSize = 0;
    iLockMode = kLockNone;
}

bool GFXPixelBuffer::Lock(uint32_t mode, uint32_t first, uint32_t count) {
    if (iPixelCount == 0) Log::Warning(Log::kDebug, "Locking an empty pixel buffer");
    // Count 0 stands for the rest of the buffer from `first`.
    if (count == 0) count = first < iPixelCount ? iPixelCount - first : iPixelCount;
    if (uint64_t(count) * iBytesPerPixel == 0 || !pData) {
        pLockedData = nullptr;
        return false;
    }
    // The sum is taken in 64 bits and cannot wrap. In a 10-pixel buffer, first 4 with count 0
    // becomes count 6 and passes; first 10 with count 0 becomes count 10, and the end at 20 is
    // refused.
    if (uint64_t(first) + count > iPixelCount) {
        Log::WarningF(Log::kDebug, "Locking pixels %u to %llu of a %u-pixel buffer", first,
                      static_cast<unsigned long long>(uint64_t(first) + count - 1), iPixelCount);
        pLockedData = nullptr;
        return false;
    }
    pLockedData = pData + size_t(first) * iBytesPerPixel;
    iLockMode = mode;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
