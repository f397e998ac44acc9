// Steady draws: the mesh draw repeated with nothing changed skips its pass
// set-up. The recorded draw's inputs are known by their generations (each
// writer moves its input's counter) and the context by its change count, so
// the check costs a few compares whatever the size of the inputs. Only the
// borrowed lights are compared each time, with a copy kept at the last send:
// their owners change them in place.
#include <type_traits>

#include "EngineCore/LowLevel/Core/SameBytes.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

static_assert(std::is_trivially_copyable_v<GFXLight> &&
                  sizeof(GFXLight) == sizeof(uint32_t) + sizeof(Vector3) + sizeof(float) + sizeof(GFXColor),
              "lights are compared as bytes: no padding");

void GFXDevice::KeepSteadySetUp() {
    const GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    oSteady.vertexProgram = context ? context->vertexProgram : 0;
    oSteady.fragmentProgram = context ? context->fragmentProgram : 0;
    oSteady.perVertexColors = bPerVertexColors;
    // Per-pixel lights go to the fragment program's parameters, which only
    // the full set-up writes.
    oSteady.perPixelLights = oFPUConfig.dirLights + oFPUConfig.pointLights != 0;
}

void GFXDevice::RecordSteadyDraw(DrawPass pass, float opacity, float depthBias) {
    const GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    SteadyDraw& s = oSteady;
    // Skinning on the processor writes its buffer per draw from borrowed
    // joint matrices, and refused attempts are counted per set-up: neither
    // repeats.
    const bool skinned =
        inputs.vertexSource && GFXVertexBuffer::IsSkinnedFormat(inputs.vertexSource->GetVertexFormat());
    s.valid = context && !skinned && iRefusedPassAttempts == 0 && !s.perPixelLights;
    if (!s.valid) return;
    s.matrices = iMatrixGeneration;
    s.lights = iLightGeneration;
    s.material = iMaterialGeneration;
    s.states = iStateGeneration;
    s.context = context;
    s.contextChanges = context->GetChangeCount();
    s.pass = pass;
    s.wireframe = inputs.wireframe;
    s.reverseCulling = inputs.reverseCulling;
    s.opacity = opacity;
    s.depthBias = depthBias;
    s.lineWidth = inputs.lineWidth;
    s.lightLimits[0] = maxDirLightsPerPass;
    s.lightLimits[1] = maxPointLightsPerPass;
    s.lightLimits[2] = maxLightsPerPass;
    KeepSteadyLights();
}

bool GFXDevice::KeepSteadyLights() {
    SteadyDraw& s = oSteady;
    const uint32_t dirs = inputs.passDirLights.GetCount(), points = inputs.passPointLights.GetCount();
    s.lightsKept = dirs + points <= SteadyDraw::kKeptLights;
    if (!s.lightsKept) return false;
    for (uint32_t i = 0; i < dirs; ++i) s.keptLights[i] = *inputs.passDirLights[i];
    for (uint32_t i = 0; i < points; ++i) s.keptLights[dirs + i] = *inputs.passPointLights[i];
    s.keptLightCount = dirs + points;
    return true;
}

inline bool GFXDevice::SteadyLightsUnchanged() const {
    const SteadyDraw& s = oSteady;
    const uint32_t dirs = inputs.passDirLights.GetCount(), points = inputs.passPointLights.GetCount();
    if (!s.lightsKept || dirs + points != s.keptLightCount) return false;
    // As bytes, every light before one branch: a light moved to a zero of
    // the other sign is read again, which sends nothing new.
    bool same = true;
    const GFXLight* const* const dir = inputs.passDirLights.GetItems();
    for (uint32_t i = 0; i < dirs; ++i) same &= SameBytes<sizeof(GFXLight)>(dir[i], &s.keptLights[i]);
    const GFXLight* const* const point = inputs.passPointLights.GetItems();
    for (uint32_t i = 0; i < points; ++i) same &= SameBytes<sizeof(GFXLight)>(point[i], &s.keptLights[dirs + i]);
    return same;
}

// Here rather than with the set-up units: every pass ends with it, and the
// steady draw, which repeats only the draw and this, takes it inline.
inline void GFXDevice::CleanUpAfterPass() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (inputs.useVertexPrograms) {
        if (context) context->vertexProgram = 0;
        oVPUConfig = VPUConfig();
        for (uint32_t s = 0; s < 8; ++s) aStageTexGenModes[s] = aStageTexMatrixFlags[s] = 0;
    }
    if (inputs.useFragmentPrograms) {
        if (context) context->fragmentProgram = 0;
        oFPUConfig = FPUConfig();
    }
    if (context) context->SetColorMaterialEnable(false);
    bSkinnedDraw = bSkinningInVertexProgram = bPerVertexColors = false;
    fFinalOpacity = 0.0f;
}

void GFXDevice::PostDrawCleanup() { CleanUpAfterPass(); }

bool GFXDevice::DrawSteady(DrawPass pass, bool wireframe, bool reverseCulling, float opacity, float depthBias,
                           float lineWidth) {
    SteadyDraw& s = oSteady;
    if (!s.valid) return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || context != s.context || context->GetChangeCount() != s.contextChanges) return false;
    if (s.matrices != iMatrixGeneration || s.lights != iLightGeneration || s.material != iMaterialGeneration ||
        s.states != iStateGeneration)
        return false;
    // The call's own arguments (a NaN never matches, so it is set up in full).
    if (s.pass != pass || s.wireframe != wireframe || s.reverseCulling != reverseCulling || !(s.opacity == opacity) ||
        !(s.depthBias == depthBias) || !(s.lineWidth == lineWidth))
        return false;
    if (s.lightLimits[0] != maxDirLightsPerPass || s.lightLimits[1] != maxPointLightsPerPass ||
        s.lightLimits[2] != maxLightsPerPass)
        return false;

    // The context is as the recorded draw's clean-up left it: put back what
    // that clean-up undid, then draw and clean up the same way.
    ++iPassAttempt;
    // The lights are borrowed and their owners may have moved or recoloured
    // them since: unchanged, the context need not compare them again;
    // otherwise they are read again (the context sends the ones that moved).
    if (SteadyLightsUnchanged()) {
        context->lightsAsSent = true;
    } else {
        SetupRS_Lights();
        KeepSteadyLights();
    }
    if (inputs.useVertexPrograms) context->vertexProgram = s.vertexProgram;
    if (inputs.useFragmentPrograms) context->fragmentProgram = s.fragmentProgram;
    bPerVertexColors = s.perVertexColors;
    context->SetColorMaterialEnable(s.perVertexColors);
    DrawPrimitives();
    CleanUpAfterPass();
    s.contextChanges = context->GetChangeCount();
    ++iSteadyDraws;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
