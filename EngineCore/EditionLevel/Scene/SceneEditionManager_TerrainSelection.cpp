// SceneEditionManager: the terrain and navigation selection sets, road point
// codes, the sphere around the selection and the rectangle selection.
//
// Indices and codes come from the host and may be stale (a chunk, road or node
// removed since): everything that follows one into the terrain or the
// navigation mesh checks it first and skips what it does not name.
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"

#include <algorithm>
#include <functional>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Keeps the selected terrain chunks, road points and navigation nodes as sets of plain numbers,
// and applies a screen rectangle to whichever kind the selection filter names. A road point is
// packed into one 32-bit code, which FindRoadPoint turns back into a position after checking each
// level. Navigation nodes also carry a mark of their own that has to change together with the set.
// The bounding sphere draws on all these sets and on the selected objects, leaving out chunks,
// nodes and points that no longer exist.
constexpr uint32_t kLayerShift = 20;
constexpr uint32_t kRoadShift = 8;
// The limits match the shifts: 12 bits for the layer, 12 for the road and 8 for the point.
// Changing one means changing its shift and the masks in DecodeTerrainRoadPoint as well.
constexpr uint32_t kMaxRoadLayers = 4096;
constexpr uint32_t kMaxRoads = 4096;
constexpr uint32_t kMaxPoints = 256;

// Grows the sphere to hold the other one (through their common box).
void Merge(Sphere& s, const Vector3& centre, float radius) {
    const Vector3 low(std::min(centre.x - radius, s.vCenter.x - s.fRadius),
                      std::min(centre.y - radius, s.vCenter.y - s.fRadius),
                      std::min(centre.z - radius, s.vCenter.z - s.fRadius));
    const Vector3 high(std::max(centre.x + radius, s.vCenter.x + s.fRadius),
                       std::max(centre.y + radius, s.vCenter.y + s.fRadius),
                       std::max(centre.z + radius, s.vCenter.z + s.fRadius));
    s.vCenter = (low + high) * 0.5f;
    const Vector3 half = (high - low) * 0.5f;
    // The radius is half the longest side of the common box. A unit sphere at the origin merged
    // with one at x = 4 spans -1 to 5 in x, giving centre x = 2 and radius 3.
    s.fRadius = std::max(half.x, std::max(half.y, half.z));
}

// Only the radius grows here; the centre stays where it is.
void Reach(Sphere& s, const Vector3& p) { s.fRadius = std::max(s.fRadius, (p - s.vCenter).GetLength()); }

}  // namespace

// What the rectangle selection lets in: inside the camera's frustum, strictly
// between the near and far planes and strictly inside the rectangle.
struct SceneEditionManager::RectangleTest {
    // The camera's data is borrowed, so a test must not outlive the camera it was made from.
    const ObjectCameraAttributes* pCamera;
    float fMinX, fMaxX, fMinY, fMaxY;

    bool Passes(const Vector3& p) const {
        for (const Plane& plane : pCamera->oFrustum.aPlanes)
            if (!(plane.Evaluate(p) >= 0.0f)) return false;
        const Vector3 q = pCamera->mViewProjection.TransformVector44(p);
        // The rectangle must be given in the same projected coordinates as q. Because the
        // comparisons are strict, a rectangle without width or height lets nothing in.
        return q.z > 0.0f && q.z < 1.0f && q.x > fMinX && q.x < fMaxX && q.y > fMinY && q.y < fMaxY;
    }
};

// ---------------------------------------------------------------------------
// Sets

void SceneEditionManager::SetTerrainChunkSelected(uint32_t chunk, bool select, bool withoutCheck) {
    // Skipping the search is for callers that know the chunk is not in the set. A chunk added
    // twice would need two removals, since Set takes out one entry at a time.
    if (select && withoutCheck && chunk != kNone)
        aSelectedChunks.Add(chunk);
    else
        Set(aSelectedChunks, chunk, select);
}

void SceneEditionManager::ClearNavigationNodeSelection() {
    SceneNavigationManager* nav = pScene ? pScene->GetNavigationManager() : nullptr;
    // Marks are cleared through the set, so this must run before it is emptied. The set is emptied
    // even when there is no navigation manager.
    if (nav)
        for (uint32_t index : aSelectedNodes)
            if (SceneNavigationManager::Node* node = nav->GetNode(index))
                node->iSelection &= uint8_t(~SceneNavigationManager::kNodeSelected);
    aSelectedNodes.RemoveAll(false);
}

// ---------------------------------------------------------------------------
// Road points

uint32_t SceneEditionManager::EncodeTerrainRoadPoint(uint32_t layer, uint32_t road, uint32_t point) {
    // Without the check a part would spill into the next field: point 256 of road 0 would read
    // back as point 0 of road 1.
    if (layer >= kMaxRoadLayers || road >= kMaxRoads || point >= kMaxPoints) return kNone;
    // Layer 3, road 5, point 7 gives 3145728 + 1280 + 7 = 3147015.
    return layer << kLayerShift | road << kRoadShift | point;
}

void SceneEditionManager::DecodeTerrainRoadPoint(uint32_t code, uint32_t& layer, uint32_t& road, uint32_t& point) {
    point = code & 0xFF;
    road = (code >> kRoadShift) & 0xFFF;
    // No mask is needed, as shifting a 32-bit code right by 20 leaves just the 12 layer bits.
    layer = code >> kLayerShift;
}

uint32_t SceneEditionManager::GetLastSelectedTerrainRoadPoint() const {
    const uint32_t n = aSelectedRoadPoints.GetCount();
    return n ? aSelectedRoadPoints[n - 1] : kNone;
}

const Vector3* SceneEditionManager::FindRoadPoint(uint32_t code) const {
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    if (!terrain || code == kNone) return nullptr;
    uint32_t l, r, p;
    DecodeTerrainRoadPoint(code, l, r, p);
    const TerrainRoadLayer* layer = terrain->GetRoadLayerAt(l);
    const Curve3* road = layer ? layer->GetCurveAt(r) : nullptr;
    // The pointer leads into the road's own points, so it should be used before that road is
    // edited.
    return road && p < road->GetPointCount() ? &road->GetPointAt(p) : nullptr;
}

Vector3 SceneEditionManager::GetSelectedTerrainRoadPointPositionAt(uint32_t i) const {
    const Vector3* p = FindRoadPoint(GetSelectedTerrainRoadPointAt(i));
    // A stale or missing point gives a default Vector3, which the caller cannot tell from a real
    // point at that position.
    return p ? *p : Vector3();
}

Vector3 SceneEditionManager::GetLastSelectedTerrainRoadPointPosition() const {
    const Vector3* p = FindRoadPoint(GetLastSelectedTerrainRoadPoint());
    return p ? *p : Vector3();
}

void SceneEditionManager::DeleteSelectedTerrainRoadPoints() {
    Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    // Highest codes first, so that no removal moves a point still to be removed.
    std::sort(aSelectedRoadPoints.begin(), aSelectedRoadPoints.end(), std::greater<uint32_t>());
    for (uint32_t code : aSelectedRoadPoints) {
        // A code is found only when there is a terrain, so the pointer is not null past this
        // check.
        if (!FindRoadPoint(code)) continue;
        uint32_t l, r, p;
        DecodeTerrainRoadPoint(code, l, r, p);
        terrain->RemoveRoadLayerCurvePointAt(l, r, p);
        const Curve3* road = terrain->GetRoadLayerAt(l)->GetCurveAt(r);
        // A road that has lost its last point is removed as well. The roads that slide down have
        // higher codes and were dealt with earlier.
        if (road && road->GetPointCount() == 0) terrain->RemoveRoadLayerCurveAt(l, r);
    }
    aSelectedRoadPoints.RemoveAll(false);
}

// ---------------------------------------------------------------------------
// The sphere around the selection

bool SceneEditionManager::ComputeSelectionBoundingSphere(Sphere& sphere) const {
    // Works in two passes: the first averages the centres of everything that still exists, the
    // second grows a sphere from that average. Both passes must skip the same stale entries.
    const SceneNavigationManager* nav = pScene ? pScene->GetNavigationManager() : nullptr;
    const Terrain* terrain = pScene ? pScene->GetTerrain() : nullptr;
    const uint32_t chunkCount = terrain ? terrain->GetChunkCount() : 0;
    Vector3 sum;
    uint32_t used = 0;
    for (const Object* o : aSelectedObjects) {
        sum = sum + o->GetBoundingBox().GetCenter();
        ++used;
    }
    for (uint32_t index : aSelectedNodes)
        if (const SceneNavigationManager::Node* node = nav ? nav->GetNode(index) : nullptr) {
            sum = sum + node->vPosition;
            ++used;
        }
    for (uint32_t chunk : aSelectedChunks)
        if (chunk < chunkCount) {
            sum = sum + terrain->GetChunkBoundingBox(chunk).GetCenter();
            ++used;
        }
    for (uint32_t code : aSelectedRoadPoints)
        if (const Vector3* p = FindRoadPoint(code)) {
            sum = sum + *p;
            ++used;
        }
    // With nothing to enclose, the caller's sphere stays untouched and the division by used is
    // avoided.
    if (used == 0) return false;
    Sphere s(sum * (1.0f / float(used)), 0.0f);
    for (const Object* o : aSelectedObjects) Merge(s, o->GetBoundingSphere().vCenter, o->GetBoundingSphere().fRadius);
    for (uint32_t index : aSelectedNodes)
        if (const SceneNavigationManager::Node* node = nav ? nav->GetNode(index) : nullptr) Reach(s, node->vPosition);
    for (uint32_t chunk : aSelectedChunks)
        if (chunk < chunkCount) {
            const Box box = terrain->GetChunkBoundingBox(chunk);
            // Half the box diagonal reaches its corners: a flat 6 by 8 chunk has a diagonal of 10
            // and counts as a sphere of radius 5.
            Merge(s, box.GetCenter(), (box.vMax - box.vMin).GetLength() * 0.5f);
        }
    for (uint32_t code : aSelectedRoadPoints)
        if (const Vector3* p = FindRoadPoint(code)) Reach(s, *p);
    sphere = s;
    return true;
}

// ---------------------------------------------------------------------------
// Rectangle selection

void SceneEditionManager::ToggleInRectangleSelection() {
    Object* camera = pScene ? pScene->GetActiveCamera() : nullptr;
    const ObjectCameraAttributes* attributes = camera ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return;
    // Sorting the corners makes the drag direction irrelevant: a drag from x = 0.6 to 0.2 still
    // tests 0.2 to 0.6.
    const RectangleTest test{attributes, std::min(vRectangleStart.x, vRectangleEnd.x),
                             std::max(vRectangleStart.x, vRectangleEnd.x), std::min(vRectangleStart.y, vRectangleEnd.y),
                             std::max(vRectangleStart.y, vRectangleEnd.y)};
    const uint32_t filter = iSelectionFilter;
    if (filter <= kSelectOccluders) {
        // Filter n stands for type bit n - 1, so filter 3 gives 1 << 2 = 4. The order of the
        // filter values up to kSelectOccluders must therefore follow the type bits.
        ToggleObjectsInRectangle(filter == kSelectAllObjects ? uint32_t(Object::kTypeAll) : 1u << (filter - 1), test);
    } else if (filter == kSelectNavigationNodes) {
        SceneNavigationManager* nav = pScene->GetNavigationManager();
        for (uint32_t i = 0; nav && i < nav->GetNodeCount(); ++i) {
            SceneNavigationManager::Node& node = *nav->GetNode(i);
            if (!test.Passes(node.vPosition)) continue;
            // The node's mark decides the direction, and mark and set are then changed together.
            // Using Set rather than Toggle brings the set into line even if the two disagreed.
            if (node.iSelection & SceneNavigationManager::kNodeSelected) {
                node.iSelection &= uint8_t(~SceneNavigationManager::kNodeSelected);
                Set(aSelectedNodes, i, false);
            } else {
                node.iSelection |= SceneNavigationManager::kNodeSelected;
                Set(aSelectedNodes, i, true);
            }
        }
    } else if (filter == kSelectTerrainChunks) {
        const Terrain* terrain = pScene->GetTerrain();
        for (uint32_t i = 0; terrain && i < terrain->GetChunkCount(); ++i)
            if (test.Passes(terrain->GetChunkBoundingBox(i).GetCenter())) Toggle(aSelectedChunks, i);
    } else if (filter == kSelectTerrainRoadPoints) {
        const Terrain* terrain = pScene->GetTerrain();
        for (uint32_t l = 0; terrain && l < terrain->GetRoadLayerCount(); ++l) {
            const TerrainRoadLayer* layer = terrain->GetRoadLayerAt(l);
            for (uint32_t r = 0; r < layer->GetCurveCount(); ++r) {
                const Curve3* road = layer->GetCurveAt(r);
                for (uint32_t p = 0; p < road->GetPointCount(); ++p) {
                    const uint32_t code = EncodeTerrainRoadPoint(l, r, p);
                    // A point beyond the code limits, such as the 257th of a road, has no code and
                    // cannot be selected.
                    if (code != kNone && test.Passes(road->GetPointAt(p))) Toggle(aSelectedRoadPoints, code);
                }
            }
        }
    }
}

void SceneEditionManager::ToggleObjectsInRectangle(uint32_t type, const RectangleTest& test) {
    const Object* camera = pScene->GetActiveCamera();
    for (uint32_t i = 0; i < pScene->GetObjectCount(); ++i) {
        Object* o = pScene->GetObjectAt(i);
        if (!MatchesType(o, type, false) || o == camera || !(o->GetFlags() & Object::kFlagVisible)) continue;
        // A member of a hidden parent is passed over even when its own visible flag is set.
        if (o->GetParent() && !Renderer::IsVisible(o->GetParent())) continue;
        if (IsObjectOnFrozenLayer(o)) continue;
        // Either the box centre or the object's origin inside the rectangle is enough.
        // ToggleObjectSelection then applies the group and selection modes, so the object toggled
        // may be an ancestor.
        if (test.Passes(o->GetBoundingBox().GetCenter()) ||
            test.Passes(o->GetTransform().ComputeGlobalTranslation()))
            ToggleObjectSelection(o);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
