// Renderer: geometry batching. Small static subsets of vertex format 1 are
// copied into the batch buffers in world space; the shape pass draws a run of
// them with one device draw.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint8_t kBatchFormat = GFXVertexBuffer::kFormatPNT0;
// Room kept free after each append: one more subset of the largest batchable size.
constexpr uint32_t kVertexMargin = 8 * Renderer::kBatchableVertexLimit;
constexpr uint32_t kIndexMargin = 8 * Renderer::kBatchIndexMarginUnit;

struct PNT0 {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(PNT0) == 32, "vertex format 1 is 32 bytes");

enum class Placement { kTranslation, kScaled, kRotation };

Placement Classify(const Matrix44& m) {
    const float(&a)[4][4] = m.m;
    if (a[0][0] == 1.0f && a[0][1] == 0.0f && a[0][2] == 0.0f && a[1][0] == 0.0f && a[1][1] == 1.0f &&
        a[1][2] == 0.0f && a[2][0] == 0.0f && a[2][1] == 0.0f && a[2][2] == 1.0f)
        return Placement::kTranslation;
    const float det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                      a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                      a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    return std::fabs(det - 1.0f) >= 1e-6f ? Placement::kScaled : Placement::kRotation;
}

// Stores three floats where a vertex field starts. The fields are written one
// by one, straight to the target: a whole vertex built on the stack and copied
// out is read back before its parts have landed, and stalls on every vertex.
inline void StoreFloats(uint8_t* target, float x, float y, float z) {
    std::memcpy(target, &x, sizeof x);
    std::memcpy(target + 4, &y, sizeof y);
    std::memcpy(target + 8, &z, sizeof z);
}

// Copies `count` vertices (source vertex `map(i)` to target vertex i) placed by m.
template <typename Map>
void CopyVertices(const uint8_t* source, uint8_t* target, uint32_t count, const Matrix44& m, Map map) {
    constexpr size_t kNormal = offsetof(PNT0, normal), kUV = offsetof(PNT0, uv);
    const Placement placement = Classify(m);
    if (placement == Placement::kTranslation) {
        const float w = std::fabs(m.m[3][3]) < 1e-6f ? 0.0f : 1.0f / m.m[3][3];
        const float tx = m.m[3][0] * w, ty = m.m[3][1] * w, tz = m.m[3][2] * w;
        for (uint32_t i = 0; i < count; ++i, target += sizeof(PNT0)) {
            const uint8_t* in = source + size_t(map(i)) * sizeof(PNT0);
            float p[3];
            std::memcpy(p, in, sizeof p);
            StoreFloats(target, p[0] + tx, p[1] + ty, p[2] + tz);
            std::memcpy(target + kNormal, in + kNormal, sizeof(PNT0) - kNormal);
        }
        return;
    }
    const bool normalise = placement == Placement::kScaled;
#if TVX_MATRIX44_SSE
    // The rows stay in registers; each lane sums in TransformVector34/33's
    // order, so every output bit is the scalar form's.
    const __m128 r0 = _mm_loadu_ps(m.m[0]), r1 = _mm_loadu_ps(m.m[1]);
    const __m128 r2 = _mm_loadu_ps(m.m[2]), r3 = _mm_loadu_ps(m.m[3]);
    for (uint32_t i = 0; i < count; ++i, target += sizeof(PNT0)) {
        const uint8_t* in = source + size_t(map(i)) * sizeof(PNT0);
        // position x y z and normal x; normal y z and u v.
        const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(in));
        const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(in + 16));
        const __m128 x = _mm_shuffle_ps(a, a, 0x00), y = _mm_shuffle_ps(a, a, 0x55), z = _mm_shuffle_ps(a, a, 0xAA);
        const __m128 nx = _mm_shuffle_ps(a, a, 0xFF), ny = _mm_shuffle_ps(b, b, 0x00), nz = _mm_shuffle_ps(b, b, 0x55);
        const __m128 p =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r0), _mm_mul_ps(y, r1)), _mm_mul_ps(z, r2)), r3);
        __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, r0), _mm_mul_ps(ny, r1)), _mm_mul_ps(nz, r2));
        if (normalise) {
            alignas(16) float f[4];
            _mm_store_ps(f, n);
            const float l2 = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
            n = l2 > 1e-10f ? _mm_mul_ps(n, _mm_set1_ps(1.0f / std::sqrt(l2))) : _mm_setzero_ps();
        }
        // Each store's fourth lane is overwritten by the next field.
        _mm_storeu_ps(reinterpret_cast<float*>(target), p);
        _mm_storeu_ps(reinterpret_cast<float*>(target + kNormal), n);
        _mm_storeh_pi(reinterpret_cast<__m64*>(target + kUV), b);
    }
#else
    for (uint32_t i = 0; i < count; ++i, target += sizeof(PNT0)) {
        const uint8_t* in = source + size_t(map(i)) * sizeof(PNT0);
        float v[6];
        std::memcpy(v, in, sizeof v);
        const Vector3 p = m.TransformVector34(Vector3(v[0], v[1], v[2]));
        Vector3 n = m.TransformVector33(Vector3(v[3], v[4], v[5]));
        if (normalise) {
            const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
            if (l2 > 1e-10f) {
                const float k = 1.0f / std::sqrt(l2);
                n = Vector3(n.x * k, n.y * k, n.z * k);
            } else {
                n = Vector3(0.0f, 0.0f, 0.0f);
            }
        }
        StoreFloats(target, p.x, p.y, p.z);
        StoreFloats(target + kNormal, n.x, n.y, n.z);
        std::memcpy(target + kUV, in + kUV, sizeof(PNT0) - kUV);
    }
#endif
}

}  // namespace

bool Renderer::IsBatchableSize(const GFXVertexBuffer* vertices, const GFXIndexBuffer* indices) {
    if (!vertices || vertices->GetVertexCount() >= kBatchableVertexLimit) return false;
    const uint32_t n = indices ? indices->GetDrawCount() : vertices->GetVertexCount();
    return n <= kIndexMargin;
}

bool Renderer::CreateBatchingBuffers() {
    if (!pBatchIB && !GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, kBatchIndexCapacity, &pBatchIB)) {
        if (pBatchIB) pBatchIB->Release();
        pBatchIB = nullptr;
    }
    if (pBatchIB) pBatchIB->SetDrawCount(0);
    if (!pBatchVB &&
        !GFXVertexBuffer::Create(kBatchFormat, GFXVertexBuffer::kUsageDynamic, kBatchVertexCapacity, &pBatchVB)) {
        if (pBatchVB) pBatchVB->Release();
        pBatchVB = nullptr;
    }
    if (pBatchVB) pBatchVB->SetUsedVertexCount(0);
    return true;
}

void Renderer::DestroyBatchingBuffers() {
    if (pBatchIB) pBatchIB->Release();
    if (pBatchVB) pBatchVB->Release();
    pBatchIB = nullptr;
    pBatchVB = nullptr;
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
    bBatchOpen = false;
}

void Renderer::ClearCurrentBatch() {
    if (pCurrentBatchIB) pCurrentBatchIB->SetDrawCount(0);
    if (pCurrentBatchVB) pCurrentBatchVB->SetUsedVertexCount(0);
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
}

bool Renderer::AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices) {
    if (!vertices || vertices->GetVertexFormat() != kBatchFormat || vertices->UsesFixedPoint()) return false;
    if (!pCurrentBatchVB) {
        pCurrentBatchVB = pBatchVB;
        pCurrentBatchIB = indices ? pBatchIB : nullptr;
        if (!pCurrentBatchVB) return false;
    }
    const uint32_t base = pCurrentBatchVB->GetUsedVertexCount();
    const uint32_t ibase = pCurrentBatchIB ? pCurrentBatchIB->GetDrawCount() : 0;
    const uint32_t sourceVertices = vertices->GetVertexCount();
    const uint32_t sourceIndices = indices ? indices->GetDrawCount() : 0;
    const uint8_t sourceIndexSize = indices ? indices->GetIndexSize() : 0;
    if (indices && sourceIndexSize != 2 && sourceIndexSize != 4) return false;

    // What this subset adds: an indexed batch takes its vertices as they are
    // (with re-based indices, or sequential ones for a plain list); a plain
    // batch takes one vertex per index of an indexed subset.
    const bool deindex = indices && !pCurrentBatchIB;
    const uint32_t m = deindex ? sourceIndices : sourceVertices;
    const uint32_t n = pCurrentBatchIB ? (indices ? sourceIndices : sourceVertices) : 0;
    // A subset that does not fit whole is not split: the batch is drawn first.
    if (m == 0 || m > kBatchVertexCapacity - base || n > kBatchIndexCapacity - ibase) return false;

    uint32_t copied = 0;
    Matrix44 model;
    pDevice->GetModelMatrix(&model);
    // A read lock of a whole unlocked buffer with data hands out its system
    // copy and its unlock only puts the lock fields back as they are: such a
    // buffer is read in place, without the pair. Any other (a lock the caller
    // holds, no data, fields a refused lock left) takes the lock as before.
    const bool inPlace = !vertices->IsLocked() && !vertices->GetLockedData() && vertices->GetSystemData() &&
                         sourceVertices != 0 && vertices->GetStride() != 0 && vertices->GetLockedOffset() == 0 &&
                         vertices->GetLockedSize() == 0;
    if (inPlace || vertices->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0)) {
        const uint8_t* source = inPlace ? vertices->GetSystemData() : vertices->GetLockedData();
        if (pCurrentBatchVB->Lock(GFXVertexBuffer::kLockWrite, base, m, GFXVertexBuffer::kLockOptionNoOverwrite)) {
            uint8_t* target = pCurrentBatchVB->GetLockedData();
            if (deindex) {
                const bool locked = indices->Lock(GFXIndexBuffer::kLockRead, 0, sourceIndices, 0);
                const uint8_t* in = locked ? indices->GetLockedData() : nullptr;
                if (in) {
                    CopyVertices(source, target, m, model, [&](uint32_t k) {
                        const uint32_t index = GFXReadIndex(in, sourceIndexSize, k);
                        return index < sourceVertices ? index : 0u;
                    });
                    copied = m;
                }
                if (locked) indices->Unlock();
            } else {
                CopyVertices(source, target, m, model, [](uint32_t k) { return k; });
                copied = m;
            }
            pCurrentBatchVB->Unlock();
        }
        if (!inPlace) vertices->Unlock();
    }
    pCurrentBatchVB->SetUsedVertexCount(base + copied);

    uint32_t written = 0;
    // Indices only once their vertices are in, so none points past them.
    if (copied == m && pCurrentBatchIB && n) {
        bool sourceLocked = !indices || indices->Lock(GFXIndexBuffer::kLockRead, 0, sourceIndices, 0);
        if (sourceLocked && pCurrentBatchIB->Lock(GFXIndexBuffer::kLockWrite, ibase, n, 0)) {
            uint8_t* out = pCurrentBatchIB->GetLockedData();
            const uint8_t* in = indices ? indices->GetLockedData() : nullptr;
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t index = in ? GFXReadIndex(in, sourceIndexSize, k) : k;
                // Indices past the source's vertices are pointed at its first one.
                if (index >= sourceVertices) index = 0;
                GFXWriteIndex(out, 2, k, base + index);
            }
            written = n;
            pCurrentBatchIB->Unlock(false);
        }
        if (indices && sourceLocked) indices->Unlock();
        pCurrentBatchIB->SetDrawCount(ibase + written);
    }

    const uint32_t usedIndices = pCurrentBatchIB ? pCurrentBatchIB->GetDrawCount() : 0;
    return pCurrentBatchVB->GetUsedVertexCount() + kVertexMargin < kBatchVertexCapacity &&
           usedIndices + kIndexMargin < kBatchIndexCapacity;
}

}  // namespace EngineCore
}  // namespace Tarvex
