/*
 * Keeps the latest frame under a mutex: StoreImage replaces it and the two CaptureGet queries read
 * it, a zero size meaning no image. CaptureStart and CaptureStop call the platform hooks and
 * maintain the started flag, which both queries test before locking.
 */
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

VIDDeviceThread::~VIDDeviceThread() {
    // Set before the wait, since Run leaves its loop on this flag.
    bStop.store(true, std::memory_order_release);
    StopAndWait(kDestroyWaitMilliseconds);
    oMutex.Lock();
    FreeImage();
    oMutex.Unlock();
}

bool VIDDeviceThread::CaptureStart() {
    if (!IsCaptureStarted()) bCaptureStarted.store(InternalCaptureStart(), std::memory_order_release);
    return IsCaptureStarted();
}

void VIDDeviceThread::CaptureStop() {
    if (!IsCaptureStarted()) return;
    InternalCaptureStop();
    bCaptureStarted.store(false, std::memory_order_release);
    // A restarted capture must not show the last frame of the previous one.
    oMutex.Lock();
    // Only the size is cleared; the buffer and its capacity stay for the next capture.
    iImageWidth = iImageHeight = 0;
    oMutex.Unlock();
}

bool VIDDeviceThread::CaptureGetImageSize(uint16_t& width, uint16_t& height) {
    width = height = 0;
    if (!IsCaptureStarted()) return false;
    oMutex.Lock();
    width = iImageWidth;
    height = iImageHeight;
    oMutex.Unlock();
    return width && height;
}

bool VIDDeviceThread::CaptureGetImageData(uint8_t* destination, uint16_t width, uint16_t height) {
    if (!destination || !IsCaptureStarted()) return false;
    oMutex.Lock();
    // Compared under the same lock as the copy: a buffer for 640 × 480 holds 921600 bytes, and a
    // 1280 × 720 frame stored meanwhile would need 2764800.
    const bool same = iImageWidth && iImageHeight && iImageWidth == width && iImageHeight == height;
    if (same) std::memcpy(destination, pImage, size_t(width) * height * 3);
    oMutex.Unlock();
    if (same) iImageReads.fetch_add(1, std::memory_order_acq_rel);
    return same;
}

bool VIDDeviceThread::StoreImage(uint16_t width, uint16_t height, const uint8_t* pixels) {
    if (!pixels || !width || !height || width > kMaxImageSide || height > kMaxImageSide) return false;
    // At most 4096 × 4096 × 3 = 50331648, well within 32 bits.
    const uint32_t bytes = uint32_t(width) * height * 3;
    oMutex.Lock();
    if (bytes > iImageCapacity) {
        // Allocated before the old buffer is freed, so a failure leaves the previous image intact.
        uint8_t* grown = static_cast<uint8_t*>(TVX_MALLOC(bytes, kMemTagDefault));
        if (!grown) {
            oMutex.Unlock();
            return false;
        }
        FreeImage();
        pImage = grown;
        iImageCapacity = bytes;
    }
    std::memcpy(pImage, pixels, bytes);
    iImageWidth = width;
    iImageHeight = height;
    oMutex.Unlock();
    return true;
}

int32_t VIDDeviceThread::Run() {
    while (!bStop.load(std::memory_order_acquire) && !IsStopRequested()) {
        Sleep(100);
        // Testing between the two sleeps keeps the reaction to a stop near 100 ms instead of 200.
        if (bStop.load(std::memory_order_acquire) || IsStopRequested()) break;
        Sleep(100);
    }
    return 0;
}

// Callers hold oMutex.
void VIDDeviceThread::FreeImage() {
    if (pImage) TVX_FREE(pImage, iImageCapacity);
    pImage = nullptr;
    iImageCapacity = 0;
    iImageWidth = iImageHeight = 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
