// Per-draw render states: matrices, fill mode, culling and normalisation,
// blending and alpha test, fog, material colours and the fixed-function lights.
#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;
using MaterialState = GFXDeviceMaterialState;

// Determinant of the upper 3x3 part, expanded along its first row. It is negative when the matrix
// mirrors, and a uniform scale of 2 gives 8.
float Determinant33(const Matrix44& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

// Twice the red, green and blue (255 from 128 up); the alpha stays. Without
// combiners the material colours are sent doubled.
GFXColor Doubled(GFXColor c) {
    // 127 gives 254, while 128 would give 256 and wrap to 0 in a byte, hence the limit.
    auto twice = [](uint8_t v) { return uint8_t(v >= 128 ? 255 : v * 2); };
    return GFXColor(twice(c.GetRed()), twice(c.GetGreen()), twice(c.GetBlue()), c.GetAlpha());
}

}  // namespace

bool GFXDevice::SetupRS() {
    // The renderer and instances write material fields between draws.
    RefreshMaterialState();
    // The states below read the material from the oMaterial snapshot, so it must be refreshed
    // before this call. A direct call to SetupRS_States uses the snapshot as it stands.
    return SetupRS_States();
}

bool GFXDevice::SetupRS_States() {
    SetupRS_Matrices();
    SetupRS_FillMode();
    SetupRS_CullMode();
    SetupRS_AlphaBlending();
    SetupRS_Fog();
    SetupRS_Material();
    SetupRS_Lights();
    // Less-or-equal lets a further pass over the same geometry, such as an additional light pass,
    // draw at the depth the first pass left.
    if (C* context = C::GetCurrent()) context->SetDepthFunc(C::kCompareLessEqual);
    return true;
}

// Chooses between blending, pure addition, alpha testing and opaque drawing, and leaves the draw's
// opacity in fFinalOpacity for the combiners.
bool GFXDevice::SetupRS_AlphaBlending() {
    C* context = C::GetCurrent();
    if (!context) return true;
    const MaterialState& m = oMaterial;
    // With no material the draw is opaque; the depth write state is not touched on this path.
    if (!m.present) {
        fFinalOpacity = 1.0f;
        context->SetBlendEnable(false);
        context->SetAlphaTestEnable(false);
        return true;
    }
    // An additional light pass repeats geometry that has already been drawn, so it does not write
    // depth again.
    const bool depthWrite = inputs.depthWrite && m.Has(MaterialState::kDepthWrite) && !inputs.additionalLightPass;
    context->SetDepthWriteEnable(depthWrite);

    // The base texture's alpha: an override (textures, clips and pixel maps
    // only), else the material's map.
    const GFXTexture* baseTexture = nullptr;
    const uint8_t overrideKind = inputs.baseMapOverrideKind;
    bool noMipmaps = false;
    if (!inputs.baseMapOverride || overrideKind == MaterialState::kMapTexture ||
        overrideKind == MaterialState::kMapClip || overrideKind == MaterialState::kMapPixelMap)
        baseTexture = ResolveMapTexture(0, noMipmaps, true);
    // An override of any other kind leaves baseTexture null, so the draw counts as having no
    // texture alpha.
    const bool hasAlpha = baseTexture && GFXTexture::HasAlpha(baseTexture->GetFormat());
    const uint8_t alphaMode = m.BaseAlphaMode();

    float o = GFXByteToUnit(m.opacity);
    const float ow = inputs.opacityOverride.y;
    // The override's y is a weight between the material's opacity and the override's x; 0 keeps
    // the material's. With opacity 1, x 0.5 and y 1 this gives 0.5, and a multiplier of 0.5 then
    // makes it 0.25.
    o = (1.0f - ow) * o + ow * inputs.opacityOverride.x;
    o *= inputs.opacityMultiplier;
    fFinalOpacity = o;
    // Alpha mode 0 blends by the texture's alpha, while mode 1 only tests it further down. A draw
    // in mode 1 still blends when its opacity is below 1.
    const bool blend = o < 1.0f || (hasAlpha && alphaMode == 0) || m.Has(MaterialState::kFresnelOpacity);

    float t = GFXByteToUnit(m.opacityThreshold);
    const float tw = inputs.opacityThresholdOverride.y;
    if (tw > 0.0f) t = (1.0f - tw) * t + tw * inputs.opacityThresholdOverride.x;

    const bool additive = m.Has(MaterialState::kAdditiveBlending);
    if (blend || inputs.additionalLightPass) {
        context->SetBlendEnable(true);
        context->SetBlendSrcFactor(C::kBlendSrcAlpha);
        // Additive materials and additional light passes add to what is already in the target,
        // scaled by source alpha; the rest mix with it.
        context->SetBlendDstFactor(additive || inputs.additionalLightPass ? C::kBlendOne : C::kBlendInvSrcAlpha);
        // With a threshold near 0 the test only drops fully transparent pixels. That may be
        // skipped when no depth is written, but with depth writes those invisible pixels would
        // hide what is drawn behind them later.
        if (caps.skipAlphaTest && !depthWrite && t < 1e-6f) {
            context->SetAlphaTestEnable(false);
        } else {
            context->SetAlphaTestEnable(true);
            context->SetAlphaFunc(C::kCompareGreater);
            context->SetAlphaRef(t);
        }
    } else if (additive) {
        context->SetBlendEnable(true);
        // An additive draw that reaches this branch has full opacity and no alpha to blend by, so
        // the source is added unscaled and no test is needed.
        context->SetBlendSrcFactor(C::kBlendOne);
        context->SetBlendDstFactor(C::kBlendOne);
        context->SetAlphaTestEnable(false);
    } else if (hasAlpha && alphaMode == 1) {
        // Cut-out drawing: pixels whose alpha is not above the threshold are dropped and the rest
        // are written unblended.
        context->SetBlendEnable(false);
        context->SetAlphaTestEnable(true);
        context->SetAlphaFunc(C::kCompareGreater);
        context->SetAlphaRef(t);
    } else {
        context->SetBlendEnable(false);
        context->SetAlphaTestEnable(false);
    }
    return true;
}

bool GFXDevice::SetupRS_Material() {
    C* context = C::GetCurrent();
    if (!context) return true;
    const MaterialState& m = oMaterial;
    // Only this pass's own lights count. Lit and unlit draws take their colour from different
    // states, so this must agree with the test in SetupRS_Lights.
    const bool lit = inputs.passDirLights.GetCount() + inputs.passPointLights.GetCount() > 0;
    const bool combiners = caps.textureEnvCombine;
    if (!m.present) {
        if (!lit) {
            context->SetShadeMode(C::kShadeFlat);
            // Mid grey is neutral for a stage that doubles: 2 * 128 / 255 is about 1, so the
            // texture keeps its brightness.
            context->SetCurrentColor(GFXColor(0x808080FFu));
        } else {
            context->SetEmissiveColor(GFXColor(0x000000FFu));
            context->SetAmbientColor(GFXColor(0x000000FFu));
            context->SetDiffuseColor(GFXColor(0xFFFFFFFFu));
            context->SetSpecularColor(GFXColor(0xFFFFFFFFu));
            context->SetShininess(1);
            context->SetShadeMode(C::kShadeSmooth);
        }
        return true;
    }

    // Emission: none for a pre-lit receiver that brings its own light, else the
    // emissive colour plus the scene's ambient light through the material's.
    GFXColor emission(0u);
    const bool preLit = m.Has(MaterialState::kPreLightingReceiver) &&
                        (inputs.colorSource || (inputs.lightMapSource && inputs.lightMap));
    if (!preLit) {
        const GFXColor e = MaterialState::Overridden(m.emissive, inputs.emissiveOverride);
        const GFXColor a = MaterialState::Overridden(m.ambient, inputs.ambientOverride);
        const GFXColor s = inputs.ambientColor;
        auto channel = [](uint8_t e, uint8_t s, uint8_t a) {
            // The sum is made in 32 bits and then limited: an emissive 200 with ambient light and
            // material both at 255 gives 455, stored as 255, where a byte would have wrapped to
            // 199.
            const int32_t v = int32_t(e) + int32_t(GFXByteToUnit(s) * GFXByteToUnit(a) * 255.0f);
            return uint8_t(v > 255 ? 255 : v);
        };
        emission = GFXColor(channel(e.GetRed(), s.GetRed(), a.GetRed()), channel(e.GetGreen(), s.GetGreen(), a.GetGreen()),
                            channel(e.GetBlue(), s.GetBlue(), a.GetBlue()), channel(e.GetAlpha(), s.GetAlpha(), a.GetAlpha()));
    }
    // With combiners the texture stage does the doubling; without them it has to be in the colour
    // already.
    if (!combiners) emission = Doubled(emission);
    context->SetEmissiveColor(emission);
    context->SetShadeMode(C::kShadeSmooth);
    if (!lit) {
        // With lighting off the emissive state has no effect, so the same value is sent as the
        // current colour.
        context->SetCurrentColor(emission);
        return true;
    }
    GFXColor diffuse = MaterialState::Overridden(m.diffuse, inputs.diffuseOverride);
    if (!combiners) diffuse = Doubled(diffuse);
    // The ambient light is already part of the emission, so a non-zero ambient colour here could
    // count it twice.
    context->SetAmbientColor(GFXColor(0u));
    context->SetDiffuseColor(diffuse);
    context->SetSpecularColor(MaterialState::Overridden(m.specular, inputs.specularOverride));
    // The factor is 128 / 255, which brings a byte into the fixed-function exponent range: 255
    // gives 128. Small values are raised to 1, so a shininess of 1, about 0.5 after scaling, is
    // sent as 1.
    const float shininess = float(m.shininess) * 0.5019608f;
    context->SetShininess(shininess >= 1.0f ? int32_t(shininess) : 1);
    context->SetCurrentColor(diffuse);
    return true;
}

bool GFXDevice::SetupRS_Matrices() {
    C* context = C::GetCurrent();
    if (!context) return true;
    context->projMatrix = inputs.projMatrix;
    // Mirrors the image vertically, which also reverses the winding of every triangle.
    // SetupRS_CullModeFor reads the same flag to make up for it, so the two must change together.
    if (inputs.flipY)
        for (int c = 0; c < 3; ++c) context->projMatrix.m[1][c] = -context->projMatrix.m[1][c];
    context->viewMatrix = inputs.viewMatrix;
    context->modelMatrix = inputs.modelMatrix;
    return true;
}

bool GFXDevice::SetupRS_FillMode() {
    C* context = C::GetCurrent();
    if (!context) return true;
    context->SetLineWidth(inputs.lineWidth);
    if (inputs.wireframe) {
        context->SetFillMode(C::kFillWireframe);
        // Wireframe keeps the offset enabled even at 0. Solid drawing enables it only from 1e-6 up
        // and otherwise resets it to 0, so an earlier draw's offset does not carry over.
        context->SetPolygonOffsetEnable(true);
        context->SetPolygonOffset(inputs.depthOffset);
    } else {
        context->SetFillMode(C::kFillSolid);
        const bool offset = std::fabs(inputs.depthOffset) >= 1e-6f;
        context->SetPolygonOffsetEnable(offset);
        context->SetPolygonOffset(offset ? inputs.depthOffset : 0.0f);
    }
    return true;
}

bool GFXDevice::SetupRS_CullModeFor(bool doubleSided) {
    C* context = C::GetCurrent();
    if (!context) return true;
    // Reverse culling overrides double-sidedness: a double-sided draw with it set is still culled.
    context->SetCullEnable(!(doubleSided && !inputs.reverseCulling));
    float d = Determinant33(inputs.modelMatrix);
    if (inputs.flipY) d = -d;
    // A mirrored model matrix and a vertical flip each reverse the winding, and together they
    // cancel. A scale of (-1, 1, 1) gives d = -1 and culls front faces; with flipY, d becomes 1
    // and back faces are culled again. Reverse culling then swaps the choice.
    const bool back = (d >= 0.0f) != inputs.reverseCulling;
    context->SetCullFace(back ? C::kCullBack : C::kCullFront);
    const bool scaled = std::fabs(d - 1.0f) >= 1e-6f;
    // Scaling changes the length of normals, which fixed-function lighting needs at unit length.
    // Draws with vertex programs leave this off, and on OpenGL ES it is also left off when the
    // pass has no lights.
    bool normalize = !inputs.useVertexPrograms && scaled;
    if (normalize && driver == kDriverOpenGLES)
        normalize = inputs.passDirLights.GetCount() + inputs.passPointLights.GetCount() > 0;
    context->SetNormalizeEnable(normalize);
    return true;
}

bool GFXDevice::SetupRS_Fog() {
    C* context = C::GetCurrent();
    if (!context) return true;
    // The density test is negated so that NaN turns fog off as well. Height fog needs a vertex
    // program, so without one the draw has no fog.
    if (!inputs.fogEnabled || !(inputs.fogDensity > 0.0f) || (inputs.heightFog && !inputs.useVertexPrograms)) {
        context->SetFogEnable(false);
        return true;
    }
    context->SetFogEnable(true);
    context->SetFogDensity(inputs.fogDensity);
    // Additional light passes are added to the target, so the real fog colour would be added once
    // more per pass. Black only fades the extra light with distance.
    context->SetFogColor(inputs.additionalLightPass ? GFXColor(0x000000FFu) : inputs.fogColor);
    context->SetFogStart(inputs.fogStart);
    context->SetFogEnd(inputs.fogEnd);
    return true;
}

bool GFXDevice::SetupRS_Lights() {
    C* context = C::GetCurrent();
    if (!context) return true;
    const uint32_t dirCount = inputs.passDirLights.GetCount();
    const uint32_t pointCount = inputs.passPointLights.GetCount();
    if (dirCount + pointCount == 0) {
        context->SetLightingEnable(false);
        return true;
    }
    context->SetLightingEnable(true);
    // The lists are refilled for every lit draw, since object-space lights hold only for one model
    // matrix.
    context->dirLights.RemoveAll(false);
    context->pointLights.RemoveAll(false);
    // Lights go to object space, except on back ends that light in world space.
    const bool worldSpace = driver == kDriverDirect3D || driver == kDriverGX;
    // Must be the inverse of this draw's model matrix, or the lights land in the wrong place
    // relative to the mesh.
    const Matrix44& inverse = inputs.inverseModelMatrix;
    for (uint32_t i = 0; i < dirCount; ++i) {
        const GFXLight& light = *inputs.passDirLights[i];
        C::DirLight out;
        out.color = light.color;
        // A direction takes only the 3x3 part, as translation must not affect it. The object-space
        // form is also negated, so the two kinds of back end receive opposite signs.
        out.direction = worldSpace ? light.vector : -inverse.TransformVector33(light.vector);
        context->dirLights.Add(out);
    }
    for (uint32_t i = 0; i < pointCount; ++i) {
        const GFXLight& light = *inputs.passPointLights[i];
        C::PointLight out;
        out.color = light.color;
        // A position needs the translation too, hence the 3x4 transform, and it keeps its sign in
        // both spaces.
        out.position = worldSpace ? light.vector : inverse.TransformVector34(light.vector);
        out.attenuation = light.inverseRange;
        context->pointLights.Add(out);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
