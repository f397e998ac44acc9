// The lit mesh draw on the processor: 1,000 GFXDevice::Draw calls of one lit,
// textured subset (one pass: a directional and a point light, the base map),
// through render states, units, the draw submission and clean-up, with the
// context's driver off so only the engine's side is timed. HeapAllocations
// counts the engine heap's allocations per 1,000 draws; it must stay 0.
//
// The same draws with the context's driver on, its GL calls going to an
// empty GL table, against replaying the GL calls one such draw made, bare,
// 1,000 times: the engine's share of a draw over the calls it must make.
// Goal: at most 2x.
#include <benchmark/benchmark.h>

#include <functional>
#include <type_traits>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::NameOnlyObjects;

// One lit, textured subset ready to draw: a directional and a point light,
// the base map, a static vertex buffer; the context's driver as asked.
struct LitDrawScene {
    explicit LitDrawScene(uint32_t contextDriver) {
        device.SetDriver(GFXDevice::kDriverOpenGL);
        GFXDevice::Caps& caps = device.GetCapsForUpdate();
        caps.hardwareRendering = caps.textureEnvCombine = caps.textureEnvAdd = caps.mipmapping = true;
        caps.maxTextureUnits = 4;
        caps.minLineWidth = 1.0f;
        caps.maxLineWidth = 8.0f;
        previousDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = contextDriver;
        context.device = &device;
        context.Reset();
        previous = pCurrentGFXDeviceContext;
        pCurrentGFXDeviceContext = &context;
        GFXTexture::CreateEmpty(&texture);
        texture->CreateColor32(64, 64, 0, 0, nullptr, GFXTexture::kFormatRGBA, false);
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 300, &mesh);
        GFXMaterial::Create(&material);
        material->SetBaseMap(texture);
        sun.type = GFXLight::kDirectional;
        sun.vector = Vector3(0.0f, -1.0f, 0.0f);
        sun.color = GFXColor(0xFFFFFFFFu);
        lamp.vector = Vector3(1.0f, 2.0f, 3.0f);
        lamp.color = GFXColor(0xFF8000FFu);
        lamp.inverseRange = 0.1f;
        GFXDevice::InputDatas& in = device.GetInputs();
        device.ResetMaterialOverrides();
        device.AddLight(&sun);
        device.AddLight(&lamp);
        in.depthWrite = true;
        device.SetVertexSource(mesh);
        device.SetMaterial(material);
        Matrix44 model;
        model.m[3][0] = 5.0f;
        device.SetModelMatrix(&model, nullptr);
    }
    ~LitDrawScene() {
        device.SetMaterial(nullptr);
        device.SetVertexSource(nullptr);
        material->Release();
        mesh->Release();
        texture->Release();
        pCurrentGFXDeviceContext = previous;
        GFXDeviceContext::eDeviceDriver = previousDriver;
    }
    void Draw() { device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f); }

    NameOnlyObjects objects;
    GFXDevice device;
    GFXDeviceContext context;
    GFXDeviceContext* previous = nullptr;
    uint32_t previousDriver = 0;
    GFXTexture* texture = nullptr;
    GFXVertexBuffer* mesh = nullptr;
    GFXMaterial* material = nullptr;
    GFXLight sun, lamp;
};

void BM_LitDraw1000(benchmark::State& state) {
    LitDrawScene scene(GFXDevice::kDriverNone);  // the context sends nothing
    scene.Draw();  // lists grow once
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        for (int i = 0; i < 1000; ++i) scene.Draw();
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(scene.context.dirtyStates);
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_LitDraw1000);

// ---- The empty GL table and the replay of what one draw sent ----

std::vector<std::function<void()>>* gLitRecording = nullptr;

// Bare answers nothing (0 for entries that return a value); Record keeps the
// call with its arguments, to be made again bare by the replay. The timed
// draws run on the bare table, so both sides of the ratio pay the same call.
template <auto Member>
struct Empty;
template <typename R, typename... A, R (*GFXDeviceDriverGL::*Member)(A...)>
struct Empty<Member> {
    static R Record(A... args) {
        gLitRecording->push_back([args...] { Bare(args...); });
        if constexpr (!std::is_void_v<R>) return R();
    }
    static R Bare(A...) {
        if constexpr (!std::is_void_v<R>) return R();
    }
};

// Installs the bare table (or the recording one, while `calls` is given) for
// the scope and puts the driver's table back after.
struct EmptyGLTable {
    explicit EmptyGLTable(std::vector<std::function<void()>>* calls = nullptr) : kept(glDriver) {
        gLitRecording = calls;
#define TVX_EMPTY_CORE(n) \
    glDriver.n = calls ? &Empty<&GFXDeviceDriverGL::n>::Record : &Empty<&GFXDeviceDriverGL::n>::Bare;
#define TVX_EMPTY_EXT(n, type) TVX_EMPTY_CORE(n)
#define TVX_EMPTY_GROUP(ext, logged, list) list(TVX_EMPTY_EXT)
        TVX_GL_CORE_ENTRIES(TVX_EMPTY_CORE)
        TVX_GL_EXTENSION_GROUPS(TVX_EMPTY_GROUP)
#undef TVX_EMPTY_GROUP
#undef TVX_EMPTY_EXT
#undef TVX_EMPTY_CORE
    }
    ~EmptyGLTable() {
        glDriver = kept;
        gLitRecording = nullptr;
    }
    GFXDeviceDriverGL kept;
};

void BM_LitDraw1000WithGL(benchmark::State& state) {
    EmptyGLTable table;
    LitDrawScene scene(GFXDevice::kDriverOpenGL);
    scene.Draw();
    int64_t allocations = 0;
    const uint64_t steadyBefore = scene.device.GetSteadyDrawCount();
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        for (int i = 0; i < 1000; ++i) scene.Draw();
        allocations += Memory::GetAllocCount() - before;
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    // Nothing changes between these draws: every one after the first is steady.
    const uint64_t steady = scene.device.GetSteadyDrawCount() - steadyBefore;
    state.counters["SteadyDraws"] = double(steady) / double(state.iterations());
    if (steady != uint64_t(state.iterations()) * 1000) state.SkipWithError("a draw was set up in full");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_LitDraw1000WithGL);

// The GL calls of one steady draw (the second: the first sets states that
// later draws find in place), replayed 1,000 times.
void BM_LitDraw1000RecordedGLReplay(benchmark::State& state) {
    std::vector<std::function<void()>> calls;
    {
        EmptyGLTable table;
        LitDrawScene scene(GFXDevice::kDriverOpenGL);
        scene.Draw();
        EmptyGLTable recording(&calls);
        scene.Draw();
    }
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            for (const std::function<void()>& call : calls) call();
    }
    state.counters["CallsPerDraw"] = double(calls.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_LitDraw1000RecordedGLReplay);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_LitDraw1000WithGL", "BM_LitDraw1000RecordedGLReplay", 2.0));
