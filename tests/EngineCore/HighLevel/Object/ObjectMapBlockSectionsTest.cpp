// The reflector and projector sections and the shape edition records built by
// test_map_block_sections.py from their layouts: each loads as its layout
// says, and saving, loading and saving again gives the same bytes.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectMapDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace Doubles;

// Binary mode keeps the bytes as stored, with no newline translation. A file that cannot be opened
// gives an empty vector rather than an error, so callers notice it through their size or load
// checks.
Bytes ReadMapFixture(const char* name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/objectblocks/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Saves into memory and copies the bytes out, because the buffer belongs to the local File. The
// check is EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
// function that returns one.
template <typename T>
Bytes SavedMapBlocks(const T& record) {
    File out;
    out.OpenForSaveInMemory(true);
    EXPECT_TRUE(record.Save(out));
    return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
}

class ObjectMapBlockSectionsTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        // The next line dereferences the factory, so a missing one has to end the set-up here.
        ASSERT_NE(kernel().GetResourceFactory(), nullptr);
        RegisterMapResources(*kernel().GetResourceFactory());
        owner = New(0);
    }
    void TearDown() override {
        owner->Release();
        ObjectFixture::TearDown();
    }

    // Loads the fixture's section (after its version byte); `consumed` gets the bytes read.
    bool LoadFixture(ObjectAttributes& block, const Bytes& fixture, uint32_t& consumed) {
        EXPECT_GT(fixture.size(), 1u);
        File in;
        // Byte 0 is the version and goes to Load as an argument, so the stream starts at byte 1.
        // Positions count from there: a fixture of 101 bytes that is read completely gives
        // consumed = 100.
        in.OpenForLoadFromMemory(fixture.data() + 1, uint32_t(fixture.size() - 1), true);
        const bool ok = block.Load(in, fixture[0]);
        consumed = in.GetPosition();
        return ok;
    }
    // Save, load at the current version, save: the same bytes.
    template <typename Block>
    void ExpectStableRoundTrip(const Block& block) {
        // Comparing two saves shows a value that Save writes and Load does not restore. It cannot
        // show a field that both leave out, so the tests also check the loaded fields directly.
        const Bytes first = SavedMapBlocks(block);
        Block again;
        again.SetOwner(owner);
        File in;
        in.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true);
        // Save writes no version byte, so the version has to be supplied by hand. It must match
        // the layout Save writes, and has to change along with it.
        ASSERT_TRUE(again.Load(in, 38));
        // Catches a Load that stops early even when the values it skipped happen to equal the
        // defaults.
        EXPECT_EQ(in.GetPosition(), first.size());
        EXPECT_EQ(SavedMapBlocks(again), first);
    }

    Object* owner = nullptr;
};

// Each row lists what a section of that version must give, including the values expected where an
// older layout lacks a field. The refraction map is expected from the v31 row on, the separate
// refraction distance and the fog values from v33, and the flags and fog height only in v38.
TEST_F(ObjectMapBlockSectionsTest, ReflectorSectionsByVersion) {
    const struct {
        const char* file;
        float refractionDistance;
        uint32_t reflectionFogColor;
        float refractionFogDensity;
        bool refractionMap;
        uint32_t flags;
        float refractionFogHeight;
    } cases[] = {
        {"reflector_v27.bin", 250.0f, 0x000000FFu, 0.0f, false, 0, 0.0f},
        {"reflector_v31.bin", 250.0f, 0x000000FFu, 0.0f, true, 0, 0.0f},
        {"reflector_v33.bin", 125.0f, 0x708090FFu, 0.25f, true, 0, 0.0f},
        {"reflector_v38.bin", 125.0f, 0x708090FFu, 0.25f, true, 0x80000003u, -4.0f},
    };
    for (const auto& k : cases) {
        const Bytes fixture = ReadMapFixture(k.file);
        // A new block for each row, so a value missing from one section cannot be filled by the
        // row before.
        ObjectReflectorAttributes r;
        r.SetOwner(owner);
        uint32_t consumed = 0;
        ASSERT_TRUE(LoadFixture(r, fixture, consumed)) << k.file;
        EXPECT_EQ(consumed, fixture.size() - 1) << k.file;
        EXPECT_EQ(r.fReflectionViewDistance, 250.0f) << k.file;
        EXPECT_EQ(r.fRefractionViewDistance, k.refractionDistance) << k.file;
        EXPECT_EQ(r.oReflectionFogColor.GetValue(), k.reflectionFogColor) << k.file;
        EXPECT_EQ(r.fRefractionFogDensity, k.refractionFogDensity) << k.file;
        ASSERT_NE(r.GetReflectionRenderMap(), nullptr) << k.file;
        EXPECT_EQ(r.GetReflectionRenderMap()->GetName(), String("Sea")) << k.file;
        EXPECT_EQ(r.GetRefractionRenderMap() != nullptr, k.refractionMap) << k.file;
        EXPECT_EQ(r.iFlags, k.flags) << k.file;
        EXPECT_EQ(r.fRefractionFogHeight, k.refractionFogHeight) << k.file;
        ExpectStableRoundTrip(r);
        // Only the v38 section already has the layout that Save writes, so only it can be compared
        // byte for byte. The first byte is skipped because it is the version, which the block does
        // not save.
        if (std::string(k.file) == "reflector_v38.bin") EXPECT_EQ(SavedMapBlocks(r), Bytes(fixture.begin() + 1, fixture.end()));
    }
}

TEST_F(ObjectMapBlockSectionsTest, ProjectorSectionsByVersion) {
    ObjectProjectorAttributes old;
    old.SetOwner(owner);
    const Bytes v37 = ReadMapFixture("projector_v37.bin");
    // Starts at a value other than the expected 0, so the check below proves that the position was
    // really taken from the stream.
    uint32_t consumed = 1;
    // A version 37 section must load successfully without reading, leaving the projector at its
    // default projection and flags.
    ASSERT_TRUE(LoadFixture(old, v37, consumed));
    EXPECT_EQ(consumed, 0u);  // nothing read
    EXPECT_EQ(old.GetProjection(), Matrix44());
    EXPECT_EQ(old.GetFlags(), 0u);

    const Bytes v38 = ReadMapFixture("projector_v38.bin");
    ObjectProjectorAttributes p;
    p.SetOwner(owner);
    ASSERT_TRUE(LoadFixture(p, v38, consumed));
    EXPECT_EQ(consumed, v38.size() - 1);
    EXPECT_EQ(p.GetFlags(), 0x101u);
    EXPECT_EQ(p.GetClipMin(), 0.5f);
    EXPECT_EQ(p.GetClipMax(), 20.0f);
    EXPECT_EQ(p.GetAspect(), 2.0f);
    EXPECT_EQ(p.GetPerspFov(), 0.75f);
    EXPECT_EQ(p.GetOrthoSize(), 4.0f);
    EXPECT_EQ(p.GetColor().GetValue(), 0x11223344u);
    EXPECT_EQ(p.GetBlendMode(), 2);
    EXPECT_EQ(p.GetMapKind(), ObjectProjectorAttributes::kMapRenderMap);
    ASSERT_NE(p.GetMap(), nullptr);
    EXPECT_EQ(p.GetMap()->GetType(), Resource::kTypeRenderMap);
    Box box;
    // The orthographic size 4 is the height and the aspect 2 makes the width 4 * 2 = 8. Centred on
    // the axis, that gives maxima of 4 in x and 2 in y; the field of view of 0.75 does not enter.
    ASSERT_TRUE(p.ComputeBoundingBox(box));  // orthographic 8 x 4
    EXPECT_NEAR(box.vMax.x, 4.0f, 1e-3f);
    EXPECT_NEAR(box.vMax.y, 2.0f, 1e-3f);
    EXPECT_EQ(SavedMapBlocks(p), Bytes(v38.begin() + 1, v38.end()));
    ExpectStableRoundTrip(p);
}

// Loads each record over one that already holds data, to show what each version replaces. The v1
// and v2 rows expect the earlier flags and width to survive, and the v3 row expects new ones. The
// step already held is kept, so the v2 and v3 rows end at 3.
TEST_F(ObjectMapBlockSectionsTest, ShapeEditionRecordsByVersion) {
    const struct {
        const char* file;
        uint8_t lodCount;  // after one step already held
        uint32_t flags;    // the record starts with flags 0x2 and 8 x 8
        uint16_t width;
    } cases[] = {
        {"shape_edition_v1.bin", 1, 0x2, 8},
        {"shape_edition_v2.bin", 3, 0x2, 8},
        {"shape_edition_v3.bin", 3, 0x1, 512},
    };
    for (const auto& k : cases) {
        const Bytes fixture = ReadMapFixture(k.file);
        ObjectShapeEditionData d;
        d.SetLODCount(1);
        d.SetCustomLightmapTexCoords(false);
        File seed;
        // The flags are four bytes and the two sizes two bytes each, low byte first: 2, 0, 0, 0 is
        // 0x2 and 8, 0 is 8.
        const uint8_t start[] = {3, 0, 2, 0, 0, 0, 8, 0, 8, 0};
        seed.OpenForLoadFromMemory(start, sizeof(start), true);
        ASSERT_TRUE(d.Load(seed));
        File in;
        in.OpenForLoadFromMemory(fixture.data(), uint32_t(fixture.size()), true);
        ASSERT_TRUE(d.Load(in)) << k.file;
        // This record reads its own version byte, so the position equals the full fixture size,
        // not one less as for the blocks above.
        EXPECT_EQ(in.GetPosition(), fixture.size()) << k.file;
        EXPECT_EQ(d.GetLODCount(), k.lodCount) << k.file;
        EXPECT_EQ(d.GetFlags(), k.flags) << k.file;
        EXPECT_EQ(d.GetCustomLightmapWidth(), k.width) << k.file;
        // Index 2 exists only when three steps are held, so the v1 row has to skip this check.
        if (k.lodCount == 3) EXPECT_EQ(d.GetLODFactorAt(2), 40) << k.file;
        const Bytes first = SavedMapBlocks(d);
        ObjectShapeEditionData again;
        File back;
        back.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true);
        ASSERT_TRUE(again.Load(back));
        EXPECT_EQ(SavedMapBlocks(again), first) << k.file;
    }
    // Without a step held beforehand, loading the v3 record and saving it must return the fixture
    // itself. The records in the loop start with extra data, so they are compared only with their
    // own first save.
    ObjectShapeEditionData fresh;
    File in;
    const Bytes v3 = ReadMapFixture("shape_edition_v3.bin");
    in.OpenForLoadFromMemory(v3.data(), uint32_t(v3.size()), true);
    ASSERT_TRUE(fresh.Load(in));
    EXPECT_EQ(SavedMapBlocks(fresh), v3);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
