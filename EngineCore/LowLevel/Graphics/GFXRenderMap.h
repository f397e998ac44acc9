// GFXRenderMap: the render map resource (type 22), a texture that cameras,
// reflectors and HUD outputs draw into at run time.
//
// It holds a desired size, a square colour render target and, where the device
// renders to textures through frame buffer objects, a depth render buffer of the
// same size; without them the renderer draws into the frame buffer and copies.
// The textures are sized by the adjustments, which the renderer calls before
// each use: the side is the largest power of two that fits the desired size and
// the size passed, and an adjustment to the current side changes nothing.
// The file ("RenderMaps/", "rmp") is the resource header (version 1), a reserved
// u32 kept as read, and the desired width and height (u16 each).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class File;
class GFXTexture;

class GFXRenderMap : public Resource {
public:
    static constexpr uint8_t kVersion = 1;

    // The resource factory's maker (error logged on failure).
    static bool Create(GFXRenderMap** map);

    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool option) const override {
        return false;
    }
    // Reads the desired size; the textures are not touched.
    bool Load() override;
    // Drops both textures, then loads; the next adjustment creates them again.
    bool Reload() override;
    bool Save() override;
    // The record after the header: false when it is cut.
    bool LoadBody(File& file);
    void SaveBody(File& file) const;

    void SetDesiredWidth(uint16_t width) { iDesiredWidth = width; }
    void SetDesiredHeight(uint16_t height) { iDesiredHeight = height; }
    uint16_t GetDesiredWidth() const { return iDesiredWidth; }
    uint16_t GetDesiredHeight() const { return iDesiredHeight; }
    uint32_t GetReserved() const { return iReserved; }

    // Fits the textures to a frame buffer of that size (see above); false when
    // the colour texture cannot be had or created. A failed depth texture is not
    // an error: the map is then drawn through the frame buffer.
    bool AdjustSizeToFrameBuffer(uint16_t frameBufferWidth, uint16_t frameBufferHeight);
    bool AdjustSizeToDesiredSize() { return AdjustSizeToFrameBuffer(iDesiredWidth, iDesiredHeight); }

    // Null when the map holds none.
    GFXTexture* GetColorTexture() const { return pColorTexture; }
    GFXTexture* GetDepthTexture() const { return pDepthTexture; }

protected:
    GFXRenderMap();
    ~GFXRenderMap() override;

private:
    void ReleaseTextures();
    // A new temporary texture from the factory (or made directly without one).
    static GFXTexture* NewTexture();

    uint32_t iReserved = 0;
    uint16_t iDesiredWidth = 256;
    uint16_t iDesiredHeight = 256;
    GFXTexture* pColorTexture = nullptr;
    GFXTexture* pDepthTexture = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
