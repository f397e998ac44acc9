#include "EngineCore/HighLevel/AI/AIStack.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIStackProtected.h"
#include "EngineCore/HighLevel/AI/ScriptErrorLog.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/HighLevel/Scripting/ScriptChunk.h"
#include "EngineCore/LowLevel/Core/Log.h"

extern "C" {
#include <luajit.h>
}

namespace Tarvex {
namespace EngineCore {

namespace {

int OpenBase(lua_State* state) {
    lua_pushcfunction(state, luaopen_base);
    lua_call(state, 0, 0);
    void (*install)(lua_State*) = reinterpret_cast<void (*)(lua_State*)>(lua_touserdata(state, 1));
    install(state);
    return 0;
}

// The state LuaJIT's profiler runs in (it runs in one state per process).
// In line mode the compiler puts a check of the profiler's flag at each line
// of compiled code, and the code leaves its trace when the flag is up: the
// watchdog raises it (see AIStackWatchdog::OnSignal) right after installing
// its count hook, so the hook reaches compiled loops too. The profiler's own
// timer is set far out (kProfilerMode) so that it never fires in
// practice: no sampling cost, and no SIGPROF breaking into any thread's
// system calls. The states it cannot run in keep the compiler off.
lua_State* gProfiledState = nullptr;

// Line mode, one sample every 10^9 ms (11.6 days) of the process's CPU time.
constexpr const char* kProfilerMode = "li1000000000";

void IgnoreSample(void*, lua_State*, int, int) {}

// Opens LuaJIT's "jit" library, which turns the compiler on, and takes it
// away from the scripts (global and loaded module, and its preloaded parts).
int OpenCompiler(lua_State* state) {
    lua_pushcfunction(state, luaopen_jit);
    lua_call(state, 0, 0);
    lua_pushnil(state);
    lua_setfield(state, LUA_GLOBALSINDEX, "jit");
    lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, "jit");
    }
    lua_pop(state, 1);
    lua_getfield(state, LUA_REGISTRYINDEX, "_PRELOAD");
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, "jit.profile");
        lua_pushnil(state);
        lua_setfield(state, -2, "jit.util");
    }
    lua_pop(state, 1);
    return 0;
}

// The compiler on where the profiler can run, off elsewhere.
void StartCompiler(lua_State* state) {
    if (!gProfiledState && lua_cpcall(state, OpenCompiler, nullptr) == 0) {
        luaJIT_profile_start(state, kProfilerMode, IgnoreSample, nullptr);
        gProfiledState = state;
        return;
    }
    luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
}

void CloseState(lua_State* state) {
    if (state == gProfiledState) {
        luaJIT_profile_stop(state);
        gProfiledState = nullptr;
    }
    lua_close(state);
}

int SetNothing(lua_State*, int&) { return 0; }

int CollectGarbage(lua_State* state, int&) {
    lua_gc(state, LUA_GCCOLLECT, 0);
    return 0;
}

int InstallPackages(lua_State* state, ScriptAPI*& api) {
    api->InstallPackages(state);
    return 0;
}

struct ScriptRun {
    const uint8_t* code;
    size_t size;
    const char* mode;  // "t" unless the code is the host's linked byte code
    const AIModel* model;
    bool loadFailed = false;
    bool runFailed = false;
    const char* missingTable = nullptr;
    // Lua's messages read "Name:12: ...", or name the source its record gives.
    const char* scriptName = "";
    char message[ScriptErrorLog::kTextSize] = "";  // Lua's message when loading or running failed
};

// Copies Lua's message on top of the stack, which stays there.
void KeepMessage(lua_State* state, char* out, size_t size) {
    std::snprintf(out, size, "%s", ErrorMessageOnTop(state));
}

int RunChunk(lua_State* state, ScriptRun& run) {
    if (ScriptChunk::Load(state, run.code, run.size, run.scriptName, run.mode) != 0) {
        run.loadFailed = true;
        KeepMessage(state, run.message, sizeof run.message);
        return 0;
    }
    const AIModel::Namespaces* ns = run.model ? &run.model->GetLuaNamespaces() : nullptr;
    const bool inNamespace = ns && ns->GetCount() > 0;
    if (inNamespace) {
        // The chunk defines the model's functions inside the namespace table.
        if ((run.missingTable = PushNamespaceTable(state, ns->GetItems(), ns->GetCount()))) {
            run.runFailed = true;
            return 0;
        }
        lua_setfenv(state, -2);
    }
    if (lua_pcall(state, 0, 0, 0) != 0) {
        run.runFailed = true;
        KeepMessage(state, run.message, sizeof run.message);
        lua_pop(state, 1);
    }
    if (inNamespace) {
        // The functions it defined run later among the globals ("this", packages).
        const char* missing = PushModelTable(state, ns->GetItems(), ns->GetCount(),
                                             run.model->GetLuaName().GetBuffer());
        if (missing) return 0;
        lua_pushnil(state);
        while (lua_next(state, -2) != 0) {
            if (lua_isfunction(state, -1) && !lua_iscfunction(state, -1)) {
                lua_pushvalue(state, LUA_GLOBALSINDEX);
                lua_setfenv(state, -2);
            }
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
    }
    return 0;
}

}  // namespace

int OnLuaInterpretorPanic(lua_State*) {
    Log::Error(Log::kScripting, "Panic in LUA !");
    return 1;
}

AIStack::AIStack() {
    InitGuard();
    Reinit();
}

AIStack::~AIStack() {
    ClearHandles();
    UnregisterAllAIModels();
    oWatchdog.SetLimit(0, nullptr, nullptr);
    if (pLuaState) oWatchdog.ForgetState(pLuaState);
    if (pLuaState) CloseState(pLuaState);
    pLuaState = nullptr;
}

namespace {

struct ProtectedCall {
    AIStack* stack;
    int (*body)(lua_State*, void*);
    void* data;
    bool bodySetsThis;
};

}  // namespace

int AIStack::ProtectedTrampoline(lua_State* state) {
    ProtectedCall* call = static_cast<ProtectedCall*>(lua_touserdata(state, 1));
    lua_settop(state, 0);
    if (call->stack->pPendingThis && !call->bodySetsThis) call->stack->ApplyPendingThis(state);
    return call->body(state, call->data);
}

void AIStack::ApplyPendingThis(lua_State* state) {
    const AIModel* model = pPendingThis;
    pPendingThis = nullptr;
    const AIModel::Namespaces& ns = model->GetLuaNamespaces();
    if (PushModelTable(state, ns.GetItems(), ns.GetCount(), model->GetLuaName().GetBuffer()))
        lua_pushnil(state);
    SetThis(state);
}

bool AIStack::Protected(ProtectedBody body, void* data, bool bodySetsThis, const char* model,
                        const char* function) {
    if (!pLuaState) return false;
    ProtectedCall call{this, body, data, bodySetsThis};
    EnterRun(model, function);
    int status;
    try {
        lua_rawgeti(pLuaState, LUA_REGISTRYINDEX, iTrampolineRef);
        lua_pushlightuserdata(pLuaState, &call);
        status = lua_pcall(pLuaState, 1, 0, 0);
    } catch (...) {
        status = -1;
    }
    LeaveRun();
    return status == 0;
}

void AIStack::LearnSlotTags() {
    // Two tables (the globals and the registry) and a nil, pushed without
    // allocating anything. The tags are kept only when the slots read in place
    // and show them as ScriptStackSlots describes values: both tables share a
    // tag that is no number's, and nil has another.
    lua_pushvalue(pLuaState, LUA_GLOBALSINDEX);
    lua_pushvalue(pLuaState, LUA_REGISTRYINDEX);
    lua_pushnil(pLuaState);
    const int top = lua_gettop(pLuaState);
    uint64_t globals = 0, registry = 0, nil = 0;
    if (ScriptStackSlots::ReadBits(pLuaState, top - 2, globals) &&
        ScriptStackSlots::ReadBits(pLuaState, top - 1, registry) && ScriptStackSlots::ReadBits(pLuaState, top, nil) &&
        !ScriptStackSlots::IsNumberBits(globals) && !ScriptStackSlots::IsNumberBits(nil) && globals != registry &&
        SlotTag(globals) == SlotTag(registry) && SlotTag(nil) != SlotTag(globals)) {
        iTableTag = SlotTag(globals);
        iNilTag = SlotTag(nil);
    }
    lua_pop(pLuaState, 3);
}

void AIStack::LearnHandleKeyBits() {
    // Handle keys are light userdata below 2^32: one pushed here shows the
    // bits all of them share (a key's slot holds them plus the key).
    uint64_t bits = 0;
    lua_pushlightuserdata(pLuaState, reinterpret_cast<void*>(uintptr_t(1)));
    if (ScriptStackSlots::ReadBits(pLuaState, lua_gettop(pLuaState), bits) && !ScriptStackSlots::IsNumberBits(bits))
        iLightZeroBits = bits - 1;
    lua_pop(pLuaState, 1);
    if (iLightZeroBits == 0) return;
    // A key written in place must read back through Lua as the same light
    // userdata, one slot higher; anything else keeps keys pushed by Lua.
    const int top = lua_gettop(pLuaState);
    const uintptr_t probe = 0xFFFFFFFEu;
    if (!ScriptStackSlots::PushBits(pLuaState, iLightZeroBits + probe)) return;
    bPushesInPlace = lua_gettop(pLuaState) == top + 1 && lua_type(pLuaState, -1) == LUA_TLIGHTUSERDATA &&
                         lua_touserdata(pLuaState, -1) == reinterpret_cast<void*>(probe);
    lua_settop(pLuaState, top);
}

bool AIStack::Reinit() {
    if (iRunDepth > 0) {
        Log::Warning(Log::kScripting, "Script state cannot be reset while scripts run");
        return false;
    }
    UnregisterAllAIModels();
    if (pLuaState) oWatchdog.ForgetState(pLuaState);
    if (pLuaState) CloseState(pLuaState);
    oNameRefs.RemoveAll(true);
    ClearNameMemo();
    pLuaState = LUAMemoryWrapper_NewState(&oGuard);
    iLightZeroBits = 0;
    bPushesInPlace = false;
    iTableTag = iNilTag = 0;
    pTableSlots = &ScriptTableSlots::Inactive();
    if (!pLuaState) return false;
    LearnHandleKeyBits();
    LearnSlotTags();
    lua_atpanic(pLuaState, OnLuaInterpretorPanic);
    pPendingThis = nullptr;
    // The protected-call function, made once; then the base library.
    lua_pushcfunction(pLuaState, ProtectedTrampoline);
    iTrampolineRef = luaL_ref(pLuaState, LUA_REGISTRYINDEX);
    lua_pushliteral(pLuaState, "this");
    iThisKeyRef = luaL_ref(pLuaState, LUA_REGISTRYINDEX);
    if (iTrampolineRef < 0 || iThisKeyRef < 0 || lua_cpcall(pLuaState, OpenBase, reinterpret_cast<void*>(&AIStack::InstallGuards)) != 0) {
        Log::Error(Log::kScripting, "Could not open the script base library");
        CloseState(pLuaState);
        pLuaState = nullptr;
        return false;
    }
    StartCompiler(pLuaState);
    ReserveHandlerRefs();
    ApplyTimeLimit();
    if (pScriptAPI) LoadAPI(pScriptAPI);
    CallGC();
    return true;
}

namespace {

struct HandlerRefReserving {
    int* refs;
    uint32_t count;
};

int ReserveRefs(lua_State* state, HandlerRefReserving& reserving) {
    for (uint32_t i = 0; i < reserving.count; ++i) {
        lua_pushboolean(state, 0);
        reserving.refs[i] = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    return 0;
}

}  // namespace

void AIStack::ReserveHandlerRefs() {
    for (int& ref : aHandlerRefs) ref = -1;
    pTableSlots = &ScriptTableSlots::Inactive();
    HandlerRefReserving reserving{aHandlerRefs, kModelNameSlots};
    if (!AIStackAccess::Run<HandlerRefReserving, ReserveRefs>(*this, reserving, true)) {
        for (int& ref : aHandlerRefs) ref = -1;
        return;
    }
    // Tables are read in place only where the call tells tables by their tags.
    if (TellsTypesInPlace() && ScriptTableSlots::Layout().IsActive()) pTableSlots = &ScriptTableSlots::Layout();
}

void AIStack::Reset() {
    if (pLuaState) lua_settop(pLuaState, 0);
    ClearHandles();
}

uint32_t AIStack::CreateOwningHandle(uint32_t kind, void* object, RefCounter* owner) {
    assert(owner);
    if (aOwnedReferences.Add(owner) == Array<RefCounter*, kMemTagAI>::kInvalidIndex) return kInvalidHandle;
    owner->AddRef();
    return CreateTemporaryHandle(kind, object);
}

void AIStack::ReleaseOwnedReferences() {
    // Each is taken off before its release: a release may destroy an object
    // whose destructor reaches the stack.
    while (const uint32_t count = aOwnedReferences.GetCount()) {
        RefCounter* owner = aOwnedReferences[count - 1];
        aOwnedReferences.RemoveAt(count - 1);
        owner->Release();
    }
}

void AIStack::ForgetHandleObjectIn(const void* object) {
    for (Handle& handle : oHandles)
        if (handle.pObject == object) handle = Handle();
}

void AIStack::CallGC() {
    int unused = 0;
    // Finalizers run within the collection: what they allocate is counted as before it.
    if (AIStackAccess::Run<int, CollectGarbage>(*this, unused)) iGrowthsAtCollection = oGuard.iGrowths;
}

bool AIStack::CallGCIfAllocated() {
    if (!pLuaState || oGuard.iGrowths == iGrowthsAtCollection) return false;
    CallGC();
    return true;
}

bool AIStack::IsCompiling() const { return pLuaState && pLuaState == gProfiledState; }

int AIStack::GetGCCount() const { return pLuaState ? lua_gc(pLuaState, LUA_GCCOUNT, 0) : 0; }

int AIStack::GetGCThreshold() const {
    if (!pLuaState) return 0;
    // The 5.1 collector keeps no readable threshold: read its pause (setting it
    // back at once) and give the threshold a full collection would set.
    const int pause = lua_gc(pLuaState, LUA_GCSETPAUSE, 200);
    lua_gc(pLuaState, LUA_GCSETPAUSE, pause);
    return int(int64_t(GetGCCount()) * pause / 100);
}

bool AIStack::RunCommand(const char* text) {
    if (!text || !*text) return true;
    if (!pLuaState) return false;
    if (pPendingThis) {
        int unused = 0;
        AIStackAccess::Run<int, SetNothing>(*this, unused);
    }
    if (luaL_loadbufferx(pLuaState, text, std::strlen(text), nullptr, "t") != 0) {
        Log::Warning(Log::kScripting, ErrorMessageOnTop(pLuaState));
        lua_pop(pLuaState, 1);
        // A compile that ran out of memory reports the limit too.
        if (oGuard.bLimitReached) ReportStops();
        return false;
    }
    return RunProtected(pLuaState, 0, nullptr, "(command)") == 0;
}

bool AIStack::RunScript(Script* script, const AIModel* model) {
    if (!script || !pLuaState) return false;
    ScriptRun run;
    const Buffer& byteCode = script->GetByteCode();
    const String& text = script->GetSourceText();
    if (byteCode.GetSize() != 0) {
        run.code = byteCode.GetData();
        run.size = byteCode.GetSize();
        run.mode = script->IsByteCodeLinked() ? "bt" : "t";
    } else if (!text.IsEmpty()) {
        run.code = reinterpret_cast<const uint8_t*>(text.GetBuffer());
        run.size = text.GetCharCount();
        run.mode = "t";
    } else {
        // Nothing to run: the body defines nothing, which is no failure.
        Log::WarningF(Log::kScripting, "Script '%s' holds no code", script->GetName().GetBuffer());
        return true;
    }
    if (run.mode[1] == '\0' && run.size > 0 && run.code[0] == LUA_SIGNATURE[0]) {
        Log::WarningF(Log::kScripting, "Script '%s' holds byte code, which is refused", script->GetName().GetBuffer());
        if (AIKernelContext* kernel = AIKernelContext::Get()) kernel->SetLastAIErrorScript(script);
        return false;
    }
    run.model = model;
    run.scriptName = script->GetName().GetBuffer();
    const bool completed =
        AIStackAccess::Run<ScriptRun, RunChunk>(*this, run, false, nullptr, script->GetName().GetBuffer());
    if (run.loadFailed || (run.runFailed && run.message[0])) {
        const char* modelName = model ? model->GetName().GetBuffer() : "";
        char body[256];
        ScriptErrorLog::BodyOfScript(modelName, script->GetName().GetBuffer(), body, sizeof body);
        ScriptErrorLog::Report(run.loadFailed ? "LUA Error ! Unable to load buffer: " : "", modelName, body,
                               run.message);
    }
    if (run.missingTable)
        Log::WarningF(Log::kScripting, "Script '%s': table '%s' is missing", script->GetName().GetBuffer(),
                      run.missingTable);
    const bool ok = completed && !run.loadFailed && !run.runFailed;
    if (!ok) {
        if (AIKernelContext* kernel = AIKernelContext::Get()) kernel->SetLastAIErrorScript(script);
    }
    return ok;
}

bool AIStack::LoadAPI(ScriptAPI* api) {
    pScriptAPI = api;
    if (!api || api->GetPackageCount() == 0 || !pLuaState) return true;
    if (!AIStackAccess::Run<ScriptAPI*, InstallPackages>(*this, api))
        Log::Error(Log::kScripting, "Could not install the script packages");
    else if (pLuaState == gProfiledState) {
        object_InstallPlacementByFFI(pLuaState);
        AIScriptAPI_AI::InstallByFFI(pLuaState);
    }
    return true;
}

uint32_t AIStack::GetHandleIdentity(uint32_t kind, void* object) {
    if (!object) return 0;
    if (kind == kHandleObject) return AIObjectTokens::GetToken(static_cast<const Object*>(object));
    AIKernelContext* kernel = AIKernelContext::Get();
    if (!kernel) return 0;
    if (kind == kHandleUser) return kernel->GetUserID(static_cast<const GamePlayer*>(object));
    if (kind == kHandleScene) return kernel->GetSceneID(static_cast<const Scene*>(object));
    return 0;
}

void AIStack::AddCallstackDescr(int position, const Handle* handle, char separator) {
    String piece;
    piece.Format("%c%i%c0x%llx", separator, position, separator,
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    sCallstackDescr += piece;
}

void AIStack::AddCallstackDescr(int position, float number, char separator) {
    String piece;
    piece.Format("%c%i%c%f", separator, position, separator, double(number));
    sCallstackDescr += piece;
}

void AIStack::AddCallstackDescr(int position, const char* text, char separator) {
    String piece;
    piece.Format("%c%i%c%s", separator, position, separator, text ? text : "");
    sCallstackDescr += piece;
}

}  // namespace EngineCore
}  // namespace Tarvex
