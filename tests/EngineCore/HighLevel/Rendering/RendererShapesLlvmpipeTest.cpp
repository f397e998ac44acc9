// 1,000 small cubes on llvmpipe under one directional and one point light:
// half of them lit (drawn one by one), half flat-coloured (batched), drawn
// with batching on and off. Both frames must match each other and a stored
// golden image within a mean of 2 levels and no channel off by more than 16.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDrawObserver.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "EngineCore/LowLevel/Graphics/LlvmpipeDeviceFixture.h"

namespace {

using namespace Tarvex::EngineCore;
using TarvexTest::Texel;

// Counts only real draws: the comparison adds 1 for kDraw and 0 for other call kinds. Draw() makes
// a fresh counter for each frame, so the count starts at zero.
class DrawCounter : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice&, const GFXDrawCall& call) override { draws += call.kind == GFXDrawCall::kDraw; }
    int draws = 0;
};

// A cube of 8 smooth-shaded corners and 36 indices: small enough to batch.
GFXMesh* MakeCube(float half) {
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(&mesh)) return nullptr;
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vb = nullptr;
    GFXIndexBuffer* ib = nullptr;
    GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, 8, &vb);
    GFXIndexBuffer::Create(2, 0, 36, &ib);
    vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0);
    // Each corner normal points along the cube's diagonal. Three components of 1/sqrt(3) give unit
    // length, as 3 * 1/3 = 1.
    const float n = 1.0f / std::sqrt(3.0f);
    for (int c = 0; c < 8; ++c) {
        // The bits of c choose the signs: c = 5 (binary 101) is +x, -y, +z. The index list below
        // relies on this numbering.
        const float sx = c & 1 ? 1.0f : -1.0f, sy = c & 2 ? 1.0f : -1.0f, sz = c & 4 ? 1.0f : -1.0f;
        // Position, normal and a zero texture coordinate, in the order of kFormatPNT0.
        const float v[8] = {sx * half, sy * half, sz * half, sx * n, sy * n, sz * n, 0.0f, 0.0f};
        std::memcpy(vb->GetLockedData() + c * sizeof v, v, sizeof v);
    }
    vb->Unlock();
    // Six indices per face, every triangle counter-clockwise seen from outside. The first, 0 2 1,
    // lies on the z = -half face and its normal points to -z.
    const uint16_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0);
    std::memcpy(ib->GetLockedData(), faces, sizeof faces);
    ib->Unlock();
    subset->SetVB(vb);
    subset->SetIB(ib);
    // The local references end here; from now on the buffers are reached through the subset, which
    // the bounds below still need.
    vb->Release();
    ib->Release();
    // Bounds are computed last because the positions must already be in the vertex buffer.
    subset->ComputeBoundingBox();
    mesh->ComputeBoundingVolumes();
    return mesh;
}

class RendererShapesLlvmpipeTest : public TarvexTest::LlvmpipeDeviceFixture {
protected:
    void SetUp() override {
        // The skip returns from SetUp with the pointers below still null, yet gtest still runs
        // TearDown, which is why that checks them.
        if (!Start(128, 128, true)) GTEST_SKIP() << "no GL driver";
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        ASSERT_TRUE(k.Init(Kernel::kModePlayer));
        scene = Scene::GetFactory()->GetScene("Cubes");
        ASSERT_NE(scene, nullptr);
        scene->GetEnvironment().iBackgroundColor = 0x000000FFu;
        scene->GetEnvironment().iAmbientColor = 0x202020FFu;
        renderer = new Renderer(device);
        camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        scene->SetActiveCamera(camera);

        ASSERT_TRUE(GFXMaterial::Create(&flat));
        // 0xC83232 is 200, 50, 50, so red leads by 150 and clears the margin of 60 in the pixel
        // count. Without dynamic lighting these cubes can be batched.
        flat->oEmissive = flat->oAmbient = flat->oDiffuse = GFXColor(0xC83232FFu);
        ASSERT_TRUE(GFXMaterial::Create(&lit));
        lit->oEmissive = GFXColor(0x000000FFu);
        lit->oAmbient = lit->oDiffuse = GFXColor(0x808080FFu);
        // Receiving dynamic light keeps these cubes out of batches, so each costs a draw in both
        // modes.
        lit->SetDynLightingReceiver(true);
        cube = MakeCube(0.2f);
        ASSERT_NE(cube, nullptr);
        // A 10 x 10 x 10 grid in front of the camera: three lit layers ahead of
        // seven flat ones, so the sorted list holds long runs of one material.
        for (int k = 0; k < 10; ++k)
            for (int j = 0; j < 10; ++j)
                for (int i = 0; i < 10; ++i) {
                    Object* o = scene->CreateObject(Object::kTypeShape);
                    o->SetFlags(o->GetFlags() | Object::kFlagVisible);
                    ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(cube));
                    GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
                    // k = 0 to 2 gives 300 lit cubes, and the remaining seven layers give 700 flat
                    // ones.
                    ASSERT_TRUE(instance->SetMaterial(0, k < 3 ? lit : flat));
                    // x and y run from -3.6 to 3.6, z from -10 to -23.5. A step of 0.8 against an
                    // edge of 0.4 leaves gaps through which the deeper red layers show.
                    o->GetTransform().SetTranslation(Vector3(-3.6f + 0.8f * i, -3.6f + 0.8f * j, -10.0f - 1.5f * k),
                                                     kGlobalSpace);
                }
        Light(ObjectLightAttributes::kTypeDirectional, Vector3(0, 0, 0), 0x606060FFu, 1.0f);
        // With range 3 the light at z = -9 reaches the layers at -10 and -11.5 but not the third
        // lit one at -13, which is 4 away. Its x and y put the blue in the upper right.
        Light(ObjectLightAttributes::kTypePoint, Vector3(1.6f, 1.6f, -9.0f), 0x0000FFFFu, 3.0f);
    }
    void TearDown() override {
        // The renderer goes first, while the scene and device it works with still exist.
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        if (flat) flat->Release();
        if (lit) lit->Release();
        if (cube) cube->Release();
        // Without a device SetUp stopped before the kernel was initialised, so there is nothing to
        // shut down. The base TearDown comes last.
        if (device) {
            Kernel::GetInstance()->Shutdown();
            Log::Init();
        }
        TarvexTest::LlvmpipeDeviceFixture::TearDown();
    }
    void Light(ObjectLightAttributes::LightType type, const Vector3& at, uint32_t colour, float range) {
        Object* o = scene->CreateObject(Object::kTypeLight);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        ObjectLightAttributes& l = *o->GetLightAttributes();
        l.SetType(type);
        // Assigns the flags outright, so whatever the new light had before is replaced.
        l.iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagActive;
        l.fRange = range;
        l.oColor = GFXColor(colour);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
    }
    // Draws one frame; answers the number of device draws.
    int Draw(bool batching) {
        renderer->SetBatchingEnabled(batching);
        DrawCounter counter;
        device->SetDrawObserver(&counter);
        EXPECT_TRUE(renderer->DrawFrame(scene, true));
        // The counter lives on this stack frame, so the device must drop it before the return.
        device->SetDrawObserver(nullptr);
        return counter.draws;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    // Created by the scene; TearDown does not release it separately.
    Object* camera = nullptr;
    GFXMaterial* flat = nullptr;
    GFXMaterial* lit = nullptr;
    GFXMesh* cube = nullptr;
};

// Mean and largest channel difference of two frames.
void Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, double& mean, int& largest) {
    double sum = 0.0;
    largest = 0;
    // b must hold at least as many bytes as a, since a's size alone bounds the loop. Every channel
    // counts, alpha included.
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        sum += d;
        largest = std::max(largest, d);
    }
    // Empty input yields a mean of 0 rather than a division by zero.
    mean = a.empty() ? 0.0 : sum / double(a.size());
}

TEST_F(RendererShapesLlvmpipeTest, ThousandCubesWithAndWithoutBatching) {
    const int unbatched = Draw(false);
    // Copied out before the second Draw replaces the picture.
    const std::vector<uint8_t> plain = ReadFrame();
    const int batched = Draw(true);
    const std::vector<uint8_t> merged = ReadFrame();
    EXPECT_GE(unbatched, 1000);  // every visible cube alone
    // Only the 700 flat cubes can merge, so the 300 lit ones remain as single draws and the saving
    // has to come from the flat layers.
    EXPECT_LT(batched, unbatched - 300);

    // Grey lit cubes in front, blue where the point light reaches them (upper
    // right), and the flat red cubes between them.
    const Texel upperRight = ReadPixel(frameWidth * 3 / 4 + 2, frameHeight * 3 / 4 + 2);
    // In a 128 pixel frame the two samples are (98, 98) and (30, 30).
    const Texel lowerLeft = ReadPixel(frameWidth / 4 - 2, frameHeight / 4 - 2);
    EXPECT_GE(upperRight.b, lowerLeft.b);
    int red = 0, grey = 0, blue = 0;
    for (size_t i = 0; i < merged.size(); i += 4) {
        const int r = merged[i], g = merged[i + 1], b = merged[i + 2];
        // The three classes cannot overlap: red and blue need a channel gap of over 40, grey one
        // below 8. The black background fails grey's r > 40.
        red += r > g + 60 && r > b + 60;
        grey += r > 40 && std::abs(r - g) < 8 && std::abs(r - b) < 8;
        blue += b > r + 40;
    }
    EXPECT_GT(blue, 100);
    EXPECT_GT(red, 300);
    EXPECT_GT(grey, 300);

    double mean = 0.0;
    int largest = 0;
    Compare(plain, merged, mean, largest);
    EXPECT_LE(mean, 2.0);
    EXPECT_LE(largest, 16);

    const std::string path = std::string(TVX_SOURCE_DIR) + "/tests/data/golden/renderer_thousand_cubes.tga";
    // With this variable set the batched frame becomes the new golden image and the test ends
    // before comparing with it.
    if (std::getenv("TVX_WRITE_GOLDEN")) {
        ASSERT_TRUE(TarvexTest::WriteGoldenTGA(path, merged, frameWidth, frameHeight));
        return;
    }
    std::vector<uint8_t> golden;
    ASSERT_TRUE(TarvexTest::ReadGoldenTGA(path, golden, frameWidth, frameHeight)) << path;
    for (const std::vector<uint8_t>* frame : {&plain, &merged}) {
        Compare(*frame, golden, mean, largest);
        EXPECT_LE(mean, 2.0);
        EXPECT_LE(largest, 16);
    }
    // After the loop mean and largest belong to merged, the frame that is written out here.
    if (mean > 2.0 || largest > 16)
        TarvexTest::WriteGoldenTGA(std::string(TVX_BUILD_DIR) + "/renderer_thousand_cubes_actual.tga", merged,
                                   frameWidth, frameHeight);
}

}  // namespace
