// The bundled demo on llvmpipe, 640 x 480, SDL's offscreen driver:
// - start-up through the C API as the player does it (window, client, the
//   start-up pack and the demo pack through the cache, frames until the demo
//   has said "Demo running", its first image presented), beside loading the
//   demo's work folder with Scene::Load and drawing it once with
//   Renderer::DrawFrame, its GL device started in the timed part as the
//   client's is, with what the player must do beside that frame: the sound
//   device started and the demo's HUD label drawn over the scene (goal: at
//   most 2 times); each side first runs once untimed, so that neither pays
//   alone for loading the drivers into the process, and the player's private
//   HOME keeps the driver's shader cache where the reference's is. The
//   client draws two frames before "Demo running": the loading pack's (what
//   the player shows while the game pack comes; an empty one here) and the
//   demo's first, which it presents at the start of its next. The rest of the
//   gap is the client, the two packs read through the cache, and the two
//   games' script states (callgrind, main thread: about 114M instructions a
//   start; the reference without the label and sound about 76M, of which
//   the GL context is 42M and the frame 24M);
// - one running demo frame through the C API, its scripts and HUD label
//   included, beside Renderer::DrawFrame of the same scene from its saved
//   camera without them; both sides warm: each
//   draws kWarmFrames frames untimed first (the first frames compile the
//   driver's shaders), then as many timed frames as fill the same minimum
//   time; each timed frame ends with its pixels drawn (FinishFrame), and both
//   report "allThreadsMs", the process's CPU time per frame with the
//   driver's raster threads. The client's GL calls are the reference's plus
//   the demo's HUD label, one draw of its glyph quads (a trace of a frame of
//   each differs only there and in the moving objects' matrices). Per frame
//   (callgrind, every thread but the sound mixer's) the bare scene is about
//   16.3M instructions, the scene with the label 16.9M and the client 17.4M.
//   Of the client's main thread (about 980K) the scene's draw is about 825K,
//   the label's 130K (107K of it in the driver, for that one draw), the game
//   frame 21K (scripts 8K, input 8K, the scene's update 3K, the sound
//   listener 1K) and the rest of the client's and the kernel's frame 3K. The
//   scene with the label and the sound device running is therefore the
//   frame's floor (BM_DemoScenePlayerDraw, shown beside the bare scene), and
//   the client's frame is held to at most 1.2 times that floor; against the
//   bare scene it is shown without a goal;
// - the process's peak resident memory over the two packs' size, a figure
//   (counter "peakPerPackByte" of the start-up run; the peak is the process's
//   own, so it counts whatever ran before in the same run).
// The packs and the work folder are those of the ContentPacks target in the
// build folder.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ClientCore/Engine/TVQClient.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "Platform/Window/HostWindow.h"
#include "bench/BenchRatios.h"
#include "bench/BenchTempFolder.h"
#include "bench/OffscreenGLDevice.h"

#ifdef TVX_BENCH_CONTENT_DIR

using namespace Tarvex;

// Named, not anonymous: the unity build puts other benchmarks' helpers beside these.
namespace DemoBench {

constexpr int kWidth = 640, kHeight = 480;
// Frames a start-up may take before it counts as failed.
constexpr int kMaxStartupFrames = 5000;
// Frames each side of the frame row draws untimed before its timed ones.
constexpr int kWarmFrames = 10;

std::string Content(const char* path) { return std::string(TVX_BENCH_CONTENT_DIR) + "/" + path; }

double FileSize(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? double(s.st_size) : 0.0;
}

// Set by the client's message log when the demo's main AI has its scene and camera.
std::atomic<bool> gDemoRunning{false};
void WatchMessages(int32_t, const char* text) {
    if (text && std::strcmp(text, "Demo running") == 0) gDemoRunning.store(true);
}
void Quiet(int32_t, const char*) {}

// Both sides start the engine's own sound device, as the player does, whatever
// an earlier row left in the kernel's slot (creators survive its Shutdown).
void UseEngineSoundDevice() {
    EngineCore::Kernel::GetInstance()->SetSubsystemCreator(EngineCore::Kernel::kSlotSoundDevice, nullptr);
}

// CPU seconds of the whole process, the driver's raster threads included: on
// a loaded machine the wall-clock time of a frame is mostly waiting for them.
double ProcessSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Waits until the current context has drawn everything queued. A window's
// present would, but the offscreen driver's does not: without it a frame
// loop times only the queueing of its triangles, and the driver's raster
// threads draw a backlog of thousands of frames after the loop has ended.
// False when no context is current, so there is nothing to wait for.
bool FinishFrame() {
    EngineCore::GFXDeviceContext* context = EngineCore::GFXDeviceContext::GetCurrent();
    if (context) context->Flush(true);
    return context != nullptr;
}

// Reports the process's CPU milliseconds per iteration since `start` as the counter "allThreadsMs".
void CountProcessTime(benchmark::State& state, double start) {
    state.counters["allThreadsMs"] =
        benchmark::Counter((ProcessSeconds() - start) * 1000.0, benchmark::Counter::kAvgIterations);
}

// A player's client on its own window and HOME: Start plays the start-up
// pack, which launches the demo, and returns once the demo's first frame is
// drawn (false when it never is).
class DemoClient {
public:
    DemoClient() : home("tvx-bench-demo") {
        const char* previous = std::getenv("HOME");
        if (previous) sHome = previous;
        // The driver's shader cache stays where the reference side's is: the
        // private HOME is for the player's own files, and an empty cache there
        // would time the driver's shader compiler on this side only.
        if (previous && !std::getenv("MESA_SHADER_CACHE_DIR") && !std::getenv("XDG_CACHE_HOME")) {
            setenv("MESA_SHADER_CACHE_DIR", (sHome + "/.cache/mesa_shader_cache").c_str(), 1);
            bCacheDirSet = true;
        }
        setenv("HOME", home.Path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ALSOFT_DRIVERS", "null", 0);  // no sound card needed, nor its noise
    }
    ~DemoClient() {
        Stop();
        if (sHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", sHome.c_str(), 1);
        if (bCacheDirSet) unsetenv("MESA_SHADER_CACHE_DIR");
    }
    bool Start() {
        gDemoRunning.store(false);
        window = Platform::HostWindow::Create("DemoBench", kWidth, kHeight, false, true);
        if (!window) return false;
        TVQClient_SetLogCallbacks(&WatchMessages, &Quiet, &Quiet);
        UseEngineSoundDevice();
        if (!TVQClient_Init((home.Path() + "/work").c_str())) return false;
        started = true;
        TVQClient_SetInputContainer(window, 0, 0, kWidth, kHeight);
        TVQClient_SetGraphicContainer(window, 0, 0, kWidth, kHeight);
        TVQClient_SetClientType(TVQClientType_Player);
        // The window's size, as the player's -w and -h give it.
        TVQClient_SetOption(TVQClientOption_Width, kWidth);
        TVQClient_SetOption(TVQClientOption_Height, kHeight);
        TVQClient_LoadPack(Content("Resources/TVQStartup.qvk").c_str(), Content("Resources/Demo.qvk").c_str(),
                           nullptr);
        for (int i = 0; i < kMaxStartupFrames && !gDemoRunning.load(); ++i) TVQClient_RunOneFrame();
        return gDemoRunning.load() && PresentFirstFrame();
    }
    // The frame that said "Demo running" drew the demo's first image after
    // its main AI's onInit; the client would present it at the start of its
    // next frame (it swaps first) and then draw a second. The start ends with
    // that first image presented, as the reference's does with its one draw
    // and swap; false when the frame's drawing failed.
    static bool PresentFirstFrame() {
        EngineCore::Kernel* kernel = EngineCore::Kernel::GetInstance();
        EngineCore::KernelGraphicsDevice* device = kernel->GetGraphicsDevice();
        if (!device || kernel->GetLastRenderingError() != 0) return false;
        device->Swap();
        return true;
    }
    // One frame; false when the client stopped or the frame's drawing failed.
    static bool Frame() {
        return TVQClient_RunOneFrame() && EngineCore::Kernel::GetInstance()->GetLastRenderingError() == 0;
    }
    void Stop() {
        if (started) TVQClient_Shutdown();
        started = false;
        Platform::HostWindow::Destroy(window);
        window = nullptr;
    }

private:
    TarvexBench::BenchTempFolder home;
    std::string sHome;
    bool bCacheDirSet = false;
    Platform::HostWindow* window = nullptr;
    bool started = false;
};

void BM_DemoStartupCApi(benchmark::State& state) {
    DemoClient client;
    // Untimed, as on the reference side: the first start in the process also
    // loads the GL and sound drivers and their compilers, which whichever side
    // ran first would pay alone.
    if (!client.Start()) {
        state.SkipWithError("the demo did not start through the C API");
        return;
    }
    client.Stop();
    for (auto _ : state) {
        if (!client.Start()) {
            state.SkipWithError("the demo did not start through the C API");
            break;
        }
        state.PauseTiming();
        client.Stop();
        state.ResumeTiming();
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    const double peak = double(usage.ru_maxrss) * 1024.0;
    const double packs = FileSize(Content("Resources/Demo.qvk")) + FileSize(Content("Resources/TVQStartup.qvk"));
    state.counters["peakMB"] = peak / (1024.0 * 1024.0);
    state.counters["packKB"] = packs / 1024.0;
    state.counters["peakPerPackByte"] = packs > 0 ? peak / packs : 0.0;
}
BENCHMARK(BM_DemoStartupCApi)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DemoFrameCApi(benchmark::State& state) {
    DemoClient client;
    if (!client.Start()) {
        state.SkipWithError("the demo did not start through the C API");
        return;
    }
    for (int i = 0; i < kWarmFrames; ++i) {
        if (!DemoClient::Frame() || !FinishFrame()) return state.SkipWithError("the demo stopped running");
    }
    const double start = ProcessSeconds();
    for (auto _ : state) {
        // A client that stopped would time empty frames.
        if (!DemoClient::Frame() || !FinishFrame()) {
            state.SkipWithError("the demo stopped running or failed to draw");
            break;
        }
    }
    CountProcessTime(state, start);
}
BENCHMARK(BM_DemoFrameCApi)->Unit(benchmark::kMillisecond);

// The reference side: a kernel whose work folder is the demo's, on a device of
// its own of the same size and driver.
class DemoScene {
public:
    bool Start() {
        setenv("ALSOFT_DRIVERS", "null", 0);  // as the player's side
        EngineCore::Log::SetMessageCallback(&Quiet);
        EngineCore::Log::SetWarningCallback(&Quiet);
        if (!gl.Start("DemoBenchReference", kWidth, kHeight)) return false;
        gl.device->SetDefaultRenderTargetReference(gl.target);
        return true;
    }
    // Kernel up, the scene loaded from the work folder: the scene or null.
    EngineCore::Scene* Load() {
        EngineCore::Kernel& k = *EngineCore::Kernel::GetInstance();
        UseEngineSoundDevice();
        k.InstallEngineSubsystems();
        if (!k.Init(EngineCore::Kernel::kModePlayer)) return nullptr;
        k.SetWorkPath(EngineCore::String((Content("content-work/Demo") + "/").c_str()));
        scene = EngineCore::Scene::GetFactory()->GetScene(EngineCore::String("Demo"));
        // Without its saved camera the scene would draw as a bare clear, a
        // reference far cheaper than the demo's frame: that counts as failed.
        if (scene && (!scene->Load() || !scene->GetActiveCamera())) Unload();
        return scene;
    }
    // What the player does beside the scene's first frame: its sound device
    // started (on a worker, OpenAL's null driver, as the client starts it)
    // and the demo's HUD label, as its main AI makes it, queued over the
    // scene. False when either is missing.
    bool StartPlayerExtras(EngineCore::Renderer& renderer) {
        EngineCore::KernelSoundDevice* sound = EngineCore::Kernel::GetInstance()->GetSoundDevice();
        if (!sound || !sound->Init()) return false;
        auto* resource = EngineCore::Resource::GetFactory()->GetResource(EngineCore::Resource::kTypeHUDTemplate,
                                                                          EngineCore::String("DemoHUD"));
        auto* hudTemplate = dynamic_cast<EngineCore::HUDTemplate*>(resource);
        if (hudTemplate) {
            hud = new EngineCore::HUDTree();
            if (!hud->InstanciateTemplate(hudTemplate, "DemoHUD") || !hud->GetElementFromTag("DemoHUD.Label")) {
                hud->Release();
                hud = nullptr;
            }
        }
        if (resource) resource->Release();
        if (hud) renderer.QueueHUDTree(hud);
        return hud != nullptr;
    }
    void Unload() {
        if (hud) hud->Release();
        hud = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        EngineCore::Kernel::GetInstance()->SetWorkPath("");
        EngineCore::Kernel::GetInstance()->Shutdown();
    }
    ~DemoScene() {
        Unload();
        EngineCore::Log::SetMessageCallback(nullptr);
        EngineCore::Log::SetWarningCallback(nullptr);
    }

    TarvexBench::OffscreenGLDevice gl;
    EngineCore::Scene* scene = nullptr;
    EngineCore::HUDTree* hud = nullptr;
};

// Starts a device, loads the scene and draws it once; whether it drew.
bool LoadAndDrawOnce(benchmark::State* timed) {
    // The device comes up in the timed part, as the client's does.
    auto* demo = new DemoScene();
    EngineCore::Scene* scene = demo->Start() ? demo->Load() : nullptr;
    auto* renderer = scene ? new EngineCore::Renderer(demo->gl.device) : nullptr;
    const bool drawn = renderer && demo->StartPlayerExtras(*renderer) && renderer->DrawFrame(scene, true);
    if (drawn) demo->gl.device->Swap();
    if (timed) timed->PauseTiming();
    delete renderer;
    delete demo;
    if (timed) timed->ResumeTiming();
    return drawn;
}

void BM_DemoSceneLoadAndDraw(benchmark::State& state) {
    // Untimed, as on the engine side (see there).
    if (!LoadAndDrawOnce(nullptr)) {
        state.SkipWithError("the demo's scene did not load or draw");
        return;
    }
    for (auto _ : state) {
        if (!LoadAndDrawOnce(&state)) {
            state.SkipWithError("the demo's scene did not load or draw");
            break;
        }
    }
}
BENCHMARK(BM_DemoSceneLoadAndDraw)->Unit(benchmark::kMillisecond)->Iterations(20);

// The scene drawn from its saved camera, warm, as the reference sides of the
// frame rows time it; with `playerExtras` the sound device runs and the
// demo's label, with the text the running demo writes into it, is queued
// over every frame.
void DrawSceneFrames(benchmark::State& state, bool playerExtras) {
    DemoScene demo;
    EngineCore::Scene* scene = demo.Start() ? demo.Load() : nullptr;
    if (!scene) {
        state.SkipWithError("the demo's scene did not load");
        return;
    }
    EngineCore::Renderer renderer(demo.gl.device);
    if (playerExtras) {
        if (!demo.StartPlayerExtras(renderer)) return state.SkipWithError("the player's sound or label did not start");
        // Its length, not its figures, is what the drawing costs.
        demo.hud->GetElementFromTag("DemoHUD.Label")->sText = EngineCore::String("60 fps  Space: pause  Esc: quit");
    }
    // The renderer lets go of its queued trees as it draws them: the label is
    // queued again for every frame after the first (queued by StartPlayerExtras).
    bool queued = demo.hud != nullptr;
    auto frame = [&] {
        if (demo.hud && !queued) renderer.QueueHUDTree(demo.hud);
        queued = false;
        const bool drawn = renderer.DrawFrame(scene, true);
        demo.gl.device->Swap();  // as the client presents each frame
        return drawn;
    };
    for (int i = 0; i < kWarmFrames; ++i) {
        if (!frame()) return state.SkipWithError("the demo's scene did not draw");
        if (!FinishFrame()) return state.SkipWithError("the demo's scene has no context to draw in");
    }
    const double start = ProcessSeconds();
    for (auto _ : state) {
        if (!frame()) {
            state.SkipWithError("the demo's scene did not draw");
            break;
        }
        if (!FinishFrame()) {
            state.SkipWithError("the demo's scene has no context to draw in");
            break;
        }
    }
    CountProcessTime(state, start);
}

void BM_DemoSceneDraw(benchmark::State& state) { DrawSceneFrames(state, false); }
BENCHMARK(BM_DemoSceneDraw)->Unit(benchmark::kMillisecond);

// The floor of the client's frame: the scene with what the player must draw
// and run beside it (see DrawSceneFrames).
void BM_DemoScenePlayerDraw(benchmark::State& state) { DrawSceneFrames(state, true); }
BENCHMARK(BM_DemoScenePlayerDraw)->Unit(benchmark::kMillisecond);

}  // namespace DemoBench

TVX_BENCH_ROW(AtMost("BM_DemoStartupCApi", "BM_DemoSceneLoadAndDraw", 2.0));
// The client's frame draws the demo's label and runs the sound device beside
// the scene; the bare scene draw skips both, so the goal is set against the
// floor that does them too (BM_DemoScenePlayerDraw) and the bare figures are
// shown beside it, without a goal.
TVX_BENCH_ROW(AtMost("BM_DemoFrameCApi", "BM_DemoScenePlayerDraw", 1.2));
TVX_BENCH_ROW(Figure("BM_DemoFrameCApi", "BM_DemoSceneDraw"));
TVX_BENCH_ROW(Figure("BM_DemoScenePlayerDraw", "BM_DemoSceneDraw"));

#endif  // TVX_BENCH_CONTENT_DIR
