/*
 * Keeps the terrain's chunk array, its per-chunk setters and the height and normal lookups over
 * the chunk tree. A setter resolves its index through GetChunkAt and does nothing when that gives
 * null; setters that raise a modified flag also push the change into the tree. Chunk edits do not
 * refresh the terrain's box, so after adding, removing or resizing chunks RebuildChunkTree has to
 * run: it recomputes oBox with the column and row counts, then builds the tree. Height and normal
 * queries test oBox first and only then ask the tree.
 */
#include "EngineCore/HighLevel/Terrain/Terrain.h"

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

Terrain::~Terrain() {
    pScene = nullptr;
    RemoveAllChunks();
    // Layers after the chunks: material then vegetation, each last first, then
    // the modifiers; road layers in index order.
    RemoveAllMaterialLayers();
    RemoveAllVegetationLayers();
    RemoveAllGeometryModifiers();
    // The entries dangle until RemoveAll on the next line empties the array, so nothing may read
    // aRoadLayers in between.
    for (TerrainRoadLayer* road : aRoadLayers) TVX_DELETE(road);
    aRoadLayers.RemoveAll(true);
}

// With an 8-bit argument only 0, 254 and 255 are refused.
void Terrain::SetChunkSize(uint8_t size) {
    if (size == 0 || size > kMaxChunkSize) {
        Log::WarningF(Log::kNone, "Terrain : chunk size %u refused (1 to %u)", unsigned(size), unsigned(kMaxChunkSize));
        return;
    }
    iChunkSize = size;
}

void Terrain::SetDatasURL(const String& url) {
    sDatasURL = url;
    const uint32_t n = sDatasURL.GetCharCount();
    // Testing n first also keeps n - 1 from wrapping round when the address is empty.
    if (n && sDatasURL.GetBuffer()[n - 1] != '/') sDatasURL += "/";
}

bool Terrain::AddChunk(uint32_t& index) {
    // Holds indices below kNone, so kNone can never name a real chunk.
    if (aChunks.GetCount() >= kNone - 1) return false;
    ObjectFactory* factory = Object::GetFactory();
    Object* object = factory ? factory->CreateObject(Object::kTypeShape | Object::kTypeCollider, 0) : nullptr;
    if (!object) return false;
    TerrainChunk* chunk = TVX_NEW(TerrainChunk, kMemTagTerrain);
    if (!chunk) {
        // No chunk exists yet to own the object, so it is released here.
        object->Release();
        return false;
    }
    chunk->iFlags = 0;
    chunk->vBoxMin = Vector3(-16, -16, -16);
    chunk->vBoxMax = Vector3(16, 16, 16);
    chunk->SetObject(object);
    const uint32_t at = aChunks.Add(chunk);
    if (at == aChunks.kInvalidIndex) {
        TVX_DELETE(chunk);
        return false;
    }
    // The output is written only once the chunk is in the array; on failure the caller's value is
    // unchanged.
    index = at;
    return true;
}

void Terrain::RemoveChunkAt(uint32_t index) {
    if (index >= aChunks.GetCount()) return;
    TVX_DELETE(aChunks[index]);
    aChunks.RemoveAt(index);
}

void Terrain::RemoveAllChunks() {
    while (!aChunks.IsEmpty()) RemoveChunkAt(aChunks.GetCount() - 1);
    aChunks.RemoveAll(true);
}

// Changes this chunk's box alone; the terrain's box and its column and row counts stay as they
// were until ComputeBoundingBox runs.
void Terrain::SetChunkBoundingBoxAt(uint32_t index, const Box& box) {
    if (TerrainChunk* c = GetChunkAt(index)) {
        c->vBoxMin = box.vMin;
        c->vBoxMax = box.vMax;
    }
}

void Terrain::SetChunkAlbedoMapNameAt(uint32_t index, const String& name) {
    if (TerrainChunk* c = GetChunkAt(index)) c->SetAlbedoTextureName(name);
}
void Terrain::SetChunkNormalMapNameAt(uint32_t index, const String& name) {
    if (TerrainChunk* c = GetChunkAt(index)) c->SetNormalTextureName(name);
}
bool Terrain::SetChunkMeshAt(uint32_t index, GFXMesh* mesh) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c) return false;
    oChunkTree.ForgetUnloadedMarks();  // a leaf object's mesh changed behind the tree
    return c->SetMesh(mesh);
}
void Terrain::SetChunkLightMapNameAt(uint32_t index, const String& name) {
    if (TerrainChunk* c = GetChunkAt(index)) c->SetLightTextureName(name);
}
// Moves only the scene object. The chunk's stored box is not shifted, so a caller that relocates a
// chunk sets its box as well.
void Terrain::SetChunkPositionAt(uint32_t index, const Vector3& position) {
    TerrainChunk* c = GetChunkAt(index);
    if (c && c->GetObject()) c->GetObject()->GetTransform().SetTranslation(position, kGlobalSpace);
}
// Clearing the flag touches only the chunk, while setting it makes the tree collect the change
// immediately. The three map flag setters below follow the same pattern.
void Terrain::SetChunkGeometryModifiedFlagAt(uint32_t index, bool on) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c) return;
    c->SetGeometryModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}
void Terrain::SetChunkAlbedoMapModifiedFlagAt(uint32_t index, bool on) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c) return;
    c->SetAlbedoMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}
void Terrain::SetChunkNormalMapModifiedFlagAt(uint32_t index, bool on) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c) return;
    c->SetNormalMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}
void Terrain::SetChunkLightMapModifiedFlagAt(uint32_t index, bool on) {
    TerrainChunk* c = GetChunkAt(index);
    if (!c) return;
    c->SetLightMapModified(on);
    if (on) oChunkTree.UpdateModificationFlags();
}

bool Terrain::RebuildChunkTree() {
    // Build is handed this terrain, so the box and grid counts must already match the current
    // chunks.
    ComputeBoundingBox();
    return oChunkTree.Build(this);
}

namespace {
// Inside the box in X and Z, faces included; NaN is outside.
bool OnTerrain(const Box& b, float x, float z) {
    // Any comparison with NaN is false, so NaN fails here. Rewritten as a test for being outside
    // (x < min or x > max), it would let NaN through.
    return x >= b.vMin.x && x <= b.vMax.x && z >= b.vMin.z && z <= b.vMax.z;
}
}  // namespace

bool Terrain::GetHeight(float x, float z, float& height) const {
    // The tree returns a plain value with no sign of a miss, so this box test alone decides
    // between true and false.
    if (!OnTerrain(oBox, x, z)) return false;
    height = oChunkTree.GetVertexHeight(x, z, true);
    return true;
}

bool Terrain::GetNormal(float x, float z, Vector3& normal) const {
    if (!OnTerrain(oBox, x, z)) return false;
    normal = oChunkTree.GetVertexNormal(x, z, true);
    return true;
}

bool Terrain::GetHeightAndNormal(float x, float z, float& height, Vector3& normal) const {
    if (!OnTerrain(oBox, x, z)) return false;
    height = oChunkTree.GetVertexHeight(x, z, true);
    normal = oChunkTree.GetVertexNormal(x, z, true);
    return true;
}

Box Terrain::GetChunkBoundingBox(uint32_t chunk) const {
    const TerrainChunk* c = GetChunkAt(chunk);
    return c ? Box(c->vBoxMin, c->vBoxMax) : Box();
}

Vector3 Terrain::GetChunkNodeTranslation(uint32_t chunk) const {
    const TerrainChunk* c = GetChunkAt(chunk);
    return c ? c->ComputeOrigin() : Vector3(0, 0, 0);
}

uint8_t Terrain::GetChunkSamplesPerSide(uint32_t chunk) const {
    const TerrainChunk* c = GetChunkAt(chunk);
    return c ? c->oGeometryMap.GetSize() : 0;
}

float Terrain::GetChunkHeight(uint32_t chunk, uint32_t column, uint32_t row) const {
    const TerrainChunk* c = GetChunkAt(chunk);
    if (!c) return 0.0f;
    const TerrainGeometryMap& map = c->oGeometryMap;
    const uint32_t n = map.GetSize();
    // An empty map has n = 0 and fails the first test for any column. The vertex count test covers
    // a map whose array does not match its side, which would otherwise be read out of bounds.
    if (column >= n || row >= n || map.GetVertexCount() != n * n) return 0.0f;
    // Vertices are stored column by column: with n = 33, column 2 and row 5 read entry 2 * 33 + 5
    // = 71.
    return map.GetVertices()[column * n + row].fHeight;
}

// Counts columns and rows by how often the X and Z extents grow, which relies on chunks being
// stored in grid order. With 32-unit chunks, the first spanning X -16 to 16, the next reaches 48
// and adds a column; the first chunk of the next row is back at -16 to 16 in X and adds only a
// row.
void Terrain::ComputeBoundingBox() {
    if (aChunks.IsEmpty()) {
        oBox = Box();
        iColumns = iRows = 0;
        return;
    }
    oBox = Box(aChunks[0]->vBoxMin, aChunks[0]->vBoxMax);
    iColumns = iRows = 1;
    for (uint32_t i = 1; i < aChunks.GetCount(); ++i) {
        const TerrainChunk& c = *aChunks[i];
        // Growth within the tolerance neither counts nor widens the box: after a maximum of 16, an
        // edge at 16.3 is ignored, so small misalignments do not create extra columns.
        if (c.vBoxMax.x > oBox.vMax.x + kBoxTolerance) {
            ++iColumns;
            oBox.vMax.x = c.vBoxMax.x;
        }
        if (c.vBoxMin.x < oBox.vMin.x - kBoxTolerance) {
            ++iColumns;
            oBox.vMin.x = c.vBoxMin.x;
        }
        // Height plays no part in the grid counts, so Y takes the exact union without a tolerance.
        if (c.vBoxMin.y < oBox.vMin.y) oBox.vMin.y = c.vBoxMin.y;
        if (c.vBoxMax.y > oBox.vMax.y) oBox.vMax.y = c.vBoxMax.y;
        if (c.vBoxMax.z > oBox.vMax.z + kBoxTolerance) {
            ++iRows;
            oBox.vMax.z = c.vBoxMax.z;
        }
        if (c.vBoxMin.z < oBox.vMin.z - kBoxTolerance) {
            ++iRows;
            oBox.vMin.z = c.vBoxMin.z;
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
