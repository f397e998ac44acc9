// The lit mesh draw: light passes, the pre-lit unlit pass, the fall-back of
// the light limits and the texture projector passes.
#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;
using MaterialState = GFXDeviceMaterialState;

Matrix44 Rows(float a00, float a11, float a30, float a31) {
    Matrix44 m;
    m.m[0][0] = a00;
    m.m[1][1] = a11;
    m.m[3][0] = a30;
    m.m[3][1] = a31;
    return m;
}

}  // namespace

// Blending of a projector pass: on, with the mode's factors (other modes keep
// the factors as they are).
void GFXDevice_Draw_SetupProjectorAlphaBlending(uint8_t mode) {
    C* context = C::GetCurrent();
    if (!context) return;
    context->SetBlendEnable(true);
    GFXDevice_Draw2D_SetupAlphaBlending(mode);  // the same three modes as the 2D shapes
}

bool GFXDevice::PassSetup() {
    const uint64_t attempt = iPassAttempt++;
    if (attempt < 64 && (iRefusedPassAttempts >> attempt) & 1u) return false;
    // Draw took the material's snapshot on entry: nothing writes the material
    // between its passes.
    return SetupRS_States() && SetupVPU() && SetupFPU() && SetupVPU2();
}

void GFXDevice::SetupProjectorStages(const Projector& p, const Matrix44& bias, const Matrix44& rx) {
    C* context = C::GetCurrent();
    if (!context) return;
    // Row-vector products (model first), kept in the engine's order, which is
    // the layout the texture matrix is loaded from. The generated coordinates
    // are the object's own: identity eye planes under the model-view.
    const float range = p.clipMax - p.clipMin;
    const float s = std::fabs(range) < 1e-6f ? 0.0f : 1.0f / range;
    const Matrix44 window = Rows(1.0f, s, 0.0f, p.clipMin);
    const Matrix44 placed = p.placement * inputs.modelMatrix;
    const Matrix44 stage0 = bias * (p.projection * placed);
    const Matrix44 stage1 = window * (rx * placed);
    const Vector4 planes[4] = {Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0), Vector4(0, 0, 1, 0), Vector4(0, 0, 0, 1)};
    for (uint32_t stage = 0; stage < 2; ++stage) {
        context->SetStageTexGenMode(stage, C::kTexGenEyeLinear);
        context->SetStageTexGenPlanes(stage, planes);
        context->SetStageTextureMatrix(stage, stage == 0 ? &stage0 : &stage1);
        aStageTexGenModes[stage] = 3;
        aStageTexMatrixFlags[stage] = 1;
    }
}

bool GFXDevice::LowerLightLimits() {
    if (maxPointLightsPerPass > 1) {
        --maxPointLightsPerPass;
        if (maxLightsPerPass > 1) --maxLightsPerPass;
        Log::WarningF(Log::kRendering, "Falling back to max %d point light(s) per pass", int(maxPointLightsPerPass));
    } else if (maxDirLightsPerPass > 1) {
        --maxDirLightsPerPass;
        if (maxLightsPerPass > 1) --maxLightsPerPass;
        Log::WarningF(Log::kRendering, "Falling back to max %d directional light(s) per pass",
                      int(maxDirLightsPerPass));
    } else if (maxLightsPerPass > 1) {
        --maxLightsPerPass;
        Log::WarningF(Log::kRendering, "Falling back to max %d light(s) per pass", int(maxLightsPerPass));
    } else {
        return false;
    }
    return true;
}

bool GFXDevice::Draw(bool wireframe, bool reverseCulling, DrawPass pass, float opacity, float depthBias,
                     float lineWidth) {
    ReportCall(GFXDrawCall::kDraw, pass, uint32_t(wireframe) | uint32_t(reverseCulling) << 1, opacity, depthBias,
               lineWidth);
    inputs.wireframe = wireframe;
    inputs.reverseCulling = reverseCulling;
    inputs.opacityMultiplier = opacity;
    if (!(lineWidth > caps.minLineWidth))
        lineWidth = caps.minLineWidth;
    else if (lineWidth > caps.maxLineWidth)
        lineWidth = caps.maxLineWidth;
    inputs.lineWidth = lineWidth;
    SetupViewport();

    RefreshMaterialState();
    if (DrawSteady(pass, wireframe, reverseCulling, opacity, depthBias, lineWidth)) return true;
    oSteady.valid = false;
    const MaterialState& m = oMaterial;
    if (!inputs.vertexSource || !m.present) return true;
    const float w = inputs.opacityOverride.y;
    const float visible = (GFXByteToUnit(m.opacity) * (1.0f - w) + w * inputs.opacityOverride.x) * opacity;
    if (!(visible > 1e-6f)) return true;

    // Lights, and the unlit first pass of a pre-lit receiver on the fixed path.
    const uint32_t dirCount = inputs.dirLights.GetCount();
    const uint32_t pointCount = inputs.pointLights.GetCount();
    const bool lit = dirCount + pointCount > 0 &&
                     !(MaterialState::IsBlack(MaterialState::Overridden(m.diffuse, inputs.diffuseOverride)) &&
                       MaterialState::IsBlack(MaterialState::Overridden(m.specular, inputs.specularOverride)));
    const bool unlitFirst = lit && inputs.colorSource &&
                            GFXVertexBuffer::HasColorFormat(inputs.colorSource->GetVertexFormat()) &&
                            m.Has(MaterialState::kPreLightingReceiver) && !m.Has(MaterialState::kPreLightingType2) &&
                            !inputs.useVertexPrograms;

    const GFXColor savedEmissive = inputs.emissiveOverride;
    const GFXColor savedAmbient = inputs.ambientOverride;
    uint32_t dirCursor = 0, pointCursor = 0;
    uint32_t passes = 0;
    for (uint32_t i = 0;;) {
        inputs.additionalLightPass = i != 0;
        inputs.depthOffset = i == 0 ? -depthBias : -depthBias - 1.0f;
        inputs.passDirLights.RemoveAll(false);
        inputs.passPointLights.RemoveAll(false);
        const uint32_t dirStart = dirCursor, pointStart = pointCursor;
        if (lit && !(unlitFirst && i == 0)) {
            // Limits of at least 1, so every lit pass takes a light.
            const uint32_t dMax = maxDirLightsPerPass ? maxDirLightsPerPass : 1;
            const uint32_t pMax = maxPointLightsPerPass ? maxPointLightsPerPass : 1;
            const uint32_t total = maxLightsPerPass ? maxLightsPerPass : 1;
            uint32_t taken = 0;
            for (const uint32_t end = dirCursor + dMax < dirCount ? dirCursor + dMax : dirCount;
                 dirCursor < end && taken < total; ++dirCursor, ++taken)
                inputs.passDirLights.Add(inputs.dirLights[dirCursor]);
            for (const uint32_t end = pointCursor + pMax < pointCount ? pointCursor + pMax : pointCount;
                 pointCursor < end && taken < total; ++pointCursor, ++taken)
                inputs.passPointLights.Add(inputs.pointLights[pointCursor]);
        }
        if (i != 0) inputs.emissiveOverride = inputs.ambientOverride = GFXColor(0x000000FFu);

        if (PassSetup()) {
            if (i == 0) KeepSteadySetUp();
            DrawPrimitives();
            PostDrawCleanup();
            ++i;
            passes = i;
            // Every light once; the total limit may leave lights for more
            // passes than the per-kind limits alone would make.
            if (!lit || (dirCursor >= dirCount && pointCursor >= pointCount)) break;
            continue;
        }
        // A refused pass: lower a limit and carry on from the lights it would
        // have taken, so the passes already drawn are not added twice.
        if (!LowerLightLimits()) {
            inputs.additionalLightPass = false;
            inputs.emissiveOverride = savedEmissive;
            inputs.ambientOverride = savedAmbient;
            return false;
        }
        dirCursor = dirStart;
        pointCursor = pointStart;
    }
    inputs.additionalLightPass = false;
    inputs.emissiveOverride = savedEmissive;
    inputs.ambientOverride = savedAmbient;

    const uint32_t projectorCount = inputs.projectors.GetCount();
    if (projectorCount == 0) {
        if (passes == 1) RecordSteadyDraw(pass, opacity, depthBias);
        return true;
    }
    if (!pProjectorMaterial || !pProjectorMaskTexture) {
        if (!bProjectorWarned) {
            bProjectorWarned = true;
            Log::Warning(Log::kRendering, "The projector material could not be created: projectors are not drawn");
        }
        return true;
    }

    GFXMaterial* saved = pMaterial;
    if (saved) saved->AddRef();
    inputs.additionalLightPass = true;
    inputs.depthOffset = -1.0f - depthBias;
    inputs.passDirLights.RemoveAll(false);
    inputs.passPointLights.RemoveAll(false);
    SetMaterial(pProjectorMaterial);
    ResetMaterialOverrides();
    const Matrix44 bias = Rows(0.5f, 0.5f, 0.5f, 0.5f);
    Quaternion q;
    q.SetAngles(Math_k_fPi * 0.5f, 0.0f, 0.0f);
    Matrix44 rx;
    rx.CreateTransfo(Vector3(0.0f, 0.0f, 0.0f), q);
    for (uint32_t r = 0; r < projectorCount; ++r) {
        const Projector& p = inputs.projectors[r];
        SetMaterialOverriddenBaseMap(p.map, p.mapKind);
        SetMaterialOverriddenEffectMap(pProjectorMaskTexture, MaterialState::kMapTexture);
        inputs.emissiveOverride = GFXColor((p.color.GetValue() & 0xFFFFFF00u) | 0xFFu);
        inputs.opacityOverride = Vector2(float(p.color.GetAlpha()) / 255.0f, 1.0f);
        // The stage matrices go in before the vertex unit's last step, which
        // keys the vertex program on the stages' generation and matrices.
        const uint64_t attempt = iPassAttempt++;
        bool ok = !(attempt < 64 && (iRefusedPassAttempts >> attempt) & 1u) && SetupRS() && SetupVPU() && SetupFPU();
        if (ok) {
            SetupProjectorStages(p, bias, rx);
            ok = SetupVPU2();
        }
        if (!ok) continue;
        GFXDevice_Draw_SetupProjectorAlphaBlending(p.blendMode);
        DrawPrimitives();
        PostDrawCleanup();
    }
    SetMaterial(saved);
    if (saved) saved->Release();
    // Later draws of other kinds read the flag: the projector passes end here.
    inputs.additionalLightPass = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
