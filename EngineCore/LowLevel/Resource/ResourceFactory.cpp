/*
 * Makes resources by type, loads them by name and keeps, for each type, a name table of persistent
 * resources and a list of temporary ones. GetResource searches these first and loads only on a
 * miss; a load creates the object unregistered, runs its Load and enters it in the table only on
 * success. The tables and temporary lists hold plain pointers without a reference, so a resource
 * lives as long as its users hold it, and its destructor takes it out. The pending list does own a
 * reference, dropped when the resource has finished loading or is removed.
 */
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Find's answer for a pointer that is not in the list; callers must test for it before using the
// result as a position.
constexpr uint32_t kNotListed = 0xFFFFFFFFu;

// Temporaries start with this one name, so a search by it can only give the first one listed for
// the type. They are told apart by address.
const char* const kTemporaryName = "Temporary resource";

// The range check comes first; 0, 6 and 7 are then refused by number, so they can neither receive
// a create function nor make a resource.
bool IsAssignable(Resource::Type type) {
    return ResourceFactory::IsValidType(type) && type != Resource::kTypeNone && type != 6 && type != 7;
}

void LogInvalidType(Resource::Type type, const String& name) {
    Log::WarningF(Log::kLoadSave, "Invalid resource type %u for '%s'", uint32_t(type), name.GetBuffer());
}

// After SetName: a name whose copy failed leaves the resource unnamed, and an
// unnamed resource would be registered, searched and released under the wrong
// name. That is a failed creation: the resource goes (released) and false.
template <typename Name>
bool HoldsName(Resource* resource, const Name& name) {
    if (resource->GetName() == name) return true;
    Log::Error(Log::kNone, "Cannot allocate memory for a resource");
    // Both callers check the name before they set the persistent flag or list the resource, so
    // this release has no entry to take out.
    resource->Release();
    return false;
}

}  // namespace

ResourceFactory::ResourceFactory() { InstallEngineCreateFunctions(); }

ResourceFactory::~ResourceFactory() {
    // Resources still alive would reach a destroyed factory from their destructors.
    if (ResourceContext::GetFactory() == this) ResourceContext::SetFactory(nullptr);
    // The loop only reports. The tables and lists own no references, so whatever is still alive
    // belongs to its holders. A table entry with a null value is a name whose resource has gone,
    // and is passed over.
    for (uint32_t t = 0; t < Resource::kTypeCount; ++t) {
        for (uint32_t i = 0; i < aPersistantResources[t].GetCount(); ++i)
            if (aPersistantResources[t].GetValueAt(i))
                Log::WarningF(Log::kNone, "Resource '%s' (type %u) is still referenced",
                          aPersistantResources[t].GetKeyAt(i).GetBuffer(), t);
        if (aTemporaryResources[t].GetCount())
            Log::WarningF(Log::kNone, "%u temporary resources of type %u are still referenced",
                          aTemporaryResources[t].GetCount(), t);
    }
    if (aPendingResources.GetCount())
        Log::WarningF(Log::kNone, "%u resources are still pending", aPendingResources.GetCount());
}

// Passing null is allowed and makes the type unavailable: CreateGenericResource then logs an error
// and returns null.
bool ResourceFactory::SetCreateFunction(Resource::Type type, CreateFunction create) {
    if (!IsAssignable(type)) return false;
    aCreateFunctions[type] = create;
    return true;
}

uint32_t ResourceFactory::Find(const ResourceList& list, const Resource* resource) {
    for (uint32_t i = 0; i < list.GetCount(); ++i)
        if (list[i] == resource) return i;
    return kNotListed;
}

// ---------------------------------------------------------------- creation

Resource* ResourceFactory::CreateGenericResource(Resource::Type type) {
    if (!IsAssignable(type)) {
        Log::Error(Log::kNone, "Cannot allocate memory for a resource");
        return nullptr;
    }
    const CreateFunction create = aCreateFunctions[type];
    if (!create) {
        Log::ErrorF(Log::kNone, "Resources of type %u are not available in this build", uint32_t(type));
        return nullptr;
    }
    Resource* resource = create();
    if (!resource) {
        Log::Error(Log::kNone, "Cannot allocate memory for a resource");
        return nullptr;
    }
    if (resource->GetType() != type) {
        // A create function installed for the wrong type: never hand it out as this one.
        Log::ErrorF(Log::kNone, "The create function of type %u made a resource of type %u",
                    uint32_t(type), uint32_t(resource->GetType()));
        resource->Release();
        return nullptr;
    }
    return resource;
}

// ---------------------------------------------------------------- named resources

Resource* ResourceFactory::GetResource(Resource::Type type, const String& name) {
    if (!CheckFileName(name)) {
        Log::Warning(Log::kLoadSave, "Bad resource file name");
        return nullptr;
    }
    if (!IsValidType(type)) {
        LogInvalidType(type, name);
        return nullptr;
    }
    if (Resource* found = SearchResource(type, name)) {
        found->AddRef();
        return found;
    }
    // A loaded resource comes back with the reference it was created with, while a found one
    // needed the AddRef above. Either way the caller owes one Release.
    if (Resource* loaded = LoadResource(type, name)) return loaded;
    Log::WarningF(Log::kLoadSave, "Cannot load Resource '%s'", name.GetBuffer());
    return nullptr;
}

Resource* ResourceFactory::GetPackResource(Resource::Type type, const String& name) {
    // The pack name already ends with its separator, so plain joining is enough: "Demo/" and
    // "Rock" look up "Demo/Rock". Without a pack the name is used unchanged.
    return GetResource(type, ResourceContext::GetPackName() + name);
}

// Fills each out[i] with a referenced resource or null. Misses are loaded first and registered
// together at the end, so a name given twice is loaded twice: for "a", "b", "a" with none
// registered, three resources are loaded, one "a" enters the table, and the other is released and
// its slot given the registered one.
void ResourceFactory::GetResources(Resource::Type type, const String* names, uint32_t count, Resource** out) {
    if (count == 0) return;
    if (!IsValidType(type) || type == Resource::kTypeNone) {
        for (uint32_t i = 0; i < count; ++i) out[i] = GetResource(type, names[i]);
        return;
    }
    // Found ones get their reference now; the others are loaded, not yet registered.
    Array<String> loadedNames;
    Array<Resource*> loaded;
    Array<uint32_t> loadedAt;
    // Reserving the room first keeps the three arrays parallel: entry k of each describes the same
    // loaded resource. If it cannot be had, nothing has been loaded yet and the plain path takes
    // over.
    if (!loadedNames.Grow(count) || !loaded.Grow(count) || !loadedAt.Grow(count)) {
        for (uint32_t i = 0; i < count; ++i) out[i] = GetResource(type, names[i]);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = nullptr;
        const String& name = names[i];
        if (!CheckFileName(name)) {
            Log::Warning(Log::kLoadSave, "Bad resource file name");
            continue;
        }
        if (Resource* found = SearchResource(type, name)) {
            found->AddRef();
            out[i] = found;
            continue;
        }
        Resource* resource = CreatePersistantResource(type, name, false);
        if (resource && !resource->Load()) {
            Log::WarningF(Log::kLoadSave, "Failed to load resource '%s'", name.GetBuffer());
            resource->Release();
            resource = nullptr;
        }
        if (!resource) {
            Log::WarningF(Log::kLoadSave, "Cannot load Resource '%s'", name.GetBuffer());
            continue;
        }
        resource->AddFlags(Resource::kFlagLoaded);
        out[i] = resource;
        // The arrays have their room; only the name's own copy can fail.
        loadedNames.Add(name);
        // This resource leaves the batch and is registered alone. Its failed name is dropped so
        // that loadedNames stays level with loaded and loadedAt.
        if (loadedNames[loadedNames.GetCount() - 1] != name) {
            loadedNames.RemoveAt(loadedNames.GetCount() - 1, 1);
            AddPersistantResource(resource);
            if (pLoadedCallback) pLoadedCallback(type, name, pLoadedCallbackData);
            continue;
        }
        loaded.Add(resource);
        loadedAt.Add(i);
    }
    const uint32_t n = loaded.GetCount();
    if (n == 0) return;
    Array<uint8_t> added;
    if (added.AddEmpty(n, true) == Array<uint8_t>::kInvalidIndex ||
        !aPersistantResources[type].AddBatch(loadedNames.GetItems(), loaded.GetItems(), n, added.GetItems())) {
        // Memory is short: one by one, as GetResource does.
        for (uint32_t k = 0; k < n; ++k) {
            AddPersistantResource(out[loadedAt[k]]);
            if (pLoadedCallback) pLoadedCallback(type, names[loadedAt[k]], pLoadedCallbackData);
        }
        return;
    }
    NameTable& table = aPersistantResources[type];
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t i = loadedAt[k];
        uint32_t index;
        // A name not added is already in the table. A null value there belongs to no living
        // resource, so the loaded one takes the entry.
        if (!added[k] && table.SearchIndex(names[i], index) && !table.GetValueAt(index)) {
            // The name's entry was left empty by a resource that went: reused.
            table.GetValueAt(index) = out[i];
            --aRemovedCount[type];
            added[k] = 1;
        }
        if (added[k]) {
            if (pLoadedCallback) pLoadedCallback(type, names[i], pLoadedCallbackData);
            continue;
        }
        // The name was loaded twice in the batch (or while loading): the
        // registered one is handed out, this copy goes.
        Resource* registered = SearchResource(type, names[i]);
        // The copy's destructor finds another pointer under its name and leaves that entry alone,
        // so the registered resource keeps the name.
        out[i]->Release();
        out[i] = registered;
        if (registered) registered->AddRef();
    }
}

// Registration waits for Load to succeed, so a search made during Load does not find the
// half-loaded resource. The callback runs last, when the name can already be looked up.
Resource* ResourceFactory::LoadResource(Resource::Type type, const String& name) {
    if (type == Resource::kTypeNone) {
        Log::Warning(Log::kLoadSave, "Could not load resource : unknown file extension");
        return nullptr;
    }
    if (!IsValidType(type)) {
        LogInvalidType(type, name);
        return nullptr;
    }
    Resource* resource = CreatePersistantResource(type, name, false);
    if (!resource) return nullptr;
    if (!resource->Load()) {
        Log::WarningF(Log::kLoadSave, "Failed to load resource '%s'", name.GetBuffer());
        resource->Release();
        return nullptr;
    }
    resource->AddFlags(Resource::kFlagLoaded);
    AddPersistantResource(resource);
    if (pLoadedCallback) pLoadedCallback(type, name, pLoadedCallbackData);
    return resource;
}

// Persistent resources win over temporaries of the same name, and an entry left null falls through
// to the temporaries. The result carries no new reference: a caller that keeps it must call
// AddRef.
Resource* ResourceFactory::SearchResource(Resource::Type type, const String& name) const {
    if (!IsValidType(type)) return nullptr;
    Resource* const* found = aPersistantResources[type].GetValue(name);
    if (found && *found) return *found;
    // Only this type's temporaries: another type's resource must never come back
    // to a caller that will use it as this type.
    for (Resource* resource : aTemporaryResources[type])
        if (resource->GetName() == name) return resource;
    return nullptr;
}

Resource* ResourceFactory::CreatePersistantResource(Resource::Type type, const String& name, bool registerIt) {
    if (!CheckFileName(name)) {
        Log::Warning(Log::kLoadSave, "Bad resource file name");
        return nullptr;
    }
    Resource* resource = CreateGenericResource(type);
    if (!resource) return nullptr;
    resource->SetName(name);
    if (!HoldsName(resource, name)) return nullptr;
    // Set even when the resource is not registered yet, so that its destructor goes through the
    // name table and not the temporary list.
    resource->AddFlags(Resource::kFlagPersistent);
    if (registerIt) AddPersistantResource(resource);
    return resource;
}

Resource* ResourceFactory::DuplicatePersistantResource(Resource::Type type, const String& source,
                                                       const String& newName) {
    if (source == newName) return nullptr;
    if (!CheckFileName(source) || !CheckFileName(newName)) {
        Log::Warning(Log::kLoadSave, "Bad resource file name");
        return nullptr;
    }
    if (!IsValidType(type)) {
        LogInvalidType(type, source);
        return nullptr;
    }
    // An AI model is asked to copy itself through Duplicate. When it cannot be loaded or its copy
    // fails, the single-file copy below is tried as for other types.
    if (type == Resource::kTypeAIModel) {
        if (Resource* original = GetResource(type, source)) {
            const bool copied = original->Duplicate(newName);
            // Only the copying needed the original, so its reference is returned whether or not
            // the copy worked.
            original->Release();
            if (copied) return GetResource(type, newName);
        }
    }
    // The copy lies where the new name loads from.
    const char* extension = ResourceTypeTable::GetFirstExtension(type);
    String from, to;
    if (!Resource::BuildFilePath(type, source, extension, from) ||
        !Resource::BuildFilePath(type, newName, extension, to) || !FileUtils::CopyFile(from, to, false))
        return nullptr;
    return GetResource(type, newName);
}

// The first living holder keeps a name: if another resource stands in the entry, this one stays
// usable but unregistered. No reference is taken, since one held here would keep the destructor
// from ever running.
void ResourceFactory::AddPersistantResource(Resource* resource) {
    if (!resource || !IsValidType(resource->GetType())) return;
    const Resource::Type type = resource->GetType();
    NameTable& table = aPersistantResources[type];
    uint32_t index;
    if (!table.SearchIndex(resource->GetName(), index)) {
        table.Add(resource->GetName(), resource);
    } else if (!table.GetValueAt(index)) {
        table.GetValueAt(index) = resource;
        // aRemovedCount counts the null entries, so filling one takes it off; a count left too
        // high would bring the compaction too early.
        --aRemovedCount[type];
    }
}

void ResourceFactory::RemovePersistantResource(Resource* resource) {
    if (!resource) return;
    const Resource::Type type = resource->GetType();
    if (IsValidType(type)) {
        // Only this resource's own entry: an unregistered namesake (a second
        // create, a failed load) must not unregister the one that holds the name.
        NameTable& table = aPersistantResources[type];
        uint32_t index;
        if (table.SearchIndex(resource->GetName(), index) && table.GetValueAt(index) == resource) {
            // The name stays with a null value instead of being removed at once, which spares
            // closing the gap on each removal and lets a reload of the same name reuse the entry.
            table.GetValueAt(index) = nullptr;
            // Both limits must be passed, and the table's count includes the null entries. A table
            // of 100 is compacted at the 65th removal, one of 200 only at the 101st.
            if (++aRemovedCount[type] > 64 && aRemovedCount[type] > table.GetCount() / 2) CompactNames(type);
        }
    }
    // Runs for an unregistered namesake or a failed load too. The name can still be read because
    // the resource's destructor body makes this call before its members are destroyed.
    if (pUnloadedCallback) pUnloadedCallback(type, resource->GetName(), pUnloadedCallbackData);
}

void ResourceFactory::CompactNames(Resource::Type type) {
    // In place: the names left are in order already, so none is copied or
    // sorted again, and a model's thousands of bodies going one by one cost a
    // pass over the table now and then rather than a rebuild of it.
    aPersistantResources[type].RemoveIf([](const String&, Resource* resource) { return resource == nullptr; });
    aRemovedCount[type] = 0;
}

// ---------------------------------------------------------------- temporary resources

Resource* ResourceFactory::CreateTemporaryResource(Resource::Type type) {
    Resource* resource = CreateGenericResource(type);
    if (!resource) return nullptr;
    resource->SetName(String(kTemporaryName));
    if (!HoldsName(resource, kTemporaryName)) return nullptr;
    // The persistent flag stays off, so the destructor will look for this resource in the
    // temporary list.
    AddTemporaryResource(resource);
    return resource;
}

void ResourceFactory::AddTemporaryResource(Resource* resource) {
    if (!resource || !IsValidType(resource->GetType())) return;
    // When the list cannot grow, the resource is still handed out; searches just do not find it,
    // and RemoveTemporaryResource later accepts that it is missing.
    if (aTemporaryResources[resource->GetType()].Add(resource) == ResourceList::kInvalidIndex)
        Log::Error(Log::kNone, "Cannot list a temporary resource: out of memory");
}

void ResourceFactory::RemoveTemporaryResource(Resource* resource) {
    if (!resource || !IsValidType(resource->GetType())) return;
    ResourceList& list = aTemporaryResources[resource->GetType()];
    const uint32_t index = Find(list, resource);
    if (index != kNotListed) list.RemoveAt(index);
}

// ---------------------------------------------------------------- pending resources

void ResourceFactory::AddPendingResource(Resource* resource) {
    // A resource is listed once at most, so it holds one pending reference and a single removal
    // balances it.
    if (!resource || Find(aPendingResources, resource) != kNotListed) return;
    if (aPendingResources.Add(resource) == ResourceList::kInvalidIndex) {
        Log::Error(Log::kNone, "Cannot list a pending resource: out of memory");
        return;
    }
    // Taken only after the entry exists, so a failed add leaves the count unchanged.
    resource->AddRef();
}

void ResourceFactory::RemovePendingResource(Resource* resource) {
    const uint32_t index = Find(aPendingResources, resource);
    if (index == kNotListed) return;
    // The entry goes before the reference, because Release may destroy the resource and the list
    // must not hold its pointer by then.
    aPendingResources.RemoveAt(index);
    resource->Release();
}

// One pass that asks each pending resource to finish and returns how many are still loading. With
// A and C ready and B not, A leaves position 0, B moves there and is stepped over, C leaves
// position 1, and the result is 1.
uint32_t ResourceFactory::FlushPendingResources() {
    uint32_t i = 0;
    while (i < aPendingResources.GetCount()) {
        Resource* resource = aPendingResources[i];
        if (!resource->FinishLoading()) {
            ++i;
            continue;
        }
        // FinishLoading may have changed the list (added or removed resources):
        // find this one again rather than trusting the position.
        const uint32_t index = (i < aPendingResources.GetCount() && aPendingResources[i] == resource)
                                   ? i
                                   : Find(aPendingResources, resource);
        // It was removed during FinishLoading, and its pending reference went with the entry, so
        // the pointer is not touched again. The position is kept, since another resource may stand
        // there now.
        if (index == kNotListed) continue;
        aPendingResources.RemoveAt(index);
        i = index;  // the next resource now stands where this one stood
        resource->Release();
    }
    return aPendingResources.GetCount();
}

// ---------------------------------------------------------------- whole factory

void ResourceFactory::DumpContent() const {
    Log::Message(Log::kNone, "==========================");
    Log::Message(Log::kNone, "Dumping Resource Factory :");
    Log::Message(Log::kNone, "==========================");
    Log::Message(Log::kNone, "==========================");
}

}  // namespace EngineCore
}  // namespace Tarvex
