// The object gizmos on llvmpipe's full path: a camera high above a black
// ground looking down sees one gizmo of each kind, every object selected
// (opaque): a camera (grey), a helper box (yellow), a point light (orange
// ball and rings), an active sphere sensor (magenta), a group (green) and a
// sphere emitter (blue rings), plus a reflector's outline (blue) lying flat.
// With TVX_WRITE_SCREENSHOT set to a path the frame is written there (TGA).
#include <cmath>
#include <cstdlib>
#include <functional>

#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionOverlayLlvmpipeSupport.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

class RendererEditionGizmosLlvmpipeTest : public OverlayTesting::OverlayLlvmpipeFixture {
protected:
    void SetUp() override {
        OverlayLlvmpipeFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
        camera->GetTransform().SetTranslation(Vector3(0, 12, 0), kGlobalSpace);
        const float h = std::sqrt(0.5f);
        camera->GetTransform().SetRotation(Quaternion(h, 0, 0, h), kGlobalSpace);  // looking down
        camera->Update(true);
    }
    void TearDown() override {
        if (system) system->Release();
        OverlayLlvmpipeFixture::TearDown();
    }
    // A selected, visible object of `type` on the ground at `at`.
    Object* Add(uint32_t type, const Vector3& at) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        if (type == Object::kTypeLight) o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
        if (type == Object::kTypeSensor) {
            uint32_t i = 0;
            EXPECT_TRUE(o->GetSensorAttributes()->CreateSensor(i));
            o->GetSensorAttributes()->SetSensorLocalSphereAt(i, Sphere(Vector3(0, 0, 0), 1.0f));
        }
        if (type == Object::kTypeSfx) EXPECT_NE(o->GetSfxAttributes()->CreateParticleEmitter(system), nullptr);
        if (type == Object::kTypeReflector) {
            const float h = std::sqrt(0.5f);
            o->GetTransform().SetRotation(Quaternion(-h, 0, 0, h), kGlobalSpace);  // flat on the ground
        }
        o->Update(true);
        editor->ToggleObjectSelection(o);
        return o;
    }

    GFXParticleSystem* system = nullptr;
};

TEST_F(RendererEditionGizmosLlvmpipeTest, OneGizmoOfEachKind) {
    editor->SetDisplayFilter(0xFFFFFFFFu & ~(SceneEditionManager::kShowGrid | SceneEditionManager::kShowAxisCross |
                                             SceneEditionManager::kShowBounds));
    ASSERT_TRUE(GFXParticleSystem::Create(&system));
    system->SetEmitterType(GFXParticleSystem::kEmitterSphere);
    system->SetEmitterParam(1, 1.0f);
    Add(Object::kTypeCamera, Vector3(-3, 0, -3));
    Add(Object::kTypeNone, Vector3(0, 0, -3));
    Add(Object::kTypeLight, Vector3(3, 0, -3));  // range 1
    Add(Object::kTypeSensor, Vector3(-3, 0, 2));
    Add(Object::kTypeGroup, Vector3(0, 0, 2));
    Add(Object::kTypeSfx, Vector3(3, 0, 2));
    Add(Object::kTypeReflector, Vector3(0, 0, 0));
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* path = std::getenv("TVX_WRITE_SCREENSHOT"))
        EXPECT_TRUE(TarvexTest::WriteGoldenTGA(path, frame, kSize, kSize));

    struct Spot {
        Vector3 at;
        std::function<bool(const Texel&)> test;
    };
    const Spot spots[] = {
        {{-3, 0, -3}, [](const Texel& t) { return t.r > 30 && std::abs(t.r - t.g) < 12 && std::abs(t.r - t.b) < 12; }},
        {{0, 0, -3}, [](const Texel& t) { return t.r > 100 && t.g > 100 && t.b < 50; }},
        {{3, 0, -3}, [](const Texel& t) { return t.r > 100 && t.g > 40 && t.g < t.r - 30 && t.b < 40; }},
        {{-2, 0, 2}, [](const Texel& t) { return t.r > 80 && t.b > 80 && t.g < 40; }},  // on the sensor's ring
        {{0, 0, 2}, [](const Texel& t) { return t.g > 60 && t.r < 40 && t.b < 40; }},
        {{4, 0, 2}, [](const Texel& t) { return t.b > 80 && t.r < 40 && t.g < 40; }},  // on the emitter's ring
        {{0, 0, 1}, [](const Texel& t) { return t.b > 150 && t.r < 80; }},             // the reflector's edge
    };
    for (size_t i = 0; i < sizeof spots / sizeof spots[0]; ++i) EXPECT_TRUE(Near(spots[i].at, spots[i].test)) << i;
    // Between the gizmos the ground stays black.
    int x = 0, y = 0;
    Project(Vector3(-1.5f, 0, -0.5f), x, y);
    EXPECT_LT(ReadPixel(x, y).r + ReadPixel(x, y).g + ReadPixel(x, y).b, 20);
}

}  // namespace
