// The lit mesh draw on the processor: 1,000 GFXDevice::Draw calls of one lit,
// textured subset (one pass: a directional and a point light, the base map),
// through render states, units, the draw submission and clean-up, with the
// context's driver off so only the engine's side is timed. HeapAllocations
// counts the engine heap's allocations per 1,000 draws; it must stay 0.
#include <benchmark/benchmark.h>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "NameOnlyHardwareObjects.h"

using namespace Tarvex::EngineCore;

namespace {

using TarvexBench::NameOnlyObjects;

void BM_LitDraw1000(benchmark::State& state) {
    NameOnlyObjects objects;
    GFXDevice device;
    device.SetDriver(GFXDevice::kDriverOpenGL);
    GFXDevice::Caps& caps = device.GetCapsForUpdate();
    caps.hardwareRendering = caps.textureEnvCombine = caps.textureEnvAdd = caps.mipmapping = true;
    caps.maxTextureUnits = 4;
    caps.minLineWidth = 1.0f;
    caps.maxLineWidth = 8.0f;
    const uint32_t previousDriver = GFXDeviceContext::eDeviceDriver;
    GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverNone;  // the context sends nothing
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
    GFXMaterial* material = nullptr;
    GFXMaterial::Create(&material);
    material->SetBaseMap(texture);

    GFXLight sun, lamp;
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

    device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);  // lists grow once
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = Memory::GetAllocCount();
        for (int i = 0; i < 1000; ++i) device.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
        allocations += Memory::GetAllocCount() - before;
        benchmark::DoNotOptimize(context.dirtyStates);
    }
    state.counters["HeapAllocations"] = double(allocations) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    device.SetMaterial(nullptr);
    device.SetVertexSource(nullptr);
    material->Release();
    mesh->Release();
    texture->Release();
    pCurrentGFXDeviceContext = previous;
    GFXDeviceContext::eDeviceDriver = previousDriver;
}
BENCHMARK(BM_LitDraw1000);

}  // namespace
