// GFXMeshSubset's clean-up: welding equal vertices, dropping unreferenced ones,
// de-indexing, and dropping unused influencing joints.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXScratch.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr float kWeldTolerance = 0.001f;

// A vertex's distance from the box corner, with its position beside it so
// that the window scan compares positions without visiting the vertex data.
struct IndexDist {
    uint32_t iIndex;
    float fDist;
    Vector3 vPosition;
};

// The weld's groups: "every index equal to c becomes i" merges the vertices
// currently labelled c into those labelled i. Vertices form disjoint sets whose
// root carries the label; each label names at most one set.
class WeldSets {
public:
    WeldSets(uint32_t n) : parent(n), label(n), labelRoot(n), count(n) {}
    bool IsValid() { return parent.IsValid(count) && label.IsValid(count) && labelRoot.IsValid(count); }
    void Reset() {
        for (uint32_t v = 0; v < count; ++v) parent[v] = label[v] = labelRoot[v] = v;
    }
    uint32_t Find(uint32_t v) {
        while (parent[v] != v) {
            parent[v] = parent[parent[v]];
            v = parent[v];
        }
        return v;
    }
    // Moves the set labelled `from` under the label `to`.
    void Relabel(uint32_t from, uint32_t to) {
        const uint32_t rf = labelRoot[from];
        if (rf == kNone || from == to) return;
        labelRoot[from] = kNone;
        uint32_t root = rf;
        const uint32_t rt = labelRoot[to];
        if (rt != kNone) {
            parent[rf] = rt;
            root = rt;
        }
        label[root] = to;
        labelRoot[to] = root;
    }
    uint32_t LabelOf(uint32_t v) { return label[Find(v)]; }
    bool NamesASet(uint32_t l) const { return labelRoot[l] != kNone; }

private:
    GFXScratch<uint32_t> parent, label, labelRoot;
    uint32_t count;
};

}  // namespace

template <typename Visit>
void GFXMeshSubset::VisitLevelIndices(uint32_t vertexCount, Visit visit) {
    for (LODInfo& lod : aLODs) {
        GFXIndexBuffer* ib = lod.pIB;
        if (!ib->Lock(GFXIndexBuffer::kLockReadWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) continue;
        uint8_t* p = ib->GetLockedData();
        for (uint32_t k = 0, n = ib->GetIndexCount(); k < n; ++k) {
            const uint32_t v = GFXReadIndex(p, ib->GetIndexSize(), k);
            if (v < vertexCount) visit(p, ib->GetIndexSize(), k, v);
        }
        ib->Unlock();
    }
}

bool GFXMeshSubset::OptimizeIB() {
    if (!pIB) return false;
    const uint32_t n = pIB->GetIndexCount();
    if (n < 3) return true;
    ComputeBoundingBox();

    if (pVB && pIB->Lock(GFXIndexBuffer::kLockReadWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        if (pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
            uint8_t* indices = pIB->GetLockedData();
            const uint8_t indexSize = pIB->GetIndexSize();
            uint8_t* vertices = pVB->GetLockedData();
            const uint32_t stride = pVB->GetStride();
            const uint32_t f = pVB->GetVertexCount();
            const bool welds = GFXVertexBuffer::HasComparison(pVB->GetVertexFormat());

            GFXScratch<IndexDist> pairs(welds ? f : 0);
            WeldSets sets(welds ? f : 0);
            // Each vertex's place in the sorted pairs during the weld, then its
            // new number.
            GFXScratch<uint32_t> newIndex(f);
            uint32_t referenced = 0;
            bool ok = pairs.IsValid(welds ? f : 0) && sets.IsValid() && newIndex.IsValid(f);

            if (ok && welds) {
                // Weld: each vertex meets only the vertices at about its distance
                // from the box's minimum corner. Formats without a position
                // (colour or coordinates only) put every vertex at distance 0:
                // one window holding them all. Distances that are not numbers
                // never weld and stay out of the sorted list.
                const Vector3 origin = oBoundingBox.vMin;
                const bool positioned = pVB->GetOffset(GFXVertexBuffer::kPosition) == 0;
                uint32_t* rank = newIndex.Get();
                uint32_t sorted = 0;
                for (uint32_t v = 0; v < f; ++v) {
                    Vector3 p = origin;
                    if (positioned) std::memcpy(&p, vertices + size_t(v) * stride, sizeof(p));
                    const Vector3 d = p - origin;
                    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                    rank[v] = kNone;
                    if (!std::isnan(distance)) pairs[sorted++] = IndexDist{v, distance, p};
                }
                std::sort(pairs.Get(), pairs.Get() + sorted,
                          [](const IndexDist& a, const IndexDist& b) { return a.fDist < b.fDist; });
                for (uint32_t k = 0; k < sorted; ++k) rank[pairs[k].iIndex] = k;
                sets.Reset();
                auto near = [](float a, float b) { return std::fabs(a - b) < kWeldTolerance; };
                auto visit = [&](uint32_t i, const IndexDist& self, const IndexDist& k) {
                    // Positions are part of every comparison that has them.
                    // A label that no longer names a set (it was merged away)
                    // would move nothing: the comparison is skipped.
                    if (near(k.fDist, self.fDist) && near(k.vPosition.x, self.vPosition.x) &&
                        near(k.vPosition.y, self.vPosition.y) && near(k.vPosition.z, self.vPosition.z) &&
                        sets.NamesASet(k.iIndex) && pVB->Compare(i, k.iIndex))
                        sets.Relabel(k.iIndex, i);
                };
                for (uint32_t i = 0; i + 1 < f; ++i) {
                    // Vertex order jumps around the sorted list: fetch ahead.
                    if (i + 16 < f && rank[i + 16] != kNone) __builtin_prefetch(&pairs[rank[i + 16]]);
                    const uint32_t r = rank[i];
                    if (r == kNone) continue;
                    // The window around i's own place: every pair at or above
                    // d − tolerance and below d + tolerance.
                    const IndexDist& self = pairs[r];
                    const float low = self.fDist - kWeldTolerance, high = self.fDist + kWeldTolerance;
                    for (uint32_t k = r; k-- > 0 && pairs[k].fDist >= low;) visit(i, self, pairs[k]);
                    for (uint32_t k = r + 1; k < sorted && pairs[k].fDist < high; ++k) visit(i, self, pairs[k]);
                }
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t v = GFXReadIndex(indices, indexSize, k);
                    if (v < f) GFXWriteIndex(indices, indexSize, k, sets.LabelOf(v));
                }
                VisitLevelIndices(f, [&sets](uint8_t* p, uint8_t size, uint32_t k, uint32_t v) {
                    GFXWriteIndex(p, size, k, sets.LabelOf(v));
                });
            }

            if (ok) {
                // Referenced vertices, then each one's rank among them.
                for (uint32_t v = 0; v < f; ++v) newIndex[v] = 0;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint32_t v = GFXReadIndex(indices, indexSize, k);
                    if (v < f) newIndex[v] = 1;
                }
                // Levels index the same vertices: what they use stays too.
                VisitLevelIndices(f, [&newIndex](uint8_t*, uint8_t, uint32_t, uint32_t v) { newIndex[v] = 1; });
                for (uint32_t v = 0; v < f; ++v) {
                    const bool used = newIndex[v] != 0;
                    newIndex[v] = used ? referenced++ : kNone;
                }
                if (referenced < f) {
                    for (uint32_t k = 0; k < n; ++k) {
                        const uint32_t v = GFXReadIndex(indices, indexSize, k);
                        if (v < f) GFXWriteIndex(indices, indexSize, k, newIndex[v]);
                    }
                    VisitLevelIndices(f, [&newIndex](uint8_t* p, uint8_t size, uint32_t k, uint32_t v) {
                        GFXWriteIndex(p, size, k, newIndex[v]);
                    });
                    // Compact: vertex v moves down to its rank, unless the vertex
                    // there already equals it.
                    for (uint32_t v = 0; v < f; ++v) {
                        const uint32_t a = newIndex[v];
                        if (a == kNone || a == v || pVB->Compare(a, v)) continue;
                        std::memmove(vertices + size_t(a) * stride, vertices + size_t(v) * stride, stride);
                    }
                }
            }
            pVB->Unlock();
            if (ok && referenced < f) {
                pVB->Resize(referenced);
                // Tangents follow the old numbering: dropped, the renderer
                // builds them again on its next draw.
                RemoveTangentSpace();
            }
        }
        pIB->Unlock();
    }
    pIB->Optimize();
    return true;
}

void GFXMeshSubset::RemoveIB() {
    if (!pVB || pVB->GetVertexCount() == 0 || !pIB || iPrimitiveType != kTriangleList) return;
    const uint32_t n = pIB->GetIndexCount();
    GFXVertexBuffer* flat = nullptr;
    if (!GFXVertexBuffer::Create(pVB->GetVertexFormat(), pVB->GetUsage(), n, &flat)) {
        if (flat) flat->Release();
        return;
    }
    flat->SetLightmapTexCoordSet(pVB->GetLightmapTexCoordSet());
    if (!flat->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        flat->Release();
        return;
    }
    if (!pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        flat->Unlock();
        flat->Release();
        return;
    }
    if (!pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        pVB->Unlock();
        flat->Unlock();
        flat->Release();
        return;
    }
    const uint8_t* indices = pIB->GetLockedData();
    const uint8_t indexSize = pIB->GetIndexSize();
    const uint8_t* from = pVB->GetLockedData();
    uint8_t* to = flat->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    const uint32_t f = pVB->GetVertexCount();
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t v = GFXReadIndex(indices, indexSize, k);
        if (v < f) std::memcpy(to + size_t(k) * stride, from + size_t(v) * stride, stride);
    }
    pIB->Unlock();
    pVB->Unlock();
    flat->Unlock();

    SetVB(flat);
    flat->Release();
    SetIB(nullptr);
    RemoveAllLOD();
    RemoveTangentSpace();
}

void GFXMeshSubset::RemoveUnusedInfluencingJoints() {
    if (!(iFlags & kFlagSkinned) || !pVB || !GFXVertexBuffer::IsSkinnedFormat(pVB->GetVertexFormat())) return;
    if (!pVB->Lock(GFXVertexBuffer::kLockReadWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return;
    uint8_t* vertices = pVB->GetLockedData();
    const uint32_t stride = pVB->GetStride();
    const uint32_t f = pVB->GetVertexCount();
    const int wOff = pVB->GetOffset(GFXVertexBuffer::kWeights);
    const int jOff = pVB->GetOffset(GFXVertexBuffer::kJointIndices);

    bool used[256] = {};
    for (uint32_t v = 0; v < f; ++v) {
        const uint8_t* p = vertices + size_t(v) * stride;
        for (int s = 0; s < 4; ++s)
            if (p[wOff + s] != 0) used[p[jOff + s]] = true;
    }
    const uint32_t jointCount = aInfluencingJoints.GetCount() < 256 ? aInfluencingJoints.GetCount() : 255;

    // Lowering every byte at or above each idle position, from the largest
    // down, maps each byte value the same way: one table, one pass.
    uint8_t lowered[256];
    bool anyIdle = false;
    for (uint32_t b = 0; b < 256; ++b) lowered[b] = uint8_t(b);
    for (uint32_t p = jointCount; p-- > 0;) {
        if (used[p]) continue;
        anyIdle = true;
        for (uint32_t b = 0; b < 256; ++b)
            if (lowered[b] >= p && lowered[b] != 0) --lowered[b];
    }
    if (anyIdle) {
        for (uint32_t v = 0; v < f; ++v) {
            uint8_t* p = vertices + size_t(v) * stride;
            for (int s = 0; s < 4; ++s) p[jOff + s] = lowered[p[jOff + s]];
        }
        for (uint32_t p = jointCount; p-- > 0;)
            if (!used[p]) aInfluencingJoints.RemoveAt(p, 1);
    }
    pVB->Unlock();
}

}  // namespace EngineCore
}  // namespace Tarvex
