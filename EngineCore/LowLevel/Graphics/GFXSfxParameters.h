// GFXSfxParameters: what the full-screen effect passes hand their programs and
// the frame: the blend of each blend type, the fragment-program parameters
// c0-c3 of every pass, the blur vertex-program offsets, the quad's texture
// coordinates, the 2D buffer reservation and the scaled colour of a plain
// colour pass.
//
// Promises: pure functions of their arguments (SetupAlphaBlending writes only
// the given context's cache). No division by a magnitude below 1e-6 (such a
// reciprocal is 0) and no non-finite float converted to an integer.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace GFXSfx {

// How a pass is blended over the frame (GFXDevice's effect blend types).
enum BlendType : uint32_t {
    kBlendReplace = 0,   // off at factor >= 1, else source alpha and zero
    kBlendMix = 1,       // off at factor >= 1, else source alpha and one minus source alpha
    kBlendModulate = 2,  // zero and source colour
    kBlendModulate2X = 3,  // destination colour and source colour
    kBlendAdd = 4,       // source alpha and one
};

// The fragment-program parameters of one pass (c0 to c3; unused ones zero).
struct Params {
    Vector4 c[4];
};

// 1 / d, or 0 when |d| is below 1e-6 or either is not finite.
float SafeReciprocal(float d);

// Writes the blend states of `type` at `factor` into the context (each only
// when it differs). Unknown types change nothing.
void SetupAlphaBlending(GFXDeviceContext& context, uint32_t type, float factor);

// Distortion's derived values: the speed in radians per second (0 at or below
// 0, 20 pi from 10 up), the frequency raised to 0.1 and capped at 1000, and
// the strength clamped to [0, 1].
float DistortionSpeed(float speed);
float DistortionFrequency(float frequency);
float DistortionStrength(float strength);

Params Monochrome(float opacity, float red, float green, float blue);
Params Contrast(float amount);
Params Luminance(float opacity);
Params ByPass(float opacity);
Params Distortion(float strength, float speed, float frequency, float sceneSeconds, float width, float height);
Params DepthOutline(GFXColor color, float opacity, float threshold, float nearDistance, float farDistance);
Params HiPass(float opacity, float threshold, float saturation);
Params Blur(float opacity);
// Sobel along U (else V); `rectangle` for a texel-addressed input.
Params Sobel(float opacity, bool alongU, bool rectangle, float width, float height);
Params DepthBlend(float opacity, float nearDistance, float farDistance, float range, float focus, float colorWidth,
                  float colorHeight, float depthWidth, float depthHeight);
Params SSAO(GFXColor color, float opacity, float radius, float nearDistance, float farDistance);

// The blur vertex program's tap distances (0.75, 1.75, 2.75 texels) along U
// or V: divided by that size for a plain 2D input (0 for a size of 0).
Vector4 BlurOffsets(bool alongU, bool rectangle, float width, float height);

// The quad's far texture corner: (1, 1) for a plain 2D input, the size for a
// rectangle one.
void QuadCorner(bool rectangle, float width, float height, float& u, float& v);

// The first of four vertices in a ring of `vertexCount`: `append`, or 0 when
// the quad would reach the end.
uint32_t QuadStart(uint32_t append, uint32_t vertexCount);

// Each channel times `opacity`, truncated, clamped to 0-255 (0 for NaN).
GFXColor ScaledColor(GFXColor color, float opacity);

}  // namespace GFXSfx

}  // namespace EngineCore
}  // namespace Tarvex
