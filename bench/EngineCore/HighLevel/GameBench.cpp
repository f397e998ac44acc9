// A game's world at run time:
//  - 1,000 runtime objects made from a model and queued for destruction each
//    frame (destroyed by the frame's end), against the object factory's
//    CreateObject + Release of the same model;
//  - the headline figure: a game whose scene holds 10,000 objects, each with
//    an AI instance whose onEnterFrame adds to a field, run through
//    Kernel::RunOneFrame, against a bare LuaJIT loop that lua_pcalls the
//    same handler 10,000 times, kept in a registry slot as the engine keeps
//    it (the floor of any frame that runs the handlers); and both at 100,000
//    objects, where the cost per object should stay that of 10,000;
//  - the commonest thing a game script does: 1,000, 10,000 and 100,000
//    objects whose handler turns and moves its own object in local space
//    (object.rotate and object.translate), each by an angle of its own that
//    changes every frame (kept in an instance variable), one frame each,
//    nothing drawn; the
//    cost per object at 100,000 within 1.2x that at 1,000. The same work in
//    another engine, run beside these rows, is scripts/bench-anchor.sh's.
//    Beside it, the same handler in a bare state whose calls do nothing:
//    compiled with FFI calls (the floor: the engine's state compiles its
//    handlers and reaches these calls through the FFI), and for reference
//    interpreted and compiled with C functions;
//  - a game's runtime objects going, 10,000 and 100,000 of them in its
//    scene: all at once (as when the game quits or resets) and queued by a
//    script newest first (the frame's end destroys them oldest first), and
//    all at once when each has a rigid body (a controller whose ODE body and
//    geometry are built); the cost per object at 100,000 within 1.3x that at
//    10,000.
// Iterations are frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr int kRuntimeObjects = 1000;
constexpr int kAIObjects = 10000;
const char kHandler[] = "function Mover.onEnterFrame() nCount = nCount + 1 end";

// An initialised kernel with the engine's parts, a scratch work folder and a
// game listed by the game factory (it is saved, then loaded by name).
struct BenchKernel {
    BenchKernel() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetWarningCallback([](int32_t, const char*) {});
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
        std::string pattern = TarvexBench::TempBase() + "/tvx-gamebench-XXXXXX";
        if (mkdtemp(&pattern[0])) work = pattern + "/";
        k.SetWorkPath(String(work.c_str()));
        Game* saved = new Game();
        saved->SetName("Bench");
        saved->Save();
        saved->Release();
        GameFactory* games = GameFactory::GetKernelFactory();
        game = games ? games->GetGame("Bench") : nullptr;
        if (game) game->SetMinFrameTime(0.0f);
    }
    ~BenchKernel() {
        if (game) game->Release();
        Kernel::GetInstance()->Shutdown();
        if (!work.empty()) (void)std::system(("rm -rf '" + work + "'").c_str());
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
    }
    std::string work;
    Game* game = nullptr;
};

void BM_GameRuntimeObjectsCreateAndDefer(benchmark::State& state) {
    BenchKernel bench;
    if (!bench.game) return state.SkipWithError("no game");
    ObjectModel* model = ObjectModel::GetFactory()->CreateObjectModel(Object::kTypeShape);
    bench.game->Run();
    for (auto _ : state) {
        for (int i = 0; i < kRuntimeObjects; ++i) {
            Object* o = bench.game->CreateRuntimeObject(model, Game::kRuntimeIDBit);
            bench.game->DestroyRuntimeObject(o->GetID(), true);
        }
        bench.game->RunOneFrame();
        // Identifiers are never reused within a run: start over now and then.
        if (bench.game->GetNextRuntimeObjectID() > 0xF0000000u) bench.game->DestroyAllRuntimeObjects();
    }
    state.SetItemsProcessed(state.iterations() * kRuntimeObjects);
    model->Release();
}
BENCHMARK(BM_GameRuntimeObjectsCreateAndDefer)->Unit(benchmark::kMicrosecond);

void BM_ObjectFactoryCreateAndRelease(benchmark::State& state) {
    BenchKernel bench;
    ObjectModel* model = ObjectModel::GetFactory()->CreateObjectModel(Object::kTypeShape);
    ObjectFactory* factory = ObjectFactory::GetKernelFactory();
    for (auto _ : state) {
        for (int i = 0; i < kRuntimeObjects; ++i) factory->CreateObject(model, 0)->Release();
    }
    state.SetItemsProcessed(state.iterations() * kRuntimeObjects);
    model->Release();
}
BENCHMARK(BM_ObjectFactoryCreateAndRelease)->Unit(benchmark::kMicrosecond);

// `count` runtime objects in the game's scene, made outside the timing (each
// with its rigid body built, as the first step builds it, when `bodies`), then
// destroyed: all at once, or queued newest first and destroyed by a frame.
void DestroyRuntimeObjects(benchmark::State& state, bool queued, bool bodies = false) {
    BenchKernel bench;
    Game* game = bench.game;
    if (!game || !game->AddReferencedScene("Level", 0)) return state.SkipWithError("no game");
    game->Run();  // its reset clears the referenced scenes
    Scene* scene = game->GetReferencedScene(Crc32::Compute(5, "Level"));
    const uint32_t count = uint32_t(state.range(0));
    Array<uint32_t, kMemTagDefault> ids;
    for (auto _ : state) {
        state.PauseTiming();
        ids.RemoveAll(false);
        for (uint32_t i = 0; i < count; ++i) {
            Object* o = game->CreateRuntimeObject(nullptr, Game::kRuntimeIDBit);
            if (!o || !scene->AddObject(o)) return state.SkipWithError("no object");
            ids.Add(o->GetID());
            if (!bodies) continue;
            if (!o->CreateDYNController()) return state.SkipWithError("no controller");
            o->GetTransform().SetTranslation(Vector3(float(i % 100) * 2, 0, float(i / 100) * 2), kGlobalSpace);
            o->GetDYNController()->CreateSphereBody(0.5f);
            o->GetDynamicsController()->UpdateBeforeODE();
            if (!o->GetDynamicsController()->GetBody()) return state.SkipWithError("no body");
        }
        state.ResumeTiming();
        if (queued) {
            for (uint32_t i = count; i-- > 0;) game->DestroyRuntimeObject(ids[i], true);
            game->RunOneFrame();
        } else {
            game->DestroyAllRuntimeObjects();
        }
    }
    if (game->GetRuntimeObjectCount() || scene->GetObjectCount()) return state.SkipWithError("objects left");
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_GameDestroyAllRuntimeObjects(benchmark::State& state) { DestroyRuntimeObjects(state, false); }
BENCHMARK(BM_GameDestroyAllRuntimeObjects)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameDestroyAllRuntimeObjects)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_GameDestroyQueuedRuntimeObjects(benchmark::State& state) { DestroyRuntimeObjects(state, true); }
BENCHMARK(BM_GameDestroyQueuedRuntimeObjects)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameDestroyQueuedRuntimeObjects)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_GameDestroyAllRuntimeRigidBodies(benchmark::State& state) { DestroyRuntimeObjects(state, false, true); }
BENCHMARK(BM_GameDestroyAllRuntimeRigidBodies)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameDestroyAllRuntimeRigidBodies)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

AIModel* MoverModel(const char* handler = kHandler, bool withStep = false) {
    AIModel* model = nullptr;
    AIModel::Create(&model);
    model->SetName(String("Mover"));
    model->GetHandlers().AddEmpty(String("onEnterFrame"));
    Script* script = nullptr;
    Script::Create(&script);
    script->SetSourceText(String(handler));
    model->GetHandlers().GetValue("onEnterFrame")->SetScript(script);
    script->Release();
    // The number variable "k": the moving handler's own turn, in degrees.
    uint32_t index = 0;
    if (withStep && model->AddVariable(String("k")) && model->GetVariables().SearchIndex("k", index))
        model->SetVariableType(index, AIVariable::kTypeNumber);
    return model;
}

// A game's current scene of `count` objects, each with an instance of the
// handler's model; the first frame, run here, initialised the instances.
// `withStep`: the model has the number variable "k", which the i-th object's
// instance starts at FirstStep(i).
struct AIObjectsFrame {
    AIObjectsFrame(int count, const char* handler, bool withStep = false) {
        game = bench.game;
        if (!game || !game->AddReferencedScene("Level", 0)) return;
        // Run first: its reset clears the referenced scenes.
        game->Run();
        scene = game->GetReferencedScene(Crc32::Compute(5, "Level"));
        scene->SetStateFlags(scene->GetStateFlags() | Scene::kStateLoaded);
        model = MoverModel(handler, withStep);
        for (int i = 0; i < count; ++i) {
            Object* o = scene->CreateObject(uint32_t(0));
            o->CreateAIController();
            o->GetAIController()->AddAIInstance(model);
        }
        game->SetCurrentPlayerScene(scene);
        game->GetAIStack()->RunCommand("nCount = 0");
        Kernel::GetInstance()->RunOneFrame();
        // After the first frame, which gave the instances their variables.
        for (uint32_t i = 0; withStep && i < scene->GetObjectCount(); ++i) {
            AIVariable* k = StepOf(scene->GetObjectAt(i));
            if (k) k->SetNumberValue(float(FirstStep(i)));
        }
    }
    // The turn, in degrees, the i-th object takes in the first timed frame.
    static int FirstStep(uint32_t i) { return 1 + int(i % 7); }
    // The object's instance's variable "k", or null.
    static AIVariable* StepOf(const Object* o) {
        AIController* ai = o ? o->GetAIController() : nullptr;
        AIInstance* instance = ai ? ai->GetAIInstanceAt(0) : nullptr;
        return instance ? instance->GetVariable("k") : nullptr;
    }
    ~AIObjectsFrame() {
        if (game) game->Stop();
        if (model) model->Release();
    }
    BenchKernel bench;
    Game* game = nullptr;
    Scene* scene = nullptr;
    AIModel* model = nullptr;
};

// A frame of `count` objects each running the handler once; errors out when
// the handlers did not all run every frame.
void GameFrameAIObjects(benchmark::State& state, int count) {
    AIObjectsFrame world(count, kHandler);
    Game* game = world.game;
    if (!world.scene) return state.SkipWithError("no game");
    Kernel& k = *Kernel::GetInstance();
    for (auto _ : state) k.RunOneFrame();
    state.SetItemsProcessed(state.iterations() * count);
    // Every handler ran once per timed frame (the first frame only initialised them).
    lua_State* L = game->GetAIStack()->GetLuaState();
    lua_getglobal(L, "nCount");
    const double calls = lua_tonumber(L, -1) / double(state.iterations());
    lua_pop(L, 1);
    state.counters["callsPerFrame"] = calls;
    if (calls != double(count)) state.SkipWithError("handlers missing from the frames");
}

void BM_GameFrame10000AIObjects(benchmark::State& state) { GameFrameAIObjects(state, kAIObjects); }
BENCHMARK(BM_GameFrame10000AIObjects)->Iterations(300)->Unit(benchmark::kMillisecond);

// Ten times the objects: the cost per object should stay that of 10,000.
void BM_GameFrame100000AIObjects(benchmark::State& state) { GameFrameAIObjects(state, 10 * kAIObjects); }
BENCHMARK(BM_GameFrame100000AIObjects)->Iterations(30)->Unit(benchmark::kMillisecond);

// Each handler turns its object about its own Y axis by the degrees its
// instance keeps in "k", moves it 0.01 forward along its own Z axis and keeps
// a degree more for the next frame: as in a game, every object turns by an
// angle of its own, which changes from frame to frame (the i-th object by
// 1 + i mod 7 degrees in the first timed frame).
const char kMoverHandler[] =
    "function Mover.onEnterFrame() local o = this.getObject() local k = this.k() "
    "object.rotate(o, 0, k, 0, object.kLocalSpace) object.translate(o, 0, 0, 0.01, object.kLocalSpace) "
    "this.k(k + 1) end";

// Degrees in [0, 360).
double WrapDegrees(double degrees) { return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0); }
// How far apart two angles in [0, 360) lie, the short way round.
double DegreesApart(double a, double b) { return std::min(std::fabs(a - b), 360.0 - std::fabs(a - b)); }
// The turn about Y of a rotation about Y, in degrees in [0, 360).
double TurnOf(const Quaternion& q) { return WrapDegrees(2.0 * std::atan2(double(q.y), double(q.w)) * 180.0 / 3.14159265358979); }

// Every object took its steps: after F timed frames (the first frame only
// initialised the instances) the i-th one, starting at s = 1 + i mod 7, keeps
// s + F in "k" and has turned by F s + F (F - 1) / 2 degrees about Y alone, in
// one direction or the other (whichever the engine's handedness makes it,
// the same for all); objects that started alike stand where the first of
// them stands. Errors out otherwise: the handlers did not all run, or a call
// failed. worstTurnErrorDegrees: the largest distance of a turn from its due.
void CheckMoved(benchmark::State& state, const Scene& scene, int count) {
    if (scene.GetObjectCount() != uint32_t(count)) return state.SkipWithError("objects missing");
    const double frames = double(state.iterations());
    auto due = [frames](uint32_t i) {
        return WrapDegrees(frames * AIObjectsFrame::FirstStep(i) + frames * (frames - 1.0) / 2.0);
    };
    // The direction, from the first object.
    const double firstTurn = TurnOf(scene.GetObjectAt(0)->GetTransform().GetRotation(kParentSpace));
    const double sign = DegreesApart(firstTurn, due(0)) <= DegreesApart(firstTurn, WrapDegrees(-due(0))) ? 1.0 : -1.0;
    double worst = 0.0;
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        const Transform& t = o->GetTransform();
        const Quaternion q = t.GetRotation(kParentSpace);
        const Vector3 p = t.GetTranslation(kParentSpace);
        worst = std::max(worst, DegreesApart(TurnOf(q), WrapDegrees(sign * due(i))));
        const AIVariable* k = AIObjectsFrame::StepOf(o);
        wrong += !k || k->GetType() != AIVariable::kTypeNumber ||
                 double(k->GetNumberValue()) != AIObjectsFrame::FirstStep(i) + frames;
        wrong += std::fabs(q.x) + std::fabs(q.z) > 1e-3f || p.y != 0.0f;
        const Transform& first = scene.GetObjectAt(i % 7)->GetTransform();
        const Vector3 p0 = first.GetTranslation(kParentSpace);
        const Quaternion q0 = first.GetRotation(kParentSpace);
        wrong += p.x != p0.x || p.z != p0.z || q.y != q0.y || q.w != q0.w;
    }
    state.counters["worstTurnErrorDegrees"] = worst;
    if (wrong || worst > 0.5) state.SkipWithError("objects missed their steps");
}

void BM_GameFrameMovingAIObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    AIObjectsFrame world(count, kMoverHandler, true);
    if (!world.scene) return state.SkipWithError("no game");
    Kernel& k = *Kernel::GetInstance();
    for (auto _ : state) k.RunOneFrame();
    state.SetItemsProcessed(state.iterations() * count);
    CheckMoved(state, *world.scene, count);
}

// Fixed frame counts per size (about a second each), so that every object's
// turn is known.
BENCHMARK(BM_GameFrameMovingAIObjects)->Arg(1000)->Iterations(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrameMovingAIObjects)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameFrameMovingAIObjects)->Arg(100000)->Iterations(20)->Unit(benchmark::kMillisecond);

// The handler pushed from the registry slot it was kept in and called: what
// the engine's frame does per object once it has found the handler (it keeps
// it the same way), with nothing looked up by name.
__attribute__((noinline)) void BareFrame(lua_State* L, int handlerRef, int count) {
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_pcall(L, 0, 0, 0);
    }
}

void BareLuaFrame(benchmark::State& state, int count) {
    lua_State* L = luaL_newstate();
    luaL_dostring(L, "nCount = 0 Mover = {}");
    luaL_dostring(L, kHandler);
    lua_getfield(L, LUA_GLOBALSINDEX, "Mover");
    lua_getfield(L, -1, "onEnterFrame");
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    for (auto _ : state) BareFrame(L, handlerRef, count);
    state.SetItemsProcessed(state.iterations() * count);
    lua_getglobal(L, "nCount");
    const double calls = lua_tonumber(L, -1) / double(state.iterations());
    lua_close(L);
    if (calls != double(count)) state.SkipWithError("handlers missing from the frames");
}

void BM_BareLuaFrame10000Handlers(benchmark::State& state) { BareLuaFrame(state, kAIObjects); }
BENCHMARK(BM_BareLuaFrame10000Handlers)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_BareLuaFrame100000Handlers(benchmark::State& state) { BareLuaFrame(state, 10 * kAIObjects); }
BENCHMARK(BM_BareLuaFrame100000Handlers)->Iterations(30)->Unit(benchmark::kMillisecond);

// The moving handler's floor and references: kMoverHandler itself, run
// 10,000 times a frame, each entered by lua_pcall from C as the engine's
// frame enters it, in a bare state whose "this" and "object" hold functions
// that only keep the step and answer a handle, with no object, no instance
// and no walk. Per object and frame (callgrind, BareFrame's instructions):
//  - Interpreted, C functions (as the engine ran it before its state
//    compiled): 1,139 instructions, against that frame's 2,011.
//  - Compiled, C functions: the compiler on and nothing else changed; 1,194.
//    A trace cannot call a C function of Lua's API: it ends before each
//    call and the next begins after it, which costs more than the
//    interpreter's look-ups it spares.
//  - Compiled, FFI: the compiler on, the four calls of "object" and "this"
//    made through LuaJIT's FFI (this.k a Lua function around two of them),
//    which compiled code calls directly; 354. The engine's state runs its
//    handlers so (AIStack, and the FFI forms of object.rotate,
//    object.translate, this.getObject and this.V), adding the objects' real
//    work and the walk: this row is its floor (the full table, idle: 0.34
//    ms a frame, the engine 0.80 ms, which took 1.35 ms interpreted; the
//    interpreted row reads 1.17 ms).
// All three keep the handlers' steps in one C-side number, checked after the frames.
struct MoverFloor {
    static double step;
    static int GetObject(lua_State* L) {
        lua_pushlightuserdata(L, &step);
        return 1;
    }
    static int Step(lua_State* L) {
        if (lua_gettop(L) >= 1) step = lua_tonumber(L, 1);
        lua_pushnumber(L, step);
        return 1;
    }
    static int Move(lua_State*) { return 0; }
    // The FFI's side of the same calls.
    static int FFIObject() { return 1; }
    static double FFIGetStep() { return step; }
    static double FFISetStep(double value) { return step = value; }
    static void FFIMove(int, double, double, double, int) {}
};
double MoverFloor::step = 0.0;

const char kMoverFloorFFI[] =
    "local ffi, object_, get, set, move = ... "
    "ffi.cdef('typedef int (*TvxObject)(void); typedef double (*TvxGet)(void); typedef double (*TvxSet)(double); "
    "typedef void (*TvxMove)(int, double, double, double, int);') "
    "local getObject = ffi.cast('TvxObject', object_) get = ffi.cast('TvxGet', get) "
    "set = ffi.cast('TvxSet', set) move = ffi.cast('TvxMove', move) "
    "object = {kLocalSpace = 2, rotate = move, translate = move} "
    "Mover = {getObject = getObject, k = function(v) if v then return set(v) end return get() end} this = Mover";

void BareMoverFrame(benchmark::State& state, bool compiled, bool ffi) {
    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    if (compiled) {
        lua_pushcfunction(L, luaopen_jit);
        lua_call(L, 0, 0);
    }
    bool ready = true;
    if (ffi) {
        lua_pushcfunction(L, luaopen_ffi);
        lua_call(L, 0, 1);
        ready = luaL_loadstring(L, kMoverFloorFFI) == 0;
        if (ready) {
            lua_insert(L, -2);
            lua_pushlightuserdata(L, reinterpret_cast<void*>(&MoverFloor::FFIObject));
            lua_pushlightuserdata(L, reinterpret_cast<void*>(&MoverFloor::FFIGetStep));
            lua_pushlightuserdata(L, reinterpret_cast<void*>(&MoverFloor::FFISetStep));
            lua_pushlightuserdata(L, reinterpret_cast<void*>(&MoverFloor::FFIMove));
            ready = lua_pcall(L, 5, 0, 0) == 0;
        }
    } else {
        luaL_dostring(L, "object = {kLocalSpace = 2} Mover = {} this = Mover");
        lua_getglobal(L, "object");
        lua_pushcfunction(L, &MoverFloor::Move);
        lua_setfield(L, -2, "rotate");
        lua_pushcfunction(L, &MoverFloor::Move);
        lua_setfield(L, -2, "translate");
        lua_getglobal(L, "Mover");
        lua_pushcfunction(L, &MoverFloor::GetObject);
        lua_setfield(L, -2, "getObject");
        lua_pushcfunction(L, &MoverFloor::Step);
        lua_setfield(L, -2, "k");
        lua_pop(L, 2);
    }
    ready = ready && luaL_dostring(L, kMoverHandler) == 0;
    lua_getglobal(L, "Mover");
    lua_getfield(L, -1, "onEnterFrame");
    const int handlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    MoverFloor::step = 0.0;
    // Warm: the compiler has made its traces before the timing.
    if (ready) BareFrame(L, handlerRef, kAIObjects);
    const double before = MoverFloor::step;
    for (auto _ : state) BareFrame(L, handlerRef, kAIObjects);
    state.SetItemsProcessed(state.iterations() * kAIObjects);
    const double steps = MoverFloor::step - before;
    lua_close(L);
    if (!ready || steps != double(state.iterations()) * kAIObjects)
        state.SkipWithError("handlers missing from the frames");
}

void BM_BareLuaMoverFrame10000(benchmark::State& state) { BareMoverFrame(state, false, false); }
BENCHMARK(BM_BareLuaMoverFrame10000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_BareLuaMoverFrameCompiled10000(benchmark::State& state) { BareMoverFrame(state, true, false); }
BENCHMARK(BM_BareLuaMoverFrameCompiled10000)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_BareLuaMoverFrameCompiledFFI10000(benchmark::State& state) { BareMoverFrame(state, true, true); }
BENCHMARK(BM_BareLuaMoverFrameCompiledFFI10000)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_GameRuntimeObjectsCreateAndDefer", "BM_ObjectFactoryCreateAndRelease"));
// Against the bare floor, which does only the handler's push and pcall: per
// object and frame it runs 272 instructions (callgrind), the engine's frame
// 547 at 10,000 objects and 573 at 100,000 (the scene's and the instance's
// walk, the checks that the kept handler is still the one to call, the run
// guard), and at 100,000 it also waits for the objects' and instances' lines.
// Twelve alternated readings each (load average 24 on 8 cores) gave 1.2-3.1,
// median 1.85, at 10,000 and 1.55-2.8, median 2.3, at 100,000: the goals sit
// about a third above the medians.
TVX_BENCH_ROW(AtMost("BM_GameFrame10000AIObjects", "BM_BareLuaFrame10000Handlers", 2.5));
TVX_BENCH_ROW(AtMost("BM_GameFrame100000AIObjects", "BM_BareLuaFrame100000Handlers", 3.0));
TVX_BENCH_ROW(Scaling("BM_GameFrame10000AIObjects", 10000, "BM_GameFrame100000AIObjects", 100000, 1.2));
TVX_BENCH_ROW(Figure("BM_GameFrameMovingAIObjects/10000", "BM_GameFrame10000AIObjects"));
TVX_BENCH_ROW(Figure("BM_GameFrameMovingAIObjects/10000", "BM_BareLuaMoverFrame10000"));
TVX_BENCH_ROW(Figure("BM_GameFrameMovingAIObjects/10000", "BM_BareLuaMoverFrameCompiled10000"));
TVX_BENCH_ROW(Figure("BM_GameFrameMovingAIObjects/10000", "BM_BareLuaMoverFrameCompiledFFI10000"));
TVX_BENCH_ROW(Scaling("BM_GameFrameMovingAIObjects/1000", 1000, "BM_GameFrameMovingAIObjects/100000", 100000, 1.2));
TVX_BENCH_ROW(Scaling("BM_GameDestroyAllRuntimeObjects/10000", 10000, "BM_GameDestroyAllRuntimeObjects/100000", 100000,
                      1.3));
TVX_BENCH_ROW(Scaling("BM_GameDestroyQueuedRuntimeObjects/10000", 10000, "BM_GameDestroyQueuedRuntimeObjects/100000",
                      100000, 1.3));
TVX_BENCH_ROW(Scaling("BM_GameDestroyAllRuntimeRigidBodies/10000", 10000, "BM_GameDestroyAllRuntimeRigidBodies/100000",
                      100000, 1.3));
