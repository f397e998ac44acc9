// The editor overlay on llvmpipe's full path: a camera high above the ground
// looking down sees the grid with its coloured axes, a selected box's
// wireframe (green: it is the last selected), a patch filled by 1,000 queued
// green lines and the info box at the bottom. Pixels are checked where the camera projects known points.
// With TVX_WRITE_SCREENSHOT set to a path the frame is written there (TGA).
#include <cmath>
#include <cstdlib>
#include <functional>

#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

class RendererEditionOverlayLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    static constexpr int kSize = 128;
    void SetUp() override {
        if (!Start(kSize, kSize, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModeEditor));
        scene = Scene::GetFactory()->GetScene("Overlay");
        ASSERT_NE(scene, nullptr);
        scene->GetEnvironment().iBackgroundColor = 0x404040FFu;
        renderer = new Renderer(device);
        overlay = dynamic_cast<RendererEditionOverlay*>(renderer->GetEditionManager());
        ASSERT_NE(overlay, nullptr);
        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(Vector3(0, 12, 0), kGlobalSpace);
        const float h = std::sqrt(0.5f);
        camera->GetTransform().SetRotation(Quaternion(h, 0, 0, h), kGlobalSpace);  // looking down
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
        if (mesh) mesh->Release();
        if (font) font->Release();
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
    bool Near(int x, int y, const std::function<bool(const Texel&)>& test) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (test(ReadPixel(x + dx, y + dy))) return true;
        return false;
    }
    // A font drawn by the test: every glyph a filled box.
    void UseFont() {
        GFXTexture* texture = MakeUniform(64, 64, Texel{255, 255, 255, 255});
        ASSERT_TRUE(GFXFont::Create(&font));
        font->SetTexture(texture);
        for (int g = 0; g < 256; ++g) font->SetGlyphWidth(uint8_t(g), 0.6f);
        device->SetDefaultFont(font);
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    RendererEditionOverlay* overlay = nullptr;
    SceneEditionManager* editor = nullptr;
    Object* camera = nullptr;
    GFXMesh* mesh = nullptr;
    GFXFont* font = nullptr;
};

TEST_F(RendererEditionOverlayLlvmpipeTest, GridSelectionQueuedLinesAndInfoBox) {
    UseFont();
    editor->SetDisplayFilter(SceneEditionManager::kShowGrid | SceneEditionManager::kShowGridAxes);
    editor->SetGridCellSize(1.0f);
    editor->SetGridCellCount(8);
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    ASSERT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(mesh->CreateSubset(), Vector3(2, 2, 2), Vector3()));
    mesh->ComputeBoundingVolumes();
    Object* box = scene->CreateObject(Object::kTypeShape);
    ASSERT_TRUE(box->GetShapeAttributes()->CreateMeshInstance(mesh));
    box->GetTransform().SetTranslation(Vector3(3, 0, 3), kGlobalSpace);
    box->Update(true);
    editor->ToggleObjectSelection(box);
    editor->SetInfoBoxText(Tarvex::EngineCore::String("Saving"));
    // A patch over x -4..-2, z -4..-2 filled by lines along X.
    for (int i = 0; i < 1000; ++i) {
        const float z = -4.0f + 2.0f * float(i) / 999.0f;
        overlay->QueryDraw3DLine(Vector3(-4, 0, z), Vector3(-2, 0, z), GFXColor(0x00FF00FFu));
    }
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);
    const std::vector<uint8_t> frame = ReadFrame();
    if (const char* path = std::getenv("TVX_WRITE_SCREENSHOT"))
        EXPECT_TRUE(TarvexTest::WriteGoldenTGA(path, frame, kSize, kSize));

    int x = 0, y = 0;
    Project(Vector3(-3, 0, -3), x, y);  // inside the patch of lines
    const Texel patch = ReadPixel(x, y);
    EXPECT_GT(patch.g, 200);
    EXPECT_LT(patch.r, 60);
    Project(Vector3(2.5f, 0, 0), x, y);  // on the X axis, clear of the box
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.r > 150 && t.g < 80 && t.b < 80; }));
    Project(Vector3(0, 0, 2.5f), x, y);  // on the Z axis
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.b > 150 && t.r < 80 && t.g < 80; }));
    // The middle of an edge of the box's top, in the last selected object's green.
    Project(Vector3(3, 1, 4), x, y);
    EXPECT_TRUE(Near(x, y, [](const Texel& t) { return t.g > t.r + 60 && t.g > t.b + 30; }));
    Project(Vector3(-4.5f, 0, 4.5f), x, y);  // bare ground between grid lines
    const Texel ground = ReadPixel(x, y);
    EXPECT_NEAR(ground.r, 0x40, 8);
    // The info box (y -0.8..-0.6) darkens what is under it; the text is white.
    const Texel under = ReadPixel(kSize / 2 - 40, int(kSize * 0.15f));
    EXPECT_LT(under.r, 0x38);
    int white = 0;
    for (int px = 30; px < 98; ++px) white += ReadPixel(px, int(kSize * 0.15f)).r > 200;
    EXPECT_GT(white, 3);
}

// One gizmo of each kind on a black ground, every object selected (opaque):
// a camera (dark grey), a helper box (yellow), a point light (orange ball and
// rings), an active sphere sensor (magenta), a group (green) and a sphere
// emitter (blue rings), plus a reflector's outline (blue) lying flat.
TEST_F(RendererEditionOverlayLlvmpipeTest, OneGizmoOfEachKind) {
    scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
    editor->SetDisplayFilter(0xFFFFFFFFu & ~(SceneEditionManager::kShowGrid | SceneEditionManager::kShowAxisCross |
                                             SceneEditionManager::kShowBounds));
    GFXParticleSystem* system = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&system));
    system->SetEmitterType(GFXParticleSystem::kEmitterSphere);
    system->SetEmitterParam(1, 1.0f);
    auto add = [&](uint32_t type, const Vector3& at) {
        Object* o = scene->CreateObject(type);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        if (type == Object::kTypeLight) {
            o->GetLightAttributes()->SetType(ObjectLightAttributes::kTypePoint);
            o->GetLightAttributes()->fRange = 1.0f;
        }
        if (type == Object::kTypeSensor) {
            uint32_t i = 0;
            EXPECT_TRUE(o->GetSensorAttributes()->CreateSensor(i));
            o->GetSensorAttributes()->SetSensorLocalSphereAt(i, Sphere(Vector3(0, 0, 0), 1.0f));
        }
        if (type == Object::kTypeSfx) EXPECT_NE(o->GetSfxAttributes()->CreateParticleEmitter(system), nullptr);
        if (type == Object::kTypeReflector) {
            const float h = std::sqrt(0.5f);
            o->GetTransform().SetRotation(Quaternion(-h, 0, 0, h), kGlobalSpace);  // flat on the ground
            o->GetTransform().SetScale(Vector3(1, 1, 1));
        }
        o->Update(true);
        editor->ToggleObjectSelection(o);
        return o;
    };
    add(Object::kTypeCamera, Vector3(-3, 0, -3));
    add(Object::kTypeNone, Vector3(0, 0, -3));
    add(Object::kTypeLight, Vector3(3, 0, -3));
    add(Object::kTypeSensor, Vector3(-3, 0, 2));
    add(Object::kTypeGroup, Vector3(0, 0, 2));
    add(Object::kTypeSfx, Vector3(3, 0, 2));
    add(Object::kTypeReflector, Vector3(0, 0, 0));
    system->Release();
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
        {{-2, 0, 2}, [](const Texel& t) { return t.r > 80 && t.b > 80 && t.g < 40; }},
        {{0, 0, 2}, [](const Texel& t) { return t.g > 60 && t.r < 40 && t.b < 40; }},
        {{4, 0, 2}, [](const Texel& t) { return t.b > 80 && t.r < 40 && t.g < 40; }},
        {{0, 0, 1}, [](const Texel& t) { return t.b > 150 && t.r < 80; }},
    };
    for (size_t i = 0; i < sizeof spots / sizeof spots[0]; ++i) {
        int x = 0, y = 0;
        Project(spots[i].at, x, y);
        EXPECT_TRUE(Near(x, y, spots[i].test)) << "spot " << i;
    }
}

}  // namespace
