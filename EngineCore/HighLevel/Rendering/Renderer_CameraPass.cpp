// Renderer: one camera pass: camera set-up, fog, shadow lists, background,
// sky box, the pass slots, curves and the full-screen effects.
#include <cmath>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererEffects.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// An effect counts as on only when its factor is above this margin, so 0 leaves it off. Contrast
// is compared by magnitude, so a negative value also turns it on. The depth blur uses the same
// margin to compare its focus range with the view range.
constexpr float kOn = 0.000001f;

// Checks the type before the cast, so a null resource or one of another type gives null, which the
// callers take as no picture.
GFXTexture* AsTexture(Resource* resource) {
    return resource && resource->GetType() == Resource::kTypeTexture ? static_cast<GFXTexture*>(resource) : nullptr;
}

}  // namespace

// Draws one camera from set-up to effects. SetupCamera must succeed first, because the later steps
// read the matrices and frustum it leaves; if it fails, nothing is drawn and the result is false.
bool Renderer::DrawCamera(Object* camera, const Plane* clipPlane) {
    if (!SetupCamera(camera, clipPlane)) return false;
    // A camera without a render map is the main pass. Shadow lists, background picture, screen
    // effects and editor drawing run for it alone.
    const bool mainPass = camera->GetCameraAttributes()->GetRenderMap() == nullptr;
    const bool editor = mainPass && Kernel::GetInstance()->GetMode() == Kernel::kModeEditor;

    // Empties the shadow manager's lists, so it must come before the display lists are set up and
    // before PrepareDraw; run later, it would throw away what had been gathered for this camera.
    if (mainPass) PrepareShadows(camera);
    SetupDisplayLists(camera, mainPass);
    if (mainPass) {
        if (pShadowManager) pShadowManager->PrepareDraw(camera);
        DrawBackgroundTexture();
    }
    DrawSkyBox(camera);
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    inputs.ambientColor = pScene ? GFXColor(pScene->GetEnvironment().iAmbientColor) : GFXColor(0x000000FFu);
    SetupFog(camera);
    if (editor && pEditionManager) pEditionManager->DrawGrid(pScene);

    // Slots run in ascending order. A callback installed in the curve or shape slot replaces the
    // built-in drawing; any other slot draws nothing unless it has a callback.
    for (uint32_t slot = 0; slot < kPassSlotCount; ++slot) {
        if (slot == kSlotCurves && !apPassSlots[slot])
            DrawCurves(camera, mainPass);
        else if (slot == kSlotShapes && !apPassSlots[slot])
            DrawShapeObjects(camera, mainPass);  // submits the occlusion queries after the occluders
        else if (apPassSlots[slot]) {
            apPassSlots[slot](*this, camera, mainPass);
            // A replaced shape pass: the queries test against its depth, writing nothing.
            if (slot == kSlotShapes && mainPass) SubmitOcclusionQueries();
        }
    }
    // The scene's ambient colour applies to the slots only; the effects and editor helpers below
    // start from zero, as does the sky box of the next camera.
    inputs.ambientColor = GFXColor(0u);

    if (mainPass && iDisplayMode != kDisplayModeEditorFlat && iDisplayMode != kDisplayModeEditorSolid)
        SetupScreenEffects(camera);
    if (editor) {
        // With a clip plane the device holds the oblique projection, and a slot callback may have
        // set matrices of its own, so the camera's plain view and projection are set again before
        // the helpers draw.
        const ObjectCameraAttributes& attributes = *camera->GetCameraAttributes();
        pDevice->SetViewMatrix(&attributes.mView);
        pDevice->SetProjMatrix(&attributes.mProjection);
        DrawEditionHelpers(camera);
    }
    return true;
}

bool Renderer::SetupCamera(Object* camera, const Plane* clipPlane) {
    ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return false;
    // Runs before the target checks, so the camera's sector is updated even when the pass is then
    // refused.
    if (pScene && pScene->GetSectorManager()) pScene->GetSectorManager()->UpdateObject(camera);
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) {
        Log::Warning(Log::kRendering, "Renderer::SetupCamera ( ) failed");
        return false;
    }
    const float width = float(target->GetWidth()), height = float(target->GetHeight());
    // Width and viewport width are divisors in the ratio below. A target without height is refused
    // as well, as it would give a ratio of 0.
    if (width == 0.0f || height == 0.0f || target->GetViewportWidth() < 0.001f) return false;

    // Height over width of the viewport in pixels: a 1280 by 720 target with a 1 by 1 viewport
    // gives 720 / 1280 = 0.5625, and with a viewport half as wide 720 / 640 = 1.125.
    const float ratio = (height * target->GetViewportHeight()) / (target->GetViewportWidth() * width);
    attributes->ComputeMatrices(ratio, int8_t(pDevice->GetInputs().viewportRotation));
    const uint32_t driver = pDevice->GetDriver();
    pDevice->SetViewMatrix(&attributes->mView);
    // The plane is worked into the projection given to the device, while the camera's own
    // mProjection stays as computed, so later steps can return to it. The GX driver ignores the
    // plane and takes the plain projection.
    if (clipPlane && driver != GFXDevice::kDriverGX) {
        Matrix44 oblique;
        oblique.CreateOblique(attributes->mViewProjection, *clipPlane);
        // Only Direct3D with a negative [3][2] is adjusted: -0.25 becomes 0.75 and [1][2] changes
        // sign. Zero and positive values pass through unchanged.
        if (driver == GFXDevice::kDriverDirect3D && oblique.m[3][2] < 0.0f) {
            oblique.m[3][2] += 1.0f;
            oblique.m[1][2] = -oblique.m[1][2];
        }
        const Matrix44 projection = oblique * attributes->mProjection;
        pDevice->SetProjMatrix(&projection);
    } else {
        pDevice->SetProjMatrix(&attributes->mProjection);
    }
    // Copied after ComputeMatrices so that it belongs to this camera. The clip plane is not added
    // to it.
    oFrustum = attributes->oFrustum;
    return true;
}

bool Renderer::SetupFog(Object* camera) {
    // With an override the fog inputs stay as whoever set them left them; without a scene there is
    // nothing to read. Both count as success.
    if (bFogOverride || !pScene) return true;
    const ObjectCameraAttributes& attributes = *camera->GetCameraAttributes();
    const SceneEnvironment& environment = pScene->GetEnvironment();
    GFXDeviceInputDatas& inputs = pDevice->GetInputs();
    // The fog spans the camera's own view range, while density, colour and height come from the
    // scene.
    inputs.fogStart = attributes.fMinViewDistance;
    inputs.fogEnd = attributes.fMaxViewDistance;
    inputs.fogDensity = environment.fFogDensity;
    inputs.fogColor = GFXColor(environment.iFogColor);
    inputs.fogHeight = environment.fFogParameter;
    // Tests one bit: flags of 3 give true, flags of 1 give false. The height itself is stored
    // either way.
    bHeightFog = (environment.iFogFlags & 0x2) != 0;
    fFogHeight = environment.fFogParameter;
    return true;
}

bool Renderer::PrepareShadows(Object* camera) {
    if (!pShadowManager) return true;
    // Emptied before the scene is checked, so a renderer that has lost its scene keeps no entries
    // from an earlier camera.
    pShadowManager->GetReceivers().RemoveAll(false);
    pShadowManager->GetCasters().RemoveAll(false);
    pShadowManager->GetShadowLights().RemoveAll(false);
    if (!pScene) return true;
    const SceneEnvironment& environment = pScene->GetEnvironment();
    pShadowManager->SetCasterMinScreenSize(environment.afVisibilityThresholds[2]);
    pShadowManager->SetClipDistance(environment.fDynamicShadowsMaxDistance);
    pShadowManager->SetFadeDistance(environment.fDynamicShadowsFadeDistance);
    PrepareTerrainShadows(camera);
    return true;
}

bool Renderer::DrawBackgroundTexture() {
    GFXTexture* texture = pScene ? AsTexture(pScene->GetBackgroundTexture()) : nullptr;
    if (!texture) return false;
    // The picture fills the viewport behind everything, without depth.
    Matrix44 view, projection;
    // Kept and put back around the sfx calls, so the sky box and the slots draw with the camera's
    // matrices whatever those calls set. They are read from the device because an oblique
    // projection is held nowhere else.
    pDevice->GetViewMatrix(&view);
    pDevice->GetProjMatrix(&projection);
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    if (pDevice->DrawSfxBegin()) {
        pDevice->DrawSfxByPass(texture, GFXSfx::kBlendReplace, 1.0f);
        pDevice->DrawSfxEnd();
    }
    pDevice->SetViewMatrix(&view);
    pDevice->SetProjMatrix(&projection);
    return true;
}

bool Renderer::DrawSkyBox(Object* camera) {
    if (!pScene) return false;
    // Faces in drawing order and the sky mesh subset each is drawn with.
    static const uint32_t kFaces[6] = {Scene::kFaceNegativeZ, Scene::kFacePositiveX, Scene::kFacePositiveZ,
                                       Scene::kFaceNegativeX, Scene::kFacePositiveY, Scene::kFaceNegativeY};
    GFXTexture* textures[6];
    bool any = false;
    // The |= does not short-circuit, so all six entries are filled even after the first texture is
    // found; the drawing loop reads each of them. One texture is enough to draw the box.
    for (uint32_t i = 0; i < 6; ++i) any |= (textures[i] = AsTexture(pScene->GetSkyBoxFaceMap(kFaces[i]))) != nullptr;
    if (!any) return false;
    // The loop below takes subsets 0 to 5, so a mesh with fewer is refused. The flag keeps the
    // warning from repeating every frame.
    if (!pSkyMaterial || !pSkyMesh || pSkyMesh->GetSubsetCount() < 6) {
        if (!bSkyWarned) Log::Warning(Log::kRendering, "Renderer: no sky box resources; the sky box is skipped");
        bSkyWarned = true;
        return false;
    }
    const ObjectCameraAttributes& attributes = *camera->GetCameraAttributes();
    // The sky is drawn with the camera's plain projection, so a clip plane does not cut it. The
    // kept one, oblique or not, returns at the end for the slots.
    Matrix44 kept;
    pDevice->GetProjMatrix(&kept);
    pDevice->SetProjMatrix(&attributes.mProjection);
    Matrix44 model;
    const Matrix44& global = camera->GetTransform().GetGlobalMatrix();
    // Only the camera's position is copied, not its rotation: the box moves along with the camera,
    // which never gets nearer to a face, yet looking around still turns the view across the faces.
    model.m[3][0] = global.m[3][0], model.m[3][1] = global.m[3][1], model.m[3][2] = global.m[3][2];
    pDevice->SetModelMatrix(&model, nullptr);
    pSkyMaterial->oEmissive = GFXColor(pScene->GetSkyBoxColor());
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    // These sources and the light map would otherwise carry over from an earlier draw into the
    // faces.
    pDevice->SetColorSource(nullptr);
    pDevice->SetTangentSource(nullptr);
    pDevice->SetLightMapSource(nullptr);
    pDevice->SetLightMap(nullptr);
    // The faces take no object's colour, value or map overrides.
    pDevice->ResetMaterialOverrides();
    for (uint32_t i = 0; i < 6; ++i) {
        // A face without a texture is skipped, and what was drawn before it stays visible there.
        if (!textures[i]) continue;
        GFXMeshSubset* subset = pSkyMesh->GetSubsetAt(i);
        // One material serves all the faces, so its map is changed before the material is handed
        // to the device for each draw.
        pSkyMaterial->SetBaseMap(textures[i]);
        pDevice->SetMaterial(pSkyMaterial);
        pDevice->SetPrimitiveType(subset->GetPrimitiveType());
        pDevice->SetVertexSource(subset->GetVB());
        pDevice->SetIndexSource(subset->GetIB());
        pDevice->Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
    }
    // Nothing of the sky stays bound, and the shared material keeps no pointer to the last face's
    // texture.
    pDevice->SetVertexSource(nullptr);
    pDevice->SetIndexSource(nullptr);
    pDevice->SetMaterial(nullptr);
    pSkyMaterial->SetBaseMap(nullptr);
    pDevice->SetProjMatrix(&kept);
    return true;
}

// The main pass flag is not used: curves are drawn the same way for a camera with a render map.
bool Renderer::DrawCurves(Object* camera, bool) { return RendererEffects::DrawCurves(*this, camera); }

bool Renderer::DrawEditionHelpers(Object* camera) {
    if (!pEditionManager || !pScene || !pScene->GetEditionManager()) return false;
    return pEditionManager->Draw(pScene, camera);
}

// Switches each effect on or off on the current target, then runs them together. Effects that are
// off are switched off explicitly, so none stays on from another camera that used the same target.
void Renderer::SetupScreenEffects(Object* camera) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice->GetRenderTarget(target) || !target) return;
    const ObjectCameraAttributes& c = *camera->GetCameraAttributes();
    const bool scene = pScene != nullptr;
    // Gives the reference below something to bind to without a scene; the scene test in each
    // condition then keeps every effect off.
    const SceneEnvironment empty;
    const SceneEnvironment& e = scene ? pScene->GetEnvironment() : empty;
    const float n = c.fMinViewDistance, f = c.fMaxViewDistance;
    // Parameters are stored only for an effect that is on; one that is off leaves the target's
    // earlier values in place.
    auto set = [target](uint8_t type, bool on, std::initializer_list<std::pair<uint8_t, float>> parameters) {
        target->EnableFSFX(type, on);
        if (!on) return;
        for (const auto& p : parameters) target->SetFSFXParameter(p.first, p.second);
    };
    using T = GFXRenderTarget;
    set(T::kFSFXLevels, scene && e.afLevels[0] > kOn,
        {{5, e.afLevels[0]}, {6, e.afLevels[1]}, {7, e.afLevels[2]}, {8, e.afLevels[3]}});
    set(T::kFSFXSaturation, scene && e.afSaturation[0] > kOn,
        {{9, e.afSaturation[0]}, {10, e.afSaturation[1]}, {11, e.afSaturation[2]}, {12, e.afSaturation[3]}});
    // Blur is needed only if the focus range leaves out part of the view range. With a view from 1
    // to 101, a focus of 1 to 101 turns it off; a focus of 21 to 61 turns it on and is passed as
    // fractions, 20 / 100 = 0.2 and 60 / 100 = 0.6. A bound nearer than the view start becomes 0.
    const float focusMin = c.fDepthBlurFocusRangeMin, focusMax = c.fDepthBlurFocusRangeMax;
    const bool depthBlur =
        scene && c.fDepthBlurFactor > kOn && (focusMin > n + kOn || focusMax < f - kOn);
    set(T::kFSFXDepthBlur, depthBlur,
        {{18, c.fDepthBlurFactor},
         {19, (n < focusMin ? focusMin - n : 0.0f) / (f - n)},
         {20, (n < focusMax ? focusMax - n : 0.0f) / (f - n)},
         {21, n},
         {22, f}});
    set(T::kFSFXDistortion, scene && c.fDistortionFactor > kOn,
        {{30, c.fDistortionFactor}, {31, c.fDistortionAmplitude}, {32, c.fDistortionFrequency},
         {33, c.fDistortionTiling}});
    set(T::kFSFXMotionBlur, scene && c.fMotionBlurFactor > kOn, {{13, c.fMotionBlurFactor}});
    set(T::kFSFXBloom, scene && e.fBloomExposure > kOn && e.fBloomThreshold < 0.999999f,
        {{0, e.fBloomExposure}, {1, e.fBloomThreshold}, {2, e.fBloomKernelSize}, {3, e.fBloomColoring},
         {4, e.fBloomMotionBlur}});
    set(T::kFSFXMonochrome, scene && e.afMonochrome[0] > kOn,
        {{14, e.afMonochrome[0]}, {15, e.afMonochrome[1]}, {16, e.afMonochrome[2]}, {17, e.afMonochrome[3]}});
    set(T::kFSFXContrast, scene && std::fabs(e.fContrast) > kOn, {{41, e.fContrast}});
    set(T::kFSFXSSAO, scene && e.afSSAO[0] > kOn,
        {{23, e.afSSAO[0]}, {25, e.afSSAO[1]}, {26, e.afSSAO[2]}, {27, e.afSSAO[3]}, {24, e.afSSAO[4]}, {28, n},
         {29, f}});
    set(T::kFSFXDepthOutline, scene && e.afDepthOutline[0] > kOn,
        {{34, e.afDepthOutline[0]}, {36, e.afDepthOutline[1]}, {37, e.afDepthOutline[2]}, {38, e.afDepthOutline[3]},
         {35, e.afDepthOutline[4]}, {39, n}, {40, f}});
    // Comes last, once every switch and parameter is in place.
    target->PerformFSFX();
}

}  // namespace EngineCore
}  // namespace Tarvex
