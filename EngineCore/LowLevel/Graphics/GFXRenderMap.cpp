/*
 * Keeps a square render target whose size follows the frame buffer it is drawn with. The file
 * supplies only the desired width and height; loading them leaves the textures alone, and
 * AdjustSizeToFrameBuffer later compares the wanted side with the colour texture and replaces it
 * when they differ. The depth texture is made in that same step, and only when the current device
 * supports frame buffer objects. Both textures are owned through one reference each, dropped by
 * ReleaseTextures on reload and destruction.
 */
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"

#include <algorithm>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// v itself for 1 or a power of two, 1 for 0, else the largest power of two below.
uint32_t FitPowerOfTwo(uint32_t v) {
    if (v <= 1) return 1;
    // Comparing with v / 2 stops before p could pass v or overflow: for 800, p goes from 256 to
    // 512 because 256 <= 400, and then stops.
    uint32_t p = 1;
    while (p <= v / 2) p <<= 1;
    return p;
}
}  // namespace

GFXRenderMap::GFXRenderMap() : Resource(kTypeRenderMap) {
    AddFlags(kFlagSaveable);
    // An empty texture with no image yet; the first adjustment gives the map its size.
    pColorTexture = NewTexture();
}

GFXRenderMap::~GFXRenderMap() { ReleaseTextures(); }

bool GFXRenderMap::Create(GFXRenderMap** map) {
    GFXRenderMap* made = new GFXRenderMap();
    if (map) *map = made;
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate render map.");
        return false;
    }
    // Without an out pointer the new map has no holder, so its reference is dropped at once.
    if (!map) made->Release();
    return true;
}

GFXTexture* GFXRenderMap::NewTexture() {
    if (ResourceFactory* factory = Resource::GetFactory())
        return CreateTemporaryResourceOf<GFXTexture>(factory, kTypeTexture);
    GFXTexture* texture = nullptr;
    return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
}

void GFXRenderMap::ReleaseTextures() {
    if (pColorTexture) pColorTexture->Release();
    if (pDepthTexture) pDepthTexture->Release();
    // Cleared because the map lives on after a Reload, and the destructor will come through here
    // again.
    pColorTexture = nullptr;
    pDepthTexture = nullptr;
}

bool GFXRenderMap::LoadBody(File& file) {
    uint32_t reserved = 0;
    uint16_t width = 0, height = 0;
    // Read into locals, so a cut record leaves the previous sizes in force.
    file >> reserved >> width >> height;
    if (file.HasError()) return false;
    iReserved = reserved;
    iDesiredWidth = width;
    iDesiredHeight = height;
    return true;
}

void GFXRenderMap::SaveBody(File& file) const { file << iReserved << iDesiredWidth << iDesiredHeight; }

bool GFXRenderMap::Load() {
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kVersion)) return false;
    if (!LoadBody(file)) {
        Log::WarningF(Log::kLoadSave, "The file \"%s\" is truncated", file.GetName().GetBuffer());
        return false;
    }
    file.Close();
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXRenderMap::Reload() {
    // With no colour texture the current size counts as 0, which makes the next adjustment build a
    // new one.
    ReleaseTextures();
    return Load();
}

bool GFXRenderMap::Save() {
    File file;
    if (!OpenForSaveAndSaveHeader(file, kVersion)) return false;
    SaveBody(file);
    if (!FinishSave(file)) return false;
    // Reached only after FinishSave succeeded, so a failed save leaves the flag as it was.
    RemoveFlags(kFlagModified);
    return true;
}

bool GFXRenderMap::AdjustSizeToFrameBuffer(uint16_t frameBufferWidth, uint16_t frameBufferHeight) {
    // Each axis is limited on its own and the smaller one wins: a desired 512x512 on a 1280x400
    // frame buffer gives 512 and 256, hence a side of 256.
    const uint32_t w = std::min<uint32_t>(iDesiredWidth, FitPowerOfTwo(frameBufferWidth));
    const uint32_t h = std::min<uint32_t>(iDesiredHeight, FitPowerOfTwo(frameBufferHeight));
    const uint32_t side = std::min(w, h);
    const uint32_t current = pColorTexture ? pColorTexture->GetWidth() : 0;
    const uint32_t currentHeight = pColorTexture ? pColorTexture->GetHeight() : 0;
    // The usual way out when called before each use: no texture is touched.
    if (current == side && currentHeight == side) return true;

    // The texture is exchanged, not resized, so a pointer taken earlier from GetColorTexture has
    // to be fetched again.
    if (pColorTexture) pColorTexture->Release();
    pColorTexture = NewTexture();
    if (!pColorTexture) return false;
    if (!pColorTexture->CreateColor32(uint16_t(side), uint16_t(side), GFXTexture::kUsageRenderTarget,
                                      0, nullptr, 0, false))
        return false;
    Log::MessageF(Log::kRendering, "Resized RenderMap : %dx%d (desired : %dx%d)", int(side), int(side),
                  int(iDesiredWidth), int(iDesiredHeight));

    if (GFXHardwareObjects::GetCurrent() && GFXHardwareObjects::GetCurrentCaps().framebufferObjects) {
        if (pDepthTexture) pDepthTexture->Release();
        pDepthTexture = NewTexture();
        if (pDepthTexture && !pDepthTexture->CreateDepth24(uint16_t(side), uint16_t(side),
                                                           GFXTexture::kUsageDepthRenderBuffer, 0)) {
            // A texture without storage must not stay, because a non-null depth texture tells
            // users that the map has one.
            pDepthTexture->Release();
            pDepthTexture = nullptr;
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
