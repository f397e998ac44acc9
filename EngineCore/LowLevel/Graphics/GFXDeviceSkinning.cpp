// Skinning on the processor: the draw's skinned vertex source is blended by its
// joint matrices into the device's skinning buffer, used as a ring.
//
// Vertex data comes from files, so the blend trusts none of it: at most four
// influences are read whatever the buffer claims, and a joint index beyond the
// draw's matrices (or a null matrix) contributes nothing, with one warning per
// draw.
//
// On x86 the blend runs by blocks of vertices, with position and normal in one
// 256-bit register where the processor has AVX; every path performs the same
// rounded operations in the same order, so the output bits do not depend on
// the processor. Main (render) thread; allocates nothing.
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

#if !TVX_MATRIX44_SSE
inline Vector3 LoadVector3(const uint8_t* at) {
    float v[3];
    std::memcpy(v, at, sizeof(v));
    return Vector3(v[0], v[1], v[2]);
}
#endif

inline void StoreVector3(uint8_t* at, const Vector3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(at, f, sizeof(f));
}

#if TVX_MATRIX44_SSE
// What the blend of one draw reads and writes.
struct SkinPass {
    const uint8_t* in;
    uint8_t* out;
    uint32_t inStride, outStride;
    int8_t inPosition, inNormal, inWeights, inJoints, outPosition, outNormal;
    const Matrix44* const* matrices;
    uint32_t matrixCount;
    uint32_t influences;
    bool withNormal;
};

// Vertices are blended by blocks: positions go straight out, blended normals
// wait here so that their square roots and divisions run four at a time. Those
// are correctly rounded operations, so the bits are those of one at a time.
constexpr uint32_t kBlock = 64;
struct SkinBlock {
    alignas(16) float normal[kBlock][4];
    alignas(16) float lengthSquared[kBlock];
};

// A vertex's position and, when the draw is lit, its normal (else zero).
inline void ReadVertex(const SkinPass& pass, const uint8_t* in, float (&position)[3], float (&normal)[3]) {
    std::memcpy(position, in + pass.inPosition, sizeof(position));
    if (pass.withNormal)
        std::memcpy(normal, in + pass.inNormal, sizeof(normal));
    else
        normal[0] = normal[1] = normal[2] = 0.0f;
}

// Writes the blended position; the blended normal and its squared length wait
// in the block for NormaliseBlock.
inline void WriteVertex(const SkinPass& pass, uint8_t* out, SkinBlock& block, uint32_t k, __m128 position,
                        __m128 normal) {
    float p[4];
    _mm_storeu_ps(p, position);
    std::memcpy(out + pass.outPosition, p, 12);
    if (pass.withNormal) {
        float* nb = block.normal[k];
        _mm_store_ps(nb, normal);
        block.lengthSquared[k] = nb[0] * nb[0] + nb[1] * nb[1] + nb[2] * nb[2];
    }
}

// Blends positions and normals of `count` vertices from `first`; true when a
// vertex named a joint without a matrix.
bool BlendBlock(const SkinPass& pass, uint32_t first, uint32_t count, SkinBlock& block) {
    bool badJoint = false;
    const uint8_t* in = pass.in + size_t(first) * pass.inStride;
    uint8_t* out = pass.out + size_t(first) * pass.outStride;
    const __m128 scale = _mm_set1_ps(kSkinByteToUnit);
    for (uint32_t k = 0; k < count; ++k, in += pass.inStride, out += pass.outStride) {
        const uint8_t* weights = in + pass.inWeights;
        const uint8_t* joints = in + pass.inJoints;
        float pf[3], nf[3];
        ReadVertex(pass, in, pf, nf);
        const __m128 px = _mm_set1_ps(pf[0]), py = _mm_set1_ps(pf[1]), pz = _mm_set1_ps(pf[2]);
        const __m128 nx = _mm_set1_ps(nf[0]), ny = _mm_set1_ps(nf[1]), nz = _mm_set1_ps(nf[2]);
        __m128 a = _mm_setzero_ps(), b = _mm_setzero_ps();
        for (uint32_t i = 0; i < pass.influences && weights[i] != 0; ++i) {
            const uint32_t joint = joints[i];
            const Matrix44* mp = joint < pass.matrixCount ? pass.matrices[joint] : nullptr;
            if (!mp) {
                badJoint = true;
                continue;
            }
            const __m128 w = _mm_set1_ps(float(weights[i]));
            const __m128 r0 = _mm_loadu_ps(mp->m[0]), r1 = _mm_loadu_ps(mp->m[1]);
            const __m128 r2 = _mm_loadu_ps(mp->m[2]), r3 = _mm_loadu_ps(mp->m[3]);
            // (P w) M with the translation row weighted by w.
            const __m128 t = _mm_add_ps(_mm_add_ps(_mm_mul_ps(px, r0), _mm_mul_ps(py, r1)),
                                        _mm_add_ps(_mm_mul_ps(pz, r2), r3));
            a = _mm_add_ps(a, _mm_mul_ps(t, w));
            if (pass.withNormal) {
                const __m128 u = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, r0), _mm_mul_ps(ny, r1)), _mm_mul_ps(nz, r2));
                b = _mm_add_ps(b, _mm_mul_ps(u, w));
            }
        }
        WriteVertex(pass, out, block, k, _mm_mul_ps(a, scale), _mm_mul_ps(b, scale));
    }
    return badJoint;
}

// The draw's joint matrices laid out for the 256-bit blend: rows 0 to 2 in both
// halves, row 3 beside -0 (see below), and which joints have a matrix.
struct WideJoints {
    alignas(32) float row[256][4][8];
    bool present[256];
};

__attribute__((target("avx"))) void PrepareWideJoints(const SkinPass& pass, WideJoints& joints) {
    const uint32_t count = pass.matrixCount < 256 ? pass.matrixCount : 256;
    for (uint32_t j = 0; j < 256; ++j) {
        const Matrix44* mp = j < count ? pass.matrices[j] : nullptr;
        joints.present[j] = mp != nullptr;
        if (!mp) continue;
        for (int r = 0; r < 4; ++r) {
            const __m256 both = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(mp->m[r]));
            _mm256_store_ps(joints.row[j][r], r == 3 ? _mm256_blend_ps(both, _mm256_set1_ps(-0.0f), 0xF0) : both);
        }
    }
    _mm256_zeroupper();
}

// The same blend with the position and the normal side by side in one 256-bit
// register. The normal's half adds -0 where the position adds the translation
// row: x + -0 is x for every x, so both halves keep the 128-bit path's bits.
__attribute__((target("avx"))) bool BlendBlockWide(const SkinPass& pass, const WideJoints& table, uint32_t first,
                                                   uint32_t count, SkinBlock& block) {
    bool badJoint = false;
    const uint8_t* in = pass.in + size_t(first) * pass.inStride;
    uint8_t* out = pass.out + size_t(first) * pass.outStride;
    const __m256 scale = _mm256_set1_ps(kSkinByteToUnit);
    for (uint32_t k = 0; k < count; ++k, in += pass.inStride, out += pass.outStride) {
        const uint8_t* weights = in + pass.inWeights;
        const uint8_t* joints = in + pass.inJoints;
        float pf[3], nf[3];
        ReadVertex(pass, in, pf, nf);
        const __m256 x = _mm256_setr_ps(pf[0], pf[0], pf[0], pf[0], nf[0], nf[0], nf[0], nf[0]);
        const __m256 y = _mm256_setr_ps(pf[1], pf[1], pf[1], pf[1], nf[1], nf[1], nf[1], nf[1]);
        const __m256 z = _mm256_setr_ps(pf[2], pf[2], pf[2], pf[2], nf[2], nf[2], nf[2], nf[2]);
        __m256 ab = _mm256_setzero_ps();
        for (uint32_t i = 0; i < pass.influences && weights[i] != 0; ++i) {
            const uint32_t joint = joints[i];
            if (!table.present[joint]) {
                badJoint = true;
                continue;
            }
            const float (&r)[4][8] = table.row[joint];
            const __m256 w = _mm256_set1_ps(float(weights[i]));
            const __m256 t = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_load_ps(r[0])),
                                                         _mm256_mul_ps(y, _mm256_load_ps(r[1]))),
                                           _mm256_add_ps(_mm256_mul_ps(z, _mm256_load_ps(r[2])), _mm256_load_ps(r[3])));
            ab = _mm256_add_ps(ab, _mm256_mul_ps(t, w));
        }
        ab = _mm256_mul_ps(ab, scale);
        WriteVertex(pass, out, block, k, _mm256_castps256_ps128(ab), _mm256_extractf128_ps(ab, 1));
    }
    _mm256_zeroupper();
    return badJoint;
}

const bool kHasWideBlend = __builtin_cpu_supports("avx");

// Writes the block's unit normals (zero where the blend all but vanished).
void NormaliseBlock(const SkinPass& pass, uint32_t first, uint32_t count, SkinBlock& block) {
    alignas(16) float inverse[kBlock];
    for (uint32_t k = count; k % 4; ++k) block.lengthSquared[k] = 1.0f;
    const __m128 one = _mm_set1_ps(1.0f);
    for (uint32_t k = 0; k < count; k += 4)
        _mm_store_ps(inverse + k, _mm_div_ps(one, _mm_sqrt_ps(_mm_load_ps(block.lengthSquared + k))));
    uint8_t* out = pass.out + size_t(first) * pass.outStride + pass.outNormal;
    for (uint32_t k = 0; k < count; ++k, out += pass.outStride) {
        float unit[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (block.lengthSquared[k] > 1e-10f)
            _mm_storeu_ps(unit, _mm_mul_ps(_mm_load_ps(block.normal[k]), _mm_set1_ps(inverse[k])));
        std::memcpy(out, unit, 12);
    }
}
#endif

}  // namespace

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

    const uint8_t* in = source->GetLockedData();
    uint8_t* out = target->GetLockedData();
    const uint32_t inStride = source->GetStride();
    const uint32_t outStride = target->GetStride();
    const int8_t inNormal = source->GetOffset(GFXVertexBuffer::kNormal);
    const int8_t inUV = source->GetOffset(GFXVertexBuffer::kTexCoord0);
    const int8_t inColor = source->GetOffset(GFXVertexBuffer::kColor);
    const int8_t outPosition = target->GetOffset(GFXVertexBuffer::kPosition);
    const int8_t outNormal = target->GetOffset(GFXVertexBuffer::kNormal);
    const int8_t outUV = target->GetOffset(GFXVertexBuffer::kTexCoord0);
    const int8_t outColor = target->GetOffset(GFXVertexBuffer::kColor);
    const bool withNormal = lit && inNormal >= 0 && outNormal >= 0;
    const bool withUV = inUV >= 0 && outUV >= 0;
    const bool withColor = inColor >= 0 && outColor >= 0;
    const bool swapColor = driver == kDriverDirect3D;
    const Matrix44* const* matrices = inputs.skinningMatrices.GetItems();
    bool badJoint = false;

#if TVX_MATRIX44_SSE
    const SkinPass pass = {in,         out,        inStride, outStride,   inPosition, inNormal,  inWeights,
                           inJoints,   outPosition, outNormal, matrices,   matrixCount, influences, withNormal};
    WideJoints wide;  // 32 KB of stack, filled once per draw
    if (kHasWideBlend) PrepareWideJoints(pass, wide);
    for (uint32_t first = 0; first < n; first += kBlock) {
        const uint32_t count = n - first < kBlock ? n - first : kBlock;
        SkinBlock block;
        badJoint |= kHasWideBlend ? BlendBlockWide(pass, wide, first, count, block)
                                  : BlendBlock(pass, first, count, block);
        if (withNormal) NormaliseBlock(pass, first, count, block);
    }
    for (uint32_t v = 0; v < n && (withUV || withColor); ++v, in += inStride, out += outStride) {
#else
    for (uint32_t v = 0; v < n; ++v, in += inStride, out += outStride) {
        const uint8_t* weights = in + inWeights;
        const uint8_t* joints = in + inJoints;
        const Vector3 p = LoadVector3(in + inPosition);
        const Vector3 nrm = withNormal ? LoadVector3(in + inNormal) : Vector3(0.0f, 0.0f, 0.0f);
        float ax = 0.0f, ay = 0.0f, az = 0.0f;
        float bx = 0.0f, by = 0.0f, bz = 0.0f;
        for (uint32_t i = 0; i < influences && weights[i] != 0; ++i) {
            const uint32_t joint = joints[i];
            const Matrix44* mp = joint < matrixCount ? matrices[joint] : nullptr;
            if (!mp) {
                badJoint = true;
                continue;
            }
            const float (&m)[4][4] = mp->m;
            const float w = float(weights[i]);
            const float px = p.x * w, py = p.y * w, pz = p.z * w;
            ax += px * m[0][0] + py * m[1][0] + pz * m[2][0] + w * m[3][0];
            ay += px * m[0][1] + py * m[1][1] + pz * m[2][1] + w * m[3][1];
            az += px * m[0][2] + py * m[1][2] + pz * m[2][2] + w * m[3][2];
            if (withNormal) {
                const float nx = nrm.x * w, ny = nrm.y * w, nz = nrm.z * w;
                bx += nx * m[0][0] + ny * m[1][0] + nz * m[2][0];
                by += nx * m[0][1] + ny * m[1][1] + nz * m[2][1];
                bz += nx * m[0][2] + ny * m[1][2] + nz * m[2][2];
            }
        }
        StoreVector3(out + outPosition, Vector3(ax * kSkinByteToUnit, ay * kSkinByteToUnit, az * kSkinByteToUnit));
        if (withNormal) {
            Vector3 b(bx * kSkinByteToUnit, by * kSkinByteToUnit, bz * kSkinByteToUnit);
            const float lengthSquared = b.Dot(b);
            b = lengthSquared > 1e-10f ? b * (1.0f / std::sqrt(lengthSquared)) : Vector3(0.0f, 0.0f, 0.0f);
            StoreVector3(out + outNormal, b);
        }
#endif
        if (withUV) std::memcpy(out + outUV, in + inUV, 8);
        if (withColor) {
            std::memcpy(out + outColor, in + inColor, 4);
            if (swapColor) std::swap(out[outColor], out[outColor + 2]);
        }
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
