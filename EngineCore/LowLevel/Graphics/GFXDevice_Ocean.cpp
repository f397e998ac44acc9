// The ocean surface draw: four texture stages (reflection, refraction, normal
// and foam maps) and either the ocean vertex and fragment programs or, without
// them, the reflection map projected onto the screen by stage 0.
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXOceanParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureMappingModifier.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

}  // namespace

// Draws the surface in a fixed order: clean context, general setup, the ocean's own states, the
// four stages, then either the programs or the fallback. Without a current context it returns true
// before anything is recorded beyond the call report, so a caller cannot tell a skipped draw from
// a finished one.
bool GFXDevice::DrawOcean(GFXColor surface, GFXTexture* reflection, GFXTexture* refraction, GFXTexture* normalMap,
                          float normalTiling, GFXTexture* foamMap, float foamTiling, float amplitude,
                          float reflectionNoise, float refractionNoise, float fresnelPower, float fresnelBias,
                          float surfaceMaxDistance, bool wireframe) {
    ReportCall(GFXDrawCall::kDrawOcean);
    C* context = C::GetCurrent();
    if (!context) return true;

    // 1. Nothing of an earlier draw's stages leaks into this one.
    context->Reset();
    inputs.wireframe = wireframe;
    inputs.reverseCulling = false;
    TouchStates();
    SetupViewport();
    SetupRS();
    SetupVPU_Streams();

    // 2.
    context->SetBlendEnable(false);
    // These follow SetupRS() so that they replace whatever it chose: the surface is drawn opaque
    // and writes depth, whatever the record asks for.
    context->SetAlphaTestEnable(false);
    context->SetDepthWriteEnable(true);
    context->SetDepthTestEnable(true);

    // 3-5. Stages: the two screen-projected maps mirror at their borders, the
    // two tiled maps repeat.
    GFXTexture* const maps[4] = {reflection, refraction, normalMap, foamMap};
    const uint32_t anisotropy = GFXOcean::Anisotropy(caps.maxTextureAnisotropy);
    for (uint32_t s = 0; s < 4; ++s) {
        const GFXTexture* map = maps[s];
        // A missing map binds texture 0 but its stage still gets the full set of sampler states,
        // so the loop needs no second path for null.
        context->SetStageTexture(s, map ? map->GetDeviceHandle() : 0, true, false);
        const uint32_t wrap = s < 2 ? C::kWrapMirroredRepeat : C::kWrapRepeat;
        context->SetStageWrapS(s, wrap);
        context->SetStageWrapT(s, wrap);
        // Only stages 2 and 3 can use mipmaps, and only with a map whose level count qualifies;
        // the screen-projected maps stay at plain linear filtering.
        const bool trilinear = s >= 2 && map && GFXOcean::Trilinear(map->GetMipLevelCount());
        context->SetStageMinFilter(s, trilinear ? C::kMinLinearMipLinear : C::kMinLinear);
        context->SetStageMagFilter(s, C::kMagLinear);
        context->SetStageMaxAnisotropy(s, anisotropy);
    }

    // 6. The programs, or the fixed-function projection of the reflection.
    if (inputs.useVertexPrograms && inputs.useFragmentPrograms && CreateVertexProgramOcean() &&
        CreateFragmentProgramOcean()) {
        // Reached only if both switches are on and both programs exist. The condition stops at the
        // first failure, and one missing program sends the whole draw to the fallback, so the two
        // are never mixed.
        context->vertexProgram = fixedVertexPrograms[kFixedVertexOcean].handle;
        context->fragmentProgram = fixedFragmentPrograms[kFixedOcean].handle;
        const GFXOcean::VertexParams v =
            GFXOcean::Vertex(inputs.modelMatrix, inputs.viewMatrix, inputs.projMatrix, inputs.tileOffset,
                             inputs.tileScale, amplitude, normalTiling, foamTiling);
        // The array index is also the parameter slot: vertex slots 0 to 9 here, fragment slots 0
        // to 3 below. A change to either layout must be matched in its program.
        for (uint32_t k = 0; k < 10; ++k) context->SetVertexParam(k, v.local[k]);
        const GFXOcean::FragmentParams f = GFXOcean::Fragment(inputs.viewPosition, surface, fresnelPower, fresnelBias,
                                                              surfaceMaxDistance, reflectionNoise, refractionNoise);
        for (uint32_t k = 0; k < 4; ++k) context->SetFragmentParam(k, f.local[k]);
    } else {
        context->vertexProgram = 0;
        context->fragmentProgram = 0;
        GFXTextureMappingModifier screen;
        screen.kind = GFXTextureMappingModifier::kScreenProjection;
        SetupTextureMappingModifier(&screen, Vector2(0.0f, 1.0f), Vector2(1.0f, -1.0f), Vector3(0.0f, 0.0f, 0.0f), 0);
        // Interpolation gives arg0 * arg2 + arg1 * (1 - arg2). The primary colour is both the
        // second source and the weight, so it decides how much of the reflection shows; alpha
        // comes from the primary colour alone.
        context->SetStageColorOp(0, C::kOpInterpolate);
        context->SetStageColorArg0(0, C::kArgTexture);
        context->SetStageColorArg1(0, C::kArgPrimaryColor);
        context->SetStageColorArg2(0, C::kArgPrimaryColor);
        context->SetStageAlphaOp(0, C::kOpReplace);
        context->SetStageAlphaArg0(0, C::kArgPrimaryColor);
    }

    // 7.
    inputs.primitiveType = InputDatas::kTriangleList;
    // Touched a second time because the primitive type was written after the first call.
    TouchStates();
    DrawPrimitives();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
