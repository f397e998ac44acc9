// A scene's lightmaps with mesh-instance and texture doubles: sizes by format,
// textures attached (or not), replacement, the section in both modes and both
// versions, dropped lightmaps, damaged entries, export and import.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/SceneLightmapManager.h"
#include "EngineCore/Kernel/KernelTexture.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;

// A texture that keeps the pixels it was filled with.
class PixelTexture : public Resource, public KernelTexture {
public:
    static Resource* Create() { return new PixelTexture(); }
    PixelTexture() : Resource(kTypeTexture) {}
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return false; }
    bool CreateColor24(uint16_t w, uint16_t h, uint8_t usage, uint32_t, const uint8_t* data, uint8_t format,
                       bool) override {
        rgb.assign(data, data + size_t(w) * h * 3);
        filled = usage == 0 && format == 1;
        return true;
    }
    std::vector<uint8_t> rgb;
    bool filled = false;
};

// A mesh instance with a lightmap buffer on subset 0 unless told otherwise.
class LightmappedInstance : public Doubles::TestMeshInstance {
public:
    static ObjectMeshInstance* Create() { return new LightmappedInstance(); }
    LightmappedInstance() { GFXVertexBuffer::CreateEmpty(&buffer); }
    ~LightmappedInstance() override {
        SetLightMapTexture(nullptr);
        if (buffer) buffer->Release();
    }
    void SetLightMapTexture(Resource* texture) override {
        if (texture) texture->AddRef();
        if (lightmap) lightmap->Release();
        lightmap = texture;
    }
    uint32_t GetLightMapVBCount() const override { return buffers ? 1 : 0; }
    GFXVertexBuffer* GetLightMapVBAt(uint32_t index) const override { return index == 0 ? buffer : nullptr; }
    Resource* lightmap = nullptr;
    GFXVertexBuffer* buffer = nullptr;
    bool buffers = true;
};

class SceneLightmapsTest : public WorldFixture {
protected:
    SceneLightmapsTest() { eMode = Kernel::kModeEditor; }
    void SetUp() override {
        WorldFixture::SetUp();
        previous = ObjectMeshInstance::GetCreator();
        ObjectMeshInstance::SetCreator(&LightmappedInstance::Create);
        kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeTexture, &PixelTexture::Create);
        mesh = new Doubles::TestMesh("Box");
        mesh->subsets.resize(1);
        scene = scenes->GetScene(String("Lit"));
        ASSERT_NE(scene, nullptr);
        lightmaps = scene->GetLightmapManager();
        ASSERT_NE(lightmaps, nullptr);
    }
    void TearDown() override {
        scene->Release();
        mesh->Release();
        WorldFixture::TearDown();
        ObjectMeshInstance::SetCreator(previous);
    }
    // A shape object with a mesh; its identifier.
    uint32_t Shape() {
        Object* o = scene->CreateObject(Object::kTypeShape);
        EXPECT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        return o->GetID();
    }
    LightmappedInstance* Instance(uint32_t id) {
        return static_cast<LightmappedInstance*>(scene->GetObject(id)->GetShapeAttributes()->GetMeshInstance());
    }
    // The section body as Save writes it.
    Bytes Saved() {
        File out;
        out.OpenForSaveInMemory(true);
        EXPECT_TRUE(lightmaps->Save(out));
        return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    }
    bool LoadBody(const Bytes& body) {
        File in;
        EXPECT_TRUE(in.OpenForLoadFromMemory(body.data(), uint32_t(body.size()), true));
        return lightmaps->Load(in);
    }

    ObjectMeshInstance::Creator previous = nullptr;
    Doubles::TestMesh* mesh = nullptr;
    Scene* scene = nullptr;
    SceneLightmapManager* lightmaps = nullptr;
};

const uint8_t kPixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};

TEST_F(SceneLightmapsTest, SizesAndTexturesByFormat) {
    struct Case {
        uint32_t format;
        uint32_t size;
        bool texture;
    };
    const Case cases[] = {{1, 8, true}, {0, 12, true}, {5, 4, false}};
    for (const Case& c : cases) {
        lightmaps->Clear();
        const uint32_t id = Shape();
        ASSERT_TRUE(lightmaps->AddLightmap(id, c.format, 2, 2, kPixels)) << c.format;
        EXPECT_EQ(Instance(id)->lightmap != nullptr, c.texture) << c.format;
        const Bytes body = Saved();
        // version, count, id, format, width, height, size, then the block.
        ASSERT_GE(body.size(), 18u);
        uint32_t size, block;
        memcpy(&size, &body[14], 4);
        memcpy(&block, &body[18], 4);
        EXPECT_EQ(size, c.size) << c.format;
        // The block is plain zlib: it inflates to the pixels.
        std::vector<uint8_t> inflated(size);
        uLongf n = size;
        ASSERT_EQ(uncompress(inflated.data(), &n, &body[22], block), Z_OK);
        EXPECT_EQ(n, size);
        EXPECT_EQ(0, memcmp(inflated.data(), kPixels, size)) << c.format;
    }
    // R5G6B5 reaches the texture as 24-bit pixels.
    lightmaps->Clear();
    const uint16_t words[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const uint32_t id = Shape();
    ASSERT_TRUE(lightmaps->AddLightmap(id, 1, 2, 2, reinterpret_cast<const uint8_t*>(words)));
    auto* texture = static_cast<PixelTexture*>(Instance(id)->lightmap);
    ASSERT_TRUE(texture->filled);
    // Pure red, green and blue words: each channel's bits at the top of its byte.
    const uint8_t expected[12] = {0xF8, 0, 0, 0, 0xFC, 0, 0, 0, 0xF8, 0xF8, 0xFC, 0xF8};
    ASSERT_EQ(texture->rgb.size(), 12u);
    EXPECT_EQ(0, memcmp(texture->rgb.data(), expected, 12));

    // Not a shape, or unknown: false.
    EXPECT_FALSE(lightmaps->AddLightmap(scene->CreateObject(uint32_t(0))->GetID(), 0, 2, 2, kPixels));
    EXPECT_FALSE(lightmaps->AddLightmap(9999, 0, 2, 2, kPixels));
}

TEST_F(SceneLightmapsTest, ReplacementDroppingAndVersions) {
    const uint32_t a = Shape(), b = Shape(), c = Shape();
    ASSERT_TRUE(lightmaps->AddLightmap(a, 0, 2, 2, kPixels));
    ASSERT_TRUE(lightmaps->AddLightmap(a, 5, 2, 1, kPixels));  // replaces
    EXPECT_EQ(lightmaps->GetLightmapCount(), 1u);
    EXPECT_EQ(lightmaps->GetLightmap(a)->iFormat, 5u);
    ASSERT_TRUE(lightmaps->AddLightmap(b, 0, 2, 2, kPixels));
    ASSERT_TRUE(lightmaps->AddLightmap(c, 0, 2, 2, kPixels));
    scene->RemoveObject(scene->GetObject(b));  // deleted
    Instance(c)->buffers = false;               // no lightmap buffer
    Saved();
    EXPECT_EQ(lightmaps->GetLightmapCount(), 1u);
    EXPECT_NE(lightmaps->GetLightmap(a), nullptr);

    // A version-1 section with raw bytes gives what version 2 then writes.
    lightmaps->Clear();
    const Bytes v1 = Writer().u8(1).u32(1).u32(a).u8(0).u16(2).u16(2).u32(12).raw(kPixels, 12).b;
    EXPECT_TRUE(LoadBody(v1));
    ASSERT_NE(lightmaps->GetLightmap(a), nullptr);
    const Bytes v2 = Saved();
    lightmaps->Clear();
    EXPECT_TRUE(LoadBody(v2));
    ASSERT_NE(lightmaps->GetLightmap(a), nullptr);
    EXPECT_EQ(0, memcmp(lightmaps->GetLightmap(a)->pPixels, kPixels, 12));
    EXPECT_EQ(Saved(), v2);
}

TEST_F(SceneLightmapsTest, DamagedEntriesAreSkipped) {
    const uint32_t a = Shape(), b = Shape();
    // An undersized entry (4 bytes for 2x2 RGB), then a sound one.
    const Bytes raw = Writer().u8(1).u32(2).u32(a).u8(0).u16(2).u16(2).u32(4).raw(kPixels, 4).u32(b).u8(0).u16(2).u16(
                          2).u32(12).raw(kPixels, 12).b;
    EXPECT_TRUE(LoadBody(raw));
    EXPECT_EQ(lightmaps->GetLightmap(a), nullptr);
    EXPECT_NE(lightmaps->GetLightmap(b), nullptr);
    EXPECT_EQ(::Tarvex::Testing::LogLines::Count("skipped"), 1);
    // A huge size, a lying count, a cut block: nothing read past the bytes.
    lightmaps->Clear();
    EXPECT_TRUE(LoadBody(Writer().u8(2).u32(1).u32(a).u8(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFDu).u32(3).b));
    EXPECT_TRUE(LoadBody(Writer().u8(2).u32(0x10000000).b));
    EXPECT_TRUE(LoadBody(Writer().u8(2).u32(1).u32(a).u8(0).u16(2).u16(2).u32(12).u32(500).u8(1).b));
    EXPECT_EQ(lightmaps->GetLightmapCount(), 0u);
}

TEST_F(SceneLightmapsTest, ExportAndImport) {
    const uint32_t a = Shape();
    ASSERT_TRUE(lightmaps->AddLightmap(a, 0, 2, 2, kPixels));
    const std::string out = Path("lm.tga");
    ASSERT_TRUE(lightmaps->ExportLightmapToFile(a, String(out.c_str())));
    // Import of the exported 24-bit TGA gives the same pixels back.
    lightmaps->AddLightmap(a, 0, 2, 2, kPixels + 0);
    ASSERT_TRUE(lightmaps->ImportLightmapFromFile(a, String(out.c_str())));
    EXPECT_EQ(0, memcmp(lightmaps->GetLightmap(a)->pPixels, kPixels, 12));

    // A 32-bit TGA is refused and the old lightmap stays.
    const uint8_t rgba[16] = {};
    const std::string wide = Path("wide.tga");
    ASSERT_TRUE(ImageUtils::WriteTGA(wide.c_str(), 2, 2, 4, rgba, false, false));
    EXPECT_FALSE(lightmaps->ImportLightmapFromFile(a, String(wide.c_str())));
    EXPECT_EQ(0, memcmp(lightmaps->GetLightmap(a)->pPixels, kPixels, 12));

    // Format 5 has nothing to export.
    ASSERT_TRUE(lightmaps->AddLightmap(a, 5, 2, 2, kPixels));
    EXPECT_FALSE(lightmaps->ExportLightmapToFile(a, String(out.c_str())));
    EXPECT_FALSE(lightmaps->ExportLightmapToFile(12345, String(out.c_str())));
}

class SceneLightmapsPlayerTest : public SceneLightmapsTest {
protected:
    SceneLightmapsPlayerTest() { eMode = Kernel::kModePlayer; }
};

TEST_F(SceneLightmapsPlayerTest, PlayerModeKeepsNoPixels) {
    const uint32_t a = Shape();
    ASSERT_TRUE(lightmaps->AddLightmap(a, 0, 2, 2, kPixels));
    EXPECT_NE(Instance(a)->lightmap, nullptr);  // the texture still shows
    EXPECT_EQ(lightmaps->GetLightmap(a)->pPixels, nullptr);
    EXPECT_FALSE(lightmaps->ExportLightmapToFile(a, String(Path("x.tga").c_str())));
    const Bytes body = Saved();
    uint32_t size;
    memcpy(&size, &body[14], 4);
    EXPECT_EQ(size, 0u);
    lightmaps->Clear();
    EXPECT_TRUE(LoadBody(body));
    EXPECT_EQ(lightmaps->GetLightmapCount(), 0u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
