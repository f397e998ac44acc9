// GFXTexture: the texture resource (type 1), one 2D image in device memory.
//
// A texture is loaded by name from the "Textures" folder, or created from pixels
// in memory, as a blank colour texture, a render target or a depth buffer. It
// keeps no pixels of its own: they go to the device when the device texture is
// created (GFXHardwareObjects), and later changes go through UpdateData.
// CreateFromMemory decides what reaches the device: the mip chain (generated in
// software from the first level), conversions to the device's preferred formats,
// compression on upload or the decoding of DXT blocks for a device without S3TC.
//
// Promises:
// - Every failure is a false result and leaves the texture empty (format, size
//   and mip count 0, no device object); nothing throws.
// - A creation function frees the device object the texture already holds, so
//   re-creating (a pixel map's resize) never leaks one.
// - UpdateData never writes outside the texture.
// - Byte sizes are computed in 64 bits; temporary buffers are bounded by
//   ImageUtils::kMaxImageBytes and use the "Textures" memory tag.
// - A JPEG load decodes on a worker thread (ImageUtils::JPGDecompressor): the
//   texture stays empty and pending until FinishLoading, on the main thread,
//   finds the decoder stopped. Load, Destroy and destruction destroy a running
//   decoder, which waits for its thread, so nothing leaks and no thread outlives
//   its buffers.
// Main thread only (apart from the decoder's own thread).
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelTexture.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

struct GFXTexture_DDSHeader;

class GFXTexture : public Resource, public KernelTexture {
public:
    enum Format : uint8_t {
        kFormatNone = 0,
        kFormatRGB = 1,
        kFormatBGR = 2,
        kFormatRGBA = 3,
        kFormatRGBX = 4,
        kFormatBGRA = 5,
        kFormatBGRX = 6,
        kFormatARGB = 7,
        kFormatXRGB = 8,
        kFormatABGR = 9,
        kFormatXBGR = 10,
        kFormatDXT1 = 11,
        kFormatDXT3 = 12,
        kFormatDXT5 = 13,
        kFormatDepth32 = 14,
        kFormatDepth24 = 15,
        kFormatDepth16 = 16,
        kFormat32 = 17,
        kFormatPVRTC2 = 18,
        kFormatPVRTC4 = 19,
        kFormatPVRTC2Alpha = 20,
        kFormatPVRTC4Alpha = 21,
        kFormat16 = 22,
    };
    enum Usage : uint8_t {
        kUsageStatic = 0,
        kUsageDynamic = 1,        // refreshed with UpdateData
        kUsageRenderTarget = 2,
        kUsageDepthRenderBuffer = 3,  // only the depth creators accept it
    };
    // The file readers that Load and CreateFromFile choose between.
    enum FileKind : uint8_t { kFileDDZ = 0, kFileDDS, kFileTGA, kFileJPG, kFilePVR, kFileKindCount };
    // A reader creates the texture from the file at `path`; true on success.
    using FileReader = bool (*)(GFXTexture& texture, const String& path);

    // The resource factory's maker: an empty texture (error logged on failure).
    static bool CreateEmpty(GFXTexture** texture);

    // ---- Resource operations ----
    uint32_t ComputeDeviceMemoryUsed() const override;
    uint32_t ComputeSystemMemoryUsed() const override { return Resource::ComputeSystemMemoryUsed(); }
    // Loads from the resource folder, trying the extensions in the kernel mode's order.
    bool Load() override;
    bool Reload() override { return Load(); }
    // Textures are never written.
    bool Save() override { return false; }
    // Creates the device texture of a finished JPEG decode; false while it runs.
    bool FinishLoading() override;

    // Frees the device object and returns to the empty state.
    void Destroy();
    void FreeDeviceData();
    bool AllocDeviceData() { return true; }
    bool UpdateDeviceData() { return false; }

    // ---- Files ----
    // Chooses the reader by the path's last three characters (DDZ, DDS, PVR, TGA, BMP, JPG).
    bool CreateFromFile(const String& path);
    bool CreateFromFileDDZ(const String& path) { return CallReader(kFileDDZ, path); }
    bool CreateFromFileDDS(const String& path) { return CallReader(kFileDDS, path); }
    bool CreateFromFileTGA(const String& path) { return CallReader(kFileTGA, path); }
    bool CreateFromFileJPG(const String& path) { return CallReader(kFileJPG, path); }
    bool CreateFromFilePVR(const String& path) { return CallReader(kFilePVR, path); }
    // BMP textures are not supported.
    bool CreateFromFileBMP(const String& path) { return false; }
    // Installs the reader of a file kind; null puts the built-in reader back.
    // Tests install recording ones.
    static void SetFileReader(FileKind kind, FileReader reader);
    static FileReader GetFileReader(FileKind kind);
    // The built-in readers (GFXTexture_DDS, _TGA, _JPG and _PVR). Each logs why it
    // refuses a file and leaves the texture empty.
    static bool ReadFileDDZ(GFXTexture& texture, const String& path);
    static bool ReadFileDDS(GFXTexture& texture, const String& path);
    static bool ReadFileTGA(GFXTexture& texture, const String& path);
    static bool ReadFileJPG(GFXTexture& texture, const String& path);
    static bool ReadFilePVR(GFXTexture& texture, const String& path);
    // Normalises a DDS image's byte order (B,G,R(,A) to R,G,B(,A) over all
    // `dataSize` bytes) and creates the texture from it; `dataSize` must cover
    // the record's levels.
    bool CreateFromDDSHeader(const GFXTexture_DDSHeader& header, int32_t dataSize);
    // True while a JPEG decode waits for FinishLoading.
    bool IsDecoding() const { return pDecoder != nullptr; }

    // ---- Creation from memory ----
    // `mipCount` 0 asks for the full chain; `compress` asks the device to
    // compress RGB(A) data on upload; a non-zero `borderColor` goes to the device.
    bool CreateFromMemory(uint8_t format, uint8_t usage, uint16_t width, uint16_t height,
                          const uint8_t* data, uint8_t mipCount, bool compress,
                          uint32_t borderColor);
    // Usage 0, 1 or 2; usage 0 without data gives opaque white.
    bool CreateColor32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                       const uint8_t* data, uint8_t dataFormat, bool compress);
    bool CreateColor24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor,
                       const uint8_t* data, uint8_t dataFormat, bool compress) override;
    // Usage 0 to 3; usage 0 fills the depth with ones.
    bool CreateDepth32(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor) {
        return CreateDepth(kFormatDepth32, 4, width, height, usage, borderColor);
    }
    bool CreateDepth24(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor) {
        return CreateDepth(kFormatDepth24, 3, width, height, usage, borderColor);
    }
    bool CreateDepth16(uint16_t width, uint16_t height, uint8_t usage, uint32_t borderColor) {
        return CreateDepth(kFormatDepth16, 2, width, height, usage, borderColor);
    }
    // Uploads width × height packed texels of the texture's format into level 0
    // at (x, y); a width or height of 0 means the texture's. Formats 1 to 10
    // only; a rectangle that leaves the texture is refused.
    bool UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

    // ---- Queries ----
    uint8_t GetFormat() const { return iFormat; }
    uint8_t GetUsage() const { return iUsage; }
    uint16_t GetWidth() const { return iWidth; }
    uint16_t GetHeight() const { return iHeight; }
    uint8_t GetMipLevelCount() const { return iMipLevelCount; }
    bool IsPowerOfTwo() const { return bPowerOfTwo; }
    uint32_t GetDeviceHandle() const { return iDeviceHandle; }
    uint32_t GetAuxDeviceHandle() const { return iAuxDeviceHandle; }
    // Bytes per texel of the format (0 for none, block and PVRTC formats).
    uint32_t GetTexelSize() const { return TexelSize(iFormat); }
    static uint32_t TexelSize(uint8_t format);
    static bool HasAlpha(uint8_t format);

protected:
    GFXTexture();
    ~GFXTexture() override;

private:
    bool CallReader(FileKind kind, const String& path);
    bool CreateColor(uint8_t rgbFormat, uint32_t bytes, uint16_t width, uint16_t height,
                     uint8_t usage, uint32_t borderColor, const uint8_t* data, uint8_t dataFormat,
                     bool compress);
    bool CreateDepth(uint8_t format, uint32_t bytes, uint16_t width, uint16_t height,
                     uint8_t usage, uint32_t borderColor);
    bool CreateFilled(uint8_t format, uint32_t bytesPerTexel, uint16_t width, uint16_t height,
                      uint8_t usage, uint32_t borderColor, bool compress);
    bool FailCreation();
    void ResetToEmpty();
    // Destroys a pending JPEG decoder (waiting for its thread).
    void DropDecoder();

    uint8_t iFormat = kFormatNone;
    uint8_t iMipLevelCount = 0;
    bool bPowerOfTwo = true;
    uint8_t iUsage = kUsageStatic;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint32_t iDeviceHandle = 0;
    uint32_t iAuxDeviceHandle = 0;
    ImageUtils::JPGDecompressor* pDecoder = nullptr;

    static const FileReader aBuiltInReaders[kFileKindCount];
    static FileReader aFileReaders[kFileKindCount];
};

}  // namespace EngineCore
}  // namespace Tarvex
