/*
 * Turns effect settings into the numbers a full-screen pass needs. The builders pack opacity,
 * colours, thresholds and texel steps into Params, sharing DepthTerms for passes that read depth
 * and SafeReciprocal for divisions, so that a zero size, range or threshold yields 0 instead of
 * infinity. No state is kept here; SetupAlphaBlending alone writes to an outside object, the
 * device context.
 */
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"

#include <cmath>

namespace Tarvex {
namespace EngineCore {

namespace GFXSfx {

namespace {

// Blend factor codes of the device context.
enum : uint32_t { kZero = 0, kOne = 1, kSrcColor = 2, kDstColor = 3, kSrcAlpha = 4, kInvSrcAlpha = 5 };

// With blending off the factors stay as they were, since they have no effect then.
void Blend(GFXDeviceContext& context, bool on, uint32_t source, uint32_t destination) {
    context.SetBlendEnable(on);
    if (!on) return;
    context.SetBlendSrcFactor(source);
    context.SetBlendDstFactor(destination);
}

// The depth linearisation pair: 1/near and (near - far) / (near x far).
void DepthTerms(float nearDistance, float farDistance, float& a, float& b) {
    // a + b * z runs from 1/near at z = 0 to 1/far at z = 1. Near 1 and far 100 give a = 1 and b =
    // -0.99, hence 0.01 at the far end.
    a = SafeReciprocal(nearDistance);
    b = (nearDistance - farDistance) * SafeReciprocal(nearDistance * farDistance);
    // An infinite far distance makes the product above infinity times 0, which is NaN.
    if (!std::isfinite(b)) b = 0.0f;
}

constexpr float kByteToFloat = 1.0f / 255.0f;

}  // namespace

float SafeReciprocal(float d) {
    if (!std::isfinite(d) || std::fabs(d) < 1e-6f) return 0.0f;
    const float r = 1.0f / d;
    return std::isfinite(r) ? r : 0.0f;
}

void SetupAlphaBlending(GFXDeviceContext& context, uint32_t type, float factor) {
    // Full opacity spares the blend only for replace and mix; the modulating and adding types need
    // the frame's colour at any factor.
    const bool opaque = factor >= 1.0f;
    switch (type) {
        case kBlendReplace: Blend(context, !opaque, kSrcAlpha, kZero); break;
        case kBlendMix: Blend(context, !opaque, kSrcAlpha, kInvSrcAlpha); break;
        case kBlendModulate: Blend(context, true, kZero, kSrcColor); break;
        case kBlendModulate2X: Blend(context, true, kDstColor, kSrcColor); break;
        case kBlendAdd: Blend(context, true, kSrcAlpha, kOne); break;
        default: break;
    }
}

float DistortionSpeed(float speed) {
    // The negated comparison also sends NaN to 0; the two clamps below use the same form.
    if (!(speed > 0.0f)) return 0.0f;
    if (speed >= 10.0f) return 62.831856f;
    return speed * 6.2831855f;
}

float DistortionFrequency(float frequency) {
    if (!(frequency > 0.1f)) return 0.1f;
    return frequency > 1000.0f ? 1000.0f : frequency;
}

float DistortionStrength(float strength) {
    if (!(strength > 0.0f)) return 0.0f;
    return strength > 1.0f ? 1.0f : strength;
}

Params Monochrome(float opacity, float red, float green, float blue) {
    return {{Vector4(red, green, blue, opacity)}};
}

Params Contrast(float amount) {
    return {{Vector4(0.5f, 0.5f, 0.5f, 0.5f), Vector4(amount, amount, amount, amount)}};
}

Params Luminance(float opacity) { return {{Vector4(0.299f, 0.587f, 0.114f, opacity)}}; }

Params ByPass(float opacity) { return {{Vector4(0.0f, 0.0f, 0.0f, opacity)}}; }

Params Distortion(float strength, float speed, float frequency, float sceneSeconds, float width, float height) {
    const float f = DistortionFrequency(frequency);
    float phase = sceneSeconds * DistortionSpeed(speed);
    // Catches a scene time that is infinite or NaN, or a product that overflows.
    if (!std::isfinite(phase)) phase = 0.0f;
    return {{Vector4(f, f, phase, DistortionStrength(strength)), Vector4(2.0f, -1.0f, 1.0f, 5.0f),
             Vector4(width, height, 0.0f, 0.0f)}};
}

Params DepthOutline(GFXColor color, float opacity, float threshold, float nearDistance, float farDistance) {
    float a, b;
    DepthTerms(nearDistance, farDistance, a, b);
    return {{Vector4(color.GetRed() * kByteToFloat, color.GetGreen() * kByteToFloat, color.GetBlue() * kByteToFloat,
                     opacity),
             Vector4(a, b, threshold, SafeReciprocal(threshold))}};
}

Params HiPass(float opacity, float threshold, float saturation) {
    return {{Vector4(threshold, threshold, threshold, opacity), Vector4(0.299f, 0.587f, 0.114f, saturation)}};
}

Params Blur(float opacity) {
    return {{Vector4(0.3f, 0.2f, 0.1f, 0.05f), Vector4(opacity, opacity, opacity, opacity)}};
}

Params Sobel(float opacity, bool alongU, bool rectangle, float width, float height) {
    // One texel in the input's own units: 1 for a rectangle input, 1/512 for a plain one 512 wide.
    // The second vector holds the steps -a, 0 and a.
    const float a = rectangle ? 1.0f : SafeReciprocal(alongU ? width : height);
    return {{Vector4(-1.0f, 2.0f, -1.0f, opacity), Vector4(-a, 0.0f, a, 0.0f), Vector4(0.5f, 0.1f, 1.0f, 0.0f)}};
}

Params DepthBlend(float opacity, float nearDistance, float farDistance, float range, float focus, float colorWidth,
                  float colorHeight, float depthWidth, float depthHeight) {
    float a, b;
    DepthTerms(nearDistance, farDistance, a, b);
    return {{Vector4(SafeReciprocal(range), range, 0.0f, opacity),
             Vector4(SafeReciprocal(2.0f * focus * (1.0f - focus)), focus, 1.0f, opacity),
             Vector4(colorWidth, colorHeight, depthWidth, depthHeight),
             Vector4(a, b, SafeReciprocal(farDistance - nearDistance), 0.0f)}};
}

Params SSAO(GFXColor color, float opacity, float radius, float nearDistance, float farDistance) {
    float a, b;
    DepthTerms(nearDistance, farDistance, a, b);
    return {{Vector4(color.GetRed() * kByteToFloat, color.GetGreen() * kByteToFloat, color.GetBlue() * kByteToFloat,
                     opacity),
             Vector4(a, b, radius, SafeReciprocal(radius))}};
}

Vector4 BlurOffsets(bool alongU, bool rectangle, float width, float height) {
    // A plain input 256 wide turns the first tap of 0.75 texels into 0.75 / 256, about 0.0029.
    const float scale = rectangle ? 1.0f : SafeReciprocal(alongU ? width : height);
    return Vector4(0.75f * scale, 1.75f * scale, 2.75f * scale, 0.0f);
}

void QuadCorner(bool rectangle, float width, float height, float& u, float& v) {
    u = rectangle ? width : 1.0f;
    v = rectangle ? height : 1.0f;
}

uint32_t QuadStart(uint32_t append, uint32_t vertexCount) {
    // The sum is made in 64 bits so that an append near the 32-bit limit cannot wrap and pass the
    // test. A quad ending exactly at the end restarts as well: in a ring of 64, append 60 gives 0
    // and 56 stays.
    return uint64_t(append) + 4 >= vertexCount ? 0u : append;
}

GFXColor ScaledColor(GFXColor color, float opacity) {
    auto scale = [opacity](uint8_t channel) -> uint8_t {
        // Both range tests come before the cast, because converting an out-of-range float to an
        // integer is undefined. Channel 255 at opacity 0.5 gives 127.5, cut to 127.
        const float v = float(channel) * (1.0f / 255.0f) * opacity;
        if (!(v > 0.0f)) return 0;  // negative or NaN
        if (v > 1.0f) return 255;
        return uint8_t(v * 255.0f);
    };
    return GFXColor(scale(color.GetRed()), scale(color.GetGreen()), scale(color.GetBlue()), scale(color.GetAlpha()));
}

}  // namespace GFXSfx

}  // namespace EngineCore
}  // namespace Tarvex
