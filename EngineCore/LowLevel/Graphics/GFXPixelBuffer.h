// GFXPixelBuffer: a block of pixels in system memory with a pixel count and a
// pixel format: what screenshots and frame-buffer read-backs land in. It has no
// device copy; a lock only hands out an address and records its mode.
//
// Promises:
// - Only formats 1..4 are made (3 or 4 bytes per pixel, tightly packed); any
//   other is refused by Create with "Unknown pixel buffer pixel format".
// - Sizes are computed in size_t with overflow checks.
// - Lock never hands out an address outside the data: a range ending past the
//   pixel count is refused with a warning.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/RefCounter.h"

namespace Tarvex {
namespace EngineCore {

class GFXPixelBuffer : public RefCounter {
public:
    enum PixelFormat : uint32_t {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatRGBA = 2,
        kFormatBGR = 3,
        kFormatBGRA = 4,
    };
    enum LockMode : uint32_t { kLockNone = 0, kLockRead = 1, kLockWrite = 2, kLockReadWrite = 3 };

    // A buffer of `pixelCount` pixels of `format`. False (with an error) for an
    // unknown format (no data) or when the data cannot be allocated; the buffer
    // is then still handed out, without data, for the caller to release.
    static bool Create(uint32_t pixelCount, uint32_t format, GFXPixelBuffer** buffer);
    // Bytes per pixel of a format; 0 for an unknown one.
    static uint32_t GetFormatBytesPerPixel(uint32_t format);

    // Locks `count` pixels from `first` (count 0: the rest of the buffer). False for
    // an empty buffer (warned) or a range past the pixel count (warned).
    bool Lock(uint32_t mode, uint32_t first, uint32_t count);
    void Unlock() {
        iLockMode = kLockNone;
        pLockedData = nullptr;
    }
    uint8_t* GetLockedData() const { return pLockedData; }

    bool AllocPixelData();
    void FreePixelData();

    uint32_t GetPixelCount() const { return iPixelCount; }
    uint32_t GetBytesPerPixel() const { return iBytesPerPixel; }
    uint32_t GetPixelFormat() const { return iPixelFormat; }
    uint32_t GetLockMode() const { return iLockMode; }
    size_t GetDataSize() const { return iDataSize; }
    const uint8_t* GetData() const { return pData; }

protected:
    GFXPixelBuffer() = default;
    ~GFXPixelBuffer() override { FreePixelData(); }

private:
    uint32_t iPixelCount = 0;
    uint32_t iBytesPerPixel = 0;
    uint32_t iPixelFormat = kFormatNone;
    uint32_t iLockMode = kLockNone;
    uint8_t* pData = nullptr;
    uint8_t* pLockedData = nullptr;
    size_t iDataSize = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
