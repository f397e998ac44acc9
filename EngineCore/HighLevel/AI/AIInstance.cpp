/*
 * Runs an AI model's scripts on behalf of one owner and keeps that owner's variable values,
 * current state and overrides. Handler, function and state calls end in one inline routine, which
 * pushes the instance on a process-wide running stack, registers the model with the AI stack if
 * needed, makes the Lua call and pops. Handler, function, state, frame and activation calls first
 * go through Initialize when the instance is not initialised. Scripts may change the model, the
 * state or the instance while they run, so the code holds a model reference across sequences of
 * calls and looks positions up again afterwards.
 */
#include "EngineCore/HighLevel/AI/AIInstance.h"

#include <cstring>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

// Sixteen slots shared by the whole process. The first push fills slot 0 and the sixteenth slot
// 15; a seventeenth is refused, because 15 + 1 is not below 16.
AIInstance* AIInstance::aRunningInstanceStack[kMaxRunningInstances] = {};
int32_t AIInstance::iRunningInstanceIndex = -1;

namespace {

// State callback names of states whose names come through messages (at most 254
// bytes) fit here; longer ones are built in a String.
constexpr uint32_t kCallbackNameSize = 256 + 16;

// Turns a state position into its table entry. Position -1 means no state, and a position past the
// end can remain after the table has shrunk; both give null, as does a null model.
const AIState* StateAt(const AIModel* model, int32_t index) {
    if (!model || index < 0 || uint32_t(index) >= model->GetStates().GetCount()) return nullptr;
    return &model->GetStates().GetValueAt(uint32_t(index));
}

// The state must not be null: callers test StateAt's answer or pass an entry they have just found.
bool IsCallbackEmpty(const AIState* state, AIState::Callback callback) {
    return (state->GetFlags() & AIState::EmptyFlag(callback)) != 0;
}

}  // namespace

// The pointer is cleared before the values go, so nothing reached meanwhile finds a model through
// this instance; the reference itself is released last.
AIInstance::~AIInstance() {
    AIModel* model = pModel;
    pModel = nullptr;
    aValues.RemoveAll(true);
    if (model) model->Release();
}

void AIInstance::SetModel(AIModel* model) {
    // Setting the model already held keeps the live values and the current state.
    if (model == pModel) return;
    if (model) model->AddRef();
    if (pModel) pModel->Release();
    pModel = model;
    // The cached handler positions belong to the previous model's table, so they must be looked up
    // again.
    iHandlersSeen = 0;
    if (model) {
        uint32_t index;
        iCurrentState = model->GetStates().SearchIndex(model->GetInitialStateName(), index) ? int32_t(index) : -1;
    }
    // Overrides are kept across a model change, and those whose names the new model declares apply
    // here.
    RebuildVariablesMapping();
}

bool AIInstance::RebuildVariablesMapping() {
    // Live values are discarded, so whatever scripts stored in them is lost and the initial values
    // return.
    aValues.RemoveAll(false);
    if (!pModel) return true;
    const AIModel::Variables& templates = static_cast<const AIModel*>(pModel)->GetVariables();
    const uint32_t count = templates.GetCount();
    if (count == 0) return true;
    if (aValues.AddEmpty(count, true) == aValues.kInvalidIndex) {
        Log::Error(Log::kScripting, "Not enough memory for the AI instance's variables");
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // An override wins over the model's own initial value: with a template value of 5 and an
        // override of 8, the instance starts at 8. Position i is the same in both tables, which
        // GetVariable relies on.
        const AIVariable* source = oOverrides.GetValue(templates.GetKeyAt(i));
        if (!source) source = &templates.GetValueAt(i).oInitialValue;
        aValues[i].SetType(source->GetType());
        aValues[i] = *source;
    }
    return true;
}

AIVariable* AIInstance::GetVariable(const char* name) {
    uint32_t index;
    const AIModel* model = pModel;
    // The last test covers a model that gained variables after the values were built, and values
    // that could not be allocated.
    if (!model || !name || !model->GetVariables().SearchIndex(name, index) || index >= aValues.GetCount())
        return nullptr;
    return &aValues[index];
}

AIVariable* AIInstance::GetVariableAt(uint32_t index, const char* name, uint32_t length) {
    if (!pModel || !name || length == 0 || index >= aValues.GetCount()) return nullptr;
    const AIModel::Variables& variables = static_cast<const AIModel*>(pModel)->GetVariables();
    if (index >= variables.GetCount()) return nullptr;
    // The names are unique: the key at `index` equal to `name` is the one
    // GetVariable's search would find (a key holds its text and a zero).
    const String& key = variables.GetKeyAt(index);
    // The key's length counts its closing zero and `length` does not: "speed" is passed as 5 and
    // matches a key of length 6.
    if (key.GetLength() != length + 1 || std::memcmp(key.GetBuffer(), name, length) != 0) return nullptr;
    return &aValues[index];
}

// ---- Calls ----

AIStack* AIInstance::CallBegin() {
    AIStack* stack = AIKernelContext::CurrentAIStack();
    // On failure nothing stays pushed, so a null result needs no CallEnd.
    if (!stack || !PushRunningInstance(this)) return nullptr;
    if (pModel && !stack->IsAIModelRegistered(pModel)) stack->RegisterAIModel(pModel);
    stack->SetupAIInstance(this, pModel);
    return stack;
}

// Written inline into the frame's onEnterFrame call (RunOneFrame): the two
// nested calls' entries and exits cost a frame of moving objects about 45
// instructions per object.
__attribute__((always_inline)) inline bool AIInstance::CallModelFunctionInline(const char* function,
                                                                              uint8_t argumentCount,
                                                                              const AIVariable* arguments,
                                                                              bool literalName) {
    // CallBegin, written out: this is every handler call's path.
    AIModel* model = pModel;
    if (!model) return false;
    AIStack* stack = AIKernelContext::CurrentAIStack();
    if (!stack || !PushRunningInstance(this)) return false;
    bool ok;
    // The short path needs a literal name, no arguments and a registered model; other calls,
    // including a model's first, take the general path below.
    if (literalName && argumentCount == 0 && stack->IsAIModelRegistered(model)) {
        // Nothing ran since pModel was read: the model is the instance's, and
        // the call takes its names from it.
        ok = stack->CallInstanceHandler(this, model, function);
    } else {
        if (!stack->IsAIModelRegistered(model)) stack->RegisterAIModel(model);
        ok = stack->CallInstanceFunction(this, pModel, model->GetLuaNamespaces(), model->GetLuaName().GetBuffer(),
                                         function, argumentCount, arguments, literalName);
    }
    // Popped whether or not the call succeeded. A missed pop would use up one of the sixteen slots
    // for good and leave IsRunning answering true for this instance.
    CallEnd();
    return ok;
}

bool AIInstance::CallModelFunction(const char* function, uint8_t argumentCount, const AIVariable* arguments,
                                   bool literalName) {
    return CallModelFunctionInline(function, argumentCount, arguments, literalName);
}

bool AIInstance::CallHandler(const char* name, uint8_t argumentCount, const AIVariable* arguments) {
    if (!name) return false;
    // Initialize sets its flag before running scripts, so a call made back into this instance from
    // onInit goes straight on.
    if (!IsInitialized()) Initialize();
    return CallModelFunction(name, argumentCount, arguments);
}

// Takes the same path as CallHandler; neither consults a handler's custom or empty flag, which are
// tested for built-in events.
bool AIInstance::CallFunction(const char* name, uint8_t argumentCount, const AIVariable* arguments) {
    if (!name) return false;
    if (!IsInitialized()) Initialize();
    return CallModelFunction(name, argumentCount, arguments);
}

bool AIInstance::CallStateCallback(const char* state, const char* suffix, uint8_t argumentCount,
                                   const AIVariable* arguments) {
    if (!state) return false;
    const size_t stateLength = std::strlen(state);
    const size_t suffixLength = std::strlen(suffix);
    char buffer[kCallbackNameSize];
    // The strict comparison leaves room for the closing zero: a 254-byte state with "_onEnter"
    // makes 262 characters, 263 bytes of the 272. The name is copied before the script runs, so
    // `state` may point into the model's own table.
    if (stateLength + suffixLength < kCallbackNameSize) {
        std::memcpy(buffer, state, stateLength);
        std::memcpy(buffer + stateLength, suffix, suffixLength + 1);
        return CallModelFunction(buffer, argumentCount, arguments);
    }
    String name(state);
    name += suffix;
    return CallModelFunction(name.GetBuffer(), argumentCount, arguments);
}

bool AIInstance::CallStateOnEnter(const char* name, uint8_t argumentCount, const AIVariable* arguments) {
    return CallStateCallback(name, "_onEnter", argumentCount, arguments);
}

bool AIInstance::CallStateOnLoop(const char* name) { return CallStateCallback(name, "_onLoop", 0, nullptr); }

bool AIInstance::CallStateOnLeave(const char* name) { return CallStateCallback(name, "_onLeave", 0, nullptr); }

bool AIInstance::CallState(const char* name, uint8_t argumentCount, const AIVariable* arguments) {
    uint32_t index;
    // An undeclared state fails here, before it can trigger initialisation.
    if (!name || !pModel || !pModel->GetStates().SearchIndex(name, index)) return false;
    // The model is held across the script calls below, which may release it.
    AIModel* model = pModel;
    model->AddRef();
    bool result = true;
    // This may already enter the named state when it is the model's initial one; the test below
    // then finds nothing left to do and the result is true.
    if (!IsInitialized()) Initialize();
    const AIModel::States& states = model->GetStates();
    // Searched again because scripts run by Initialize may have edited the table. Asking for the
    // current state runs no callback and succeeds.
    if (pModel == model && states.SearchIndex(name, index) && int32_t(index) != iCurrentState) {
        const AIState* current = StateAt(model, iCurrentState);
        if (current && !IsCallbackEmpty(current, AIState::kOnLeave)) {
            // Copied: the key may move if scripts edit the model.
            const String currentName(states.GetKeyAt(uint32_t(iCurrentState)));
            result = CallStateOnLeave(currentName.GetBuffer());
        }
        // A failed onLeave keeps the current state and returns false. Otherwise the name is
        // searched once more, since onLeave may have moved the entries or replaced the model.
        if (result && pModel == model && states.SearchIndex(name, index)) {
            // Set before onEnter runs, so a state change made inside onEnter leaves this state and
            // its result stands. Going from state 0 to state 2 runs 0's onLeave, stores 2, then
            // runs 2's onEnter.
            iCurrentState = int32_t(index);
            if (!IsCallbackEmpty(&states.GetValueAt(index), AIState::kOnEnter))
                result = CallStateOnEnter(name, argumentCount, arguments);
        }
    }
    model->Release();
    return result;
}

__attribute__((always_inline)) inline bool AIInstance::CallBuiltInHandler(BuiltInHandler which) {
    // The order must match BuiltInHandler, which indexes both this table and aHandlerIndex.
    static const char* const kNames[kBuiltInCount] = {"onInit", "onActivate", "onDeactivate", "onEnterFrame"};
    if (!pModel) return true;
    // Read through a const reference: the writable accessor counts as an edit.
    const AIModel& model = *pModel;
    const AIModel::Handlers& handlers = model.GetHandlers();
    const uint32_t changes = model.GetHandlersChangeCount();
    // While the change count stands still, a frame costs one comparison here instead of a search
    // by name.
    if (iHandlersSeen != changes) {
        // The table changed (or was never read): find every built-in handler again.
        for (uint32_t i = 0; i < kBuiltInCount; ++i) {
            uint32_t index;
            aHandlerIndex[i] = handlers.SearchIndex(kNames[i], index) ? int32_t(index) : -1;
        }
        iHandlersSeen = changes;
    }
    const int32_t index = aHandlerIndex[which];
    // A model without this handler is not a failure, so the answer is true, as it is for a custom
    // or empty one.
    if (index < 0 || uint32_t(index) >= handlers.GetCount()) return true;
    const AIHandler& handler = handlers.GetValueAt(uint32_t(index));
    if (handler.IsCustom() || handler.IsEmpty()) return true;
    // `which` is a constant wherever this is written: only the frame's call is inline.
    if (which == kOnEnterFrame) return CallModelFunctionInline(kNames[which], 0, nullptr, true);
    return CallModelFunction(kNames[which], 0, nullptr, true);
}

bool AIInstance::Initialize() {
    if (IsInitialized()) return true;
    // Set first: the calls below reach CallState, which would otherwise start Initialize again
    // without end.
    iFlags |= kFlagInitialized;
    RebuildVariablesMapping();
    if (!pModel) return true;
    AIModel* model = pModel;
    model->AddRef();
    const AIState* current = StateAt(model, iCurrentState);
    if (current && !model->GetInitialStateName().IsEmpty() && !IsCallbackEmpty(current, AIState::kOnLeave)) {
        const String currentName(model->GetStates().GetKeyAt(uint32_t(iCurrentState)));
        CallStateOnLeave(currentName.GetBuffer());
    }
    // CallState ignores a request for the current state, so without this reset an initial state
    // that was already current would not be entered.
    iCurrentState = -1;
    CallBuiltInHandler(kOnInit);
    // A user's instance has no object and gets no onActivate.
    if (pObject) CallBuiltInHandler(kOnActivate);
    // If a script has switched the model, the initial state of the old one no longer applies. This
    // step comes last, so a different state chosen by onInit is left again for the initial one.
    if (pModel == model) {
        const String initial(model->GetInitialStateName());
        CallState(initial.GetBuffer(), 0, nullptr);
    }
    model->Release();
    return true;
}

bool AIInstance::RunOneFrame() {
    if (!IsInitialized()) {
        // An uninitialised instance spends this frame on initialisation; onEnterFrame and onLoop
        // wait for the next.
        Initialize();
        return true;
    }
    CallBuiltInHandler(kOnEnterFrame);
    // onEnterFrame may have detached this instance, and its state loop must not run after that.
    if (IsRemoved()) return true;
    // Read after onEnterFrame, so a state entered there gets its onLoop in the same frame.
    const AIState* current = StateAt(pModel, iCurrentState);
    if (current && !IsCallbackEmpty(current, AIState::kOnLoop))
        CallStateOnLoop(pModel->GetStates().GetKeyAt(uint32_t(iCurrentState)).GetBuffer());
    return true;
}

bool AIInstance::OnObjectActivate() {
    // Initialize already calls onActivate for an object's instance; calling it here as well would
    // run it twice.
    if (!IsInitialized()) return Initialize();
    return CallBuiltInHandler(kOnActivate);
}

bool AIInstance::OnObjectDeactivate() {
    // An instance that has not run onInit gets no onDeactivate, and is not initialised just to be
    // deactivated.
    if (!IsInitialized()) return false;
    return CallBuiltInHandler(kOnDeactivate);
}

// ---- Overrides and the instance record ----

bool AIInstance::Copy(const AIInstance* other) {
    if (!other) return false;
    if (other == this) return true;
    // The live values stay as they are until the next RebuildVariablesMapping, which Initialize
    // runs.
    return oOverrides.Copy(other->oOverrides);
}

bool AIInstance::Save(File& file) const {
    uint32_t count = oOverrides.GetCount();
    // The count is stored in one byte: with 300 overrides, 255 is written and entries 0 to 254
    // follow, so the count matches what is read back.
    if (count > 255) {
        Log::Warning(Log::kLoadSave, "AI instance has more than 255 initial values; only 255 are saved");
        count = 255;
    }
    file << uint8_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        file << oOverrides.GetKeyAt(i);
        oOverrides.GetValueAt(i).Save(file);
    }
    return true;
}

bool AIInstance::Load(File& file, uint8_t version) {
    // The two older lists share one set of names, so a name present in both fails as a repeat.
    const uint32_t lists = version < 3 ? 2 : 1;
    for (uint32_t list = 0; list < lists; ++list) {
        uint8_t count = 0;
        file >> count;
        if (file.HasError()) return false;
        for (uint32_t i = 0; i < count; ++i) {
            String name;
            file >> name;
            uint32_t index;
            const AIModel* model = pModel;
            // The model must be set before loading, as the names are checked against its
            // variables. Overrides already present are not cleared and count as repeats; entries
            // read before a failure remain.
            if (file.HasError() || !model || !model->GetVariables().SearchIndex(name, index) ||
                oOverrides.GetValue(name))
                return false;
            if (!oOverrides.AddEmpty(name)) return false;
            AIVariable* value = oOverrides.GetValue(name);
            // The value takes the type of the model's variable before its data is read.
            value->SetType(model->GetVariables().GetValueAt(index).oInitialValue.GetType());
            if (!value->Load(file)) return false;
        }
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
