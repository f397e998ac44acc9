// The per-draw set-up on the processor.
//
// Skinning: a 10,000-vertex mesh of 44-byte vertices (position, normal,
// colour, uv, four weights and joints) blended by 64 joints into the skinning
// ring, lit (normals too), beside a memcpy of the same bytes and beside a
// reference: the blend written as a plain loop (each vertex's four weighted
// joint matrices summed, its position and normal transformed, the normal made
// unit length, colour and uv copied), with none of the checks. The plain loop
// alone is over 20 copies (the blend is arithmetic, about 80 operations a
// vertex against 44 bytes moved), so no skinning comes within five copies;
// the goal is set against the plain loop instead. It is no floor: the
// engine's vector paths run the same blend in 0.34-0.54 of its time (eight
// alternated readings, median 0.42, load average 16-20 on 8 cores), and the
// goal, at most 0.6 times its time, holds them to that lead. The copy's ratio
// is shown.
//
// Draw set-up: one lit, textured pass written into a device context
// (viewport, render states, streams, the base map with its animated matrix and
// filters, the combiners, clean-up), without a driver. HeapAllocations counts
// the engine heap's allocations per iteration; it must stay 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "NameOnlyHardwareObjects.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::NameOnlyObjects;

constexpr uint32_t kVertices = 10000;
constexpr uint32_t kJoints = 64;

struct SkinningScene {
    GFXDevice device;
    GFXVertexBuffer* source = nullptr;
    std::vector<Matrix44> matrices = std::vector<Matrix44>(kJoints);
    GFXLight light;

    SkinningScene() {
        device.SetDriver(GFXDevice::kDriverOpenGL);
        device.CreateSkinningBuffer(65536);
        GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNCT0WJ, GFXVertexBuffer::kUsageStatic, kVertices, &source);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        source->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0);
        uint8_t* data = source->GetLockedData();
        for (uint32_t v = 0; v < kVertices; ++v) {
            uint8_t* at = data + v * source->GetStride();
            const float pn[6] = {unit(random), unit(random), unit(random), 0.0f, 1.0f, 0.0f};
            std::memcpy(at, pn, sizeof(pn));
            const uint8_t w[4] = {100, 80, 50, 25}, j[4] = {uint8_t(v % kJoints), uint8_t((v + 7) % kJoints),
                                                             uint8_t((v + 13) % kJoints), uint8_t((v + 29) % kJoints)};
            std::memcpy(at + source->GetOffset(GFXVertexBuffer::kWeights), w, 4);
            std::memcpy(at + source->GetOffset(GFXVertexBuffer::kJointIndices), j, 4);
        }
        source->Unlock();
        for (Matrix44& m : matrices)
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = unit(random);
        device.SetVertexSource(source);
        for (const Matrix44& m : matrices) device.GetInputs().skinningMatrices.Add(&m);
        light.type = GFXLight::kDirectional;
        light.color = GFXColor(0xFFFFFFFFu);
        device.GetInputs().passDirLights.Add(&light);
    }
    ~SkinningScene() {
        device.SetVertexSource(nullptr);
        source->Release();
    }
};

void BM_SoftwareSkinning(benchmark::State& state) {
    SkinningScene scene;
    for (auto _ : state) {
        scene.device.SetupVPU_SkinningC();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 44);
}
BENCHMARK(BM_SoftwareSkinning);

void BM_SoftwareSkinningReferenceMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kVertices) * 44, 1), to(size_t(kVertices) * 44);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
    state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 44);
}
BENCHMARK(BM_SoftwareSkinningReferenceMemcpy);

// The ring's vertex (position, normal, colour, two uv sets: 44 bytes).
struct SkinnedVertex {
    float p[3], n[3];
    uint8_t colour[4];
    float uv[2], uv1[2];
};

void BM_SoftwareSkinningPlainLoopReference(benchmark::State& state) {
    SkinningScene scene;
    GFXVertexBuffer& source = *scene.source;
    const uint32_t stride = source.GetStride();
    const int position = source.GetOffset(GFXVertexBuffer::kPosition), normal = source.GetOffset(GFXVertexBuffer::kNormal);
    const int colour = source.GetOffset(GFXVertexBuffer::kColor), uv = source.GetOffset(GFXVertexBuffer::kTexCoord0);
    const int weights = source.GetOffset(GFXVertexBuffer::kWeights);
    const int joints = source.GetOffset(GFXVertexBuffer::kJointIndices);
    if (!source.Lock(GFXVertexBuffer::kLockRead, 0, 0, 0)) return state.SkipWithError("no vertex data");
    const uint8_t* data = source.GetLockedData();
    std::vector<SkinnedVertex> out(kVertices);
    for (auto _ : state) {
        for (uint32_t v = 0; v < kVertices; ++v) {
            const uint8_t* at = data + size_t(v) * stride;
            float m[4][3] = {};
            for (int i = 0; i < 4; ++i) {
                const float w = float(at[weights + i]);
                const Matrix44& joint = scene.matrices[at[joints + i]];
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 3; ++c) m[r][c] += w * joint.m[r][c];
            }
            float p[3], n[3];
            std::memcpy(p, at + position, sizeof(p));
            std::memcpy(n, at + normal, sizeof(n));
            SkinnedVertex& o = out[v];
            for (int c = 0; c < 3; ++c) {
                o.p[c] = (p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c]) * (1.0f / 255.0f);
                o.n[c] = (n[0] * m[0][c] + n[1] * m[1][c] + n[2] * m[2][c]) * (1.0f / 255.0f);
            }
            const float length2 = o.n[0] * o.n[0] + o.n[1] * o.n[1] + o.n[2] * o.n[2];
            const float inverse = length2 > 1e-10f ? 1.0f / std::sqrt(length2) : 0.0f;
            for (float& c : o.n) c *= inverse;
            std::memcpy(o.colour, at + colour, 4);
            std::memcpy(o.uv, at + uv, 8);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    source.Unlock();
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_SoftwareSkinningPlainLoopReference);

// One lit, textured pass: viewport, render states, vertex unit (streams),
// fragment unit (base map and combiners), program choice and clean-up.
void BM_LitTexturedDrawSetup(benchmark::State& state) {
    NameOnlyObjects objects;
    GFXDevice device;
    device.SetDriver(GFXDevice::kDriverOpenGL);
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    caps.hardwareRendering = caps.textureEnvCombine = caps.textureEnvAdd = caps.mipmapping = true;
    caps.maxTextureUnits = 4;
    GFXDeviceContext context;
    context.device = &device;
    context.Reset();
    GFXDeviceContext* previous = pCurrentGFXDeviceContext;
    pCurrentGFXDeviceContext = &context;
    GFXTexture* texture = nullptr;
    GFXTexture::CreateEmpty(&texture);
    texture->CreateColor32(64, 64, 0, 0, nullptr, GFXTexture::kFormatRGBA, false);
    GFXVertexBuffer* mesh = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, 300, &mesh);

    GFXLight sun, lamp;
    sun.type = GFXLight::kDirectional;
    sun.vector = Vector3(0.0f, -1.0f, 0.0f);
    sun.color = GFXColor(0xFFFFFFFFu);
    lamp.vector = Vector3(1.0f, 2.0f, 3.0f);
    lamp.color = GFXColor(0xFF8000FFu);
    lamp.inverseRange = 0.1f;
    GFXDevice::InputDatas& in = device.GetInputs();
    device.ResetMaterialOverrides();
    in.passDirLights.Add(&sun);
    in.passPointLights.Add(&lamp);
    in.fogEnabled = true;
    in.fogDensity = 0.1f;
    in.depthWrite = true;
    device.SetVertexSource(mesh);
    GFXTextureMappingModifier modifier;
    modifier.flags = GFXTextureMappingModifier::kOffsetU;
    modifier.offsetU.iType = Wave::kSinus;
    modifier.offsetU.fAmplitude = 0.1f;
    modifier.offsetU.fFrequency = 1.0f;
    GFXDeviceMaterialState material;
    material.present = true;
    material.flags = GFXDeviceMaterialState::kDepthWrite;
    material.mapKind[0] = GFXDeviceMaterialState::kMapTexture;
    material.map[0] = texture;
    material.modifier[0] = &modifier;
    material.filteringMode = 2;
    device.SetMaterialState(material);
    Matrix44 model;
    model.m[3][0] = 5.0f;

    int64_t allocations = 0;
    bool warm = false;  // the context's light lists grow on the first draw only
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        device.SetModelMatrix(&model, nullptr);
        device.SetupViewport();
        device.SetupRS();
        device.SetupVPU();
        device.SetupFPU();
        device.SetupVPU2();
        device.PostDrawCleanup();
        if (warm) allocations += Memory::GetAllocCount() - before;
        warm = true;
        benchmark::DoNotOptimize(context.dirtyStates);
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    device.SetVertexSource(nullptr);
    mesh->Release();
    texture->Release();
    pCurrentGFXDeviceContext = previous;
}
BENCHMARK(BM_LitTexturedDrawSetup);

}  // namespace

// The ratio table's rows.
// Against the blend's own arithmetic in a plain loop, which the engine's
// vector paths beat; the copy is far below both (shown).
TVX_BENCH_ROW(AtMost("BM_SoftwareSkinning", "BM_SoftwareSkinningPlainLoopReference", 0.6));
TVX_BENCH_ROW(Figure("BM_SoftwareSkinning", "BM_SoftwareSkinningReferenceMemcpy"));
TVX_BENCH_ROW(Figure("BM_SoftwareSkinningPlainLoopReference", "BM_SoftwareSkinningReferenceMemcpy"));
