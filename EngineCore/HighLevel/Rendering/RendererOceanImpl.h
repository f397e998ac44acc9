// RendererOcean's pass body (included by RendererOcean.h).
#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace RendererOceanDetail {

// The colour texture of a reflector's map slot; null when anything is missing.
inline GFXTexture* MapTexture(Resource* map) {
    // The slot holds a plain Resource, so its type is tested before the cast. A resource of
    // another type gives null, just as an empty slot does.
    return map && map->GetType() == Resource::kTypeRenderMap ? static_cast<GFXRenderMap*>(map)->GetColorTexture()
                                                             : nullptr;
}

// The subset's index buffer, or the last of its leading levels of detail
// whose distance threshold exceeds 1.
inline GFXIndexBuffer* IndexSource(const GFXMeshSubset& subset) {
    // The count is tested before level 0 is read, so a subset flagged for levels of detail but
    // holding none falls back to its own index buffer. So does one whose first threshold is 1 or
    // less.
    if ((subset.GetFlags() & GFXMeshSubset::kFlagLOD) == 0 || subset.GetLODCount() == 0 ||
        !(subset.GetLODAt(0).fThreshold > 1.0f))
        return subset.GetIB();
    // The scan stops at the first threshold that is not above 1. With thresholds 4, 2, 0.5 and 3
    // it ends on index 1; the 3 is never reached.
    uint32_t last = 0;
    while (last + 1 < subset.GetLODCount() && subset.GetLODAt(last + 1).fThreshold > 1.0f) ++last;
    return subset.GetLODAt(last).pIB;
}

}  // namespace RendererOceanDetail

// The early returns all come before the first device call, so a skipped pass leaves the device's
// state as it was. Once past them, the body runs through to the end, where the material's receiver
// flag is cleared.
template <class Device>
bool RendererOcean::DrawWith(Device& device, const Frame& frame) {
    // 1. The ocean is in no reflection or refraction image, its own included.
    if (frame.reflectionPass || frame.refractionPass || !frame.scene) return true;
    GFXMeshInstance* instance = frame.scene->GetOceanMeshInstance();
    const SceneOcean* ocean = frame.scene->GetOcean();
    if (!instance || !ocean) return true;
    GFXMaterial* material = frame.material;
    if (!material) {
        if (!bWarnedNoMaterial)
            Log::Warning(Log::kRendering, "Ocean : the renderer has no ocean material, the surface is not drawn");
        // Set on the pass object, not on the frame, so later frames without a material return
        // quietly.
        bWarnedNoMaterial = true;
        return true;
    }

    // 2-5. Colour and depth writes, no skinning, the origin's translation, no
    // fog, lights or projectors.
    device.SetColorBufferAcces(true);
    device.SetDepthBufferAcces(true, true);
    auto& inputs = device.GetInputs();
    // The inputs belong to the device and outlast this pass. Matrices, lights and projectors set
    // for earlier draws would otherwise still be there when the ocean is drawn.
    inputs.skinningMatrices.RemoveAll(false);
    // Just the translation row is written here; the other elements keep what the default
    // constructor gives. For an origin of (10, 2, -5) the model row becomes 10, 2, -5 and the
    // inverse row -10, -2, 5. The two must change together.
    Matrix44 model, inverse;
    model.m[3][0] = ocean->vOrigin.x;
    model.m[3][1] = ocean->vOrigin.y;
    model.m[3][2] = ocean->vOrigin.z;
    inverse.m[3][0] = -ocean->vOrigin.x;
    inverse.m[3][1] = -ocean->vOrigin.y;
    inverse.m[3][2] = -ocean->vOrigin.z;
    device.SetModelMatrix(&model, &inverse);
    inputs.fogEnabled = false;
    inputs.dirLights.RemoveAll(false);
    inputs.pointLights.RemoveAll(false);
    inputs.projectors.RemoveAll(false);

    // 6. The material: unlit grey, pre-lit receiver, alpha mode 3.
    material->SetTextureEffectType(0);
    material->oEmissive = GFXColor(0x000000FFu);
    material->oAmbient = GFXColor(0x000000FFu);
    material->oDiffuse = GFXColor(0x808080FFu);
    material->oSpecular = GFXColor(0x808080FFu);
    material->SetUseDepthWrite(true);
    material->SetPreLightingReceiver(true);
    material->SetPreLightingType(GFXMaterial::kPreLightingType1);
    material->SetBaseMapAlphaMode(3);
    device.SetMaterial(material);

    // 7. The reflector's maps (no refraction map off the program path).
    GFXTexture* reflection = nullptr;
    GFXTexture* refraction = nullptr;
    // Without a reflector, or with one that has no reflector block, both maps stay null and the
    // surface is still drawn. Each map is looked up on its own, so one may be null while the other
    // is set.
    if (Object* reflector = frame.scene->GetOceanReflector())
        if (const ObjectReflectorAttributes* maps = reflector->GetReflectorAttributes()) {
            reflection = RendererOceanDetail::MapTexture(maps->GetReflectionRenderMap());
            refraction = RendererOceanDetail::MapTexture(maps->GetRefractionRenderMap());
        }
    GFXTexture* normalMap = frame.scene->GetOceanNormalMap();
    Resource* foam = frame.scene->GetOceanFoamMap();
    // The foam map arrives as a plain Resource, and only a texture may be cast; anything else is
    // passed on as null.
    GFXTexture* foamMap =
        foam && foam->GetType() == Resource::kTypeTexture ? static_cast<GFXTexture*>(foam) : nullptr;

    // 8. Each subset through the device's ocean draw.
    if (const GFXMesh* mesh = instance->GetGFXMesh()) {
        // Sources are set anew for each subset, including the ones set to null, so nothing carries
        // over from the subset before. An instance without a mesh skips the loop but still reaches
        // the steps below.
        for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s) {
            const GFXMeshSubset* subset = mesh->GetSubsetAt(s);
            if (!subset) continue;
            GFXVertexBuffer* vb = subset->GetVB();
            device.SetPrimitiveType(subset->GetPrimitiveType());
            device.SetVertexSource(vb);
            device.SetIndexSource(RendererOceanDetail::IndexSource(*subset));
            // The vertex buffer doubles as the colour source only when its format carries colours.
            device.SetColorSource(vb && GFXVertexBuffer::HasColorFormat(vb->GetVertexFormat()) ? vb : nullptr);
            device.SetTangentSource(nullptr);
            device.SetLightMapSource(nullptr);
            device.SetLightMap(nullptr);
            device.DrawOcean(GFXColor(ocean->iSurfaceColor), reflection, refraction, normalMap,
                             ocean->fNormalMapTiling, foamMap, ocean->fFoamMapTiling, ocean->fWavesAmplitude,
                             ocean->fReflectionNoiseScale, ocean->fRefractionNoiseScale, ocean->fFresnelPower,
                             ocean->fFresnelBias, ocean->fSurfaceColorMaxDistance, frame.displayMode == 1);
        }
    }
    instance->UpdateRenderingTime();

    // 9.
    material->SetPreLightingReceiver(false);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
