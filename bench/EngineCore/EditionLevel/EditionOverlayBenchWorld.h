// The editor overlay benchmarks' world: an offscreen GL device (SDL's
// offscreen video driver), the kernel in editor mode, one editor scene with
// its display filter cleared, a renderer with the engine's overlay and an
// active camera at (0, 0, 30) looking down -Z at the origin. `ready` says
// whether all of it came up; the benchmarks skip otherwise.
#pragma once

#include <benchmark/benchmark.h>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "bench/OffscreenGLDevice.h"

namespace TarvexBench {

struct EditionOverlayBenchWorld {
    OffscreenGLDevice gl;  // taken down last
    Tarvex::EngineCore::Renderer* renderer = nullptr;
    Tarvex::EngineCore::RendererEditionOverlay* overlay = nullptr;
    Tarvex::EngineCore::Scene* scene = nullptr;
    Tarvex::EngineCore::Object* camera = nullptr;
    bool ready = false;

    explicit EditionOverlayBenchWorld(const char* name) {
        using namespace Tarvex::EngineCore;
        Log::SetOutputFile(nullptr);
        if (!gl.Start(name, 256, 256)) return;
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        if (!k.Init(Kernel::kModeEditor)) return;
        scene = Scene::GetFactory() ? Scene::GetFactory()->GetScene(name) : nullptr;
        if (!scene || !scene->GetEditionManager()) return;
        scene->GetEditionManager()->SetDisplayFilter(0);
        renderer = new Renderer(gl.device);
        overlay = dynamic_cast<RendererEditionOverlay*>(renderer->GetEditionManager());
        camera = scene->CreateObject(uint32_t(Object::kTypeCamera));
        camera->GetTransform().SetTranslation(Vector3(0, 0, 30), kGlobalSpace);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        ready = overlay != nullptr;
    }
    ~EditionOverlayBenchWorld() {
        delete renderer;
        if (scene) scene->Release();
        Tarvex::EngineCore::Kernel::GetInstance()->Shutdown();
    }
    // A first frame and the camera set up for drawing; false when either fails.
    bool Start() { return ready && renderer->DrawFrame(scene, true) && renderer->SetupCamera(camera, nullptr); }
    // False (the benchmark marked skipped) when the world is not ready.
    bool ReadyFor(benchmark::State& state) const {
        if (!ready) state.SkipWithError("no GL context or no editor scene");
        return ready;
    }
    // Runs `frame` once per iteration and waits for the GPU; HeapAllocations
    // is the engine heap's allocations per frame after the first.
    template <typename Frame>
    static void RunFrames(benchmark::State& state, Frame&& frame) {
        int64_t allocations = 0, frames = 0;
        for (auto _ : state) {
            const int64_t before = Tarvex::EngineCore::Memory::GetAllocCount();
            frame();
            if (frames++) allocations += Tarvex::EngineCore::Memory::GetAllocCount() - before;
            Tarvex::EngineCore::glDriver.glFinish();
        }
        state.counters["HeapAllocations"] = frames > 1 ? double(allocations) / double(frames - 1) : 0.0;
    }
};

}  // namespace TarvexBench
