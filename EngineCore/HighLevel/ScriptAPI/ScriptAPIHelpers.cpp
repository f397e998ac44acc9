/*
 * Moves values between a Lua call's stack and the engine. A handle argument leads to a record of
 * the AI stack, and an object, user or scene is matched again with its identity before its pointer
 * is used; engine pointers go back to Lua as new handles. An event goes out in two steps, its name
 * and arguments pushed into the message manager first, then the send or post. The current game,
 * the manager and the running model are looked up anew on use, while the ffi module is kept in the
 * Lua registry.
 */
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/ExactTypeCast.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

// The values are warning level, log prefix and null for a rejected handle. With the last one true,
// a rejected handle still takes its place among the arguments, so the ones after it keep their
// positions.
const ScriptAPIHelpers::EventStyle ScriptAPIHelpers::kEventStyleAI = {false, "", true};
const ScriptAPIHelpers::EventStyle ScriptAPIHelpers::kEventStyleObjectSend = {false, "object.sendEvent ( ) : ", false};
const ScriptAPIHelpers::EventStyle ScriptAPIHelpers::kEventStyleObjectPost = {false, "", false};
const ScriptAPIHelpers::EventStyle ScriptAPIHelpers::kEventStyleUser = {true, "", false};

// ---- Where the call runs ----

Game* ScriptAPIHelpers::GetCurrentGame() {
    Kernel* kernel = Kernel::GetInstance();
    // Nearly every row asks this: the current game is exactly a Game.
    return kernel ? ExactTypeCast<Game>(kernel->GetCurrentGame()) : nullptr;
}

GamePlayer* ScriptAPIHelpers::GetCurrentUser() {
    Game* game = GetCurrentGame();
    return game ? game->GetDefaultPlayer() : nullptr;
}

MessageManager* ScriptAPIHelpers::GetMessageManager() {
    AIGameContext* game = AIKernelContext::CurrentGame();
    return game ? game->GetMessageManager() : nullptr;
}

AIInstance* ScriptAPIHelpers::GetRunningInstance() { return AIInstance::GetRunningInstance(); }

AIModel* ScriptAPIHelpers::GetRunningModel() {
    AIInstance* instance = AIInstance::GetRunningInstance();
    return instance ? instance->GetModel() : nullptr;
}

// The result refers either to the static empty string or to the text inside the model, so it is
// good only as long as the model keeps that entry. Copy it if it must outlast the call.
const String& ScriptAPIHelpers::GetRunningModelFolder() {
    static const String empty;
    const AIModel* model = GetRunningModel();
    // The model keeps the text before its last "/" as its one namespace.
    if (!model || model->GetLuaNamespaces().GetCount() == 0) return empty;
    return model->GetLuaNamespaces()[0];
}

// With folder "a/b" and name "c" the result is "a/b/c". `name` must not point into `out`, because
// `out` is overwritten before `name` is read.
void ScriptAPIHelpers::MakeModelRelativeName(const char* name, String& out) {
    const String& folder = GetRunningModelFolder();
    if (folder.IsEmpty()) {
        out = name;
        return;
    }
    out = folder;
    out += '/';
    out += name;
}

// ---- Numbers ----

bool ScriptAPIHelpers::RefuseNotFinite(const char* row, FiniteWording wording) {
    WarnF(row, "a value that is not a finite number %s refused", wording == kWasRefused ? "was" : "is");
    return false;
}

// ---- Warnings that name their row ----

void ScriptAPIHelpers::WarnF(const char* row, const char* format, ...) {
    // vsnprintf cuts a longer text to this size and still ends it with a zero byte, so no length
    // has to be checked.
    char text[Log::kFormatBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // pkg_name is written pkg.name; the log cuts the whole line where it would
    // have cut the text alone.
    const char* underscore = std::strchr(row, '_');
    // Only the first underscore becomes a dot: for "object_sendEvent" the precision is 6, which
    // prints "object", and the rest follows from "sendEvent". A name without one is printed whole.
    // The text goes in as an argument, so a percent sign in it is not read as a format again.
    if (underscore)
        Log::WarningF(Log::kScripting, "%.*s.%s : %s", int(underscore - row), row, underscore + 1, text);
    else
        Log::WarningF(Log::kScripting, "%s : %s", row, text);
}

uint32_t ScriptAPIHelpers::NearestPowerOfTwo(uint32_t value) {
    if (value == 0) return 2;
    // Clearing the lowest set bit leaves 0 just for a power of two, which is its own answer; 1
    // stays 1.
    if ((value & (value - 1)) == 0) return value;
    // Past this point `lower << 1` fits 32 bits. Without the test `lower` could reach 0x80000000
    // and `upper` would wrap to 0.
    if (value > 0x80000000u) return 0x80000000u;
    uint32_t lower = 1;
    while (lower <= value / 2) lower <<= 1;  // the largest power of two below value
    const uint32_t upper = lower << 1;
    // For 100, lower is 64 and upper 128; the distances are 36 and 28, so 128 wins. For 96 both
    // are 32 and the tie gives 64.
    return value - lower <= upper - value ? lower : upper;
}

// ---- Handles ----

// Whether the target of a record of kind 2, 3 or 4 is still the one it was made for.
bool ScriptAPIHelpers::TargetIdentityHolds(const AIStack::Handle& handle) {
    // Each case compares addresses and never reads through handle.pObject, which may point to
    // freed memory. A null target cannot match a failed search here, since FindHandleRecord has
    // already turned such records away.
    switch (handle.iKind) {
        case AIStack::kHandleObject:
            // Objects forget their token when destroyed; a new object at the
            // same address gets another one.
            return AIObjectTokens::Resolve(handle.iIdentity) == handle.pObject;
        case AIStack::kHandleUser: {
            Game* game = ScriptAPIHelpers::GetCurrentGame();
            return game && game->GetPlayer(handle.iIdentity) == handle.pObject;
        }
        case AIStack::kHandleScene: {
            Game* game = ScriptAPIHelpers::GetCurrentGame();
            if (!game) return false;
            const void* scene = handle.pObject;
            // A scene also passes when it is the player's current or preloading one, even if the
            // search by identity does not return it.
            return game->GetReferencedScene(handle.iIdentity) == scene || game->GetCurrentPlayerScene() == scene ||
                   game->GetCurrentPlayerScenePreloading() == scene;
        }
        default:
            return true;
    }
}

// The record may be of any kind, so the caller must test iKind before casting pObject.
const AIStack::Handle* ScriptAPIHelpers::LookUpHandle(lua_State* L, int index) {
    const AIStack::Handle* handle = FindHandleRecord(L, index);
    return handle && TargetIsLive(*handle) ? handle : nullptr;
}

GamePlayer* ScriptAPIHelpers::ReadUser(lua_State* L, int index) {
    // The kind test is what makes this cast valid: it takes the void pointer as it is, so the
    // record must have been made from a GamePlayer pointer, as PushUser does.
    return static_cast<GamePlayer*>(LookUpHandle(L, index, AIStack::kHandleUser));
}

Scene* ScriptAPIHelpers::ReadScene(lua_State* L, int index) {
    return static_cast<Scene*>(LookUpHandle(L, index, AIStack::kHandleScene));
}

// ---- Pushes ----

namespace {

// A handle's number as scripts see it; nil for none.
int PushHandleKey(lua_State* L, uint32_t key) {
    AIStack::PushHandleKeyThroughLua(L, key);
    return 1;
}

}  // namespace

int ScriptAPIHelpers::PushHandle(lua_State* L, uint32_t kind, void* object) {
    AIStack* stack = object ? GetAIStack() : nullptr;
    // A null object or a missing AI stack ends as kInvalidHandle, which is pushed as nil, so a row
    // still has one result to return.
    return PushHandleKey(L, stack ? stack->CreateTemporaryHandle(kind, object) : AIStack::kInvalidHandle);
}

// When the object is null or there is no AI stack, `owner` is not touched; no reference is taken
// or dropped in this function itself.
int ScriptAPIHelpers::PushOwningHandle(lua_State* L, uint32_t kind, void* object, RefCounter* owner) {
    AIStack* stack = object ? GetAIStack() : nullptr;
    return PushHandleKey(L, stack ? stack->CreateOwningHandle(kind, object, owner) : AIStack::kInvalidHandle);
}

int ScriptAPIHelpers::PushString(lua_State* L, const String& text) {
    // The explicit length keeps zero bytes inside the text, where lua_pushstring would stop at the
    // first one.
    lua_pushlstring(L, text.GetBuffer(), text.GetCharCount());
    return 1;
}

// The row must return this count to Lua, 3 or 4, or the alpha is lost. A channel of 51 reads back
// as about 0.2.
int ScriptAPIHelpers::PushColor(lua_State* L, GFXColor color, bool withAlpha) {
    lua_pushnumber(L, FromColorChannel(color.GetRed()));
    lua_pushnumber(L, FromColorChannel(color.GetGreen()));
    lua_pushnumber(L, FromColorChannel(color.GetBlue()));
    if (!withAlpha) return 3;
    lua_pushnumber(L, FromColorChannel(color.GetAlpha()));
    return 4;
}

int ScriptAPIHelpers::PushVariable(lua_State* L, const AIVariable& value) {
    switch (value.GetType()) {
        case AIVariable::kTypeNumber:
            return PushNumber(L, value.GetNumberValue());
        case AIVariable::kTypeString:
            return PushString(L, value.GetStringValue());
        case AIVariable::kTypeBoolean:
            return PushBoolean(L, value.GetBooleanValue());
        case AIVariable::kTypeTable:
            // The script gets a handle to the variable's own table, not a copy of its elements;
            // hash tables and XML objects below go the same way.
            return PushHandle(L, AIStack::kHandleTable, value.GetTableValue());
        case AIVariable::kTypeObject:
            return PushObject(L, value.GetObjectValue());
        case AIVariable::kTypeHashTable:
            return PushHandle(L, AIStack::kHandleHashTable, value.GetHashTableValue());
        case AIVariable::kTypeXML:
            return PushHandle(L, AIStack::kHandleXML, value.GetXMLValue());
        default:
            lua_pushnil(L);
            return 1;
    }
}

// ---- AI events ----

namespace {

void LogEventProblem(const ScriptAPIHelpers::EventStyle& style, const char* text) {
    if (style.bWarning)
        Log::WarningF(Log::kScripting, "%s%s", style.pPrefix, text);
    else
        Log::ErrorF(Log::kScripting, "%s%s", style.pPrefix, text);
}

}  // namespace

MessageManager* ScriptAPIHelpers::PushEventArguments(lua_State* L, int nameIndex, const EventStyle& style) {
    MessageManager* messages = GetMessageManager();
    if (!messages) return nullptr;
    // The name goes first, ahead of its arguments. ReadText makes it "" when it is missing or
    // neither text nor number, and the event is still built.
    messages->PushMessageArgument(ReadText(L, nameIndex));
    const int top = lua_gettop(L);
    // Nils up to the top count as arguments. With the name at 2 and the values 3, nil, true after
    // it, top is 5 and the manager receives the name, 3.0, a null object and true.
    for (int i = nameIndex + 1; i <= top; ++i) {
        switch (lua_type(L, i)) {
            case LUA_TNIL:
                // The cast picks the object overload; a bare nullptr would not say which pointer
                // type is meant.
                messages->PushMessageArgument(static_cast<const Object*>(nullptr));
                break;
            case LUA_TBOOLEAN:
                messages->PushMessageArgument(lua_toboolean(L, i) != 0);
                break;
            case LUA_TNUMBER:
                // Single precision holds whole numbers exactly up to 16777216; 16777217 arrives as
                // 16777216.
                messages->PushMessageArgument(float(lua_tonumber(L, i)));
                break;
            case LUA_TSTRING:
                messages->PushMessageArgument(lua_tostring(L, i));
                break;
            case LUA_TLIGHTUSERDATA: {
                // A stale object handle gives null here, so it is logged and treated just like a
                // handle of another kind.
                const AIStack::Handle* handle = LookUpHandle(L, i);
                if (handle && handle->iKind == AIStack::kHandleObject) {
                    messages->PushMessageArgument(static_cast<const Object*>(handle->pObject));
                    break;
                }
                LogEventProblem(style, "Unsupported handle argument type : only use object handles");
                // For a rejected handle followed by 5, the manager gets null and 5 when the flag
                // is set, else 5 alone, which then arrives as the first argument.
                if (style.bNullForOtherHandle) messages->PushMessageArgument(static_cast<const Object*>(nullptr));
                break;
            }
            default:
                // Tables, functions, full userdata and threads leave no placeholder in any style,
                // so later arguments move up by one.
                LogEventProblem(style, "Unsupported argument : please contact support (because it should be)");
                break;
        }
    }
    return messages;
}

bool ScriptAPIHelpers::SendEvent(lua_State* L, int nameIndex, const EventStyle& style, const void* target,
                                 const char* modelName, MessageManager::AIMessageType type) {
    // The target is tested before anything is pushed, so that no arguments are left in the manager
    // without a message to follow them.
    MessageManager* messages = target ? PushEventArguments(L, nameIndex, style) : nullptr;
    return messages && messages->SendAIMessage(target, modelName, type);
}

bool ScriptAPIHelpers::PostEvent(lua_State* L, int nameIndex, const EventStyle& style, const void* target,
                                 const char* modelName, MessageManager::AIMessageType type, float delay) {
    MessageManager* messages = target ? PushEventArguments(L, nameIndex, style) : nullptr;
    return messages && messages->PostAIMessage(target, modelName, type, delay);
}

// ---- Script values ----

void ScriptAPIHelpers::StoreValue(lua_State* L, int index, AIVariable& variable) {
    // The value's actual type decides, without Lua's conversions: the string "12" is stored as a
    // string, not as the number 12.
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            variable.SetBooleanValue(lua_toboolean(L, index) != 0);
            return;
        case LUA_TNUMBER:
            variable.SetNumberValue(float(lua_tonumber(L, index)));
            return;
        case LUA_TSTRING:
            variable.SetStringValue(lua_tostring(L, index));  // up to the first zero byte
            return;
        case LUA_TLIGHTUSERDATA: {
            const Object* object = ReadObject(L, index);
            if (!object) return;
            // Identifiers are stored rather than the address, so the object is searched for again
            // on reading. Without a resolver both stay 0, which stores "no object".
            uint32_t sceneID = 0, objectID = 0;
            if (const AIObjectResolver* resolver = AIVariable::GetObjectResolver())
                resolver->GetObjectIdentifiers(object, sceneID, objectID);
            variable.SetObjectIDs(sceneID, objectID);
            return;
        }
        default:
            variable.SetObjectIDs(0, 0);
            return;
    }
}

bool ScriptAPIHelpers::AppendString(AIVariable::Table& table, const char* bytes, uint32_t length) {
    const uint32_t index = table.AddEmpty(1, true);
    if (index == AIVariable::Table::kInvalidIndex) return false;
    AIVariable& element = table[index];
    // Gives the new element its string type before GetStringValue is used on it; it also remains
    // as the value when no bytes are kept.
    element.SetStringValue("");
    // The search stops at `length`, so `bytes` needs no terminator. Five bytes "ab", zero, "cd"
    // keep 2.
    const uint32_t kept = uint32_t(strnlen(bytes, length));
    if (kept) element.GetStringValue().AddData(kept, bytes);
    return true;
}

// ---- Resources by name ----

Resource* ScriptAPIHelpers::GetResourceNamed(Resource::Type type, const String& name) {
    Kernel* kernel = Kernel::GetInstance();
    ResourceFactory* factory = kernel ? kernel->GetResourceFactory() : nullptr;
    // The factory refuses empty names, extensions and paths leaving the pack.
    return factory ? factory->GetResource(type, name) : nullptr;
}

Resource* ScriptAPIHelpers::GetResource(lua_State* L, int index, Resource::Type type) {
    return GetResourceNamed(type, String(ReadText(L, index)));
}

Resource* ScriptAPIHelpers::GetModelResource(lua_State* L, int index, Resource::Type type) {
    String name;
    MakeModelRelativeName(ReadText(L, index), name);
    return GetResourceNamed(type, name);
}

bool ScriptAPIHelpers::LoadWithFFI(lua_State* L, const char* text, size_t length, const char* name) {
    // On success the compiled chunk stays on the stack without having run; on failure an error
    // message is there instead and must be popped to leave the stack as it was.
    if (luaL_loadbuffer(L, text, length, name) != 0) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, "TvxFFI");
    if (!lua_isnil(L, -1)) return true;
    lua_pop(L, 1);
    lua_pushcfunction(L, luaopen_ffi);
    lua_call(L, 0, 1);
    // lua_setfield pops the value it stores, so a copy goes to the registry and the module itself
    // stays above the chunk.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "TvxFFI");
    return true;
}

void ScriptAPIHelpers::PushHandleKeysByFFI(lua_State* L, bool toKeys) {
    // The expected entries are reserved up front: light userdata keys go to the hash part, the
    // whole numbers from 1 to the array part.
    lua_createtable(L, toKeys ? 0 : int(kHandleKeysByFFI), toKeys ? int(kHandleKeysByFFI) : 0);
    // Starts at 1 because key 0 means "no handle" to the readers.
    for (uintptr_t key = 1; key <= kHandleKeysByFFI; ++key) {
        lua_pushlightuserdata(L, reinterpret_cast<void*>(key));
        if (toKeys) {
            lua_pushnumber(L, lua_Number(key));
            // The table lies under the key and the value, hence -3; the call pops both. Handle 5
            // gives an entry from its light userdata to 5, and the other form stores the reverse.
            lua_rawset(L, -3);
        } else {
            lua_rawseti(L, -2, int(key));
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
