// Support for the editor overlay tests on llvmpipe: an editor-mode kernel on
// a 128x128 GL device, one scene with its renderer and overlay, an active
// camera at the origin looking down -Z (tests move it), and the pixel where
// the camera sees a world point.
#pragma once

#include <functional>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace OverlayTesting {

class OverlayLlvmpipeFixture : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kSize = 128;
    void SetUp() override {
        if (!Start(kSize, kSize, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModeEditor));
        scene = Scene::GetFactory()->GetScene("Overlay");
        ASSERT_NE(scene, nullptr);
        renderer = new Renderer(device);
        overlay = dynamic_cast<RendererEditionOverlay*>(renderer->GetEditionManager());
        ASSERT_NE(overlay, nullptr);
        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        editor = scene->GetEditionManager();
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override {
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (device) {
            device->SetDefaultFont(nullptr);
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    // The pixel where the camera sees a world point.
    void Project(const Vector3& p, int& x, int& y) const {
        const Vector3 s = camera->GetCameraAttributes()->mViewProjection.TransformVector44(p);
        x = int((s.x * 0.5f + 0.5f) * kSize);
        y = int((s.y * 0.5f + 0.5f) * kSize);
    }
    // Whether a pixel within two of (x, y) passes the test.
    bool Near(int x, int y, const std::function<bool(const TarvexTest::Texel&)>& test) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (test(ReadPixel(x + dx, y + dy))) return true;
        return false;
    }
    bool Near(const Vector3& p, const std::function<bool(const TarvexTest::Texel&)>& test) {
        int x = 0, y = 0;
        Project(p, x, y);
        return Near(x, y, test);
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    RendererEditionOverlay* overlay = nullptr;
    SceneEditionManager* editor = nullptr;
    Object* camera = nullptr;
};

}  // namespace OverlayTesting
}  // namespace EngineCore
}  // namespace Tarvex
