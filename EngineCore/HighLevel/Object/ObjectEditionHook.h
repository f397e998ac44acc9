// ObjectEditionHook: what objects and scenes do with the editor's data on an
// object (ObjectEditionData, a class of the edition level, above this one):
// make it (every tool bit set), free it, copy it, write and read it inside the
// object record's edition section, and read and change its name and whether
// it was imported.
//
// The edition level implements it and installs it once per process
// (Kernel::InstallEngineHooks); an object made in editor mode asks it for its
// data, and without it no object carries any. The data stays opaque here.
// Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class File;
class ObjectEditionData;
class String;

class ObjectEditionHook {
public:
    // The installed hook, or null. Null empties the slot.
    static void Set(ObjectEditionHook* hook) { pInstalled = hook; }
    static ObjectEditionHook* Get() { return pInstalled; }

    // New data with every tool bit set, or null when memory runs out.
    virtual ObjectEditionData* Create() const = 0;
    virtual void Destroy(ObjectEditionData* data) const = 0;
    // The data's own Copy, Save and Load (see ObjectEditionData).
    virtual bool Copy(ObjectEditionData& data, const ObjectEditionData& source) const = 0;
    virtual bool Save(const ObjectEditionData& data, File& file) const = 0;
    virtual bool Load(ObjectEditionData& data, File& file) const = 0;
    virtual const String& GetName(const ObjectEditionData& data) const = 0;
    virtual void SetName(ObjectEditionData& data, const String& name) const = 0;
    // Whether the object came from an import (its edition flag 0x4).
    virtual bool IsImported(const ObjectEditionData& data) const = 0;

protected:
    // Implementations live for the process and are never deleted through the
    // hook, so they have nothing to do at exit (resources may still go then).
    ~ObjectEditionHook() = default;

private:
    static inline ObjectEditionHook* pInstalled = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
