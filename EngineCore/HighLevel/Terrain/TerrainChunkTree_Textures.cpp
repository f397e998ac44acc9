// TerrainChunkTree: streamed node textures, their sharing by file CRC and
// the borrowing of an ancestor's textures.
#include <cassert>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/HighLevel/Terrain/TerrainChunkTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Indexed by a Map value in the log messages, so the order has to stay albedo, normal, light like
// the enum that the loops below walk.
constexpr const char* kMapKinds[3] = {"albedo", "normal", "light"};

// The caller owns one reference on the result and gives it back through UnloadNodeTexture. A
// resource found under the name but of another type is released here, so a null result leaves
// nothing to release.
GFXTexture* GetTexture(const String& name) {
    ResourceFactory* factory = Resource::GetFactory();
    Resource* resource = factory ? factory->GetResource(Resource::kTypeTexture, name) : nullptr;
    GFXTexture* texture = dynamic_cast<GFXTexture*>(resource);
    if (!texture && resource) resource->Release();
    return texture;
}

}  // namespace

// ---------------------------------------------------------------- maps

String& TerrainChunkTree::MapName(Node& n, Map m) {
    // Returned by reference, so that callers assign names, textures and CRCs through these
    // selectors. A value other than kAlbedo or kNormal falls through to the light map.
    return m == kAlbedo ? n.sAlbedoMapName : m == kNormal ? n.sNormalMapName : n.sLightMapName;
}
GFXTexture*& TerrainChunkTree::MapTexture(Node& n, Map m) {
    return m == kAlbedo ? n.pAlbedoTexture : m == kNormal ? n.pNormalTexture : n.pLightTexture;
}
uint32_t& TerrainChunkTree::MapCRC(Node& n, Map m) {
    return m == kAlbedo ? n.iAlbedoCRC : m == kNormal ? n.iNormalCRC : n.iLightCRC;
}
uint32_t TerrainChunkTree::MapFlag(Map m) {
    return m == kAlbedo ? kFlagAlbedoUnavailable : m == kNormal ? kFlagNormalUnavailable : kFlagLightUnavailable;
}

bool TerrainChunkTree::TexturesReady(const Node& n) {
    // A map without a name has nothing to wait for and counts as ready, so a ready node can still
    // hold null textures.
    return (!IsNamed(n.sAlbedoMapName) || n.pAlbedoTexture) && (!IsNamed(n.sNormalMapName) || n.pNormalTexture) &&
           (!IsNamed(n.sLightMapName) || n.pLightTexture);
}

bool TerrainChunkTree::CarriesTextures(uint32_t index) const {
    const Node& node = *aNodes[index];
    const uint32_t q = iTerrainQuality < kMaxTerrainQuality ? iTerrainQuality : kMaxTerrainQuality;
    // The top quality is tested first, so the modulo sees only lower settings. Root and leaves
    // carry textures at every quality; an inner node does when its level is a multiple of 5 - q.
    // With q = 2 below the maximum, those are levels 0, 3, 6 and so on.
    return q == kMaxTerrainQuality || node.iParent == kNone || node.IsLeaf() || node.iLevel % (5 - q) == 0;
}

// ---------------------------------------------------------------- table

void TerrainChunkTree::RememberTextureWithCrc32(uint32_t crc, GFXTexture* texture) {
    // Zero stands for "no CRC" throughout the table: it is not stored, found or counted.
    if (crc == 0) return;
    uint32_t index;
    // For a known CRC only the count moves, and the texture passed in is not looked at. The table
    // adds no reference of its own: its pointer relies on the nodes counted here, which hold
    // theirs.
    if (oTextureTable.SearchIndex(crc, index))
        ++oTextureTable.GetValueAt(index).iUseCount;
    else
        oTextureTable.Add(crc, TextureInfo{texture, 1});
}

void TerrainChunkTree::ForgetTextureWithCrc32(uint32_t crc) {
    uint32_t index;
    if (crc == 0 || !oTextureTable.SearchIndex(crc, index)) return;
    TextureInfo& info = oTextureTable.GetValueAt(index);
    // The entry goes with its last user. With two nodes sharing a file, the first unload takes the
    // count from 2 to 1 and the second removes the entry.
    if (info.iUseCount <= 1)
        oTextureTable.RemoveAt(index);
    else
        --info.iUseCount;
}

GFXTexture* TerrainChunkTree::SearchForTextureWithSameCrc32(uint32_t crc) const {
    uint32_t index;
    return crc && oTextureTable.SearchIndex(crc, index) ? oTextureTable.GetValueAt(index).pTexture : nullptr;
}

uint32_t TerrainChunkTree::GetTextureUseCount(uint32_t crc) const {
    uint32_t index;
    return crc && oTextureTable.SearchIndex(crc, index) ? oTextureTable.GetValueAt(index).iUseCount : 0;
}

// ---------------------------------------------------------------- unloading, renaming

void TerrainChunkTree::UnloadNodeTexture(uint32_t index, Map m) {
    assert(index < aNodes.GetCount());
    Node& node = *aNodes[index];
    GFXTexture*& texture = MapTexture(node, m);
    if (!texture) return;
    uint32_t& crc = MapCRC(node, m);
    // The table entry is dropped before the reference, so a later search cannot hand out a texture
    // that this Release may have destroyed. The pack and download loaders record no CRC, so their
    // textures skip this step.
    if (crc) ForgetTextureWithCrc32(crc);
    crc = 0;
    texture->Release();
    texture = nullptr;
}

void TerrainChunkTree::UnloadNodeAlbedoTexture(uint32_t node) { UnloadNodeTexture(node, kAlbedo); }
void TerrainChunkTree::UnloadNodeNormalTexture(uint32_t node) { UnloadNodeTexture(node, kNormal); }
void TerrainChunkTree::UnloadNodeLightTexture(uint32_t node) { UnloadNodeTexture(node, kLight); }

void TerrainChunkTree::SetNodeMapNameAt(uint32_t index, Map m, const String& name) {
    assert(index < aNodes.GetCount());
    Node& node = *aNodes[index];
    String& current = MapName(node, m);
    // Setting the same name again changes nothing: the texture stays, and so does an unavailable
    // mark. Lengths are compared first, which bounds the memcmp, and empty names never reach it.
    if (current.GetCharCount() == name.GetCharCount() &&
        (name.GetCharCount() == 0 || std::memcmp(current.GetBuffer(), name.GetBuffer(), name.GetCharCount()) == 0))
        return;
    current = name;
    UnloadNodeTexture(index, m);
    // The mark belonged to the old name; clearing it lets LoadNodeTextures try the new one.
    node.iFlags &= ~MapFlag(m);
}

void TerrainChunkTree::SetNodeAlbedoMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kAlbedo, name); }
void TerrainChunkTree::SetNodeNormalMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kNormal, name); }
void TerrainChunkTree::SetNodeLightMapNameAt(uint32_t node, const String& name) { SetNodeMapNameAt(node, kLight, name); }

void TerrainChunkTree::HandleVisualQualityChange() {
    for (uint32_t i = 0; i < aNodes.GetCount(); ++i) {
        // Textures stay only on nodes that ChooseBestTexturesAndUVsForActiveNode may still borrow
        // from: those that carry textures at the new quality and have no map marked unavailable.
        // The marks themselves are left as they are.
        if (CarriesTextures(i) && !(aNodes[i]->iFlags & kFlagsUnavailable)) continue;
        UnloadNodeAlbedoTexture(i);
        UnloadNodeNormalTexture(i);
        UnloadNodeLightTexture(i);
    }
}

// ---------------------------------------------------------------- loading

bool TerrainChunkTree::LoadNodeTextures(uint32_t index) {
    assert(index < aNodes.GetCount());
    Node& node = *aNodes[index];
    // Names come from scene files and scripts: each becomes a path or an
    // address, so one that could leave its folder is refused before any use.
    for (uint8_t m = kAlbedo; m <= kLight; ++m) {
        const Map map = Map(m);
        const String& name = MapName(node, map);
        // Loaded, unnamed and unavailable maps are passed over, here and in the three loaders.
        // Marking a refused name is therefore enough to keep it out of the loader called below.
        if (MapTexture(node, map) || !IsNamed(name) || (node.iFlags & MapFlag(map))) continue;
        if (!ResourceTypeTable::CheckFileName(name)) {
            node.iFlags |= MapFlag(map);
            Log::WarningF(Log::kLoadSave, "Terrain quadtree : %s map name '%s' of node %u refused", kMapKinds[m],
                          name.GetBuffer(), index);
        }
    }
    bool obtained;
    // The root reads its maps at once from the pack; other nodes read ahead from disk when there
    // is no data URL, and download otherwise. The result says that this call obtained a texture,
    // not that the node is complete: those two paths stop at the first one, so further calls are
    // needed until TexturesReady holds.
    if (node.iParent == kNone)
        obtained = LoadNodeTexturesFromPack(node);
    else if (!pTerrain || pTerrain->GetDatasURL().IsEmpty())
        obtained = LoadNodeTexturesReadAhead(node);
    else
        obtained = LoadNodeTexturesDownload(node);
    if (obtained) MarkLoaded(index);
    return obtained;
}

bool TerrainChunkTree::LoadNodeTexturesFromPack(Node& node) {
    const String& pack = Kernel::GetInstance()->GetPackName();
    bool obtained = false;
    for (uint8_t m = kAlbedo; m <= kLight; ++m) {
        const Map map = Map(m);
        const String& name = MapName(node, map);
        if (MapTexture(node, map) || !IsNamed(name) || (node.iFlags & MapFlag(map))) continue;
        String path = pack;
        path += name;
        // All the root's maps are tried in one call. A failure is marked and not tried again until
        // the map is renamed.
        if ((MapTexture(node, map) = GetTexture(path)) != nullptr)
            obtained = true;
        else
            node.iFlags |= MapFlag(map);
    }
    return obtained;
}

bool TerrainChunkTree::LoadNodeTexturesReadAhead(Node& node) {
    Kernel* kernel = Kernel::GetInstance();
    FileManager* files = kernel->GetFileManager();
    for (uint8_t m = kAlbedo; m <= kLight; ++m) {
        const Map map = Map(m);
        const String& name = MapName(node, map);
        if (MapTexture(node, map) || !IsNamed(name) || (node.iFlags & MapFlag(map))) continue;
        String path = kernel->GetWorkPath();
        path += kernel->GetPackName();
        path += ResourceTypeTable::kResourceFolder;
        path += ResourceTypeTable::GetFolder(Resource::kTypeTexture);
        path += name;
        path += ".dds";
        // The CRC is taken from the file, not the name, so two names with identical contents end
        // up sharing one texture.
        const uint32_t crc = File::GetCRC(path);
        if (GFXTexture* shared = SearchForTextureWithSameCrc32(crc)) {
            // Each sharing node needs its own reference, since UnloadNodeTexture releases one per
            // node.
            shared->AddRef();
            MapTexture(node, map) = shared;
            MapCRC(node, map) = crc;
            RememberTextureWithCrc32(crc, shared);
            return true;
        }
        if (!files) {
            node.iFlags |= MapFlag(map);
            continue;
        }
        if (files->IsFilePreloading(path)) continue;
        FileManager::FileEntry* entry = files->GetPreloadedFile(path);
        // With no entry, or one already done, the file is requested and the map left unmarked, so
        // a later call picks it up.
        if (!entry || entry->bDone.load()) {
            files->PreloadFile(path);
            continue;
        }
        if (!entry->bReady.load()) continue;  // still arriving
        String resource = kernel->GetPackName();
        resource += name;
        // The texture is created only once its file is ready. Returning right away limits a call
        // to one new texture; the node's other maps wait for the next calls.
        if (GFXTexture* texture = GetTexture(resource)) {
            MapTexture(node, map) = texture;
            MapCRC(node, map) = crc;
            RememberTextureWithCrc32(crc, texture);
            return true;
        }
        node.iFlags |= MapFlag(map);
    }
    return false;
}

bool TerrainChunkTree::LoadNodeTexturesDownload(Node& node) {
    Kernel* kernel = Kernel::GetInstance();
    for (uint8_t m = kAlbedo; m <= kLight; ++m) {
        const Map map = Map(m);
        const String& name = MapName(node, map);
        if (MapTexture(node, map) || !IsNamed(name) || (node.iFlags & MapFlag(map))) continue;
        String file = name;
        file += ".dds";
        float status;
        // The pending name is a single slot shared by the nodes. An empty slot is claimed by this
        // file, and a negative status then means that it must be requested. A file already in the
        // cache goes straight on to loading below.
        if (sPendingDownloadName.IsEmpty()) {
            sPendingDownloadName = file;
            status = kernel->GetCacheFileStatus(sPendingDownloadName);
            if (status < 0.0f) {
                String url = pTerrain->GetDatasURL();
                url += "Resources/Textures/";
                url += sPendingDownloadName;
                kernel->AddCacheFile(sPendingDownloadName, url, String(), false);
                continue;
            }
        } else if (sPendingDownloadName == file) {
            // The same negative status, met after the request, means failure: the slot is freed
            // for other files and the map marked.
            status = kernel->GetCacheFileStatus(sPendingDownloadName);
            if (status < 0.0f) {
                sPendingDownloadName = String();
                node.iFlags |= MapFlag(map);
                continue;
            }
        } else {
            continue;  // one file at a time
        }
        if (status < 1.0f) continue;  // still downloading
        // Freed before the load, so that the next file can start whether or not this one proves
        // usable.
        sPendingDownloadName = String();
        if ((MapTexture(node, map) = GetTexture(name)) != nullptr) return true;
        // Downloaded but unusable: no retry every frame.
        node.iFlags |= MapFlag(map);
        Log::WarningF(Log::kLoadSave, "Terrain quadtree : downloaded %s map '%s' cannot be used", kMapKinds[m],
                      name.GetBuffer());
    }
    return false;
}

// ---------------------------------------------------------------- borrowing

uint32_t TerrainChunkTree::ChooseBestTexturesAndUVsForActiveNode(uint32_t j) {
    // Walks from the parent to the root and borrows from the nearest ready ancestor. The result is
    // the ancestor to load next: the last unready one met before it, or kNone. If the parent and
    // grandparent are unready and the root is ready, the root's textures are borrowed and the
    // grandparent is returned, so detail arrives from the top down. With no ready ancestor, the
    // active node's textures and UVs are left untouched.
    ActiveNode& active = aActiveNodes[j];
    const Node& n = *aNodes[active.iNode];
    uint32_t result = kNone;
    for (uint32_t at = n.iParent; at != kNone; at = aNodes[at]->iParent) {
        const Node& a = *aNodes[at];
        // Such an ancestor is neither borrowed from nor returned for loading.
        if (!CarriesTextures(at) || (a.iFlags & kFlagsUnavailable)) continue;
        if (!TexturesReady(a)) {
            result = at;
            continue;
        }
        // Copied without adding a reference: the ancestor remains the owner.
        active.pAlbedoTexture = a.pAlbedoTexture;
        active.pNormalTexture = a.pNormalTexture;
        active.pLightTexture = a.pLightTexture;
        // U follows Z and V follows X, as in the vertices written by BuildNodeMesh. For an
        // ancestor spanning Z 0 to 1024 and a node spanning 256 to 512, the U offset and scale are
        // both 0.25.
        const float az = std::fabs(a.oBox.vMax.z - a.oBox.vMin.z), ax = std::fabs(a.oBox.vMax.x - a.oBox.vMin.x);
        // A flat ancestor box maps the whole image.
        active.vUVOffset = Vector2(az > 0.0f ? (n.oBox.vMin.z - a.oBox.vMin.z) / az : 0.0f,
                                   ax > 0.0f ? (n.oBox.vMin.x - a.oBox.vMin.x) / ax : 0.0f);
        active.vUVScale = Vector2(az > 0.0f ? std::fabs(n.oBox.vMax.z - n.oBox.vMin.z) / az : 1.0f,
                                  ax > 0.0f ? std::fabs(n.oBox.vMax.x - n.oBox.vMin.x) / ax : 1.0f);
        break;
    }
    return result;
}

}  // namespace EngineCore
}  // namespace Tarvex
