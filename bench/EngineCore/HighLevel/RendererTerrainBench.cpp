// Whole frames of the terrain scene of the llvmpipe golden test (4 x 4 chunks
// of sine hills under a baked albedo, grass near the camera, a directional
// light, sky above the far edge) through Renderer::DrawFrame on llvmpipe
// (SDL's offscreen video driver), 640 x 480, each frame waited for with
// glFinish. A regression figure: FramesPerSecond, on the default path and
// with TVQ_GL_FULL_PATH=1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "bench/OffscreenGLDevice.h"
#include "tests/EngineCore/HighLevel/Rendering/TerrainFrameScene.h"
#include "tests/Support/ScopedEnv.h"

using namespace Tarvex::EngineCore;

namespace {

constexpr uint16_t kWidth = 640, kHeight = 480;

struct TerrainFrameBench {
    // The path this run asks for, the caller's setting back after it.
    Tarvex::Testing::ScopedEnv path;
    TarvexBench::OffscreenGLDevice gl;  // taken down after the scene
    GFXTexture* albedo = nullptr;
    GFXTexture* grass = nullptr;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    bool ready = false;

    explicit TerrainFrameBench(bool fullPath) {
        path.Set("TVQ_GL_FULL_PATH", fullPath ? "1" : nullptr);
        Log::SetOutputFile(nullptr);
        if (!gl.Start("RendererTerrainBench", kWidth, kHeight)) return;
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        if (!k.Init(Kernel::kModePlayer)) return;
        const std::vector<uint8_t> bytes = TarvexTest::TerrainFrameScene::AlbedoBytes();
        const uint8_t green[4 * 4 * 4] = {};
        const uint16_t side = TarvexTest::TerrainFrameScene::kAlbedoSize;
        if (!GFXTexture::CreateEmpty(&albedo) ||
            !albedo->CreateFromMemory(GFXTexture::kFormatRGBA, 0, side, side, bytes.data(), 1, false, 0))
            return;
        if (!GFXTexture::CreateEmpty(&grass) ||
            !grass->CreateFromMemory(GFXTexture::kFormatRGBA, 0, 4, 4, green, 1, false, 0))
            return;
        scene = Scene::GetFactory() ? Scene::GetFactory()->GetScene("TerrainBench") : nullptr;
        if (!scene || !TarvexTest::TerrainFrameScene::Build(*scene, albedo, grass)) return;
        renderer = new Renderer(gl.device);
        // Two frames: the nodes are chosen and their meshes and programs made.
        ready = renderer->DrawFrame(scene, true) && renderer->DrawFrame(scene, true);
    }
    ~TerrainFrameBench() {
        delete renderer;
        if (scene) scene->Release();
        if (albedo) albedo->Release();
        if (grass) grass->Release();
        Kernel::GetInstance()->Shutdown();
    }
};

void BM_RendererTerrainFrame640x480(benchmark::State& state) {
    TerrainFrameBench b(state.range(0) != 0);
    if (!b.ready) {
        state.SkipWithError("no GL context or no terrain scene");
        return;
    }
    for (auto _ : state) {
        b.renderer->DrawFrame(b.scene, true);
        glDriver.glFinish();
    }
    state.counters["FramesPerSecond"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["ActiveNodes"] = double(b.scene->GetTerrain()->GetChunkTree().GetActiveNodeCount());
}
// Argument: 0 the default path, 1 the program path (TVQ_GL_FULL_PATH=1).
BENCHMARK(BM_RendererTerrainFrame640x480)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
