// The occlusion and reflection managers on llvmpipe's full path: a sphere
// behind an occluding wall is culled from the fifth frame while one beside
// the wall never is; a red cube over a horizontal mirror shows in the
// mirror's reflection map, which keeps its image while the camera is below
// the plane; the ocean with its reflection and refraction maps matches a
// stored golden image. Shapes are drawn by a plain slot of the test's own.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionMaps.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "Platform/Random/PlatformRandom.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"
#include "tests/EngineCore/LowLevel/Graphics/GoldenImage.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererLlvmpipeFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace {

// The visible shapes, each subset with its instance's material, depth on.
bool DrawShapes(Renderer& renderer, Object*, bool) {
    GFXDevice& d = *renderer.GetDevice();
    d.SetColorBufferAcces(true);
    d.SetDepthBufferAcces(true, true);
    d.GetInputs().fogEnabled = false;
    d.ResetMaterialOverrides();  // the material's own colours, not the device's defaults
    // The list is what is left after culling, the same one Listed searches, so a shape the
    // occlusion manager has hidden is not drawn here either.
    const auto& shapes = renderer.GetVisibleShapes();
    for (uint32_t i = 0; i < shapes.GetCount(); ++i) {
        Object* o = shapes[i];
        // The cast gives null for another kind of mesh instance; the mesh then stays null as well
        // and the shape is skipped instead of dereferenced.
        GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
        GFXMesh* mesh = instance ? instance->GetGFXMesh() : nullptr;
        if (!mesh) continue;
        d.SetModelMatrix(&o->GetTransform().GetGlobalMatrix(), &o->GetTransform().GetInverseGlobalMatrix());
        for (uint32_t s = 0; s < mesh->GetSubsetCount(); ++s) {
            GFXMeshSubset* subset = mesh->GetSubsetAt(s);
            // Subset s takes the material at the same index s, so an instance's materials have to
            // follow the order of its mesh's subsets.
            d.SetMaterial(static_cast<GFXMaterial*>(instance->GetMaterialAt(s)));
            d.SetPrimitiveType(subset->GetPrimitiveType());
            d.SetVertexSource(subset->GetVB());
            d.SetIndexSource(subset->GetIB());
            d.Draw(false, false, GFXDevice::kDrawPassFull, 1.0f, 0.0f, 1.0f);
        }
    }
    // Unbinding at the end keeps the device's current sources and material from naming objects
    // that TearDown releases later.
    d.SetVertexSource(nullptr);
    d.SetIndexSource(nullptr);
    d.SetMaterial(nullptr);
    return true;
}

// Each test calls Open first and skips when it returns false. The members stay null until Open
// reaches them, which is why TearDown must cope with a test that stopped early.
class RendererManagersLlvmpipeTest : public RendererLlvmpipeFixture {
protected:
    bool Open(int size) {
        if (!Start(size, size, true)) return false;
        StartKernel();
        // This check comes before the scene, renderer and meshes are created, so a skipped test
        // leaves only null members behind.
        if (!device->GetCaps().hardwareRendering || !device->GetCaps().occlusionQueries) return false;
        scene = Scene::GetFactory()->GetScene("Managers");
        renderer = new Renderer(device);
        renderer->SetPassSlot(Renderer::kSlotShapes, &DrawShapes);
        EXPECT_TRUE(GFXMesh::Create(&boxMesh));
        EXPECT_TRUE(GFXMeshGenerator::GetInstance().GenerateBox(boxMesh->CreateSubset(), Vector3(1, 1, 1),
                                                                 Vector3(0, 0, 0)));
        // The bounds are computed after the subset has been filled, because they have to enclose
        // its vertices.
        boxMesh->ComputeBoundingVolumes();
        EXPECT_TRUE(GFXMesh::Create(&sphereMesh));
        EXPECT_TRUE(
            GFXMeshGenerator::GetInstance().GenerateSphere(sphereMesh->CreateSubset(), Vector3(0, 0, 0), 1.0f, 8));
        sphereMesh->ComputeBoundingVolumes();
        return scene != nullptr;
    }
    // The renderer goes before the scene, and both go before the base fixture's teardown, since
    // the renderer was built on the fixture's device. Materials and meshes are released while the
    // scene's shapes still exist, so this order relies on the mesh instances holding references of
    // their own.
    void TearDown() override {
        for (GFXMaterial* m : materials) m->Release();
        materials.clear();
        if (boxMesh) boxMesh->Release();
        if (sphereMesh) sphereMesh->Release();
        boxMesh = sphereMesh = nullptr;
        delete renderer;
        renderer = nullptr;
        if (scene) scene->Release();
        scene = nullptr;
        RendererLlvmpipeFixture::TearDown();
    }
    GFXMaterial* Colour(uint32_t rgba) {
        GFXMaterial* m = nullptr;
        EXPECT_TRUE(GFXMaterial::Create(&m));
        m->oEmissive = GFXColor(rgba);
        // With the lit terms black and opaque, only the emissive colour reaches the image. The
        // pixel thresholds and the golden image then do not depend on any light.
        m->oAmbient = m->oDiffuse = m->oSpecular = GFXColor(0x000000FFu);
        m->SetUseFog(false);
        // The list keeps the reference obtained from Create until TearDown releases it.
        materials.push_back(m);
        return m;
    }
    Object* Shape(GFXMesh* mesh, uint32_t rgba, const Vector3& at, const Vector3& scale, uint32_t flags = 0) {
        Object* o = scene->CreateObject(Object::kTypeShape);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        GFXMeshInstance* instance = dynamic_cast<GFXMeshInstance*>(o->GetShapeAttributes()->GetMeshInstance());
        EXPECT_TRUE(instance && instance->SetMaterial(0, Colour(rgba)));
        // This replaces the instance's flags instead of adding to them, so the default of 0 leaves
        // none set.
        if (instance) instance->SetFlags(flags);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->GetTransform().SetScale(scale);
        // The update brings the global matrix in line with the new translation and scale before a
        // frame reads it.
        o->Update(true);
        return o;
    }
    Object* Camera(const Vector3& at, const Vector3& lookAt) {
        Object* camera = scene->CreateObject(Object::kTypeCamera);
        camera->SetFlags(camera->GetFlags() | Object::kFlagVisible);
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        // The position is made current first because Target aims from it in global space; the
        // second update then carries the new rotation into the matrices.
        camera->Update(true);
        camera->GetTransform().Target(lookAt, Vector3(0, 1, 0), 1.0f, kGlobalSpace);
        camera->Update(true);
        scene->SetActiveCamera(camera);
        return camera;
    }
    // One frame as the player draws it, then the buffer swap's wait.
    void DrawFrame() {
        renderer->DrawFrame(scene, true);
        // glFinish returns only when the GL has completed the frame, so the occlusion answers
        // asked for in it are ready for the next one. A late answer would move the frame in which
        // the sphere disappears.
        glDriver.glFinish();
    }
    // Compares by address against the list of the latest DrawFrame, so it has to be asked before
    // another frame is drawn.
    bool Listed(const Object* o) const {
        const auto& list = renderer->GetVisibleShapes();
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] == o) return true;
        return false;
    }
    // The map's colour texture read back through the frame buffer object.
    std::vector<uint8_t> ReadMap(GFXRenderMap* map) {
        GFXTexture* color = map->GetColorTexture();
        const int side = color ? color->GetWidth() : 0;
        // Four bytes per pixel of a square map, the width serving for both sides: 256 * 256 * 4 =
        // 262144 bytes.
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        // A map without a colour texture, or one that cannot be made the render target, gives an
        // empty vector, which callers can tell from a real image.
        if (!side || !device->EnableRenderToTexture(color, map->GetDepthTexture())) return {};
        glDriver.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glDriver.glReadPixels(0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The map stays the render target until the pixels are read, because glReadPixels reads
        // the frame buffer bound at that moment.
        device->DisableRenderToTexture();
        return pixels;
    }

    Scene* scene = nullptr;
    Renderer* renderer = nullptr;
    GFXMesh* boxMesh = nullptr;
    GFXMesh* sphereMesh = nullptr;
    // Holds one reference for each material made by Colour.
    std::vector<GFXMaterial*> materials;
};

TEST_F(RendererManagersLlvmpipeTest, SphereBehindTheWallIsCulledFromTheFifthFrame) {
    if (!Open(64)) GTEST_SKIP() << "no GL driver with hardware rendering and occlusion queries";
    Camera(Vector3(0, 0, 0), Vector3(0, 0, -1));
    // The hidden sphere spans about 0.05 to each side per unit of depth (1 / 20), while the wall
    // reaches about 0.3 (3 / 10), so the wall covers it fully. The occluder flag matters too: the
    // manager drops its counts in a frame without an occluder.
    Object* wall = Shape(boxMesh, 0x808080FFu, Vector3(0, 0, -10), Vector3(6, 20, 1), GFXMeshInstance::kFlagOccluder);
    Object* hidden = Shape(sphereMesh, 0xFF0000FFu, Vector3(0, 0, -20), Vector3(1, 1, 1));
    // The centre lies at 6 / 20 = 0.3 sideways per unit of depth, close to the wall's edge, so
    // part of this sphere is covered and its outer side stays in sight. Partial cover must not
    // count as occluded.
    Object* beside = Shape(sphereMesh, 0x00FF00FFu, Vector3(6, 0, -20), Vector3(1, 1, 1));
    for (int frame = 0; frame < 8; ++frame) {
        SCOPED_TRACE(frame);
        DrawFrame();
        EXPECT_TRUE(Listed(wall));
        // Frame 0 asks the first query, and the answers of frames 0 to 3 are read in frames 1 to
        // 4. The fourth occluded answer therefore arrives in frame 4, the first one without the
        // sphere.
        EXPECT_EQ(Listed(hidden), frame < 4);
        EXPECT_TRUE(Listed(beside)) << "a sphere in sight is never culled";
    }
    // One check after the loop is enough, since a GL error stays recorded until it is read.
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}

class MirrorTest : public RendererManagersLlvmpipeTest {
protected:
    Object* Mirror() {
        Object* o = scene->CreateObject(Object::kTypeReflector);
        o->SetFlags(o->GetFlags() | Object::kFlagVisible);
        o->SetRuntimeState(o->GetRuntimeState() | Object::kStateActive);
        Quaternion up;
        // A quarter turn lays the mirror flat at height 0, so a camera at y = 5 is mirrored to y =
        // -5.
        up.SetAngles(-3.14159265f / 2.0f, 0.0f, 0.0f);
        o->GetTransform().SetRotation(up, kGlobalSpace);
        o->GetTransform().SetScale(Vector3(10, 10, 10));
        o->Update(true);
        GFXRenderMap* map = nullptr;
        EXPECT_TRUE(GFXRenderMap::Create(&map));
        // The size is set before the first frame, when the map has no textures yet; the test later
        // checks that the colour texture came out 256 wide.
        map->SetDesiredWidth(256);
        map->SetDesiredHeight(256);
        o->GetReflectorAttributes()->SetReflectionRenderMap(map);
        // Drops the reference from Create. The test fetches the map from the reflector afterwards,
        // so the attributes must keep it alive.
        map->Release();
        return o;
    }
};

TEST_F(MirrorTest, RedCubeShowsInTheReflectionMap) {
    if (!Open(128)) GTEST_SKIP() << "no GL driver with hardware rendering";
    Object* camera = Camera(Vector3(0, 5, 10), Vector3(0, 0, 0));
    Object* mirror = Mirror();
    Shape(boxMesh, 0xFF0000FFu, Vector3(0, 2, 0), Vector3(2, 2, 2));
    DrawFrame();  // the copy path while the map has no depth texture yet
    DrawFrame();  // then straight into its textures
    GFXRenderMap* map = static_cast<GFXRenderMap*>(mirror->GetReflectorAttributes()->GetReflectionRenderMap());
    ASSERT_NE(map->GetColorTexture(), nullptr);
    ASSERT_EQ(map->GetColorTexture()->GetWidth(), 256);
    const std::vector<uint8_t> image = ReadMap(map);
    ASSERT_FALSE(image.empty());
    // Rows follow one another without padding, four bytes to a pixel: at(2, 253) starts at byte
    // (253 * 256 + 2) * 4 = 259080.
    auto at = [&](int x, int y) { return &image[(size_t(y) * 256 + x) * 4]; };
    // The mirrored camera looks up at the cube from (0, -5, 10): it fills the
    // middle of the image, the clear colour (black) the corners.
    int red = 0;
    for (int y = 96; y < 160; ++y)
        for (int x = 96; x < 160; ++x) red += at(x, y)[0] > 200 && at(x, y)[1] < 50 && at(x, y)[2] < 50;
    // The window holds 64 * 64 = 4096 pixels and more than 1024 must be red, which leaves room for
    // the cube's exact outline.
    EXPECT_GT(red, 64 * 64 / 4) << "the reflection of the cube";
    for (const uint8_t* corner : {at(2, 2), at(253, 2), at(2, 253), at(253, 253)})
        EXPECT_LT(int(corner[0]) + corner[1] + corner[2], 30);

    // Below the plane no pass runs and the map keeps its image.
    camera->GetTransform().SetTranslation(Vector3(0, -5, 10), kGlobalSpace);
    camera->Update(true);
    DrawFrame();
    // Every byte must match, so a clear or a redraw from the new camera position would show. A
    // failed read returns an empty vector and fails as well.
    EXPECT_EQ(ReadMap(map), image);
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(RendererManagersLlvmpipeTest, OceanWithItsMapsMatchesTheGolden) {
    if (!Open(128)) GTEST_SKIP() << "no GL driver with hardware rendering";
    // Seeding and setting the wind both come before CreateOcean, so that the ocean is built from
    // the same inputs on each run, as a stored image requires.
    Platform::PlatformRandom::SetSeed(7);
    SceneOcean& ocean = *scene->GetOcean();
    ocean.vWind = Vector2(5.0f, 2.0f);
    ASSERT_TRUE(scene->CreateOcean(64, 2.0f, 64.0f));
    Camera(Vector3(0.5f, 6.0f, 12.0f), Vector3(0.5f, 1.0f, 0.0f));
    Shape(boxMesh, 0xFF0000FFu, Vector3(0.5f, 3.0f, 0.0f), Vector3(2, 2, 2));
    scene->GetEnvironment().iBackgroundColor = 0x3060A0FFu;
    // A fixed time step instead of the clock keeps the waves the same from run to run.
    scene->UpdateOcean(1.0f);
    Object* reflector = scene->GetOceanReflector();
    ASSERT_NE(reflector, nullptr);
    ASSERT_NE(reflector->GetReflectorAttributes()->GetRefractionRenderMap(), nullptr) << "the program path";
    // The same colour as the scene's background, so that empty parts of the reflection agree with
    // the sky behind the ocean.
    reflector->GetReflectorAttributes()->oReflectionBackgroundColor = GFXColor(0x3060A0FFu);
    // Several frames are drawn so that the compared one does not depend on the first-frame path of
    // maps that have no textures yet.
    DrawFrame();
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(glDriver.glGetError(), GLenum(GL_NO_ERROR));
    TarvexTest::ExpectGoldenFrameClose(ReadFrame(), 128, 128, "renderer_ocean_reflections", 2.0, 16);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
