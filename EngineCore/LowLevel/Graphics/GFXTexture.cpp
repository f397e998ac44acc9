/*
 * Turns raw pixels, plain fills and image files into a texture or render buffer on the graphics
 * device and keeps the device memory count in step. The colour, depth and fill creators all end in
 * CreateFromMemory, which frees the old device object, settles the level count, converts or
 * decodes the pixels, builds the smaller levels and uploads. Load tries one file extension after
 * another, while FinishLoading polls a pending decoder and uploads its output. Format, size, level
 * count and usage describe the live device handle, and FreeDeviceData reads them, so the handle
 * must be freed before they are overwritten.
 */
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

#include <algorithm>
#include <cstring>

#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtilsJPGDecompressor.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {

// Indexed by FileKind, so the entries must keep the order of that enum. This table is constant
// because SetFileReader takes its defaults from it.
const GFXTexture::FileReader GFXTexture::aBuiltInReaders[GFXTexture::kFileKindCount] = {
    &GFXTexture::ReadFileDDZ, &GFXTexture::ReadFileDDS, &GFXTexture::ReadFileTGA,
    &GFXTexture::ReadFileJPG, &GFXTexture::ReadFilePVR};
// The readers in force, shared by all textures. It starts equal to the built-in table, and
// SetFileReader swaps single entries.
GFXTexture::FileReader GFXTexture::aFileReaders[GFXTexture::kFileKindCount] = {
    &GFXTexture::ReadFileDDZ, &GFXTexture::ReadFileDDS, &GFXTexture::ReadFileTGA,
    &GFXTexture::ReadFileJPG, &GFXTexture::ReadFilePVR};

namespace {

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, but 96 & 95 is 64.
// Zero would pass that test too, hence the separate check.
bool IsPowerOfTwoSide(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Levels of a full chain along one side: log2(n) + 1 for a power of two, 1 for
// 0, 0 for any other side.
uint32_t ChainLength(uint32_t n) {
    if (n == 0) return 1;
    if (!IsPowerOfTwoSide(n)) return 0;
    // The count starts at 1 for the full-size level: 8 halves to 4, 2 and 1, which gives 4 levels.
    uint32_t levels = 1;
    while (n > 1) {
        n >>= 1;
        ++levels;
    }
    return levels;
}

// Size of one uncompressed texel of a format, for conversion buffers.
uint32_t UncompressedTexelSize(uint8_t format) {
    // The 0 for other formats matters to convertInto in CreateFromMemory: it turns the buffer
    // request into 0 bytes, which PixelBuffer refuses, so the data stays unconverted.
    switch (format) {
        case 1: case 2: case 15: return 3;
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 17: return 4;
        case 16: case 22: return 2;
        default: return 0;
    }
}

// Size of a texel of the data mip levels are generated from, keyed by the
// texture's format; 0 where no level is generated.
uint32_t SourceTexelSize(uint8_t format) {
    // CreateFromMemory uses this only as a yes or no. The real texel stride comes from the data's
    // own format, because the texture's format may already be a compressed one while the pixels
    // are still uncompressed.
    switch (format) {
        case 1: case 2: case 11: case 18: case 19: return 3;
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 13:
        case 20: case 21: return 4;
        case 22: return 2;
        default: return 0;
    }
}

// A temporary pixel buffer under the "Textures" tag; freed on scope exit.
class PixelBuffer {
public:
    PixelBuffer() = default;
    ~PixelBuffer() { Free(); }
    // Two copies would free the same block, so the buffer cannot be copied.
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;
    // False for an empty or oversized request, or when memory cannot be had.
    bool Alloc(uint64_t bytes) {
        // The old block goes first, so a refused request leaves the buffer empty rather than
        // holding stale pixels.
        Free();
        // The size is checked in 64 bits before it is narrowed to size_t. The doubled limit leaves
        // room for the generated levels behind a first level of the largest size.
        if (bytes == 0 || bytes > ImageUtils::kMaxImageBytes * 2) return false;
        pData = static_cast<uint8_t*>(
            Memory::OptimizedMalloc(size_t(bytes), kMemTagTextures, __FILE__, __LINE__));
        if (!pData) return false;
        // Kept because OptimizedFree needs the size of the block as well as its address.
        iSize = size_t(bytes);
        return true;
    }
    // May be called repeatedly: the pointer is cleared, so the destructor does nothing after an
    // explicit Free.
    void Free() {
        if (pData) Memory::OptimizedFree(pData, iSize);
        pData = nullptr;
        iSize = 0;
    }
    uint8_t* Data() const { return pData; }

private:
    uint8_t* pData = nullptr;
    size_t iSize = 0;
};

}  // namespace

// ------------------------------------------------------------------ life cycle

GFXTexture::GFXTexture() : Resource(kTypeTexture) {}

GFXTexture::~GFXTexture() {
    DropDecoder();
    FreeDeviceData();
}

// On failure the caller's pointer is null. On success the caller takes over the new, still empty
// texture and has to release it.
bool GFXTexture::CreateEmpty(GFXTexture** texture) {
    if (texture) *texture = nullptr;
    GFXTexture* made = new GFXTexture();
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate texture.");
        return false;
    }
    if (texture) {
        *texture = made;
    } else {
        // Without an output pointer nobody else could release the object, so it is given up here.
        made->Release();
    }
    return true;
}

// Only forgets the handles and does not destroy them, so FreeDeviceData has to run first. The
// usage is left as it was.
void GFXTexture::ResetToEmpty() {
    iFormat = kFormatNone;
    iMipLevelCount = 0;
    bPowerOfTwo = true;
    iWidth = 0;
    iHeight = 0;
    iDeviceHandle = 0;
    iAuxDeviceHandle = 0;
}

void GFXTexture::Destroy() {
    DropDecoder();
    // Must come before ResetToEmpty: the usage and handles select what is destroyed, and format,
    // size and level count give the bytes taken off the memory count.
    FreeDeviceData();
    ResetToEmpty();
}

void GFXTexture::DropDecoder() {
    if (!pDecoder) return;
    delete pDecoder;  // waits for the decode to stop, frees both buffers
    pDecoder = nullptr;
}

// Returns false only while the decoder still runs, so it can be polled. True means that nothing is
// pending any more, not that the texture has pixels: a failed decode or a failed upload also ends
// with true.
bool GFXTexture::FinishLoading() {
    if (!pDecoder) return true;
    if (pDecoder->IsRunning()) return false;
    if (pDecoder->Succeeded()) {
        // The pixels still belong to the decoder, so the upload has to finish before DropDecoder
        // frees them. A mip count of 0 asks for the full chain.
        CreateFromMemory(kFormatRGB, kUsageStatic, uint16_t(pDecoder->GetWidth()),
                         uint16_t(pDecoder->GetHeight()), pDecoder->GetDestination(), 0, true, 0);
    } else {
        // The texture stays empty; it still leaves the pending list.
        const char* name = GetName().GetBuffer();
        Log::WarningF(Log::kLoadSave, "Could not decode texture '%s'", name);
    }
    DropDecoder();
    return true;
}

void GFXTexture::FreeDeviceData() {
    // No handle means nothing was added to the memory count, so nothing may be subtracted either.
    // This also makes repeated calls harmless.
    if (!iDeviceHandle) return;
    // Without a current device there is nothing to call, but the handles are still dropped and the
    // memory count still goes down.
    if (GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent()) {
        if (iUsage == kUsageDepthRenderBuffer)
            device->DestroyHardwareRenderBuffer(iDeviceHandle);
        else
            device->DestroyHardwareTexture2D(iDeviceHandle, iAuxDeviceHandle);
    }
    iDeviceHandle = 0;
    iAuxDeviceHandle = 0;
    // Recomputes the amount instead of storing it, so it matches what CreateFromMemory added only
    // if format, size and level count have not changed since.
    Memory::RemoveDeviceAlloc(kMemTagTextures, ComputeDeviceMemoryUsed());
}

// ------------------------------------------------------------------ queries

uint32_t GFXTexture::TexelSize(uint8_t format) {
    switch (format) {
        case 1: case 2: case 15: return 3;
        case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 14: case 17: return 4;
        case 16: return 2;
        default: return 0;
    }
}

bool GFXTexture::HasAlpha(uint8_t format) {
    switch (format) {
        case 3: case 5: case 7: case 9: case 12: case 13: case 20: case 21: return true;
        default: return false;
    }
}

// An estimate from the stored fields, not a question to the device. It has to give the same result
// at creation and at release, since both ends of the memory count use it.
uint32_t GFXTexture::ComputeDeviceMemoryUsed() const {
    // Widened before multiplying, so large sides cannot overflow 32 bits; the final sum is clamped
    // to the 32-bit maximum.
    const uint64_t texels = uint64_t(iWidth) * iHeight;
    uint64_t level;
    switch (iFormat) {
        case 1: case 2: case 15: level = texels * 3; break;
        case 16: level = texels * 2; break;
        case 11: level = texels * 3 / 8; break;
        case 12: case 13: level = texels * 3 / 4; break;
        case 0: level = 0; break;
        default: level = iFormat >= 18 ? 0 : texels * 4; break;
    }
    uint64_t total = level;
    for (uint32_t i = 1; i < iMipLevelCount; ++i) {
        // Each level counts as a quarter of the one before. A 4x4 texture at 4 bytes per texel
        // with 3 levels gives 64 + 16 + 4 = 84 bytes.
        level >>= 2;
        total += level;
    }
    total += Resource::ComputeDeviceMemoryUsed();
    return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total);
}

// ------------------------------------------------------------------ creation

bool GFXTexture::FailCreation() {
    // Clears the fields without destroying anything, so callers must have released the device
    // object already. It always returns false, which lets them write "return FailCreation()".
    iFormat = kFormatNone;
    iUsage = kUsageStatic;
    iWidth = 0;
    iHeight = 0;
    iMipLevelCount = 0;
    bPowerOfTwo = true;
    iDeviceHandle = 0;
    iAuxDeviceHandle = 0;
    return false;
}

// Needs a current, initialized device. `data` may be null for a texture without initial pixels;
// otherwise it must hold at least the whole first level in `format`. A failure leaves the texture
// empty, and the former contents are gone even then, because they are released first.
bool GFXTexture::CreateFromMemory(uint8_t format, uint8_t usage, uint16_t width, uint16_t height,
                                  const uint8_t* data, uint8_t mipCount, bool compress,
                                  uint32_t borderColor) {
    // Creating again replaces the old device object instead of leaking it.
    FreeDeviceData();

    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    if (!device || !caps.initialized) {
        Log::Warning(Log::kNone, "Graphic device not initialized");
        return FailCreation();
    }

    // A side of 0 does not count as a power of two, so it takes the other branch.
    const bool pot = IsPowerOfTwoSide(width) && IsPowerOfTwoSide(height);
    bPowerOfTwo = pot;
    if (pot) {
        if (width > caps.maxTextureSize || height > caps.maxTextureSize) return FailCreation();
    } else {
        if (!caps.nonPowerOfTwoTextures) {
            Log::Warning(Log::kNone, "Graphic device does not support non power of two textures");
            return FailCreation();
        }
        if (width > caps.maxNonPowerOfTwoTextureSize || height > caps.maxNonPowerOfTwoTextureSize)
            return FailCreation();
    }

    iFormat = format;
    iWidth = width;
    iHeight = height;
    iUsage = usage;

    // The full chain is the most any texture can have: more levels would make
    // the generated chain overrun its buffer.
    const uint32_t fullChain = std::max(ChainLength(width), ChainLength(height));
    // A mip count of 0 means the full chain, and larger requests are cut to it: at 256x64 the
    // chain is max(9, 7) = 9, so 0 and 12 both give 9, while 3 stays 3.
    uint32_t levels = mipCount == 0 ? fullChain : std::min<uint32_t>(mipCount, std::max(fullChain, 1u));
    // Without pixels there is nothing to shrink, and sides that are not powers of two get one
    // level. This also covers 100x60, where both chain lengths are 0 and the line above could
    // yield 0.
    if (!data || !pot || !caps.mipmaps) levels = 1;
    iMipLevelCount = uint8_t(levels);

    const uint64_t texels = uint64_t(width) * height;
    PixelBuffer buffer;
    uint8_t dataFormat = format;
    // Converts the first level into a buffer of the target format (room for the
    // generated levels behind it); false leaves the data as it was.
    auto convertInto = [&](uint8_t target) {
        const uint32_t texel = UncompressedTexelSize(target);
        // Twice the first level is enough for any chain. The worst case is a strip one texel high:
        // 8x1 needs 8 + 4 + 2 + 1 = 15 texels, and the buffer has 16.
        if (!buffer.Alloc(texels * texel * (levels >= 2 ? 2 : 1))) return false;
        if (!ImageUtils::Convert(width, height, data, ImageUtils::PixelFormat(dataFormat),
                                 buffer.Data(), ImageUtils::PixelFormat(target))) {
            // An empty buffer tells the later steps to use the caller's pixels, with dataFormat
            // still naming their format.
            buffer.Free();
            return false;
        }
        dataFormat = target;
        return true;
    };
    // Decodes the first level of DXT blocks and converts it to the preferred format.
    auto decodeInto = [&](uint8_t decoded, uint8_t preferred) {
        // Sized for the larger of the two formats, because the conversion below works in place:
        // the decoded pixels and the preferred ones share this buffer.
        const uint32_t texel = std::max(UncompressedTexelSize(decoded), UncompressedTexelSize(preferred));
        if (!buffer.Alloc(texels * texel * (levels >= 2 ? 2 : 1))) return false;
        // The block size is 8 bytes for DXT1 and 16 for DXT3 and DXT5; the result is the byte size
        // of the compressed first level.
        const uint64_t blocks = ImageUtils::DXTLevelSize(width, height, format == kFormatDXT1 ? 8 : 16);
        bool ok = false;
        if (format == kFormatDXT1)
            ok = ImageUtils::DecompressDXT1(width, height, data, uint32_t(blocks), buffer.Data());
        else if (format == kFormatDXT3)
            ok = ImageUtils::DecompressDXT3(width, height, data, uint32_t(blocks), buffer.Data());
        else
            ok = ImageUtils::DecompressDXT5(width, height, data, uint32_t(blocks), buffer.Data());
        if (!ok) {
            buffer.Free();
            return false;
        }
        dataFormat = decoded;
        // A conversion that fails here is not fatal: the pixels are then uploaded in the decoded
        // format.
        if (preferred != decoded &&
            ImageUtils::Convert(width, height, buffer.Data(), ImageUtils::PixelFormat(decoded),
                                buffer.Data(), ImageUtils::PixelFormat(preferred)))
            dataFormat = preferred;
        // What the device holds is now uncompressed.
        iFormat = dataFormat;
        return true;
    };

    if (data) {
        const bool toPreferred = format == kFormatRGB || format == kFormatRGBA;
        const uint8_t preferred =
            format == kFormatRGB ? caps.preferredRGBFormat : caps.preferredRGBAFormat;
        // A device with s3tc takes DXT data unchanged. One without it needs the blocks decoded
        // first, and a failed decode ends the creation, as there are no other pixels to fall back
        // on.
        if (caps.s3tc) {
            if (toPreferred && compress && pot && caps.compressOnUpload) {
                // Only the target format changes here. The pixels stay uncompressed, and
                // dataFormat goes on describing them in the upload call.
                iFormat = format == kFormatRGB ? kFormatDXT1 : kFormatDXT5;
            } else if (toPreferred && preferred != dataFormat) {
                // The result may be ignored: if the conversion fails, the original pixels are
                // uploaded in their own format.
                convertInto(preferred);
            }
        } else if (toPreferred) {
            if (preferred != dataFormat) convertInto(preferred);
        } else if (format == kFormatDXT1) {
            if (!decodeInto(kFormatRGB, caps.preferredRGBFormat)) return FailCreation();
        } else if (format == kFormatDXT3 || format == kFormatDXT5) {
            if (!decodeInto(kFormatRGBA, caps.preferredRGBAFormat)) return FailCreation();
        }
    }

    // Mip levels made in software from the first level, each behind the last.
    const uint32_t sourceTexel = UncompressedTexelSize(dataFormat);
    // Data still in DXT blocks is left out because it cannot be resampled texel by texel. Blocks
    // decoded above do qualify, since dataFormat then names an uncompressed format.
    if (data && dataFormat < kFormatDXT1 && levels > 1 && SourceTexelSize(iFormat) && sourceTexel) {
        // A converted or decoded first level already sits in a buffer with room for the chain.
        // Otherwise the caller's pixels are copied, as they are const and have no known space
        // behind them.
        if (!buffer.Data()) {
            if (!buffer.Alloc(texels * sourceTexel * 2)) {
                Log::WarningF(Log::kNone, "Could not allocate memory for texture (%dx%d)",
                              int(width), int(height));
                return FailCreation();
            }
            std::memcpy(buffer.Data(), data, size_t(texels * sourceTexel));
        }
        uint8_t* level = buffer.Data();
        uint32_t w = width, h = height;
        for (uint32_t i = 1; i < levels; ++i) {
            // The shorter side stays at 1 while the longer one goes on halving, so 4x2 goes to 2x1
            // and then 1x1.
            const uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
            // The levels are packed without gaps. For 4x2 at 3 bytes per texel, level 1 starts at
            // byte 24 and level 2 at byte 30; the chain ends at 33 of the 48 bytes allocated.
            uint8_t* next = level + size_t(w) * h * sourceTexel;
            ImageUtils::Resample(w, h, sourceTexel, level, nw, nh, next, w);
            level = next;
            w = nw;
            h = nh;
        }
    }

    // Null when the caller gave no data; the device is then asked for a texture without initial
    // pixels.
    const uint8_t* pixels = buffer.Data() ? buffer.Data() : data;
    bool created;
    if (usage == kUsageDepthRenderBuffer)
        created = device->CreateHardwareRenderBuffer(iDeviceHandle, iFormat, width, height);
    else
        created = device->CreateHardwareTexture2D(iDeviceHandle, iFormat, width, height,
                                                  iMipLevelCount, usage, pixels, dataFormat,
                                                  iAuxDeviceHandle, borderColor);
    buffer.Free();
    // An answer of true without a handle also counts as a failure, since later calls take a zero
    // handle to mean that there is no device object.
    if (!created || !iDeviceHandle) {
        // Destroyed directly rather than through FreeDeviceData, which would subtract bytes that
        // have not been added to the memory count yet.
        if (iDeviceHandle || iAuxDeviceHandle) {
            // A device that answered false must not keep what it made.
            if (usage == kUsageDepthRenderBuffer)
                device->DestroyHardwareRenderBuffer(iDeviceHandle);
            else
                device->DestroyHardwareTexture2D(iDeviceHandle, iAuxDeviceHandle);
        }
        return FailCreation();
    }
    // Comes last because the decoding or compression choice above may have changed iFormat, and
    // the count must use the final one.
    Memory::AddDeviceAlloc(kMemTagTextures, ComputeDeviceMemoryUsed());
    return true;
}

bool GFXTexture::CreateFilled(uint8_t format, uint32_t bytesPerTexel, uint16_t width,
                              uint16_t height, uint8_t usage, uint32_t borderColor, bool compress) {
    // A temporary image with all bytes at 255, which is opaque white in RGBA. It is freed on
    // return, after the upload has finished.
    PixelBuffer buffer;
    const uint64_t bytes = uint64_t(width) * height * bytesPerTexel;
    if (!buffer.Alloc(bytes)) {
        // CreateFromMemory is not reached on this path, so the old device object is released here
        // to leave the same empty state as its own failures. A side of 0 also ends here, because
        // Alloc refuses 0 bytes.
        FreeDeviceData();
        FailCreation();
        return false;
    }
    std::memset(buffer.Data(), 255, size_t(bytes));
    return CreateFromMemory(format, usage, width, height, buffer.Data(), 1, compress, borderColor);
}

bool GFXTexture::CreateColor(uint8_t rgbFormat, uint32_t bytes, uint16_t width, uint16_t height,
                             uint8_t usage, uint32_t borderColor, const uint8_t* data,
                             uint8_t dataFormat, bool compress) {
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    // Dynamic textures and render targets ignore `data` and `compress` and take the device's
    // preferred format. A static texture uses the given pixels in `dataFormat`, or is filled in
    // `rgbFormat` when there are none. Any other usage returns false and leaves the existing
    // texture untouched.
    switch (usage) {
        case kUsageDynamic:
        case kUsageRenderTarget:
            return CreateFromMemory(bytes == 4 ? caps.preferredRGBAFormat : caps.preferredRGBFormat,
                                    usage, width, height, nullptr, 0, false, borderColor);
        case kUsageStatic:
            if (data)
                return CreateFromMemory(dataFormat, usage, width, height, data, 1, compress,
                                        borderColor);
            return CreateFilled(rgbFormat, bytes, width, height, usage, borderColor, compress);
        default:
            return false;
    }
}

bool GFXTexture::CreateColor32(uint16_t width, uint16_t height, uint8_t usage,
                               uint32_t borderColor, const uint8_t* data, uint8_t dataFormat,
                               bool compress) {
    return CreateColor(kFormatRGBA, 4, width, height, usage, borderColor, data, dataFormat, compress);
}

bool GFXTexture::CreateColor24(uint16_t width, uint16_t height, uint8_t usage,
                               uint32_t borderColor, const uint8_t* data, uint8_t dataFormat,
                               bool compress) {
    return CreateColor(kFormatRGB, 3, width, height, usage, borderColor, data, dataFormat, compress);
}

bool GFXTexture::CreateDepth(uint8_t format, uint32_t bytes, uint16_t width, uint16_t height,
                             uint8_t usage, uint32_t borderColor) {
    // Only the static case gets initial contents. The compress flag passed there matters just for
    // kFormatRGB and kFormatRGBA, so it changes nothing for other formats.
    switch (usage) {
        case kUsageDynamic:
        case kUsageRenderTarget:
        case kUsageDepthRenderBuffer:
            return CreateFromMemory(format, usage, width, height, nullptr, 0, false, borderColor);
        case kUsageStatic:
            return CreateFilled(format, bytes, width, height, usage, borderColor, true);
        default:
            return false;
    }
}

bool GFXTexture::UpdateData(const uint8_t* data, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) {
    // Relies on the numeric order of the format enum. Iformat is what the device holds, which can
    // differ from the format passed at creation after DXT data was decoded or compression was
    // chosen.
    if (iFormat < kFormatRGB || iFormat > kFormatXBGR || !iDeviceHandle || !data) return false;
    // A 0 stands for the full side of the texture, not for the rest after the offset: with x = 10
    // and width 0 on a 256 texel wide texture, the sum is 266 and the update is refused.
    if (width == 0) width = iWidth;
    if (height == 0) height = iHeight;
    if (uint32_t(x) + width > iWidth || uint32_t(y) + height > iHeight) {
        Log::WarningF(Log::kNone,
                      "Texture update of %ux%u at (%u, %u) leaves the %ux%u texture",
                      unsigned(width), unsigned(height), unsigned(x), unsigned(y),
                      unsigned(iWidth), unsigned(iHeight));
        return false;
    }
    GFXHardwareObjects* device = GFXHardwareObjects::GetCurrent();
    if (!device) return false;
    // The pixels are passed on as iFormat without conversion, so the caller must supply them in
    // that format.
    return device->UpdateHardwareTexture2D(iDeviceHandle, 0, x, y, width, height, iWidth, data,
                                           iFormat, iAuxDeviceHandle);
}

// ------------------------------------------------------------------ files

void GFXTexture::SetFileReader(FileKind kind, FileReader reader) {
    // A null reader restores the built-in one, so an entry is never left empty. The change affects
    // every texture that looks up this kind afterwards.
    if (kind < kFileKindCount) aFileReaders[kind] = reader ? reader : aBuiltInReaders[kind];
}

GFXTexture::FileReader GFXTexture::GetFileReader(FileKind kind) {
    return kind < kFileKindCount ? aFileReaders[kind] : nullptr;
}

bool GFXTexture::CallReader(FileKind kind, const String& path) {
    FileReader reader = GetFileReader(kind);
    return reader ? reader(*this, path) : false;
}

bool GFXTexture::CreateFromFile(const String& path) {
    const char* text = path.GetBuffer();
    const size_t length = std::strlen(text);
    // Shorter names cannot hold an extension, and reading three characters back would start before
    // the string.
    if (length >= 3) {
        char ext[4];
        for (int i = 0; i < 3; ++i) {
            const char c = text[length - 3 + i];
            // Only ASCII letters are raised, independent of the locale, so "wall.dds" and
            // "wall.DDS" both compare as "DDS".
            ext[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        }
        ext[3] = '\0';
        if (!std::strcmp(ext, "DDZ")) return CreateFromFileDDZ(path);
        if (!std::strcmp(ext, "DDS")) return CreateFromFileDDS(path);
        if (!std::strcmp(ext, "PVR")) return CreateFromFilePVR(path);
        if (!std::strcmp(ext, "TGA")) return CreateFromFileTGA(path);
        if (!std::strcmp(ext, "BMP")) return CreateFromFileBMP(path);
        if (!std::strcmp(ext, "JPG")) return CreateFromFileJPG(path);
    }
    Log::Warning(Log::kLoadSave, "Unknown texture file format");
    return false;
}

bool GFXTexture::Load() {
    // A decode still pending from an earlier load must go first, or FinishLoading would later put
    // its image over the one loaded here.
    DropDecoder();
    FreeDeviceData();
    ResetToEmpty();

    // The path with a three-letter extension; each try replaces the extension.
    String path;
    // The texture is already empty at this point, so a missing path leaves it that way.
    if (!GetLoadPath(path, "ddz")) return false;
    // Cuts the three letters but keeps the dot: "a/b.ddz" has 7 characters, so the stem is the
    // first 4, "a/b.".
    const uint32_t stem = uint32_t(std::strlen(path.GetBuffer())) - 3;
    auto withExtension = [&](const char* extension) {
        String tried;
        tried.AddData(stem, path.GetBuffer());
        tried += extension;
        return tried;
    };

    bool loaded = false;
    if (FileServices::IsPlayerMode()) {
        // The first format that loads wins, as || stops there. The order differs from the
        // editor's, which tries TGA and JPG before DDS and DDZ and does not try PVR.
        loaded = CreateFromFileDDZ(withExtension("ddz")) || CreateFromFileDDS(withExtension("dds")) ||
                 CreateFromFilePVR(withExtension("pvr")) || CreateFromFileJPG(withExtension("jpg")) ||
                 CreateFromFileTGA(withExtension("tga"));
    } else {
        // In the editor a TGA older than its DDS means the DDS is the fresher export.
        const String tga = withExtension("tga"), dds = withExtension("dds");
        FileUtils::FileTime tgaTime{}, ddsTime{};
        if (FileUtils::FileExists(tga) && FileUtils::FileExists(dds) &&
            FileUtils::GetFileLastWriteTime(tga, tgaTime) &&
            FileUtils::GetFileLastWriteTime(dds, ddsTime) &&
            FileUtils::CompareFileTime(tgaTime, ddsTime) < 0)
            loaded = CreateFromFileDDS(dds);
        // Also reached when the fresher DDS failed to load, so the other formats still get their
        // turn.
        if (!loaded)
            loaded = CreateFromFileTGA(tga) || CreateFromFileJPG(withExtension("jpg")) ||
                     CreateFromFileDDS(dds) || CreateFromFileDDZ(withExtension("ddz"));
    }
    if (loaded) return true;

    const char* name = GetName().GetBuffer();
    const char* slash = std::strrchr(name, '/');
    // Shows the part after the last slash, so "walls/brick" is logged as "brick". A name that ends
    // in a slash is shown whole instead of as an empty string.
    const char* shown = (slash && slash[1]) ? slash + 1 : name;
    Log::WarningF(Log::kLoadSave, "Could not load texture '%s'", shown);
    return false;
}

}  // namespace EngineCore
}  // namespace Tarvex
