// AIStack: a game's Lua state, with the AI models registered in it, the script
// packages, and the temporary handles by which scripts name engine objects.
//
// Every game owns one. The state is made with the engine's allocator and opens
// only the base library (which brings "coroutine" along); LoadAPI installs the
// script packages, again after every Reinit. An AI model becomes callable once
// RegisterAIModel has built its Lua table (AIStack_Models.cpp); AIInstance then
// calls its handlers, state callbacks and functions through CallFunction.
//
// Promises:
// - Nothing a script does can crash the process or reach Lua's panic: C code
//   that touches the state runs under a protected call, except the common
//   handler call, which reads only raw fields through strings anchored in the
//   registry, or in place where it found them last (ScriptTableSlots), and
//   writes only fields that exist (nothing there can raise an error or run a
//   collection step) before its pcall; every lookup of a script-held global checks what it finds. A model whose
//   global (or namespace table) a script removed or replaced makes the call fail
//   with a log line; a missing handler fails silently.
// - Lua errors unwind C++ frames (destructors run); no longjmp.
// - The state is never closed while Lua code runs (Reinit refuses then).
// - Scripts are held in (AIStack_Guards.cpp): the state's memory is limited
//   (default 1 GiB; a growth past it fails the call with "Script memory limit
//   reached (%u MB)" in the log); a call that runs past the time limit (default
//   10 s) is stopped by a count hook that AIStackWatchdog installs when the
//   limit is reached (compiled code is sent back to the interpreter for it
//   through LuaJIT's profiler, which runs in the one state per process whose
//   compiler is on; the others interpret), or by refusing its allocations,
//   and named in the log (a call the hook never reaches is named by the
//   watchdog as compiled code that cannot be stopped); only text chunks load from
//   scripts; coroutines nest at most kMaxCoroutineNesting deep and C functions
//   that call back into Lua stop short of the end of the C stack.
// - Handles are numbered 1, 2, 3... from the start of each call into an AI
//   instance; 0 never resolves. The handle table keeps its storage.
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIStackWatchdog.h"
#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"
#include "EngineCore/HighLevel/AI/ScriptTableSlots.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable64.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"

extern "C" {
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class AIModel;
class AIVariable;
class Script;
class ScriptAPI;

class AIStack {
public:
    // What a temporary handle points to.
    enum HandleKind : uint32_t {
        kHandleObject = 2,
        kHandleUser = 3,
        kHandleScene = 4,
        kHandleHUDComponent = 5,
        kHandleHUDAction = 6,
        kHandleHUDTimer = 7,
        kHandleTable = 8,
        kHandleServer = 9,
        kHandleSession = 10,
        kHandleHashTable = 11,
        kHandleXML = 12,
        kHandleXMLElement = 13,
        kHandleXMLAttribute = 14,
        kHandlePixelMap = 15,
    };
    // iIdentity names the target of kinds 2, 3 and 4 apart from its address
    // (the object's AIObjectTokens token, the user's or the scene's identifier),
    // so that a look-up can find out whether the target is still there; 0 for
    // other kinds.
    struct Handle {
        uint32_t iKind = 0;
        uint32_t iIdentity = 0;  // beside the kind: a record stays 16 bytes
        void* pObject = nullptr;
    };
    static constexpr uint32_t kInvalidHandle = 0xFFFFFFFFu;
    using Namespaces = Array<String, kMemTagAI>;

    // Opens the state (base library only); the game calls LoadAPI next.
    AIStack();
    // Releases every registered model and closes the state.
    ~AIStack();
    AIStack(const AIStack&) = delete;
    AIStack& operator=(const AIStack&) = delete;

    // Throws the state away and opens a fresh one with the packages: every
    // global and model table is gone, models register again at their next call
    // (those that failed in the old state too).
    // False when no state could be opened, or while Lua code runs (nothing changes).
    bool Reinit();
    // Empties the Lua stack and the handle table.
    void Reset();
    // Runs a full garbage collection now.
    void CallGC();
    // The collection that ends a game frame: a full one, unless the state has
    // asked for no memory since the last full one. Nothing allocated means no
    // new object, so the heap is no larger than that collection left it; what
    // a frame only dropped is taken back by the next frame that allocates.
    // True when a collection ran.
    bool CallGCIfAllocated();
    // Memory in use by the state, in kilobytes.
    int GetGCCount() const;
    // The collector's next threshold, in kilobytes: the memory in use times the
    // collector's pause (the figure a full collection sets).
    int GetGCThreshold() const;

    // ---- Limits (AIStack_Guards.cpp); 0: none ----
    static constexpr uint32_t kDefaultMemoryLimitMB = 1024;
    static constexpr uint32_t kDefaultTimeLimitMs = 10000;
    static constexpr int kMaxCoroutineNesting = 100;
    // The limits every stack made afterwards starts with.
    static void SetDefaultLimits(uint32_t memoryMegabytes, uint32_t timeMilliseconds);
    // The most memory the state may hold, in megabytes (below what it holds
    // now, the next growth fails).
    void SetMemoryLimit(uint32_t megabytes);
    uint32_t GetMemoryLimit() const { return uint32_t(oGuard.iLimit >> 20); }
    // The longest one call into the scripts may run, in milliseconds.
    void SetTimeLimit(uint32_t milliseconds);
    uint32_t GetTimeLimit() const { return oGuard.iTimeLimitMs; }
    // Bytes the state holds (counted by the allocator).
    size_t GetMemoryUsed() const { return oGuard.iUsed; }

    // Compiles and runs Lua source text in the global environment. A compile
    // error is logged; a run-time error only makes the result false.
    bool RunCommand(const char* text);
    // Runs a body script of the model (its byte code, else its source text); in
    // the model's namespace table when it has one. Byte code runs only when it
    // came from the host's linked table; any other is refused with a log line.
    bool RunScript(Script* script, const AIModel* model);
    // Installs every package of the registry (remembered for Reinit); true.
    bool LoadAPI(ScriptAPI* api);

    // ---- Models and calls (AIStack_Models.cpp) ----
    // Builds the model's table, runs its body scripts and adds it to the
    // registry (one reference). False, with a warning, when a body failed or
    // the model is already registered. A model whose body failed is remembered
    // (one reference) and not tried again in this state: its next calls
    // answer false at once, with nothing logged, and run what its other
    // bodies defined. Reinit forgets it, so a new state tries once more.
    bool RegisterAIModel(AIModel* model);
    void UnregisterAIModel(AIModel* model);
    // Unregisters every model and forgets those whose registration failed.
    void UnregisterAllAIModels();
    bool HasAIModelFailed(const AIModel* model) const;
    bool IsAIModelRegistered(const AIModel* model) const {
        // Asked before every call: the last model found answers at once.
        return (model && model == pLastRegistered) || SearchRegistered(model);
    }
    uint32_t GetRegisteredAIModelCount() const { return oModels.GetCount(); }
    // Prepares a call into the instance: empties the Lua stack and the handles,
    // and makes the instance's model table the global "this".
    void SetupAIInstance(AIInstance* instance);
    // The same for an instance of `model` (its model, given by the caller).
    void SetupAIInstance(AIInstance* instance, const AIModel* model) {
        // Usually both are empty already: reading costs less than emptying.
        if (pLuaState && lua_gettop(pLuaState) != 0) lua_settop(pLuaState, 0);
        if (oHandles.GetCount() != 0) ClearHandles();
        pCurrentInstance = instance;
        // "this" is set by the next protected entry (normally the call itself):
        // no Lua code can run before it.
        if (model && pLuaState) pPendingThis = model;
    }
    AIInstance* GetAIInstance() const { return pCurrentInstance; }
    // SetupAIInstance(instance, model) followed at once by CallFunction into
    // that model's table (its namespaces and Lua name, as the model gives
    // them): an instance's call, which reads the Lua stack's height once.
    bool CallInstanceFunction(AIInstance* instance, const AIModel* model, const Namespaces& namespaces,
                              const char* modelName, const char* functionName, uint8_t argumentCount,
                              const AIVariable* arguments, bool literalName = false) {
        if (!BeginInstanceCall(instance, model) || !functionName) return false;
        if (model && literalName && argumentCount == 0) {
            const int kept = CallKeptHandler(model, namespaces, modelName, functionName, 0);
            if (kept != kFastNotTaken) return kept == kFastDone;
        }
        const int fast = TryFastCall(namespaces, modelName, functionName, argumentCount, arguments, literalName, 0);
        if (fast != kFastNotTaken) return fast == kFastDone;
        return CallProtected(namespaces, modelName, functionName, argumentCount, arguments);
    }
    // CallInstanceFunction of a handler without arguments, named by a string
    // literal, into `model`'s own table (its namespaces and Lua name read from
    // it here): the frame's call, which then needs no test that the names it
    // is given are the model's. Precondition: `model` is not null.
    // Forced inline: left to itself the compiler makes it a call of its own
    // from the instance's frame, which callgrind shows on every handler call.
    __attribute__((always_inline)) bool CallInstanceHandler(AIInstance* instance, const AIModel* model,
                                                            const char* functionName) {
        const Namespaces& namespaces = model->GetLuaNamespaces();
        const char* modelName = model->GetLuaName().GetBuffer();
        if (!BeginInstanceCall(instance, model) || !functionName) return false;
        if (namespaces.GetCount() == 0 && pTableSlots->IsActive()) {
            const int kept = CallKeptHandlerOf(model, modelName, functionName, 0);
            if (kept != kFastNotTaken) return kept == kFastDone;
        }
        const int fast = TryFastCall(namespaces, modelName, functionName, 0, nullptr, true, 0);
        if (fast != kFastNotTaken) return fast == kFastDone;
        return CallProtected(namespaces, modelName, functionName, 0, nullptr);
    }
    // Calls function `functionName` of the model's table (of the globals when
    // `modelName` is null) with the arguments (numbers, strings, booleans and
    // objects), discarding its results. False when the function is missing or
    // fails; Lua's message is left on the stack. `literalName`: functionName
    // is a string literal (its text never changes), which spares a comparison.
    bool CallFunction(const Namespaces& namespaces, const char* modelName, const char* functionName,
                      uint8_t argumentCount, const AIVariable* arguments, bool literalName = false) {
        if (!functionName || !pLuaState) return false;
        const int fast = TryFastCall(namespaces, modelName, functionName, argumentCount, arguments, literalName);
        if (fast != kFastNotTaken) return fast == kFastDone;
        return CallProtected(namespaces, modelName, functionName, argumentCount, arguments);
    }

    // ---- Temporary handles and the call-stack description ----
    // A new handle for the object; its number, or kInvalidHandle.
    uint32_t CreateTemporaryHandle(uint32_t kind, void* object) {
        const bool hasIdentity = kind >= kHandleObject && kind <= kHandleScene;
        return AddTemporaryHandle(Handle{kind, hasIdentity ? GetHandleIdentity(kind, object) : 0, object});
    }
    // CreateTemporaryHandle of an object whose token the caller has
    // (AIObjectTokens::GetToken's answer for it).
    uint32_t CreateObjectHandle(void* object, uint32_t token) {
        return AddTemporaryHandle(Handle{kHandleObject, token, object});
    }
    // CreateObjectHandle followed by PushHandleKey of its number, when both
    // are done without a call: `L` is this stack's own state, keys are
    // written in place and the handle table has room. False, with nothing
    // made or pushed, otherwise (the caller then takes the long way).
    // Precondition as PushHandleKey's.
    bool PushNewObjectHandleInPlace(lua_State* L, void* object, uint32_t token) {
        if (L != pLuaState || !bPushesInPlace || !ScriptStackSlots::IsActive() ||
            oHandles.GetCount() >= oHandles.GetCapacity())
            return false;
        const uint32_t number = AddTemporaryHandle(Handle{kHandleObject, token, object});
        return ScriptStackSlots::PushBits(L, iLightZeroBits + number);
    }
    // Appends the record; its number, or kInvalidHandle.
    uint32_t AddTemporaryHandle(const Handle& handle) {
        const uint32_t number = oHandles.GetCount() + 1;
        // Numbers only grow within a call: record n - 1 is appended, never inserted.
        return oHandles.Add(handle) != HandleArray::kInvalidIndex ? number : kInvalidHandle;
    }
    // CreateTemporaryHandle for an object that `owner` counts (the object
    // itself): the stack holds one reference on it until the handle table
    // empties, so a handle stays readable to the end of the handler even when
    // everything else lets the object go.
    uint32_t CreateOwningHandle(uint32_t kind, void* object, RefCounter* owner);
    // The handle of that number in the current call, or null.
    const Handle* GetTemporaryHandle(uint32_t number) const {
        // Numbers are given 1, 2, 3... and only ever removed all together:
        // number n is entry n - 1 (0 wraps past the count).
        return number - 1u < oHandles.GetCount() ? &oHandles.GetItems()[number - 1u] : nullptr;
    }
    uint32_t GetTemporaryHandleCount() const { return oHandles.GetCount(); }
    // The key of the light userdata at `index` of a call on this stack's own
    // state, read in place: a handle key (below 2^32) is the slot's bits less
    // those of a light userdata 0, learnt when the state was made. 0 when it
    // cannot be read so (another state, no slot, any other value): the caller
    // then asks Lua.
    uint32_t ReadHandleKeyInPlace(lua_State* L, int index) const {
        return ReadHandleKeyInPlace(ScriptStackSlots::Span(L), L, index);
    }
    // The same through the call's slots found once (`slots` made of `L`), for
    // rows that read their other arguments through them too.
    uint32_t ReadHandleKeyInPlace(const ScriptStackSlots::Span& slots, lua_State* L, int index) const {
        uint64_t bits;
        if (L != pLuaState || iLightZeroBits == 0 || !slots.ReadBits(index, bits)) return 0;
        return HandleKeyOfBits(bits);
    }
    // The same of a slot's bits the caller read itself (a slot of a call on
    // this stack's own state, slots read in place): 0 for any other value.
    uint32_t ReadHandleKeyOfBits(lua_State* L, uint64_t bits) const {
        return L == pLuaState && iLightZeroBits != 0 ? HandleKeyOfBits(bits) : 0;
    }
    // Pushes handle number `number` as scripts receive it: a light userdata of
    // that address, nil for kInvalidHandle. On this stack's own state it is
    // written in place (a push through Lua costs the interning of the
    // address's segment, several times the write); precondition there as for
    // ScriptStackSlots::PushBits: the running C function has pushed fewer
    // than LUA_MINSTACK values.
    void PushHandleKey(lua_State* L, uint32_t number) const {
        if (number != kInvalidHandle && L == pLuaState && bPushesInPlace &&
            ScriptStackSlots::PushBits(L, iLightZeroBits + number))
            return;
        PushHandleKeyThroughLua(L, number);
    }
    // PushHandleKey through lua_pushlightuserdata (or lua_pushnil), for any
    // state and any number of values pushed before.
    static void PushHandleKeyThroughLua(lua_State* L, uint32_t number) {
        if (number == kInvalidHandle)
            lua_pushnil(L);
        else
            lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(number)));
    }
    // Makes every handle of the current call that points to `object` resolve to
    // none: an AI variable released the table, hash table or XML value it held,
    // and its address may be reused before the call ends.
    void ForgetHandleObject(const void* object) {
        if (oHandles.GetCount() != 0) ForgetHandleObjectIn(object);  // usually none is live
    }
    void AddCallstackDescr(int position, const Handle* handle, char separator);
    void AddCallstackDescr(int position, float number, char separator);
    void AddCallstackDescr(int position, const char* text, char separator);
    void ClearCallstackDescr() { sCallstackDescr.Empty(); }
    const String& GetCallstackDescr() const { return sCallstackDescr; }

    lua_State* GetLuaState() const { return pLuaState; }
    // Whether LuaJIT's compiler runs in the state: in the one state of the
    // process that LuaJIT's profiler runs in (which lets the time limit stop
    // compiled loops), off in the others.
    bool IsCompiling() const;
    // Whether the handler call tells tables and nil by their slots' bits
    // (true wherever ScriptStackSlots reads in place; tests, benchmarks).
    bool TellsTypesInPlace() const { return iTableTag != 0 && iNilTag != 0; }
    // Whether the handler call reads its table look-ups in place
    // (ScriptTableSlots; tests, benchmarks).
    bool ReadsTablesInPlace() const { return pTableSlots->IsActive(); }
    // True while Lua code called from here runs.
    bool IsRunning() const { return iRunDepth > 0; }

private:
    friend struct AIStackAccess;

    // A handle key's slot bits less those of a light userdata 0: any other
    // value (a light userdata of a higher address, another type, a number)
    // differs in bits above the low 32. Precondition: iLightZeroBits known.
    uint32_t HandleKeyOfBits(uint64_t bits) const {
        const uint64_t key = bits - iLightZeroBits;
        return key <= 0xFFFFFFFFu ? uint32_t(key) : 0;
    }

    // What every instance call starts with: an empty stack, no handles of
    // the last call, `instance` running and `model` (when given) the `this`
    // its handlers receive. False without a state.
    bool BeginInstanceCall(AIInstance* instance, const AIModel* model) {
        lua_State* L = pLuaState;
        if (L && !ScriptStackSlots::IsEmpty(L)) lua_settop(L, 0);
        if (oHandles.GetCount() != 0) ClearHandles();
        pCurrentInstance = instance;
        if (!L) return false;
        if (model) pPendingThis = model;
        return true;
    }

    using ProtectedBody = int (*)(lua_State*, void*);
    bool SearchRegistered(const AIModel* model) const;
    // Learns iLightZeroBits and whether a key written in place reads back as
    // the light userdata lua_pushlightuserdata makes (bPushesInPlace).
    void LearnHandleKeyBits();
    // ForgetHandleObject's search, when some handle is live.
    void ForgetHandleObjectIn(const void* object);
    // CallFunction's general path, every lookup under protection.
    bool CallProtected(const Namespaces& namespaces, const char* modelName, const char* functionName,
                       uint8_t argumentCount, const AIVariable* arguments);
    // The anchored names of a model's table, kept by model while its Lua name
    // stays the same (its serial): the instance call's lookups skip the name caches.
    // A model outside namespaces also keeps where its table and its last
    // handler were found (ScriptTableSlots), and that handler in the
    // registry slot of its entry: the next call into the same model reads
    // the three look-ups in place and pushes the handler from there when the
    // table, "this" and the handler are still the ones found.
    struct ModelNames {
        const AIModel* model = nullptr;
        uint32_t serial = 0;
        int rootRef = -1;
        int modelRef = -1;
        int functionRef = -1;                 // the handler's name
        const char* functionText = nullptr;   // the literal it was passed as (null: none)
        ScriptTableSlots::Place rootPlace;    // the table, in the globals
        ScriptTableSlots::Place handlerPlace; // the handler, in the table
        uint64_t handler = 0;                 // the bits of the function kept in the slot
    };
    static constexpr uint32_t kModelNameSlots = 32;
    static uint32_t ModelNameSlot(const AIModel* model) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(model);
        return uint32_t((p >> 4 ^ p >> 9) & (kModelNameSlots - 1));
    }
    enum FastCall { kFastNotTaken, kFastDone, kFastFailed };
    // Anchored names at most: the rest are interned on each call.
    static constexpr uint32_t kMaxNameRefs = 512;
    // Arguments the raw call pushes without growing the Lua stack: with the
    // key "this", the table, the old "this" and the function, 15 slots at most.
    static constexpr uint32_t kMaxFastArguments = 11;

    // A cached name: where it was passed from, the anchored Lua string's text
    // (kept alive by its registry reference) and that reference.
    struct NameMemo {
        const char* key = nullptr;
        const char* text = nullptr;
        int ref = -1;
    };
    // The registry reference of the name's interned Lua string, made on first
    // use; -1 when the cache is full or the string cannot be made.
    int GetNameRef(const char* name);
    // GetNameRef behind a small cache keyed by the text's address: a name
    // passed from the same place again (a literal, a model's name) costs one
    // short comparison instead of a search of every anchored name. Table and
    // function names have caches of their own, so that a model's name and its
    // handlers' names never push each other out.
    // A literal's text cannot change under the same address: its address decides.
    int GetNameRefCached(NameMemo* memos, const char* name, bool literal = false) {
        NameMemo& memo = memos[NameMemoSlot(name)];
        if (memo.key == name && (literal || std::strcmp(memo.text, name) == 0)) return memo.ref;
        return MemoizeNameRef(memo, name);
    }
    // The common call (numbers, booleans and objects into a model's table) with
    // raw lookups of anchored strings: nothing can raise an error outside the
    // pcall of the function itself. kFastNotTaken leaves everything to the
    // general, protected path.
    // `base`: the Lua stack's height when the caller knows it (-1: read it).
    int TryFastCall(const Namespaces& namespaces, const char* modelName, const char* functionName,
                    uint8_t argumentCount, const AIVariable* arguments, bool literalName, int base = -1);
    // The frame's usual call, written into the instance's call ahead of
    // TryFastCall: a literal handler name and no argument, into a model
    // outside namespaces whose entry kept that name (together with the
    // literal it came as), whose table, "this" and handler read in place are
    // still the ones found. The same tests and the same push as TryFastCall's
    // kept path, without its call and its other paths' registers.
    // kFastNotTaken: TryFastCall decides. Precondition: "this" is pending for
    // `model`, `base` is the stack's height (0 or more).
    // Its figure (callgrind, instructions per object and frame, the frame
    // going to TryFastCall without it): BM_GameFrame10000AIObjects 554
    // against 665, BM_GameFrameMovingAIObjects/10000, whose objects turn by
    // angles of their own, 2,656 against 2,767 (4%).
    int CallKeptHandler(const AIModel* model, const Namespaces& namespaces, const char* modelName,
                        const char* functionName, int base) {
        if (!modelName || namespaces.GetCount() != 0 || &model->GetLuaNamespaces() != &namespaces ||
            model->GetLuaName().GetBuffer() != modelName || !pTableSlots->IsActive())
            return kFastNotTaken;
        return CallKeptHandlerOf(model, modelName, functionName, base);
    }
    // CallKeptHandler once the model is known to lie outside namespaces, to
    // be named `modelName` (its Lua name's text) and tables to be read in place.
    // Forced inline: with CallInstanceHandler taken in, the compiler leaves
    // this out of line, a call per handler that callgrind shows.
    __attribute__((always_inline)) int CallKeptHandlerOf(const AIModel* model, const char* modelName,
                                                         const char* functionName, int base) {
        const uint32_t slot = ModelNameSlot(model);
        const ModelNames& kept = aModelNames[slot];
        const int handlerRef = aHandlerRefs[slot];
        if (kept.model != model || kept.serial != model->GetLuaNameSerial() || kept.functionText != functionName ||
            handlerRef < 0)
            return kFastNotTaken;
        if (!PushKeptHandler(kept, handlerRef, base)) return kFastNotTaken;
        const int status = RunProtected(pLuaState, 0, modelName, functionName);
        return status == 0 ? int(kFastDone)
                           : ReportFastFailure(pLuaState, base, base, modelName, functionName, status);
    }
    // The model's table, "this" and the handler read where they were found
    // last: when the table is still the global, "this" already is that table
    // and the handler the function kept, pushes that function and clears the
    // pending "this" (true); anything else pushes nothing (false) and Lua is
    // asked. `base`: the stack's height. Forced inline, as RunProtected:
    // with CallKeptHandlerOf taken in, the compiler leaves both out of line,
    // two calls per handler that callgrind shows.
    __attribute__((always_inline)) bool PushKeptHandler(const ModelNames& kept, int handlerRef, int base) {
        lua_State* L = pLuaState;
        const ScriptTableSlots& slots = *pTableSlots;
        const uintptr_t globals = reinterpret_cast<uintptr_t>(ScriptStackSlots::Globals(L));
        uint64_t table, self, handler;
        if (!slots.Read(globals, kept.rootPlace, table) || SlotTag(table) != iTableTag ||
            !slots.Read(globals, oThisPlace, self) || self != table ||
            !slots.Read(slots.TableAddress(table), kept.handlerPlace, handler) || handler != kept.handler)
            return false;
        // The table holds that very function, so it is alive: its bits are
        // pushed as they are, as the registry slot would push them. Only on an
        // empty stack (the frame's calls): the frame it is empty in has at
        // least LUA_MINSTACK free slots above its base.
        if (base != 0 || !bPushesInPlace || !ScriptStackSlots::PushBits(L, handler))
            lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        pPendingThis = nullptr;
        return true;
    }
    // A fast call's failure: logs it (Lua's message, or the exception that
    // stopped it) and leaves the message just above `base` when values lay
    // between `base` and the function (`below`). kFastFailed.
    int ReportFastFailure(lua_State* L, int base, int below, const char* modelName, const char* functionName,
                          int status);

    // TryFastCall's end: pushes the arguments after the function pushed last,
    // calls it and reports a failure. `below`: the height under the
    // function; what lies between it and `base` goes with the results.
    // Inline in TryFastCall.
    inline int CallPushedFunction(lua_State* L, int base, int below, const char* modelName,
                                  const char* functionName, uint8_t argumentCount, const AIVariable* arguments);

    static constexpr uint32_t kNameMemoSlots = 64;
    static uint32_t NameMemoSlot(const char* name) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(name);
        return uint32_t((p ^ (p >> 6) ^ (p >> 12)) & (kNameMemoSlots - 1));
    }
    int MemoizeNameRef(NameMemo& memo, const char* name);
    void ClearNameMemo() {
        for (ModelNames& names : aModelNames) names = ModelNames();
        for (NameMemo& memo : aTableNameMemo) memo = NameMemo();
        for (NameMemo& memo : aFunctionNameMemo) memo = NameMemo();
        oThisPlace = ScriptTableSlots::Place();
    }

    void ClearHandles() {
        // Owning handles are rare: one count test when none is held.
        if (aOwnedReferences.GetCount() != 0) ReleaseOwnedReferences();
        oHandles.RemoveAll(false);
    }
    void ReleaseOwnedReferences();
    // ---- The fast call's tests of a slot (AIStack_Models.cpp) ----
    // A slot's tag: its top 17 bits, which tell the type of any value that is
    // not a number (ScriptStackSlots::IsNumberBits).
    static uint32_t SlotTag(uint64_t bits) { return uint32_t(bits >> 47); }
    // Makes the registry slots that keep handlers, and chooses how tables
    // are read (pTableSlots); with no slots, every look-up asks Lua.
    void ReserveHandlerRefs();
    // Sets iTableTag and iNilTag from values pushed on the new state (and
    // popped again); leaves them 0 when the slots do not show them.
    void LearnSlotTags();
    // lua_istable, lua_isnil and lua_rawequal with a table, answered from the
    // slots' bits where they are read in place: each is a call into Lua
    // otherwise, and the frame's handler calls make several. `index` counts
    // from the bottom of the stack (1 and up).
    bool IsTableAt(lua_State* L, int index) const;
    bool IsNilAt(lua_State* L, int index) const;
    // Whether the value at `index` is the table at `tableIndex`.
    bool IsTheTableAt(lua_State* L, int index, int tableIndex) const;
    // The value bits at `index` when slots are read in place; 0 otherwise
    // (0 is also the number 0's bits: such a value is not remembered).
    static uint64_t BitsAt(lua_State* L, int index) {
        uint64_t bits;
        return ScriptStackSlots::ReadBits(L, index, bits) ? bits : 0;
    }
    // Keeps where the key (its bits) holds `value` in the table at `table`,
    // unless `place` still reads it there.
    void RememberPlace(uintptr_t table, uint64_t key, uint64_t value, ScriptTableSlots::Place& place) const {
        uint64_t now;
        if (value != 0 && key != 0 && !(pTableSlots->Read(table, place, now) && now == value))
            pTableSlots->Remember(table, key, value, place);
    }
    // The identity a handle of kind 2, 3 or 4 records (see Handle).
    static uint32_t GetHandleIdentity(uint32_t kind, void* object);
    // Runs body(state, data) under lua_pcall, through one C function made once
    // per state (lua_cpcall would allocate a closure on every call). A pending
    // "this" is set first unless `bodySetsThis`. False on a Lua error (its
    // message left on the stack) or an escaping exception.
    // `model` and `function` name the call in the log should it be stopped.
    bool Protected(ProtectedBody body, void* data, bool bodySetsThis = false, const char* model = nullptr,
                   const char* function = "(engine)");
    static int ProtectedTrampoline(lua_State* state);
    // Sets the global "this" to the pending model's table (nil when it is
    // missing); inside protected code only.
    void ApplyPendingThis(lua_State* state);
    // Stores the value on top of the stack (popped) in the global "this".
    void SetThis(lua_State* state) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, iThisKeyRef);
        lua_insert(state, -2);
        lua_rawset(state, LUA_GLOBALSINDEX);
    }

    // What holds the running scripts: the allocator's budget, with the clock of
    // the current call. The count hook and the allocator's poll find it through
    // the state's allocator data.
    struct Guard : LUAMemoryBudget {
        AIStack* pStack = nullptr;
        uint32_t iTimeLimitMs = 0;
        bool bTimedOut = false;     // the current call ran out of time
    };

    // The outermost entry into Lua starts a new call for the time limit; its
    // end reports the limits the call reached. Inline: every handler call
    // passes both, and a call apiece costs as much as their stores.
    void EnterRun(const char* model, const char* function) {
        if (iRunDepth++ == 0) oWatchdog.Enter(model, function);
    }
    void LeaveRun() {
        if (--iRunDepth != 0) return;
        oWatchdog.Leave();
        if (oGuard.bTimedOut | oGuard.bLimitReached | oGuard.bRefuseAll) ReportStops();
    }
    // Calls the function below its `arguments` within EnterRun/LeaveRun; Lua's
    // status, or -1 when an exception stopped it.
    __attribute__((always_inline)) int RunProtected(lua_State* L, int arguments, const char* model,
                                                    const char* function) {
        EnterRun(model, function);
        int status;
        try {
            status = lua_pcall(L, arguments, 0, 0);
        } catch (...) {
            status = -1;
        }
        LeaveRun();
        return status;
    }
    void ReportStops();
    // The guard with the default limits (constructor only).
    void InitGuard();
    // Whether the current call has run past the time limit.
    static bool CallTimedOut(Guard& guard);
    static void OnCountHook(lua_State* state, lua_Debug* debug);
    static void OnAllocatorPoll(LUAMemoryBudget* budget);
    // Watchdog and poll as the time limit asks.
    void ApplyTimeLimit();
    // Puts the guarded base functions in place (inside protected code).
    static void InstallGuards(lua_State* state);

    Guard oGuard;
    // The budget's growth count when the last full collection ended; none yet: the largest value.
    uint64_t iGrowthsAtCollection = UINT64_MAX;
    AIStackWatchdog oWatchdog;  // the time limit's clock
    AIInstance* pCurrentInstance = nullptr;
    String sCallstackDescr;
    // Handle number n is record n - 1: the number is the index, no key is kept.
    using HandleArray = Array<Handle, kMemTagAI>;
    HandleArray oHandles;
    Array<RefCounter*, kMemTagAI> aOwnedReferences;  // one reference each, held for owning handles
    ScriptAPI* pScriptAPI = nullptr;
    lua_State* pLuaState = nullptr;
    // The bits of a light userdata 0 on pLuaState (the ones of key k are
    // these plus k), 0 when unknown. Learnt with each new state.
    uint64_t iLightZeroBits = 0;
    // A value written in place (ScriptStackSlots::PushBits) reads back as
    // the value on pLuaState: learnt with each new state.
    bool bPushesInPlace = false;
    // The tags of a table and of nil on pLuaState, 0 when unknown (the
    // fast call's type tests then ask Lua). Learnt with each new state.
    uint32_t iTableTag = 0;
    uint32_t iNilTag = 0;
    IntegerHashTable64<AIModel*, kMemTagAI> oModels;
    IntegerHashTable64<AIModel*, kMemTagAI> oFailedModels;  // one reference each, this state only
    StringHashTable<String, kMemTagAI> oRootTableNames;
    uint32_t iRunDepth = 0;
    // The model whose table SetupAIInstance made "this": set by the next
    // protected entry, together with the call when it is a call into that model.
    const AIModel* pPendingThis = nullptr;
    mutable const AIModel* pLastRegistered = nullptr;  // registered (held by oModels)
    int iTrampolineRef = -1;  // registry reference of the protected-call function
    int iThisKeyRef = -1;     // registry reference of the string "this", interned once
    StringHashTable<int, kMemTagAI> oNameRefs;  // name -> registry reference, this state only
    NameMemo aTableNameMemo[kNameMemoSlots];     // in front of oNameRefs, this state only
    NameMemo aFunctionNameMemo[kNameMemoSlots];  // the same for function names
    ModelNames aModelNames[kModelNameSlots];     // this state only
    // Registry slots, one per aModelNames entry, that keep its handler (false
    // until one is kept; replacing an existing value allocates nothing);
    // -1 when the state could not make them.
    int aHandlerRefs[kModelNameSlots] = {};
    // How tables are read in place in this state (the process's layout, or
    // none where slots are not read in place).
    const ScriptTableSlots* pTableSlots = &ScriptTableSlots::Inactive();
    ScriptTableSlots::Place oThisPlace;  // "this" in the globals
};

// The panic function of every game's state: logs "Panic in LUA !". With every
// entry protected it is never reached.
int OnLuaInterpretorPanic(lua_State* state);

}  // namespace EngineCore
}  // namespace Tarvex
