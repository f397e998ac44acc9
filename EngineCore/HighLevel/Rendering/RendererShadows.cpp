// RendererShadows: settings, the device check, the choice of method and the
// resources (maps, soft-shadow textures, caster material); the entry points.
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"

#include <cfloat>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXPBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The returned object has no storage yet; a CreateColor32, CreateDepth24 or CreateDepth16 call
// must follow. It can be null, so each caller tests it first, and the holder gives it up through
// ReleaseAndClear.
GFXTexture* NewShadowTexture() {
    return MakeTemporaryResource<GFXTexture>(Resource::kTypeTexture, &GFXTexture::CreateEmpty);
}

// Takes the pointer by reference so that the member itself becomes null. A second call on the same
// slot then does nothing, which lets the destroy methods run in any state and more than once.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Soft-shadow textures: two colour textures the blur writes in turn and the
// depth texture they share.
bool MakeSoftTextures(GFXTexture* (&textures)[3], uint16_t width, uint16_t height) {
    // The old set goes before the new one is made, so a failure leaves null entries and not the
    // previous textures. Those that did succeed stay in the array, which is why callers test all
    // three pointers.
    for (GFXTexture*& t : textures) ReleaseAndClear(t);
    for (int i = 0; i < 3; ++i) textures[i] = NewShadowTexture();
    for (int i = 0; i < 2; ++i)
        if (textures[i] && !textures[i]->CreateColor32(width, height, GFXTexture::kUsageRenderTarget, 0, nullptr, 0, false))
            ReleaseAndClear(textures[i]);
    if (textures[2] && !textures[2]->CreateDepth24(width, height, GFXTexture::kUsageDepthRenderBuffer, 0))
        ReleaseAndClear(textures[2]);
    return textures[0] && textures[1] && textures[2];
}

}  // namespace

ShadowBuffer::ShadowBuffer() {
    for (uint8_t i = 0; i < kSlotCount; ++i) {
        Matrix44& bias = biasMatrices[i];
        // Scale by a half, then shift by a half: a clip coordinate of -1 lands on 0, 0 on 0.5 and
        // +1 on 1. Only these six elements are written; the others keep what Matrix44's own
        // constructor gave them.
        bias.m[0][0] = bias.m[1][1] = bias.m[2][2] = 0.5f;
        bias.m[3][0] = bias.m[3][1] = bias.m[3][2] = 0.5f;
        for (Plane& p : lightFrustums[i].aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
        for (Plane& p : sliceFrustums[i].aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
        for (Vector3& v : viewFrustumPoints[i]) v = Vector3(0, 0, 0);
        // The largest float puts a split that has not been computed beyond every other finite
        // depth.
        splitDistances[i] = FLT_MAX;
    }
    for (Plane& p : receiverFrustum.aPlanes) p = Plane(0.0f, 1.0f, 0.0f, 0.0f);
}

RendererShadows::RendererShadows() {
    // Room for a clipped quadrilateral, kept for every caster of every frame.
    aClipInput.Grow(32);
    aClipOutput.Grow(32);
}

// None of these calls goes through pRenderer, so destruction also works after the renderer was set
// to null or was never set.
RendererShadows::~RendererShadows() {
    DestroyShadowCasterMaterial();
    DestroyShadowBuffers();
    DestroySoftShadowTextures();
}

RendererShadowManager* RendererShadows::Create() { return new RendererShadows(); }

// Setting null keeps the material and the maps; Device() then answers null, and both entry points
// return false. A later renderer finds the material still there and does not make a second one.
void RendererShadows::SetRenderer(Renderer* renderer) {
    if (renderer == pRenderer) return;
    pRenderer = renderer;
    if (renderer) CreateShadowCasterMaterial();
}

// ---- Settings ----

void RendererShadows::SetCascadeCount(uint16_t count) {
    // Clamps to 1..4, the upper end being ShadowBuffer::kSlotCount: 0 gives 1, 3 stays 3 and 9
    // gives 4. The maps change only when SetupBestShadowingMethod next compares this with the
    // count in use.
    iWantedCascadeCount = count == 0 ? 1 : count >= 5 ? 4 : uint8_t(count);
}

// Rounds down to one of three values: 3 gives 0, 6 gives 4 and 20 gives 8.
void RendererShadows::SetPCFSampleCount(uint16_t count) { iPCFSampleCount = count >= 8 ? 8 : count < 4 ? 0 : 4; }

// Only the lower bound is applied here. The upper one depends on the method and the device, so
// SetupBestShadowingMethod applies it.
void RendererShadows::SetMapSize(uint16_t size) { iWantedMapSize = size < 128 ? 128 : size; }

// ---- The device ----

GFXDevice* RendererShadows::Device() const { return pRenderer ? pRenderer->GetDevice() : nullptr; }

// The order matters: the capabilities are read only once the device exists and is initialised.
bool RendererShadows::IsDeviceUsable() const {
    const GFXDevice* device = Device();
    return device && device->IsInitialized() && device->GetCaps().hardwareRendering;
}

bool RendererShadows::CheckCapabilities() {
    const GFXDevice* device = Device();
    if (!device || !device->IsInitialized()) {
        // Cleared so that results from an earlier device cannot outlive it.
        bDepthMapsSupported = bCascadesSupported = bSoftShadowsSupported = false;
        return false;
    }
    const GFXDevice::Caps& caps = device->GetCaps();
    bDepthMapsSupported = caps.framebufferObjects && caps.shadowCompare;
    // Cascades need everything the depth maps need, plus at least four texture units and both
    // program types. A device can therefore support depth maps and still be given the trapezoid.
    bCascadesSupported = caps.maxTextureUnits > 3 && caps.framebufferObjects && caps.shadowCompare &&
                         device->UsesVertexPrograms() && device->UsesFragmentPrograms();
    bSoftShadowsSupported = caps.framebufferObjects && caps.rectangleTextures && caps.shadowCompare;
    return true;
}

// Compares what is wanted and supported with what is in use, and touches resources only on a
// difference, so it can run each frame. The method is settled first because the size limit depends
// on it, and the maps are made last, from the final size and count.
bool RendererShadows::SetupBestShadowingMethod() {
    if (!CheckCapabilities()) return false;
    bool remake = false;
    const bool cascades = bCascadesSupported && bCascadesWanted;
    if (bCascadesInUse && !cascades) {
        Log::MessageF(Log::kRendering, "Switching to TSM shadows");
        bCascadesInUse = false;
        bTrapezoidFlag = true;
        // Zero never equals a wanted size, which is at least 128, so the size block below runs
        // again under the new method's limit. With 2048 wanted and a device limit of 4096, leaving
        // cascades takes the maps from 1024 to 2048.
        iMapSize = 0;
        remake = true;
    } else if (!bCascadesInUse && cascades) {
        Log::MessageF(Log::kRendering, "Switching to CSM shadows");
        bCascadesInUse = true;
        bTrapezoidFlag = false;
        iMapSize = 0;
        remake = true;
    }

    bool softChanged = false;
    const bool soft = bSoftShadowsSupported && bSoftShadowsWanted;
    if (bSoftShadowsInUse && !soft) {
        Log::MessageF(Log::kRendering, "Switching to hard shadows");
        bSoftShadowsInUse = false;
        softChanged = true;
    } else if (!bSoftShadowsInUse && soft) {
        Log::MessageF(Log::kRendering, "Switching to soft shadows");
        bSoftShadowsInUse = true;
        softChanged = true;
    }

    if (iMapSize != iWantedMapSize) {
        const int32_t cap = bCascadesInUse ? 1024 : Device()->GetCaps().maxTextureSize;
        const uint16_t size = int32_t(iWantedMapSize) < cap ? iWantedMapSize : uint16_t(cap > 0 ? cap : 0);
        // Compares the limited size, not the wanted one. With 2048 wanted on cascades, the outer
        // test differs every frame, but the limited 1024 already matches and nothing is remade.
        if (size != iMapSize) {
            iMapSize = size;
            remake = true;
        }
    }
    if (iWantedCascadeCount != iCascadeCount) {
        iCascadeCount = iWantedCascadeCount;
        remake = true;
    }

    // No map yet, or the last one could not be made: make it now. The first
    // check on the trapezoid finds the wanted size already in use and would
    // otherwise never make its map.
    if (!oBuffer.HasMap(0)) remake = true;
    if (remake) {
        // Clears all four slots, not just those about to be filled, so going from four cascades to
        // two leaves no old maps in slots 2 and 3.
        DestroyShadowBuffers();
        if (bCascadesInUse) {
            for (uint8_t c = 0; c < iCascadeCount; ++c)
                if (!CreateShadowBuffer(0, c)) {
                    // Cascades are all or nothing: if slot 2 fails, the maps in slots 0 and 1 are
                    // released too.
                    DestroyShadowBuffers();
                    bCascadesInUse = false;
                    break;
                }
        } else {
            CreateShadowBuffer(0, 0);
        }
    }
    if (softChanged) {
        if (!bSoftShadowsInUse)
            DestroySoftShadowTextures();
        else if (!apSoftTextures[0] || !apSoftTextures[1] || !apSoftTextures[2])
            CreateSoftShadowTextures();
    }
    return true;
}

// ---- Shadow maps ----

bool RendererShadows::CreateShadowBuffer(uint8_t buffer, uint8_t slot) {
    GFXDevice* device = Device();
    // Slots past the array and buffers other than 0 are refused before any indexing.
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount || !device) return false;
    const GFXDevice::Caps& caps = device->GetCaps();
    if (caps.framebufferObjects && caps.shadowCompare) {
        // A reference to the slot itself, so a failed creation leaves null there and HasMap
        // reports the truth. The map is square and takes iMapSize as it stands, so the size must
        // be settled before this call.
        GFXTexture*& texture = oBuffer.depthTextures[slot];
        ReleaseAndClear(texture);
        texture = NewShadowTexture();
        if (texture) {
            if (texture->CreateDepth16(iMapSize, iMapSize, GFXTexture::kUsageRenderTarget, 0xFF000000u))
                Log::MessageF(Log::kRendering, "Created Depth Shadow Texture : %dx%d", int(iMapSize), int(iMapSize));
            else
                ReleaseAndClear(texture);
        }
        // A device that offers depth textures ends here even when creation failed; the pbuffer
        // path below is only for devices lacking framebuffer objects or shadow compare.
        return texture != nullptr;
    }
    if (caps.colorPBufferShadows) {
        iMapSize = 512;
        GFXPBuffer*& pbuffer = oBuffer.colorPBuffers[slot];
        ReleaseAndClear(pbuffer);
        if (GFXPBuffer::Create(512, 512, false, &pbuffer) && pbuffer) {
            Log::MessageF(Log::kRendering, "Created Color Shadow PBuffer : %dx%d", 512, 512);
            return true;
        }
        pbuffer = nullptr;
    }
    return false;
}

void RendererShadows::DestroyShadowBuffer(uint8_t buffer, uint8_t slot) {
    if (buffer != 0 || slot >= ShadowBuffer::kSlotCount) return;
    // All three kinds are released, including a colour texture set from elsewhere, so whoever sets
    // one hands its reference over to the slot.
    ReleaseAndClear(oBuffer.colorPBuffers[slot]);
    ReleaseAndClear(oBuffer.colorTextures[slot]);
    ReleaseAndClear(oBuffer.depthTextures[slot]);
}

// Fills the slots for the method already in use, without choosing one or checking sizes. If a
// cascade fails, the whole set is dropped and the cascade flag cleared.
bool RendererShadows::CreateShadowBuffers() {
    if (!bCascadesInUse) return CreateShadowBuffer(0, 0);
    for (uint8_t c = 0; c < iCascadeCount; ++c)
        if (!CreateShadowBuffer(0, c)) {
            DestroyShadowBuffers();
            bCascadesInUse = false;
            return false;
        }
    return true;
}

bool RendererShadows::SetupShadowBuffers() {
    DestroyShadowBuffers();
    return CreateShadowBuffers();
}

void RendererShadows::DestroyShadowBuffers() {
    for (uint8_t c = 0; c < ShadowBuffer::kSlotCount; ++c) DestroyShadowBuffer(0, c);
}

// ---- Soft-shadow textures ----

bool RendererShadows::CreateSoftShadowTextures() {
    if (!bSoftShadowsInUse) return false;
    const GFXDevice* device = Device();
    // True here means that nothing failed, not that textures exist: on such a device the three
    // pointers stay as they were.
    if (!device || !device->GetCaps().framebufferObjects || !device->GetCaps().shadowCompare) return true;
    // Only a starting size; AdjustSoftShadowTextureSize replaces these with textures half the
    // screen's size.
    if (!MakeSoftTextures(apSoftTextures, 64, 64)) return false;
    Log::MessageF(Log::kRendering, "Created Soft Shadow Textures : %dx%d", 64, 64);
    return true;
}

bool RendererShadows::AdjustSoftShadowTextureSize() {
    if (!apSoftTextures[0] || !apSoftTextures[1] || !apSoftTextures[2]) return false;
    GFXDevice* device = Device();
    GFXRenderTarget* screen = nullptr;
    if (!device || !device->GetDefaultRenderTarget(screen) || !screen) return false;
    // Integer halves, so a 1367 pixel wide screen gives 683.
    const uint16_t width = uint16_t(screen->GetWidth() / 2), height = uint16_t(screen->GetHeight() / 2);
    // Checking the first texture is enough, because MakeSoftTextures gives all three the same
    // size. An unchanged screen therefore costs no allocation.
    if (apSoftTextures[0]->GetWidth() == width && apSoftTextures[0]->GetHeight() == height) return true;
    if (!MakeSoftTextures(apSoftTextures, width, height)) return false;
    Log::MessageF(Log::kRendering, "Created Soft Shadow Textures : %dx%d", int(width), int(height));
    return true;
}

// Brings the textures in line with the softness flag and can be repeated freely: a complete set is
// kept at its current size, and a set with a gap is made again from the start.
bool RendererShadows::SetupSoftShadowTextures() {
    if (!bSoftShadowsInUse) {
        DestroySoftShadowTextures();
        return true;
    }
    if (!apSoftTextures[0] || !apSoftTextures[1] || !apSoftTextures[2]) return CreateSoftShadowTextures();
    return true;
}

void RendererShadows::DestroySoftShadowTextures() {
    for (GFXTexture*& t : apSoftTextures) ReleaseAndClear(t);
}

// ---- Caster material ----

bool RendererShadows::CreateShadowCasterMaterial() {
    // An existing material is kept, so repeated calls are cheap, and a call after a failure tries
    // again.
    if (!pCasterMaterial) {
        pCasterMaterial = MakeTemporaryResource<GFXMaterial>(Resource::kTypeMaterial, &GFXMaterial::Create);
        if (GFXMaterial* m = pCasterMaterial) {
            m->oEmissive = m->oAmbient = m->oDiffuse = m->oSpecular = GFXColor(0, 0, 0, 255);
            // The casters are drawn to record their depth, so the material must write it.
            m->SetUseDepthWrite(true);
            m->iOpacity = 255;
        }
    }
    return pCasterMaterial != nullptr;
}

void RendererShadows::DestroyShadowCasterMaterial() { ReleaseAndClear(pCasterMaterial); }

// ---- Entry points ----

bool RendererShadows::PrepareShadowMaps(Object* camera) {
    if (!bShadowsEnabled || !IsDeviceUsable()) return false;
    pCamera = camera;
    // Must come before the flag is read below, since it may switch the method or fall back when a
    // cascade map cannot be made.
    if (!SetupBestShadowingMethod()) return false;
    return bCascadesInUse ? PrepareCascades() : PrepareTrapezoid();
}

bool RendererShadows::Draw(Object* camera) {
    // Draw does not choose a method or make maps; it relies on the state PrepareShadowMaps left
    // behind. Slot 0 is used by both methods, so an empty slot 0 means there is nothing to draw
    // from.
    if (!bShadowsEnabled || !IsDeviceUsable() || !oBuffer.HasMap(0)) return false;
    pCamera = camera;
    return bCascadesInUse ? DrawCascades() : DrawTrapezoid();
}

}  // namespace EngineCore
}  // namespace Tarvex
