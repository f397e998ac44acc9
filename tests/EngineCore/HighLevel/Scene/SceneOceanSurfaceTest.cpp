// The ocean's surface in a scene: the mesh, buffers, reflector and normal map
// that creation makes on each path, the update copying the simulation into
// the vertex buffer, the re-creation when the device's programs are switched
// off, and the section's exists byte making or not making the surface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

using VB = GFXVertexBuffer;

// The fixture owns one scene reference, taken in SetUp and given back in TearDown. The accessors
// fetch the mesh and reflector from the scene on each call, because CreateOcean and UpdateOcean
// can replace them. A pointer kept across such a call may belong to the old surface.
class SceneOceanSurfaceTest : public SceneFixture {
protected:
    // The base class runs first, since `scenes` comes from it.
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Sea");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override {
        // The scene goes back before the base class takes down what it was made from, the reverse
        // of SetUp.
        scene->Release();
        SceneFixture::TearDown();
    }
    Testing::TestGraphicsDevice& Device() { return *Testing::TestGraphicsDevice::pLast; }
    // Null stands for a missing instance, a missing mesh or a subset count other than one, so a
    // single null check in a test covers all three.
    GFXMeshSubset* Subset() {
        GFXMeshInstance* instance = scene->GetOceanMeshInstance();
        if (!instance || !instance->GetGFXMesh() || instance->GetGFXMesh()->GetSubsetCount() != 1) return nullptr;
        return instance->GetGFXMesh()->GetSubsetAt(0);
    }
    ObjectReflectorAttributes* Reflector() {
        Object* o = scene->GetOceanReflector();
        return o ? o->GetReflectorAttributes() : nullptr;
    }
    // The float at `offset` of vertex `v` of the surface's vertex buffer.
    float VertexFloat(uint32_t v, int8_t offset) {
        // Neither the subset nor its buffer is checked here, so a test must have a surface before
        // it calls this.
        const VB* vb = Subset()->GetVB();
        float f;
        // The copy avoids reading a float through a byte pointer. Widening `v` first keeps the
        // product in size_t, which matters as grids here reach 262144 vertices.
        std::memcpy(&f, vb->GetSystemData() + size_t(v) * vb->GetStride() + offset, 4);
        return f;
    }
    // The camera is placed and updated before it becomes the active one, so the next UpdateOcean
    // finds it at `at`.
    void PlaceCamera(const Vector3& at) {
        Object* camera = scene->CreateObject(Object::kTypeCamera);
        camera->GetTransform().SetTranslation(at, kGlobalSpace);
        camera->Update(true);
        scene->SetActiveCamera(camera);
    }

    Scene* scene = nullptr;
};

TEST_F(SceneOceanSurfaceTest, CreationOnEachPath) {
    // A 256 grid has 65536 vertices, so its last index is 65535 and still fits two bytes. A 512
    // grid has 262144 and needs four.
    const struct {
        const char* what;
        bool programs;
        uint16_t n;
        uint8_t format, indexSize;
        bool refraction;
    } cases[] = {
        {"program path", true, 16, VB::kFormatPNT0, 2, true},
        {"fixed path", false, 16, VB::kFormatPCT0, 2, false},
        {"largest 16-bit grid", false, 256, VB::kFormatPCT0, 2, false},
        {"32-bit indices", false, 512, VB::kFormatPCT0, 4, false},
    };
    // The ocean is not destroyed between cases, so from the second case on CreateOcean also has to
    // replace an existing surface of another format or size.
    for (const auto& c : cases) {
        Device().bUseFP = c.programs;
        // Colour and density are set before creation, so the reflector has to pick them up when it
        // is made. The colour must be set in each pass because the end of the loop changes it.
        scene->SetOceanUnderwaterFogColor(0x10203040u);
        scene->SetOceanUnderwaterFogDensity(0.25f);
        ASSERT_TRUE(scene->CreateOcean(c.n, 2.0f, 8.0f)) << c.what;
        GFXMeshSubset* subset = Subset();
        ASSERT_NE(subset, nullptr) << c.what;
        const VB* vb = subset->GetVB();
        ASSERT_NE(vb, nullptr);
        EXPECT_EQ(vb->GetVertexFormat(), c.format) << c.what;
        EXPECT_EQ(vb->GetUsage(), VB::kUsageDynamic) << c.what;
        EXPECT_EQ(vb->GetVertexCount(), uint32_t(c.n) * c.n) << c.what;
        ASSERT_NE(subset->GetIB(), nullptr);
        EXPECT_EQ(subset->GetIB()->GetIndexSize(), c.indexSize) << c.what;
        // N points a side make N - 1 quads a side, with two triangles each: for 16 that is 15 * 15
        // * 6 = 1350 indices.
        EXPECT_EQ(subset->GetIB()->GetIndexCount(), uint32_t(c.n - 1) * (c.n - 1) * 6) << c.what;
        EXPECT_EQ(subset->GetPrimitiveType(), uint32_t(GFXMeshSubset::kTriangleList));

        // The buffers hold the simulation's grid.
        const SceneOcean& ocean = *scene->GetOcean();
        const uint32_t last = uint32_t(c.n) * c.n - 1;
        // The first vertex, one a step inside both edges and the last: 0, 17 and 255 for a grid of
        // 16. A wrong stride would still pass at vertex 0 but show at the other two.
        for (uint32_t v : {0u, uint32_t(c.n) + 1, last}) {
            EXPECT_EQ(VertexFloat(v, VB::GetFormatOffset(c.format, VB::kPosition)), ocean.GetVertexPosition(v).x);
            // Positions are three floats, so z lies 8 bytes after x. The texture coordinate below
            // takes its second float, at 4.
            EXPECT_EQ(VertexFloat(v, VB::GetFormatOffset(c.format, VB::kPosition) + 8),
                      ocean.GetVertexPosition(v).z);
            EXPECT_EQ(VertexFloat(v, VB::GetFormatOffset(c.format, VB::kTexCoord0) + 4),
                      ocean.GetVertexTexCoord(v).y);
        }
        const uint8_t* indices = subset->GetIB()->GetSystemData();
        // Starting from zero lets a two-byte index fill the low half on a little-endian machine
        // and leave the upper half clear, so one variable serves both index sizes.
        uint32_t third = 0;
        std::memcpy(&third, indices + 2 * c.indexSize, c.indexSize);
        EXPECT_EQ(third, uint32_t(c.n) + 1) << c.what;  // base + N + 1

        // The reflector faces up from the origin, far wider than the grid.
        ASSERT_NE(Reflector(), nullptr) << c.what;
        const Transform& t = scene->GetOceanReflector()->GetTransform();
        EXPECT_FLOAT_EQ(t.GetScale().x, 100000.0f);
        EXPECT_EQ(Reflector()->oRefractionFogColor.GetValue(), 0x10203040u);
        EXPECT_EQ(Reflector()->oRefractionBackgroundColor.GetValue(), 0x10203040u);
        EXPECT_EQ(Reflector()->fRefractionFogDensity, 0.25f);
        ASSERT_NE(Reflector()->GetReflectionRenderMap(), nullptr);
        // The getter's type does not offer the desired size, hence the cast. The size is 512
        // whatever the grid size is.
        const auto* map = static_cast<GFXRenderMap*>(Reflector()->GetReflectionRenderMap());
        EXPECT_EQ(map->GetDesiredWidth(), 512);
        EXPECT_EQ(map->GetDesiredHeight(), 512);
        EXPECT_EQ(Reflector()->GetRefractionRenderMap() != nullptr, c.refraction) << c.what;
        // The normal map needs a device to create it on (see the llvmpipe
        // test of the pass); the fixed path never has one.
        if (!c.programs) EXPECT_EQ(scene->GetOceanNormalMap(), nullptr) << c.what;
        // The map has one texel per grid point along its width. The check is skipped when no map
        // could be made.
        if (scene->GetOceanNormalMap()) EXPECT_EQ(scene->GetOceanNormalMap()->GetWidth(), c.n);

        // Fog changes reach the reflector while the ocean exists.
        scene->SetOceanUnderwaterFogColor(0x01020304u);
        // No creation or update runs in between, so the setter itself has to write to the
        // reflector.
        EXPECT_EQ(Reflector()->oRefractionFogColor.GetValue(), 0x01020304u);
    }

    // Destroying drops everything; refused sizes leave nothing.
    scene->DestroyOcean();
    EXPECT_EQ(scene->GetOceanMeshInstance(), nullptr);
    EXPECT_EQ(scene->GetOceanReflector(), nullptr);
    // 100 is not a power of two. With the old ocean already destroyed, a null instance afterwards
    // shows that the refused call left nothing behind.
    EXPECT_FALSE(scene->CreateOcean(100, 1.0f, 4.0f));
    EXPECT_EQ(scene->GetOceanMeshInstance(), nullptr);
}

TEST_F(SceneOceanSurfaceTest, UpdateCopiesTheSimulationAndFollowsProgramSwitches) {
    // The wind has to be in place before creation, which builds the initial spectrum from it.
    scene->GetOcean()->vWind = Vector2(6.0f, 3.0f);
    ASSERT_TRUE(scene->CreateOcean(16, 1.0f, 16.0f));
    PlaceCamera(Vector3(3.5f, 4.0f, -2.5f));
    scene->UpdateOcean(0.5f);
    // This reference is read again after the programs are switched off, so the test also relies on
    // the re-creation keeping the same SceneOcean object.
    const SceneOcean& ocean = *scene->GetOcean();
    // These offsets belong to the program path's format, so the device must start with fragment
    // programs on. Adding 4 picks y out of three floats.
    const int8_t y = VB::GetFormatOffset(VB::kFormatPNT0, VB::kPosition) + 4;
    const int8_t ny = VB::GetFormatOffset(VB::kFormatPNT0, VB::kNormal) + 4;
    // Buffer and simulation would also agree if both stayed at zero, so at least one height has to
    // have moved.
    bool moved = false;
    for (uint32_t v = 0; v < 16 * 16; ++v) {
        ASSERT_EQ(VertexFloat(v, y), ocean.GetVertexPosition(v).y) << v;
        ASSERT_EQ(VertexFloat(v, ny), ocean.GetVertexNormal(v).y) << v;
        moved = moved || ocean.GetVertexPosition(v).y != 0.0f;
    }
    EXPECT_TRUE(moved) << "a windy sea has waves";
    // The reflector sits at the snapped origin.
    const Vector3 at = scene->GetOceanReflector()->GetTransform().GetTranslation(kParentSpace);
    // With unit spacing 3.5 becomes 3 and -2.5 becomes -2: the snap cuts toward zero, where
    // rounding down would give -3.
    EXPECT_EQ(at.x, 3.0f);
    EXPECT_EQ(at.z, -2.0f);

    // Fragment programs switched off: the next update makes the fixed form
    // and keeps the foam map.
    GFXTexture* foam = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&foam));
    scene->SetOceanFoamMap(foam);
    // Nothing is re-created by hand: the UpdateOcean call below has to notice the changed switch
    // and rebuild the surface itself.
    Device().bUseFP = false;
    scene->UpdateOcean(0.5f);
    ASSERT_NE(Subset(), nullptr);
    EXPECT_EQ(Subset()->GetVB()->GetVertexFormat(), VB::kFormatPCT0);
    EXPECT_EQ(Reflector()->GetRefractionRenderMap(), nullptr);
    EXPECT_EQ(scene->GetOceanNormalMap(), nullptr);
    EXPECT_EQ(scene->GetOceanFoamMap(), foam);
    // Colours go in red, green, blue, alpha byte order.
    const uint32_t v = 5 * 16 + 5;
    const uint8_t* c = Subset()->GetVB()->GetSystemData() + size_t(v) * Subset()->GetVB()->GetStride() +
                       VB::GetFormatOffset(VB::kFormatPCT0, VB::kColor);
    // The simulation packs red into the top byte and alpha into the lowest, so the bytes are taken
    // out by shifting and do not depend on the machine's byte order.
    const uint32_t rgba = ocean.GetVertexColor(v);
    EXPECT_EQ(c[0], uint8_t(rgba >> 24));
    EXPECT_EQ(c[3], uint8_t(rgba));
    EXPECT_EQ(c[0], 0x40) << "the underwater fog colour";
    // This gives back the reference from CreateEmpty, after the last comparison that needs the
    // texture.
    foam->Release();
}

TEST_F(SceneOceanSurfaceTest, SectionExistsByteMakesTheSurface) {
    for (bool exists : {false, true}) {
        Scene* source = scenes->GetScene("Source");
        // The size is set even when no ocean is created, so both sections carry 8 and differ in
        // whether the surface exists.
        source->GetOcean()->iGridSize = 8;
        if (exists) ASSERT_TRUE(source->CreateOcean(8, 1.0f, 4.0f));
        File out;
        ASSERT_TRUE(out.OpenForSaveInMemory(true));
        ASSERT_TRUE(source->SaveOceanSettings(out));
        source->Release();
        const uint8_t* data = static_cast<const uint8_t*>(out.GetStream().GetData());
        // Declared before `in`, the bytes outlive the file that reads from them.
        const std::vector<uint8_t> bytes(data, data + out.GetStream().GetSize());
        File in;
        ASSERT_TRUE(in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
        // Without a surface beforehand, a non-null instance after loading can come from
        // LoadOceanSettings alone.
        scene->DestroyOcean();
        ASSERT_TRUE(scene->LoadOceanSettings(in, 32));
        EXPECT_EQ(scene->GetOceanMeshInstance() != nullptr, exists);
        EXPECT_EQ(scene->GetOcean()->iGridSize, 8);
    }
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
