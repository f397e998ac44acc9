// AIStack: AI model registration and calls into model tables.
#include <cstring>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIStackProtected.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/ScriptErrorLog.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIFunction.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scripting/ScriptTextAnalysis.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

uint64_t ModelKey(const AIModel* model) { return uint64_t(reinterpret_cast<uintptr_t>(model)); }

// ---- Building a model's tables ----

struct TableBuild {
    AIStack* stack;
    const String* fullName;
    String newRoot;  // the root created, to be remembered
    bool createdRoot = false;
};

int BuildTables(lua_State* state, TableBuild& build) {
    const char* name = build.fullName->GetBuffer();
    const char* dot = std::strchr(name, '.');
    const size_t firstLength = dot ? size_t(dot - name) : std::strlen(name);
    lua_pushlstring(state, name, firstLength);
    const String first(lua_tostring(state, -1));
    lua_pop(state, 1);
    // The first segment's table: the known root when it is still a table.
    uint32_t index;
    bool reused = false;
    if (AIStackAccess::RootNames(*build.stack).SearchIndex(first, index)) {
        lua_getfield(state, LUA_GLOBALSINDEX, first.GetBuffer());
        reused = lua_istable(state, -1);
        if (!reused) lua_pop(state, 1);
    }
    if (!reused) {
        lua_newtable(state);
        build.createdRoot = true;
        build.newRoot = first;
    }
    // Every further segment gets a fresh table inside the first one.
    while (dot) {
        const char* segment = dot + 1;
        dot = std::strchr(segment, '.');
        const size_t length = dot ? size_t(dot - segment) : std::strlen(segment);
        lua_pushlstring(state, segment, length);
        lua_newtable(state);
        lua_settable(state, -3);
    }
    if (build.createdRoot && !first.IsEmpty()) {
        // Stored raw, as the calls read it.
        lua_pushlstring(state, first.GetBuffer(), first.GetCharCount());
        lua_pushvalue(state, -2);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }
    return 0;
}

// ---- The linked object's and user's getters ----

// this.getObject and this.getUser forward to "ai" functions that read no
// argument, always answer one value and raise no error of their own: the
// model's table may hold the package function itself, which answers the same
// and spares every handler that asks for its object a Lua call (the glue's
// frame and its two look-ups).
struct DirectGetter {
    const char* field;     // in the model's table
    const char* function;  // in the "ai" package
    const char* glue;      // what stands there otherwise
};
constexpr DirectGetter kDirectGetters[] = {
    {"getObject", "getLinkedObject", ".getObject=function()return ai.getLinkedObject()end\n"},
    {"getUser", "getLinkedUser", ".getUser=function()return ai.getLinkedUser()end\n"},
};

// The C function of row `function` of the registry's "ai" package; null when there is none.
lua_CFunction PackageFunction(const ScriptAPI* api, const char* function) {
    if (!api) return nullptr;
    for (uint32_t p = 0; p < api->GetPackageCount(); ++p) {
        const ScriptAPIPackage* package = api->GetPackageAt(p);
        const char* name = package ? package->GetName() : nullptr;
        if (!name || std::strcmp(name, "ai") != 0) continue;
        for (uint32_t i = 0; i < package->GetFunctionsCount(); ++i) {
            const ScriptAPIFunction* f = package->GetFunctionAt(i);
            if (f && f->pName && std::strcmp(f->pName, function) == 0) return f->pFunction;
        }
    }
    return nullptr;
}

struct GetterInstall {
    const AIModel* model;
    const DirectGetter* getter;
    lua_CFunction expected;
    bool installed = false;
};

// Stores ai[function] in the model's table when it is still the package's own
// C function (a script that replaced it keeps its replacement called through
// the glue, as before).
int InstallDirectGetter(lua_State* state, GetterInstall& install) {
    const AIModel::Namespaces& ns = install.model->GetLuaNamespaces();
    if (PushModelTable(state, ns.GetItems(), ns.GetCount(), install.model->GetLuaName().GetBuffer())) return 0;
    const int table = lua_gettop(state);
    lua_getfield(state, LUA_GLOBALSINDEX, "ai");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, install.getter->function);
    if ((!lua_iscfunction(state, -1) || lua_tocfunction(state, -1) != install.expected) &&
        !AIScriptAPI_AI::IsLinkedObjectByFFI(state, -1))
        return 0;
    lua_setfield(state, table, install.getter->field);
    install.installed = true;
    return 0;
}

// ---- The variables' accessors ----

// this.V stood for the glue function(...)return ai.set("V",...)end: a Lua
// frame, two look-ups and a search of the names at every call. While Lua's
// ai.set is the "ai" package's own, the model's table holds the package's
// accessor of V instead (AIScriptAPI_AI::PushVariableAccessor), which
// answers the same without them. The glue stays where its text would not
// have run (a name that is no Lua identifier fails there, and its error is
// logged as before) and where a script replaced ai.set before the model
// registered (the replacement is then called, as it always was).
struct AccessorInstall {
    const AIModel* model;
    bool installed = false;  // every variable whose name is an identifier has its accessor
};

// A variable named so gets an accessor; any other keeps the glue, whose text
// fails to run as it always did.
bool HasAccessor(const String& name) { return ScriptTextAnalysis::IsValidLuaIdentifier(name); }

// The model's full name as the glue writes it is a path of Lua identifiers.
bool IsIdentifierPath(const AIModel& model) {
    const AIModel::Namespaces& ns = model.GetLuaNamespaces();
    for (uint32_t i = 0; i < ns.GetCount(); ++i)
        if (!ScriptTextAnalysis::IsValidLuaIdentifier(ns[i])) return false;
    return ScriptTextAnalysis::IsValidLuaIdentifier(model.GetLuaName());
}

int InstallAccessors(lua_State* state, AccessorInstall& install) {
    const AIModel& model = *install.model;
    if (!IsIdentifierPath(model)) return 0;
    const AIModel::Namespaces& ns = model.GetLuaNamespaces();
    if (PushModelTable(state, ns.GetItems(), ns.GetCount(), model.GetLuaName().GetBuffer())) return 0;
    const int table = lua_gettop(state);
    lua_getfield(state, LUA_GLOBALSINDEX, "ai");
    if (!lua_istable(state, -1)) return 0;
    lua_getfield(state, -1, "set");
    if (!lua_iscfunction(state, -1) || !AIScriptAPI_AI::IsSetFunction(lua_tocfunction(state, -1))) return 0;
    const AIModel::Variables& variables = model.GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const String& key = variables.GetKeyAt(i);
        if (!HasAccessor(key)) continue;
        const char* name = key.GetBuffer();
        AIScriptAPI_AI::PushVariableAccessor(state, &model, i, name, key.GetCharCount());
        lua_setfield(state, table, name);
    }
    install.installed = true;
    return 0;
}

// ---- Calls ----

struct FunctionCall {
    AIStack* stack;
    const AIStack::Namespaces* namespaces;
    const char* model;
    const char* function;
    uint8_t count;
    const AIVariable* arguments;
    const char* missingTable = nullptr;
    bool missingFunction = false;
    bool reachedCall = false;  // the lookups are done
};

// One argument of a call into a script, as the script sees it: an object as
// a temporary handle (nil when none can be made), a type without a script
// value as nil. A string may raise a memory error: only protected code pushes one.
__attribute__((always_inline)) inline void PushArgument(AIStack& stack, lua_State* state, const AIVariable& a) {
    switch (a.GetType()) {
        case AIVariable::kTypeNumber:
            lua_pushnumber(state, lua_Number(a.GetNumberValue()));
            break;
        case AIVariable::kTypeString: {
            const String& s = a.GetStringValue();
            lua_pushlstring(state, s.GetBuffer(), s.GetCharCount());
            break;
        }
        case AIVariable::kTypeBoolean:
            lua_pushboolean(state, a.GetBooleanValue());
            break;
        case AIVariable::kTypeObject: {
            Object* object = a.GetObjectValue();
            AIStack::PushHandleKeyThroughLua(
                state, object ? stack.CreateTemporaryHandle(AIStack::kHandleObject, object) : AIStack::kInvalidHandle);
            break;
        }
        default:
            lua_pushnil(state);
            break;
    }
}

int CallModelFunction(lua_State* state, FunctionCall& call) {
    // The usual call follows SetupAIInstance for the same model: one lookup of
    // the model's table serves "this" and the function.
    const AIModel*& pending = AIStackAccess::PendingThis(*call.stack);
    const bool thisToo = pending && call.model && call.namespaces == &pending->GetLuaNamespaces() &&
                         call.model == pending->GetLuaName().GetBuffer();
    if (pending && !thisToo) AIStackAccess::ApplyPendingThis(*call.stack, state);
    if (call.model) {
        if (thisToo) pending = nullptr;
        call.missingTable =
            PushModelTable(state, call.namespaces->GetItems(), call.namespaces->GetCount(), call.model);
        if (thisToo) {
            if (call.missingTable)
                lua_pushnil(state);
            else
                lua_pushvalue(state, -1);
            AIStackAccess::SetThis(*call.stack, state);
        }
        if (call.missingTable) return 0;
        lua_pushstring(state, call.function);
        lua_rawget(state, -2);
        lua_remove(state, -2);
    } else {
        lua_getfield(state, LUA_GLOBALSINDEX, call.function);
    }
    if (lua_isnil(state, -1)) {
        call.missingFunction = true;
        return 0;
    }
    if (!lua_checkstack(state, int(call.count) + 4)) return luaL_error(state, "too many arguments");
    call.reachedCall = true;
    for (uint32_t i = 0; i < call.count; ++i) PushArgument(*call.stack, state, call.arguments[i]);
    lua_call(state, call.count, 0);
    return 0;
}

}  // namespace

bool AIStack::RegisterAIModel(AIModel* model) {
    if (!model || !pLuaState) return false;
    // Its bodies would fail the same way at every call: reported once.
    if (HasAIModelFailed(model)) return false;
    if (model->GetLuaName().IsEmpty()) model->ComputeLuaNameAndNamespaces();
    const String full = model->GetLuaFullName();
    const char* fullText = full.GetBuffer();

    TableBuild build{this, &full, String(), false};
    bool failed = !AIStackAccess::Run<TableBuild, BuildTables>(*this, build);
    if (build.createdRoot && !build.newRoot.IsEmpty() && !failed) {
        uint32_t index;
        if (!oRootTableNames.SearchIndex(build.newRoot, index)) oRootTableNames.Add(build.newRoot, build.newRoot);
    }

    // Generated glue, composed in a growable string: any name length fits.
    String command;
    const AIModel::Variables& variables = static_cast<const AIModel*>(model)->GetVariables();
    AccessorInstall install{model};
    // A failure part way (memory) leaves the glue to every variable.
    const bool accessors = variables.GetCount() != 0 &&
                           AIStackAccess::Run<AccessorInstall, InstallAccessors>(*this, install) && install.installed;
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        if (accessors && HasAccessor(variables.GetKeyAt(i))) continue;
        const char* v = variables.GetKeyAt(i).GetBuffer();
        command.Format("%s.%s=function(...)return ai.set(\"%s\",...)end\n", fullText, v, v);
        RunCommand(command.GetBuffer());
    }
    for (const DirectGetter& getter : kDirectGetters) {
        GetterInstall install{model, &getter, PackageFunction(pScriptAPI, getter.function)};
        if (install.expected && AIStackAccess::Run<GetterInstall, InstallDirectGetter>(*this, install) &&
            install.installed)
            continue;
        command.Format("%s%s", fullText, getter.glue);
        RunCommand(command.GetBuffer());
    }
    static const char* const kGlue[] = {
        ".sendEvent=function(...)return ai.sendEvent(...)end\n",
        ".postEvent=function(...)return ai.postEvent(...)end\n",
        ".postStateChange=function(...)return ai.postStateChange(...)end\n",
        ".sendStateChange=function(...)return ai.sendStateChange(...)end\n",
        ".setBaseVariable=function(_a_,_b_)return ai.setBaseVariable(_a_,_b_)end\n",
    };
    for (const char* glue : kGlue) {
        command.Format("%s%s", fullText, glue);
        RunCommand(command.GetBuffer());
    }

    const auto run = [&](Script* script) {
        if (script && !RunScript(script, model)) failed = true;
    };
    const AIModel::Functions& functions = model->GetFunctions();
    for (uint32_t i = 0; i < functions.GetCount(); ++i) run(functions.GetValueAt(i).GetScript());
    const AIModel::States& states = model->GetStates();
    for (uint32_t i = 0; i < states.GetCount(); ++i) {
        const AIState& s = states.GetValueAt(i);
        run(s.GetOnEnterScript());
        run(s.GetOnLoopScript());
        run(s.GetOnLeaveScript());
        const char* name = states.GetKeyAt(i).GetBuffer();
        command.Format("%s.%s=function(...)return ai.sendStateChange(\"%s\",...)end\n", fullText, name,
                       name);
        RunCommand(command.GetBuffer());
    }
    const AIModel::Handlers& handlers = model->GetHandlers();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i) run(handlers.GetValueAt(i).GetScript());

    CallGC();
    if (failed && oFailedModels.Add(ModelKey(model), model)) model->AddRef();
    if (failed || IsAIModelRegistered(model)) {
        Log::WarningF(Log::kScripting, "Failed Registering AIModel '%s'", fullText);
        return false;
    }
    if (!oModels.Add(ModelKey(model), model)) {
        Log::WarningF(Log::kScripting, "Failed Registering AIModel '%s'", fullText);
        return false;
    }
    model->AddRef();
    Log::MessageF(Log::kScripting, "Registered AIModel '%s'", fullText);
    return true;
}

bool AIStack::SearchRegistered(const AIModel* model) const {
    uint32_t index;
    if (!oModels.SearchIndex(ModelKey(model), index)) return false;
    pLastRegistered = model;
    return true;
}

void AIStack::UnregisterAIModel(AIModel* model) {
    uint32_t index;
    if (!model || !oModels.SearchIndex(ModelKey(model), index)) return;
    oModels.RemoveAt(index);
    if (pPendingThis == model) pPendingThis = nullptr;
    if (pLastRegistered == model) pLastRegistered = nullptr;
    ModelNames& names = aModelNames[ModelNameSlot(model)];
    if (names.model == model) names = ModelNames();
    Log::MessageF(Log::kScripting, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
    model->Release();
}

bool AIStack::HasAIModelFailed(const AIModel* model) const {
    uint32_t index;
    return oFailedModels.GetCount() != 0 && oFailedModels.SearchIndex(ModelKey(model), index);
}

void AIStack::UnregisterAllAIModels() {
    while (oModels.GetCount() > 0) UnregisterAIModel(oModels.GetValueAt(0));
    while (oFailedModels.GetCount() > 0) {
        const uint32_t last = oFailedModels.GetCount() - 1;
        AIModel* failed = oFailedModels.GetValueAt(last);
        oFailedModels.RemoveAt(last);
        failed->Release();
    }
    oRootTableNames.RemoveAll(true);
    Log::Message(Log::kScripting, "Unregistered All AIModels");
}

void AIStack::SetupAIInstance(AIInstance* instance) {
    SetupAIInstance(instance, instance ? instance->GetModel() : nullptr);
}

namespace {

struct NameRefMaking {
    const char* name;
    int ref;
};

int MakeNameRef(lua_State* state, NameRefMaking& making) {
    lua_pushstring(state, making.name);
    making.ref = luaL_ref(state, LUA_REGISTRYINDEX);
    return 0;
}

}  // namespace

int AIStack::GetNameRef(const char* name) {
    if (const int* ref = oNameRefs.GetValue(name)) return *ref;
    if (oNameRefs.GetCount() >= kMaxNameRefs) return -1;
    NameRefMaking making{name, -1};
    if (!AIStackAccess::Run<NameRefMaking, MakeNameRef>(*this, making, true) || making.ref < 0) return -1;
    if (!oNameRefs.Add(String(name), making.ref)) {
        luaL_unref(pLuaState, LUA_REGISTRYINDEX, making.ref);
        return -1;
    }
    return making.ref;
}

int AIStack::MemoizeNameRef(NameMemo& memo, const char* name) {
    const int ref = GetNameRef(name);
    if (ref < 0) return ref;
    // The anchored string never moves nor dies while its reference lives.
    lua_rawgeti(pLuaState, LUA_REGISTRYINDEX, ref);
    const char* text = lua_type(pLuaState, -1) == LUA_TSTRING ? lua_tostring(pLuaState, -1) : nullptr;
    lua_pop(pLuaState, 1);
    if (text) memo = NameMemo{name, text, ref};
    return ref;
}

// The three are the fast call's own (always inlined there: a call apiece would
// cost as much as the read it spares).
__attribute__((always_inline)) inline bool AIStack::IsTableAt(lua_State* L, int index) const {
    uint64_t bits;
    if (iTableTag != 0 && ScriptStackSlots::ReadBits(L, index, bits)) return SlotTag(bits) == iTableTag;
    return lua_istable(L, index);
}

__attribute__((always_inline)) inline bool AIStack::IsNilAt(lua_State* L, int index) const {
    uint64_t bits;
    if (iNilTag != 0 && ScriptStackSlots::ReadBits(L, index, bits)) return SlotTag(bits) == iNilTag;
    return lua_isnil(L, index);
}

__attribute__((always_inline)) inline bool AIStack::IsTheTableAt(lua_State* L, int index, int tableIndex) const {
    // A table is raw-equal to itself only, and its slot holds its tag and its
    // address: equal bits, and nothing else, make the same table.
    uint64_t bits, table;
    if (ScriptStackSlots::ReadBits(L, index, bits) && ScriptStackSlots::ReadBits(L, tableIndex, table))
        return bits == table;
    return lua_rawequal(L, index, tableIndex) != 0;
}

int AIStack::CallPushedFunction(lua_State* L, int base, int below, const char* modelName, const char* functionName,
                                uint8_t argumentCount, const AIVariable* arguments) {
    // Strings never come here (the fast path refuses them): nothing below can raise.
    for (uint32_t i = 0; i < argumentCount; ++i) PushArgument(*this, L, arguments[i]);
    const int status = RunProtected(L, argumentCount, modelName, functionName);
    if (status == 0) {
        // The function and its arguments are gone: what it left below goes too.
        if (below != base) lua_settop(L, base);
        return kFastDone;
    }
    return ReportFastFailure(L, base, below, modelName, functionName, status);
}

int AIStack::ReportFastFailure(lua_State* L, int base, int below, const char* modelName, const char* functionName,
                               int status) {
    ScriptErrorLog::Report("", modelName, functionName,
                           status > 0 ? ErrorMessageOnTop(L) : "stopped by an exception");
    // Lua's message is left alone above the caller's values, as the protected
    // path leaves it.
    if (below != base) {
        lua_replace(L, base + 1);
        lua_settop(L, base + 1);
    }
    return kFastFailed;
}

int AIStack::TryFastCall(const Namespaces& namespaces, const char* modelName, const char* functionName,
                         uint8_t argumentCount, const AIVariable* arguments, bool literalName, int base) {
    // Only raw lookups of anchored strings and values that need no allocation:
    // nothing here can raise an error or run a collection step.
    // The stack of the caller's frame has LUA_MINSTACK free slots: stay well
    // inside them (growing it could fail outside protection).
    if (!modelName || namespaces.GetCount() > 1 || argumentCount > kMaxFastArguments) return kFastNotTaken;
    for (uint32_t i = 0; i < argumentCount; ++i)
        if (arguments[i].GetType() == AIVariable::kTypeString) return kFastNotTaken;
    const bool thisToo = pPendingThis && &pPendingThis->GetLuaNamespaces() == &namespaces &&
                         pPendingThis->GetLuaName().GetBuffer() == modelName;
    if (pPendingThis && !thisToo) return kFastNotTaken;
    const bool inNamespace = namespaces.GetCount() != 0;
    int rootRef, modelRef;
    const uint32_t slot = thisToo ? ModelNameSlot(pPendingThis) : 0;
    ModelNames* names = thisToo ? &aModelNames[slot] : nullptr;
    const bool namesKept = names && names->model == pPendingThis && names->serial == pPendingThis->GetLuaNameSerial();
    if (namesKept) {
        rootRef = names->rootRef;
        modelRef = names->modelRef;
    } else {
        rootRef = GetNameRefCached(aTableNameMemo, inNamespace ? namespaces[0].GetBuffer() : modelName);
        modelRef = inNamespace ? GetNameRefCached(aTableNameMemo, modelName) : rootRef;
        if (rootRef < 0 || modelRef < 0) return kFastNotTaken;
        // Only a registered model is kept: it cannot be freed (and its address
        // reused) before UnregisterAIModel forgets it.
        if (names && IsAIModelRegistered(pPendingThis)) {
            *names = ModelNames();
            names->model = pPendingThis;
            names->serial = pPendingThis->GetLuaNameSerial();
            names->rootRef = rootRef;
            names->modelRef = modelRef;
        }
    }
    // The entry's own handler name when the same literal is passed again (its
    // text cannot have changed under the same address): no memo look-up.
    const int functionRef = namesKept && literalName && names->functionText == functionName
                                ? names->functionRef
                                : GetNameRefCached(aFunctionNameMemo, functionName, literalName);
    if (functionRef < 0) return kFastNotTaken;
    lua_State* L = pLuaState;
    // The name lookups above leave the stack as they found it.
    if (base < 0) base = lua_gettop(L);
    // A model outside namespaces whose names are kept: its places and handler
    // slot are its entry's (null otherwise).
    ModelNames* kept = namesKept && !inNamespace && pTableSlots->IsActive() ? names : nullptr;
    const int handlerRef = kept ? aHandlerRefs[slot] : -1;
    // The handler kept, pushed alone when it still stands where it was found;
    // anything else asks Lua below.
    if (kept && handlerRef >= 0 && kept->functionRef == functionRef && PushKeptHandler(*kept, handlerRef, base))
        return CallPushedFunction(L, base, base, modelName, functionName, argumentCount, arguments);
    // [model table, old "this" (when set)]: the table is looked up once, from
    // the globals every time, so a script that replaced or removed it is seen.
    const int tableIndex = base + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, rootRef);
    const uint64_t rootKey = kept ? BitsAt(L, tableIndex) : 0;
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (inNamespace && IsTableAt(L, tableIndex)) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, modelRef);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    if (!IsTableAt(L, tableIndex)) {
        // Missing or replaced: the protected path looks again and reports.
        lua_settop(L, base);
        return kFastNotTaken;
    }
    const uintptr_t globals = kept ? reinterpret_cast<uintptr_t>(ScriptStackSlots::Globals(L)) : 0;
    const uint64_t tableBits = kept ? BitsAt(L, tableIndex) : 0;
    if (kept) RememberPlace(globals, rootKey, tableBits, kept->rootPlace);
    if (thisToo) {
        // Compared first: calls into the same model in a row leave "this" as it
        // is. A raw set may only replace an existing global: adding the key
        // could grow the globals table, and running out of memory here would
        // reach the panic handler. A script that removed "this" takes the
        // protected path.
        lua_rawgeti(L, LUA_REGISTRYINDEX, iThisKeyRef);
        const uint64_t thisKey = kept ? BitsAt(L, tableIndex + 1) : 0;
        lua_rawget(L, LUA_GLOBALSINDEX);
        if (!IsTheTableAt(L, tableIndex + 1, tableIndex)) {
            if (lua_isnil(L, -1)) {
                lua_settop(L, base);
                return kFastNotTaken;
            }
            lua_rawgeti(L, LUA_REGISTRYINDEX, iThisKeyRef);
            lua_pushvalue(L, tableIndex);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
        // "this" now holds the table.
        if (kept) RememberPlace(globals, thisKey, tableBits, oThisPlace);
        // The old value stays above the table: popping it would cost a call.
        pPendingThis = nullptr;
    }
    // The table (and the old "this") stay below the call and go with its results.
    const int functionIndex = tableIndex + (thisToo ? 2 : 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, functionRef);
    const uint64_t functionKey = kept ? BitsAt(L, functionIndex) : 0;
    lua_rawget(L, tableIndex);
    if (IsNilAt(L, functionIndex)) {
        lua_settop(L, base);
        return kFastFailed;
    }
    if (kept && handlerRef >= 0) {
        // The handler kept for the next call: its slot exists (false or a
        // function before), so replacing its value allocates nothing.
        const uint64_t handler = BitsAt(L, functionIndex);
        if (kept->functionRef != functionRef) kept->handlerPlace = ScriptTableSlots::Place();
        RememberPlace(pTableSlots->TableAddress(tableBits), functionKey, handler, kept->handlerPlace);
        if (kept->functionRef != functionRef || kept->handler != handler) {
            lua_pushvalue(L, functionIndex);
            lua_rawseti(L, LUA_REGISTRYINDEX, handlerRef);
            kept->functionRef = functionRef;
            kept->functionText = literalName ? functionName : nullptr;
            kept->handler = handler;
        }
    }
    return CallPushedFunction(L, base, functionIndex - 1, modelName, functionName, argumentCount, arguments);
}

bool AIStack::CallProtected(const Namespaces& namespaces, const char* modelName, const char* functionName,
                            uint8_t argumentCount, const AIVariable* arguments) {
    FunctionCall call{this, &namespaces, modelName, functionName, argumentCount, arguments};
    const bool ok = AIStackAccess::Run<FunctionCall, CallModelFunction>(*this, call, true, modelName, functionName);
    if (call.missingTable) {
        Log::WarningF(Log::kScripting, "Cannot call '%s': script table '%s' is missing", functionName,
                      call.missingTable);
    } else if (!ok && call.reachedCall) {
        ScriptErrorLog::Report("", modelName, functionName, ErrorMessageOnTop(pLuaState));
    } else if (!ok && !call.reachedCall) {
        const char* message = lua_type(pLuaState, -1) == LUA_TSTRING ? lua_tostring(pLuaState, -1) : "";
        Log::WarningF(Log::kScripting, "Cannot call '%s': looking up its script table failed %s",
                      functionName, message ? message : "");
    }
    return ok && !call.missingTable && !call.missingFunction;
}

}  // namespace EngineCore
}  // namespace Tarvex
