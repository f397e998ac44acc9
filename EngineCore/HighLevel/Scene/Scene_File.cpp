// Scene: the scene file (".scn" under "Scenes/").
//
// Header: the engine's tag and a version byte. Body, in order, each gated by
// the file's version: referenced resources (read only by preloading), the
// environment settings sections, the ocean, the objects (one list; seven in
// files of version 6 and below), the active camera, the tags, then the
// sections of the navigation, music, lightmap, terrain, sector and editor
// managers. Without its manager (the editor's outside editor mode) a section
// is written empty and passed over uninterpreted.
//
// Every count is bounded by the bytes left in its section (or in the file)
// before anything is reserved or looped; a damaged item fails alone with a
// warning and the reader goes on after it.
#include <algorithm>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/HighLevel/Scene/SceneLoadedBatch.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Scene/SceneEditionHook.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/SortedBatch.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kSaveReserve = 0x4000000;
constexpr uint32_t kNoCamera = 0xFFFFFFFFu;
// The smallest encodings: a section's size word; a tag (empty string and
// identifier); a referenced resource (type byte and empty string).
constexpr uint32_t kMinSectionBytes = 4;
constexpr uint32_t kMinTagBytes = 8;
constexpr uint32_t kMinResourceRefBytes = 5;

struct PackNameScope {
    explicit PackNameScope(const String& name) { Kernel::GetInstance()->PushPackName(name); }
    ~PackNameScope() { Kernel::GetInstance()->PopPackName(); }
};

// The terrain section: a non-empty one makes a new terrain for the scene and
// reads the block into it. False only when the section cannot be entered.
bool LoadTerrainData(Scene& scene, File& file) {
    if (!SceneEnvironment::EnterSection(file, "terrain")) return false;
    if (file.GetCurrentSectionSize() != 0 && scene.CreateTerrain()) scene.GetTerrain()->Load(file);
    file.EndReadSection();
    return true;
}

// A section holding the terrain's block, empty without a terrain.
bool SaveTerrainData(const Scene& scene, File& file) {
    if (!file.BeginWriteSection()) return false;
    const bool saved = !scene.GetTerrain() || scene.GetTerrain()->Save(file);
    return file.EndWriteSection() && saved;
}

bool IsSaveable(const Object* o) {
    return !(o->GetFlags() & (Object::kFlagTemporary | Object::kFlagHasParent)) &&
           !(o->GetID() & Scene::kRuntimeIDBit);
}

// Holds `o` and every group descendant that is not in `scene` (members refused
// while their group went in), one reference each.
void CollectMembersOutside(Object* o, const Scene* scene, Array<Object*, kMemTagDefault>& out) {
    ObjectGroupAttributes* group = o->HasType(Object::kTypeGroup) ? o->GetGroupAttributes() : nullptr;
    for (uint32_t i = 0; group && i < group->GetSubObjectCount(); ++i) {
        Object* member = group->GetSubObjectAt(i);
        if (member->GetScene() != scene && out.Add(member) != out.kInvalidIndex) member->AddRef();
        CollectMembersOutside(member, scene, out);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Paths

bool Scene::GetSavePath(String& path) const {
    if (!FileUtils::IsSafeRelativePath(sName)) {
        Log::WarningF(Log::kLoadSave, "Refusing scene name '%s': unsafe path", sName.GetBuffer());
        return false;
    }
    SceneFactory* factory = GetFactory();
    path = Kernel::GetInstance()->GetWorkPath();
    path += factory ? factory->GetFolder() : String("Scenes/");
    path += sName;
    path += ".scn";
    return true;
}

bool Scene::GetLoadPath(String& path) const {
    if (!FileUtils::IsSafeRelativePath(sName)) {
        Log::WarningF(Log::kLoadSave, "Refusing scene name '%s': unsafe path", sName.GetBuffer());
        return false;
    }
    const String folder = ObjectModel::GetFolderPart(sName);
    String base = sName.Mid(folder.GetCharCount(), sName.GetCharCount() - folder.GetCharCount());
    if (base.IsEmpty()) base = sName;
    SceneFactory* factory = GetFactory();
    path = Kernel::GetInstance()->GetWorkPath();
    path += folder;
    path += factory ? factory->GetFolder() : String("Scenes/");
    path += base;
    path += ".scn";
    return true;
}

// ---------------------------------------------------------------------------
// Saving

bool Scene::Save() {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save a scene file an empty file name");
        return false;
    }
    String path;
    if (!GetSavePath(path)) return false;
    if (!CheckIntegrity(true)) {
        Log::ErrorF(Log::kLoadSave, "Integrity check failed on scene '%s'", sName.GetBuffer());
        return false;
    }
    FileUtils::CreateDirectory(path.TrimAfterLastSlash(true, true));  // a folder part may be new
    // A terrain whose block cannot be exact is refused before the file opens:
    // the file on disk stays as it was.
    if (pTerrain && !pTerrain->CountsFit16Bits()) {
        Log::WarningF(Log::kLoadSave, "Could not save scene '%s'", sName.GetBuffer());
        return false;
    }
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kSaveReserve)) return false;
    file << String(Resource::GetHeaderTag(iHeaderKind)) << kFileVersion;
    const bool written = Save(file);
    // The modified flag stays until the bytes are on disk.
    if (!file.Close() || !written) {
        Log::WarningF(Log::kLoadSave, "Could not save scene '%s'", sName.GetBuffer());
        return false;
    }
    SetModified(false);
    Log::MessageF(Log::kLoadSave, "Saved scene '%s' ( %d objects )", sName.GetBuffer(),
                  int(GetObjectCount() - SearchTemporaryObjectCount(Object::kTypeAll)));
    return true;
}

bool Scene::Save(File& file) {
    const SceneEnvironment& e = oEnvironment;
    bool ok = SaveReferencedResources(file);
    ok &= e.SaveVisibilitySettings(file) && e.SaveFogSettings(file) && e.SaveLevelsSettings(file) &&
          e.SaveSaturationSettings(file) && e.SaveContrastSettings(file) && e.SaveBloomSettings(file) &&
          e.SaveMonochromeSettings(file) && e.SaveSSAOSettings(file) && e.SaveDepthOutlineSettings(file) &&
          e.SaveAmbientSettings(file) && SaveBackgroundSettings(file) && SaveSkyBoxSettings(file);
    ok &= SaveOceanSettings(file);
    ok &= e.SaveShadowSettings(file);
    ok &= SaveObjects(file);
    file << (pActiveCamera ? pActiveCamera->GetID() : kNoCamera);
    ok &= SaveObjectTags(file);
    ok &= SaveNavigationData(file);
    ok &= SaveMusicSection(file);
    ok &= SaveLightmapSection(file);
    ok &= SaveTerrainData(*this, file);
    ok &= SaveSectoringData(file);
    ok &= SaveEditionData(file);
    return ok && !file.HasError();
}

bool Scene::SaveNavigationData(File& file) const {
    if (!file.BeginWriteSection()) return false;
    if (pNavigationManager) pNavigationManager->Save(file);
    return file.EndWriteSection();
}

bool Scene::SaveSectoringData(File& file) const {
    if (!file.BeginWriteSection()) return false;
    if (pSectorManager) pSectorManager->Save(file);
    return file.EndWriteSection();
}

bool Scene::LoadNavigationData(File& file) {
    if (!SceneEnvironment::EnterSection(file, "navigation")) return true;
    if (file.GetCurrentSectionSize() != 0 && pNavigationManager) pNavigationManager->Load(file);
    file.EndReadSection();
    return true;
}

bool Scene::LoadSectoringData(File& file, uint8_t version) {
    if (!SceneEnvironment::EnterSection(file, "sectors")) return true;
    if (file.GetCurrentSectionSize() != 0 && pSectorManager) pSectorManager->Load(file, version);
    file.EndReadSection();
    return true;
}

bool Scene::SaveReferencedResources(File& file) const {
    Array<ResourceRef, kMemTagDefault> list;
    SearchReferencedResources(Object::kTypeAll, Resource::kTypeAll, list, false, true, true);
    if (!file.BeginWriteSection()) return false;
    file << list.GetCount();
    for (const ResourceRef& ref : list) file << uint8_t(ref.iType) << ref.GetName();
    return file.EndWriteSection();
}

bool Scene::SaveObjects(File& file) const {
    Compact();
    uint32_t count = 0;
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) count += IsSaveable(oObjects.GetValueAt(i));
    file << count;
    bool ok = true;
    for (uint32_t i = 0; i < oObjects.GetCount(); ++i) {
        const Object* o = oObjects.GetValueAt(i);
        if (!IsSaveable(o)) continue;
        ok &= file.BeginWriteSection();
        ok &= o->Save(file);
        ok &= file.EndWriteSection();
    }
    return ok;
}

bool Scene::SaveObjectTags(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << oTags.GetCount();
    for (uint32_t i = 0; i < oTags.GetCount(); ++i) {
        const Object* o = oTags.GetValueAt(i);
        file << oTags.GetKeyAt(i) << (o ? o->GetID() : 0u);
    }
    return file.EndWriteSection();
}

bool Scene::SaveBackgroundSettings(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << oEnvironment.iBackgroundColor << (pBackgroundTexture ? pBackgroundTexture->GetName() : String());
    file << oEnvironment.vBackgroundUVOffset << oEnvironment.vBackgroundUVScale;
    return file.EndWriteSection();
}

// File order of the sky box faces: -X, -Y, -Z, +X, +Y, +Z.
static const uint32_t kSkyBoxFileOrder[Scene::kSkyBoxFaceCount] = {
    Scene::kFaceNegativeX, Scene::kFaceNegativeY, Scene::kFaceNegativeZ,
    Scene::kFacePositiveX, Scene::kFacePositiveY, Scene::kFacePositiveZ};

bool Scene::SaveSkyBoxSettings(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << iSkyBoxColor;
    for (uint32_t face : kSkyBoxFileOrder) file << (apSkyBoxFaces[face] ? apSkyBoxFaces[face]->GetName() : String());
    return file.EndWriteSection();
}

// ---------------------------------------------------------------------------
// Opening

namespace {

// The tag (which gives the header kind) and the version byte.
bool ReadSceneHeader(File& file, uint8_t& kind, uint8_t& version, uint8_t maxVersion, const char* where) {
    if (!Resource::ReadHeaderTag(file, kind)) {
        Log::WarningF(Log::kLoadSave, "Trying to load scene file '%s' with a bad magic number", where);
        return false;
    }
    version = 0;
    file >> version;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Trying to load scene file '%s' with a cut header", where);
        return false;
    }
    if (version > maxVersion)
        Log::WarningF(Log::kLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      where);
    return true;
}

}  // namespace

bool Scene::OpenForLoadAndCheckHeader(File& file, uint8_t& version, uint8_t maxVersion) {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to load a scene file an empty file name");
        return false;
    }
    String path;
    if (!GetLoadPath(path)) return false;
    if (!file.OpenForLoad(path.GetBuffer(), true)) return false;
    uint8_t kind = 0;
    if (!ReadSceneHeader(file, kind, version, maxVersion, path.GetBuffer())) {
        file.Close();
        return false;
    }
    iHeaderKind = kind;
    return true;
}

// ---------------------------------------------------------------------------
// Loading

bool Scene::Load() {
    if (iStateFlags & kStateLoaded) {
        Log::Warning(Log::kLoadSave, "Scene already loaded...");
        return true;
    }
    Clear();
    File file;
    uint8_t version = 0;
    if (!OpenForLoadAndCheckHeader(file, version, kFileVersion)) return false;
    return LoadOpenFile(file, version, true);
}

bool Scene::Reload() {
    iStateFlags &= ~uint32_t(kStateLoaded);
    return Load();
}

bool Scene::LoadFromMemory(const void* data, uint32_t size) {
    if (iStateFlags & kStateLoaded) {
        Log::Warning(Log::kLoadSave, "Scene already loaded...");
        return true;
    }
    Clear();
    File file;
    if (!file.OpenForLoadFromMemory(data, size, true)) return false;
    uint8_t kind = 0, version = 0;
    if (!ReadSceneHeader(file, kind, version, kFileVersion, sName.GetBuffer())) return false;
    iHeaderKind = kind;
    return LoadOpenFile(file, version, false);
}

bool Scene::LoadOpenFile(File& file, uint8_t version, bool rewriteOldFiles) {
    Load(file, version);
    file.Close();
    if (pEditionManager) SceneEditionHook::Get()->RebuildObjectSelectionFromScene(*pEditionManager);
    // Not placed in sectors here: Reinit below places every object, and a
    // pass over all of them that misses the caches for each is saved.
    UpdateAllObjects(false);
    if (pSectorManager) {
        // A scene without sectors, or with a root flat along an axis, is cut
        // again; Reinit below puts every object in its sector (nothing reads
        // an object's sector before it), so the cut does not place them first.
        const SceneSectorManager::Sector* root = pSectorManager->GetSector(0);
        const Vector3 size = root ? root->oBox.vMax - root->oBox.vMin : Vector3();
        if (!root || !(size.x != 0.0f && size.y != 0.0f && size.z != 0.0f)) {
            Log::MessageF(Log::kLoadSave, "Sectorizing scene '%s'", sName.GetBuffer());
            if (!pSectorManager->Sectorize(false))
                Log::WarningF(Log::kLoadSave, "Scene '%s' sectorization failed", sName.GetBuffer());
        }
    }
    if (pSectorManager && pSectorManager->GetTerrain()) pSectorManager->GetTerrain()->UpdateNodesSectors();
    Reinit();
    Log::MessageF(Log::kLoadSave, "Scene '%s' loaded ( %d objects )", sName.GetBuffer(),
                  int(GetObjectCount() - SearchTemporaryObjectCount(Object::kTypeAll)));
    iStateFlags |= kStateLoaded;
    if (rewriteOldFiles && version <= 6 && !Save())
        Log::WarningF(Log::kLoadSave, "Could not rewrite scene '%s' in the current format", sName.GetBuffer());
    SetModified(false);
    StopPreloading();
    return true;
}

bool Scene::Load(File& file, uint8_t version) {
    if (version > kFileVersion) version = kFileVersion;
    PackNameScope pack(ObjectModel::GetFolderPart(sName));
    SceneEnvironment& e = oEnvironment;
    SkipReferencedResources(file, version);
    if (version > 9) e.LoadVisibilitySettings(file, version);
    e.LoadFogSettings(file, version);
    if (version > 16) {
        e.LoadLevelsSettings(file, version);
        e.LoadSaturationSettings(file, version);
    }
    if (version > 31) e.LoadContrastSettings(file, version);
    if (version > 12) e.LoadBloomSettings(file, version);
    if (version > 19) e.LoadMonochromeSettings(file, version);
    if (version > 28) {
        e.LoadSSAOSettings(file, version);
        e.LoadDepthOutlineSettings(file, version);
    }
    if (version > 1) e.LoadAmbientSettings(file, version);
    if (version > 2) LoadBackgroundSettings(file, version);
    if (version > 18) LoadSkyBoxSettings(file, version);
    if (version > 30) LoadOceanSettings(file, version);
    if (version > 3) e.LoadShadowSettings(file, version);

    const uint32_t lists = version > 6 ? 1 : 7;
    for (uint32_t i = 0; i < lists; ++i) LoadObjects(file, version);

    if (version > 5) {
        uint32_t cameraID = kNoCamera;
        file >> cameraID;
        SetActiveCamera(nullptr);
        Object* camera = cameraID != kNoCamera ? GetObject(cameraID) : nullptr;
        if (camera && camera->HasType(Object::kTypeCamera)) SetActiveCamera(camera);
    }
    if (version > 11) LoadObjectTags(file, version);
    if (version > 7) LoadNavigationData(file);
    if (version > 8) LoadMusicSection(file);
    if (version > 15) LoadLightmapSection(file);
    if (version > 17) LoadTerrainData(*this, file);
    if (version > 21) LoadSectoringData(file, version);
    LoadEditionData(file);
    return true;
}

bool Scene::SkipReferencedResources(File& file, uint8_t version) {
    if (version <= 23) return true;
    if (SceneEnvironment::EnterSection(file, "referenced resources")) file.EndReadSection();
    return true;
}

bool Scene::LoadObjects(File& file, uint8_t version) { return LoadObjectList(file, version); }

bool Scene::LoadObjectList(File& file, uint8_t version) {
    uint32_t count = 0;
    file >> count;
    if (count > file.GetSectionBytesLeft() / kMinSectionBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted object list in scene '%s': %u objects in %u bytes",
                      sName.GetBuffer(), count, file.GetSectionBytesLeft());
        return false;
    }
    ObjectFactory* factory = Object::GetFactory();
    // The whole list first (each object held with one reference), so that its
    // identifiers go into the tables as one batch. Old files renumber clashes
    // on the way: their objects go in one by one, with no batch.
    ObjectList loaded;
    loaded.Grow(count);  // bounded by the bytes above; arrays otherwise grow by steps of 1024
    LoadedBatch batch(*this, version > 6 ? count : 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (!SceneEnvironment::EnterSection(file, "object")) break;
        const bool empty = file.GetCurrentSectionSize() == 0;
        Object* o = empty || !factory ? nullptr : factory->CreateObject(uint32_t(0), 0);
        if (o && !o->Load(file)) {
            Log::Warning(Log::kLoadSave, "Skipping a damaged object record");
            o->Release();
            o = nullptr;
        }
        file.EndReadSection();
        if (!o) continue;
        if (loaded.Add(o) == loaded.kInvalidIndex) {
            o->Release();
            continue;
        }
        // Checked while the object just read is still in cache.
        batch.Visit(o);
        // Its transform computed now too, as its join would with the lines
        // fetched again; the join keeps it unless something changes it before.
        // A member's waits for its parent.
        Transform& transform = o->GetTransform();
        if (batch.open && !transform.GetParent()) transform.Update();
    }
    if (version > 6) PreInsertLoadedObjects(batch);
    // Each join finds its entry just after the one found before it. The first
    // has no join before it: the hint is set just ahead of its entry, since one
    // left from earlier work (the last object of the previous load) would send
    // it the long way, which reserves room for as many objects again.
    uint32_t first;
    if (version > 6 && loaded.GetCount() && oObjects.SearchIndex(loaded[0]->GetID(), first))
        iLastFoundIndex = first - 1;  // before entry 0: wraps, and the next entry is 0
    bJoiningLoaded = version > 6;
    pJoiningBatch = &batch;
    // Objects refused on the first try, each held with one reference.
    ObjectList refused;
    constexpr uint32_t kAhead = 4;  // objects whose lines are asked for in advance
    for (uint32_t i = 0; i < loaded.GetCount(); ++i) {
        Object* o = loaded[i];
        if (i + kAhead < loaded.GetCount()) loaded[i + kAhead]->PrefetchWhole();
        if (AddObject(o, false)) {
            o->Release();  // the scene holds it now
            continue;
        }
        if (o->GetScene() == this) {
            // A group that went in while one of its members was refused.
            CollectMembersOutside(o, this, refused);
            o->Release();
            continue;
        }
        if (version > 6) {
            if (refused.Add(o) == refused.kInvalidIndex) o->Release();
            continue;
        }
        // Old files: added again at once.
        Log::WarningF(Log::kLoadSave, "Changed ID of object '%s'", o->GetName());
        ComputeNextValidObjectID();
        AddObject(o, (o->GetID() & kRuntimeIDBit) == 0);
        o->Release();
    }
    bJoiningLoaded = false;
    pJoiningBatch = nullptr;
    ComputeNextValidObjectID();
    for (Object* o : refused) {
        if (o->GetScene() != this && AddObject(o, (o->GetID() & kRuntimeIDBit) == 0))
            Log::WarningF(Log::kLoadSave, "Changed ID of object '%s' to %#.8x", o->GetName(), o->GetID());
        o->Release();  // an object that was not taken goes here
    }
    return true;
}

void Scene::PreInsertLoadedObjects(LoadedBatch& batch) {
    constexpr uint32_t kDynamic = LoadedBatch::kDynamic;
    constexpr uint32_t kBlockBits = (1u << Object::kBlockCount) - 1;
    // Out of memory: AddObject inserts them one by one.
    if (!batch.open) return;
    const Array<uint32_t, kMemTagDefault>& ids = batch.ids;
    const ObjectList& objects = batch.objects;
    const Array<uint32_t, kMemTagDefault>& traits = batch.traits;
    const uint32_t n = objects.GetCount();
    // Out of memory: AddObject inserts them one by one.
    if (n != ids.GetCount() || n != traits.GetCount()) return;
    Compact();  // the batch merges with the table's entries, and Rebuild reads each
    const bool wasEmpty = oObjects.GetCount() == 0;
    if (!oPacked.Reserve(oObjects.GetCount() + n)) return;
    if (!SortedBatch::Add(oObjects, ids.GetItems(), objects.GetItems(), n)) return;
    // Each of these objects writes its entry once it has joined (AddObject is
    // called on every one of them, as the walk above mirrors its own). Into an
    // empty scene the entries need only exist; otherwise the scene's other
    // objects move to their new places.
    if (wasEmpty)
        oPacked.ResetTo(n);
    else
        oPacked.Rebuild(oObjects);
    // The counts size the per-kind batches, so none of them grows on the way.
    uint32_t perKind[Object::kBlockCount] = {};
    uint32_t dynamicCount = 0;
    for (uint32_t t : traits) {
        // The block bits set, lowest first (none for an object of no kind).
        for (uint32_t rest = t & kBlockBits; rest; rest &= rest - 1) ++perKind[__builtin_ctz(rest)];
        dynamicCount += t >> 31;
    }
    // Short of memory on the way, the joins fill what is missing one by one.
    bool entered = true;
    for (uint32_t bit = 0; bit < Object::kBlockCount; ++bit) {
        if (!perKind[bit]) continue;
        Array<uint64_t, kMemTagDefault> addresses;
        ObjectList kind;
        if (!addresses.Grow(perKind[bit]) || !kind.Grow(perKind[bit])) {
            entered = false;
            continue;
        }
        for (uint32_t i = 0; i < n; ++i)
            if (traits[i] & (1u << bit)) {
                addresses.Add(uint64_t(reinterpret_cast<uintptr_t>(objects[i])));
                kind.Add(objects[i]);
            }
        // Objects made again after a clear come from the freed records last
        // freed first, at falling addresses: turned around, the batch is in
        // key order and the table takes it without sorting it (a sort that
        // scatters over memory a large scene no longer has in cache).
        uint64_t* keys = addresses.GetItems();
        const uint32_t m = addresses.GetCount();
        bool falling = m > 1 && m == kind.GetCount();
        for (uint32_t i = 1; falling && i < m; ++i) falling = keys[i] < keys[i - 1];
        if (falling) {
            std::reverse(keys, keys + m);
            std::reverse(kind.GetItems(), kind.GetItems() + m);
        }
        entered = addresses.GetCount() == kind.GetCount() &&
                  aKindTables[bit].AddBatch(addresses.GetItems(), kind.GetItems(), kind.GetCount()) && entered;
    }
    if (dynamicCount) {
        Array<uint32_t, kMemTagDefault> dynamicIDs;
        ObjectList dynamic;
        if (!dynamicIDs.Grow(dynamicCount) || !dynamic.Grow(dynamicCount)) return;
        for (uint32_t i = 0; i < n; ++i)
            if (traits[i] & kDynamic) {
                dynamicIDs.Add(ids[i]);
                dynamic.Add(objects[i]);
            }
        entered = dynamicIDs.GetCount() == dynamic.GetCount() &&
                  oDynamicsObjects.AddBatch(dynamicIDs.GetItems(), dynamic.GetItems(), dynamic.GetCount()) &&
                  entered;
    }
    batch.kindsEntered = entered;
}

bool Scene::LoadObjectTags(File& file, uint8_t) {
    if (!SceneEnvironment::EnterSection(file, "tags")) return true;
    uint32_t count = 0;
    file >> count;
    if (count > file.GetSectionBytesLeft() / kMinTagBytes) {
        Log::WarningF(Log::kLoadSave, "Corrupted tags section in scene '%s': %u tags in %u bytes",
                      sName.GetBuffer(), count, file.GetSectionBytesLeft());
        count = 0;
    }
    // One by one, in file order: a tag already held by another object is
    // refused with its warning, an object keeps its first tag.
    String tag;
    for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
        uint32_t id = 0;
        file.GetSecureString(tag, file.GetSectionBytesLeft());
        file >> id;
        if (file.HasError()) break;
        AddObjectTag(tag, id);
    }
    file.EndReadSection();
    return true;
}

bool Scene::SaveMusicSection(File& file) const {
    if (!file.BeginWriteSection()) return false;
    if (pSoundManager) pSoundManager->Save(file);
    return file.EndWriteSection();
}

void Scene::LoadMusicSection(File& file) {
    if (!SceneEnvironment::EnterSection(file, "music")) return;
    if (file.GetCurrentSectionSize() != 0 && pSoundManager) pSoundManager->Load(file);
    file.EndReadSection();
}

bool Scene::SaveLightmapSection(File& file) {
    if (!file.BeginWriteSection()) return false;
    bool ok = true;
    if (pLightmapManager) ok = pLightmapManager->Save(file);
    return file.EndWriteSection() && ok;
}

void Scene::LoadLightmapSection(File& file) {
    if (!SceneEnvironment::EnterSection(file, "lightmaps")) return;
    if (file.GetCurrentSectionSize() != 0 && pLightmapManager) pLightmapManager->Load(file);
    file.EndReadSection();
}

bool Scene::SaveEditionData(File& file) const {
    if (!file.BeginWriteSection()) return false;
    const bool saved = !pEditionManager || SceneEditionHook::Get()->Save(*pEditionManager, file);
    return file.EndWriteSection() && saved;
}

bool Scene::LoadEditionData(File& file) {
    if (!SceneEnvironment::EnterSection(file, "editor")) return false;
    if (file.GetCurrentSectionSize() == 0)
        Log::Message(Log::kLoadSave, "No edition data found");
    else if (pEditionManager)
        SceneEditionHook::Get()->Load(*pEditionManager, file);
    file.EndReadSection();
    return true;
}

Resource* Scene::LoadSettingsTexture(const String& name) const {
    ResourceFactory* factory = Resource::GetFactory();
    if (!factory) return nullptr;
    return factory->GetPackResource(Resource::kTypeTexture, name);
}

bool Scene::LoadBackgroundSettings(File& file, uint8_t version) {
    if (!SceneEnvironment::EnterSection(file, "background")) return true;
    if (file.GetSectionBytesLeft() >= 4) {
        file >> oEnvironment.iBackgroundColor;
        if (version > 10) {
            String name;
            file.GetSecureString(name, file.GetSectionBytesLeft());
            if (!name.IsEmpty()) {
                if (Resource* texture = LoadSettingsTexture(name)) {
                    SetBackgroundTexture(texture);
                    texture->Release();  // the scene holds its own
                } else {
                    Log::Warning(Log::kLoadSave, "Could not load texture");
                }
            }
        }
        if (version > 22 && file.GetSectionBytesLeft() >= 16)
            file >> oEnvironment.vBackgroundUVOffset >> oEnvironment.vBackgroundUVScale;
    }
    file.EndReadSection();
    return true;
}

bool Scene::LoadSkyBoxSettings(File& file, uint8_t) {
    if (!SceneEnvironment::EnterSection(file, "sky box")) return true;
    if (file.GetSectionBytesLeft() >= 4) file >> iSkyBoxColor;
    String name;
    for (uint32_t face : kSkyBoxFileOrder) {
        if (file.GetSectionBytesLeft() < 4) break;
        file.GetSecureString(name, file.GetSectionBytesLeft());
        if (name.IsEmpty()) continue;
        if (Resource* texture = LoadSettingsTexture(name)) {
            SetSkyBoxFaceMap(face, texture);
            texture->Release();
        } else {
            Log::Warning(Log::kLoadSave, "Could not load skybox texture");
        }
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
