#include "EngineCore/HighLevel/AI/AIController.h"

#include <cstring>
#include <new>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/RecordPool.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Instances are cut from a pool of line-aligned records in creation order:
// the frame's walk reads each one's call state as one line, in memory order.
// Records are an odd number of lines long: at a stride of a power of two
// lines, the call states would fall into a fraction of a cache's sets and
// push one another out long before the cache is full.
// Made once, never destroyed: instances may be freed at exit.
RecordPool& InstanceRecords() {
    constexpr size_t kLines = (sizeof(AIInstance) + RecordPool::kLineSize - 1) / RecordPool::kLineSize;
    static RecordPool* const pool = new RecordPool((kLines | 1) * RecordPool::kLineSize);
    return *pool;
}

AIInstance* NewInstance() {
    void* record = InstanceRecords().Take();
    return record ? new (record) AIInstance() : nullptr;
}

void DeleteInstance(AIInstance* instance) {
    if (!instance) return;
    instance->~AIInstance();
    InstanceRecords().Give(instance);
}

}  // namespace

AIController::~AIController() {
    // The owner is letting go of this controller: it hears of nothing more.
    pListListener = nullptr;
    RemoveAllAIInstances();
    for (AIInstance* instance : aRemoved) DeleteInstance(instance);
    aRemoved.RemoveAll(true);
}

AIInstance* AIController::GetFirstInstanceOfModel(const char* luaName, uint32_t length) const {
    for (AIInstance* instance : aInstances) {
        const AIModel* model = instance->GetModel();
        if (!model) continue;
        const String& name = model->GetLuaName();
        if (name.GetCharCount() == length && (length == 0 || std::memcmp(name.GetBuffer(), luaName, length) == 0))
            return instance;
    }
    return nullptr;
}

AIInstance* AIController::AddAIInstance(AIModel* model) {
    if (!model) return nullptr;
    for (AIInstance* instance : aInstances)
        if (instance->GetModel() == model) return nullptr;
    AIInstance* instance = NewInstance();
    if (!instance) return nullptr;
    instance->SetModel(model);
    instance->SetObject(pObject);
    instance->SetUser(pUser);
    instance->SetCurrentState(-1);
    if (aInstances.Add(instance) == aInstances.kInvalidIndex) {
        DeleteInstance(instance);
        return nullptr;
    }
    KeepFirst();
    return instance;
}

void AIController::DestroyInstance(uint32_t index) {
    AIInstance* instance = aInstances[index];
    aInstances.RemoveAt(index);
    if (AIInstance::IsRunning(instance)) {
        instance->MarkRemoved();
        const bool parked = aRemoved.Add(instance) != aRemoved.kInvalidIndex;
        // Once parked: the owner then hears that one waits to be freed.
        KeepFirst();
        if (parked) return;
        // Cannot be parked: leaking it is safer than freeing running code's object.
        Log::Error(Log::kScripting, "Not enough memory to detach a running AI instance");
        return;
    }
    KeepFirst();
    DeleteInstance(instance);
}

void AIController::PurgeRemoved() {
    const uint32_t before = aRemoved.GetCount();
    for (uint32_t i = 0; i < aRemoved.GetCount();) {
        if (AIInstance::IsRunning(aRemoved[i])) {
            ++i;
            continue;
        }
        DeleteInstance(aRemoved[i]);
        aRemoved.RemoveAt(i);
    }
    if (aRemoved.GetCount() != before) ReportListChanged();
}

void AIController::RemoveAIInstance(AIModel* model) {
    for (uint32_t i = 0; i < aInstances.GetCount(); ++i) {
        if (aInstances[i]->GetModel() == model) {
            DestroyInstance(i);
            return;
        }
    }
}

void AIController::RemoveAIInstanceAt(uint32_t index) {
    if (index < aInstances.GetCount()) DestroyInstance(index);
}

void AIController::RemoveAllAIInstances() {
    while (aInstances.GetCount() > 0) DestroyInstance(aInstances.GetCount() - 1);
}

bool AIController::Reinit() {
    for (uint32_t i = 0; i < aInstances.GetCount(); ++i) aInstances[i]->Reinit();
    return true;
}

void AIController::OnObjectActivate() {
    for (uint32_t i = 0; i < aInstances.GetCount(); ++i) aInstances[i]->OnObjectActivate();
    if (aRemoved.GetCount() != 0) PurgeRemoved();
}

void AIController::OnObjectDeactivate() {
    for (uint32_t i = 0; i < aInstances.GetCount(); ++i) aInstances[i]->OnObjectDeactivate();
    if (aRemoved.GetCount() != 0) PurgeRemoved();
}

bool AIController::Copy(const AIController* other) {
    if (!other) return false;
    if (other == this) return true;
    RemoveAllAIInstances();
    for (AIInstance* source : other->aInstances) {
        if (AIInstance* copy = AddAIInstance(source->GetModel())) copy->Copy(source);
    }
    return true;
}

bool AIController::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                             bool onlyModified) const {
    if (aInstances.GetCount() == 0) return false;
    bool found = false;
    for (const AIInstance* instance : aInstances) {
        const AIModel* model = instance->GetModel();
        if (!model) continue;
        if ((type == Resource::kTypeAIModel || type == Resource::kTypeAll) &&
            (!onlyModified || model->HasBeenModified())) {
            if (ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeAIModel, model->GetName())))
                found = true;
        }
        if (model->SearchReferencedResources(type, list, onlyModified, false)) found = true;
    }
    return found;
}

bool AIController::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    uint32_t count = aInstances.GetCount();
    if (count > 255) {
        Log::Warning(Log::kLoadSave, "Object has more than 255 AI models; only 255 are saved");
        count = 255;
    }
    file << kSectionVersion << uint8_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const AIInstance* instance = aInstances[i];
        const AIModel* model = instance->GetModel();
        const String name = model ? model->GetName() : String();
        file << name;
        // Readers take an empty name as a whole entry: no section may follow it.
        if (!name.IsEmpty() && file.BeginWriteSection()) {
            instance->Save(file);
            file.EndWriteSection();
        }
    }
    file.EndWriteSection();
    return true;
}

bool AIController::Load(File& file) {
    const bool hadError = file.HasError();
    if (!file.BeginReadSection()) return false;
    if (!hadError && file.HasError() && file.GetCurrentSectionSize() == 0) {
        // Not even a size word: there is no section to read.
        file.EndReadSection();
        return false;
    }
    uint8_t version = 0, count = 0;
    file >> version >> count;
    ResourceFactory* factory = Resource::GetFactory();
    AIKernelContext* kernel = AIKernelContext::Get();
    for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
        String name;
        file >> name;
        if (name.IsEmpty()) continue;
        AIInstance* instance = nullptr;
        if (factory) {
            String full = kernel ? kernel->GetPackName() : String();
            full += name;
            if (Resource* found = factory->GetResource(Resource::kTypeAIModel, full)) {
                instance = AddAIInstance(static_cast<AIModel*>(found));
                found->Release();
            }
        }
        if (version > 1 && file.BeginReadSection()) {
            if (instance) instance->Load(file, version);
            file.EndReadSection();
        }
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
