// What the shape package's overrides and joint poses change in a drawn frame:
// the renderer draws the host's scene on a device over the recording GL
// table, and a draw observer notes, for every draw, which subset's buffer it
// used, the override state the device had and the skinning matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GLRecorder.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ShapePackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// A snapshot of the device inputs at one draw. The values are copied because the device goes on to
// change its inputs for later draws, and the tests read them after the frame has ended.
struct ShapeDraw {
    const void* vertexSource;
    uint32_t diffuseOverride;
    const Resource* baseMapOverride;
    uint8_t baseMapOverrideKind;
    std::vector<Matrix44> skinning;  // the matrices the draw was given, copied
};

// Collects one ShapeDraw for each draw call the device reports. Since a new scene empties the
// list, it holds the draws of the latest scene, and a test that compares two frames must copy what
// it needs before drawing again.
class ShapeDraws : public GFXDrawObserver {
public:
    void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) override {
        if (call.kind == GFXDrawCall::kBeginScene) draws.clear();
        if (call.kind != GFXDrawCall::kDraw) return;
        const GFXDeviceInputDatas& in = device.GetInputs();
        // The vertex source identifies the subset later, in DrawnSubsets; the skinning list starts
        // empty and is filled below.
        ShapeDraw draw{device.GetVertexSource(), in.diffuseOverride.GetValue(), in.baseMapOverride,
                       in.baseMapOverrideKind, {}};
        // The device lists its matrices by pointer, so each is copied by value. A null entry
        // becomes a default matrix, which keeps the count and the positions equal to the device's
        // list.
        for (const Matrix44* m : in.skinningMatrices) draw.skinning.push_back(m ? *m : Matrix44());
        draws.push_back(draw);
    }
    std::vector<ShapeDraw> draws;
};

// Draws the fixture's scene with a real Renderer and GFXDevice while the GL calls go to a
// recorder. A test sets overrides by script, calls DrawFrame and then reads observer.draws, or the
// recorded GL calls, for what reached the device.
class ShapePackageDrawTest : public ShapePackageFixture {
protected:
    void SetUp() override {
        ShapePackageFixture::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // checked here before the scene is used.
        if (HasFatalFailure()) return;
        TarvexTest::GLRecorder::Install("Recording vendor", "2.1", TarvexTest::GLRecorder::FullExtensions());
        // The driver choice is a static shared by the whole process; it is kept here so that
        // TearDown can put it back for later tests.
        previousDriver = GFXDeviceContext::eDeviceDriver;
        GFXDeviceContext::eDeviceDriver = GFXDevice::kDriverOpenGL;
        device = new GFXDevice();
        device->SetDriver(GFXDevice::kDriverOpenGL);
        // The capabilities are filled in by hand and the device is then marked initialised, in
        // place of a start-up on a real context.
        GFXDevice::Caps& c = device->GetCapsForUpdate();
        c.maxTextureUnits = 2;
        c.multitexture = true;
        c.minLineWidth = 1.0f;
        c.maxLineWidth = 8.0f;
        device->SetInitialized(true);
        ASSERT_TRUE(GFXRenderTarget::CreateForContext(device, nullptr, nullptr, 640, 480, &target));
        device->SetRenderTarget(target);
        renderer = new Renderer(device);
        ASSERT_TRUE(static_cast<GFXPixelMap*>(Pix())->Resize(4, 4));
        device->SetDrawObserver(&observer);
        // A camera at z = 10 looking down -Z at the shape's three boxes.
        Object* camera = NewSceneObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(Vector3(2, 0, 10), kGlobalSpace);
        // Brings the camera up to date with the translation just set before it becomes the scene's
        // active camera; the shape gets the same update after its flag change.
        camera->Update(true);
        scene->SetActiveCamera(camera);
        Object* shape = testObjects.at(0);
        shape->SetFlags(shape->GetFlags() | Object::kFlagVisible);
        shape->Update(true);
    }
    // Runs even when SetUp stopped at a failed ASSERT, so device and target may still be null. The
    // renderer goes before the device it was built on, and the device lets go of the observer and
    // the target before it is deleted.
    void TearDown() override {
        delete renderer;
        if (device) {
            device->SetDrawObserver(nullptr);
            device->SetRenderTarget(nullptr);
        }
        if (target) target->Release();
        delete device;
        GFXDeviceContext::eDeviceDriver = previousDriver;
        ShapePackageFixture::TearDown();
    }
    // The subset each draw of the frame used, -1 for another buffer.
    std::vector<int> DrawnSubsets() const {
        std::vector<int> out;
        for (const ShapeDraw& d : observer.draws) {
            int found = -1;
            for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
                if (d.vertexSource == mesh->GetSubsetAt(i)->GetVB() ||
                    d.vertexSource == Instance(1)->GetRuntimeInterleavedVB(i))
                    found = int(i);
            out.push_back(found);
        }
        return out;
    }

    Testing::RecordingHardwareObjects hardware;
    GFXDevice* device = nullptr;
    GFXRenderTarget* target = nullptr;
    Renderer* renderer = nullptr;
    ShapeDraws observer;
    uint32_t previousDriver = 0;
};

TEST_F(ShapePackageDrawTest, OverridesReachTheDeviceForTheirSubsetAlone) {
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialDiffuse(host.object(1), 1, 1, 0.5, 0, 1)")) << lastError;
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 2, 'Pix', shape.kMapTypePixelMap)"))
        << lastError;
    // Drops the calls recorded so far, so that the glBindTexture found below must come from this
    // frame.
    TarvexTest::GLRecorder::ClearCalls();
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<int> subsets = DrawnSubsets();
    ASSERT_EQ(subsets.size(), 3u);
    for (size_t d = 0; d < subsets.size(); ++d) {
        SCOPED_TRACE(subsets[d]);
        const ShapeDraw& draw = observer.draws[d];
        // The diffuse (1, 0.5, 0, 1) packs to FF, 7F, 00, FF. Zero stands for no override, so an
        // override left over from the previous subset's draw would fail here.
        EXPECT_EQ(draw.diffuseOverride, subsets[d] == 1 ? 0xFF7F00FFu : 0u);
        EXPECT_EQ(draw.baseMapOverride, subsets[d] == 2 ? Pix() : nullptr);
        EXPECT_EQ(draw.baseMapOverrideKind, subsets[d] == 2 ? uint32_t(GFXMeshInstance::kMapPixelMap) : 0u);
    }
    // The loop above would also accept a frame in which neither overridden subset was recognised,
    // so both have to be found among the draws.
    EXPECT_NE(std::find(subsets.begin(), subsets.end(), 1), subsets.end());
    EXPECT_NE(std::find(subsets.begin(), subsets.end(), 2), subsets.end());
    // The pixel map's own texture was bound for it.
    const GFXTexture* texture = static_cast<GFXPixelMap*>(Pix())->GetTexture();
    ASSERT_NE(texture, nullptr);
    // Texture name 0 means no texture in GL, so a zero handle would let an ordinary unbind match
    // in the search below.
    ASSERT_NE(texture->GetDeviceHandle(), 0u);
    bool bound = false;
    for (const TarvexTest::GLCall& call : TarvexTest::GLRecorder::CallsNamed({"glBindTexture"}))
        bound = bound || (call.args.size() == 2 && call.args[1] == double(texture->GetDeviceHandle()));
    EXPECT_TRUE(bound);
}

// A joint override reaches the skinning matrices of the skinned shape's draw.
TEST_F(ShapePackageDrawTest, AJointOverrideChangesTheSkinningMatrices) {
    MakeSkinnedMesh();
    // An ASSERT inside MakeSkinnedMesh ends just that helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    Object* skinned = NewSceneObject(Object::kTypeShape);  // host.object(7)
    ASSERT_TRUE(skinned->GetShapeAttributes()->CreateMeshInstance(skinnedMesh));
    // Hides the box shape so that its draws do not mix with those of the skinned one.
    testObjects.at(0)->SetFlags(testObjects.at(0)->GetFlags() & ~uint32_t(Object::kFlagVisible));
    skinned->SetFlags(skinned->GetFlags() | Object::kFlagVisible);
    skinned->Update(true);
    // Picks out the draws that were given exactly one matrix; each frame must have one such draw,
    // which the test takes as the hand's.
    auto handMatrix = [&]() {
        std::vector<Matrix44> found;
        for (const ShapeDraw& d : observer.draws)
            if (d.skinning.size() == 1) found.push_back(d.skinning[0]);
        return found;
    };
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    // This copy must be made before the next DrawFrame, because the new scene clears the
    // observer's list.
    const std::vector<Matrix44> before = handMatrix();
    ASSERT_EQ(before.size(), 1u);
    ASSERT_TRUE(Run("shape.overrideSkeletonJointRotation(host.object(7), 'hand', 0, 0, 90, 2, 1)")) << lastError;
    ASSERT_TRUE(renderer->DrawFrame(scene, true));
    const std::vector<Matrix44> after = handMatrix();
    ASSERT_EQ(after.size(), 1u);
    // The bytes must differ at all; the check after it measures the turn. A quarter turn about Z
    // puts 1 and -1 in the two off-diagonal cells, so their absolute values add up to 2, whichever
    // way the turn goes and whether rows or columns hold the axes.
    EXPECT_NE(std::memcmp(before[0].m, after[0].m, sizeof before[0].m), 0);
    // A quarter turn about Z moves the hand's X axis onto the Y axis.
    EXPECT_NEAR(std::fabs(after[0].m[0][1]) + std::fabs(after[0].m[1][0]), 2.0f, 1e-4f);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
