// VIDDevice: the kernel's video capture device.
//
// It shares one camera capture among its users by counting them (the HUD's
// video-capture elements add and release users), reports the captured image's
// size, copies the latest image into a caller's buffer, and keeps a dynamic
// texture showing the image for the renderer. The camera is the platform
// part's business (VIDDeviceThread); on this platform it never starts, so
// CaptureAddRef answers false, the size is 0 × 0 and there is no texture.
//
// Promises:
// - The texture and its upload buffer exist only while capturing and are
//   rebuilt when the image outgrows them (power-of-two sides, at least 2).
// - CaptureStop leaves the user count alone; the next CaptureAddRef restarts
//   the capture and counts on.
// - Texture or buffer failures leave the device without a texture; the next
//   CaptureGetTexture tries again.
//
// Threads: the main thread owns the device; the vision thread only reads the
// capturing flag (an atomic), the image size and the image data, which the
// platform part guards with its own mutex. The device takes no lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"

namespace Tarvex {
namespace EngineCore {

class GFXTexture;
class VIDDeviceThread;

class VIDDevice : public KernelSubsystem {
public:
    // The kernel's creator: a device over this platform's capture.
    static KernelSubsystem* Create();
    // The device in the kernel's video slot, or null.
    static VIDDevice* GetKernelDevice();

    // Takes ownership of `platform`; null uses this platform's capture part.
    explicit VIDDevice(VIDDeviceThread* platform = nullptr);
    ~VIDDevice() override;

    bool Init();
    bool IsInitialized() const { return bInitialized.load(std::memory_order_acquire); }
    VIDDevice* GetCaps() { return this; }
    // Nothing to reset; false.
    bool Reset() { return false; }
    // Stops the capture as CaptureStop does; the device stays initialised. True.
    bool ShutdownDevice();
    void Shutdown() override { ShutdownDevice(); }

    // Starts the platform capture unless capturing; answers whether capturing.
    bool CaptureStart();
    // Stops capturing, drops the texture and its buffer; the users stay counted.
    void CaptureStop();
    // Adds a user, starting the capture when needed; false (no user added)
    // when not initialised or when the capture cannot start.
    bool CaptureAddRef();
    // Removes a user; the last one stops the capture.
    void CaptureRelease();
    uint32_t GetCaptureUserCount() const { return iCaptureUsers; }
    bool IsCapturing() const { return bCapturing.load(std::memory_order_acquire); }

    // The latest image's size; false and 0 × 0 while nothing is captured.
    bool CaptureGetImageSize(uint16_t& width, uint16_t& height);
    // Copies the latest image (3 bytes per pixel) into `destination`, sized for
    // width × height as CaptureGetImageSize gave them; false while nothing is
    // captured or when the image's size has changed since.
    bool CaptureGetImageData(uint8_t* destination, uint16_t width, uint16_t height);

    // Keeps the texture fit for the image; true when a texture exists.
    bool CaptureCheckTexture();
    // Uploads the latest image into the texture; the texture (no new
    // reference) or null.
    GFXTexture* CaptureGetTexture();

    // The platform part, for tests and platform code.
    VIDDeviceThread* GetThread() const { return pThread; }

private:
    void ReleaseTexture();
    void FreeImageBuffer();

    VIDDevice(const VIDDevice&) = delete;
    VIDDevice& operator=(const VIDDevice&) = delete;

    std::atomic<bool> bInitialized{true};
    std::atomic<bool> bCapturing{false};
    VIDDeviceThread* pThread = nullptr;
    GFXTexture* pTexture = nullptr;
    uint8_t* pImageBuffer = nullptr;
    uint32_t iImageBufferSize = 0;
    uint32_t iCaptureUsers = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
