// Renderer: construction, the internal resources, the kernel's calls and the
// frame of a scene.
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererEffects.h"

#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

// The static is built on the first call, so creators can be registered during static
// initialisation in any order. They must be registered before a Renderer is constructed, because
// CreateManagers reads them only then.
RendererManagerCreators& RendererManagerCreators::Get() {
    static RendererManagerCreators creators;
    return creators;
}

namespace {

// The cast gives null when the kernel has no device or one of another type; DrawFrame then returns
// false before using it.
GFXDevice* KernelDevice() {
    return dynamic_cast<GFXDevice*>(Kernel::GetInstance()->GetGraphicsDevice());
}

// Takes the pointer by reference and nulls it, so a second release does nothing and later null
// tests see the resource as gone.
template <typename T>
void ReleaseResource(T*& resource) {
    if (resource) resource->Release();
    resource = nullptr;
}

GFXMaterial* MakeMaterial() {
    GFXMaterial* material = nullptr;
    return GFXMaterial::Create(&material) ? material : nullptr;
}

}  // namespace

Renderer::Renderer() : Renderer(KernelDevice()) {}

Renderer::Renderer(GFXDevice* device) : pDevice(device) {
    for (Plane& plane : oFrustum.aPlanes) plane = Plane(0.0f, 1.0f, 0.0f, 0.0f);
    CreateInternalResources();
    CreateManagers();
    // Slots hold plain function pointers. RendererOcean::DrawSlot fits directly, while the terrain
    // steps are member functions and go through lambdas that capture nothing, since only those
    // convert to SlotFunction.
    SetPassSlot(kSlotOcean, &RendererOcean::DrawSlot);
    // The terrain's ground, road and vegetation steps.
    SetPassSlot(kSlotTerrainBase,
                [](Renderer& r, Object* camera, bool main) { return r.DrawTerrainBase(camera, main); });
    SetPassSlot(kSlotTerrainRoads,
                [](Renderer& r, Object* camera, bool main) { return r.DrawTerrainRoads(camera, main); });
    SetPassSlot(kSlotTerrainVegetation,
                [](Renderer& r, Object* camera, bool main) { return r.DrawTerrainVegetation(camera, main); });
    // The effect pass (particles and trails) fills its sort and pass slots.
    RendererEffects::Install(*this);
}

// The managers were handed a pointer to this renderer, so they are deleted here while its members
// still exist. The device is only borrowed and is left alone.
Renderer::~Renderer() {
    DestroyInternalResources();
    delete pEditionManager;
    delete pShadowManager;
    delete pHUDManager;
    delete pOcclusionManager;
    delete pReflectionManager;
}

KernelRenderer* Renderer::Create() { return new Renderer(); }

// A missing creator, or one that returns null, leaves the manager pointer null, and the rest of
// the class tests for that before each use. The edition manager is made in editor mode only; the
// effect manager is a plain member and is there in every mode.
void Renderer::CreateManagers() {
    const RendererManagerCreators& creators = RendererManagerCreators::Get();
    if (Kernel::GetInstance()->GetMode() == Kernel::kModeEditor && creators.edition) {
        if ((pEditionManager = creators.edition())) pEditionManager->SetRenderer(this);
    }
    oEffectManager.SetRenderer(this);
    if (creators.shadow && (pShadowManager = creators.shadow())) pShadowManager->SetRenderer(this);
    if (creators.hud && (pHUDManager = creators.hud())) pHUDManager->SetRenderer(this);
    if (creators.occlusion && (pOcclusionManager = creators.occlusion())) pOcclusionManager->SetRenderer(this);
    if (creators.reflection && (pReflectionManager = creators.reflection())) pReflectionManager->SetRenderer(this);
}

// A failure does not stop the construction: whatever was made is kept, the rest stays null and the
// error is logged. Code that uses these resources must therefore accept null.
bool Renderer::CreateInternalResources() {
    pDefaultMaterial = MakeMaterial();
    pOutlineMaterial = MakeMaterial();
    pGeometryMaterial = MakeMaterial();
    pTerrainMaterial = MakeMaterial();
    pSkyMaterial = MakeMaterial();
    pOceanMaterial = MakeMaterial();
    // A mesh whose cube could not be generated is released again, so a non-null pSkyMesh always
    // has its geometry.
    if (GFXMesh::Create(&pSkyMesh) && !GFXMeshGenerator::GetInstance().GenerateVRCube(pSkyMesh, Vector3(10, 10, 10)))
        ReleaseResource(pSkyMesh);

    // The lowest byte of these colours is alpha: 0xFF00FFFF is opaque magenta, 0x000000FF opaque
    // black.
    if (pDefaultMaterial) pDefaultMaterial->oEmissive = GFXColor(0xFF00FFFFu);
    if (pOutlineMaterial) pOutlineMaterial->oDiffuse = GFXColor(0x000000FFu);
    if (GFXMaterial* sky = pSkyMaterial) {
        // With ambient, diffuse and specular black, this mid grey (127 of 255 per channel) is the
        // only colour the sky material adds.
        sky->oEmissive = GFXColor(0x7F7F7FFFu);
        sky->oAmbient = sky->oDiffuse = sky->oSpecular = GFXColor(0x000000FFu);
        sky->SetTextureAddressingMode(1);
        sky->SetTextureFilteringMode(4);
        sky->SetTextureEffectType(1);
        // The sky box is drawn before the terrain and shapes; writing its depth could hide
        // geometry lying farther away than the small cube.
        sky->SetUseDepthWrite(false);
        sky->SetUseFog(false);
        // The camera looks at the cube from inside, where single-sided faces could be culled.
        sky->SetDoubleSided(true);
    }
    const bool made = pDefaultMaterial && pOutlineMaterial && pGeometryMaterial && pTerrainMaterial && pSkyMaterial &&
                      pOceanMaterial && pSkyMesh;
    if (!made) Log::Error(Log::kRendering, "Renderer: not enough memory for its internal resources");
    CreateBatchingBuffers();
    return made;
}

void Renderer::DestroyInternalResources() {
    ReleaseResource(pDefaultMaterial);
    ReleaseResource(pOutlineMaterial);
    ReleaseResource(pGeometryMaterial);
    ReleaseResource(pTerrainMaterial);
    ReleaseResource(pSkyMaterial);
    ReleaseResource(pOceanMaterial);
    ReleaseResource(pSkyMesh);
    DestroyBatchingBuffers();
}

// ---- Kernel renderer ----

void Renderer::QueueHUDTree(KernelHUDTree* tree) {
    if (pHUDManager) pHUDManager->QueueTree(tree);
}

// Like the setters below, this drops the value when the manager is absent; nothing is stored for
// later.
void Renderer::SetDynamicShadowsEnabled(bool on) {
    if (pShadowManager) pShadowManager->SetEnabled(on);
}
void Renderer::EnableCascadedShadows(bool on) {
    if (pShadowManager) pShadowManager->EnableCascades(on);
}
void Renderer::SetShadowCascadeCount(uint16_t count) {
    if (pShadowManager) pShadowManager->SetCascadeCount(count);
}
void Renderer::EnableSoftShadows(bool on) {
    if (pShadowManager) pShadowManager->EnableSoftShadows(on);
}
void Renderer::SetShadowPCFSampleCount(uint16_t count) {
    if (pShadowManager) pShadowManager->SetPCFSampleCount(count);
}
void Renderer::SetShadowMapSize(uint16_t size) {
    if (pShadowManager) pShadowManager->SetMapSize(size);
}
void Renderer::EnableFixedResolution(bool on) {
    if (pShadowManager) pShadowManager->EnableFixedResolution(on);
}
void Renderer::SetHardwareOcclusionEnabled(bool on) {
    if (pOcclusionManager) pOcclusionManager->SetEnabled(on);
}

// ---- The frame ----

bool Renderer::DrawFrame(Scene* scene, bool clear) {
    GFXRenderTarget* target = nullptr;
    // The zero-size test also protects the divisions by the target's size further on. This is the
    // one exit that returns false; the later early exits return true.
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target || !target->GetWidth() || !target->GetHeight())
        return false;
    // Comes before any camera pass, so that culling works on current transforms and bounding
    // boxes. It also runs on frames that the fade test below leaves undrawn.
    if (scene) scene->UpdateAllObjects();
    // Pass state is reset each frame, so a flag left set by an earlier reflection or refraction
    // pass cannot leak into this one.
    bReflectionPass = bRefractionPass = bFogOverride = bHeightFog = false;
    fFogHeight = 0.0f;
    pScene = scene;
    // The terrain's level of detail and vegetation instances, for the active
    // camera: every camera pass of the frame draws the nodes chosen here.
    if (scene && scene->GetTerrain()) scene->GetTerrain()->Update(scene->GetActiveCamera());

    const uint32_t fade = oEffectManager.GetFadeMode();
    // Any other fade mode ends the frame here: objects and terrain have been updated, but nothing
    // is drawn.
    if (fade != RendererEffectManager::kFadeNone && fade != RendererEffectManager::kFadeColor) return true;

    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    const GFXColor clearColor = scene ? GFXColor(scene->GetEnvironment().iBackgroundColor) : oDefaultClearColor;
    inputs.clearColor = clearColor;
    // Render maps are filled before the main BeginScene because each opens and closes a scene of
    // its own, and so that the main camera can show this frame's pictures.
    if (scene && pDevice->IsInitialized()) DrawRenderMapCameras(*scene, clear);
    if (pHUDManager) pHUDManager->DrawOffscreenOutputs();
    if (pReflectionManager) pReflectionManager->Update();
    // Set again because the off-screen passes above share these device inputs and may have left
    // another colour.
    inputs.clearColor = clearColor;

    if (!pDevice->BeginScene(clear)) return true;
    // When the HUD covers the entire screen the camera pass is skipped, as its picture would not
    // be seen; the HUD, mask and fade still follow.
    if (scene && !(pHUDManager && pHUDManager->IsEntireScreenCovered())) {
        if (Object* camera = scene->GetActiveCamera())
            DrawCamera(camera, nullptr);
        else
            Log::Warning(Log::kRendering, "Renderer::Draw ( ) failed : no active camera found");
    }
    // The order is the layering: the mask bars cover the HUD, and the fade covers both.
    if (pHUDManager) pHUDManager->Draw();
    if (oEffectManager.GetMaskMode() != RendererEffectManager::kMaskNone) DrawMask();
    if (fade == RendererEffectManager::kFadeColor) DrawFade();
    pDevice->EndScene();
    return true;
}

void Renderer::DrawRenderMapCameras(Scene& scene, bool clear) {
    const uint32_t driver = pDevice->GetDriver();
    // On these drivers the picture is drawn upside down into the map. The flag is raised around
    // DrawCamera alone, so the main pass never inherits it.
    const bool flip = driver == GFXDevice::kDriverDirect3D || driver == GFXDevice::kDriverGX;
    const Scene::KindTable& cameras = scene.GetKindTable(0);
    for (uint32_t i = 0; i < cameras.GetCount(); ++i) {
        Object* camera = cameras.GetValueAt(i);
        ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
        Resource* map = attributes ? attributes->GetRenderMap() : nullptr;
        // The type test is what makes the static_cast below valid; a camera's map may be another
        // kind of resource.
        if (!map || map->GetType() != Resource::kTypeRenderMap) continue;
        if (!(camera->GetFlags() & Object::kFlagVisible)) continue;
        if ((camera->GetFlags() & Object::kFlagHasParent) && !IsVisible(camera->GetParent())) continue;
        GFXRenderMap* renderMap = static_cast<GFXRenderMap*>(map);
        if (!renderMap->GetColorTexture()) continue;
        RenderMapPass pass;
        if (!BeginRenderMapPass(*renderMap, false, pass)) continue;
        const bool drawn = pDevice->BeginScene(clear);
        if (drawn) {
            pDevice->GetInputs().flipY = flip;
            DrawCamera(camera, nullptr);
            pDevice->GetInputs().flipY = false;
            pDevice->EndScene();
        }
        // Called even when BeginScene failed, since the viewport scales and the render target must
        // be put back; `drawn` then prevents copying a picture that was never made.
        EndRenderMapPass(pass, drawn);
    }
}

bool Renderer::BeginRenderMapPass(GFXRenderMap& map, bool desiredSizeIntoTextures, RenderMapPass& pass) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice->GetRenderTarget(target) || !target) return false;
    const uint16_t targetWidth = target->GetWidth(), targetHeight = target->GetHeight();
    if (!targetWidth || !targetHeight) return false;
    map.AdjustSizeToFrameBuffer(targetWidth, targetHeight);
    if (!map.GetColorTexture()) return false;
    pass.target = target;
    pass.intoTexture = false;
    if (map.GetDepthTexture() && pDevice->GetCaps().framebufferObjects) {
        if (desiredSizeIntoTextures) map.AdjustSizeToDesiredSize();
        // The textures are fetched again because the resize above may have changed them.
        if (map.GetColorTexture() && map.GetDepthTexture())
            pass.intoTexture = pDevice->EnableRenderToTexture(map.GetColorTexture(), map.GetDepthTexture());
    }
    // The map may have been resized for direct drawing that then could not be enabled. It goes
    // back to a size that fits the frame buffer, from which it will be copied.
    if (!pass.intoTexture && desiredSizeIntoTextures) map.AdjustSizeToFrameBuffer(targetWidth, targetHeight);
    pass.color = map.GetColorTexture();
    if (!pass.color) {
        if (pass.intoTexture) pDevice->DisableRenderToTexture();
        return false;
    }
    pass.keptWidth = target->GetViewportWidth(), pass.keptHeight = target->GetViewportHeight();
    // For a copy, the viewport shrinks to the texture's share of the target: a 256-pixel texture
    // on a 1024-pixel target gives 0.25. A 2048-pixel one would give 2 and is capped at 1.
    const float width = pass.intoTexture ? 1.0f : std::fmin(1.0f, float(pass.color->GetWidth()) / float(targetWidth));
    const float height =
        pass.intoTexture ? 1.0f : std::fmin(1.0f, float(pass.color->GetHeight()) / float(targetHeight));
    target->SetViewport(target->GetViewportX(), target->GetViewportY(), width, height);
    return true;
}

// Must follow each successful BeginRenderMapPass exactly once. Direct rendering is switched off
// whether or not anything was drawn, while the copy needs a finished picture.
void Renderer::EndRenderMapPass(const RenderMapPass& pass, bool drawn) {
    if (pass.intoTexture)
        pDevice->DisableRenderToTexture();
    else if (drawn)
        pass.target->CopyToTexture(pass.color);
    pass.target->SetViewport(pass.target->GetViewportX(), pass.target->GetViewportY(), pass.keptWidth,
                             pass.keptHeight);
}

// ---- Mask and fade ----
// Both are 2D drawing over the whole viewport: opaque black bars, then the
// fade colour at the fade factor.

bool Renderer::DrawMask() {
    const uint32_t mode = oEffectManager.GetMaskMode();
    // An unknown mode draws nothing and still counts as success.
    if (mode != RendererEffectManager::kMaskHorizontalBars && mode != RendererEffectManager::kMaskVerticalBars)
        return true;
    if (!pDevice->Draw2DBegin()) return true;
    if (mode == RendererEffectManager::kMaskHorizontalBars) {
        // Coordinates run from -1 to 1, so a bar from 0.8 to 1 covers 0.2 of 2, or 10% of the
        // height. The two bars leave the middle 80% clear.
        DrawBar(-1.0f, 0.8f, 1.0f, 1.0f);
        DrawBar(-1.0f, -1.0f, 1.0f, -0.8f);
    } else {
        DrawBar(-1.0f, -1.0f, -0.8f, 1.0f);
        DrawBar(0.8f, -1.0f, 1.0f, 1.0f);
    }
    pDevice->Draw2DEnd();
    return true;
}

void Renderer::DrawBar(float x0, float y0, float x1, float y1) {
    const GFXColor black(0x000000FFu);
    pDevice->Draw2DRectangle(Vector2(x0, y0), Vector2(x1, y1), 0.0f, true, 0.0f, black, black, 0, false, nullptr, 0.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
}

void Renderer::DrawFade() { pDevice->BlendColor(oEffectManager.GetFadeColor(), oEffectManager.GetFadeFactor()); }

}  // namespace EngineCore
}  // namespace Tarvex
