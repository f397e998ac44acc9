// Skinning on the processor: the draw's skinned vertex source is blended by its
// joint matrices into the device's skinning buffer, used as a ring.
//
// Vertex data comes from files, so the blend trusts none of it: at most four
// influences are read whatever the buffer claims, and a joint index beyond the
// draw's matrices (or a null matrix) contributes nothing, with one warning per
// draw. A vertex with nothing to blend comes out at the origin, normal zero.
//
// Each vertex blends its joints' matrices by weight (sum of w * M, in the
// vertex's influence order) and transforms its position and normal once by
// the sum. On x86 the blend runs by blocks of vertices, two matrix rows per
// 256-bit register where the processor has AVX, four 128-bit registers where
// it has not (or when a matrix is not finite). Every path performs the same
// rounded operations in the same order and none contracts a multiply and an
// add (the file is built without contraction), so the output bits do not
// depend on the processor. Main (render) thread; allocates nothing (the joint
// table is 18 KB of stack).
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#if TVX_MATRIX44_SSE
#include <immintrin.h>
#endif

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kSkinByteToUnit = 0.003921569f;
constexpr uint32_t kMaxInfluences = 4;
// Joint indices are bytes: every index has a slot.
constexpr uint32_t kJointSlots = 256;

// A weight byte as a float, read from memory so that the wide path broadcasts
// it with one load.
struct WeightFloats {
    float value[256];
    constexpr WeightFloats() : value() {
        for (int i = 0; i < 256; ++i) value[i] = float(i);
    }
};
constexpr WeightFloats kWeight;

// The draw's joint matrices copied side by side, once per draw: each influence
// then reads one 64-byte line of this table, not the caller's matrix. Every joint index has
// a row; a joint without a matrix has a zero row. The fourth column, which the
// blend carries but never writes out, holds markers instead of the matrix's:
// 1 in row 3 for a joint with a matrix, 1 in row 2 for one without. Summed by
// weight, they tell whether a vertex blended anything and whether it named a
// missing joint.
struct SkinJoints {
    alignas(64) float row[kJointSlots][16];
    const float* rowOf[kJointSlots];  // &row[j]: one load instead of a shift and an add
    bool present[kJointSlots];
    // Every matrix is finite in its first three columns: a zero weight times
    // any row then adds +0, and the blend may run without branches
    // (BlendBlockDense).
    bool dense;
};

void PrepareJoints(const Matrix44* const* matrices, uint32_t matrixCount, SkinJoints& table) {
    const uint32_t count = matrixCount < kJointSlots ? matrixCount : kJointSlots;
    bool dense = true;
    for (uint32_t j = 0; j < kJointSlots; ++j) {
        const Matrix44* mp = j < count ? matrices[j] : nullptr;
        float* row = table.row[j];
        table.rowOf[j] = row;
        table.present[j] = mp != nullptr;
        if (mp) {
            std::memcpy(row, mp->m, sizeof(table.row[j]));
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) dense &= std::isfinite(row[4 * r + c]);
        } else {
            std::memset(row, 0, sizeof(table.row[j]));
        }
        row[3] = row[7] = 0.0f;
        row[11] = mp ? 0.0f : 1.0f;
        row[15] = mp ? 1.0f : 0.0f;
    }
    table.dense = dense;
}

// What the blend of one draw reads and writes.
struct SkinPass {
    const uint8_t* in;
    uint8_t* out;
    uint32_t inStride, outStride;
    int8_t inPosition, inNormal, inWeights, inJoints, outPosition, outNormal;
    const SkinJoints* joints;
    uint32_t influences;
    bool withNormal;
};

// Texture coordinates and colour of `count` vertices from `first`, after their
// blend while their lines are still in the cache.
struct AttributeCopy {
    int8_t inUV, inColor, outUV, outColor;
    bool swapColor;

    void Run(const SkinPass& pass, uint32_t first, uint32_t count) const {
        // Locals: the byte stores below could otherwise alias every field.
        const int8_t fromUV = inUV, fromColor = inColor, toUV = outUV, toColor = outColor;
        const bool swap = swapColor;
        const uint32_t inStride = pass.inStride, outStride = pass.outStride;
        if (fromUV < 0 && fromColor < 0) return;
        const uint8_t* in = pass.in + size_t(first) * inStride;
        uint8_t* out = pass.out + size_t(first) * outStride;
        for (uint32_t k = 0; k < count; ++k, in += inStride, out += outStride) {
            if (fromUV >= 0) std::memcpy(out + toUV, in + fromUV, 8);
            if (fromColor >= 0) {
                std::memcpy(out + toColor, in + fromColor, 4);
                if (swap) std::swap(out[toColor], out[toColor + 2]);
            }
        }
    }
};

inline void StoreVector3(uint8_t* at, const float (&v)[3]) { std::memcpy(at, v, 12); }

// Sums the vertex's weighted joint rows into `rows` (rows[r][c] = sum of w *
// M[r][c]); true when some influence had a matrix. Sets `badJoint` for one
// that had none.
inline bool BlendRowsScalar(const SkinPass& pass, const uint8_t* in, float (&rows)[16], bool& badJoint) {
    const uint8_t* weights = in + pass.inWeights;
    const uint8_t* joints = in + pass.inJoints;
    bool any = false;
    for (float& r : rows) r = 0.0f;
    for (uint32_t i = 0; i < pass.influences && weights[i] != 0; ++i) {
        const uint32_t joint = joints[i];
        if (!pass.joints->present[joint]) {
            badJoint = true;
            continue;
        }
        any = true;
        const float w = kWeight.value[weights[i]];
        const float* m = pass.joints->row[joint];
        for (int e = 0; e < 16; ++e) rows[e] = rows[e] + w * m[e];
    }
    return any;
}

// Blends and writes `count` vertices from `first` one float at a time, with
// the vector paths' operations in their order: position
// ((x M0 + y M1) + (z M2 + M3)) / 255, normal ((x M0 + y M1) + (z M2 + -0)) /
// 255 made unit length when its squared length exceeds 1e-10, else zero.
bool BlendScalar(const SkinPass& pass, uint32_t first, uint32_t count) {
    bool badJoint = false;
    const uint8_t* in = pass.in + size_t(first) * pass.inStride;
    uint8_t* out = pass.out + size_t(first) * pass.outStride;
    for (uint32_t k = 0; k < count; ++k, in += pass.inStride, out += pass.outStride) {
        float m[16];
        float p[3], n[3] = {0.0f, 0.0f, 0.0f};
        std::memcpy(p, in + pass.inPosition, sizeof(p));
        if (pass.withNormal) std::memcpy(n, in + pass.inNormal, sizeof(n));
        float position[3] = {0.0f, 0.0f, 0.0f}, normal[3] = {0.0f, 0.0f, 0.0f};
        if (BlendRowsScalar(pass, in, m, badJoint)) {
            for (int c = 0; c < 3; ++c) {
                position[c] = ((p[0] * m[c] + p[1] * m[4 + c]) + (p[2] * m[8 + c] + m[12 + c])) * kSkinByteToUnit;
                normal[c] = ((n[0] * m[c] + n[1] * m[4 + c]) + (n[2] * m[8 + c] + -0.0f)) * kSkinByteToUnit;
            }
        }
        StoreVector3(out + pass.outPosition, position);
        if (pass.withNormal) {
            const float lengthSquared = normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2];
            float unit[3] = {0.0f, 0.0f, 0.0f};
            if (lengthSquared > 1e-10f) {
                const float inverse = 1.0f / std::sqrt(lengthSquared);
                for (int c = 0; c < 3; ++c) unit[c] = normal[c] * inverse;
            }
            StoreVector3(out + pass.outNormal, unit);
        }
    }
    return badJoint;
}

#if TVX_MATRIX44_SSE
// Vertices are blended by blocks: positions go straight out, blended normals
// wait here so that their lengths, square roots and divisions run four at a
// time. Those are correctly rounded operations, so the bits are those of one
// at a time.
constexpr uint32_t kBlock = 64;
struct SkinBlock {
    alignas(16) float normal[kBlock][4];
};

// A float of vertex data, read in place (vertex data is only byte-addressed).
typedef float VertexFloat __attribute__((may_alias, aligned(1)));
inline float ReadFloat(const uint8_t* at) { return *reinterpret_cast<const VertexFloat*>(at); }

// The low three floats of `v` at `at`, with no round trip through memory.
inline void Store3(uint8_t* at, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(at), v);
    _mm_store_ss(reinterpret_cast<VertexFloat*>(at + 8), _mm_movehl_ps(v, v));
}

// The 128-bit blend: four accumulators, one per matrix row.
bool BlendBlock(const SkinPass& pass, uint32_t first, uint32_t count, SkinBlock& block) {
    const uint32_t inStride = pass.inStride, outStride = pass.outStride, influences = pass.influences;
    const int8_t inWeights = pass.inWeights, inJoints = pass.inJoints, inPosition = pass.inPosition;
    const int8_t inNormal = pass.inNormal, outPosition = pass.outPosition;
    const bool withNormal = pass.withNormal;
    const SkinJoints& table = *pass.joints;
    const uint8_t* in = pass.in + size_t(first) * inStride;
    uint8_t* out = pass.out + size_t(first) * outStride;
    const __m128 scale = _mm_set1_ps(kSkinByteToUnit);
    const __m128 negativeZero = _mm_set1_ps(-0.0f);
    bool badJoint = false;
    for (uint32_t k = 0; k < count; ++k, in += inStride, out += outStride) {
        const uint8_t* weights = in + inWeights;
        const uint8_t* joints = in + inJoints;
        __m128 m0 = _mm_setzero_ps(), m1 = m0, m2 = m0, m3 = m0;
        bool any = false;
        for (uint32_t i = 0; i < influences && weights[i] != 0; ++i) {
            const uint32_t joint = joints[i];
            if (!table.present[joint]) {
                badJoint = true;
                continue;
            }
            any = true;
            const float* r = table.row[joint];
            const __m128 w = _mm_set1_ps(kWeight.value[weights[i]]);
            m0 = _mm_add_ps(m0, _mm_mul_ps(w, _mm_load_ps(r)));
            m1 = _mm_add_ps(m1, _mm_mul_ps(w, _mm_load_ps(r + 4)));
            m2 = _mm_add_ps(m2, _mm_mul_ps(w, _mm_load_ps(r + 8)));
            m3 = _mm_add_ps(m3, _mm_mul_ps(w, _mm_load_ps(r + 12)));
        }
        __m128 position = _mm_setzero_ps(), normal = position;
        if (any) {
            const uint8_t* p = in + inPosition;
            position = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ReadFloat(p)), m0), _mm_mul_ps(_mm_set1_ps(ReadFloat(p + 4)), m1)),
                _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ReadFloat(p + 8)), m2), m3));
            if (withNormal) {
                const uint8_t* q = in + inNormal;
                normal = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(ReadFloat(q)), m0),
                                               _mm_mul_ps(_mm_set1_ps(ReadFloat(q + 4)), m1)),
                                    _mm_add_ps(_mm_mul_ps(_mm_set1_ps(ReadFloat(q + 8)), m2), negativeZero));
            }
        }
        Store3(out + outPosition, _mm_mul_ps(position, scale));
        _mm_store_ps(block.normal[k], _mm_mul_ps(normal, scale));
    }
    return badJoint;
}

// The x, y and z at `at`, then 0.
inline __m128 Load3(const uint8_t* at) {
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(at)),
                         _mm_load_ss(reinterpret_cast<const VertexFloat*>(at + 8)));
}

// Position (low half of `pq`, x y z in lanes 0 to 2) and normal (high half)
// by the blended rows m01 = rows 0-1 and m23 = rows 2-3:
// ((x M0 + y M1) + (z M2 + M3)), where the normal's half has -0 in place of M3.
__attribute__((target("avx"))) inline __m256 TransformWide(__m256 m01, __m256 m23, __m256 pq, __m256 negativeZero) {
    const __m256 x = _mm256_permute_ps(pq, 0x00);
    const __m256 y = _mm256_permute_ps(pq, 0x55);
    const __m256 z = _mm256_permute_ps(pq, 0xAA);
    const __m256 r0 = _mm256_permute2f128_ps(m01, m01, 0x00);
    const __m256 r1 = _mm256_permute2f128_ps(m01, m01, 0x11);
    const __m256 r2 = _mm256_permute2f128_ps(m23, m23, 0x00);
    const __m256 r3 = _mm256_blend_ps(_mm256_permute2f128_ps(m23, m23, 0x11), negativeZero, 0xF0);
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r0), _mm256_mul_ps(y, r1)),
                         _mm256_add_ps(_mm256_mul_ps(z, r2), r3));
}

// The wide blend for dense joint tables, without a branch per influence.
// Influences after the first zero weight get weight 0 and joints without a
// matrix read a zero row: either adds +0 to a sum of finite products, which
// leaves it as it is (a sum that starts at +0 never becomes -0), so the bits
// are those of the loop above. The markers of the fourth column tell whether
// anything was blended and whether a missing joint was named.
template <uint32_t kInfluences>
__attribute__((target("avx"))) bool BlendBlockDense(const SkinPass& pass, uint32_t first, uint32_t count,
                                                    SkinBlock& block) {
    static_assert(kInfluences >= 1 && kInfluences <= kMaxInfluences, "one to four influences");
    constexpr uint32_t kHigh = 0x80808080u, kOnes = 0x01010101u;
    constexpr uint32_t kRead = kInfluences == 4 ? 0xFFFFFFFFu : (1u << (8 * kInfluences)) - 1;
    const uint32_t inStride = pass.inStride, outStride = pass.outStride;
    const int8_t inWeights = pass.inWeights, inJoints = pass.inJoints, inPosition = pass.inPosition;
    const int8_t outPosition = pass.outPosition;
    const int8_t inNormal = pass.inNormal;
    const bool withNormal = pass.withNormal;
    const float* const* rowOf = pass.joints->rowOf;
    const bool wideReads = pass.inPosition + 16u <= inStride && (!withNormal || pass.inNormal + 16u <= inStride);
    const uint8_t* in = pass.in + size_t(first) * inStride;
    uint8_t* out = pass.out + size_t(first) * outStride;
    static constexpr float kNoNormal[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const uint8_t* zeroNormal = reinterpret_cast<const uint8_t*>(kNoNormal);
    const __m256 scale = _mm256_set1_ps(kSkinByteToUnit);
    const __m256 negativeZero = _mm256_set1_ps(-0.0f);
    const __m256 zero = _mm256_setzero_ps();
    int markers = 0;
    for (uint32_t k = 0; k < count; ++k, in += inStride, out += outStride) {
        // The weights before the first zero one (bytes of `weights`).
        uint32_t weights;
        std::memcpy(&weights, in + inWeights, 4);
        weights &= kRead;
        const uint32_t zeroWeights = (weights - kOnes) & ~weights & kHigh;
        weights &= ((zeroWeights & (0u - zeroWeights)) >> 7) - 1u;
        const uint8_t* joints = in + inJoints;
        __m256 m01 = zero, m23 = zero;
#pragma GCC unroll 4
        for (uint32_t i = 0; i < kInfluences; ++i) {
            const float* r = rowOf[joints[i]];
            const __m256 w = _mm256_broadcast_ss(&kWeight.value[(weights >> (8 * i)) & 0xFFu]);
            m01 = _mm256_add_ps(m01, _mm256_mul_ps(w, _mm256_load_ps(r)));
            m23 = _mm256_add_ps(m23, _mm256_mul_ps(w, _mm256_load_ps(r + 8)));
        }
        // Bit 3: a missing joint was named; bit 7: something was blended.
        const int marked = _mm256_movemask_ps(_mm256_cmp_ps(m23, zero, _CMP_GT_OQ));
        markers |= marked;
        __m256 both = zero;
        if (marked & 0x80) {
            const uint8_t* p = in + inPosition;
            const uint8_t* q = withNormal ? in + inNormal : zeroNormal;
            // Where 16 bytes can be read, the fourth float comes along unused.
            const __m256 pq = wideReads ? _mm256_loadu2_m128(reinterpret_cast<const float*>(q),
                                                              reinterpret_cast<const float*>(p))
                                        : _mm256_set_m128(Load3(q), Load3(p));
            both = _mm256_mul_ps(TransformWide(m01, m23, pq, negativeZero), scale);
        }
        Store3(out + outPosition, _mm256_castps256_ps128(both));
        _mm_store_ps(block.normal[k], _mm256_extractf128_ps(both, 1));
    }
    _mm256_zeroupper();
    return (markers & 0x08) != 0;
}

const bool kHasWideBlend = __builtin_cpu_supports("avx");

// Writes the block's unit normals (zero where the blend all but vanished or
// is not a number), four at a time.
void NormaliseBlock(const SkinPass& pass, uint32_t first, uint32_t count, SkinBlock& block) {
    for (uint32_t k = count; k % 4; ++k) _mm_store_ps(block.normal[k], _mm_setzero_ps());
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 threshold = _mm_set1_ps(1e-10f);
    const uint32_t outStride = pass.outStride;
    uint8_t* out = pass.out + size_t(first) * outStride + pass.outNormal;
    for (uint32_t k = 0; k < count; k += 4) {
        __m128 x = _mm_load_ps(block.normal[k]), y = _mm_load_ps(block.normal[k + 1]);
        __m128 z = _mm_load_ps(block.normal[k + 2]), w = _mm_load_ps(block.normal[k + 3]);
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 lengthSquared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
        const __m128 keep = _mm_cmpgt_ps(lengthSquared, threshold);
        const __m128 inverse = _mm_div_ps(one, _mm_sqrt_ps(lengthSquared));
        x = _mm_and_ps(_mm_mul_ps(x, inverse), keep);
        y = _mm_and_ps(_mm_mul_ps(y, inverse), keep);
        z = _mm_and_ps(_mm_mul_ps(z, inverse), keep);
        w = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(x, y, z, w);
        const __m128 unit[4] = {x, y, z, w};
        const uint32_t here = count - k < 4 ? count - k : 4;
        for (uint32_t v = 0; v < here; ++v, out += outStride) Store3(out, unit[v]);
    }
}
#endif

std::atomic<uint8_t> gSkinningPath{GFXDevice::kSkinningWidest};

}  // namespace

void GFXDevice::SetSkinningPathForTesting(SkinningPath path) { gSkinningPath.store(path, std::memory_order_relaxed); }

bool GFXDevice::HasWideSkinning() {
#if TVX_MATRIX44_SSE
    return kHasWideBlend;
#else
    return false;
#endif
}

bool GFXDevice::SetupVPU_SkinningC() {
    GFXVertexBuffer* source = inputs.vertexSource;
    if (!source) {
        bSkinningInVertexProgram = false;
        return true;
    }
    const uint32_t n = source->GetVertexCount();
    if (!CheckSkinningBuffer(n)) return false;
    DynamicBufferRange& ring = aDynamicBuffers[kBufferSkinning];
    GFXVertexBuffer* target = ring.buffer;
    if (target->UsesFixedPoint() && !source->UsesFixedPoint()) source->SetUseFixedPointValues(true);

    const uint32_t matrixCount = inputs.skinningMatrices.GetCount();
    const int8_t inWeights = source->GetOffset(GFXVertexBuffer::kWeights);
    const int8_t inJoints = source->GetOffset(GFXVertexBuffer::kJointIndices);
    const int8_t inPosition = source->GetOffset(GFXVertexBuffer::kPosition);
    if (n == 0 || matrixCount == 0 || inWeights < 0 || inJoints < 0 || inPosition < 0 ||
        !source->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        bSkinningInVertexProgram = false;
        return true;
    }

    uint8_t option;
    uint32_t current;
    if (uint64_t(n) + ring.end < target->GetVertexCount()) {
        current = ring.end;
        option = GFXVertexBuffer::kLockOptionNoOverwrite;
    } else {
        current = 0;
        option = GFXVertexBuffer::kLockOptionDiscard;
    }
    if (!target->Lock(GFXVertexBuffer::kLockWrite, current, n, option)) {
        source->Unlock();
        bSkinningInVertexProgram = false;
        return true;
    }

    const bool lit = inputs.passDirLights.GetCount() > 0 || inputs.passPointLights.GetCount() > 0;
    uint32_t influences = source->GetSkinningMaxWeights();
    if (influences > kMaxInfluences) influences = kMaxInfluences;

    const int8_t inNormal = source->GetOffset(GFXVertexBuffer::kNormal);
    const int8_t outNormal = target->GetOffset(GFXVertexBuffer::kNormal);
    const int8_t inUV = source->GetOffset(GFXVertexBuffer::kTexCoord0);
    const int8_t outUV = target->GetOffset(GFXVertexBuffer::kTexCoord0);
    const int8_t inColor = source->GetOffset(GFXVertexBuffer::kColor);
    const int8_t outColor = target->GetOffset(GFXVertexBuffer::kColor);
    const bool withUV = inUV >= 0 && outUV >= 0;
    const bool withColor = inColor >= 0 && outColor >= 0;
    const AttributeCopy attributes = {int8_t(withUV ? inUV : -1), int8_t(withColor ? inColor : -1), outUV, outColor,
                                      driver == kDriverDirect3D};

    SkinJoints joints;  // 18 KB of stack, filled once per draw
    PrepareJoints(inputs.skinningMatrices.GetItems(), matrixCount, joints);
    const SkinPass pass = {source->GetLockedData(),
                           target->GetLockedData(),
                           source->GetStride(),
                           target->GetStride(),
                           inPosition,
                           inNormal,
                           inWeights,
                           inJoints,
                           target->GetOffset(GFXVertexBuffer::kPosition),
                           outNormal,
                           &joints,
                           influences,
                           lit && inNormal >= 0 && outNormal >= 0};

    bool badJoint = false;
    const uint8_t path = gSkinningPath.load(std::memory_order_relaxed);
#if TVX_MATRIX44_SSE
    if (path != kSkinningScalar) {
        // Draws with a non-finite matrix (bad data) take the 128-bit path: the
        // same bits, without the wide path's shortcut.
        using Blend = bool (*)(const SkinPass&, uint32_t, uint32_t, SkinBlock&);
        static constexpr Blend kWide[kMaxInfluences + 1] = {BlendBlock, BlendBlockDense<1>, BlendBlockDense<2>,
                                                            BlendBlockDense<3>, BlendBlockDense<4>};
        const bool wide = kHasWideBlend && path == kSkinningWidest && joints.dense;
        const Blend blend = wide ? kWide[influences] : BlendBlock;
        for (uint32_t first = 0; first < n; first += kBlock) {
            const uint32_t count = n - first < kBlock ? n - first : kBlock;
            SkinBlock block;
            badJoint |= blend(pass, first, count, block);
            if (pass.withNormal) NormaliseBlock(pass, first, count, block);
            attributes.Run(pass, first, count);
        }
    } else
#endif
    {
        (void)path;
        badJoint = BlendScalar(pass, 0, n);
        attributes.Run(pass, 0, n);
    }
    if (badJoint)
        Log::Warning(Log::kRendering, "Skinned mesh uses a joint index beyond its skinning matrices");

    ring.first = current;
    ring.end = current + n;
    target->Unlock();
    source->Unlock();
    bSkinningInVertexProgram = false;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
