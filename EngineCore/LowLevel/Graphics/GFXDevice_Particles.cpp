// Particle drawing: camera-facing (or upward-facing) quads built on the
// processor into the particle buffer, which is used as a ring: each call
// appends behind the last one and only a call that does not fit restarts at
// vertex 0 with the discarding lock. Texture coordinates are written once at
// the buffer's creation, so a call writes positions and colours only.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
using C = GFXDeviceContext;
// 2 pi / 65535: the angle of one rotation unit.
constexpr float kRotationUnit = 9.5875264e-5f;

inline void PutParticleCoordinate(uint8_t* at, float value, bool fixedPoint) {
    if (fixedPoint) {
        const int32_t fixed = GFXVertexBuffer::FloatToFixed(value);
        std::memcpy(at, &fixed, 4);
    } else {
        std::memcpy(at, &value, 4);
    }
}

inline void PutPosition(uint8_t* vertex, const Vector3& p, bool fixedPoint) {
    PutParticleCoordinate(vertex, p.x, fixedPoint);
    PutParticleCoordinate(vertex + 4, p.y, fixedPoint);
    PutParticleCoordinate(vertex + 8, p.z, fixedPoint);
}
}  // namespace

bool GFXDevice::DrawParticlesBegin() {
    ReportCall(GFXDrawCall::kDrawParticlesBegin);
    // Without a current context nothing can be drawn: the caller skips its particles.
    C* context = C::GetCurrent();
    if (!context) return false;
    context->Reset();
    // Made here on first use, before it becomes the vertex source.
    CanUseDynamicBuffer(kBufferParticle);
    BeginDynamicDraws(kBufferParticle);
    if (context) {
        context->SetFillMode(C::kFillSolid);
        context->SetDepthTestEnable(true);
        context->SetLightingEnable(false);
        context->SetBlendEnable(true);
        context->SetBlendSrcFactor(C::kBlendSrcAlpha);
        context->SetAlphaTestEnable(!caps.skipAlphaTest);
        context->SetAlphaRef(0.0f);
        context->SetCullEnable(false);
        context->SetFogEnable(false);
        context->SetShadeMode(C::kShadeFlat);
        context->SetNormalizeEnable(false);
        context->SetPolygonOffsetEnable(false);
        context->SetStage0TextureTimesColor(GetStageCount());
        context->SetStageWrapS(0, C::kWrapClampToEdge);
        context->SetStageWrapT(0, C::kWrapClampToEdge);
        context->SetStageMinFilter(0, C::kMinLinearMipNearest);
        context->SetStageMagFilter(0, C::kMagLinear);
        context->SetStageTexGenMode(0, C::kTexGenNone);
        context->SetStageTextureMatrix(0, nullptr);
    }
    bInParticles = true;
    return true;
}

bool GFXDevice::DrawParticles(const GFXParticle* particles, uint32_t count, GFXTexture* texture, bool additive,
                              bool localSpace, float opacity, bool facingUp, bool rotate) {
    ReportCall(GFXDrawCall::kDrawParticles, count, 0, opacity, 0.0f, 0.0f, 0.0f, texture);
    if (!particles || !count) return true;
    if (!CanUseDynamicBuffer(kBufferParticle)) return true;
    DynamicBufferRange& range = aDynamicBuffers[kBufferParticle];
    GFXVertexBuffer* buffer = range.buffer;
    const bool quads = caps.quadPrimitives;
    const uint32_t perParticle = quads ? 4 : 6;
    // Only whole groups were given texture coordinates.
    const uint32_t capacity = buffer->GetVertexCount() / perParticle;
    if (!capacity) return true;

    C* context = C::GetCurrent();
    SetupRS_Matrices();
    if (context) {
        context->SetStageTexture(0, texture ? texture->GetDeviceHandle() : 0,
                                 texture ? texture->IsPowerOfTwo() : true, false);
        context->SetBlendDstFactor(additive ? C::kBlendOne : C::kBlendInvSrcAlpha);
    }

    // Quad axes: camera right, up and backward, or the horizontal plane.
    Vector3 a = facingUp ? Vector3(0, 0, 1) : inputs.viewAxisX;
    Vector3 b = facingUp ? Vector3(1, 0, 0) : inputs.viewAxisY;
    Vector3 c = facingUp ? Vector3(0, 1, 0) : inputs.viewAxisZ;
    if (localSpace) {
        a = inputs.inverseModelMatrix.TransformVector33(a);
        b = inputs.inverseModelMatrix.TransformVector33(b);
        c = inputs.inverseModelMatrix.TransformVector33(c);
    }
    // Rodrigues' terms that do not depend on the angle.
    const Vector3 crossA = c.Cross(a), crossB = c.Cross(b);
    const Vector3 alongA = c * c.Dot(a), alongB = c * c.Dot(b);

    const bool fixedPoint = buffer->UsesFixedPoint();
    const bool swapRedBlue = GetDriver() == kDriverDirect3D;
    const uint32_t stride = buffer->GetStride();
    const int8_t colorAt = buffer->GetOffset(GFXVertexBuffer::kColor);
    const int8_t positionAt = buffer->GetOffset(GFXVertexBuffer::kPosition);
    if (colorAt < 0 || positionAt < 0) return true;
    const bool floats = !fixedPoint && sizeof(Vector3) == 12;

    // More particles than the buffer holds go in batches, each with its own
    // lock and draw.
    for (uint32_t done = 0; done < count;) {
        const uint32_t batch = count - done < capacity ? count - done : capacity;
        const uint32_t needed = batch * perParticle;
        uint32_t start = range.end;
        uint8_t option = GFXVertexBuffer::kLockOptionNoOverwrite;
        if (!(needed + start < buffer->GetVertexCount())) {
            start = 0;
            option = GFXVertexBuffer::kLockOptionDiscard;
        }
        range.first = start;
        if (!buffer->Lock(GFXVertexBuffer::kLockWrite, start, needed, option)) return true;
        uint8_t* vertex = buffer->GetLockedData();
        for (uint32_t i = 0; i < batch; ++i) {
            const GFXParticle& p = particles[done + i];
            Vector3 u = a, v = b;
            if (rotate) {
                const float theta = float(p.iRotation) * kRotationUnit;
                const float cosT = std::cos(theta), sinT = std::sin(theta);
                u = a * cosT + crossA * sinT + alongA * (1.0f - cosT);
                v = b * cosT + crossB * sinT + alongB * (1.0f - cosT);
            }
            const float s = p.fSize;
            const Vector3 corners[4] = {p.vPosition - (u + v) * s, p.vPosition + (u - v) * s,
                                        p.vPosition + (u + v) * s, p.vPosition + (v - u) * s};
            uint32_t rgba = p.oColor.GetValue();
            if (swapRedBlue) rgba = (rgba & 0x00FF00FFu) | ((rgba >> 16) & 0xFF00u) | ((rgba & 0xFF00u) << 16);
            // A negative or NaN opacity gives 0, an overflow 255.
            const float alpha = float(rgba & 0xFF) * (1.0f / 255.0f) * opacity;
            const uint8_t bytes[4] = {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8),
                                      uint8_t(alpha > 1.0f ? 255 : (alpha > 0.0f ? int32_t(alpha * 255.0f) : 0))};
            static const uint8_t kQuadOrder[4] = {0, 1, 2, 3};
            static const uint8_t kTriangleOrder[6] = {0, 1, 2, 3, 0, 2};
            const uint8_t* order = quads ? kQuadOrder : kTriangleOrder;
            if (floats) {
                for (uint32_t k = 0; k < perParticle; ++k, vertex += stride) {
                    std::memcpy(vertex + positionAt, &corners[order[k]], 12);
                    std::memcpy(vertex + colorAt, bytes, 4);
                }
            } else {
                for (uint32_t k = 0; k < perParticle; ++k, vertex += stride) {
                    PutPosition(vertex + positionAt, corners[order[k]], fixedPoint);
                    std::memcpy(vertex + colorAt, bytes, 4);
                }
            }
        }
        buffer->Unlock();
        range.end = start + needed;
        SetPrimitiveType(quads ? InputDatas::kQuadList : InputDatas::kTriangleList);
        SetBatch(kBatchParticle, true, range.first, range.end);
        DrawPrimitives();
        done += batch;
    }
    return true;
}

bool GFXDevice::DrawParticlesEnd() {
    ReportCall(GFXDrawCall::kDrawParticlesEnd);
    EndDynamicDraws(kBatchParticle);
    bInParticles = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
