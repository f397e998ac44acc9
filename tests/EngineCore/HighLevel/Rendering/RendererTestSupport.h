// Support for the renderer tests: a kernel with the engine's scene and object
// factories, a graphics device on the recording GL table with a render target
// of the test's size, a renderer over that device, and a draw observer that
// records each device call with the state the frame tests read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererManagers.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {

// One recorded device call and the state around it.
struct Recorded {
    GFXDrawCall::Kind kind;
    uint32_t i0, i1;
    float f0;
    const void* p0;
    const void* p1;
    float viewport[4];  // the current target's viewport
    bool flipY;
    uint32_t ambient;
    uint32_t clearColor;
    const void* vertexSource;
    const void* baseMap;  // the current material's
    float f[4];           // the call's four floats (f0 is f[0])
    GFXDraw2DDetails details{};  // 2D shapes and texts
    std::string text{};          // 2D texts (copied: the call's text may be temporary)
};

class DrawRecorder : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        Recorded r{call.kind, call.i0, call.i1, call.f[0], call.p0, call.p1, {0, 0, 0, 0}, false, 0, 0, nullptr, nullptr,
                   {0, 0, 0, 0}};
        GFXRenderTarget* target = nullptr;
        if (device.GetRenderTarget(target) && target) {
            r.viewport[0] = target->GetViewportX(), r.viewport[1] = target->GetViewportY();
            r.viewport[2] = target->GetViewportWidth(), r.viewport[3] = target->GetViewportHeight();
        }
        r.flipY = device.GetInputs().flipY;
        r.ambient = device.GetInputs().ambientColor.GetValue();
        r.clearColor = device.GetInputs().clearColor.GetValue();
        r.vertexSource = device.GetVertexSource();
        if (device.GetMaterial()) r.baseMap = device.GetMaterial()->GetBaseMap();
        for (int k = 0; k < 4; ++k) r.f[k] = call.f[k];
        if (call.details) r.details = *call.details;
        if (call.kind == GFXDrawCall::kDraw2DText && call.p0) r.text = static_cast<const char*>(call.p0);
        calls.push_back(r);
    }
    size_t Count(GFXDrawCall::Kind kind) const {
        size_t n = 0;
        for (const Recorded& r : calls) n += r.kind == kind;
        return n;
    }
    // Index of the first call of `kind` at or after `from`; -1 when none.
    int Find(GFXDrawCall::Kind kind, size_t from = 0) const {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].kind == kind) return int(i);
        return -1;
    }
    std::vector<Recorded> calls;
};

// Counts the warnings that contain a text.
class WarningCounter {
public:
    WarningCounter() {
        Warnings().clear();
        Log::SetWarningCallback([](int32_t, const char* text) { Warnings().push_back(text); });
    }
    ~WarningCounter() { Log::SetWarningCallback(nullptr); }
    size_t Count(const std::string& part) const {
        size_t n = 0;
        for (const std::string& w : Warnings()) n += w.find(part) != std::string::npos;
        return n;
    }
    static std::vector<std::string>& Warnings() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// A shadow manager that keeps the lists the renderer fills and draws nothing.
class RecordingShadows : public RendererShadowManager {
public:
    // The last one made (the renderer owns it).
    static inline RecordingShadows* pLast = nullptr;
    static RendererShadowManager* Create() { return pLast = new RecordingShadows(); }
    void SetRenderer(Renderer*) override {}
    ObjectList& GetReceivers() override { return receivers; }
    ObjectList& GetCasters() override { return casters; }
    ObjectList& GetShadowLights() override { return lights; }
    void SetCasterMinScreenSize(float) override {}
    void SetClipDistance(float) override {}
    void SetFadeDistance(float) override {}
    void PrepareDraw(Object*) override {}
    bool Draw(Object*) override { return false; }
    void SetEnabled(bool) override {}
    void EnableCascades(bool) override {}
    void SetCascadeCount(uint16_t) override {}
    void EnableSoftShadows(bool) override {}
    void SetPCFSampleCount(uint16_t) override {}
    void SetMapSize(uint16_t) override {}
    void EnableFixedResolution(bool) override {}
    ObjectList receivers, casters, lights;
};

class RendererFixture : public SceneTesting::SceneFixture {
protected:
    void SetUp() override {
        SceneTesting::SceneFixture::SetUp();
        TarvexTest::GLRecorder::Install("Recording vendor", "2.1", TarvexTest::GLRecorder::FullExtensions());
        previousDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        GFXDevice::Caps& c = device->GetCapsForUpdate();
        c.maxTextureUnits = 2;
        c.multitexture = true;
        c.rectangleTextures = true;
        c.minLineWidth = 1.0f;
        c.maxLineWidth = 8.0f;
        device->SetInitialized(true);
        MakeTarget(1024, 768);
        renderer = new Renderer(device);
        device->SetDrawObserver(&recorder);
        scene = scenes->GetScene("Frame");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        if (scene) scene->Release();
        delete renderer;
        device->SetDrawObserver(nullptr);
        device->SetRenderTarget(nullptr);
        if (target) target->Release();
        delete device;
        GFXDeviceContext::eDeviceDriver = previousDriver;
        SceneTesting::SceneFixture::TearDown();
    }
    void MakeTarget(uint16_t width, uint16_t height) {
        device->SetRenderTarget(nullptr);
        if (target) target->Release();
        target = nullptr;
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(device, nullptr, nullptr, width, height, &target));
        device->SetRenderTarget(target);
    }
    // A visible camera at `at` looking down -Z, made the active camera when asked.
    Object* AddCamera(bool active, const Vector3& at = Vector3(0, 0, 0)) {
        Object* camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        camera->Update(true);
        if (active) scene->SetActiveCamera(camera);
        return camera;
    }

    Testing::RecordingHardwareObjects hardware;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;
    Renderer* renderer = nullptr;
    Scene* scene = nullptr;
    DrawRecorder recorder;
    uint32_t previousDriver = 0;
};

}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
