// TerrainChunkTree: node meshes and the height and normal queries.
//
// A node mesh is a grid of n × n cells (n the terrain's chunk size) whatever
// the node's width: vertex v(i, j) = i + j·(n + 1) sits at X = o + j·s and
// Z = o + i·s around the node object, s being the node width over n in whole
// units and o = −s·(n div 2). Four skirts of n + 1 vertices follow the grid,
// one per edge, hanging kSkirtDepth below it but never below the terrain.
#include <cassert>
#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A fraction kept inside [0, 1]; NaN reads as 0.
inline float Clamp01(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

// The whole cell of `f` (0 for NaN or below), at most `last`.
inline uint32_t Cell(float f, uint32_t last) {
    if (!(f > 0.0f)) return 0;
    return f < float(last) ? uint32_t(f) : last;
}

// Format 1: position, normal, texture coordinates.
struct MeshVertex {
    float p[3];
    float n[3];
    float uv[2];
};
static_assert(sizeof(MeshVertex) == 32, "vertex format 1 is 32 bytes");

// The nearest samples of a chunk's map along the line that the fraction `fx`
// picks: the map and the line are found once for a run of samples. No chunk,
// or a map without its samples, reads height 0 and a zero normal.
class MapLine {
public:
    MapLine() = default;
    MapLine(const TerrainChunk* chunk, float fx) {
        const TerrainGeometryMap* map = chunk ? &chunk->oGeometryMap : nullptr;
        const uint32_t D = map ? map->GetSize() : 0;
        if (D == 0 || map->GetVertexCount() < D * D) return;
        fLast = float(D - 1);
        pLine = map->GetVertices() + uint32_t(fx * fLast) * D;
    }
    // The sample at the fraction `fz` along the line.
    void At(float fz, float& height, Vector3& normal) const {
        if (!pLine) {
            height = 0.0f;
            normal = Vector3(0, 0, 0);
            return;
        }
        const TerrainGeometryMap::Vertex& v = pLine[uint32_t(fz * fLast)];
        height = v.fHeight;
        constexpr float k = 1.0f / 127.0f;
        normal = Vector3(float(v.aNormal[0]) * k, float(v.aNormal[1]) * k, float(v.aNormal[2]) * k);
    }

private:
    const TerrainGeometryMap::Vertex* pLine = nullptr;
    float fLast = 0.0f;
};

}  // namespace

// ---------------------------------------------------------------- queries

void TerrainChunkTree::LocateAxis(float p, bool alongX, uint32_t& cell, float& f) const {
    const float lo = alongX ? oTerrainBox.vMin.x : oTerrainBox.vMin.z;
    const float width = std::fabs(alongX ? oTerrainBox.vMax.x - oTerrainBox.vMin.x : oTerrainBox.vMax.z - oTerrainBox.vMin.z);
    const uint32_t count = alongX ? iColumns : iRows;
    cell = width > 0.0f && count ? Cell((p - lo) / width * float(count), count - 1) : 0;
    // The chunk width drops its fraction, so the far edge can pass 1: clamp.
    const float W = float(iChunkWorldSize);
    f = iChunkWorldSize ? Clamp01((p - lo - float(cell) * W) / W) : 0.0f;
}

const TerrainChunk* TerrainChunkTree::ChunkAt(uint32_t column, uint32_t row) const {
    if (!pTerrain || iColumns == 0 || iRows == 0) return nullptr;
    const uint64_t index = uint64_t(row) * iColumns + column;
    return index < pTerrain->GetChunkCount() ? pTerrain->GetChunkAt(uint32_t(index)) : nullptr;
}

const TerrainChunk* TerrainChunkTree::Locate(float x, float z, float& fx, float& fz) const {
    uint32_t column, row;
    LocateAxis(x, true, column, fx);
    LocateAxis(z, false, row, fz);
    return ChunkAt(column, row);
}

void TerrainChunkTree::SampleAt(const TerrainChunk* chunk, float fx, float fz, float& height, Vector3& normal) {
    MapLine(chunk, fx).At(fz, height, normal);
}

void TerrainChunkTree::SampleNearest(float x, float z, float& height, Vector3& normal) const {
    float fx, fz;
    const TerrainChunk* chunk = Locate(x, z, fx, fz);
    SampleAt(chunk, fx, fz, height, normal);
}

float TerrainChunkTree::GetVertexHeight(float x, float z, bool interpolate) const {
    if (interpolate) {
        float fx, fz;
        const TerrainChunk* chunk = Locate(x, z, fx, fz);
        return chunk ? chunk->oGeometryMap.GetInterpolatedHeight(fz, fx) : 0.0f;
    }
    float height;
    Vector3 normal;
    SampleNearest(x, z, height, normal);
    return height;
}

Vector3 TerrainChunkTree::GetVertexNormal(float x, float z, bool interpolate) const {
    if (interpolate) {
        float fx, fz;
        const TerrainChunk* chunk = Locate(x, z, fx, fz);
        return chunk ? chunk->oGeometryMap.GetInterpolatedNormal(fz, fx) : Vector3(0, 0, 0);
    }
    float height;
    Vector3 normal;
    SampleNearest(x, z, height, normal);
    return normal;
}

// ---------------------------------------------------------------- meshes

bool TerrainChunkTree::BuildNodeMesh(uint32_t index) {
    assert(index < aNodes.GetCount());
    Node& node = *aNodes[index];
    // Cleared whatever happens: no new attempt until something sets it again.
    node.iFlags &= ~uint32_t(kFlagMeshOutOfDate);
    MarkLoaded(index);
    Object* object = node.pObject;
    ObjectShapeAttributes* shape =
        object && object->HasType(Object::kTypeShape) ? object->GetShapeAttributes() : nullptr;
    if (!shape || !pTerrain) return false;  // nothing would show the mesh
    const uint32_t n = pTerrain->GetChunkSize();
    if (n == 0 || n > Terrain::kMaxChunkSize) return false;

    ResourceFactory* factory = Resource::GetFactory();
    Resource* temporary = factory ? factory->CreateTemporaryResource(Resource::kTypeMesh) : nullptr;
    GFXMesh* mesh = dynamic_cast<GFXMesh*>(temporary);
    if (!mesh && temporary) temporary->Release();
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    const uint32_t u = n + 1, w = u * u;
    const uint32_t vertexCount = w + 4 * u, indexCount = 6 * n * n + 24 * n;
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    // Not zero-filled: the grid, its skirts and their triangles below write every
    // vertex and index before the first unlock.
    bool made = subset != nullptr;
    if (made)
        made = GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, vertexCount, &vb,
                                       false);
    if (made) made = GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageStatic, indexCount, &ib, false);
    if (!made) {
        if (ib) ib->Release();
        if (vb) vb->Release();
        if (mesh) mesh->Release();
        Log::Warning(Log::kNone, "Terrain quadtree : could not create a node mesh");
        return false;
    }

    // Grid frame around the node object.
    const Transform& t = object->GetTransform();
    const Vector3 P = t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
    const float s = std::floor(std::fabs(node.oBox.vMax.x - node.oBox.vMin.x) / float(n));
    const float o = -s * float(n / 2);
    const float Y0 = oTerrainBox.vMin.y;
    const float inv = 1.0f / float(n);

    // The box of the positions, as the subset would find it walking them in
    // buffer order; valid once every vertex is written.
    Box box = GFXMeshSubset::EmptyBox();
    bool filled = false;
    if (vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        if (ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
            MeshVertex* V = reinterpret_cast<MeshVertex*>(vb->GetLockedData());
            auto put = [](MeshVertex& v, float x, float y, float z, const Vector3& normal, float tu, float tv) {
                v.p[0] = x;
                v.p[1] = y;
                v.p[2] = z;
                v.n[0] = normal.x;
                v.n[1] = normal.y;
                v.n[2] = normal.z;
                v.uv[0] = tu;
                v.uv[1] = tv;
            };
            // Box::Extend on one axis. A value seen before never moves a bound
            // (ties keep the first), so X, which a grid line shares, and Z, which
            // every line repeats, are taken once each; the skirts copy both.
            auto widen = [](float value, float& lo, float& hi) {
                if (value < lo) lo = value;
                if (value > hi) hi = value;
            };
            // Grid lines (X = Z = line[k], texture coordinate tex[k]) and the
            // columns and rows of their samples: each line is located once.
            float line[Terrain::kMaxChunkSize + 1], tex[Terrain::kMaxChunkSize + 1];
            uint32_t column[Terrain::kMaxChunkSize + 1], row[Terrain::kMaxChunkSize + 1];
            float fx[Terrain::kMaxChunkSize + 1], fz[Terrain::kMaxChunkSize + 1];
            for (uint32_t k = 0; k <= n; ++k) {
                line[k] = o + float(k) * s;
                tex[k] = float(k) * inv;
                LocateAxis(P.x + line[k], true, column[k], fx[k]);
                LocateAxis(P.z + line[k], false, row[k], fz[k]);
                widen(line[k], box.vMin.x, box.vMax.x);
                widen(line[k], box.vMin.z, box.vMax.z);
            }
            // Y bounds in locals, so that they stay in registers through the fill.
            float yLo = box.vMin.y, yHi = box.vMax.y;
            float h;
            Vector3 nm;
            for (uint32_t j = 0; j <= n; ++j) {
                // Rows of samples run through one chunk for many vertices.
                MapLine samples;
                for (uint32_t i = 0; i <= n; ++i) {
                    if (i == 0 || row[i] != row[i - 1]) samples = MapLine(ChunkAt(column[j], row[i]), fx[j]);
                    samples.At(fz[i], h, nm);
                    widen(h, yLo, yHi);
                    put(V[i + j * u], line[j], h, line[i], nm, tex[i], tex[j]);
                }
            }
            // Skirt vertices copy their edge vertex, lowered; written (and boxed)
            // in buffer order.
            auto skirt = [&](MeshVertex& v, const MeshVertex& edge, float tu, float tv) {
                v = edge;
                v.p[1] = edge.p[1] - kSkirtDepth > Y0 ? edge.p[1] - kSkirtDepth : Y0;
                v.uv[0] = tu;
                v.uv[1] = tv;
                widen(v.p[1], yLo, yHi);
            };
            for (uint32_t j = 0; j <= n; ++j) skirt(V[w + j], V[0 + j * u], 0.0f, tex[j]);
            for (uint32_t j = 0; j <= n; ++j) skirt(V[w + u + j], V[n + j * u], 1.0f, tex[j]);
            for (uint32_t i = 0; i <= n; ++i) skirt(V[w + 2 * u + i], V[i], tex[i], 0.0f);
            for (uint32_t i = 0; i <= n; ++i) skirt(V[w + 3 * u + i], V[i + n * u], tex[i], 1.0f);
            box.vMin.y = yLo;
            box.vMax.y = yHi;
            filled = true;

            uint16_t* I = reinterpret_cast<uint16_t*>(ib->GetLockedData());
            auto v = [u](uint32_t i, uint32_t j) { return uint16_t(i + j * u); };
            auto tri = [&I](uint16_t a, uint16_t b, uint16_t c) {
                I[0] = a;
                I[1] = b;
                I[2] = c;
                I += 3;
            };
            for (uint32_t a = 0; a < n; ++a)
                for (uint32_t k = 0; k < n; ++k) {
                    tri(v(a, k), v(a + 1, k), v(a + 1, k + 1));
                    tri(v(a + 1, k + 1), v(a, k + 1), v(a, k));
                }
            const uint16_t S0 = uint16_t(w), S1 = uint16_t(w + u), S2 = uint16_t(w + 2 * u), S3 = uint16_t(w + 3 * u);
            for (uint32_t k = 0; k < n; ++k) {
                tri(v(0, k), uint16_t(S0 + k + 1), uint16_t(S0 + k));
                tri(uint16_t(S0 + k + 1), v(0, k), v(0, k + 1));
            }
            for (uint32_t k = 0; k < n; ++k) {
                tri(v(n, k), uint16_t(S1 + k), uint16_t(S1 + k + 1));
                tri(uint16_t(S1 + k + 1), v(n, k + 1), v(n, k));
            }
            for (uint32_t k = 0; k < n; ++k) {
                tri(v(k, 0), uint16_t(S2 + k), uint16_t(S2 + k + 1));
                tri(uint16_t(S2 + k + 1), v(k + 1, 0), v(k, 0));
            }
            for (uint32_t k = 0; k < n; ++k) {
                tri(v(k, n), uint16_t(S3 + k + 1), uint16_t(S3 + k));
                tri(v(k + 1, n), uint16_t(S3 + k + 1), v(k, n));
            }
            // Every vertex is named, the first and the last among them.
            ib->UnlockWithRange(0, vertexCount - 1);
        }
        vb->Unlock();
    }
    subset->SetVB(vb);
    subset->SetIB(ib);
    // Buffers left unfilled are boxed by reading them, as any mesh is.
    if (filled)
        mesh->ComputeBoundingVolumes(box);
    else
        mesh->ComputeBoundingVolumes();

    GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance());
    if (instance)
        instance->SetMesh(mesh);
    else if (shape->CreateMeshInstance(mesh))
        instance = dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance());
    if (instance) {
        if (pMaterial) instance->SetMaterial(0, pMaterial);
        instance->SetFlags(instance->GetFlags() | GFXMeshInstance::kFlagOccluder);
    } else {
        Log::Warning(Log::kNone, "Terrain quadtree : could not create the mesh instance of a node");
    }
    RefreshNodeObject(object);
    ib->Release();
    vb->Release();
    mesh->Release();
    return instance != nullptr;
}

void TerrainChunkTree::DestroyNodeMesh(uint32_t index) {
    assert(index < aNodes.GetCount());
    Node& node = *aNodes[index];
    Object* object = node.pObject;
    ObjectShapeAttributes* shape =
        object && object->HasType(Object::kTypeShape) ? object->GetShapeAttributes() : nullptr;
    if (shape && shape->GetMeshInstance()) shape->GetMeshInstance()->SetMesh(static_cast<ObjectMesh*>(nullptr));
    node.iFlags |= kFlagMeshOutOfDate;
}

void TerrainChunkTree::EditionNeedsChunkMeshToBeLoaded(uint32_t chunk, bool needed) {
    if (chunk == kNone) return;  // inner nodes carry kNone
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i) {
        if (aNodes[i]->iChunk != chunk) continue;
        if (needed)
            BuildNodeMesh(i);
        else
            DestroyNodeMesh(i);
        return;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
