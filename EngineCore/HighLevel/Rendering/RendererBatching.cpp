// Renderer: geometry batching. Small static subsets of vertex format 1 are
// copied into the batch buffers in world space; the shape pass draws a run of
// them with one device draw.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// AddToCurrentBatch turns away any other format, because CopyVertices reads and writes each vertex
// as a 32-byte PNT0.
constexpr uint8_t kBatchFormat = GFXVertexBuffer::kFormatPNT0;
// Room kept free after each append: one more subset of the largest batchable size.
constexpr uint32_t kVertexMargin = 8 * Renderer::kBatchableVertexLimit;
// Also the upper limit IsBatchableSize puts on a subset's index count, so changing it changes
// which subsets qualify as well as when a batch counts as full.
constexpr uint32_t kIndexMargin = 8 * Renderer::kBatchIndexMarginUnit;

struct PNT0 {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(PNT0) == 32, "vertex format 1 is 32 bytes");

enum class Placement { kTranslation, kScaled, kRotation };

// Tells CopyVertices how much work a matrix needs. An upper 3x3 that is exactly the identity
// leaves normals alone. Otherwise the determinant decides whether normals must be brought back to
// unit length: a uniform scale of 2 gives 8 and a mirror gives -1, both kScaled, while a plain
// rotation gives 1 within rounding and skips the square root.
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

// Copies `count` vertices (source vertex `map(i)` to target vertex i) placed by m.
template <typename Map>
void CopyVertices(const uint8_t* source, uint8_t* target, uint32_t count, const Matrix44& m, Map map) {
    PNT0* out = reinterpret_cast<PNT0*>(target);
    const Placement placement = Classify(m);
    if (placement == Placement::kTranslation) {
        // The translation sits in row 3 and is divided by m[3][3]: 6 with a divisor of 2 moves the
        // vertices by 3. A divisor near zero gives w = 0, so there is no shift instead of an
        // infinite one.
        const float w = std::fabs(m.m[3][3]) < 1e-6f ? 0.0f : 1.0f / m.m[3][3];
        const float tx = m.m[3][0] * w, ty = m.m[3][1] * w, tz = m.m[3][2] * w;
        for (uint32_t i = 0; i < count; ++i) {
            PNT0 v;
            // The index is widened before the multiplication, since 32 bytes per vertex would
            // overflow 32 bits from index 2^27 on. Copying into a local asks nothing of the
            // source's alignment.
            std::memcpy(&v, source + size_t(map(i)) * sizeof(PNT0), sizeof v);
            v.position[0] += tx, v.position[1] += ty, v.position[2] += tz;
            std::memcpy(out + i, &v, sizeof v);
        }
        return;
    }
    const bool normalise = placement == Placement::kScaled;
    for (uint32_t i = 0; i < count; ++i) {
        PNT0 v;
        std::memcpy(&v, source + size_t(map(i)) * sizeof(PNT0), sizeof v);
        const Vector3 p = m.TransformVector34(Vector3(v.position[0], v.position[1], v.position[2]));
        Vector3 n = m.TransformVector33(Vector3(v.normal[0], v.normal[1], v.normal[2]));
        if (normalise) {
            const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
            // A normal that comes out as (0, 0, 2) has l2 = 4 and k = 0.5, giving (0, 0, 1). Below
            // a length of about 1e-5 the direction is mostly rounding noise and the division would
            // blow up, so the normal becomes zero.
            if (l2 > 1e-10f) {
                const float k = 1.0f / std::sqrt(l2);
                n = Vector3(n.x * k, n.y * k, n.z * k);
            } else {
                n = Vector3(0.0f, 0.0f, 0.0f);
            }
        }
        v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z;
        v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
        std::memcpy(out + i, &v, sizeof v);
    }
}

}  // namespace

// The vertex limit is exclusive and the index limit inclusive. A subset without indices is
// measured by its vertex count, since it gets one sequential index per vertex when it joins an
// indexed batch.
bool Renderer::IsBatchableSize(const GFXVertexBuffer* vertices, const GFXIndexBuffer* indices) {
    if (!vertices || vertices->GetVertexCount() >= kBatchableVertexLimit) return false;
    const uint32_t n = indices ? indices->GetDrawCount() : vertices->GetVertexCount();
    return n <= kIndexMargin;
}

// Can be called again: existing buffers are kept and only marked empty. A failed creation leaves
// its pointer null and the result is still true. Without the vertex buffer AddToCurrentBatch
// refuses every subset; without the index buffer each batch becomes a plain one.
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
    // The current pointers only alias the two batch buffers and hold no reference of their own, so
    // they must be cleared along with them.
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
    bBatchOpen = false;
}

// Call it once the batch has been drawn, as the counts it resets are what describes the batch. The
// next subset added then chooses afresh between an indexed and a plain batch.
void Renderer::ClearCurrentBatch() {
    if (pCurrentBatchIB) pCurrentBatchIB->SetDrawCount(0);
    if (pCurrentBatchVB) pCurrentBatchVB->SetUsedVertexCount(0);
    pCurrentBatchVB = nullptr;
    pCurrentBatchIB = nullptr;
}

// Appends one subset, placed by the device's current model matrix, which the caller must therefore
// set first. The early returns add nothing. The last one reports whether room is left, so false
// there can follow a subset that did go in.
bool Renderer::AddToCurrentBatch(GFXVertexBuffer* vertices, GFXIndexBuffer* indices) {
    if (!vertices || vertices->GetVertexFormat() != kBatchFormat || vertices->UsesFixedPoint()) return false;
    // The first subset fixes the kind of batch, indexed or plain, until ClearCurrentBatch; later
    // subsets are converted to suit it.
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
    // For a quad of 4 vertices and 6 indices, an indexed batch takes m = 4 and n = 6, and a plain
    // batch m = 6 and n = 0. A plain list of 6 vertices joining an indexed batch gives m = 6 and n
    // = 6.
    const uint32_t m = deindex ? sourceIndices : sourceVertices;
    const uint32_t n = pCurrentBatchIB ? (indices ? sourceIndices : sourceVertices) : 0;
    // A subset that does not fit whole is not split: the batch is drawn first.
    if (m == 0 || m > kBatchVertexCapacity - base || n > kBatchIndexCapacity - ibase) return false;

    uint32_t copied = 0;
    Matrix44 model;
    pDevice->GetModelMatrix(&model);
    if (vertices->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0)) {
        const uint8_t* source = vertices->GetLockedData();
        if (pCurrentBatchVB->Lock(GFXVertexBuffer::kLockWrite, base, m, GFXVertexBuffer::kLockOptionNoOverwrite)) {
            uint8_t* target = pCurrentBatchVB->GetLockedData();
            if (deindex) {
                const bool locked = indices->Lock(GFXIndexBuffer::kLockRead, 0, sourceIndices, 0);
                const uint8_t* in = locked ? indices->GetLockedData() : nullptr;
                if (in) {
                    CopyVertices(source, target, m, model, [&](uint32_t k) {
                        const uint32_t index = GFXReadIndex(in, sourceIndexSize, k);
                        // A bad index is replaced, not skipped, so that target vertex k still
                        // belongs to index k and later triangles keep their corners.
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
        vertices->Unlock();
    }
    // If a lock failed, copied is 0 and the count stays at base, so unwritten vertices are never
    // counted.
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
                // With base = 100, source indices 0, 1, 2 become 100, 101, 102. They are stored in
                // 2 bytes, so kBatchVertexCapacity must not exceed 65536.
                GFXWriteIndex(out, 2, k, base + index);
            }
            written = n;
            pCurrentBatchIB->Unlock(false);
        }
        if (indices && sourceLocked) indices->Unlock();
        pCurrentBatchIB->SetDrawCount(ibase + written);
    }

    const uint32_t usedIndices = pCurrentBatchIB ? pCurrentBatchIB->GetDrawCount() : 0;
    // Both tests are strict: a batch with exactly one margin left already reports false.
    return pCurrentBatchVB->GetUsedVertexCount() + kVertexMargin < kBatchVertexCapacity &&
           usedIndices + kIndexMargin < kBatchIndexCapacity;
}

}  // namespace EngineCore
}  // namespace Tarvex
