/*
 * Keeps the list of living object models and finds the factory that sits in the kernel's slot. A
 * new model gets its default object first and is then listed; from there it stays listed until its
 * last Release calls RemoveObjectModel. Cloning builds on the same creation path and then copies
 * the source over the fresh model. The typed pointer to the slot's factory is cached for the whole
 * process.
 */
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The kernel slot's part and its typed view, computed once per part; every
// factory's construction and destruction forgets them (see ObjectFactory.cpp).
struct TypedSlotCache {
    KernelSubsystem* part = nullptr;
    ObjectModelFactory* typed = nullptr;
};
TypedSlotCache gSlotCache;

}  // namespace

ObjectModelFactory* ObjectModelFactory::GetKernelFactory() {
    KernelSubsystem* part = Kernel::GetInstance()->GetSubsystem(Kernel::kSlotObjectModelFactory);
    // The cast is repeated only when the slot holds another part. An empty slot matches the
    // cleared cache and gives null without a cast.
    if (part != gSlotCache.part) {
        gSlotCache.part = part;
        gSlotCache.typed = dynamic_cast<ObjectModelFactory*>(part);
    }
    return gSlotCache.typed;
}

KernelSubsystem* ObjectModelFactory::Create() { return new ObjectModelFactory(); }

// The cache compares addresses only, and a new factory may be placed where a freed one was;
// clearing it here and in the destructor keeps an old typed pointer from being taken for the new
// part's.
ObjectModelFactory::ObjectModelFactory() : sFolder("Models/") { gSlotCache = TypedSlotCache(); }

ObjectModelFactory::~ObjectModelFactory() {
    gSlotCache = TypedSlotCache();
    aModels.RemoveAll(true);
    sFolder.Empty();
}

ObjectModel* ObjectModelFactory::CreateObjectModel(uint32_t type) {
    ObjectModel* model = TVX_NEW(ObjectModel, kMemTagDefault);
    if (!model) {
        Log::Warning(Log::kNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    // The result is not needed: if no object can be made, the model is still listed and returned,
    // without a default object.
    model->CreateDefaultObject(type);
    if (!AddObjectModel(model)) {
        // Deleted directly instead of through Release, as the model is not in the list; its
        // destructor releases the default object.
        TVX_DELETE(model);
        Log::Warning(Log::kNone, "Cannot allocate memory for a model object");
        return nullptr;
    }
    return model;
}

ObjectModel* ObjectModelFactory::CloneObjectModel(const ObjectModel* source) {
    // Type 0 only provides an object for Copy to write onto. A null source gives the plain new
    // model.
    ObjectModel* model = CreateObjectModel(0);
    if (model && source) model->Copy(*source);
    return model;
}

bool ObjectModelFactory::AddObjectModel(ObjectModel* model) { return aModels.Add(model) != aModels.kInvalidIndex; }

void ObjectModelFactory::RemoveObjectModel(ObjectModel* model) {
    for (uint32_t i = 0; i < aModels.GetCount(); ++i) {
        if (aModels[i] == model) {
            aModels.RemoveAt(i);
            return;
        }
    }
}

ObjectModel* ObjectModelFactory::SearchObjectModel(const String& name) const {
    // Names need not be unique, since a clone keeps its source's name; the earliest one in the
    // list wins.
    for (ObjectModel* model : aModels)
        if (model->GetName() == name) return model;
    return nullptr;
}

void ObjectModelFactory::DumpContent() const {
    Log::Message(Log::kNone, "==============================");
    Log::Message(Log::kNone, "Dumping Object Model Factory :");
    Log::Message(Log::kNone, "==============================");
    for (const ObjectModel* model : aModels)
        Log::MessageF(Log::kNone, "    -> '%s' (%d)", model->GetName().IsEmpty() ? "Unknown" : model->GetName().GetBuffer(),
                      int32_t(model->GetRefCount()));
    Log::Message(Log::kNone, "==============================");
}

}  // namespace EngineCore
}  // namespace Tarvex
