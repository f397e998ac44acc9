// ResourceEditionHook: what a resource does with the editor's data beside it
// (EditionData, a class of the edition level, above this one): make and free
// the store, read it from and write it to the resource's ".edf" file.
//
// The edition level implements it and installs it once per process
// (Kernel::InstallEngineHooks); a resource made in editor mode asks it for its
// store, and without it no resource carries one. The store stays opaque here.
// Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class EditionData;
class String;

class ResourceEditionHook {
public:
    // The installed hook, or null. Null empties the slot.
    static void Set(ResourceEditionHook* hook) { pInstalled = hook; }
    static ResourceEditionHook* Get() { return pInstalled; }

    // A new empty store, or null when memory runs out.
    virtual EditionData* Create() const = 0;
    virtual void Destroy(EditionData* data) const = 0;
    virtual uint32_t GetEntryCount(const EditionData& data) const = 0;
    // The store's Load and Save of a complete path.
    virtual bool Load(EditionData& data, const String& path) const = 0;
    virtual bool Save(EditionData& data, const String& path) const = 0;

protected:
    // Implementations live for the process and are never deleted through the
    // hook, so they have nothing to do at exit (resources may still go then).
    ~ResourceEditionHook() = default;

private:
    static inline ResourceEditionHook* pInstalled = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
