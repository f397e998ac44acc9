// The frame of a scene on llvmpipe: a background texture, six coloured sky
// faces and fog, then a letterbox mask and a half fade, probed per view
// direction and compared with a stored golden image.
#include <cmath>
#include <set>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

// Renders a scene on a real GL device and judges it by pixels read back from the frame. SetUp
// starts the device, then the kernel, then builds a scene with six differently coloured sky faces
// and a renderer for it. The test turns the camera with Look, draws, reads the centre pixel and
// has FaceOf turn its colour into a face index. It then adds the mask and the fade to the same
// renderer and compares the last frame with the golden image.
class RendererLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    void SetUp() override {
        // Skipping leaves SetUp before the kernel, scene and renderer exist, but TearDown still
        // runs, so it has to cope with null pointers.
        if (!Start(128, 128, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        scene = Scene::GetFactory()->GetScene("Sky");
        ASSERT_NE(scene, nullptr);
        renderer = new Renderer(device);
        // The order matters: FaceOf returns the index a colour has in this table.
        const Texel colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
        for (uint32_t f = 0; f < 6; ++f) scene->SetSkyBoxFaceMap(f, MakeUniform(4, 4, colours[f]));
        scene->SetSkyBoxColor(0xFFFFFFFFu);
        scene->SetBackgroundTexture(MakeUniform(4, 4, {255, 255, 255, 255}));
        scene->GetEnvironment().fFogDensity = 0.02f;
        scene->GetEnvironment().iFogColor = 0x808080FFu;
        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);
    }
    void TearDown() override {
        // Undoes SetUp backwards: renderer, scene, kernel, and last the device in the base
        // fixture.
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (device) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    void Look(float yawDegrees, float pitchDegrees) {
        // A quaternion holds the sine and cosine of half the angle, so 90 degrees gives 0.7071 for
        // both. At least one angle is zero in each view used here, so the order of the product
        // does not affect them.
        const float y = yawDegrees * 0.5f * 3.14159265f / 180.0f, p = pitchDegrees * 0.5f * 3.14159265f / 180.0f;
        const Quaternion yaw(0, std::sin(y), 0, std::cos(y)), pitch(std::sin(p), 0, 0, std::cos(p));
        camera->GetTransform().SetRotation(yaw * pitch, kGlobalSpace);
        camera->Update(true);
    }
    Texel Centre() { return ReadPixel(frameWidth / 2, frameHeight / 2); }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    Object* camera = nullptr;
};

// The face a colour shows: the channels well above the darkest one.
int FaceOf(const Texel& t) {
    // Grey fog lifts the channels together, so each is compared with the darkest one. Red half
    // mixed with the fog is about (192, 64, 64): just red exceeds 64 + 40, the code is 4 and the
    // face 0. The darkest channel cannot exceed itself, so code 7 cannot occur and the default
    // case means plain grey.
    const int lo = std::min({t.r, t.g, t.b});
    const int code = (t.r > lo + 40) << 2 | (t.g > lo + 40) << 1 | (t.b > lo + 40);
    switch (code) {
        case 4: return 0;  // red
        case 2: return 1;  // green
        case 1: return 2;  // blue
        case 6: return 3;  // yellow
        case 3: return 4;  // cyan
        case 5: return 5;  // magenta
        default: return -1;
    }
}

TEST_F(RendererLlvmpipeTest, SkyFacesMaskAndFade) {
    // Each of the six view directions shows one face of its own.
    struct View {
        float yaw, pitch;
    };
    const View views[6] = {{0, 0}, {90, 0}, {180, 0}, {270, 0}, {0, 90}, {0, -90}};
    std::set<int> seen;
    int ahead = -1;
    for (const View& v : views) {
        Look(v.yaw, v.pitch);
        ASSERT_TRUE(renderer->DrawFrame(scene, true));
        const Texel c = Centre();
        const int face = FaceOf(c);
        EXPECT_NE(face, -1) << v.yaw << ", " << v.pitch << ": " << int(c.r) << " " << int(c.g) << " " << int(c.b);
        seen.insert(face);
        if (v.yaw == 0 && v.pitch == 0) ahead = face;
    }
    // Six different values for six views mean that no face showed twice. A -1 would count as a
    // value too, hence the separate check inside the loop.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(ahead, int(Scene::kFaceNegativeZ));  // the camera looks down -Z

    // Looking ahead with the letterbox and a half black fade.
    Look(0, 0);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    // Taken before the mask and fade are set, as the reference for the faded pixel.
    const Texel plain = Centre();
    renderer->GetEffectManager().SetMaskMode(1);
    renderer->GetEffectManager().SetFadeMode(1);
    renderer->GetEffectManager().SetFadeColor(GFXColor(0x000000FFu));
    renderer->GetEffectManager().SetFadeFactor(0.5f);
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const Texel faded = Centre();
    // A black fade of 0.5 halves each channel; the margin of 2 allows for rounding.
    EXPECT_NEAR(faded.r, plain.r / 2, 2);
    EXPECT_NEAR(faded.g, plain.g / 2, 2);
    EXPECT_NEAR(faded.b, plain.b / 2, 2);
    // Rows 2 and 125 of 128 lie equally far from the two edges, so both bars are probed. A sum of
    // 0 needs all three channels to be 0.
    for (int y : {2, frameHeight - 3}) {
        const Texel bar = ReadPixel(frameWidth / 2, y);
        EXPECT_EQ(bar.r + bar.g + bar.b, 0) << "bar row " << y;
    }
    const std::vector<uint8_t> frame = ReadFrame();
    TarvexTest::ExpectGoldenFrame(frame, frameWidth, frameHeight, "renderer_sky_mask_fade", 2, "bars and sky");
}

}  // namespace
