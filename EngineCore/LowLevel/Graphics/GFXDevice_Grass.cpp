// Grass drawing: one textured, vertex-coloured quad per anchor, built on the
// processor into the grass buffer. The buffer is a ring: a batch appends
// behind the last one with the keeping lock and only a batch that does not
// fit strictly below the end restarts at vertex 0 with the discarding lock.
// Texture coordinates were written at the buffer's creation, so a batch
// writes positions and colours only. The wind moves the two top corners: on
// the processor here, or in the grass vertex program from three parameter
// vectors (the bottom corners have v = 0 there and stay put).
#include <cstring>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXEntityAnchor.h"
#include "EngineCore/LowLevel/Graphics/GFXFastTrig.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
using C = GFXDeviceContext;

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The four corners of a blade, bottom-left, bottom-right, top-right,
// top-left, as the matrix carries (-0.5, 0, 0), (0.5, 0, 0), (0.5, 1, 0) and
// (-0.5, 1, 0); the sums run in the order of a full point transform, so the
// corners are those of Matrix44::TransformVector34.
struct Blade {
    Vector3 c[4];
};

template <bool kWind>
inline void BuildBlade(const Matrix44& m, float amplitude, float phase, Blade& b) {
    const float hx = 0.5f * m.m[0][0], hy = 0.5f * m.m[0][1], hz = 0.5f * m.m[0][2];
    const float tx = m.m[3][0], ty = m.m[3][1], tz = m.m[3][2];
    b.c[0] = Vector3(-hx + tx, -hy + ty, -hz + tz);
    b.c[1] = Vector3(hx + tx, hy + ty, hz + tz);
    b.c[2] = Vector3((hx + m.m[1][0]) + tx, (hy + m.m[1][1]) + ty, (hz + m.m[1][2]) + tz);
    b.c[3] = Vector3((-hx + m.m[1][0]) + tx, (-hy + m.m[1][1]) + ty, (-hz + m.m[1][2]) + tz);
    if (kWind) {
        // cos(s + x) sin(s + z) on the right, sin(s + x) cos(s + z) on the left.
        constexpr float kQuarter = 1.57079632679f;
        const float angles[4] = {phase + b.c[2].x + kQuarter, phase + b.c[2].z, phase + b.c[3].x,
                                 phase + b.c[3].z + kQuarter};
        float w[4];
        GFXFastSin4(angles, w);
        const float right = amplitude * w[0] * w[1];
        const float left = amplitude * w[2] * w[3];
        b.c[2] = Vector3(b.c[2].x + right, b.c[2].y + right, b.c[2].z + right);
        b.c[3] = Vector3(b.c[3].x + left, b.c[3].y + left, b.c[3].z + left);
    }
}

inline void ColorBytes(GFXColor color, bool swapRedBlue, uint8_t (&bytes)[4]) {
    bytes[0] = swapRedBlue ? color.GetBlue() : color.GetRed();
    bytes[1] = color.GetGreen();
    bytes[2] = swapRedBlue ? color.GetRed() : color.GetBlue();
    bytes[3] = color.GetAlpha();
}

// The float layout's inner loop: positions and colours of `count` blades.
template <bool kWind, bool kQuads>
void WriteBladesFloat(const GFXEntityAnchor* anchors, uint32_t count, float amplitude, float phase, bool swap,
                      uint8_t* vertex, uint32_t stride, uint32_t positionAt, uint32_t colorAt) {
    static const uint8_t kOrder[6] = {0, 1, 2, 3, 0, 2};
    constexpr uint32_t kPer = kQuads ? 4 : 6;
    // Position and colour side by side go as one 16-byte store.
    const bool packed = colorAt == positionAt + 12;
    Blade b;
    for (uint32_t i = 0; i < count; ++i) {
        BuildBlade<kWind>(anchors[i].oTransform, amplitude, phase, b);
        uint8_t rgba[4];
        ColorBytes(anchors[i].oColor, swap, rgba);
#if defined(__SSE2__)
        if (packed) {
            // Built in a register: small stores read back as one wide load
            // would stall on store forwarding.
            float color;
            std::memcpy(&color, rgba, 4);
            for (uint32_t k = 0; k < kPer; ++k, vertex += stride) {
                const Vector3& p = b.c[kOrder[k]];
                _mm_storeu_ps(reinterpret_cast<float*>(vertex + positionAt), _mm_setr_ps(p.x, p.y, p.z, color));
            }
            continue;
        }
#else
        (void)packed;
#endif
        for (uint32_t k = 0; k < kPer; ++k, vertex += stride) {
            std::memcpy(vertex + positionAt, &b.c[kOrder[k]], 12);
            std::memcpy(vertex + colorAt, rgba, 4);
        }
    }
}

// Any layout (fixed-point positions included).
void WriteBladesAny(const GFXEntityAnchor* anchors, uint32_t count, bool wind, float amplitude, float phase,
                    bool swap, bool quads, bool fixedPoint, uint8_t* vertex, uint32_t stride, uint32_t positionAt,
                    uint32_t colorAt) {
    static const uint8_t kOrder[6] = {0, 1, 2, 3, 0, 2};
    const uint32_t per = quads ? 4 : 6;
    Blade b;
    for (uint32_t i = 0; i < count; ++i) {
        if (wind)
            BuildBlade<true>(anchors[i].oTransform, amplitude, phase, b);
        else
            BuildBlade<false>(anchors[i].oTransform, amplitude, phase, b);
        uint8_t rgba[4];
        ColorBytes(anchors[i].oColor, swap, rgba);
        for (uint32_t k = 0; k < per; ++k, vertex += stride) {
            const Vector3& p = b.c[kOrder[k]];
            const float xyz[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                if (fixedPoint) {
                    const int32_t fixed = GFXVertexBuffer::FloatToFixed(xyz[a]);
                    std::memcpy(vertex + positionAt + 4 * a, &fixed, 4);
                } else {
                    std::memcpy(vertex + positionAt + 4 * a, &xyz[a], 4);
                }
            }
            std::memcpy(vertex + colorAt, rgba, 4);
        }
    }
}
}  // namespace

bool GFXDevice::DrawGrassBegin() {
    ReportCall(GFXDrawCall::kDrawGrassBegin);
    C* context = C::GetCurrent();
    if (context) context->Reset();
    // Made here on first use, before it becomes the vertex source.
    CanUseDynamicBuffer(kBufferGrass);
    BeginDynamicDraws(kBufferGrass);
    if (context) {
        context->SetFillMode(C::kFillSolid);
        context->SetDepthTestEnable(true);
        context->SetDepthWriteEnable(true);
        context->SetLightingEnable(false);
        // Always on: blades are cut out of their texture by the alpha test.
        context->SetAlphaTestEnable(true);
        context->SetBlendEnable(true);
        context->SetBlendSrcFactor(C::kBlendSrcAlpha);
        context->SetBlendDstFactor(C::kBlendInvSrcAlpha);
        context->SetCullEnable(false);
        context->SetShadeMode(C::kShadeFlat);
        context->SetNormalizeEnable(false);
        context->SetPolygonOffsetEnable(false);
        if (caps.textureEnvCombine) context->SetStage0TextureTimesColor(GetStageCount());
        context->SetStageWrapS(0, C::kWrapClampToEdge);
        context->SetStageWrapT(0, C::kWrapClampToEdge);
        context->SetStageMinFilter(0, C::kMinLinearMipNearest);
        context->SetStageMagFilter(0, C::kMagLinear);
        context->SetStageTexGenMode(0, C::kTexGenNone);
        context->SetStageTextureMatrix(0, nullptr);
    }
    bInGrass = true;
    return true;
}

bool GFXDevice::DrawGrass(const GFXEntityAnchor* anchors, uint32_t count, GFXTexture* texture, float alphaReference,
                          float windAmplitude, float windSpeed) {
    ReportCall(GFXDrawCall::kDrawGrass, count, 0, alphaReference, windAmplitude, windSpeed, 0.0f, texture, anchors);
    if (!anchors || !count) return true;
    if (!CanUseDynamicBuffer(kBufferGrass)) return true;
    DynamicBufferRange& range = aDynamicBuffers[kBufferGrass];
    GFXVertexBuffer* buffer = range.buffer;
    const int8_t colorAt = buffer->GetOffset(GFXVertexBuffer::kColor);
    const int8_t positionAt = buffer->GetOffset(GFXVertexBuffer::kPosition);
    if (colorAt < 0 || positionAt < 0) return true;

    C* context = C::GetCurrent();
    if (context) {
        context->SetStageTexture(0, texture ? texture->GetDeviceHandle() : 0, true, false);
        // A mipmapped filter on a texture without mipmaps leaves it incomplete,
        // and the blades would lose their cut-out shape.
        const bool mipmaps = texture && texture->GetMipLevelCount() > 1;
        context->SetStageMinFilter(0, mipmaps ? C::kMinLinearMipNearest : C::kMinLinear);
        context->SetAlphaRef(alphaReference);
    }
    const bool quads = caps.quadPrimitives;
    const uint32_t perBlade = quads ? 4 : 6;
    const uint32_t batchSize = buffer->GetVertexCount() / perBlade;
    if (!batchSize) return true;

    const float phase = windSpeed * GetSceneTime();
    const bool windy = windAmplitude > 0.0f;
    const bool programWind = windy && inputs.useVertexPrograms;
    const bool processorWind = windy && !inputs.useVertexPrograms;
    const bool fixedPoint = buffer->UsesFixedPoint();
    const bool swap = GetDriver() == kDriverDirect3D;
    const uint32_t stride = buffer->GetStride();

    for (uint32_t batch = count < batchSize ? count : batchSize; batch;) {
        const uint32_t needed = batch * perBlade;
        uint32_t start = range.end;
        uint8_t option = GFXVertexBuffer::kLockOptionNoOverwrite;
        if (!(needed + start < buffer->GetVertexCount())) {
            start = 0;
            option = GFXVertexBuffer::kLockOptionDiscard;
        }
        if (buffer->Lock(GFXVertexBuffer::kLockWrite, start, needed, option)) {
            range.first = start;
            uint8_t* vertex = buffer->GetLockedData();
            const uint32_t p = uint32_t(positionAt), c = uint32_t(colorAt);
            if (fixedPoint || sizeof(Vector3) != 12)
                WriteBladesAny(anchors, batch, processorWind, windAmplitude, phase, swap, quads, fixedPoint, vertex,
                               stride, p, c);
            else if (processorWind && quads)
                WriteBladesFloat<true, true>(anchors, batch, windAmplitude, phase, swap, vertex, stride, p, c);
            else if (processorWind)
                WriteBladesFloat<true, false>(anchors, batch, windAmplitude, phase, swap, vertex, stride, p, c);
            else if (quads)
                WriteBladesFloat<false, true>(anchors, batch, windAmplitude, phase, swap, vertex, stride, p, c);
            else
                WriteBladesFloat<false, false>(anchors, batch, windAmplitude, phase, swap, vertex, stride, p, c);
            buffer->Unlock();
            range.end = range.first + needed;
            if (context) {
                if (programWind && CreateVertexProgramGrass()) {
                    context->SetVertexParam(0, Vector4(phase, windAmplitude, 0.0f, 1.0f));
                    context->SetVertexParam(1, Vector4(1.0f, FromBits(0xbe257eb5u), FromBits(0x3c088865u),
                                                       FromBits(0xb9500c47u)));
                    context->SetVertexParam(2, Vector4(-0.5f, FromBits(0x3d2aaaaau), FromBits(0xbab60b61u),
                                                       FromBits(0x37d00d01u)));
                    context->vertexProgram = fixedVertexPrograms[kFixedVertexGrass].handle;
                } else {
                    context->vertexProgram = 0;
                }
            }
            SetPrimitiveType(quads ? InputDatas::kQuadList : InputDatas::kTriangleList);
            SetBatch(kBatchGrass, true, range.first, range.end);
            DrawPrimitives();
        }
        anchors += batch;
        count -= batch;
        batch = count < batchSize ? count : batchSize;
    }
    return true;
}

bool GFXDevice::DrawGrassEnd() {
    ReportCall(GFXDrawCall::kDrawGrassEnd);
    EndDynamicDraws(kBatchGrass);
    bInGrass = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
