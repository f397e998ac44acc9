// ResourceFactory: the kernel's registry of resources.
//
// Every subsystem asks it for assets by type and name with GetResource: a
// resource already loaded comes back with one more reference; any other is
// created through its type's create function, loaded from its file and registered
// under its name. It also makes unnamed run-time (temporary) resources, and
// finishes on the main thread the resources whose loading went on on a worker.
//
// Ownership: whoever receives a resource holds one reference and releases it.
// The name tables (one per type, sorted for bisection) and the temporary lists
// hold no references: a resource takes itself out in its destructor. Only the
// pending list holds references.
//
// Type table: each resource class joins it when its subsystem is built, through
// SetCreateFunction. The constructor installs the classes of this layer (see
// ResourceFactory_Types.cpp), then hands the factory to the types installer,
// through which the layers above add theirs (registered once per process by
// Kernel::InstallEngineHooks). A type without a create function gives null
// with a log line. Numbers of kTypeCount (25) and above are refused everywhere, and a
// lookup by name only ever returns a resource of the type asked for.
//
// One instance, owned by the kernel and reached through Resource::GetFactory.
// Main thread only; no locks.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

class ResourceFactory {
public:
    // Makes one empty resource of its type (one reference, no name), or null after
    // logging its own error.
    using CreateFunction = Resource* (*)();
    using Callback = void (*)(Resource::Type type, const String& name, void* data);

    ResourceFactory();
    // Frees the tables; releases nothing (every resource must have been released
    // by its holders; survivors are logged).
    ~ResourceFactory();
    ResourceFactory(const ResourceFactory&) = delete;
    ResourceFactory& operator=(const ResourceFactory&) = delete;

    // Installs the create function of a type (null takes the type out); false for
    // types 0, 6, 7 and numbers of 25 and above.
    bool SetCreateFunction(Resource::Type type, CreateFunction create);
    CreateFunction GetCreateFunction(Resource::Type type) const {
        return IsValidType(type) ? aCreateFunctions[type] : nullptr;
    }
    // A create function over a class's `static bool Create(T**)`.
    template <typename T>
    static Resource* CreateThrough() {
        T* resource = nullptr;
        return T::Create(&resource) ? resource : nullptr;
    }
    // Adds the create functions of resource classes above this layer to a new
    // factory (through SetCreateFunction). One per process; null adds none.
    using TypesInstaller = void (*)(ResourceFactory& factory);
    static void SetTypesInstaller(TypesInstaller installer);
    static TypesInstaller GetTypesInstaller();

    // ---- The type table ----
    Resource::Type GetResourceTypeFromExtension(const String& e) const {
        return ResourceTypeTable::GetTypeFromExtension(e);
    }
    Resource::Type GetResourceTypeFromFileName(const String& n) const {
        return ResourceTypeTable::GetTypeFromFileName(n);
    }
    bool CheckFileName(const String& name) const { return ResourceTypeTable::CheckFileName(name); }
    bool CanResourceTypeHaveReferences(Resource::Type t) const {
        return ResourceTypeTable::CanHaveReferences(t);
    }
    bool CanResourceTypeBeStreamed(Resource::Type t) const { return ResourceTypeTable::CanBeStreamed(t); }
    static bool IsValidType(Resource::Type type) { return uint32_t(type) < Resource::kTypeCount; }

    // ---- Creation ----
    // An empty resource of the type, or null (logged) for types without a class.
    Resource* CreateGenericResource(Resource::Type type);

    // ---- Named (persistent) resources ----
    // The loaded resource of that type and name with one more reference, loading
    // it when needed; null (logged) for a bad name or type, or a failed load.
    Resource* GetResource(Resource::Type type, const String& name);
    // GetResource for `count` names of one type at once (`out[i]` for `names[i]`,
    // null where GetResource would give null): the resources to load are loaded in
    // order and registered together, one merge into the sorted name table instead
    // of one insertion each. The same name twice gives the same resource.
    void GetResources(Resource::Type type, const String* names, uint32_t count, Resource** out);
    // GetResource under the current pack (ResourceContext::GetPackName, then
    // `name`): how a resource file finds the resources it names.
    Resource* GetPackResource(Resource::Type type, const String& name);
    // Creates, loads and registers without searching first.
    Resource* LoadResource(Resource::Type type, const String& name);
    // The registered or temporary resource of that type and name, without a new
    // reference; null when there is none.
    Resource* SearchResource(Resource::Type type, const String& name) const;
    // An empty named resource, registered when `registerIt` and the name is free.
    Resource* CreatePersistantResource(Resource::Type type, const String& name, bool registerIt = true);
    // Copies the source's file (AI models: the model's own files) under the new
    // name and returns the copy with a reference, or null.
    Resource* DuplicatePersistantResource(Resource::Type type, const String& source, const String& newName);
    // Registers under the resource's name; refused silently when the name is taken.
    void AddPersistantResource(Resource* resource);
    // Unregisters (when the entry is this resource) and calls the unloaded callback.
    void RemovePersistantResource(Resource* resource);

    // ---- Temporary resources ----
    // A new resource named "Temporary resource", listed under its type.
    Resource* CreateTemporaryResource(Resource::Type type);
    void AddTemporaryResource(Resource* resource);
    // Removes its first occurrence; the others keep their order.
    void RemoveTemporaryResource(Resource* resource);

    // ---- Pending resources (loading finishes on the main thread) ----
    // Lists it with a new reference, unless already listed.
    void AddPendingResource(Resource* resource);
    // Unlists it and releases the list's reference; nothing when not listed.
    void RemovePendingResource(Resource* resource);
    // Asks each pending resource to finish; those that did leave the list and are
    // released. Returns how many are still pending.
    uint32_t FlushPendingResources();
    uint32_t GetPendingResourceCount() const { return aPendingResources.GetCount(); }
    Resource* GetPendingResourceAt(uint32_t index) const { return aPendingResources[index]; }

    // ---- Whole factory ----
    void SetResourceLoadedCallback(Callback callback, void* data) {
        pLoadedCallback = callback;
        pLoadedCallbackData = data;
    }
    void SetResourceUnloadedCallback(Callback callback, void* data) {
        pUnloadedCallback = callback;
        pUnloadedCallbackData = data;
    }
    void DumpContent() const;

    // Counts, for tests and tools.
    uint32_t GetPersistantResourceCount(Resource::Type type) const {
        return IsValidType(type) ? aPersistantResources[type].GetCount() - aRemovedCount[type] : 0;
    }
    uint32_t GetTemporaryResourceCount(Resource::Type type) const {
        return IsValidType(type) ? aTemporaryResources[type].GetCount() : 0;
    }

private:
    using ResourceList = Array<Resource*, kMemTagDefault>;
    using NameTable = StringHashTable<Resource*, kMemTagDefault>;

    // The engine's resource classes of this layer, then the types installer's
    // (ResourceFactory_Types.cpp).
    void InstallEngineCreateFunctions();
    static uint32_t Find(const ResourceList& list, const Resource* resource);
    // Drops the name table's emptied entries once they are many (see
    // RemovePersistantResource).
    void CompactNames(Resource::Type type);

    ResourceList aTemporaryResources[Resource::kTypeCount];
    // A resource that goes leaves a null value under its name, so that releasing
    // many resources does not shift the sorted table once each; the nulls are
    // dropped together when they pass half the table.
    NameTable aPersistantResources[Resource::kTypeCount];
    uint32_t aRemovedCount[Resource::kTypeCount] = {};
    ResourceList aPendingResources;
    CreateFunction aCreateFunctions[Resource::kTypeCount] = {};
    Callback pLoadedCallback = nullptr;
    void* pLoadedCallbackData = nullptr;
    Callback pUnloadedCallback = nullptr;
    void* pUnloadedCallbackData = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
