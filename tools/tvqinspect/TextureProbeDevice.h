// TextureProbeDevice: the graphics device tvqinspect loads with, so that
// textures (and the fonts, materials and HUD templates that use them) load
// without a GPU, as what the engine's image readers make of their files.
//
// While it lives it is the current device (GFXHardwareObjects): a texture
// created through it gets a handle and keeps what the reader gave it (format,
// size, mip levels) but no pixels are kept. Its capabilities take every
// format as it comes (DXT and PVRTC stay compressed, nothing is compressed
// or converted on upload), sides up to 32768, with mipmaps, so the texture
// tells what the file holds rather than what one driver would make of it.
// Vertex, index and render buffers are refused, as without a device: meshes
// keep drawing from their system copies. It also remembers which file reader
// (DDZ, DDS, TGA, JPG, PVR) created each texture.
//
// One at a time, main thread only; it stops being current when destroyed, so
// it must outlive the kernel's shut-down (which releases the textures).
#pragma once

#include <cstdint>
#include <map>

#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace TvqInspect {

class TextureProbeDevice : public Tarvex::EngineCore::GFXHardwareObjects {
public:
    TextureProbeDevice();
    ~TextureProbeDevice() override;
    TextureProbeDevice(const TextureProbeDevice&) = delete;
    TextureProbeDevice& operator=(const TextureProbeDevice&) = delete;

    // The reader that created `texture` ("tga", "dds"...), or null when no
    // reader did (or no probe device lives).
    static const char* FileKindOf(const Tarvex::EngineCore::GFXTexture& texture);
    // The name of a texture format ("RGB", "DXT1"...); "none" for 0 or an
    // unknown number.
    static const char* FormatName(uint8_t format);

    const Caps& GetHardwareCaps() const override { return oCaps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t format, uint16_t width, uint16_t height, uint8_t mipCount,
                                 uint8_t usage, const uint8_t* data, uint8_t dataFormat, uint32_t& auxHandle,
                                 uint32_t borderColor) override;
    bool UpdateHardwareTexture2D(uint32_t handle, uint8_t level, uint16_t x, uint16_t y, uint16_t width,
                                 uint16_t height, uint16_t rowLength, const uint8_t* data, uint8_t dataFormat,
                                 uint32_t auxHandle) override;
    void DestroyHardwareTexture2D(uint32_t handle, uint32_t auxHandle) override;
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t format, uint16_t width, uint16_t height) override;
    void DestroyHardwareRenderBuffer(uint32_t handle) override {}
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t vertexFormat, uint32_t byteSize,
                                    uint8_t usage) override;
    bool UpdateHardwareVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size, const void* bytes,
                                    uint8_t lockOption) override;
    void DestroyHardwareVertexBuffer(uint32_t handle) override {}

private:
    template <Tarvex::EngineCore::GFXTexture::FileKind K>
    static bool Read(Tarvex::EngineCore::GFXTexture& texture, const Tarvex::EngineCore::String& path);

    Caps oCaps;
    uint32_t iNextHandle = 1;
    std::map<const Tarvex::EngineCore::GFXTexture*, Tarvex::EngineCore::GFXTexture::FileKind> oReadBy;
    Tarvex::EngineCore::GFXTexture::FileReader aPreviousReaders[Tarvex::EngineCore::GFXTexture::kFileKindCount];
};

}  // namespace TvqInspect
