// TerrainChunkTree: the per-frame level of detail (the active nodes).
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Tarvex {
namespace EngineCore {

namespace {

Vector3 GlobalPosition(const Object* object) {
    const Transform& t = object->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
}

// Visible before not, then nearer first: the squared distance is never
// negative or NaN (NaN and infinity read as FLT_MAX), so its bits below the
// sign order as the float does (-0 reads as 0, its equal), and equal keys are
// exactly NodeSortFunc's ties. The key fills the high half of an order entry.
uint64_t ActiveSortKey(bool inFrustum, float squaredDistance) {
    assert(squaredDistance >= 0.0f && squaredDistance <= FLT_MAX);
    uint32_t bits;
    std::memcpy(&bits, &squaredDistance, sizeof bits);
    return uint64_t((inFrustum ? 0u : 0x80000000u) | (bits & 0x7FFFFFFFu)) << 32;
}

constexpr uint64_t kOrderNodeMask = 0xFFFFFFFFu;

}  // namespace

float TerrainChunkTree::ComputeScreenSize(const WalkMeasure& measure) const {
    const float d = (measure.vCentre - vCameraPosition).GetLength();
    const float r = d >= kMinScreenSizeDistance ? measure.fDiagonal / d : 0.0f;
    const float m = r * fCameraScreenSizeFactor;
    return m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;  // NaN reads as 0
}

uint32_t TerrainChunkTree::PassingChildren(const WalkNode& node) const {
    assert(node.aChildren[0] != kNone);
#if defined(__SSE2__)
    // ComputeScreenSize's steps lane by lane: the same operations in the same
    // order, each rounded as its scalar form is, so the same decisions.
    const __m128 x = _mm_sub_ps(_mm_loadu_ps(node.aChildX), _mm_set1_ps(vCameraPosition.x));
    const __m128 y = _mm_sub_ps(_mm_loadu_ps(node.aChildY), _mm_set1_ps(vCameraPosition.y));
    const __m128 z = _mm_sub_ps(_mm_loadu_ps(node.aChildZ), _mm_set1_ps(vCameraPosition.z));
    const __m128 d = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
    const __m128 r = _mm_and_ps(_mm_cmpge_ps(d, _mm_set1_ps(kMinScreenSizeDistance)),
                                _mm_div_ps(_mm_loadu_ps(node.aChildDiagonal), d));
    const __m128 m = _mm_mul_ps(r, _mm_set1_ps(fCameraScreenSizeFactor));
    const __m128 one = _mm_set1_ps(1.0f), below = _mm_cmplt_ps(m, one);
    const __m128 capped = _mm_or_ps(_mm_and_ps(below, m), _mm_andnot_ps(below, one));
    const __m128 size = _mm_and_ps(_mm_cmpgt_ps(m, _mm_setzero_ps()), capped);  // NaN reads as 0
    return uint32_t(_mm_movemask_ps(_mm_cmpnlt_ps(size, _mm_set1_ps(fNodeScreenSizeThreshold))));
#else
    uint32_t passing = 0;
    for (int c = 0; c < 4; ++c) {
        const WalkMeasure child{Vector3(node.aChildX[c], node.aChildY[c], node.aChildZ[c]), node.aChildDiagonal[c]};
        if (!(ComputeScreenSize(child) < fNodeScreenSizeThreshold)) passing |= 1u << c;
    }
    return passing;
#endif
}

TerrainChunkTree::WalkMeasure TerrainChunkTree::MakeWalkMeasure(const Node& node) {
    return WalkMeasure{node.oBox.GetCenter(), (node.oBox.vMax - node.oBox.vMin).GetLength()};
}

TerrainChunkTree::WalkNode TerrainChunkTree::MakeWalkNode(const Node& node) const {
    WalkNode w{};
    for (int c = 0; c < 4; ++c) {
        w.aChildren[c] = node.IsLeaf() ? kNone : node.aChildren[c];
        if (w.aChildren[c] == kNone) continue;
        const WalkMeasure child = MakeWalkMeasure(*aNodes[w.aChildren[c]]);
        w.aChildX[c] = child.vCentre.x;
        w.aChildY[c] = child.vCentre.y;
        w.aChildZ[c] = child.vCentre.z;
        w.aChildDiagonal[c] = child.fDiagonal;
    }
    return w;
}

bool TerrainChunkTree::RefreshWalkNodes() {
    // Sized once per set of nodes; without the memory no node is marked and
    // coarse nodes unload their whole subtrees again each update.
    if (aUnloadedMarks.GetCount() != aNodes.GetCount()) {
        aUnloadedMarks.RemoveAll(false);
        if (aUnloadedMarks.GetCapacity() >= aNodes.GetCount() ||
            aUnloadedMarks.Grow(aNodes.GetCount() - aUnloadedMarks.GetCapacity()))
            for (uint32_t i = 0; i < aNodes.GetCount(); ++i) aUnloadedMarks.Add(0);
    }
    if (aWalkNodes.GetCount() == aNodes.GetCount()) {
#ifndef NDEBUG
        // Boxes and children change only where the walk nodes are emptied.
        for (uint32_t i = 0; i < aNodes.GetCount(); ++i) {
            const WalkNode w = MakeWalkNode(*aNodes[i]);
            assert(std::memcmp(&w, &aWalkNodes[i], sizeof w) == 0);
        }
        assert(aRootMeasures.GetCount() == aRoots.GetCount());
        for (uint32_t r = 0; r < aRoots.GetCount(); ++r) {
            const WalkMeasure m = MakeWalkMeasure(*aNodes[aRoots[r]]);
            assert(std::memcmp(&m, &aRootMeasures[r], sizeof m) == 0);
        }
#endif
        return true;
    }
    aWalkNodes.RemoveAll(false);
    aRootMeasures.RemoveAll(false);
    if ((aWalkNodes.GetCapacity() < aNodes.GetCount() &&
         !aWalkNodes.Grow(aNodes.GetCount() - aWalkNodes.GetCapacity())) ||
        (aRootMeasures.GetCapacity() < aRoots.GetCount() &&
         !aRootMeasures.Grow(aRoots.GetCount() - aRootMeasures.GetCapacity()))) {
        aWalkNodes.RemoveAll(false);
        return false;
    }
    for (const Node* node : aNodes) aWalkNodes.Add(MakeWalkNode(*node));
    for (uint32_t root : aRoots) aRootMeasures.Add(MakeWalkMeasure(*aNodes[root]));
    return true;
}

void TerrainChunkTree::AppendActiveNode(uint32_t index) { aActiveOrder.Add(uint64_t(index)); }

int TerrainChunkTree::NodeSortFunc(const void* pa, const void* pb) {
    const ActiveNode& a = *static_cast<const ActiveNode*>(pa);
    const ActiveNode& b = *static_cast<const ActiveNode*>(pb);
    if (a.bInFrustum != b.bInFrustum) return a.bInFrustum ? -1 : 1;
    return a.fSquaredDistance < b.fSquaredDistance ? -1 : a.fSquaredDistance > b.fSquaredDistance ? 1 : 0;
}

void TerrainChunkTree::MarkLoaded(uint32_t index) {
    for (uint32_t at = index; at != kNone; at = aNodes[at]->iParent) SetUnloadedMark(at, false);
}

void TerrainChunkTree::ForgetUnloadedMarks() {
    for (uint8_t& mark : aUnloadedMarks) mark = 0;
}

void TerrainChunkTree::UnloadResourcesRecursive(uint32_t index) {
    // A subtree unloaded before and not loaded since: nothing to do (this runs
    // every frame for every coarse node drawn).
    if (IsMarkedUnloaded(index)) {
        aNodes[index]->iFlags |= kFlagMeshOutOfDate;
        return;
    }
    DestroyNodeMesh(index);
    UnloadNodeAlbedoTexture(index);
    UnloadNodeNormalTexture(index);
    UnloadNodeLightTexture(index);
    Node& node = *aNodes[index];
    if (!node.IsLeaf())
        for (uint32_t child : node.aChildren) UnloadResourcesRecursive(child);
    SetUnloadedMark(index, true);
}

void TerrainChunkTree::RefineRecursive(uint32_t index) {
    const WalkNode& node = aWalkNodes[index];
    const bool leaf = node.aChildren[0] == kNone;
    // The threshold tests have no side effects: testing the four children
    // first and then walking the ones that pass queues the nodes in the order
    // a walk testing each child on the way down would.
    const uint32_t refined = leaf ? 0 : PassingChildren(node);
    if (refined) {
        for (int c = 0; c < 4; ++c)
            if (refined & (1u << c)) RefineRecursive(node.aChildren[c]);
        for (int c = 0; c < 4; ++c)
            if (!(refined & (1u << c))) AppendActiveNode(node.aChildren[c]);
        return;
    }
    AppendActiveNode(index);
    if (leaf) return;
    // Most coarse nodes drawn find their children unloaded already, and then
    // leave those large nodes unread: the unload that marked a child took its
    // mesh and set its out-of-date flag, and a marked node drawn again gets
    // its mesh whatever its flags say meanwhile.
    for (uint32_t child : node.aChildren)
        if (!IsMarkedUnloaded(child)) UnloadResourcesRecursive(child);
}

void TerrainChunkTree::Update(Object* camera) {
    if (!pTerrain || !camera) return;
    vCameraPosition = GlobalPosition(camera);
    const ObjectCameraAttributes* lens = camera->HasType(Object::kTypeCamera) ? camera->GetCameraAttributes() : nullptr;
    if (lens) oCameraFrustum = lens->oFrustum;
    // Without a lens no node passes a threshold above 0.
    fCameraScreenSizeFactor = lens ? lens->fScreenSizeFactor : 0.0f;
    oTerrainBox = pTerrain->GetBoundingBox();

    const uint8_t quality = uint8_t(Kernel::GetInstance()->GetOption(Kernel::kOptionTerrainsQuality));
    if (quality != iTerrainQuality) {
        iTerrainQuality = quality;
        HandleVisualQualityChange();
    }

    aActiveNodes.RemoveAll(false);
    aActiveOrder.RemoveAll(false);
    const uint32_t chunks = pTerrain->GetChunkCount();
    if (aActiveNodes.GetCapacity() < chunks) aActiveNodes.Grow(chunks - aActiveNodes.GetCapacity());
    if (aActiveOrder.GetCapacity() < chunks) aActiveOrder.Grow(chunks - aActiveOrder.GetCapacity());
    if (!RefreshWalkNodes()) {
        fLoadingProgress = 0.0f;
        return;
    }
    for (uint32_t r = 0; r < aRoots.GetCount(); ++r) {
        if (!(ComputeScreenSize(aRootMeasures[r]) < fNodeScreenSizeThreshold))
            RefineRecursive(aRoots[r]);
        else
            AppendActiveNode(aRoots[r]);
    }
    // Sorted as small keyed entries (the same comparisons in the same order as
    // sorting the active nodes themselves, so the same order, ties included),
    // then the active nodes filled in that order.
    const FrustumPlanes planes(oCameraFrustum.aPlanes);
    for (uint64_t& entry : aActiveOrder) {
        const Node& node = *aNodes[uint32_t(entry)];
        const Vector3 at = node.pObject ? GlobalPosition(node.pObject) : node.oBox.GetCenter();
        float squaredDistance = (at - vCameraPosition).GetSquaredLength();
        if (!(squaredDistance <= FLT_MAX)) squaredDistance = FLT_MAX;  // NaN sorts last
        entry |= ActiveSortKey(planes.Intersect(node.oBox) != 0, squaredDistance);
    }
    std::sort(aActiveOrder.begin(), aActiveOrder.end(), [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });

    if (!sPendingDownloadName.IsEmpty() && Kernel::GetInstance()->GetCacheFileStatus(sPendingDownloadName) >= 1.0f)
        sPendingDownloadName = String();
    ++iUpdatesSinceLastTextureLoad;
    if (aActiveOrder.IsEmpty()) {
        fLoadingProgress = 1.0f;
        return;
    }

    // The active nodes filled in that order, each node's mesh and textures
    // seen to as it is added (what a node does reads no later active node).
    uint32_t missing = 0;
    for (const uint64_t entry : aActiveOrder) {
        const uint32_t index = uint32_t(entry & kOrderNodeMask);
        const Node& node = *aNodes[index];
        ActiveNode a;
        a.iNode = index;
        const uint32_t key = uint32_t(entry >> 32), bits = key & 0x7FFFFFFFu;
        std::memcpy(&a.fSquaredDistance, &bits, sizeof bits);
        a.bInFrustum = (key & 0x80000000u) == 0;
        a.pAlbedoTexture = node.pAlbedoTexture;
        a.pNormalTexture = node.pNormalTexture;
        a.pLightTexture = node.pLightTexture;
        const uint32_t j = aActiveNodes.Add(a);
        if (j == aActiveNodes.kInvalidIndex) continue;
        if ((node.iFlags & kFlagMeshOutOfDate) || IsMarkedUnloaded(index)) BuildNodeMesh(index);
        if (TexturesReady(node)) continue;
        uint32_t next = ChooseBestTexturesAndUVsForActiveNode(j);
        if (next == kNone) {
            if (!CarriesTextures(index) || (node.iFlags & kFlagsUnavailable)) continue;
            next = index;
        }
        if (iUpdatesSinceLastTextureLoad >= iTextureLoadInterval && LoadNodeTextures(next))
            iUpdatesSinceLastTextureLoad = 0;
        else
            ++missing;
    }
    if (aActiveNodes.IsEmpty()) {
        fLoadingProgress = 1.0f;
        return;
    }
    fLoadingProgress = 1.0f - float(missing) / float(aActiveNodes.GetCount());
}

}  // namespace EngineCore
}  // namespace Tarvex
