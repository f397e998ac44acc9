/*
 * Shares one camera capture among counted users and shows its latest image in a texture.
 * CaptureAddRef starts the platform part on demand, and CaptureRelease stops it when the last user
 * goes. For a texture, CaptureGetTexture has CaptureCheckTexture fit the texture and buffer to the
 * image, then copies the image into the buffer, converts it there if the format asks for it, and
 * uploads it. The capturing flag gates the size, data and texture queries.
 */
#include "EngineCore/LowLevel/Video/VIDDevice.h"

#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"
#include "EngineCore/LowLevel/Video/VIDDeviceThread.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The smallest power of two strictly above `side`, at least 2.
uint32_t TextureSide(uint32_t side) {
    // Equality doubles too: 480 and 511 give 512, but 512 gives 1024; 0 and 1 give 2.
    uint32_t p = 2;
    while (p <= side) p <<= 1;
    return p;
}

}  // namespace

KernelSubsystem* VIDDevice::Create() {
    VIDDevice* device = new VIDDevice();
    // The platform part's operator new answers null when memory runs out, which shows here as a
    // missing thread.
    if (device && !device->GetThread()) {
        delete device;
        return nullptr;
    }
    return device;
}

VIDDevice* VIDDevice::GetKernelDevice() {
    // The cast gives null when the slot holds another kind of subsystem.
    return dynamic_cast<VIDDevice*>(Kernel::GetInstance()->GetSubsystem(Kernel::kSlotVideoDevice));
}

VIDDevice::VIDDevice(VIDDeviceThread* platform)
    : pThread(platform ? platform : new VIDDeviceThread()) {}

VIDDevice::~VIDDevice() {
    if (IsInitialized()) CaptureStop();
    ReleaseTexture();
    FreeImageBuffer();
    // Deleted last, because CaptureStop above still calls into it.
    delete pThread;
}

bool VIDDevice::Init() {
    // The flag starts out true, so a device already accepts captures before this call.
    bInitialized.store(true, std::memory_order_release);
    return true;
}

bool VIDDevice::ShutdownDevice() {
    if (IsInitialized()) CaptureStop();
    return true;
}

bool VIDDevice::CaptureStart() {
    if (IsInitialized() && !IsCapturing() && pThread)
        bCapturing.store(pThread->CaptureStart(), std::memory_order_release);
    return IsCapturing();
}

void VIDDevice::CaptureStop() {
    // Cleared first, so other threads see the capture as ended before the platform part stops.
    bCapturing.store(false, std::memory_order_release);
    ReleaseTexture();
    FreeImageBuffer();
    if (pThread) pThread->CaptureStop();
}

bool VIDDevice::CaptureAddRef() {
    if (!IsInitialized()) return false;
    if (!IsCapturing() && !CaptureStart()) return false;
    ++iCaptureUsers;
    return true;
}

void VIDDevice::CaptureRelease() {
    // A release with no users falls through as well: the count stays 0 instead of wrapping, and
    // the capture is stopped.
    if (iCaptureUsers > 1) {
        --iCaptureUsers;
        return;
    }
    iCaptureUsers = 0;
    CaptureStop();
}

bool VIDDevice::CaptureGetImageSize(uint16_t& width, uint16_t& height) {
    if (IsInitialized() && IsCapturing() && pThread) return pThread->CaptureGetImageSize(width, height);
    width = height = 0;
    return false;
}

bool VIDDevice::CaptureGetImageData(uint8_t* destination, uint16_t width, uint16_t height) {
    if (!IsInitialized() || !IsCapturing() || !pThread) return false;
    return pThread->CaptureGetImageData(destination, width, height);
}

bool VIDDevice::CaptureCheckTexture() {
    uint16_t width = 0, height = 0;
    if (!IsCapturing() || !IsInitialized() || !pThread || !pThread->CaptureGetImageSize(width, height)) {
        ReleaseTexture();
        FreeImageBuffer();
        return false;
    }
    // A smaller image keeps the larger texture: after 640 × 480 made it 1024 × 512, 320 × 240
    // still fits.
    if (pTexture && pTexture->GetWidth() >= width && pTexture->GetHeight() >= height) return true;

    ReleaseTexture();
    FreeImageBuffer();
    pTexture = CreateTemporaryResourceOf<GFXTexture>(ResourceContext::GetFactory(), Resource::kTypeTexture);
    if (!pTexture) return false;

    const uint32_t textureWidth = TextureSide(width), textureHeight = TextureSide(height);
    // A side of 32768 or more rounds up to 65536, which the 16-bit parameters cannot hold.
    if (textureWidth > 0xFFFF || textureHeight > 0xFFFF ||
        !pTexture->CreateColor24(uint16_t(textureWidth), uint16_t(textureHeight), GFXTexture::kUsageDynamic, 0,
                                 nullptr, 0, false)) {
        ReleaseTexture();
        return false;
    }
    // At least 3 bytes a pixel: the captured image is copied in before it is
    // laid out as the texture's texels.
    uint32_t texel = pTexture->GetTexelSize();
    if (texel < 3) texel = 3;
    // Sized for the image, not the texture: 640 × 480 at 3 bytes takes 921600. Sides are at most
    // 32767 here, so texels of up to 4 bytes cannot overflow 32 bits.
    const uint32_t bytes = uint32_t(width) * height * texel;
    pImageBuffer = static_cast<uint8_t*>(TVX_MALLOC(bytes, kMemTagTextures));
    if (!pImageBuffer) {
        ReleaseTexture();
        return false;
    }
    iImageBufferSize = bytes;
    std::memset(pImageBuffer, 0, bytes);
    return true;
}

GFXTexture* VIDDevice::CaptureGetTexture() {
    // Every failure in the check has released the texture, so this returns null; the later early
    // returns hand back the texture with its earlier contents.
    if (!CaptureCheckTexture()) return pTexture;
    uint16_t width = 0, height = 0;
    if (!pThread->CaptureGetImageSize(width, height)) return pTexture;
    // The image may have grown since the check (a platform thread fills it).
    if (uint64_t(width) * height * 3 > iImageBufferSize) return pTexture;
    if (!pThread->CaptureGetImageData(pImageBuffer, width, height)) return pTexture;
    const uint8_t format = pTexture->GetFormat();
    if (format != GFXTexture::kFormatRGB &&
        !ImageUtils::Convert(width, height, pImageBuffer, ImageUtils::kPixelFormatRGB, pImageBuffer,
                             ImageUtils::PixelFormat(format)))
        return pTexture;
    pTexture->UpdateData(pImageBuffer, 0, 0, width, height);
    return pTexture;
}

void VIDDevice::ReleaseTexture() {
    if (pTexture) pTexture->Release();
    pTexture = nullptr;
}

void VIDDevice::FreeImageBuffer() {
    // The free needs the allocated size, so the size is reset only afterwards.
    if (pImageBuffer) TVX_FREE(pImageBuffer, iImageBufferSize);
    pImageBuffer = nullptr;
    iImageBufferSize = 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
