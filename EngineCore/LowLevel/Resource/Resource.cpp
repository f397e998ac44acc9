/*
 * Ties a resource to its file and to the factory that lists it. GetLoadPath and BuildWholeNamePath
 * turn the type and name into a path, and the open helpers refuse to go on when they fail. A load
 * runs OpenForLoadAndCheckHeader and then the subclass's own reads; a save runs
 * OpenForSaveAndSaveHeader, the subclass's writes and at last FinishSave, whose result tells
 * whether the file was written. The header kind taken at construction is replaced by the one a
 * load finds, so a later save writes the same tag back.
 */
#include "EngineCore/LowLevel/Resource/Resource.h"

#include <cassert>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileServices.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceEditionHook.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The tags, indexed by header kind (0 is unused).
const char* const kTags[4] = {"RqX", "RqP", "RqI", "RqX"};

// Kind 0 and kinds from 4 up both give "RqX", the first through its table slot and the others
// through the bound check.
const char* TagOf(uint8_t kind) { return kind < 4 ? kTags[kind] : kTags[Resource::kHeaderX]; }

}  // namespace

// The header kind is copied here, so a later ResourceContext::SetHeaderKind changes only resources
// made after it.
Resource::Resource(Type type) : eType(type), iHeaderKind(ResourceContext::GetHeaderKind()) {
    // Only an engine run in editor mode keeps edition data (not the file layer
    // alone); a store that cannot be had leaves the resource without one.
    const FileServices* services = FileServices::Get();
    if (services && services->GetMode() == FileServices::kModeEditor)
        if (const ResourceEditionHook* hook = ResourceEditionHook::Get()) pEditionData = hook->Create();
}

Resource::~Resource() {
    // The factory clears itself from the context when it is destroyed, so a resource that outlives
    // it finds null here and skips the removal.
    if (ResourceFactory* factory = GetFactory()) {
        // The flag alone picks the list to leave, so it must match the way the resource was made.
        // A persistent resource that was never registered is fine: the factory checks that the
        // entry is its own.
        if (iFlags & kFlagPersistent)
            factory->RemovePersistantResource(this);
        else
            factory->RemoveTemporaryResource(this);
    }
    if (pEditionData) ResourceEditionHook::Get()->Destroy(pEditionData);
}

ResourceFactory* Resource::GetFactory() { return ResourceContext::GetFactory(); }

bool Resource::SearchReferencedResources(Type, Array<ResourceRef, kMemTagDefault>&, bool, bool) const {
    return false;
}

// ---------------------------------------------------------------- edition data

// Only the editor (mode 0) gives a resource edition data, and the player never
// does: without it both operations answer false and touch no file. The file is
// work path + "Resources/" + type folder + whole name + ".edf".
bool Resource::GetEditionDataPath(String& path) const {
    return BuildWholeNamePath(path, "edf");
}

bool Resource::LoadEditionData() {
    String path;
    // The order matters: without a store no path is built, and the store is dereferenced only
    // after it is known to exist.
    return pEditionData && GetEditionDataPath(path) && ResourceEditionHook::Get()->Load(*pEditionData, path);
}

bool Resource::SaveEditionData() {
    String path;
    if (!pEditionData || !GetEditionDataPath(path)) return false;
    const ResourceEditionHook* hook = ResourceEditionHook::Get();
    if (hook->GetEntryCount(*pEditionData) != 0) return hook->Save(*pEditionData, path);
    // A store without entries leaves no file behind.
    if (FileUtils::FileExists(path)) FileUtils::DeleteFile(path);
    return true;
}

// ---------------------------------------------------------------- paths

bool Resource::GetLoadPath(String& path, const char* extension) const {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to load a resource file with an empty name");
        return false;
    }
    if (!ResourceTypeTable::IsSafeName(sName)) {
        Log::WarningF(Log::kLoadSave, "Refusing the resource name '%s': it leaves the work path",
                      sName.GetBuffer());
        return false;
    }
    // Folder part (with its "/") and base name; a base name of nothing (no "/", or
    // a name ending in "/") stands for the whole name.
    const char* text = sName.GetBuffer();
    // For "Pack/Sub/Tex" the last slash gives a folder length of 9, and the path is work path +
    // "Pack/Sub/" + "Resources/" + type folder + "Tex" + "." + extension. For "Pack/" the folder
    // part is "Pack/" and the base name is "Pack/" again.
    const char* slash = std::strrchr(text, '/');
    const uint32_t folderLength = slash ? uint32_t(slash - text) + 1 : 0;
    const bool baseEmpty = !slash || slash[1] == '\0';

    // The path is first written here, after both checks, so a refused name leaves the caller's
    // string as it was.
    path = FileServices::WorkPath();
    if (folderLength) path.AddData(folderLength, text);
    path += ResourceTypeTable::kResourceFolder;
    path += ResourceTypeTable::GetFolder(eType);
    path += baseEmpty ? text : slash + 1;
    path += '.';
    path += extension ? extension : ResourceTypeTable::GetFirstExtension(eType);
    return true;
}

bool Resource::GetSavePath(String& path) const {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    return BuildWholeNamePath(path, ResourceTypeTable::GetFirstExtension(eType));
}

// Unlike GetLoadPath it keeps the folder part behind the type folder: "Pack/Tex" ends in
// "Resources/" + type folder + "Pack/Tex". It has no default for a null extension either, so the
// caller must pass one.
bool Resource::BuildWholeNamePath(String& path, const char* extension) const {
    if (sName.IsEmpty() || !ResourceTypeTable::IsSafeName(sName)) {
        Log::WarningF(Log::kLoadSave, "Refusing the resource name '%s': it leaves the work path",
                      sName.GetBuffer());
        return false;
    }
    path = FileServices::WorkPath();
    path += ResourceTypeTable::kResourceFolder;
    path += ResourceTypeTable::GetFolder(eType);
    path += sName;
    path += '.';
    path += extension;
    return true;
}

// ---------------------------------------------------------------- files

bool Resource::OpenForLoad(File& file, bool binary, const char* extension) const {
    String path;
    if (!GetLoadPath(path, extension)) return false;
    if (!file.OpenForLoad(path.GetBuffer(), binary, "", false, nullptr,
                          ResourceTypeTable::CanBeStreamed(eType))) {
        Log::WarningF(Log::kLoadSave, "Cannot open resource file '%s' for load", path.GetBuffer());
        return false;
    }
    // An empty file counts as a failed open. It is closed here, so a false result leaves no stream
    // open.
    if (file.GetSize() == 0) {
        file.Close();
        return false;
    }
    return true;
}

bool Resource::OpenForSave(File& file, bool binary) const {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save a resource with no file name");
        return false;
    }
    if (!(iFlags & kFlagSaveable)) {
        Log::Warning(Log::kLoadSave, "Trying to save a resource that cannot be saved");
        return false;
    }
    String path;
    if (!GetSavePath(path)) return false;
    return file.OpenForSave(path.GetBuffer(), binary, kSaveReserve);
}

bool Resource::OpenForSaveAndSaveHeader(File& file, uint8_t version) const {
    if (!OpenForSave(file, true)) return false;
    WriteHeader(file, version);
    return true;
}

bool Resource::OpenForLoadAndCheckHeader(File& file, uint8_t& version, uint8_t maxVersion) {
    if (!OpenForLoad(file, true, nullptr)) return false;
    // When the header is refused the result is false but the file is still open, unlike after a
    // failed OpenForLoad.
    return ReadHeader(file, version, maxVersion);
}

bool Resource::FinishSave(File& file) const {
    // Only an open save stream can be finished; a closed one or a load stream gives false and is
    // left untouched.
    if (!file.IsOpen() || file.IsForLoad()) return false;
    if (file.Close()) return true;
    Log::WarningF(Log::kLoadSave, "Could not save resource '%s'", sName.GetBuffer());
    return false;
}

// ---------------------------------------------------------------- header

void Resource::WriteHeader(File& file, uint8_t version) const {
    file << String(TagOf(iHeaderKind)) << version;
}

const char* Resource::GetHeaderTag(uint8_t kind) { return TagOf(kind); }

bool Resource::ReadHeaderTag(File& file, uint8_t& kind) {
    // A tag is 3 bytes: anything longer is refused before it is read.
    String tag;
    file.GetSecureString(tag, 3);
    // Cleared before the comparisons, so a short tag, a read error or an unknown text all end as
    // kind 0, which is the false result.
    kind = 0;
    if (tag.GetCharCount() == 3 && !file.HasError()) {
        if (tag == "RqX")
            kind = kHeaderX;
        else if (tag == "RqI")
            kind = kHeaderI;
        else if (tag == "RqP")
            kind = kHeaderP;
    }
    return kind != 0;
}

bool Resource::ReadHeader(File& file, uint8_t& version, uint8_t maxVersion) {
    uint8_t kind = 0;
    if (!ReadHeaderTag(file, kind)) {
        Log::WarningF(Log::kLoadSave, "Trying to load corrupted resource file '%s'", sName.GetBuffer());
        return false;
    }
    // Set before the version is read: a file cut off right after its tag fails the load but has
    // already changed the kind.
    iHeaderKind = kind;
    file >> version;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Trying to load corrupted resource file '%s'", sName.GetBuffer());
        return false;
    }
    // The version keeps the file's own number and is not lowered to maxVersion, so the caller can
    // still see that the file is newer.
    if (version > maxVersion)
        Log::WarningF(Log::kLoadSave,
                      "Trying to load resource file '%s' which has been saved in a more recent format",
                      sName.GetBuffer());
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
