// ObjectModelFactory: the kernel's table of object models (the object-model
// factory slot), in creation order.
//
// The list holds no references: a model is listed from its creation to its
// last release. The destructor frees the list without releasing the models.
// Finding and loading models by name from ".mdo" files comes with the object
// record.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class ObjectModel;

class ObjectModelFactory : public KernelSubsystem {
public:
    ObjectModelFactory();
    ~ObjectModelFactory() override;

    // The factory in the kernel's object-model factory slot, or null.
    static ObjectModelFactory* GetKernelFactory();
    // The creator Kernel::InstallEngineSubsystems registers.
    static KernelSubsystem* Create();

    // The listed model of that name with a new reference, else the model
    // loaded from its file (logged "Cannot load object model" when none);
    // null for the empty name.
    ObjectModel* GetObjectModel(const String& name);
    // A new listed model read from work path + folder part + "Models/" + base
    // name + ".mdo" (listed, with its reference the caller's, even when its file
    // is damaged); null, without a message, when the file is nowhere, and null
    // with a warning for an empty or unsafe name.
    ObjectModel* LoadObjectModel(const String& name);
    // A new listed model with a default object of `type` (reference count 1,
    // the caller's; empty name). Null, logged, when memory runs out.
    ObjectModel* CreateObjectModel(uint32_t type);
    // A new listed model copied from `model` (same name).
    ObjectModel* CloneObjectModel(const ObjectModel* model);
    // List upkeep; no reference changes.
    bool AddObjectModel(ObjectModel* model);
    void RemoveObjectModel(ObjectModel* model);
    // The first listed model of that name, without a new reference, or null.
    ObjectModel* SearchObjectModel(const String& name) const;
    uint32_t GetObjectModelCount() const { return aModels.GetCount(); }
    ObjectModel* GetObjectModelAt(uint32_t index) const {
        return index < aModels.GetCount() ? aModels[index] : nullptr;
    }
    const String& GetFolder() const { return sFolder; }
    // Logs the list (category 0).
    void DumpContent() const override;

private:
    Array<ObjectModel*, kMemTagDefault> aModels;
    String sFolder;
};

}  // namespace EngineCore
}  // namespace Tarvex
