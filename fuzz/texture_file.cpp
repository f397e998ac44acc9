// Feeds arbitrary bytes to the texture file readers through CreateFromFile, as a
// downloaded or packed texture would arrive, on a device that takes every kind
// (PVRTC included) and reads every byte it is handed, so an upload past the
// data the reader holds is caught. Input: a selector byte (bits 0-2 the kind:
// DDZ, DDS, TGA, JPG, PVR; bit 3 S3TC; bit 4 compression on upload), then the
// file's bytes, served from memory through the download-cache hook.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

const uint8_t* gBytes = nullptr;
uint32_t gSize = 0;

bool ServeFromMemory(String&, Buffer* destination, float*, uint32_t&, uint32_t& totalSize, void*) {
    destination->SetDataSize(0);
    if (gSize && !destination->AddData(gSize, gBytes)) return false;
    totalSize = gSize;
    return true;
}

// Bytes of one level of a format as the device would read them.
uint64_t LevelBytes(uint8_t format, uint32_t w, uint32_t h) {
    switch (format) {
        case 11: return uint64_t((w + 3) / 4) * ((h + 3) / 4) * 8;
        case 12: case 13: return uint64_t((w + 3) / 4) * ((h + 3) / 4) * 16;
        case 18: case 20: return uint64_t(w < 16 ? 16 : w) * (h < 8 ? 8 : h) / 4;
        case 19: case 21: return uint64_t(w < 8 ? 8 : w) * (h < 8 ? 8 : h) / 2;
        default: return uint64_t(w) * h * GFXTexture::TexelSize(format);
    }
}

class TouchingDevice : public GFXHardwareObjects {
public:
    Caps caps;
    uint32_t sum = 0;
    TouchingDevice() {
        caps.initialized = true;
        caps.maxTextureSize = 512;
        caps.maxNonPowerOfTwoTextureSize = 512;
        caps.nonPowerOfTwoTextures = true;
        caps.mipmaps = true;
        caps.pvrtc = true;
        SetCurrent(this);
    }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t width, uint16_t height,
                                 uint8_t mipCount, uint8_t, const uint8_t* data, uint8_t dataFormat,
                                 uint32_t& aux, uint32_t) override {
        uint32_t w = width, h = height;
        const uint8_t* p = data;
        for (uint32_t i = 0; p && i < mipCount; ++i) {
            const uint64_t n = LevelBytes(dataFormat, w, h);
            for (uint64_t k = 0; k < n; ++k) sum += p[k];
            p += n;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        handle = 1;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 const uint8_t*, uint8_t, uint32_t) override { return true; }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) override {
        handle = 1;
        return true;
    }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t&, uint8_t, uint32_t, uint8_t) override { return false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}
};

}  // namespace

TVX_FUZZ_TARGET(texture_file) {
    if (size < 1 || size > (1u << 20)) return 0;
    static TouchingDevice* device = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return new TouchingDevice();
    }();
    GFXHardwareObjects::SetCurrent(device);
    static const char* const kNames[] = {"t.ddz", "t.dds", "t.tga", "t.jpg", "t.pvr"};
    device->caps.s3tc = (data[0] & 8) != 0;
    device->caps.compressOnUpload = (data[0] & 16) != 0;
    gBytes = data + 1;
    gSize = uint32_t(size - 1);
    File::SetOpenCacheFileCallback(&ServeFromMemory, nullptr);
    GFXTexture* texture = nullptr;
    if (GFXTexture::CreateEmpty(&texture)) {
        texture->CreateFromFile(String(kNames[(data[0] & 7) % 5]));
        while (!texture->FinishLoading()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        texture->Release();
    }
    File::SetOpenCacheFileCallback(nullptr, nullptr);
    GFXHardwareObjects::SetCurrent(nullptr);
    return 0;
}
