// The cost of pixelmap.setPixel from a loop in byte code made as tvqluac -b
// makes it, inside one AI handler call: 65,536 calls that write every pixel of
// a 256 x 256 map once (a handle, two coordinates and four colour
// components), beside the same loop calling the empty C function with the
// same seven arguments, registered the same way. The map is a real pixel map
// whose texture lives on llvmpipe (SDL's offscreen video driver), so it
// locks and every call writes its pixel; the unlock upload is measured apart,
// beside the pixel map's own benchmarks. Items are calls.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"
#include "bench/OffscreenGLDevice.h"

namespace {

namespace TvxPixelMapPackageBench {

using Tarvex::EngineCore::AIBenchEmptyPackage;
using Tarvex::EngineCore::AIBenchKernel;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::AIController;
using Tarvex::EngineCore::AIInstance;
using Tarvex::EngineCore::AIModel;
using Tarvex::EngineCore::GFXColor;
using Tarvex::EngineCore::GFXPixelMap;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::Resource;
using Tarvex::EngineCore::ScriptAPI;
using Tarvex::EngineCore::String;

constexpr int kSide = 256;
constexpr int64_t kCallsPerHandler = int64_t(kSide) * kSide;

// The GL device first among the bases, so it is taken down last, after the
// kernel has let go of every texture. The map "Paint" is 256 x 256 in the
// kernel's factory; an AI instance runs the loops, which lock it first.
class PixelMapBenchWorld : public TarvexBench::OffscreenGLDevice, public AIBenchKernel, public AIBenchWorld {
public:
    PixelMapBenchWorld() {
        if (!Start("ScriptAPIPixelMapBench", 64, 64)) return;
        Resource* made = Kernel::GetInstance()->GetResourceFactory()->CreatePersistantResource(
            Resource::kTypePixelMap, String("Paint"));
        map = dynamic_cast<GFXPixelMap*>(made);
        if (!map) {
            if (made) made->Release();
            return;
        }
        if (!map->Resize(kSide, kSide)) return;
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_PixelMap);
        api.RegisterPackage(&empty);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop() end");
        instance = controller.AddAIInstance(model);
        if (instance) instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~PixelMapBenchWorld() override {
        // The last call's handle keeps a reference on the map until the stack goes.
        controller.RemoveAllAIInstances();
        if (model) model->Release();
        if (map) map->Release();
    }
    // Installs the loop: `call` with the arguments of pixel (x, y), for every pixel.
    bool SetLoop(const char* call) {
        const std::string body =
            std::string("for y = 0, 255 do for x = 0, 255 do ") + call + "(m, x, y, x, y, 128, 255) end end";
        return instance && InstallByteCodeLoop(stack.GetLuaState(), body,
                                               "local m = pixelmap.getResourceHandle('Paint') pixelmap.lock(m)", 1);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }
    // Clears the probes, runs the loop once and answers whether the map,
    // still locked, holds the loop's colour at every probe again.
    bool WritesTheMap() {
        if (!map->IsLocked() && !map->Lock()) return false;
        for (int p = 0; p < kSide; ++p) map->SetPixel(ProbeX(p), uint16_t(p), GFXColor(0u));
        if (!Run() || !map->IsLocked()) return false;
        for (int p = 0; p < kSide; ++p) {
            const uint16_t x = ProbeX(p), y = uint16_t(p);
            if (map->GetPixel(x, y).GetValue() != GFXColor(uint8_t(x), uint8_t(y), 128, 255).GetValue())
                return false;
        }
        return true;
    }
    static uint16_t ProbeX(int p) { return uint16_t(p * 37 % kSide); }

    AIBenchEmptyPackage empty;
    ScriptAPI api;
    GFXPixelMap* map = nullptr;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

void BM_ScriptCallEmptyFunctionForSetPixel(benchmark::State& state) {
    PixelMapBenchWorld world;
    if (!world.map || !world.SetLoop("bench.empty") || !world.Run()) {
        state.SkipWithError("the loop does not run (no offscreen GL device?)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(world.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptCallSetPixel(benchmark::State& state) {
    // Every call must write its pixel into a locked map, or the loop times no-ops.
    PixelMapBenchWorld world;
    if (!world.map || !world.SetLoop("pixelmap.setPixel") || !world.WritesTheMap()) {
        state.SkipWithError("pixelmap.setPixel did not write the map (no offscreen GL device?)");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(world.Run());
    if (!world.WritesTheMap()) state.SkipWithError("pixelmap.setPixel no longer writes the map");
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// What the calls do, in C++ on the same locked map: every pixel written with
// the loop's colour.
void BM_CppSetPixel(benchmark::State& state) {
    PixelMapBenchWorld world;
    if (!world.map || !world.map->Lock()) {
        state.SkipWithError("the map does not lock (no offscreen GL device?)");
        return;
    }
    GFXPixelMap* map = world.map;
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                benchmark::DoNotOptimize(map);
                map->SetPixel(uint16_t(x), uint16_t(y), GFXColor(uint8_t(x), uint8_t(y), 128, 255));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

BENCHMARK(BM_ScriptCallEmptyFunctionForSetPixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptCallSetPixel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CppSetPixel)->Unit(benchmark::kMicrosecond);

}  // namespace TvxPixelMapPackageBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ScriptCallSetPixel", "BM_ScriptCallEmptyFunctionForSetPixel", 3.0));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallSetPixel", "BM_ScriptCallEmptyFunctionForSetPixel", "BM_CppSetPixel", 1.5));
