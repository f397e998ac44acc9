// The "ai" package: what an AI model's own table forwards to (this.V(),
// this.sendEvent(), this.S() and the rest): the running instance's variables,
// its object or user, its events and its state changes.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"

#include <cstring>
#include <limits>
#include <utility>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// Pushes nil and the message, and raises the message as a Lua error.
int AIRaiseError(lua_State* L, const char* message) {
    lua_pushnil(L);
    lua_pushstring(L, message);
    return lua_error(L);
}

// The variable's container keeps its address (handles made earlier in the
// call still name it); its content becomes a copy of `source`, made first, so
// that a source inside the variable itself is copied whole.
void AICopyTable(AIVariable& variable, const AIVariable::Table& source) {
    AIVariable::Table* own = variable.GetTableValue();
    if (!own || own == &source) return;
    AIVariable copy;
    if (copy.SetTableValue(source) && copy.GetTableValue()) *own = std::move(*copy.GetTableValue());
}

void AICopyHashTable(AIVariable& variable, const AIVariable::HashTable& source) {
    AIVariable::HashTable* own = variable.GetHashTableValue();
    if (!own || own == &source) return;
    AIVariable copy;
    if (copy.SetHashTableValue(source) && copy.GetHashTableValue()) *own = std::move(*copy.GetHashTableValue());
}

void AICopyXML(AIVariable& variable, const XMLObject& source) {
    XMLObject* own = variable.GetXMLValue();
    if (own && own != &source) own->GetDocument()->Copy(source.GetDocument());
}

// Writes argument `value` (2 for ai.set, 1 for an accessor) into the
// variable when it suits the variable's type.
void AIWrite(lua_State* L, AIVariable& variable, int value) {
    switch (variable.GetType()) {
        case AIVariable::kTypeNumber:
            if (lua_isnumber(L, value)) variable.SetNumberValue(H::ReadFloat(L, value));
            break;
        case AIVariable::kTypeString:
            if (lua_isstring(L, value)) variable.SetStringValue(H::ReadText(L, value));
            break;
        case AIVariable::kTypeBoolean:
            if (lua_type(L, value) == LUA_TBOOLEAN) variable.SetBooleanValue(H::ReadBoolean(L, value));
            break;
        case AIVariable::kTypeTable:
            if (void* table = H::LookUpHandle(L, value, AIStack::kHandleTable))
                AICopyTable(variable, *static_cast<const AIVariable::Table*>(table));
            break;
        case AIVariable::kTypeObject:
            if (lua_isnil(L, value)) {
                variable.SetObjectIDs(0, 0);
            } else if (Object* object = H::ReadObject(L, value)) {
                uint32_t sceneID = 0, objectID = 0;
                if (const AIObjectResolver* resolver = AIVariable::GetObjectResolver())
                    resolver->GetObjectIdentifiers(object, sceneID, objectID);
                variable.SetObjectIDs(sceneID, objectID);
            }
            break;
        case AIVariable::kTypeHashTable:
            if (void* hash = H::LookUpHandle(L, value, AIStack::kHandleHashTable))
                AICopyHashTable(variable, *static_cast<const AIVariable::HashTable*>(hash));
            break;
        case AIVariable::kTypeXML:
            if (void* xml = H::LookUpHandle(L, value, AIStack::kHandleXML))
                AICopyXML(variable, *static_cast<const XMLObject*>(xml));
            break;
        default:
            break;
    }
}

// ai.set (name [, value]): reads, or with exactly two arguments writes, a
// variable of the running instance; pushes its value.
int ai_set(lua_State* L) {
    AIInstance* instance = H::GetRunningInstance();
    if (!instance) return AIRaiseError(L, "Invalid ai reference");
    AIVariable* variable = instance->GetVariable(H::ReadText(L, 1));
    if (!variable) return AIRaiseError(L, "Invalid attribute name");
    if (lua_gettop(L) == 2) AIWrite(L, *variable, 2);
    return H::PushVariable(L, *variable);
}

// What a model's accessor this.V keeps as its one upvalue, a block of Lua's
// own: the model whose table it was built for (compared, never followed)
// and that model's variables serial then, V's position among those
// variables, then V's name (`length` bytes and a zero) right after, as the
// glue ai.set("V", ...) named it. Scripts cannot reach it (the state has no
// debug library).
struct AIAccessorVariable {
    const AIModel* model;
    uint32_t serial;
    uint32_t index;
    uint32_t length;
    const char* Name() const { return reinterpret_cast<const char*>(this + 1); }
};

// The running instance's V when its model is the one the accessor was built
// for and that model's variables are as they were then (the same serial):
// V is still at its position, with no name compared. Null otherwise.
inline AIVariable* AIKeptVariable(AIInstance& instance, const AIAccessorVariable& kept) {
    const AIModel* model = instance.GetModel();
    AIInstance::Values& values = instance.GetValues();
    if (model != kept.model || model->GetVariablesSerial() != kept.serial || kept.index >= values.GetCount())
        return nullptr;
    return &values[kept.index];
}

// The registry's maker of this.V's FFI form (InstallByFFI).
const char kVariableByFFIKey[] = "TvxVariableByFFI";

// this.V (...): ai.set("V", ...) with V's position checked instead of its
// name searched, and no Lua glue between. A handler's this.nK(this.nK() + 1)
// cost 1,165 instructions more than this.k = this.k + 1 on a field of the
// model's table through the glue, its Lua frame, the look-ups of ai.set and
// the search; 478 here (BM_AIVariableFrame). Another model's instance finds
// V by its name, as ai.set does; the errors are ai.set's, raised the same.
// The block is read off the closure in place, the position taken on the
// model's variables serial (AIKeptVariable) before any name is compared,
// and a number read is written in place: the
// moving-object frame (BM_GameFrameMovingAIObjects/10000, callgrind), whose
// handler reads and writes its "k", ran 2,011 instructions per object
// against 2,140 with the block asked of Lua, the name compared and the
// number pushed through Lua (2,040 with only the block asked of Lua).
int AIVariableAccessor(lua_State* L) {
    const auto* kept = static_cast<const AIAccessorVariable*>(ScriptStackSlots::FirstUpvalueUserdata(L));
    AIInstance* instance = AIInstance::GetRunningInstance();
    if (!instance) return AIRaiseError(L, "Invalid ai reference");
    // Without its block (never made so) it names no variable, as ai.set() does not.
    if (!kept) return AIRaiseError(L, "Invalid attribute name");
    AIVariable* variable = AIKeptVariable(*instance, *kept);
    if (!variable) variable = instance->GetVariableAt(kept->index, kept->Name(), kept->length);
    if (!variable) variable = instance->GetVariable(kept->Name());
    if (!variable) return AIRaiseError(L, "Invalid attribute name");
    const bool number = variable->GetType() == AIVariable::kTypeNumber;
    if (lua_gettop(L) == 1) {
        // A number variable given a plain number, the usual write, is written
        // here: AIWrite's frame alone cost 45 instructions.
        double value;
        if (number && ScriptStackSlots::Read(L, 1, value))
            variable->SetNumberValue(float(value));
        else
            AIWrite(L, *variable, 1);
    }
    // A number pushed as PushVariable pushes it, without its call: written in
    // place (nothing was pushed before it) unless its bits would not read as
    // a number (a NaN of another payload, which Lua's push makes its own).
    if (number) {
        const double value = variable->GetNumberValue();
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (ScriptStackSlots::IsNumberBits(bits) && ScriptStackSlots::PushBits(L, bits)) return 1;
        return H::PushNumber(L, value);
    }
    return H::PushVariable(L, *variable);
}

// Asked by every handler for its own object: the handle is made from the
// token the instance keeps and its key written in place (nothing is pushed
// before it, as PushHandleKey asks).
__attribute__((noinline)) int ai_getLinkedObjectInFull(lua_State* L) {
    AIInstance* instance = AIInstance::GetRunningInstance();
    Object* object = instance ? instance->GetObject() : nullptr;
    AIStack* stack = object ? H::GetAIStack() : nullptr;
    if (!stack) {
        lua_pushnil(L);
        return 1;
    }
    stack->PushHandleKey(L, stack->CreateObjectHandle(object, instance->GetObjectToken()));
    return 1;
}

// The same when the token is kept, the handle table has room and the key is
// written in place (a handler's every frame): no call, so no frame to build.
int ai_getLinkedObject(lua_State* L) {
    AIInstance* instance = AIInstance::GetRunningInstance();
    Object* object = instance ? instance->GetObject() : nullptr;
    AIStack* stack = object ? AIKernelContext::PublishedAIStack() : nullptr;
    const uint32_t token = stack ? instance->PeekObjectToken() : 0;
    if (token != 0 && stack->PushNewObjectHandleInPlace(L, object, token)) return 1;
    return ai_getLinkedObjectInFull(L);
}

int ai_getLinkedUser(lua_State* L) {
    AIInstance* instance = H::GetRunningInstance();
    return H::PushUser(L, instance && !instance->GetObject() ? instance->GetUser() : nullptr);
}

// The running instance's target and message types: its object (types 1 and
// 2) or else its user (17 and 18). False without an instance or an owner.
bool AITarget(AIInstance*& instance, const void*& target, bool& user) {
    instance = H::GetRunningInstance();
    if (!instance || !instance->GetModel()) return false;
    user = instance->GetObject() == nullptr;
    target = user ? static_cast<const void*>(instance->GetUser()) : static_cast<const void*>(instance->GetObject());
    return target != nullptr;
}

// A state change to the running instance; the state name is argument
// `nameIndex`, the delay (posted) argument 1.
int AIChangeState(lua_State* L, bool post) {
    AIInstance* instance;
    const void* target;
    bool user;
    MessageManager* messages = H::GetMessageManager();
    if (!messages || !AITarget(instance, target, user)) return 0;
    const float delay = post ? H::ReadFloat(L, 1) : 0.0f;
    messages->PushMessageArgument(H::ReadText(L, post ? 2 : 1));
    const MessageManager::AIMessageType type =
        user ? MessageManager::kAIMessageTypeUserStateChange : MessageManager::kAIMessageTypeObjectStateChange;
    const char* model = instance->GetModel()->GetLuaName().GetBuffer();
    if (post)
        messages->PostAIMessage(target, model, type, delay);
    else
        messages->SendAIMessage(target, model, type);
    return 0;
}

int ai_sendStateChange(lua_State* L) { return AIChangeState(L, false); }
int ai_postStateChange(lua_State* L) { return AIChangeState(L, true); }

int AIEvent(lua_State* L, bool post) {
    AIInstance* instance;
    const void* target;
    bool user;
    if (!AITarget(instance, target, user)) return 0;
    const MessageManager::AIMessageType type =
        user ? MessageManager::kAIMessageTypeUserEvent : MessageManager::kAIMessageTypeObjectEvent;
    const char* model = instance->GetModel()->GetLuaName().GetBuffer();
    if (post)
        H::PostEvent(L, 2, H::kEventStyleAI, target, model, type, H::ReadFloat(L, 1));
    else
        H::SendEvent(L, 1, H::kEventStyleAI, target, model, type);
    return 0;
}

int ai_sendEvent(lua_State* L) { return AIEvent(L, false); }
int ai_postEvent(lua_State* L) { return AIEvent(L, true); }

}  // namespace

const ScriptAPIFunction AIScriptAPI_AI::aTheFunctions[] = {
    {"set", &ai_set, "", "", "", 1},
    {"setBaseVariable", &ai_set, "", "", "", 1},
    {"getLinkedObject", &ai_getLinkedObject, "", "", "", 1},
    {"getLinkedUser", &ai_getLinkedUser, "", "", "", 1},
    {"changeState", &ai_sendStateChange, "", "", "", 1},
    {"sendStateChange", &ai_sendStateChange, "", "", "", 1},
    {"postStateChange", &ai_postStateChange, "", "", "", 1},
    {"sendEvent", &ai_sendEvent, "", "", "", 1},
    {"postEvent", &ai_postEvent, "", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_AI::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

bool AIScriptAPI_AI::IsSetFunction(lua_CFunction function) { return function == &ai_set; }

void AIScriptAPI_AI::PushVariableAccessor(lua_State* L, const AIModel* model, uint32_t index, const char* name,
                                          uint32_t length) {
    void* block = lua_newuserdata(L, sizeof(AIAccessorVariable) + size_t(length) + 1);
    auto* kept = static_cast<AIAccessorVariable*>(block);
    kept->model = model;
    // The serial only when the model names V at that position now (0 is never a serial).
    const bool named = model && index < model->GetVariables().GetCount() &&
                       model->GetVariables().GetKeyAt(index) == name;
    kept->serial = named ? model->GetVariablesSerial() : 0;
    kept->index = index;
    kept->length = length;
    char* text = reinterpret_cast<char*>(kept + 1);
    std::memcpy(text, name, length);
    text[length] = '\0';
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, &AIVariableAccessor, 1);
    // In the compiling state, wrapped (see InstallByFFI).
    lua_getfield(L, LUA_REGISTRYINDEX, kVariableByFFIKey);
    if (lua_isfunction(L, -1)) {
        lua_insert(L, -3);
        lua_insert(L, -2);  // maker, closure, block
        lua_call(L, 2, 1);
    } else {
        lua_pop(L, 1);
        lua_remove(L, -2);
    }
}

uint32_t AIScriptAPI_AI::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_AI::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_AI oAIScriptAPI_AI;

// ai.getLinkedObject's FFI form: the key of a new handle of the running
// instance's object, 0 when the C function is to answer (no object, no
// stack, all the table's keys taken, no room). Never raises a Lua error.
extern "C" uint32_t TvxGetLinkedObjectByFFI() {
    AIInstance* instance = AIInstance::GetRunningInstance();
    Object* object = instance ? instance->GetObject() : nullptr;
    AIStack* stack = object ? H::GetAIStack() : nullptr;
    if (!stack || stack->GetTemporaryHandleCount() >= H::kHandleKeysByFFI) return 0;
    const uint32_t key = stack->CreateObjectHandle(object, instance->GetObjectToken());
    return key == AIStack::kInvalidHandle ? 0 : key;
}

// this.V's FFI form: the running instance's V, when it is a number found at
// the accessor's kept position; given `write`, `value` (a number, never NaN)
// is written to it first, as the C accessor writes it. NaN when the C
// accessor is to answer (no instance, V found only by its name, not a
// number, or a NaN stored, whose bits the C accessor pushes as Lua's own):
// nothing is written then. Never raises a Lua error.
extern "C" double TvxVariableNumberByFFI(const void* block, int32_t write, double value) {
    const auto* kept = static_cast<const AIAccessorVariable*>(block);
    AIInstance* instance = AIInstance::GetRunningInstance();
    AIVariable* variable = instance && kept ? AIKeptVariable(*instance, *kept) : nullptr;
    if (!variable || variable->GetType() != AIVariable::kTypeNumber || value != value)
        return std::numeric_limits<double>::quiet_NaN();
    if (write) variable->SetNumberValue(float(value));
    const double result = variable->GetNumberValue();
    // A stored NaN may have bits Lua would read as another type.
    return result == result ? result : std::numeric_limits<double>::quiet_NaN();
}

namespace {

const char kLinkedObjectByFFIKey[] = "TvxLinkedObjectByFFI";

// Made with ffi and the FFI function; answers the maker of one accessor's
// FFI form from its C closure and block. A read (no argument) or a write of
// one number goes through the FFI while it answers a number; anything else,
// and whatever the FFI leaves (NaN), is the C closure's, with all arguments
// as given, so its errors and results stay. With it the handler of the
// moving-object frame (this.k() read and written, BM_GameFrameMovingAIObjects
// /10000) is one trace: 0.78 ms a frame, against 1.15 ms with this.V a C
// closure, which ends the trace at each call.
const char kVariableAccessorMaker[] =
    "local ffi, fnum = ... "
    "ffi.cdef('typedef double (*TvxVariableByFFI)(const void*, int32_t, double);') "
    "fnum = ffi.cast('TvxVariableByFFI', fnum) "
    "local cast, select, type = ffi.cast, select, type "
    "return function(accessor, block) block = cast('const void*', block) "
    "return function(...) local n = select('#', ...) "
    "if n == 0 then local v = fnum(block, 0, 0) if v == v then return v end "
    "elseif n == 1 then local w = ... if type(w) == 'number' and w == w then "
    "local v = fnum(block, 1, w) if v == v then return v end end end "
    "return accessor(...) end end";

// Made with ffi, the FFI function, the C function and the table of the first
// keys' light userdata (ScriptAPIHelpers::PushHandleKeysByFFI).
const char kLinkedObjectWrapper[] =
    "local ffi, fget, get, handles = ... "
    "ffi.cdef('typedef uint32_t (*TvxLinkedObjectByFFI)(void);') fget = ffi.cast('TvxLinkedObjectByFFI', fget) "
    "return function(...) local key = fget() if key ~= 0 then return handles[key] end return get(...) end";

// The accessors' maker, then ai.getLinkedObject's replacement.
int InstallAIByFFI(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "ai");
    if (!lua_istable(L, -1)) return 0;
    const int table = lua_gettop(L);
    if (!H::LoadWithFFI(L, kVariableAccessorMaker, sizeof kVariableAccessorMaker - 1, "=ai")) return 0;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&TvxVariableNumberByFFI));
    lua_call(L, 2, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kVariableByFFIKey);
    lua_getfield(L, table, "getLinkedObject");
    if (lua_tocfunction(L, -1) != &ai_getLinkedObject) return 0;
    if (!H::LoadWithFFI(L, kLinkedObjectWrapper, sizeof kLinkedObjectWrapper - 1, "=ai")) return 0;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(&TvxGetLinkedObjectByFFI));
    lua_pushvalue(L, table + 1);
    H::PushHandleKeysByFFI(L, false);
    lua_call(L, 4, 1);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kLinkedObjectByFFIKey);
    lua_setfield(L, table, "getLinkedObject");
    return 0;
}

}  // namespace

bool AIScriptAPI_AI::InstallByFFI(lua_State* L) { return lua_cpcall(L, InstallAIByFFI, nullptr) == 0; }

bool AIScriptAPI_AI::IsLinkedObjectByFFI(lua_State* L, int index) {
    if (!lua_isfunction(L, index) || lua_iscfunction(L, index)) return false;
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    lua_getfield(L, LUA_REGISTRYINDEX, kLinkedObjectByFFIKey);
    const bool same = lua_rawequal(L, -1, index) != 0;
    lua_pop(L, 1);
    return same;
}

}  // namespace EngineCore
}  // namespace Tarvex
