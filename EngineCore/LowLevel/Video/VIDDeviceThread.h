// VIDDeviceThread: the platform side of the video capture device.
//
// It starts and stops the camera and keeps the latest captured image (3 bytes
// per pixel, red first, rows of width pixels) under its mutex, so a platform
// capture may fill it from a thread of its own while the main thread and the
// vision thread read it. The camera itself is reached through the two
// Internal* hooks; this platform has no camera capture, so the base class
// answers that capture cannot start, and every query then answers that nothing
// is captured. A platform part (tests have one) derives from it, starts in
// InternalCaptureStart and hands each frame to StoreImage.
//
// The worker (Run) is started only by a platform part that wants one; it polls
// the stop flag every 100 ms. The destructor stops it and waits for it. A
// subclass whose Run uses its own members stops the worker in its own
// destructor first (see Thread).
//
// Threads: every member may be called from any thread; the image is guarded by
// the mutex and the flags are atomics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"

namespace Tarvex {
namespace EngineCore {

class VIDDeviceThread : public Thread {
public:
    // Largest image side a platform part may store.
    static constexpr uint16_t kMaxImageSide = 4096;

    VIDDeviceThread() = default;
    ~VIDDeviceThread() override;

    // Platform parts live in the counted heap; the sized delete returns the
    // dynamic type's size (null when memory runs out, without throwing).
    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

    // Starts the platform capture unless started; answers whether it runs.
    bool CaptureStart();
    // Stops the platform capture when started and forgets the latest image.
    void CaptureStop();
    bool IsCaptureStarted() const { return bCaptureStarted.load(std::memory_order_acquire); }

    // The size of the latest image; 0 × 0 and false while nothing is captured.
    bool CaptureGetImageSize(uint16_t& width, uint16_t& height);
    // Copies the latest image into `destination` when it is width × height
    // (the size the caller sized its buffer for); false, copying nothing,
    // while nothing is captured or when the image has changed size since.
    bool CaptureGetImageData(uint8_t* destination, uint16_t width, uint16_t height);

    // How many images CaptureGetImageData has handed out.
    uint32_t GetImageReadCount() const { return iImageReads.load(std::memory_order_acquire); }

    // The image mutex, for a platform part that works on the image in place.
    void Lock() { oMutex.Lock(); }
    void Unlock() { oMutex.Unlock(); }

protected:
    // Opens the camera; false on this platform.
    virtual bool InternalCaptureStart() { return false; }
    // Closes the camera; nothing on this platform.
    virtual void InternalCaptureStop() {}
    // Replaces the latest image by width × height pixels of 3 bytes (any thread).
    // False, keeping the old image, for a null source, an empty size, a side
    // above kMaxImageSide or a failed allocation.
    bool StoreImage(uint16_t width, uint16_t height, const uint8_t* pixels);
    // Polls the stop flag in 100 ms steps until it is set.
    int32_t Run() override;

    std::atomic<bool> bStop{false};
    Timer oTimer;

private:
    void FreeImage();

    std::atomic<bool> bCaptureStarted{false};
    std::atomic<uint32_t> iImageReads{0};
    Thread::Mutex oMutex;
    uint8_t* pImage = nullptr;  // guarded by oMutex
    uint32_t iImageCapacity = 0;
    uint16_t iImageWidth = 0;
    uint16_t iImageHeight = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
