// GFXMeshSubset's level-of-detail generation: repeated edge collapse over a
// working copy of the index list; no vertex moves and no vertex data changes.
// An editing operation: edge finding compares every triangle with every other.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexAccess.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Makes a coarser index list for a mesh. GenerateLOD asks FindCollapsableEdgeList once for the
// interior edges and the border vertices, copies the indices into a 32-bit working list, then
// calls CollapseEdge until enough triangles are gone. The border list stays fixed during the
// collapses, while the edge and index lists shrink together and must keep naming the same
// vertices. CollapseEdge reads vertices through a raw pointer, so the vertex buffer stays locked
// for the whole loop.
bool Contains(const GFXMeshSubset::IndexList& list, uint32_t v) {
    for (uint32_t x : list)
        if (x == v) return true;
    return false;
}

bool HasPositionAndNormal(const GFXVertexBuffer* vb) {
    // CollapseEdge reads normals at byte 12 and positions at byte 0 without asking for offsets, so
    // GenerateLOD must turn other layouts away here.
    return vb->GetOffset(GFXVertexBuffer::kPosition) == 0 && vb->GetOffset(GFXVertexBuffer::kNormal) == 12;
}

}  // namespace

// An edge is collapsable when a second triangle holds both its ends; the ends of the other edges
// form the border. False means a missing buffer, a failed lock or no edge left.
bool GFXMeshSubset::FindCollapsableEdgeList(EdgeList& edges, IndexList& border) const {
    if (!pVB || !pIB) return false;
    edges.RemoveAll(false);
    border.RemoveAll(false);
    if (!pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) return false;
    const uint8_t* data = pIB->GetLockedData();
    const uint8_t size = pIB->GetIndexSize();
    const uint32_t triangles = pIB->GetIndexCount() / 3;
    const uint32_t vertexCount = pVB->GetVertexCount();
    auto at = [&](uint32_t t, uint32_t c) { return GFXReadIndex(data, size, 3 * t + c); };
    // A triangle with an index past the vertex buffer adds no edges and does not count as a
    // neighbour either.
    auto inRange = [&](uint32_t t) { return at(t, 0) < vertexCount && at(t, 1) < vertexCount && at(t, 2) < vertexCount; };
    auto has = [&](uint32_t t, uint32_t v) { return at(t, 0) == v || at(t, 1) == v || at(t, 2) == v; };
    for (uint32_t t = 0; t < triangles; ++t) {
        if (!inRange(t)) continue;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t a = at(t, e), b = at(t, (e + 1) % 3);
            bool shared = false;
            for (uint32_t u = 0; u < triangles && !shared; ++u) shared = u != t && inRange(u) && has(u, a) && has(u, b);
            if (shared) {
                // Each triangle on the edge adds it: (0,1,2) and (2,1,3) give 1→2 and 2→1. The
                // pass after the unlock keeps the first of them, ignoring direction.
                edges.Add(GFXLODEdge{a, b});
            } else {
                if (!Contains(border, a)) border.Add(a);
                if (!Contains(border, b)) border.Add(b);
            }
        }
    }
    pIB->Unlock();
    for (uint32_t i = 0; i < edges.GetCount(); ++i) {
        const GFXLODEdge first = edges[i];
        for (uint32_t j = i + 1; j < edges.GetCount();) {
            const GFXLODEdge& e = edges[j];
            if ((e.iFrom == first.iFrom && e.iTo == first.iTo) || (e.iFrom == first.iTo && e.iTo == first.iFrom))
                edges.RemoveAt(j, 1);
            else
                ++j;
        }
    }
    // Needs the finished border, so it cannot be merged into the triangle loop. Edges with both
    // ends on the border go; with only 4 on it, 4→9 turns into 9→4, so iFrom is a vertex that may
    // vanish.
    for (uint32_t i = 0; i < edges.GetCount();) {
        GFXLODEdge& e = edges[i];
        if (Contains(border, e.iFrom)) {
            if (Contains(border, e.iTo)) {
                edges.RemoveAt(i, 1);
                continue;
            }
            const uint32_t from = e.iFrom;
            e.iFrom = e.iTo;
            e.iTo = from;
        }
        ++i;
    }
    return !edges.IsEmpty();
}

// Merges vertex o into t along the best-scoring edge, then brings the index and edge lists into
// line. Afterwards removed holds the start positions of the dropped triangles, and the result is
// false when there were none.
bool GFXMeshSubset::CollapseEdge(EdgeList& edges, const IndexList& border, IndexList& indices,
                                 const uint8_t* vertices, IndexList& removed) const {
    const Vector3 diagonal = oBoundingBox.vMax - oBoundingBox.vMin;
    const float d = diagonal.GetLength();
    const uint32_t stride = pVB->GetStride();
    const uint32_t vertexCount = pVB->GetVertexCount();
    auto read = [&](uint32_t v, uint32_t offset) {
        Vector3 x;
        std::memcpy(&x, vertices + size_t(v) * stride + offset, sizeof(x));
        return x;
    };
    float best = -999999.0f;
    uint32_t o = 0xFFFFFFFFu, t = 0xFFFFFFFFu;
    for (const GFXLODEdge& e : edges) {
        if (e.iFrom >= vertexCount || e.iTo >= vertexCount) continue;
        // Short edges between like normals win. With a diagonal of 10 and an edge of length 1,
        // equal unit normals score 1 - 0.1 + 2 = 2.9, perpendicular ones 0.9.
        const float score = 1.0f - (read(e.iFrom, 0) - read(e.iTo, 0)).GetLength() / d +
                            2.0f * read(e.iFrom, 12).Dot(read(e.iTo, 12));
        if (score > best) {
            best = score;
            o = e.iFrom;
            t = e.iTo;
        }
    }
    for (uint32_t& i : indices)
        if (i == o) i = t;
    // If t lies on the border, an edge leaving o may not simply leave t, since iFrom must stay off
    // the border. With o = 9 and t = 4, 9→7 becomes 7→4, or is dropped when 7 is on the border
    // too.
    const bool tOnBorder = !border.IsEmpty() && Contains(border, t);
    for (uint32_t i = 0; i < edges.GetCount();) {
        GFXLODEdge& e = edges[i];
        if (e.iTo == o) e.iTo = t;
        if (e.iFrom == o) {
            if (!tOnBorder) {
                e.iFrom = t;
            } else if (!Contains(border, e.iTo)) {
                e = GFXLODEdge{e.iTo, t};
            } else {
                edges.RemoveAt(i, 1);
                continue;
            }
        }
        ++i;
    }
    // When t is off the border, the collapsed edge itself has become t→t and goes here.
    for (uint32_t i = 0; i < edges.GetCount();) {
        if (edges[i].iFrom == t && edges[i].iTo == t)
            edges.RemoveAt(i, 1);
        else
            ++i;
    }
    removed.RemoveAll(false);
    const uint32_t whole = indices.GetCount() - indices.GetCount() % 3;
    for (uint32_t k = 0; k < whole; k += 3) {
        const uint32_t c0 = indices[k], c1 = indices[k + 1], c2 = indices[k + 2];
        uint32_t other;
        if (c0 == t && c1 == t)
            other = c2;
        else if (c1 == t && c2 == t)
            other = c0;
        else if (c0 == t && c2 == t)
            other = c1;
        else
            continue;
        removed.Add(k);
        // Two sides of the flattened triangle now coincide: after 9→4, triangle (9,4,7) has turned
        // both 9→7 and 4→7 into 4→7. Every copy is dropped.
        for (uint32_t i = 0; i < edges.GetCount();) {
            const GFXLODEdge& e = edges[i];
            if ((e.iFrom == t && e.iTo == other) || (e.iFrom == other && e.iTo == t))
                edges.RemoveAt(i, 1);
            else
                ++i;
        }
    }
    // Runs from the back so that earlier starts stay valid: with 3 and 12, removing 3 first would
    // shift the second triangle to 9.
    for (uint32_t r = removed.GetCount(); r-- > 0;) indices.RemoveAt(removed[r], 3);
    return !removed.IsEmpty();
}

// Here keep is the fraction of triangles to retain, and threshold is handed on to AddLOD. The
// result tells whether collapsable edges remain for further reduction.
bool GFXMeshSubset::GenerateLOD(float threshold, float keep) {
    if (!pVB || !HasPositionAndNormal(pVB)) return false;
    if (!pIB) {
        BuildIB();
        OptimizeIB();
    }
    // Scores use the current geometry.
    ComputeBoundingBox();
    EdgeList edges;
    IndexList border, indices, removed;
    if (!FindCollapsableEdgeList(edges, border)) return false;
    const uint32_t n = pIB->GetIndexCount();
    if (!pIB->Lock(GFXIndexBuffer::kLockRead, 0, 0, GFXIndexBuffer::kLockOptionNone)) return false;
    if (n && indices.AddEmpty(n, false) == indices.kInvalidIndex) {
        pIB->Unlock();
        return false;
    }
    for (uint32_t k = 0; k < n; ++k) indices[k] = GFXReadIndex(pIB->GetLockedData(), pIB->GetIndexSize(), k);
    pIB->Unlock();

    // Triangles to remove: 300 indices with keep at 0.25 give 0.75 * 300 / 3 = 75. A negative
    // share is clamped because converting it to unsigned would be undefined.
    const float share = (1.0f - keep) * float(n) * 0.33333334f;
    const uint32_t target = share > 0.0f ? uint32_t(share) : 0u;
    uint32_t total = 0;
    if (pVB->Lock(GFXVertexBuffer::kLockRead, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        const uint8_t* vertices = pVB->GetLockedData();
        for (;;) {
            const bool collapsed = CollapseEdge(edges, border, indices, vertices, removed);
            total += removed.GetCount();
            // Tested after the collapse, so one is tried even with a target of 0, and the total
            // can pass the target when a collapse drops several triangles.
            if (edges.IsEmpty() || !collapsed || total >= target) break;
        }
        pVB->Unlock();
    }
    if (!indices.IsEmpty()) {
        GFXIndexBuffer* level = nullptr;
        if (GFXIndexBuffer::Create(4, GFXIndexBuffer::kUsageStatic, indices.GetCount(), &level) &&
            level->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
            std::memcpy(level->GetLockedData(), indices.GetItems(), size_t(indices.GetCount()) * 4);
            level->Unlock();
            level->Optimize();
            AddLOD(level, threshold);
        }
        if (level) level->Release();
        // Dividing by n is possible because a non-empty edge list needs at least two triangles.
        Log::MessageF(Log::kNone, "%d faces removed ( %d%% left )", int(total),
                      int(float(indices.GetCount()) / float(n) * 100.0f));
    }
    iFlags |= kFlagLOD;
    return !edges.IsEmpty();
}

}  // namespace EngineCore
}  // namespace Tarvex
