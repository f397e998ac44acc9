// AIController: the ordered AI instances of one owner, a scene object or a user.
//
// The owner runs it every frame, tells it when the object becomes active or
// inactive and when it must start again, copies it with the object, and saves
// and loads it inside the object's record. The message queue finds an owner's
// instance of a model here. A model is attached to an owner at most once; the
// controller owns its instances. An instance removed by its own script (or one
// running below it) is detached at once and freed after its code has returned.
//
// Section (in the object record): a File section holding u8 version (3),
// u8 count, then per instance the model's resource name and a section with the
// instance record (none below version 2, none after an empty name).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class AIModel;
class File;
class GamePlayer;
class Object;

class AIController {
public:
    static constexpr uint8_t kSectionVersion = 3;

    AIController() = default;
    // Destroys every instance.
    ~AIController();
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    void SetObject(Object* object) { pObject = object; }
    // Told, with the owning object, whenever GetSoleInstance may answer
    // otherwise: set by the object that made the controller (none by
    // default, so that an owner is never read here).
    using ListListener = void (*)(Object* owner);
    void SetListListener(ListListener listener) { pListListener = listener; }
    void SetUser(GamePlayer* user) { pUser = user; }
    Object* GetObject() const { return pObject; }
    GamePlayer* GetUser() const { return pUser; }

    uint32_t GetAIInstanceCount() const { return aInstances.GetCount(); }
    AIInstance* GetAIInstanceAt(uint32_t index) const {
        return index < aInstances.GetCount() ? aInstances[index] : nullptr;
    }
    // The first instance whose model's Lua name is these `length` bytes, or null.
    AIInstance* GetFirstInstanceOfModel(const char* luaName, uint32_t length) const;

    // A new, uninitialised instance of the model; null for a null model, a model
    // already attached, or no memory.
    AIInstance* AddAIInstance(AIModel* model);
    // Destroys the first instance of the model, if any.
    void RemoveAIInstance(AIModel* model);
    // Destroys the instance at the index, if there is one.
    void RemoveAIInstanceAt(uint32_t index);
    void RemoveAllAIInstances();

    // Runs every enabled instance, including those added during the frame.
    // Inline: the object's frame calls it for every scripted object.
    bool RunOneFrame(float) {
        RunInstancesFrom(0);
        return true;
    }
    // The frame from the instance at `first` on: a walk that ran the sole
    // instance itself (GetSoleInstance) finishes here, from 1, the frame its
    // handlers left to the instances they added or removed.
    void RunInstancesFrom(uint32_t first) {
        for (uint32_t i = first; i < aInstances.GetCount(); ++i) {
            // Read again each turn: a handler may have changed the list.
            AIInstance* instance = i == 0 ? pFirst : aInstances[i];
            // The next one's call state arrives while this one runs.
            if (i + 1 < aInstances.GetCount()) aInstances[i + 1]->PrefetchCallState();
            if (instance->IsEnabled()) instance->RunOneFrame();
        }
        if (aRemoved.GetCount() != 0) PurgeRemoved();
    }
    // The only instance when there is exactly one and no removed instance
    // waits to be freed (null otherwise): its frame is then that instance's
    // RunOneFrame when enabled, nothing more unless its handlers change the
    // list. The list listener hears of every change to this answer, so that
    // a copy kept elsewhere follows.
    AIInstance* GetSoleInstance() const {
        return aInstances.GetCount() == 1 && aRemoved.GetCount() == 0 ? pFirst : nullptr;
    }
    // Asks for the controller's own line (the instance count and the first
    // instance); walks call it some objects ahead.
    void PrefetchRecord() const { __builtin_prefetch(&pFirst); }
    // Asks for the first instance's call state; the controller's line should
    // be at hand (PrefetchRecord some objects before).
    void PrefetchFirstInstance() const {
        if (pFirst) pFirst->PrefetchCallState();
    }
    bool Reinit();
    void OnObjectActivate();
    void OnObjectDeactivate();

    // Replaces the instances with new ones of the other's models, carrying
    // their initial-value overrides; false for null.
    bool Copy(const AIController* other);
    // Appends the models (and what they reference) of `type`; true when any was added.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const;
    // False only when the outer section cannot be opened.
    bool Save(File& file) const;
    bool Load(File& file);

private:
    void DestroyInstance(uint32_t index);
    // Frees the removed instances whose code no longer runs.
    void PurgeRemoved();

    // aInstances[0] (null when empty), kept beside the array on the
    // controller's own line: a frame of a one-instance controller reads no
    // item block. Set wherever aInstances changes, which also tells the owner.
    void KeepFirst() {
        pFirst = aInstances.GetCount() != 0 ? aInstances[0] : nullptr;
        ReportListChanged();
    }
    // Tells the list listener that the instances, or those waiting to be
    // freed, changed (GetSoleInstance may answer otherwise).
    void ReportListChanged() {
        if (pListListener && pObject) pListListener(pObject);
    }

    Array<AIInstance*, kMemTagAI> aInstances;
    AIInstance* pFirst = nullptr;
    // Instances removed while their own scripts ran: freed once they returned.
    Array<AIInstance*, kMemTagAI> aRemoved;
    Object* pObject = nullptr;
    GamePlayer* pUser = nullptr;
    ListListener pListListener = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
