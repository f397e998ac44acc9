// AIStack: AI model registration and calls into model tables.
#include <cstring>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIStackProtected.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Turns AI models into Lua tables, runs their scripts there, and calls the functions those tables
// hold. Registration builds the tables first, then assigns generated glue functions into them,
// then runs the model's own scripts, and only then stores the model under its address as key. The
// work on Lua's tables sits in bodies that AIStackAccess::Run executes as protected calls; each
// takes a small struct that carries inputs in and results out. SetupAIInstance selects the
// instance and its `this` table, and CallFunction looks a function up by namespaces, model and
// name.
uint64_t ModelKey(const AIModel* model) { return uint64_t(reinterpret_cast<uintptr_t>(model)); }

// ---- Building a model's tables ----

struct TableBuild {
    AIStack* stack;
    const String* fullName;
    String newRoot;  // the root created, to be remembered
    bool createdRoot = false;
};

// Splits the full name at its dots. For "Game.Bot" the first segment is "Game" (length 4) and the
// loop then adds an empty table "Bot" (length 3). A name without a dot skips the loop, so the root
// itself is the model's table. Whatever stays on the stack is dropped, as the body returns 0
// results.
int BuildTables(lua_State* state, TableBuild& build) {
    const char* name = build.fullName->GetBuffer();
    const char* dot = std::strchr(name, '.');
    const size_t firstLength = dot ? size_t(dot - name) : std::strlen(name);
    // Pushing the slice makes Lua terminate it with a zero, which the text inside the full name
    // lacks when a dot follows.
    lua_pushlstring(state, name, firstLength);
    const String first(lua_tostring(state, -1));
    lua_pop(state, 1);
    // The first segment's table: the known root when it is still a table.
    uint32_t index;
    bool reused = false;
    if (AIStackAccess::RootNames(*build.stack).SearchIndex(first, index)) {
        lua_getfield(state, LUA_GLOBALSINDEX, first.GetBuffer());
        // A script can have assigned something else to this global since, so the remembered name
        // alone does not prove that a table is there.
        reused = lua_istable(state, -1);
        // Takes the unusable value off, so that the table at the top is the root on both paths and
        // the -3 index below fits.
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
        // An existing table of the same name is replaced, so registering again under a root drops
        // that model's old fields while its siblings in the root stay.
        lua_newtable(state);
        lua_settable(state, -3);
    }
    // A reused root is already a global. A new one is published only after its segments are in, so
    // an error before this point leaves the global as it was.
    if (build.createdRoot && !first.IsEmpty()) {
        lua_pushvalue(state, -1);
        lua_setfield(state, LUA_GLOBALSINDEX, first.GetBuffer());
    }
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

int CallModelFunction(lua_State* state, FunctionCall& call) {
    // Without a model name the function is looked up as a plain global and the namespaces are
    // ignored.
    if (call.model) {
        call.missingTable =
            PushModelTable(state, call.namespaces->GetItems(), call.namespaces->GetCount(), call.model);
        if (call.missingTable) return 0;
        lua_pushstring(state, call.function);
        // A raw read sees only what the model's table holds itself: no __index metamethod runs,
        // and an inherited function counts as missing.
        lua_rawget(state, -2);
        lua_remove(state, -2);
    } else {
        lua_getfield(state, LUA_GLOBALSINDEX, call.function);
    }
    // Only nil counts as missing. Any other value that cannot be called gets as far as lua_call
    // and raises Lua's error there.
    if (lua_isnil(state, -1)) {
        call.missingFunction = true;
        return 0;
    }
    // From here on an error belongs to the arguments or the script, and CallFunction no longer
    // reports it as a failed lookup.
    call.reachedCall = true;
    for (uint32_t i = 0; i < call.count; ++i) {
        const AIVariable& a = call.arguments[i];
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
                // The script receives the handle number in the form of a light userdata, not the
                // object's address. A null object, or a handle that could not be made, arrives as
                // nil.
                const uint32_t handle =
                    object ? call.stack->CreateTemporaryHandle(AIStack::kHandleObject, object)
                           : AIStack::kInvalidHandle;
                if (handle != AIStack::kInvalidHandle)
                    lua_pushlightuserdata(state, reinterpret_cast<void*>(uintptr_t(handle)));
                else
                    lua_pushnil(state);
                break;
            }
            default:
                // Unhandled types still push one value, because lua_call below expects exactly
                // `count` arguments in their positions.
                lua_pushnil(state);
                break;
        }
    }
    // Zero results are asked for, so whatever the script function returns is discarded.
    lua_call(state, call.count, 0);
    return 0;
}

struct ThisSetup {
    const AIModel* model;
};

// When the model's table is not found, PushModelTable pushes nothing, so nil is pushed instead.
// lua_setfield then has its one value, and `this` does not keep naming the previous model's table.
int SetThis(lua_State* state, ThisSetup& setup) {
    const AIModel::Namespaces& ns = setup.model->GetLuaNamespaces();
    if (PushModelTable(state, ns.GetItems(), ns.GetCount(), setup.model->GetLuaName().GetBuffer()))
        lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "this");
    return 0;
}

}  // namespace

// A failing script does not end the registration early: the remaining scripts still run and the
// result turns false at the end. The tables built so far stay in the Lua state in that case.
bool AIStack::RegisterAIModel(AIModel* model) {
    if (!model || !pLuaState) return false;
    if (model->GetLuaName().IsEmpty()) model->ComputeLuaNameAndNamespaces();
    const String full = model->GetLuaFullName();
    const char* fullText = full.GetBuffer();

    TableBuild build{this, &full, String(), false};
    bool failed = !AIStackAccess::Run(*this, BuildTables, build);
    if (build.createdRoot && !build.newRoot.IsEmpty() && !failed) {
        uint32_t index;
        // The name can be known already: when a script overwrote a remembered root, BuildTables
        // creates it anew under the same name.
        if (!oRootTableNames.SearchIndex(build.newRoot, index)) oRootTableNames.Add(build.newRoot, build.newRoot);
    }

    // Generated glue, composed in a growable string: any name length fits.
    String command;
    const AIModel::Variables& variables = model->GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const char* v = variables.GetKeyAt(i).GetBuffer();
        // For model "Bot" and variable "speed" this gives Bot.speed=function(...)return
        // ai.set("speed",...)end. The assignment indexes the model's table, so BuildTables has to
        // come first.
        command.Format("%s.%s=function(...)return ai.set(\"%s\",...)end\n", fullText, v, v);
        RunCommand(command.GetBuffer());
    }
    static const char* const kGlue[] = {
        ".getObject=function()return ai.getLinkedObject()end\n",
        ".getUser=function()return ai.getLinkedUser()end\n",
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
        // A null script is skipped and is no failure.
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
        // Lands in the same table as the variable setters, and later: a state that shares a
        // variable's name replaces its setter.
        command.Format("%s.%s=function(...)return ai.sendStateChange(\"%s\",...)end\n", fullText, name,
                       name);
        RunCommand(command.GetBuffer());
    }
    const AIModel::Handlers& handlers = model->GetHandlers();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i) run(handlers.GetValueAt(i).GetScript());

    CallGC();
    // A model that is already registered also ends here with false, after its tables were rebuilt
    // and its scripts run again.
    if (failed || IsAIModelRegistered(model)) {
        Log::WarningF(Log::kScripting, "Failed Registering AIModel '%s'", fullText);
        return false;
    }
    if (!oModels.Add(ModelKey(model), model)) {
        Log::WarningF(Log::kScripting, "Failed Registering AIModel '%s'", fullText);
        return false;
    }
    // Taken only once the model is stored, so a failed registration holds no reference.
    // UnregisterAIModel gives it back.
    model->AddRef();
    Log::MessageF(Log::kScripting, "Registered AIModel '%s'", fullText);
    return true;
}

bool AIStack::IsAIModelRegistered(const AIModel* model) const {
    uint32_t index;
    return oModels.SearchIndex(ModelKey(model), index);
}

void AIStack::UnregisterAIModel(AIModel* model) {
    uint32_t index;
    if (!model || !oModels.SearchIndex(ModelKey(model), index)) return;
    oModels.RemoveAt(index);
    // Logged before Release, which may drop the last reference to the model whose name is read
    // here.
    Log::MessageF(Log::kScripting, "Unregistered AIModel '%s'", model->GetName().GetBuffer());
    model->Release();
}

void AIStack::UnregisterAllAIModels() {
    while (oModels.GetCount() > 0) UnregisterAIModel(oModels.GetValueAt(0));
    // With the names forgotten, the next registration creates new root tables even where a global
    // of that name still exists.
    oRootTableNames.RemoveAll(true);
    Log::Message(Log::kScripting, "Unregistered All AIModels");
}

void AIStack::SetupAIInstance(AIInstance* instance) {
    if (pLuaState) lua_settop(pLuaState, 0);
    ClearHandles();
    pCurrentInstance = instance;
    const AIModel* model = instance ? instance->GetModel() : nullptr;
    if (!model || !pLuaState) return;
    ThisSetup setup{model};
    AIStackAccess::Run(*this, SetThis, setup);
}

bool AIStack::CallFunction(const Namespaces& namespaces, const char* modelName, const char* functionName,
                           uint8_t argumentCount, const AIVariable* arguments) {
    if (!functionName || !pLuaState) return false;
    FunctionCall call{this, &namespaces, modelName, functionName, argumentCount, arguments};
    const bool ok = AIStackAccess::Run(*this, CallModelFunction, call);
    if (call.missingTable) {
        Log::WarningF(Log::kScripting, "Cannot call '%s': script table '%s' is missing", functionName,
                      call.missingTable);
    } else if (!ok && !call.reachedCall) {
        // The type is tested first because lua_tostring would convert a number on the stack in
        // place and gives null for a table.
        const char* message = lua_type(pLuaState, -1) == LUA_TSTRING ? lua_tostring(pLuaState, -1) : "";
        Log::WarningF(Log::kScripting, "Cannot call '%s': looking up its script table failed %s",
                      functionName, message ? message : "");
    }
    // A missing table or function makes the body return normally, so `ok` is true there and both
    // flags must be tested. A missing function gives false without a warning.
    return ok && !call.missingTable && !call.missingFunction;
}

}  // namespace EngineCore
}  // namespace Tarvex
