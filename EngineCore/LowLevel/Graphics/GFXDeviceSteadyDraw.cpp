// Steady draws: the mesh draw repeated with nothing changed skips its pass
// set-up. The recorded draw's inputs are known by their generations (each
// writer moves its input's counter) and the context by its change count, so
// the check costs a few compares whatever the size of the inputs. Only the
// borrowed lights are compared each time, with a copy kept at the last send:
// their owners change them in place.
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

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

bool GFXDevice::SteadyLightsUnchanged() const {
    const SteadyDraw& s = oSteady;
    const uint32_t dirs = inputs.passDirLights.GetCount();
    if (!s.lightsKept || dirs + inputs.passPointLights.GetCount() != s.keptLightCount) return false;
    for (uint32_t i = 0; i < s.keptLightCount; ++i) {
        const GFXLight& now = i < dirs ? *inputs.passDirLights[i] : *inputs.passPointLights[i - dirs];
        const GFXLight& kept = s.keptLights[i];
        if (now.type != kept.type || now.color != kept.color || !(now.vector.x == kept.vector.x) ||
            !(now.vector.y == kept.vector.y) || !(now.vector.z == kept.vector.z) ||
            !(now.inverseRange == kept.inverseRange))
            return false;
    }
    return true;
}

bool GFXDevice::DrawSteady(DrawPass pass, float opacity, float depthBias) {
    SteadyDraw& s = oSteady;
    if (!s.valid) return false;
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context || context != s.context || context->GetChangeCount() != s.contextChanges) return false;
    if (s.matrices != iMatrixGeneration || s.lights != iLightGeneration || s.material != iMaterialGeneration ||
        s.states != iStateGeneration)
        return false;
    // The call's own arguments (a NaN never matches, so it is set up in full).
    if (s.pass != pass || s.wireframe != inputs.wireframe || s.reverseCulling != inputs.reverseCulling ||
        !(s.opacity == opacity) || !(s.depthBias == depthBias) || !(s.lineWidth == inputs.lineWidth))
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
    PostDrawCleanup();
    s.contextChanges = context->GetChangeCount();
    ++iSteadyDraws;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
