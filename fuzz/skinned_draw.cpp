// Skins a vertex buffer record read from arbitrary bytes on the processor, as a
// mesh from a pack is skinned when vertex programs cannot: weights and joint
// indices come straight from the file.
// Input: byte 0 the number of joint matrices (0-255), byte 1 bit 0 lit, then
// the vertex buffer record.
#include <cstdint>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(skinned_draw) {
    if (size < 2 || size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    static GFXDevice* device = [] {
        GFXDevice* d = new GFXDevice();
        d->SetDriver(GFXDevice::kDriverOpenGL);
        d->CreateSkinningBuffer(4096);
        return d;
    }();
    static std::vector<Matrix44> matrices(256);
    static GFXLight light;
    light.type = GFXLight::kDirectional;
    light.color = GFXColor(0xFFFFFFFFu);

    File file;
    if (!file.OpenForLoadFromMemory(data + 2, uint32_t(size - 2), true)) return 0;
    GFXVertexBuffer* buffer = nullptr;
    if (!GFXVertexBuffer::CreateEmpty(&buffer)) return 0;
    if (buffer->Load(file) && GFXVertexBuffer::IsSkinnedFormat(buffer->GetVertexFormat())) {
        GFXDevice::InputDatas& in = device->GetInputs();
        in.skinningMatrices.RemoveAll(false);
        for (uint32_t i = 0; i < data[0]; ++i) in.skinningMatrices.Add(&matrices[i]);
        in.passDirLights.RemoveAll(false);
        if (data[1] & 1) in.passDirLights.Add(&light);
        device->SetVertexSource(buffer);
        device->SetupVPU_SkinningC();
        device->SetVertexSource(nullptr);
    }
    buffer->Release();
    return 0;
}
