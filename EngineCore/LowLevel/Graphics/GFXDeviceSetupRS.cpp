// Per-draw render states that do not read a material: matrices, fill mode,
// culling and normalisation, fog, and the fixed-function lights.
#include <cmath>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// Expands along the first row of the upper-left 3x3 block, so the translation in row 3 has no
// effect. SetupRS_CullModeFor reads the sign as "mirrored or not" and the size as "scaled or not".
float Determinant33(const Matrix44& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

}  // namespace

bool GFXDevice::SetupRS_Matrices() {
    C* context = C::GetCurrent();
    if (!context) return true;
    context->projMatrix = inputs.projMatrix;
    // Row 1 holds what view-space y adds to each output, so negating it mirrors the picture
    // vertically. That also reverses triangle winding, which SetupRS_CullModeFor makes up for by
    // negating its determinant: the two must stay in step.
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
        context->SetPolygonOffsetEnable(true);
        context->SetPolygonOffset(inputs.depthOffset);
    } else {
        context->SetFillMode(C::kFillSolid);
        // In solid mode an offset under 1e-6 counts as none, and zero is stored so that no earlier
        // draw's offset lingers. Wireframe enables the offset whatever its value.
        const bool offset = std::fabs(inputs.depthOffset) >= 1e-6f;
        context->SetPolygonOffsetEnable(offset);
        context->SetPolygonOffset(offset ? inputs.depthOffset : 0.0f);
    }
    return true;
}

bool GFXDevice::SetupRS_CullModeFor(bool doubleSided) {
    C* context = C::GetCurrent();
    if (!context) return true;
    // Reverse culling wins over double-sided: such a draw still culls.
    context->SetCullEnable(!(doubleSided && !inputs.reverseCulling));
    float d = Determinant33(inputs.modelMatrix);
    if (inputs.flipY) d = -d;
    // A mirroring matrix turns front faces into back faces. A model scaled by (-1, 1, 1) has d =
    // -1, so front faces are culled; with flipY as well, d is 1 again and back faces are culled.
    // Reverse culling swaps either result.
    const bool back = (d >= 0.0f) != inputs.reverseCulling;
    context->SetCullFace(back ? C::kCullBack : C::kCullFront);
    const bool scaled = std::fabs(d - 1.0f) >= 1e-6f;
    bool normalize = !inputs.useVertexPrograms && scaled;
    if (normalize && driver == kDriverOpenGLES)
        normalize = inputs.passDirLights.GetCount() + inputs.passPointLights.GetCount() > 0;
    context->SetNormalizeEnable(normalize);
    return true;
}

bool GFXDevice::SetupRS_Fog() {
    C* context = C::GetCurrent();
    if (!context) return true;
    // The negated comparison also turns fog off for a NaN density. Height fog is refused without
    // vertex programs.
    if (!inputs.fogEnabled || !(inputs.fogDensity > 0.0f) || (inputs.heightFog && !inputs.useVertexPrograms)) {
        context->SetFogEnable(false);
        return true;
    }
    context->SetFogEnable(true);
    context->SetFogDensity(inputs.fogDensity);
    // An additional light pass fogs toward black, so that adding its result to the frame does not
    // add the fog colour again.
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
    // Without lights only the enable changes; the context's light lists keep their old entries.
    if (dirCount + pointCount == 0) {
        context->SetLightingEnable(false);
        return true;
    }
    context->SetLightingEnable(true);
    context->dirLights.RemoveAll(false);
    context->pointLights.RemoveAll(false);
    // Lights go to object space, except on back ends that light in world space.
    const bool worldSpace = driver == kDriverDirect3D || driver == kDriverGX;
    const Matrix44& inverse = inputs.inverseModelMatrix;
    for (uint32_t i = 0; i < dirCount; ++i) {
        const GFXLight& light = *inputs.passDirLights[i];
        C::DirLight out;
        out.color = light.color;
        out.direction = worldSpace ? light.vector : -inverse.TransformVector33(light.vector);
        context->dirLights.Add(out);
    }
    for (uint32_t i = 0; i < pointCount; ++i) {
        const GFXLight& light = *inputs.passPointLights[i];
        C::PointLight out;
        out.color = light.color;
        // A position takes the inverse matrix's translation, whereas the directions above go
        // through the 3x3 part alone.
        out.position = worldSpace ? light.vector : inverse.TransformVector34(light.vector);
        out.attenuation = light.inverseRange;
        context->pointLights.Add(out);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
