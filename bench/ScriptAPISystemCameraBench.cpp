// The cost of three script package calls from a loop in byte code made as
// tvqluac -b makes it (lua_dump), inside one AI handler call:
// system.getTimeOfDay and user.getID, each beside calls of an empty C function registered the same way, answering one
// number as they do (with the same handle for user.getID); and camera.projectPoint, beside the
// empty C function given the same arguments and answering three numbers,
// and beside what it does done in C++. The user is the current user of a running game, so its handle
// re-resolves through the kernel's current game on every call; the camera is
// a real camera object, moved and turned, whose matrices the package rebuilds
// for the render target before each projection. Items are calls.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <string>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelRenderTarget.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxSystemCameraBench {

using Tarvex::EngineCore::AIBenchEmptyPackage;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::AIController;
using Tarvex::EngineCore::AIInstance;
using Tarvex::EngineCore::AIModel;
using Tarvex::EngineCore::Game;
using Tarvex::EngineCore::GamePlayer;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::KernelGraphicsDevice;
using Tarvex::EngineCore::KernelRenderTarget;
using Tarvex::EngineCore::KernelSubsystem;
using Tarvex::EngineCore::Object;
using Tarvex::EngineCore::ObjectCameraAttributes;
using Tarvex::EngineCore::Quaternion;
using Tarvex::EngineCore::ScriptAPI;
using Tarvex::EngineCore::Vector3;

constexpr int kCallsPerHandler = 1000;
// Each run makes as many handler calls of kCallsPerHandler as fill the
// minimum time, the rows' sides alike.
// Not 0, so a failed look-up (which answers 0) cannot pass for the user.
constexpr uint32_t kUserID = 7;
constexpr uint16_t kTargetWidth = 640, kTargetHeight = 480;

// The render target the camera package sizes its projection by: pixels and
// the whole viewport, nothing to draw into.
class SystemCameraBenchTarget : public KernelRenderTarget {
public:
    uint16_t GetWidth() const override { return kTargetWidth; }
    uint16_t GetHeight() const override { return kTargetHeight; }
};

// A graphics device that only holds the render target: the kernel's own
// device takes nothing but its own kind of target.
class SystemCameraBenchDevice : public KernelGraphicsDevice {
public:
    static KernelSubsystem* Create() { return new SystemCameraBenchDevice(); }
    ~SystemCameraBenchDevice() override {
        if (pTarget) pTarget->Release();
    }
    bool IsInitialized() const override { return true; }
    KernelRenderTarget* GetRenderTarget() const override { return pTarget; }
    void SetRenderTarget(KernelRenderTarget* target) override {
        if (target) target->AddRef();
        if (pTarget) pTarget->Release();
        pTarget = target;
    }
    void Swap() override {}
    void SwitchToWindowed() override {}
    void SwitchToFullScreen(uint16_t, uint16_t) override {}
    void SetSwapInterval(int32_t) override {}
    uint32_t GetMaxTextureAnisotropy() const override { return 1; }
    void SetTextureAnisotropy(uint32_t) override {}
    bool SupportsVertexPrograms() const override { return false; }
    bool SupportsFragmentPrograms() const override { return false; }
    void SetUseVertexPrograms(bool) override {}
    void SetUseFragmentPrograms(bool) override {}
    void SetViewportRotation(int16_t) override {}

private:
    KernelRenderTarget* pTarget = nullptr;
};

// The kernel first, on the stand-in device: objects, the game and the
// camera package need it, and the bench world must be installed after the
// kernel's own AI context to replace it. The engine's device creator is put
// back afterwards for the benchmarks that run later in the same process.
class SystemCameraBenchKernel {
public:
    SystemCameraBenchKernel() {
        Kernel& k = *Kernel::GetInstance();
        k.SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &SystemCameraBenchDevice::Create);
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
    }
    ~SystemCameraBenchKernel() {
        Kernel& k = *Kernel::GetInstance();
        Tarvex::EngineCore::Log::SetOutputFile(nullptr);
        k.Shutdown();
        k.SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &Tarvex::EngineCore::GFXDevice::Create);
    }
};

// A running game with its default user (kUserID) as the kernel's current
// game, a moved and turned camera object from the object factory, the render
// target on the device, and an AI instance linked to the camera that runs
// the loops.
class SystemCameraBenchGame : private SystemCameraBenchKernel, public AIBenchWorld {
public:
    SystemCameraBenchGame() {
        Kernel& k = *Kernel::GetInstance();
        if (KernelGraphicsDevice* device = k.GetGraphicsDevice()) {
            KernelRenderTarget* target = new SystemCameraBenchTarget();
            device->SetRenderTarget(target);
            target->Release();
        }
        // Starting the game resets its user's identifier and the kernel's
        // current game, so both come after.
        game = new Game();
        if (!game->Run() || !game->SetDefaultPlayerID(kUserID)) return;
        k.SetCurrentGame(game);
        Tarvex::EngineCore::ObjectFactory* factory = Object::GetFactory();
        camera = factory ? factory->CreateObject(uint32_t(Object::kTypeCamera), 0) : nullptr;
        if (!camera || !camera->GetCameraAttributes()) return;
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.5f);
        camera->GetTransform().SetRotation(turn, Tarvex::EngineCore::kGlobalSpace);
        camera->GetTransform().SetTranslation(Vector3(1.0f, 2.0f, 10.0f), Tarvex::EngineCore::kGlobalSpace);
        camera->Update(true);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_AI);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_Application);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_Camera);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_System);
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_User);
        api.RegisterPackage(&empty);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        controller.SetObject(camera);
        instance = controller.AddAIInstance(model);
        instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~SystemCameraBenchGame() override {
        controller.RemoveAllAIInstances();
        if (model) model->Release();
        if (camera) camera->Release();
        Kernel& k = *Kernel::GetInstance();
        if (game) {
            game->Stop();
            k.SetCurrentGame(nullptr);
            game->Release();
        }
        if (KernelGraphicsDevice* device = k.GetGraphicsDevice()) device->SetRenderTarget(nullptr);
    }
    bool SetLoop(const char* body, const char* prologue, int count = kCallsPerHandler) {
        return instance && InstallByteCodeLoop(stack.GetLuaState(), body, prologue, count);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }
    // Runs `call` once, through the same byte-code path, and gives back what
    // it returned (up to three numbers); false when the script failed.
    bool Probe(const char* call, const char* prologue, double out[3]) {
        const std::string body = std::string("benchA, benchB, benchC = ") + call;
        if (!SetLoop(body.c_str(), prologue, 1) || !Run()) return false;
        lua_State* L = stack.GetLuaState();
        const char* names[] = {"benchA", "benchB", "benchC"};
        for (int i = 0; i < 3; ++i) {
            lua_getglobal(L, names[i]);
            out[i] = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : std::nan("");
            lua_pop(L, 1);
        }
        return true;
    }
    ObjectCameraAttributes* Camera() const { return camera ? camera->GetCameraAttributes() : nullptr; }

    AIBenchEmptyPackage empty;
    ScriptAPI api;
    Game* game = nullptr;
    Object* camera = nullptr;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

// The aspect the camera package derives from the stand-in target.
constexpr float kTargetAspect = float(kTargetHeight) / float(kTargetWidth);

constexpr const char* kCurrentUser = "local u = application.getCurrentUser()";

void RunSystemLoop(benchmark::State& state, SystemCameraBenchGame& game, const char* body, const char* prologue) {
    if (!game.SetLoop(body, prologue) || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptCallEmptyFunctionForTimeOfDay(benchmark::State& state) {
    SystemCameraBenchGame game;
    RunSystemLoop(state, game, "bench.emptyNumber()", "");
}

void BM_ScriptCallGetTimeOfDay(benchmark::State& state) {
    SystemCameraBenchGame game;
    // The script's time of day must be the wall clock's (seconds since local
    // midnight), or the loop measures a failed clock read.
    double got[3];
    const time_t now = time(nullptr);
    struct tm t = {};
    localtime_r(&now, &t);
    const double expected = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    const bool probed = game.Probe("system.getTimeOfDay()", "", got);
    const double drift = std::fabs(got[0] - expected);
    if (!probed || !(drift <= 2.0 || drift >= 86398.0)) {
        state.SkipWithError("system.getTimeOfDay did not answer the time of day");
        return;
    }
    RunSystemLoop(state, game, "system.getTimeOfDay()", "");
}

void BM_ScriptCallEmptyFunctionForUser(benchmark::State& state) {
    SystemCameraBenchGame game;
    RunSystemLoop(state, game, "bench.emptyNumber(u)", kCurrentUser);
}

void BM_ScriptCallUserGetID(benchmark::State& state) {
    SystemCameraBenchGame game;
    // The handle must resolve to the game's user, or the loop measures a
    // failed look-up answering 0.
    double got[3];
    const GamePlayer* user = game.game ? game.game->GetDefaultPlayer() : nullptr;
    if (!user || !game.Probe("user.getID(u)", kCurrentUser, got) || got[0] != double(user->GetID()) ||
        got[0] != double(kUserID)) {
        state.SkipWithError("user.getID did not resolve the current user");
        return;
    }
    RunSystemLoop(state, game, "user.getID(u)", kCurrentUser);
}

void BM_ScriptCallProjectPoint(benchmark::State& state) {
    SystemCameraBenchGame game;
    ObjectCameraAttributes* camera = game.Camera();
    double got[3];
    if (!camera || !game.Probe("camera.projectPoint(o, 1, 2, 3)", "local o = ai.getLinkedObject()", got)) {
        state.SkipWithError("the loop does not run");
        return;
    }
    // The projection must be the camera's for the stand-in target's aspect,
    // or the loop measures a failed look-up answering zeros.
    camera->ComputeMatrices(kTargetAspect, 0);
    const Vector3 p = camera->mViewProjection.TransformVector44(Vector3(1.0f, 2.0f, 3.0f));
    if (got[0] != double(p.x) || got[1] != double(p.y) || got[2] != double(p.z) || (p.x == 0.0f && p.y == 0.0f)) {
        state.SkipWithError("camera.projectPoint did not project with the camera");
        return;
    }
    if (!game.SetLoop("camera.projectPoint(o, 1, 2, 3)", "local o = ai.getLinkedObject()") || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// The floor of the projection loop: the empty C function called with the
// same arguments, the camera's handle first, answering three numbers.
void BM_ScriptCallEmptyFunctionForProjectPoint(benchmark::State& state) {
    SystemCameraBenchGame game;
    if (!game.SetLoop("bench.emptyVector(o, 1, 2, 3)", "local o = ai.getLinkedObject()") || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// The same projection in C++, on the same camera with its matrices already
// up to date.
void BM_CppProjectPoint(benchmark::State& state) {
    SystemCameraBenchGame game;
    ObjectCameraAttributes* camera = game.Camera();
    if (!camera) {
        state.SkipWithError("no camera");
        return;
    }
    camera->ComputeMatrices(kTargetAspect, 0);
    const Tarvex::EngineCore::Matrix44& m = camera->mViewProjection;
    Vector3 point(1.0f, 2.0f, 3.0f);
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            // Through DoNotOptimize so the compiler cannot hoist the
            // transform out of the loop.
            benchmark::DoNotOptimize(point);
            Vector3 p = m.TransformVector44(point);
            benchmark::DoNotOptimize(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// What system.getTimeOfDay does, in C++: the clock read, the local time
// converted once per second (as the package keeps it), the seconds since
// midnight made a number.
void BM_CppGetTimeOfDay(benchmark::State& state) {
    time_t converted = time_t(-1);
    struct tm local = {};
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            const time_t now = time(nullptr);
            if (now != converted) {
                localtime_r(&now, &local);
                converted = now;
            }
            double seconds = float(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
            benchmark::DoNotOptimize(seconds);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// What camera.projectPoint does, in C++ on the same camera: the device's
// rotation and target read; without a render map, the target's size and
// viewport checked and the aspect made of them; the matrices brought up to
// date for it (unchanged here, so only checked); the point transformed and
// turned back by the display's rotation.
void BM_CppProjectPointUpToDate(benchmark::State& state) {
    SystemCameraBenchGame game;
    ObjectCameraAttributes* camera = game.Camera();
    const KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    if (!camera || !device || !device->GetRenderTarget()) {
        state.SkipWithError("no camera");
        return;
    }
    Vector3 point(1.0f, 2.0f, 3.0f);
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            benchmark::DoNotOptimize(point);
            benchmark::DoNotOptimize(camera);
            const KernelGraphicsDevice* d = Kernel::GetInstance()->GetGraphicsDevice();
            const int16_t rotation = d ? d->GetViewportRotation() : 0;
            const int8_t rotationByte = int8_t(uint8_t(rotation & 0xFF));
            if (camera->GetRenderMap()) {
                camera->UpdateMatrices(1.0f, rotationByte);
            } else if (const KernelRenderTarget* target = d ? d->GetRenderTarget() : nullptr) {
                const float width = float(target->GetWidth()), height = float(target->GetHeight());
                const float viewportWidth = target->GetViewportWidth();
                if (width != 0.0f && height != 0.0f && viewportWidth >= 0.001f)
                    camera->UpdateMatrices((height * target->GetViewportHeight()) / (viewportWidth * width),
                                           rotationByte);
            }
            const Vector3 p = camera->mViewProjection.TransformVector44(point);
            Vector3 turned;
            switch (rotation) {
                case 90: turned = Vector3(-p.y, p.x, p.z); break;
                case 180: turned = Vector3(-p.x, -p.y, p.z); break;
                case -90: turned = Vector3(p.y, -p.x, p.z); break;
                default: turned = p; break;
            }
            benchmark::DoNotOptimize(turned);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

BENCHMARK(BM_ScriptCallEmptyFunctionForTimeOfDay);
BENCHMARK(BM_ScriptCallGetTimeOfDay);
BENCHMARK(BM_ScriptCallEmptyFunctionForUser);
BENCHMARK(BM_ScriptCallUserGetID);
BENCHMARK(BM_ScriptCallEmptyFunctionForProjectPoint);
BENCHMARK(BM_ScriptCallProjectPoint);
BENCHMARK(BM_CppProjectPoint);
BENCHMARK(BM_CppGetTimeOfDay);
BENCHMARK(BM_CppProjectPointUpToDate);

}  // namespace TvxSystemCameraBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ScriptCallGetTimeOfDay", "BM_ScriptCallEmptyFunctionForTimeOfDay", 3.0));
TVX_BENCH_ROW(AtMost("BM_ScriptCallUserGetID", "BM_ScriptCallEmptyFunctionForUser", 3.0));
// The bare call alone costs several times the C++ projection, so no call
// could meet a goal against the projection alone: the goal is against the
// empty call plus the work (below), this one is shown.
TVX_BENCH_ROW(Figure("BM_ScriptCallProjectPoint", "BM_CppProjectPoint"));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallGetTimeOfDay", "BM_ScriptCallEmptyFunctionForTimeOfDay", "BM_CppGetTimeOfDay",
                          1.5));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallProjectPoint", "BM_ScriptCallEmptyFunctionForProjectPoint",
                          "BM_CppProjectPointUpToDate", 1.5));
