// GFXDevice: the draw observer's report, out of line so that the entry points
// only carry the pointer test.
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"

namespace Tarvex {
namespace EngineCore {

// Uses pDrawObserver without a test, so callers must have checked it. The call lives on the stack:
// an observer has to copy what it wants to keep after OnDeviceCall returns.
void GFXDevice::ReportCallToObserver(GFXDrawCall::Kind kind, uint32_t i0, uint32_t i1, float f0, float f1, float f2,
                                     float f3, const void* p0, const void* p1, const GFXDraw2DDetails* details) {
    GFXDrawCall call(kind);
    call.i0 = i0;
    call.i1 = i1;
    call.f[0] = f0, call.f[1] = f1, call.f[2] = f2, call.f[3] = f3;
    call.p0 = p0;
    call.p1 = p1;
    call.details = details;
    pDrawObserver->OnDeviceCall(*this, call);
}

// Packs a 2D shape into the general call: color0 goes in i0, the shape in i1, the two vectors in f
// and the texture in p0. The rest travels in the details, which live only until this function
// returns.
void GFXDevice::ReportShape2D(GFXDrawCall::Shape2D shape, const Vector2& first, const Vector2& second, float angle,
                              bool filled, GFXColor color0, GFXColor color1, uint8_t mode, const GFXTexture* texture,
                              const float (&crops)[4], const float (&uv)[4], uint8_t addressU, uint8_t addressV,
                              float radius) {
    if (!pDrawObserver) return;
    GFXDraw2DDetails d;
    d.angle = angle;
    d.filled = filled;
    d.color1 = color1.GetValue();
    d.mode = mode;
    for (int i = 0; i < 4; ++i) d.crops[i] = crops[i];
    // uv holds the offsets, then the scales: {0.25, 0, 0.5, 1} gives offset (0.25, 0) and scale
    // (0.5, 1).
    d.uvOffset[0] = uv[0], d.uvOffset[1] = uv[1], d.uvScale[0] = uv[2], d.uvScale[1] = uv[3];
    d.address[0] = addressU, d.address[1] = addressV;
    d.radius = radius;
    ReportCallToObserver(GFXDrawCall::kDraw2DShape, color0.GetValue(), shape, first.x, first.y, second.x, second.y,
                         texture, nullptr, &d);
}

}  // namespace EngineCore
}  // namespace Tarvex
