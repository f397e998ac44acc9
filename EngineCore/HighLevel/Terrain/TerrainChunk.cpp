/*
 * Ties one terrain cell to its scene object, sorts the vegetation planted on it and reads or
 * writes its record. The object pointer links these parts: SetMesh works through its shape,
 * ComputeOrigin reads its transform, and anchor positions are offsets from that origin. Load moves
 * the object to the stored position, so the object has to be set beforehand for that position to
 * take effect. The stream carries no field tags, so Save and Load must keep the same field order,
 * with the version deciding which older layout is read.
 */
#include "EngineCore/HighLevel/Terrain/TerrainChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectRefresh.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The horizontal direction from `from` to `to`, normalised (zero when too short).
Vector3 Horizontal(const Vector3& from, const Vector3& to) {
    Vector3 d(to.x - from.x, 0.0f, to.z - from.z);
    return d.Normalize();
}

uint32_t BytesLeft(const File& file) {
    // At or past the end this gives 0; a plain unsigned subtraction would wrap to a huge count and
    // let oversized counts through the bounds in Load.
    return file.GetPosition() < file.GetSize() ? file.GetSize() - file.GetPosition() : 0;
}

// n anchor records of the current layout (position, nine axis bytes, colour;
// little-endian, as the stream reads them) into n anchors.
void DecodeAnchors(const uint8_t* r, uint32_t n, TerrainChunk::EntityAnchor* out) {
    for (uint32_t k = 0; k < n; ++k, r += TerrainChunk::kAnchorBytes) {
        TerrainChunk::EntityAnchor& a = out[k];
        // Copied bytewise because records are 25 bytes apart, so the floats of successive records
        // cannot all be aligned. Offsets: position 0 to 11, axes 12 to 20, colour 21 to 24.
        std::memcpy(&a.vPosition.x, r, 4);
        std::memcpy(&a.vPosition.y, r + 4, 4);
        std::memcpy(&a.vPosition.z, r + 8, 4);
        std::memcpy(a.aAxes, r + 12, 9);
        uint32_t color;
        std::memcpy(&color, r + 21, 4);
        // The sort distance is not part of a record; UpdateVegetationLayer computes it before each
        // sort.
        a.oColor = GFXColor(color);
    }
}

}  // namespace

TerrainChunk::~TerrainChunk() { SetObject(nullptr); }

void TerrainChunk::SetObject(Object* object) {
    // Setting the object already held works if the caller brings a fresh reference: one is dropped
    // here and one is taken over.
    if (pObject) pObject->Release();
    pObject = object;
}

bool TerrainChunk::SetMesh(GFXMesh* mesh) {
    ObjectShapeAttributes* shape = pObject && pObject->HasType(Object::kTypeShape) ? pObject->GetShapeAttributes()
                                                                                  : nullptr;
    if (!shape) {
        Log::Warning(Log::kNone, "Terrain chunk without a shape object: its mesh is not shown");
        return false;
    }
    if (!shape->CreateMeshInstance(mesh)) {
        Log::Warning(Log::kNone, "Could not create the mesh instance of a terrain chunk");
        return false;
    }
    // The chunk's own material: every chunk casts and receives dynamic shadows.
    ResourceFactory* factory = Resource::GetFactory();
    GFXMaterial* material = nullptr;
    if (factory) {
        Resource* temporary = factory->CreateTemporaryResource(Resource::kTypeMaterial);
        material = dynamic_cast<GFXMaterial*>(temporary);
        // A resource of another type fails the cast and leaves `material` null, so its reference
        // has to be given back here.
        if (!material && temporary) temporary->Release();
    } else if (!GFXMaterial::Create(&material)) {
        material = nullptr;
    }
    // Runs ahead of the material test, so the object takes account of its new mesh instance even
    // when the method then returns false.
    RefreshObjectHierarchy(pObject);
    if (!material) {
        Log::Warning(Log::kNone, "Could not create the material of a terrain chunk");
        return false;
    }
    material->SetDynLightingShadowCaster(true);
    material->SetDynLightingShadowReceiver(true);
    GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(shape->GetMeshInstance());
    // A mesh without subsets has no slot to fill.
    const bool placed = instance && mesh && mesh->GetSubsetCount() > 0 && instance->SetMaterial(0, material);
    // The chunk keeps no reference of its own, so the one from creation is given back whether or
    // not the slot was filled.
    material->Release();
    // A null mesh or one without subsets counts as success; false here means that a subset existed
    // but its material could not be set.
    return placed || !mesh || mesh->GetSubsetCount() == 0;
}

Vector3 TerrainChunk::ComputeOrigin() const {
    // Without an object the origin is the world origin, so anchor offsets then act as world
    // positions.
    if (!pObject) return Vector3(0, 0, 0);
    const Transform& t = pObject->GetTransform();
    return t.GetParent() ? t.ComputeGlobalTranslation() : t.GetTranslation(kGlobalSpace);
}

int TerrainChunk::VegetationAnchorSortFunc(const void* a, const void* b) {
    const float da = static_cast<const EntityAnchor*>(a)->fSortDistance;
    const float db = static_cast<const EntityAnchor*>(b)->fSortDistance;
    return da > db ? -1 : da < db ? 1 : 0;
}

// Skips the sort while the old order is still good enough. For a chunk origin at height 0 and a 30
// by 40 box, diagonal2 is 2500: a camera 100 units away sorts again once its bearing from the
// chunk turns by about 26 degrees (dot below 0.9) or it has moved over 50 units horizontally,
// while one 20 units away does so after moving just over 0.01.
bool TerrainChunk::UpdateVegetationLayer(const Vector3& c, uint32_t entry) {
    if (!pObject || entry >= oVegetationInfos.GetCount()) return false;
    VegetationInfos& e = oVegetationInfos.GetValueAt(entry);
    const Vector3 P = ComputeOrigin();
    const Vector3& L = e.vLastSortPosition;
    const float diagonal2 = (vBoxMin.x - vBoxMax.x) * (vBoxMin.x - vBoxMax.x) +
                            (vBoxMin.z - vBoxMax.z) * (vBoxMin.z - vBoxMax.z);
    const float moved2 = (c.x - L.x) * (c.x - L.x) + (c.z - L.z) * (c.z - L.z);
    // A camera at exactly (0, 0, 0) forces a sort, whatever the last position was.
    bool resort = c.x == 0.0f && c.y == 0.0f && c.z == 0.0f;
    if (!resort) {
        const float far2 = (c.x - P.x) * (c.x - P.x) + P.y * P.y + (c.z - P.z) * (c.z - P.z);
        if (far2 >= diagonal2)
            resort = Horizontal(P, c).Dot(Horizontal(P, L)) < 0.9f || moved2 > diagonal2;
        else
            resort = moved2 > 0.0001f;
    }
    if (!resort) return false;
    // Squared distances give the same order as real ones and spare a square root per anchor.
    for (EntityAnchor& a : e.aAnchors) {
        const Vector3 at = P + a.vPosition;
        a.fSortDistance = (at - c).GetSquaredLength();
    }
    // Anchors at equal distance keep their previous relative order. Testing for < 0 turns the
    // three-way result into the strict ordering that the algorithm requires.
    std::stable_sort(e.aAnchors.begin(), e.aAnchors.end(), [](const EntityAnchor& a, const EntityAnchor& b) {
        return VegetationAnchorSortFunc(&a, &b) < 0;
    });
    // Stored only after a sort, so small camera moves add up against this position until they
    // cross a threshold.
    e.vLastSortPosition = c;
    return true;
}

bool TerrainChunk::Save(File& file) {
    Kernel::GetInstance()->RefreshEditorUI();
    // The global position is written, matching the global-space SetTranslation in Load.
    file << iFlags << ComputeOrigin() << vBoxMin << vBoxMax;
    oGeometryMap.Save(file);
    file << sAlbedoTextureName << sNormalTextureName << sLightTextureName;
    file << oVegetationInfos.GetCount();
    for (uint32_t i = 0; i < oVegetationInfos.GetCount(); ++i) {
        const VegetationInfos& e = oVegetationInfos.GetValueAt(i);
        // These two values are the 8-byte entry header that Load uses to bound the entry count.
        file << oVegetationInfos.GetKeyAt(i) << e.aAnchors.GetCount();
        for (const EntityAnchor& a : e.aAnchors) {
            file << a.vPosition;
            // Axis components are stored as raw bytes: -127 goes out as 129 and Load casts it
            // back.
            for (int8_t axis : a.aAxes) file << uint8_t(axis);
            file << a.oColor;
        }
    }
    return true;
}

// Fields are stored as they are read, so after a false return the chunk holds whatever came before
// the failure.
bool TerrainChunk::Load(File& file, uint8_t version) {
    uint32_t flags = 0;
    Vector3 position;
    file >> flags >> position >> vBoxMin >> vBoxMax;
    // Edit marks do not survive a reload: a stored 0x03 becomes 0x01.
    iFlags = flags & ~uint32_t(kFlagsModified);
    if (pObject) pObject->GetTransform().SetTranslation(position, kGlobalSpace);
    if (!oGeometryMap.Load(file)) return false;
    file >> sAlbedoTextureName >> sNormalTextureName;
    if (version >= kFirstVersionWithLightName) file >> sLightTextureName;
    uint32_t entries = 0;
    file >> entries;
    // Dividing the bytes left avoids the overflow that multiplying a damaged count could cause.
    // With 100 bytes left, at most 12 entries pass.
    if (file.HasError() || entries > BytesLeft(file) / kEntryHeaderBytes) {
        Log::Warning(Log::kLoadSave, "Terrain chunk : the vegetation entries do not fit in the record");
        return false;
    }
    // Older records carry a separate scale byte, which makes an anchor 26 bytes instead of 25.
    const uint32_t anchorBytes = kAnchorBytes + (version < kFirstVersionWithoutScaleByte ? 1 : 0);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t key = 0;
        file >> key;
        uint32_t index;
        // A repeated key: nothing more of this entry is read (the record never
        // holds one; the rest of such a record is out of step).
        if (oVegetationInfos.SearchIndex(key, index)) continue;
        uint32_t anchors = 0;
        file >> anchors;
        if (file.HasError() || anchors > BytesLeft(file) / anchorBytes) {
            Log::Warning(Log::kLoadSave, "Terrain chunk : the vegetation anchors do not fit in the record");
            return false;
        }
        // AddEmpty does not say where the key landed, so a second search finds its place in the
        // table.
        if (!oVegetationInfos.AddEmpty(key) || !oVegetationInfos.SearchIndex(key, index)) return false;
        Array<EntityAnchor, kMemTagTerrain>& list = oVegetationInfos.GetValueAt(index).aAnchors;
        if (anchors && list.AddEmpty(anchors, true) == list.kInvalidIndex) return false;
        // The records in one run when the stream holds them all (the bound above
        // says they fit), else field by field.
        if (const uint8_t* run = anchorBytes == kAnchorBytes ? file.TakeBinaryRun(anchors * kAnchorBytes) : nullptr) {
            DecodeAnchors(run, anchors, list.GetItems());
            continue;
        }
        // Reached for the 26-byte layout, which DecodeAnchors cannot read, and when the stream
        // hands out no run.
        for (uint32_t k = 0; k < anchors; ++k) {
            EntityAnchor& a = list[k];
            file >> a.vPosition;
            for (int8_t& axis : a.aAxes) {
                uint8_t b = 0;
                file >> b;
                axis = int8_t(b);
            }
            uint8_t scale = 0;
            if (version < kFirstVersionWithoutScaleByte) file >> scale;
            uint32_t color = 0;
            file >> color;
            // The old scale byte replaces the low byte of the colour, its alpha: 0x11223344 with
            // scale 0x80 becomes 0x11223380.
            if (version < kFirstVersionWithoutScaleByte) color = (color & 0xFFFFFF00u) | scale;
            a.oColor = GFXColor(color);
        }
    }
    // The loop tests the stream only when it reads an anchor count, so a cut inside the last entry
    // shows up here.
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain chunk : the record is cut short");
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
