// The PVR reader of GFXTexture: PVRTC images behind the legacy 52-byte header,
// on devices that take PVRTC textures (never the OpenGL back end, where the
// reader answers false before opening the file).
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureFiles.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kHeaderSize = 52;

inline uint32_t ReadPVR32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of the levels: PVRTC blocks cover at least 8 × 8 texels at 4 bits and
// 16 × 8 at 2 bits.
uint64_t PVRTCBytes(bool twoBits, uint32_t width, uint32_t height, uint32_t levels) {
    uint64_t total = 0;
    for (uint32_t i = 0; i < levels; ++i) {
        const uint64_t w = width < (twoBits ? 16u : 8u) ? (twoBits ? 16u : 8u) : width;
        const uint64_t h = height < 8u ? 8u : height;
        total += w * h * (twoBits ? 2 : 4) / 8;
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return total;
}

}  // namespace

bool GFXTexture::ReadFilePVR(GFXTexture& texture, const String& path) {
    const GFXHardwareObjects::Caps& caps = GFXHardwareObjects::GetCurrentCaps();
    if (!GFXHardwareObjects::GetCurrent() || !caps.pvrtc) return false;
    File file;
    if (!GFXTextureFiles::OpenWhole(file, path)) return false;
    const uint8_t* bytes = file.GetStream().GetData();
    const uint32_t size = file.GetSize();
    if (size <= kHeaderSize) return false;
    const char* name = path.GetBuffer();
    if (std::memcmp(bytes + 44, "PVR!", 4) != 0) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" doesn't appear to be a valid .pvr file !", name);
        return false;
    }
    const uint8_t type = bytes[16];
    if (type != 12 && type != 13 && type != 24 && type != 25) {
        Log::WarningF(Log::kLoadSave,
                      "The file \"%s\" doesn't appear to be compressed using PVRTC2 or PVRTC4 !", name);
        return false;
    }
    const bool twoBits = type == 12 || type == 24;
    const bool alpha = ReadPVR32(bytes + 40) != 0;
    const uint8_t format = twoBits ? (alpha ? kFormatPVRTC2Alpha : kFormatPVRTC2)
                                   : (alpha ? kFormatPVRTC4Alpha : kFormatPVRTC4);
    const uint16_t height = uint16_t(ReadPVR32(bytes + 4));
    const uint16_t width = uint16_t(ReadPVR32(bytes + 8));
    const uint8_t levels = uint8_t(ReadPVR32(bytes + 12) + 1);
    const uint32_t dataSize = ReadPVR32(bytes + 20);
    // The data must be in the file, and cover the levels the device will read.
    const uint32_t fullChain = GFXTextureFiles::FullChainLength(width, height);
    const uint32_t usedLevels = levels == 0 ? fullChain : (levels < fullChain ? levels : fullChain);
    if (width == 0 || height == 0 || dataSize > size - kHeaderSize ||
        PVRTCBytes(twoBits, width, height, usedLevels) > dataSize) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" is truncated", name);
        return false;
    }
    GFXTextureFiles::Buffer data;
    if (!data.Alloc(dataSize)) return false;
    std::memcpy(data.Data(), bytes + kHeaderSize, dataSize);
    file.Close();
    return texture.CreateFromMemory(format, kUsageStatic, width, height, data.Data(), levels, true, 0);
}

}  // namespace EngineCore
}  // namespace Tarvex
