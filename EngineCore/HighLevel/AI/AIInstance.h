// AIInstance: one AI model attached to one owner, a scene object or a user.
//
// It holds the instance's variable values (one per variable template of the
// model, in the model's order), its per-instance initial values (overrides), its
// current state and its flags, and it is the only way into the model's scripts:
// each call makes it the running instance, prepares the game's AI stack (which
// registers the model on first use) and calls a function of the model's table.
//
// Lifecycle: a new instance is enabled and not initialised. Its first frame,
// handler or function call, state change or activation runs Initialize (values
// rebuilt, "onInit", "onActivate" for an object's instance, the initial state
// entered); Reinit makes the next one run it again.
//
// Promises: at most kMaxRunningInstances calls are nested, process-wide; the
// next one does nothing and fails. A frame allocates nothing unless its scripts
// do (state callback names are built in a buffer that grows once).
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

namespace Tarvex {
namespace EngineCore {

class AIModel;
class AIStack;
class File;
class GamePlayer;
class Object;

class AIInstance {
public:
    enum Flag : uint32_t {
        kFlagInitialized = 0x01,
        kFlagEnabled = 0x02,
        kFlagRemoved = 0x100,  // detached from its controller, waiting to be freed
    };
    static constexpr uint32_t kMaxRunningInstances = 16;
    using Values = Array<AIVariable, kMemTagAI>;
    using Overrides = StringHashTable<AIVariable, kMemTagAI>;

    AIInstance() = default;
    ~AIInstance();
    AIInstance(const AIInstance&) = delete;
    AIInstance& operator=(const AIInstance&) = delete;

    // ---- The running-instance stack, shared by every game ----
    static AIInstance* GetRunningInstance() {
        return iRunningInstanceIndex >= 0 ? aRunningInstanceStack[iRunningInstanceIndex] : nullptr;
    }
    // False for null or when kMaxRunningInstances already run.
    static bool PushRunningInstance(AIInstance* instance) {
        if (!instance || iRunningInstanceIndex + 1 >= int32_t(kMaxRunningInstances)) return false;
        aRunningInstanceStack[++iRunningInstanceIndex] = instance;
        return true;
    }
    static void PopRunningInstance() {
        if (iRunningInstanceIndex >= 0) aRunningInstanceStack[iRunningInstanceIndex--] = nullptr;
    }
    static int32_t GetRunningInstanceDepth() { return iRunningInstanceIndex + 1; }
    // True when the instance is anywhere on the running-instance stack.
    static bool IsRunning(const AIInstance* instance) {
        for (int32_t i = 0; i <= iRunningInstanceIndex; ++i)
            if (aRunningInstanceStack[i] == instance) return true;
        return false;
    }

    // Takes the model (a reference), enters no state yet: the current state
    // becomes the model's initial state, and the values are rebuilt.
    void SetModel(AIModel* model);
    AIModel* GetModel() const { return pModel; }
    void SetObject(Object* object) {
        pObject = object;
        iObjectToken = 0;
    }
    void SetUser(GamePlayer* user) { pUser = user; }
    Object* GetObject() const { return pObject; }
    // The object's token (AIObjectTokens), kept here while no token was
    // dropped: the handle a handler asks for its own object every frame costs
    // no look-up. 0 without an object.
    uint32_t GetObjectToken() { return AIObjectTokens::GetTokenCached(pObject, iObjectToken, iObjectTokenGeneration); }
    // GetObjectToken's answer when it is kept here (see
    // AIObjectTokens::PeekTokenCached); 0 when GetObjectToken would look it up.
    uint32_t PeekObjectToken() const {
        return AIObjectTokens::PeekTokenCached(pObject, iObjectToken, iObjectTokenGeneration);
    }
    GamePlayer* GetUser() const { return pUser; }
    uint32_t GetFlags() const { return iFlags; }
    bool IsEnabled() const { return (iFlags & kFlagEnabled) != 0; }
    bool IsInitialized() const { return (iFlags & kFlagInitialized) != 0; }
    bool IsRemoved() const { return (iFlags & kFlagRemoved) != 0; }
    void MarkRemoved() { iFlags |= kFlagRemoved; }
    int32_t GetCurrentState() const { return iCurrentState; }
    void SetCurrentState(int32_t state) { iCurrentState = state; }

    // Asks for the call state's line; walks call it some instances ahead.
    void PrefetchCallState() const { __builtin_prefetch(this); }

    // First-run sequence: values, onInit, onActivate (objects), initial state.
    bool Initialize();
    // The next entry point runs Initialize again.
    bool Reinit() {
        iFlags &= ~kFlagInitialized;
        return true;
    }
    void Enable(bool enabled) { iFlags = enabled ? (iFlags | kFlagEnabled) : (iFlags & ~kFlagEnabled); }
    // onEnterFrame, then the current state's onLoop (the first frame initialises).
    bool RunOneFrame();
    bool OnObjectActivate();
    bool OnObjectDeactivate();

    // Each result is the Lua call's success (false for a missing function).
    bool CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    bool CallFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    // Leaves the current state (onLeave) and enters the named one (onEnter with
    // the arguments). False for a state the model does not declare.
    bool CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    bool CallStateOnEnter(const char* name, uint8_t argumentCount, const AIVariable* arguments);
    bool CallStateOnLoop(const char* name);
    bool CallStateOnLeave(const char* name);
    // Makes the instance the running one and prepares the game's AI stack,
    // which it returns (null on failure); every non-null result must be
    // followed by CallEnd. A game's AI stack outlives all of its calls.
    AIStack* CallBegin();
    void CallEnd() { PopRunningInstance(); }

    // Values rebuilt from the overrides and the model's initial values.
    bool RebuildVariablesMapping();
    // The live value of the model's variable of that name, or null.
    AIVariable* GetVariable(const char* name);
    // GetVariable(name)'s answer when the model's variable at `index` is the
    // one named `name` (`length` bytes), without searching the names; null
    // when it is not (a caller that kept a position then searches by name).
    AIVariable* GetVariableAt(uint32_t index, const char* name, uint32_t length);
    const Values& GetValues() const { return aValues; }
    Values& GetValues() { return aValues; }
    Overrides& GetOverrides() { return oOverrides; }
    const Overrides& GetOverrides() const { return oOverrides; }

    // Replaces the overrides by copies of the other's; false for null.
    bool Copy(const AIInstance* other);
    // The instance record: a count byte, then (name, value) per override.
    bool Save(File& file) const;
    // Reads a record (two lists below section version 3); false at the first
    // name the model does not know or that repeats.
    bool Load(File& file, uint8_t version);

private:
    // The engine's own events, each with a cached position in the model's
    // handler table.
    enum BuiltInHandler : uint8_t { kOnInit, kOnActivate, kOnDeactivate, kOnEnterFrame, kBuiltInCount };
    // Calls the model's built-in event handler when it has one that is neither
    // custom nor empty; true when there is none.
    bool CallBuiltInHandler(BuiltInHandler which);
    // Calls `function` of the model's table between CallBegin and CallEnd.
    // `literalName`: `function` is a string literal (see AIStack::CallFunction).
    bool CallModelFunction(const char* function, uint8_t argumentCount, const AIVariable* arguments,
                           bool literalName = false);
    // The same, written inline where it is called (the frame's handler call).
    bool CallModelFunctionInline(const char* function, uint8_t argumentCount, const AIVariable* arguments,
                                 bool literalName);
    bool CallStateCallback(const char* state, const char* suffix, uint8_t argumentCount,
                           const AIVariable* arguments);

    // The call state: everything a frame's handler call reads, and the
    // object and token its this.getObject() reads, first and together (64
    // bytes): the instance's first line, since instances are cut from
    // line-aligned records (see AIController).
    AIModel* pModel = nullptr;
    uint32_t iFlags = kFlagEnabled;
    int32_t iCurrentState = -1;
    // Positions of the built-in handlers in pModel's handler table (-1: none),
    // valid while the model's handler change count equals iHandlersSeen (0:
    // never looked up, or another model).
    uint32_t iHandlersSeen = 0;
    int32_t aHandlerIndex[kBuiltInCount] = {-1, -1, -1, -1};

    Object* pObject = nullptr;
    uint32_t iObjectToken = 0;  // GetObjectToken's, at iObjectTokenGeneration
    uint64_t iObjectTokenGeneration = 0;
    // End of the call state.
    GamePlayer* pUser = nullptr;
    Values aValues;
    Overrides oOverrides;

    static AIInstance* aRunningInstanceStack[kMaxRunningInstances];
    static int32_t iRunningInstanceIndex;
};

}  // namespace EngineCore
}  // namespace Tarvex
