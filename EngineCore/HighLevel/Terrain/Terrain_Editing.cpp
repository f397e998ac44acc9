// Keeping the terrain consistent while an editing host changes it: chunk
// borders stitched so neighbours agree on heights and normals, a chunk's
// height range and the terrain box refreshed after its heights changed, and
// the editor's brush quad.
#include <cmath>

#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Tarvex {
namespace EngineCore {

namespace {

Vector3 Unpack(const int8_t n[3]) {
    return Vector3(float(n[0]) / 127.0f, float(n[1]) / 127.0f, float(n[2]) / 127.0f);
}

// The vertex at X index ix and Z index iz of a map of size s (element ix × s + iz).
TerrainGeometryMap::Vertex* VertexAt(TerrainGeometryMap& map, uint32_t ix, uint32_t iz) {
    const uint32_t s = map.GetSize();
    if (ix >= s || iz >= s || map.GetVertexCount() != s * s) return nullptr;
    return const_cast<TerrainGeometryMap::Vertex*>(map.GetVertices()) + ix * s + iz;
}

// Gives both vertices the mean height and the normalised sum of their
// normals. A neighbour without vertices counts as height 0 and no normal, and
// stays as it is.
void Unify(TerrainGeometryMap& mine, uint32_t ix, uint32_t iz, TerrainGeometryMap& other, uint32_t ox, uint32_t oz) {
    const TerrainGeometryMap::Vertex* a = VertexAt(mine, ix, iz);
    if (!a) return;
    const TerrainGeometryMap::Vertex* b = VertexAt(other, ox, oz);
    Vector3 n = Unpack(a->aNormal) + (b ? Unpack(b->aNormal) : Vector3(0, 0, 0));
    if (n.GetSquaredLength() <= 1e-10f)
        n = Vector3(0, 0, 0);
    else
        n.Normalize();
    const float h = (a->fHeight + (b ? b->fHeight : 0.0f)) * 0.5f;
    // SetHeight/SetNormal take the inner (Z) index first.
    mine.SetNormal(uint8_t(iz), uint8_t(ix), n);
    mine.SetHeight(uint8_t(iz), uint8_t(ix), h);
    if (b) {
        other.SetNormal(uint8_t(oz), uint8_t(ox), n);
        other.SetHeight(uint8_t(oz), uint8_t(ox), h);
    }
}

}  // namespace

void Terrain::UnifyChunkBorders(uint32_t index) {
    TerrainChunk* chunk = GetChunkAt(index);
    if (!chunk) return;
    TerrainGeometryMap& map = chunk->oGeometryMap;
    const uint32_t S = map.GetSize();
    // A neighbour of another (non-empty) grid size cannot be stitched vertex
    // for vertex: it is left out.
    auto neighbour = [&](bool exists, uint32_t at) -> TerrainGeometryMap* {
        TerrainChunk* c = exists ? GetChunkAt(at) : nullptr;
        if (!c || c == chunk) return nullptr;
        const uint32_t s = c->oGeometryMap.GetSize();
        return s == 0 || s == S ? &c->oGeometryMap : nullptr;
    };
    uint32_t at = 0;
    TerrainGeometryMap* north = neighbour(GetChunkNAdjacentChunk(index, at), at);
    TerrainGeometryMap* south = neighbour(GetChunkSAdjacentChunk(index, at), at);
    TerrainGeometryMap* east = neighbour(GetChunkEAdjacentChunk(index, at), at);
    TerrainGeometryMap* west = neighbour(GetChunkWAdjacentChunk(index, at), at);
    if (!S || (!north && !south && !east && !west)) return;
    for (uint32_t iz = 0; iz < S; ++iz)
        for (uint32_t ix = 0; ix < S; ++ix) {
            if (ix == S - 1 && north) Unify(map, ix, iz, *north, 0, iz);
            if (ix == 0 && south) Unify(map, ix, iz, *south, S - 1, iz);
            if (iz == S - 1 && east) Unify(map, ix, iz, *east, ix, 0);
            if (iz == 0 && west) Unify(map, ix, iz, *west, ix, S - 1);
        }
}

void Terrain::UnifyChunksBorders() {
    for (uint32_t i = 0; i < aChunks.GetCount(); ++i) UnifyChunkBorders(i);
}

void Terrain::UpdateChunkBoundingBoxAt(uint32_t index) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c || c->oGeometryMap.GetVertexCount() == 0) return;  // no heights to take
    const float oldMin = c->vBoxMin.y, oldMax = c->vBoxMax.y;
    const float newMin = c->oGeometryMap.ComputeMinHeight(), newMax = c->oGeometryMap.ComputeMaxHeight();
    c->vBoxMin.y = newMin;
    c->vBoxMax.y = newMax;
    const bool recompute = newMin < oBox.vMin.y || (oldMin == oBox.vMin.y && newMin > oldMin) ||
                           newMax > oBox.vMax.y || (oldMax == oBox.vMax.y && newMax < oldMax);
    if (!recompute) return;
    ComputeBoundingBox();
    oChunkTree.SetTerrainBox(oBox);
}

bool Terrain::ComputeSplatVertices(const Vector2& c, const Vector2& s, float,
                                   Array<GFXVertexV1N1T2, kMemTagDefault>& vertices) const {
    vertices.RemoveAll(false);
    const float h0 = s.x * 0.5f, h1 = s.y * 0.5f;
    const struct {
        float x, z, u, v;
    } corners[4] = {{c.y - h1, c.x - h0, -1, -1}, {c.y + h1, c.x - h0, -1, 1}, {c.y + h1, c.x + h0, 1, 1},
                    {c.y - h1, c.x + h0, 1, -1}};
    for (const auto& k : corners) {
        GFXVertexV1N1T2 v;
        v.vPosition = Vector3(k.x, 0.0f, k.z);
        v.vTexCoord0 = Vector2(k.u, k.v);
        vertices.Add(v);
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
