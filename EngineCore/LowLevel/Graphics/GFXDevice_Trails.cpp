// Polygon trail drawing: two vertices per live segment, oldest first, written
// into the trail buffer and drawn as triangle strips that end at the break
// marks. The buffer is a ring across calls: a lock appends behind the last
// one with the keeping option and only a lock that does not fit strictly below
// the end restarts at vertex 0 with the discarding option.
//
// A trail may need more vertices than the buffer holds, and its breaks more
// entries than one lock's list: the vertices then go in several locks
// ("pieces"), each drawn before the next is written. A strip running across a
// piece boundary starts the next piece with the boundary pair again, so the
// ribbon shows no gap. Draws read the system copy at the draw call, so a
// piece may overwrite what the previous one drew.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
using C = GFXDeviceContext;
using Segment = GFXPolygonTrailInstance::Segment;

// A channel byte c weighted by w: 255 past full, 0 for nothing or NaN.
inline int32_t Weighted(float c, float w) {
    const float x = c * (1.0f / 255.0f) * w;
    return x > 1.0f ? 255 : (x > 0.0f ? int32_t(x * 255.0f) : 0);
}
// b / m scaled back to a byte (b is a byte, m in (0, 1]).
inline int32_t Rescaled(int32_t b, float inverse) {
    const float x = float(b) * (1.0f / 255.0f) * inverse * 255.0f;
    return x >= 255.0f ? 255 : (x > 0.0f ? int32_t(x) : 0);
}

// The colour keys of one call, unpacked once.
struct TrailKeys {
    float start[4], middle[4], end[4];
    float m;         // middle time in 0..1
    float inverseM;  // 1 / m (0 when m is 0: never used then)
    float inverseRest;  // 1 / (1 - m) (0 when m is 1: the end colour is taken)
    float inverseLife;  // 0 for a life of 0 or less: every segment is fully aged

    explicit TrailKeys(const GFXPolygonTrail& trail) {
        const GFXColor keys[3] = {trail.GetSegmentStartColor(), trail.GetSegmentMiddleColor(),
                                  trail.GetSegmentEndColor()};
        float* out[3] = {start, middle, end};
        for (int k = 0; k < 3; ++k) {
            out[k][0] = keys[k].GetRed(), out[k][1] = keys[k].GetGreen();
            out[k][2] = keys[k].GetBlue(), out[k][3] = keys[k].GetAlpha();
        }
        m = float(trail.GetSegmentMiddleTime()) * (1.0f / 255.0f);
        inverseM = m > 0.0f ? 1.0f / m : 0.0f;
        inverseRest = m < 1.0f ? 1.0f / (1.0f - m) : 0.0f;
        const float life = trail.GetSegmentLifeTime();
        inverseLife = life > 0.0f ? 1.0f / life : 0.0f;
    }
    // Normalised age: 1 without a life time or for NaN, never below 0.
    float Age(float age) const {
        if (inverseLife == 0.0f) return 1.0f;
        const float t = age * inverseLife;
        if (!(t < 1.0f)) return 1.0f;
        return t > 0.0f ? t : 0.0f;
    }
    // The four channels at normalised age t; the weights depend on t only.
    void Colour(float t, uint8_t (&rgba)[4]) const {
#if defined(__SSE2__)
        // The same steps on the four channels at once, with the same roundings:
        // clamping x * 255 to 0..255 before truncating is the scalar rule.
        const __m128 inv255 = _mm_set1_ps(1.0f / 255.0f), k255 = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
        auto clampTruncate = [&](__m128 y) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(y, zero), k255)); };
        auto weighted = [&](const float* c, float w) {
            return clampTruncate(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(c), inv255), _mm_set1_ps(w)), k255));
        };
        auto rescaled = [&](__m128i b, float inverse) {
            return clampTruncate(
                _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(b), inv255), _mm_set1_ps(inverse)), k255));
        };
        __m128i sum;
        if (t < m) {
            sum = _mm_add_epi32(weighted(start, 1.0f - t * inverseM), rescaled(weighted(middle, t), inverseM));
        } else if (m >= 1.0f) {
            sum = _mm_cvttps_epi32(_mm_loadu_ps(end));
        } else {
            const float d = t - m;
            sum = _mm_add_epi32(weighted(middle, d / (m - 1.0f) + 1.0f), rescaled(weighted(end, d), inverseRest));
        }
        // Saturating packs: a sum past 255 gives 255.
        const __m128i words = _mm_packs_epi32(sum, sum);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(rgba, &bytes, 4);
        return;
#endif
        if (t < m) {
            const float w = 1.0f - t * inverseM;
            for (int c = 0; c < 4; ++c) {
                const int32_t sum = Weighted(start[c], w) + Rescaled(Weighted(middle[c], t), inverseM);
                rgba[c] = uint8_t(sum < 255 ? sum : 255);
            }
        } else if (m >= 1.0f) {
            for (int c = 0; c < 4; ++c) rgba[c] = uint8_t(end[c]);
        } else {
            const float d = t - m;
            const float w = d / (m - 1.0f) + 1.0f;
            for (int c = 0; c < 4; ++c) {
                const int32_t sum = Weighted(middle[c], w) + Rescaled(Weighted(end[c], d), inverseRest);
                rgba[c] = uint8_t(sum < 255 ? sum : 255);
            }
        }
    }
};

// One segment's vertex pair, ready to be stored.
struct Pair {
    float position[2][3];
    float v;
    uint8_t rgba[4];
};

// Streams pairs into pieces of the trail buffer and draws each piece.
class TrailWriter {
public:
    TrailWriter(GFXDevice& device, GFXVertexBuffer& buffer, GFXDevice::DynamicBufferRange& range)
        : device(device), buffer(buffer), range(range) {
        stride = buffer.GetStride();
        positionAt = buffer.GetOffset(GFXVertexBuffer::kPosition);
        colorAt = buffer.GetOffset(GFXVertexBuffer::kColor);
        texAt = buffer.GetOffset(GFXVertexBuffer::kTexCoord0);
        fixedPoint = buffer.UsesFixedPoint();
        // Whole pairs only, and room for a carried pair and one more.
        capacity = buffer.GetVertexCount() & ~1u;
        packed = !fixedPoint && colorAt == positionAt + 12 && texAt == colorAt + 4 &&
                 uint32_t(positionAt) + 24 <= stride;
    }
    bool Usable() const { return positionAt >= 0 && colorAt >= 0 && capacity >= 4 && 2 * stride <= sizeof(carry); }

    // Adds one pair; `pairsLeft` (this one included) sizes a new piece.
    // False when a lock failed: the rest of the trail is dropped.
    bool Add(const Pair& pair, bool breakAfter, uint32_t pairsLeft) {
        if (open && written + 2 > reserved) Flush();
        if (!open && !Open(pairsLeft)) return false;
        Store(data + size_t(written) * stride, pair);
        written += 2;
        if (breakAfter) {
            breaks[breakCount++] = written;
            if (breakCount == GFXDevice::kTrailBreakCapacity) Flush();
        }
        return true;
    }
    // Draws what the open piece holds.
    void Finish() {
        if (open) Flush();
    }

private:
    bool Open(uint32_t pairsLeft) {
        uint32_t need = 2 * pairsLeft + 2 + (carried ? 2 : 0);
        if (need > capacity) need = capacity;
        uint32_t start = range.end;
        uint8_t option = GFXVertexBuffer::kLockOptionNoOverwrite;
        if (!(need + start < buffer.GetVertexCount())) {
            start = 0;
            option = GFXVertexBuffer::kLockOptionDiscard;
        }
        if (!buffer.Lock(GFXVertexBuffer::kLockWrite, start, need, option)) return false;
        open = true;
        data = buffer.GetLockedData();
        range.first = start;
        reserved = need;
        written = 0;
        breakCount = 0;
        if (carried) {
            std::memcpy(data, carry, 2 * stride);
            written = 2;
            carried = false;
        }
        return true;
    }
    void Flush() {
        // A strip that goes on in the next piece starts it with its last pair.
        const bool endsOnBreak = breakCount && breaks[breakCount - 1] == written;
        if (written >= 2 && !endsOnBreak) {
            std::memcpy(carry, data + size_t(written - 2) * stride, 2 * stride);
            carried = true;
        }
        buffer.Unlock();
        open = false;
        if (written < 3) return;
        device.SetPrimitiveType(GFXDevice::InputDatas::kTriangleStrip);
        uint32_t first = range.first, previous = 0;
        for (uint32_t b = 0; b < breakCount; ++b) {
            range.end = first + (breaks[b] - previous);
            Draw(first, range.end);
            first = range.end;
            previous = breaks[b];
        }
        if (written - previous >= 3) {
            range.end = first + (written - previous);
            Draw(first, range.end);
        }
    }
    void Draw(uint32_t first, uint32_t end) {
        device.SetBatch(GFXDevice::kBatchTrail, true, first, end);
        device.DrawPrimitives();
    }
    void Put(uint8_t* at, float value) {
        if (fixedPoint) {
            const int32_t fixed = GFXVertexBuffer::FloatToFixed(value);
            std::memcpy(at, &fixed, 4);
        } else {
            std::memcpy(at, &value, 4);
        }
    }
    void Store(uint8_t* vertex, const Pair& pair) {
#if defined(__SSE2__)
        if (packed) {
            // Position, colour and texture coordinates side by side, built in
            // registers (small stores read back wide would stall).
            float color;
            std::memcpy(&color, pair.rgba, 4);
            for (int k = 0; k < 2; ++k, vertex += stride) {
                const float* p = pair.position[k];
                float* at = reinterpret_cast<float*>(vertex + positionAt);
                _mm_storeu_ps(at, _mm_setr_ps(p[0], p[1], p[2], color));
                _mm_storel_pi(reinterpret_cast<__m64*>(at + 4), _mm_setr_ps(float(k), pair.v, 0.0f, 0.0f));
            }
            return;
        }
#endif
        for (int k = 0; k < 2; ++k, vertex += stride) {
            if (fixedPoint) {
                for (int a = 0; a < 3; ++a) Put(vertex + positionAt + 4 * a, pair.position[k][a]);
            } else {
                std::memcpy(vertex + positionAt, pair.position[k], 12);
            }
            std::memcpy(vertex + colorAt, pair.rgba, 4);
            if (texAt >= 0) {
                Put(vertex + texAt, float(k));
                Put(vertex + texAt + 4, pair.v);
            }
        }
    }

    GFXDevice& device;
    GFXVertexBuffer& buffer;
    GFXDevice::DynamicBufferRange& range;
    uint32_t stride = 0;
    int32_t positionAt = -1, colorAt = -1, texAt = -1;
    bool fixedPoint = false;
    bool packed = false;
    uint32_t capacity = 0;
    bool open = false;
    uint8_t* data = nullptr;
    uint32_t reserved = 0;
    uint32_t written = 0;
    uint32_t breaks[GFXDevice::kTrailBreakCapacity];
    uint32_t breakCount = 0;
    uint8_t carry[128];
    bool carried = false;
};

// The pair of ring record `s` at normalised age from its own age.
inline void MakePair(const TrailKeys& keys, const Segment& s, float endSpacing, float opacity, float v, bool swap,
                     Pair& pair) {
    const float t = keys.Age(s.fAge);
    uint8_t rgba[4];
    keys.Colour(t, rgba);
    const float alpha = float(rgba[3]) * (1.0f / 255.0f) * opacity;
    rgba[3] = uint8_t(alpha > 1.0f ? 255 : (alpha > 0.0f ? int32_t(alpha * 255.0f) : 0));
    if (swap) std::swap(rgba[0], rgba[2]);
    std::memcpy(pair.rgba, rgba, 4);
    // Half of t (1 - end spacing): each point moves that far towards the other.
    const float k = ((endSpacing * t + 1.0f) - t) * -0.5f + 0.5f;
    const Vector3& p0 = s.avPoints[0];
    const Vector3& p1 = s.avPoints[1];
    const Vector3 a = p0 + (p1 - p0) * k, b = p1 + (p0 - p1) * k;
    pair.position[0][0] = a.x, pair.position[0][1] = a.y, pair.position[0][2] = a.z;
    pair.position[1][0] = b.x, pair.position[1][1] = b.y, pair.position[1][2] = b.z;
    pair.v = v;
}
}  // namespace

bool GFXDevice::DrawTrailBegin() {
    ReportCall(GFXDrawCall::kDrawTrailBegin);
    // Without a current context nothing can be drawn: the caller skips its trails.
    C* context = C::GetCurrent();
    if (!context) return false;
    context->Reset();
    BeginDynamicDraws(kBufferTrail);
    {
        context->SetFillMode(C::kFillSolid);
        context->SetDepthTestEnable(true);
        context->SetLightingEnable(false);
        context->SetBlendEnable(true);
        context->SetBlendSrcFactor(C::kBlendSrcAlpha);
        context->SetAlphaTestEnable(!caps.skipAlphaTest);
        context->SetAlphaFunc(C::kCompareGreater);
        context->SetAlphaRef(0.0f);
        context->SetCullEnable(false);
        context->SetFogEnable(false);
        context->SetNormalizeEnable(false);
        context->SetPolygonOffsetEnable(false);
        context->SetShadeMode(C::kShadeSmooth);
        if (caps.textureEnvCombine) context->SetStage0TextureTimesColor(GetStageCount());
        context->SetStageWrapS(0, C::kWrapClampToEdge);
        context->SetStageWrapT(0, C::kWrapRepeat);
        context->SetStageMinFilter(0, C::kMinLinear);
        context->SetStageMagFilter(0, C::kMagLinear);
        context->SetStageTexGenMode(0, C::kTexGenNone);
        context->SetStageTextureMatrix(0, nullptr);
    }
    bInTrails = true;
    return true;
}

bool GFXDevice::DrawTrail(const GFXPolygonTrailInstance* instance, float opacity) {
    ReportCall(GFXDrawCall::kDrawTrail, instance ? instance->GetSegmentCount() : 0, 0, opacity, 0.0f, 0.0f, 0.0f,
               instance);
    if (!instance || !instance->GetSegmentCount() || !instance->GetTrail()) return true;
    return DrawTrailRing(*instance->GetTrail(), instance->GetSegments(), instance->GetSegmentCapacity(),
                         instance->GetFirstSegment(), instance->GetSegmentCount(), opacity);
}

bool GFXDevice::DrawTrailRing(const GFXPolygonTrail& trailRef, const GFXPolygonTrailInstance::Segment* segments,
                              uint32_t ringSize, uint32_t firstIndex, uint32_t count, float opacity) {
    const GFXPolygonTrail* trail = &trailRef;
    if (!count) return true;
    if (!segments || count > ringSize || firstIndex >= ringSize) {
        Log::Warning(Log::kRendering, "Polygon trail skipped: its segment ring is inconsistent");
        return true;
    }
    if (!CanUseDynamicBuffer(kBufferTrail)) return true;
    DynamicBufferRange& range = aDynamicBuffers[kBufferTrail];
    TrailWriter writer(*this, *range.buffer, range);
    if (!writer.Usable()) return true;

    SetupRS_Matrices();
    if (C* context = C::GetCurrent()) {
        const GFXTexture* texture = trail->GetTexture();
        context->SetStageTexture(0, texture ? texture->GetDeviceHandle() : 0, true, false);
        const uint32_t units = GetStageCount() < C::kMaxStages ? GetStageCount() : C::kMaxStages;
        for (uint32_t s = 1; s < units; ++s)
            if (context->stages[s].texture != 0) context->SetStageTexture(s, 0, true, false);
        context->SetBlendDstFactor(trail->GetUseAdditiveBlending() ? C::kBlendOne : C::kBlendInvSrcAlpha);
    }

    const TrailKeys keys(*trail);
    const bool wrapping = trail->GetUseTextureWrapping();
    const float endSpacing = trail->GetSegmentEndSpacing();
    const bool swap = GetDriver() == kDriverDirect3D;
    const float inverseRing = 1.0f / float(ringSize);
    const float inverseCount = 1.0f / float(count);
    const uint32_t firstRunEnd = firstIndex + count < ringSize ? firstIndex + count : ringSize;
    const bool ringWraps = firstIndex + count > ringSize;

    Pair pair;
    uint32_t n = 0;
    bool ok = true;
    auto add = [&](uint32_t ringIndex) {
        const Segment& s = segments[ringIndex];
        const float v = wrapping ? float(ringIndex) * inverseRing : float(n) * inverseCount;
        MakePair(keys, s, endSpacing, opacity, v, swap, pair);
        ok = writer.Add(pair, s.bBreak, count - n);
        ++n;
        // The texture closes at the seam before record 0 starts it again.
        if (ok && wrapping && ringWraps && ringIndex == firstRunEnd - 1 && !s.bBreak) {
            MakePair(keys, segments[0], endSpacing, opacity, 1.0f, swap, pair);
            ok = writer.Add(pair, false, count - n + 1);
        }
    };
    for (uint32_t i = firstIndex; ok && i < firstRunEnd; ++i) add(i);
    for (uint32_t i = 0; ok && ringWraps && i < firstIndex + count - ringSize; ++i) add(i);
    writer.Finish();
    return true;
}

bool GFXDevice::DrawTrailEnd() {
    ReportCall(GFXDrawCall::kDrawTrailEnd);
    EndDynamicDraws(kBatchTrail);
    bInTrails = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
