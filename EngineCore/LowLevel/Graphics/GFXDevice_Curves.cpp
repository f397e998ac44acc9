// Curve drawing: coloured line strips through the curve buffer, which is used
// as a ring that never discards: a strip appends behind the last one when it
// fits strictly below the end, else restarts at vertex 0. A curve needing more
// vertices than the buffer holds goes in strips that share their boundary
// vertex, each written and drawn before the next (draws read the system copy
// at the draw call).
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
using C = GFXDeviceContext;

// A fraction of 255 to a byte, truncated; outside 0..1 (or NaN) clamped.
inline uint8_t ToByte(float fraction) {
    const float x = fraction * 255.0f;
    return x >= 255.0f ? 255 : (x > 0.0f ? uint8_t(int32_t(x)) : 0);
}

}  // namespace

bool GFXDevice::DrawCurveBegin() {
    ReportCall(GFXDrawCall::kDrawCurveBegin);
    bInCurves = true;
    inputs.reverseCulling = false;
    TouchStates();
    BeginDynamicDraws(kBufferCurve);
    if (C* context = C::GetCurrent()) {
        context->SetLineWidth(1.0f);
        const uint32_t units = GetStageCount() < C::kMaxStages ? GetStageCount() : C::kMaxStages;
        for (uint32_t s = 0; s < units; ++s) context->SetStageTexture(s, 0, true, false);
        context->SetDepthTestEnable(true);
        context->SetLightingEnable(false);
        context->SetBlendEnable(true);
        context->SetBlendSrcFactor(C::kBlendSrcAlpha);
        context->SetCullEnable(false);
        context->SetFogEnable(false);
    }
    return true;
}

bool GFXDevice::DrawCurve(const GFXCurve& curve, bool additive, float alphaFactor) {
    ReportCall(GFXDrawCall::kDrawCurve, curve.GetPointCount(), curve.GetType(), alphaFactor, 0.0f, 0.0f, 0.0f,
               &curve, nullptr);
    const uint32_t points = curve.GetPointCount();
    const GFXColor startColor = curve.GetStartColor(), endColor = curve.GetEndColor();
    if (points < 2 || uint32_t(startColor.GetAlpha()) + endColor.GetAlpha() == 0) return true;
    const uint32_t type = curve.GetType();
    if (type > GFXCurve::kTypeCatmullRom) return true;
    // Sampled curves: four vertices per point but the last (at most 4 x 65535).
    const uint32_t n = type == GFXCurve::kTypePolyLine ? points : 4 * points - 3;
    if (!CanUseDynamicBuffer(kBufferCurve)) return true;
    DynamicBufferRange& range = aDynamicBuffers[kBufferCurve];
    GFXVertexBuffer* buffer = range.buffer;
    const uint32_t capacity = buffer->GetVertexCount();
    const int8_t positionAt = buffer->GetOffset(GFXVertexBuffer::kPosition);
    const int8_t colorAt = buffer->GetOffset(GFXVertexBuffer::kColor);
    if (capacity < 2 || positionAt < 0 || colorAt < 0) return true;

    SetupRS_Matrices();
    if (C* context = C::GetCurrent()) context->SetBlendDstFactor(additive ? C::kBlendOne : C::kBlendInvSrcAlpha);

    const float s[4] = {startColor.GetRed() / 255.0f, startColor.GetGreen() / 255.0f, startColor.GetBlue() / 255.0f,
                        startColor.GetAlpha() / 255.0f};
    const float e[4] = {endColor.GetRed() / 255.0f, endColor.GetGreen() / 255.0f, endColor.GetBlue() / 255.0f,
                        endColor.GetAlpha() / 255.0f};
    const bool fixedPoint = buffer->UsesFixedPoint();
    const bool swap = GetDriver() == kDriverDirect3D;
    const uint32_t stride = buffer->GetStride();

    // Strips [from, to) of the vertex sequence; the next starts at to - 1.
    for (uint32_t from = 0;;) {
        const uint32_t to = n - from <= capacity ? n : from + capacity;
        const uint32_t count = to - from;
        const uint32_t start = count + range.end < capacity ? range.end : 0;
        if (!buffer->Lock(GFXVertexBuffer::kLockWrite, start, count, GFXVertexBuffer::kLockOptionNoOverwrite))
            return true;
        uint8_t* vertex = buffer->GetLockedData();
        for (uint32_t i = from; i < to; ++i, vertex += stride) {
            const Vector3 p = type == GFXCurve::kTypePolyLine ? curve.GetPointAt(i) : curve.Evaluate(float(i) / float(n));
            GFXVertexBuffer::PutCoordinate(vertex + positionAt, p.x, fixedPoint);
            GFXVertexBuffer::PutCoordinate(vertex + positionAt + 4, p.y, fixedPoint);
            GFXVertexBuffer::PutCoordinate(vertex + positionAt + 8, p.z, fixedPoint);
            const float step = float(i) / float(n);
            uint8_t rgba[4];
            for (int c = 0; c < 3; ++c) rgba[c] = ToByte(s[c] + (e[c] - s[c]) * step);
            rgba[3] = ToByte(s[3] + (e[3] - s[3]) * step * alphaFactor);
            if (swap) std::swap(rgba[0], rgba[2]);
            std::memcpy(vertex + colorAt, rgba, 4);
        }
        buffer->Unlock();
        range.first = start;
        range.end = start + count;
        SetPrimitiveType(InputDatas::kLineStrip);
        SetBatch(kBatchCurve, true, range.first, range.end);
        DrawPrimitives();
        if (to == n) break;
        from = to - 1;
    }
    return true;
}

bool GFXDevice::DrawCurveEnd() {
    ReportCall(GFXDrawCall::kDrawCurveEnd);
    EndDynamicDraws(kBatchCurve);
    bInCurves = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
