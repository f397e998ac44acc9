// TerrainChunkTree: the per-frame level of detail (the active nodes).
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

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

}  // namespace

float TerrainChunkTree::ComputeScreenSize(const Node& node) const {
    const Vector3 centre = node.oBox.GetCenter();
    const float d = (centre - vCameraPosition).GetLength();
    const float s = (node.oBox.vMax - node.oBox.vMin).GetLength();
    const float r = d >= kMinScreenSizeDistance ? s / d : 0.0f;
    const float m = r * fCameraScreenSizeFactor;
    return m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;  // NaN reads as 0
}

void TerrainChunkTree::AppendActiveNode(uint32_t index) {
    const Node& node = *aNodes[index];
    ActiveNode a;
    a.iNode = index;
    const Vector3 at = node.pObject ? GlobalPosition(node.pObject) : node.oBox.GetCenter();
    a.fSquaredDistance = (at - vCameraPosition).GetSquaredLength();
    if (!(a.fSquaredDistance <= FLT_MAX)) a.fSquaredDistance = FLT_MAX;  // NaN sorts last
    a.bInFrustum = oCameraFrustum.Intersect(node.oBox) != 0;
    a.pAlbedoTexture = node.pAlbedoTexture;
    a.pNormalTexture = node.pNormalTexture;
    a.pLightTexture = node.pLightTexture;
    aActiveNodes.Add(a);
}

int TerrainChunkTree::NodeSortFunc(const void* pa, const void* pb) {
    const ActiveNode& a = *static_cast<const ActiveNode*>(pa);
    const ActiveNode& b = *static_cast<const ActiveNode*>(pb);
    if (a.bInFrustum != b.bInFrustum) return a.bInFrustum ? -1 : 1;
    return a.fSquaredDistance < b.fSquaredDistance ? -1 : a.fSquaredDistance > b.fSquaredDistance ? 1 : 0;
}

void TerrainChunkTree::MarkLoaded(uint32_t index) {
    for (uint32_t at = index; at != kNone; at = aNodes[at]->iParent) aNodes[at]->bUnloaded = false;
}

void TerrainChunkTree::ForgetUnloadedMarks() {
    for (Node* node : aNodes) node->bUnloaded = false;
}

void TerrainChunkTree::UnloadResourcesRecursive(uint32_t index) {
    // A subtree unloaded before and not loaded since: nothing to do (this runs
    // every frame for every coarse node drawn).
    if (aNodes[index]->bUnloaded) {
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
    node.bUnloaded = true;
}

bool TerrainChunkTree::UpdateRecursive(uint32_t index) {
    const Node& node = *aNodes[index];
    if (ComputeScreenSize(node) < fNodeScreenSizeThreshold) return false;
    bool refined[4] = {false, false, false, false};
    bool any = false;
    if (!node.IsLeaf())
        for (int c = 0; c < 4; ++c) any = (refined[c] = UpdateRecursive(node.aChildren[c])) || any;
    if (any) {
        for (int c = 0; c < 4; ++c)
            if (!refined[c]) AppendActiveNode(node.aChildren[c]);
        return true;
    }
    AppendActiveNode(index);
    if (!node.IsLeaf())
        for (uint32_t child : node.aChildren) UnloadResourcesRecursive(child);
    return true;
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
    const uint32_t chunks = pTerrain->GetChunkCount();
    if (aActiveNodes.GetCapacity() < chunks) aActiveNodes.Grow(chunks - aActiveNodes.GetCapacity());
    for (uint32_t root : aRoots)
        if (!UpdateRecursive(root)) AppendActiveNode(root);
    std::sort(aActiveNodes.begin(), aActiveNodes.end(),
              [](const ActiveNode& a, const ActiveNode& b) { return NodeSortFunc(&a, &b) < 0; });

    if (!sPendingDownloadName.IsEmpty() && Kernel::GetInstance()->GetCacheFileStatus(sPendingDownloadName) >= 1.0f)
        sPendingDownloadName = String();
    ++iUpdatesSinceLastTextureLoad;
    if (aActiveNodes.IsEmpty()) {
        fLoadingProgress = 1.0f;
        return;
    }

    uint32_t missing = 0;
    for (uint32_t j = 0; j < aActiveNodes.GetCount(); ++j) {
        const uint32_t index = aActiveNodes[j].iNode;
        if (aNodes[index]->iFlags & kFlagMeshOutOfDate) BuildNodeMesh(index);
        if (TexturesReady(*aNodes[index])) continue;
        uint32_t next = ChooseBestTexturesAndUVsForActiveNode(j);
        if (next == kNone) {
            if (!CarriesTextures(index) || (aNodes[index]->iFlags & kFlagsUnavailable)) continue;
            next = index;
        }
        if (iUpdatesSinceLastTextureLoad >= iTextureLoadInterval && LoadNodeTextures(next))
            iUpdatesSinceLastTextureLoad = 0;
        else
            ++missing;
    }
    fLoadingProgress = 1.0f - float(missing) / float(aActiveNodes.GetCount());
}

}  // namespace EngineCore
}  // namespace Tarvex
