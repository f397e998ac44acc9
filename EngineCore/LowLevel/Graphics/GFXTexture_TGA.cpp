// The TGA reader of GFXTexture: uncompressed (type 2) and run-length (type 10)
// true-colour images of 24 or 32 bits, decoded on the calling thread, brought
// down to power-of-two sides and created with a full chain and compression on
// upload requested.
#include <cstring>

#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"

namespace Tarvex {
namespace EngineCore {

bool GFXTexture::ReadFileTGA(GFXTexture& texture, const String& path) {
    File file;
    if (!GFXTextureFiles::OpenWhole(file, path)) return false;
    const char* name = path.GetBuffer();
    const uint8_t* bytes = file.GetStream().GetData();
    const uint32_t size = file.GetSize();
    if (size == 0) {
        Log::WarningF(Log::kLoadSave, "Null size image file : '%s'", name);
        return false;
    }
    GFXTexture_TGAHeader header;
    if (!header.Read(bytes, size) || (header.imageType != 2 && header.imageType != 10) ||
        header.colorMapType != 0 || (header.pixelDepth != 24 && header.pixelDepth != 32) ||
        header.width == 0 || header.height == 0) {
        Log::WarningF(Log::kLoadSave, "Unknown image format : '%s'", name);
        return false;
    }
    if (header.xOrigin != 0 || header.yOrigin != 0)
        Log::WarningF(Log::kLoadSave,
                      "TGA internal offset not supported, image wil be incorrect : '%s'", name);

    const uint32_t bytesPerPixel = header.pixelDepth == 32 ? 4 : 3;
    const uint32_t width = GFXTextureFiles::PowerOfTwoAtMost(header.width);
    const uint32_t height = GFXTextureFiles::PowerOfTwoAtMost(header.height);
    // What the device cannot hold is refused before anything is allocated.
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    if (!GFXHardwareObjects::GetCurrent() || !caps.initialized) {
        Log::Warning(Log::kNone, "Graphic device not initialized");
        return false;
    }
    if (!GFXTextureFiles::FitsDevice(width, height)) return false;
    // Nothing is allocated for pixels the file cannot hold: raw pixels take
    // their bytes, a run-length packet of 1 + bytesPerPixel bytes at most 128.
    const uint64_t pixels = uint64_t(header.width) * header.height;
    const uint64_t available = size - (uint64_t(GFXTexture_TGAHeader::kSize) + header.idLength < size
                                           ? uint64_t(GFXTexture_TGAHeader::kSize) + header.idLength
                                           : size);
    if (header.imageType == 2 ? pixels * bytesPerPixel > available : pixels > available * 128) {
        Log::WarningF(Log::kLoadSave, "Unknown image format : '%s'", name);
        return false;
    }

    // The decoded image goes into the block kept between loads.
    struct ScratchDone {
        ~ScratchDone() { GFXTextureFiles::ReleaseScratch(); }
    } scratchDone;
    uint8_t* const output = GFXTextureFiles::Scratch(uint64_t(width) * height * bytesPerPixel);
    if (!output) return false;
    if (width == header.width && height == header.height) {
        if (!GFXTexture_DecodeTGA(output, bytes, size, header)) {
            Log::WarningF(Log::kLoadSave, "Unknown image format : '%s'", name);
            return false;
        }
    } else {
        Log::WarningF(Log::kLoadSave, "Bad texture size (%dx%d) : '%s'", int(header.width),
                      int(header.height), name);
        GFXTextureFiles::Buffer full;
        if (!full.Alloc(uint64_t(header.width) * header.height * bytesPerPixel)) return false;
        if (!GFXTexture_DecodeTGA(full.Data(), bytes, size, header)) {
            Log::WarningF(Log::kLoadSave, "Unknown image format : '%s'", name);
            return false;
        }
        ImageUtils::Resample(header.width, header.height, bytesPerPixel, full.Data(), width, height,
                             output, header.width);
    }
    file.Close();
    return texture.CreateFromMemory(bytesPerPixel == 4 ? kFormatRGBA : kFormatRGB, kUsageStatic,
                                    uint16_t(width), uint16_t(height), output, 0, true, 0);
}

}  // namespace EngineCore
}  // namespace Tarvex
