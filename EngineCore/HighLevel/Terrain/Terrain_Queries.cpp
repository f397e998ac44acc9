// The terrain's read-only questions: which chunk holds or lies nearest to a
// point, a chunk's eight grid neighbours, where a ray meets the drawn ground,
// the nearest point of a road, a circle laid on the ground and the resources
// and object models the terrain refers to.
#include <cmath>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The largest finite float. The searches below start from it and accept only strictly smaller
// values, so an infinite or NaN distance is never taken as the nearest.
constexpr float kLargest = 3.4028235e38f;
// A road scan evaluates at most this many positions per pass; a longer curve
// takes a coarser first step (the refinement still reaches the precision).
constexpr float kMaxScanSteps = 65536.0f;

// Inside [min, max] on every axis, faces included; NaN is outside.
bool Inside(const Vector3& p, const Vector3& lo, const Vector3& hi) {
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// A transform with a parent has its global translation computed; one without is simply read. `o`
// must not be null, so callers test it first.
Vector3 GlobalTranslation(const Object* o) {
    const Transform& t = o->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
}

// A null at any link of the chain from object to mesh ends in null, so callers need a single test.
// The type is checked before the shape attributes are used.
const ObjectMesh* MeshOf(const Object* o) {
    if (!o || !o->HasType(Object::kTypeShape)) return nullptr;
    const ObjectShapeAttributes* shape = o->GetShapeAttributes();
    const ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    return instance ? instance->GetMesh() : nullptr;
}

bool Named(const String& s) { return s.GetCharCount() > 0; }

// Where `offset` falls along `extent`, from 0 to 1; 0 when that is no number.
float CellFraction(float offset, float extent) {
    // A flat extent would mean dividing by almost zero, so everything on it counts as position 0.
    if (std::fabs(extent) < 1e-6f) return 0.0f;
    const float f = offset / extent;
    // Written as a negated comparison so that NaN also ends up as 0. An offset of 25 along 100
    // gives 0.25, and -5 gives 0.
    if (!(f > 0.0f)) return 0.0f;
    return f < 1.0f ? f : 1.0f;
}

// Returns what AddIfNotPresent reports, so callers can OR the results together. A null texture is
// skipped, as is an unmodified one when only modified ones are wanted.
bool AddTexture(Array<ResourceRef, kMemTagDefault>& list, const GFXTexture* t, bool onlyModified) {
    if (!t || (onlyModified && !t->HasBeenModified())) return false;
    return ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, t->GetName()));
}

}  // namespace

// Finds the cell by arithmetic instead of searching, then lets that chunk's own box decide.
// `index` is written only on success.
bool Terrain::GetContainingChunk(uint32_t& index, const Vector3& p, bool ignoreHeight) const {
    Vector3 q = p;
    // The middle height always passes the vertical test of a valid box, which leaves x and z to
    // decide. The same is done with the chunk's box below.
    if (ignoreHeight) q.y = (oBox.vMin.y + oBox.vMax.y) * 0.5f;
    if (!Inside(q, oBox.vMin, oBox.vMax)) return false;
    const float w = oBox.vMax.x - oBox.vMin.x, d = oBox.vMax.z - oBox.vMin.z;
    // A box a damaged block made endless gives inf / inf: such a point, like
    // one on a flat box, falls in the first column or row, never in an
    // integer made of a NaN.
    const float u = CellFraction(p.x - oBox.vMin.x, w), v = CellFraction(p.z - oBox.vMin.z, d);
    // Chunks are stored row by row, columns along x and rows along z. With 4 columns and 3 rows, u
    // = 0.6 and v = 0.5 give column 2 and row 1, hence chunk 1 * 4 + 2 = 6.
    const uint32_t column = uint32_t(u * float(iColumns)), row = uint32_t(v * float(iRows));
    const uint32_t at = (row * iColumns + column) & 0xFFFFu;
    const TerrainChunk* c = GetChunkAt(at);
    if (!c) return false;
    if (ignoreHeight) q.y = (c->vBoxMin.y + c->vBoxMax.y) * 0.5f;
    // The terrain's box may reach higher or lower than this chunk's, so a point inside the first
    // can still lie outside the second.
    if (!Inside(q, c->vBoxMin, c->vBoxMax)) return false;
    index = at;
    return true;
}

// Scans all chunks and measures to the position of each chunk's object, not to its box. Chunks
// without an object are passed over, a tie keeps the lower index, and `index` stays untouched when
// nothing is found.
bool Terrain::GetNearestChunk(uint32_t& index, const Vector3& p) const {
    float best = kLargest;
    bool found = false;
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i) {
        const Object* o = aChunks[i]->GetObject();
        if (!o) continue;
        const float d2 = (GlobalTranslation(o) - p).GetSquaredLength();
        if (d2 < best) {
            best = d2;
            index = i;
            found = true;
        }
    }
    return found;
}

// ---- Grid neighbours ----

bool Terrain::GetChunkSAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns;
    // South is one column back. The zero test comes first because a remainder by zero is
    // undefined. With 4 columns, chunk 5 gives 4, but chunk 4 has none: 3 ends the row before.
    if (!C || a == 0 || a % C == 0) return false;
    out = a - 1;
    return true;
}
bool Terrain::GetChunkNAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns, N = aChunks.GetCount();
    // North is one column on, towards larger x. With 4 columns and 12 chunks, 6 gives 7, while 7
    // ends its row and has none.
    if (!C || !(a + 1 < N) || (a + 1) % C == 0) return false;
    out = a + 1;
    return true;
}
bool Terrain::GetChunkWAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns;
    // West is one row back. In the first row the unsigned subtraction would wrap to a huge index.
    if (!C || a < C) return false;
    out = a - C;
    return true;
}
bool Terrain::GetChunkEAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns, N = aChunks.GetCount();
    // East is one row on, towards larger z. The sum is made in 64 bits so that a large `a` cannot
    // wrap round and pass. With 4 columns and 12 chunks, 7 gives 11 and 8 gives none.
    if (!C || !(uint64_t(a) + C < N)) return false;
    out = a + C;
    return true;
}
bool Terrain::GetChunkNWAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns;
    // Both edges matter: with 4 columns, 6 gives 3, but 7 would give 4, which lies in its own row.
    if (!C || (a + 1) % C == 0 || a < C) return false;
    out = a - C + 1;
    return true;
}
bool Terrain::GetChunkSWAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns;
    // With 4 columns, 6 gives 1. Chunk 4 is refused by the column test, since 4 - 4 - 1 would wrap
    // below zero.
    if (!C || a < C || a % C == 0) return false;
    out = a - C - 1;
    return true;
}
bool Terrain::GetChunkNEAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns, N = aChunks.GetCount();
    // The count alone is not enough: with 4 columns and 12 chunks, 3 would give 8, which exists
    // but lies two rows on. Chunk 6 correctly gives 11.
    if (!C || !(uint64_t(a) + C + 1 < N) || (a + 1) % C == 0) return false;
    out = a + C + 1;
    return true;
}
bool Terrain::GetChunkSEAdjacentChunk(uint32_t a, uint32_t& out) const {
    const uint32_t C = iColumns, N = aChunks.GetCount();
    // Here the column test catches chunk 8 of 12 in 4 columns: 8 + 4 - 1 = 11 exists, yet is in
    // the same row. Chunk 6 gives 9.
    if (!C || !(uint64_t(a) + C - 1 < N) || a % C == 0) return false;
    out = a + C - 1;
    return true;
}

// ---- Rays, roads and circles ----

bool Terrain::SearchNearestActiveNodeIntersection(const Ray3& ray, float* squaredDistance) const {
    Vector3 direction = ray.GetDirection();
    // The direction serves only the steepness test below. A ray of almost no length gets a zero
    // direction, which avoids normalising it and never counts as vertical.
    if (direction.GetSquaredLength() <= 1e-10f)
        direction = Vector3(0, 0, 0);
    else
        direction.Normalize();
    // True within about 8 degrees of straight up or down. The loop then settles for the first node
    // hit and does not compare the rest.
    const bool nearVertical = std::fabs(direction.y) > 0.99f;
    const uint32_t active = oChunkTree.GetActiveNodeCount();
    if (!active) return false;
    float nearest = kLargest;
    bool hit = false;
    Array<uint32_t, kMemTagDefault> subsets;
    Array<float, kMemTagDefault> distances;
    for (uint32_t i = 0; i < active; ++i) {
        const uint32_t node = oChunkTree.GetActiveNodeAt(i).iNode;
        if (node >= oChunkTree.GetNodeCount()) continue;
        const Object* o = oChunkTree.GetNodeAt(node).pObject;
        const ObjectMesh* mesh = MeshOf(o);
        if (!mesh) continue;
        // The ray is moved into the mesh's space by translation alone, which leaves distances
        // along it unchanged. Rotation or scale of the node's object is not applied.
        const Vector3 origin = GlobalTranslation(o);
        subsets.RemoveAll(false);
        distances.RemoveAll(false);
        if (!mesh->SearchIntersectingSubsets(Ray3(ray.vStart - origin, ray.vEnd - origin), subsets, &distances,
                                             nullptr))
            continue;
        for (float d : distances)
            if (d < nearest) nearest = d;
        // Written after each node that is hit, with the smallest distance so far, so the early
        // return below leaves a value too. Without a hit the caller's variable is not touched.
        if (squaredDistance) *squaredDistance = nearest;
        hit = true;
        if (nearVertical) return true;
    }
    return hit;
}

bool Terrain::FindClosestRoad(const Vector3& p, uint32_t& layer, uint32_t& curve, Vector3& closest, float precision,
                              bool ignoreHeight) const {
    // Set before any test, so every failing return leaves kNone in both indices and the largest
    // float in each coordinate.
    layer = curve = kNone;
    closest = Vector3(kLargest, kLargest, kLargest);
    if (aRoadLayers.IsEmpty()) return false;
    // A negative or NaN precision would never satisfy the test that ends the refinement. The
    // negated comparison catches NaN as well.
    if (!(precision > 0.0f) || !std::isfinite(precision)) {
        Log::WarningF(Log::kNone, "Terrain : road search precision %g refused (positive and finite)",
                      double(precision));
        return false;
    }
    float best = kLargest;
    bool found = false;
    for (uint32_t l = 0; l < aRoadLayers.GetCount(); ++l) {
        const TerrainRoadLayer& road = *aRoadLayers[l];
        if (road.IsHidden()) continue;
        for (uint32_t k = 0; k < road.GetCurveCount(); ++k) {
            const Curve3& c = *road.GetCurveAt(k);
            const uint32_t n = c.GetPointCount();
            if (n < 2) continue;
            float L = 0.0f;
            // The length is that of the straight lines between control points. It only scales the
            // scan: m runs from 0 to L, and m / L from 0 to 1.
            for (uint32_t i = 1; i < n; ++i) L += (c.GetPointAt(i) - c.GetPointAt(i - 1)).GetLength();
            // No length: the parameter would divide by zero.
            if (!(L > 0.0f) || !std::isfinite(L)) continue;
            // The first step is 1 / (n - 1), raised to the precision if that is larger, then to L
            // / 65536 if the scan would be too long. With 5 points, L = 200 and precision 0.1 it
            // is 0.25, so the first pass takes 801 positions.
            float s = 1.0f / float(n - 1);
            if (precision > s) s = precision;
            if (L / s > kMaxScanSteps) s = L / kMaxScanSteps;
            float start = 0.0f, end = L, b = 0.0f;
            for (;;) {
                // Positions counted in steps: a step too small to move m ends the scan.
                for (uint32_t step = 0;; ++step) {
                    const float m = start + float(step) * s;
                    if (!(m <= end) || float(step) > 2.0f * kMaxScanSteps) break;
                    const Vector3 at = c.Evaluate(m / L);
                    Vector3 d = at - p;
                    // Only the difference is flattened; `closest` still receives the road's real
                    // height.
                    if (ignoreHeight) d.y = 0.0f;
                    const float d2 = d.GetSquaredLength();
                    // `best` is carried over from earlier curves and layers, so a later curve
                    // replaces the result only when strictly nearer.
                    if (d2 < best) {
                        best = d2;
                        layer = l;
                        curve = k;
                        closest = at;
                        b = m;
                        found = true;
                    }
                }
                // The next pass covers one old step either side of b, clamped to the curve, so
                // both ends must be set before s is halved. With b = 10 and s = 0.25 it scans 9.75
                // to 10.25 in steps of 0.125.
                end = b + s < L ? b + s : L;
                start = b - s > 0.0f ? b - s : 0.0f;
                s *= 0.5f;
                // Ends once the step just used was no larger than the precision. From 0.25 with
                // precision 0.1, passes run at 0.25, 0.125 and 0.0625.
                if (s <= precision * 0.5f) break;
            }
        }
    }
    return found;
}

bool Terrain::SearchActiveNodeProjectedCirclePoints(const Vector3& centre, float radius, uint32_t count,
                                                    Array<Vector3, kMemTagDefault>& points) const {
    if (count < 3) return false;
    for (uint32_t i = 0; i < count; ++i) {
        // The points start on the +x side and turn towards +z; a count of 4 puts them at 0, 90,
        // 180 and 270 degrees. They are appended to whatever the array already holds.
        const float angle = float(i) * 6.2831855f / float(count);
        const float x = centre.x + radius * std::cos(angle), z = centre.z + radius * std::sin(angle);
        float y = centre.y;
        // Where no ground height is found the point takes the centre's height, whatever the failed
        // call left in y. The function still returns true.
        if (!GetHeight(x, z, y)) y = centre.y;
        points.Add(Vector3(x, y, z));
    }
    return true;
}

// ---- References ----

bool Terrain::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                        bool onlyModified, bool skipEditingData) const {
    const bool all = type == Resource::kTypeAll;
    const bool textures = all || type == Resource::kTypeTexture;
    bool added = false;
    if (textures) {
        for (uint32_t r = 0; r < oChunkTree.GetRootCount(); ++r) {
            const uint32_t root = oChunkTree.GetRootAt(r);
            if (root >= oChunkTree.GetNodeCount()) continue;
            const TerrainChunkTree::Node& node = oChunkTree.GetNodeAt(root);
            added |= AddTexture(list, node.pAlbedoTexture, onlyModified);
            added |= AddTexture(list, node.pNormalTexture, onlyModified);
            added |= AddTexture(list, node.pLightTexture, onlyModified);
        }
    }
    // These maps are known here by name only, with no texture object to ask about changes, so a
    // search for modified resources leaves them out. Root nodes are skipped, their textures having
    // been offered above.
    if (textures && !onlyModified && !(iFlags & kFlagNoNodeTextureReferences)) {
        for (uint32_t i = 0; i < oChunkTree.GetNodeCount(); ++i) {
            const TerrainChunkTree::Node& node = oChunkTree.GetNodeAt(i);
            if (node.iParent == TerrainChunkTree::kNone) continue;
            for (const String* name : {&node.sAlbedoMapName, &node.sNormalMapName, &node.sLightMapName})
                if (Named(*name)) added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, *name));
        }
    }
    if (!skipEditingData) {
        if (all || type == Resource::kTypeHeightMap) {
            for (const GeometryModifier* m : aModifiers)
                for (const Resource* r : m->aResources)
                    if (r && (!onlyModified || r->HasBeenModified()))
                        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeHeightMap, r->GetName()));
        }
        if (textures && !onlyModified) {
            for (const TerrainMaterialLayer* m : aMaterialLayers)
                for (const String* name : {&m->sAlbedoMapName, &m->sNormalMapName})
                    if (Named(*name))
                        added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, *name));
        }
    }
    // Vegetation is searched whatever skipEditingData says. A mesh layer passes the requested type
    // on to its model, which adds its own references.
    for (const TerrainVegetationLayer* v : aVegetationLayers) {
        if (v->iType == TerrainVegetationLayer::kTypeGrass) {
            const Resource* t = v->GetGrassTexture();
            if (textures && t && (!onlyModified || t->HasBeenModified()))
                added |= ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, t->GetName()));
        } else if (v->iType == TerrainVegetationLayer::kTypeMesh && v->GetMeshModel()) {
            added |= v->GetMeshModel()->SearchReferencedResources(type, list, onlyModified, false);
        }
    }
    return added;
}

bool Terrain::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const {
    bool added = false;
    for (const TerrainVegetationLayer* v : aVegetationLayers) {
        ObjectModel* model = v->iType == TerrainVegetationLayer::kTypeMesh ? v->GetMeshModel() : nullptr;
        if (!model) continue;
        bool listed = false;
        for (const ObjectModel* m : list) listed |= m == model;
        // The result turns true only if the list really grew: Add can fail and return
        // kInvalidIndex.
        if (!listed && list.Add(model) != list.kInvalidIndex) added = true;
        // Asked even when the model was already listed, since models it refers to may still be
        // missing from the list.
        added |= model->SearchReferencedObjectModels(type, list);
    }
    return added;
}

}  // namespace EngineCore
}  // namespace Tarvex
