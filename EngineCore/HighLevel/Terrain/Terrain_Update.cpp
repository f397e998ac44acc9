// The terrain's per-frame update: the chunk tree's level of detail, then the
// vegetation instances of the chunks the camera may see, farthest chunk
// first and each chunk's anchors farthest first, faded out towards each
// layer's view distance.
#include <algorithm>
#include <cmath>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// 1/255 × 1/127: a scale byte times an axis byte gives a unit fraction.
constexpr float kAnchorScale = 3.0878495e-5f;

Vector3 GlobalTranslationOf(const Object* o) {
    const Transform& t = o->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
}

// Twice the bounding radius of a mesh layer's model mesh; false without one.
bool MeshInstanceSize(const TerrainVegetationLayer& layer, float& size) {
    const ObjectModel* model = layer.GetMeshModel();
    // A missing model, object, shape, instance or mesh all end in false with `size` untouched, and
    // the update then skips that layer.
    const Object* o = model ? model->GetDefaultObject() : nullptr;
    if (!o || !o->HasType(Object::kTypeShape) || !o->GetShapeAttributes()) return false;
    const ObjectMeshInstance* instance = o->GetShapeAttributes()->GetMeshInstance();
    const ObjectMesh* mesh = instance ? instance->GetMesh() : nullptr;
    if (!mesh) return false;
    size = 2.0f * mesh->GetBoundingSphere().fRadius;
    return true;
}

}  // namespace

// Follows the qsort convention with the order reversed: squared distances 400 and 100 give -1, so
// the farther entry comes first. The std::sort call below turns a negative result into "comes
// before".
int Terrain::ChunkSortFunc(const void* a, const void* b) {
    const float da = static_cast<const ChunkSortEntry*>(a)->fSquaredDistance;
    const float db = static_cast<const ChunkSortEntry*>(b)->fSquaredDistance;
    return da > db ? -1 : da < db ? 1 : 0;
}

void Terrain::Update(Object* camera) {
    if (!camera) return;
    oChunkTree.Update(camera);
    if (aVegetationLayers.IsEmpty()) return;
    // Emptied before the camera's attributes are checked, so an object that is no camera leaves no
    // instances from the previous frame behind.
    for (TerrainVegetationLayer* layer : aVegetationLayers) layer->aVisibleInstances.RemoveAll(false);
    const ObjectCameraAttributes* attributes =
        camera->HasType(Object::kTypeCamera) ? camera->GetCameraAttributes() : nullptr;
    if (!attributes) return;
    const Frustum& frustum = attributes->oFrustum;
    const Vector3 C = GlobalTranslationOf(camera);
    const SceneSectorManager* sectors = pScene ? pScene->GetSectorManager() : nullptr;
    const uint32_t cameraSector = sectors ? sectors->FindSector(C) : Object::kNoSector;

    aVisibleChunks.RemoveAll(false);
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i) {
        const TerrainChunk& chunk = *aChunks[i];
        const Object* o = chunk.GetObject();
        if (!o) continue;
        // Without a scene or a sector manager this test is left out and the frustum alone decides.
        if (sectors && !sectors->IsSectorVisibleFrom(o->GetSectorIndex(), cameraSector)) continue;
        const int test = frustum.Intersect(Box(chunk.vBoxMin, chunk.vBoxMax));
        if (test == 0) continue;
        ChunkSortEntry e;
        e.fSquaredDistance = (GlobalTranslationOf(o) - C).GetSquaredLength();
        // Result 2 is taken as wholly inside the frustum and spares this chunk's anchors the plane
        // tests. Other non-zero results keep them.
        e.iFlags = test == 2 ? 2u : 0u;
        e.iChunk = i;
        aVisibleChunks.Add(e);
    }
    std::sort(aVisibleChunks.begin(), aVisibleChunks.end(),
              [](const ChunkSortEntry& a, const ChunkSortEntry& b) { return ChunkSortFunc(&a, &b) < 0; });

    for (const ChunkSortEntry& e : aVisibleChunks) {
        TerrainChunk& chunk = *aChunks[e.iChunk];
        const Vector3 P = GlobalTranslationOf(chunk.GetObject());
        const bool inside = (e.iFlags & 2) != 0;
        const float halfDiagonal = 0.5f * (chunk.vBoxMax - chunk.vBoxMin).GetLength();
        // Distance to the chunk's origin less half the box diagonal, not below zero. An origin 100
        // away with a diagonal of 60 gives 70: a layer seen up to 50 is skipped, one seen up to 80
        // goes on to its anchors.
        float D = (C - P).GetLength() - halfDiagonal;
        if (D < 0.0f) D = 0.0f;
        for (uint32_t j = 0; j < chunk.oVegetationInfos.GetCount(); ++j) {
            const uint32_t key = chunk.oVegetationInfos.GetKeyAt(j);
            // A host may have removed layers since the keys were checked.
            if (key >= aVegetationLayers.GetCount()) continue;
            TerrainVegetationLayer& L = *aVegetationLayers[key];
            // Fading starts at half the squared view distance. For V = 100, H is 5000, so
            // instances are full up to about 70.7 and gone at 100.
            const float V = L.fViewDistance, V2 = V * V, H = V2 * 0.5f;
            const float K = std::fabs(H) < 1e-6f ? 0.0f : 1.0f / H;
            float S = 0.0f;
            if (L.iType == TerrainVegetationLayer::kTypeGrass)
                S = 2.0f * L.vGrassSize.GetLength();
            else if (!MeshInstanceSize(L, S))
                continue;
            if (D > V) continue;
            // Must come before the loop, which takes the anchors in the order it finds them and
            // adds the instances in that same order.
            chunk.UpdateVegetationLayer(C, j);
            const float w = L.vGrassSize.x, h = L.vGrassSize.y;
            for (const TerrainChunk::EntityAnchor& a : chunk.oVegetationInfos.GetValueAt(j).aAnchors) {
                const Vector3 Q = P + a.vPosition;
                const float d2 = (C - Q).GetSquaredLength();
                if (d2 > V2) continue;
                if (!inside) {
                    bool out = false;
                    // S is the margin that keeps an instance whose origin is just outside but
                    // whose body may reach in. With S = 2, a plane value of -1.5 stays and -3 is
                    // dropped.
                    for (const Plane& p : frustum.aPlanes) out |= p.a * Q.x + p.b * Q.y + p.c * Q.z + p.d < -S;
                    if (out) continue;
                }
                const uint32_t color = a.oColor.GetValue();
                // The anchor colour's low byte holds its scale. A byte of 255 with an axis byte of
                // 127 gives a factor of 1, which is then multiplied by the layer's width or
                // height.
                const float s = float(color & 0xFFu) * kAnchorScale, sx = s * w, sy = s * h;
                // With H = 5000 and d2 = 7500 this is (-2500 / 5000 + 1) * 255 = 127.5, stored as
                // 127.
                const float f = d2 <= H ? 255.0f : ((H - d2) * K + 1.0f) * 255.0f;
                // Clamped before the conversion, because turning a negative float into an unsigned
                // integer is undefined. NaN becomes 0.
                const uint32_t fade = f >= 255.0f ? 255u : f > 0.0f ? uint32_t(f) : 0u;
                GFXEntityAnchor instance;
                const int8_t* x = a.aAxes;
                float(&m)[4][4] = instance.oTransform.m;
                const float scales[3] = {sx, sy, sx};
                for (int r = 0; r < 3; ++r) {
                    // Row r takes axis bytes 3r to 3r + 2. The first and third axes are scaled by
                    // width and the second by height; the position goes into the fourth row.
                    for (int c = 0; c < 3; ++c) m[r][c] = float(x[3 * r + c]) * scales[r];
                    m[r][3] = 0.0f;
                }
                m[3][0] = Q.x;
                m[3][1] = Q.y;
                m[3][2] = Q.z;
                m[3][3] = 1.0f;
                // The fade replaces the scale byte, which is already worked into the matrix; the
                // upper 24 bits pass through unchanged.
                instance.oColor = GFXColor((color & 0xFFFFFF00u) | fade);
                L.aVisibleInstances.Add(instance);
            }
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
