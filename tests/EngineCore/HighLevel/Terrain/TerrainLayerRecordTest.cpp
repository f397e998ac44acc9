// Terrain layer records (material, vegetation, road) read from the files that
// test_terrain_layer_records.py builds from the record tables, version by
// version; the newest records save back byte for byte. Mask maps: record,
// full-coverage folding, interpolation and sizes. Counts that cannot fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaterialLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainRoadLayer.h"
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainRecordBytes.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using TerrainTesting::Bytes;
using TerrainTesting::OpenBytes;
using TerrainTesting::SavedBytes;

// The trailing slash lets a record's file name be appended directly, as in kData + "m_v35.rec".
const std::string kData = std::string(TVX_SOURCE_DIR) + "/tests/data/terrainlayers/";

// Reads a whole record file. A missing file only records a failure and yields an empty vector,
// because EXPECT does not leave the function, so callers go on and load zero bytes.
std::vector<uint8_t> ReadRecord(const std::string& name) {
    std::ifstream in(kData + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads one record and, when asked, reports how many bytes the layer left unread. Zero left shows
// that the loader consumed exactly its version's fields. The byte vector is declared before the
// File, so it outlives the File whichever way OpenBytes holds the data. The remainder is written
// even when Load fails.
template <typename Layer>
bool LoadFile(Layer& layer, const std::string& name, uint8_t version, uint32_t* left = nullptr) {
    const std::vector<uint8_t> bytes = ReadRecord(name);
    File file;
    EXPECT_TRUE(OpenBytes(file, bytes));
    const bool ok = layer.Load(file, version);
    if (left) *left = file.GetSize() - file.GetPosition();
    return ok;
}

// Saves into memory and returns the bytes. The layer is taken by non-const reference because Save
// may change it: a mask map with full coverage is folded to size 0 while being saved.
template <typename Layer>
std::vector<uint8_t> Saved(Layer& layer) {
    File out;
    EXPECT_TRUE(out.OpenForSaveInMemory(true));
    EXPECT_TRUE(layer.Save(out));
    return SavedBytes(out);
}

// ---- Material layers ----

TEST(TerrainMaterialLayerRecord, VersionsTable) {
    // Holds only what differs between versions; fields that every record shares are checked as
    // constants in the loop below.
    struct Case {
        uint8_t v;
        uint8_t op;
        float slope2, slope3;  // third and fourth slope values
        float softness;
        uint16_t relax;
        bool masks, name, colour;
    };
    // Rows sit on both sides of a format change where possible: 6 and 7 bracket the slope values,
    // 14 and 15 the name, 15 and 16 the colour, 27 and 28 the masks. A field absent from an old
    // record must come out with its default.
    const Case cases[] = {
        {3, 0, 0.0f, 0.0f, 0.0f, 0, false, false, false},   // 12 bytes dropped
        {5, 0, 0.0f, 0.0f, 0.0f, 0, false, false, false},   // no operator
        {6, 3, 0.0f, 0.0f, 0.0f, 0, false, false, false},   // no slope
        {7, 3, 0.2f, 0.0f, 0.0f, 0, false, false, false},   // three slope values
        {14, 3, 0.2f, 0.3f, 0.0f, 0, false, false, false},  // ends after the chunks
        {15, 3, 0.2f, 0.3f, 0.0f, 0, false, true, false},   // name
        {16, 3, 0.2f, 0.3f, 0.0f, 0, false, true, true},    // colour
        {27, 3, 0.2f, 0.3f, 0.75f, 12, false, true, true},  // indices without masks
        {28, 3, 0.2f, 0.3f, 0.75f, 12, true, true, true},   // masks
        {35, 3, 0.2f, 0.3f, 0.75f, 12, true, true, true},
    };
    for (const Case& c : cases) {
        // The cast makes the version print as a number; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(int(c.v));
        TerrainMaterialLayer layer;
        // Starts at 1 so that the zero check below cannot pass unless LoadFile has written the
        // count.
        uint32_t left = 1;
        ASSERT_TRUE(LoadFile(layer, "m_v" + std::to_string(c.v) + ".rec", c.v, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(layer.iLeadingByte, 7);
        EXPECT_EQ(layer.iOperator, c.op);
        EXPECT_EQ(layer.iFlags, 0x0C);
        EXPECT_EQ(layer.sAlbedoMapName, String("Grass_A"));
        EXPECT_EQ(layer.sNormalMapName, String("Grass_N"));
        EXPECT_EQ(layer.vUVOffset.x, 0.25f);
        EXPECT_EQ(layer.vUVScale.y, 8.0f);
        // Version 7 is the first in the table that carries slope values. It has three of them, so
        // index 2 is 0.2 there while index 3 stays 0 until version 14.
        EXPECT_EQ(layer.aSlopeRange[0], c.v > 6 ? 0.1f : 0.0f);
        EXPECT_EQ(layer.aSlopeRange[2], c.slope2);
        EXPECT_EQ(layer.aSlopeRange[3], c.slope3);
        // Rows up to version 16 keep the default upper limit of 10000; rows 27, 28 and 35 read 50
        // from the record.
        EXPECT_EQ(layer.aHeightRange[1], c.v > 23 ? 50.0f : 10000.0f);
        EXPECT_EQ(layer.fSoftness, c.softness);
        EXPECT_EQ(layer.iRelaxingIterations, c.relax);
        ASSERT_EQ(layer.aChunks.GetCount(), 2u);
        EXPECT_EQ(layer.aChunks[0], 3u);
        EXPECT_EQ(layer.aChunks[1], 7u);
        // Both listed chunks get a table entry in every version, also when the record holds no
        // masks; the entry is then an empty mask.
        ASSERT_EQ(layer.oMaskMaps.GetCount(), 2u);
        const TerrainMaskMap* m3 = layer.oMaskMaps.GetValue(3);
        ASSERT_NE(m3, nullptr);
        EXPECT_EQ(m3->GetSize(), c.masks ? 2 : 0);
        // An empty mask means full coverage, so it interpolates to 1. The stored 2 × 2 mask has 0
        // at its first corner, which tells the two cases apart.
        EXPECT_EQ(m3->GetInterpolatedValue(0.0f, 0.0f), c.masks ? 0.0f : 1.0f);
        EXPECT_EQ(layer.oMaskMaps.GetValue(7)->GetSize(), 0);
        EXPECT_EQ(layer.sName, String(c.name ? "Meadow" : ""));
        // Records without a colour leave the layer opaque white, the same value a new layer starts
        // with.
        EXPECT_EQ(layer.oColor.GetValue(), c.colour ? 0x11223344u : 0xFFFFFFFFu);
    }
}

// Compares the saved bytes with the file itself, so a change in field order, width or default on
// either the load or the save side shows up here.
TEST(TerrainMaterialLayerRecord, NewestSavesByteIdentical) {
    TerrainMaterialLayer layer;
    ASSERT_TRUE(LoadFile(layer, "m_v35.rec", 35));
    EXPECT_EQ(Saved(layer), ReadRecord("m_v35.rec"));
}

// These values also stand in for fields that older records lack, so changing a default changes how
// old files load.
TEST(TerrainMaterialLayerRecord, NewLayerDefaults) {
    TerrainMaterialLayer layer;
    EXPECT_EQ(layer.oColor.GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(layer.vUVScale.x, 1.0f);
    EXPECT_EQ(layer.aHeightRange[0], -10000.0f);
    EXPECT_EQ(layer.aSlopeRange[1], 1.0f);
    EXPECT_EQ(layer.iRelaxingIterations, 0);
}

// The chunk list in any order: the table holds each listed chunk once, with
// the mask read after its index; the list keeps the record's order.
TEST(TerrainMaterialLayerRecord, ChunkListInAnyOrder) {
    struct Case {
        const char* name;
        uint8_t version;  // 35 stores a one-sample mask after each index, 27 none
        std::vector<uint16_t> chunks;
    };
    const Case cases[] = {
        {"ascending", 35, {1, 5, 9}},
        {"descending", 35, {9, 5, 1}},
        {"mixed", 35, {5, 9, 1, 7}},
        {"a chunk listed twice, no masks", 27, {4, 2, 4, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes r;
        // Written by hand in record order: three bytes, two empty strings and four floats, then
        // eight more floats. Any field added to the record before the chunk list has to be added
        // here too.
        r.u8(0).u8(0).u8(0).str("").str("").f32(0).f32(0).f32(1).f32(1);
        for (int i = 0; i < 8; ++i) r.f32(0);
        // Softness and relaxing iterations come before the chunk count, which is taken from the
        // list so that the record stays consistent.
        r.f32(0).u16(0).u16(uint32_t(c.chunks.size()));
        for (uint16_t chunk : c.chunks) {
            r.u16(chunk);
            // From version 28 on, a mask follows each index: a size byte of 1, then its single
            // sample. Chunk 9 stores 90, so a mask attached to the wrong chunk is noticed; the
            // largest chunk used here keeps the product within a byte.
            if (c.version > 27) r.u8(1).u8(chunk * 10);  // the sample tells the chunk
        }
        // The name and colour follow the list. Reading "L" back shows that the loader stayed
        // aligned through all the entries before it.
        r.str("L").u32(0);
        TerrainMaterialLayer layer;
        File file;
        ASSERT_TRUE(OpenBytes(file, r.b));
        ASSERT_TRUE(layer.Load(file, c.version));
        EXPECT_EQ(layer.sName, String("L"));
        // The list keeps duplicates: {4, 2, 4, 8} gives four entries here but only three in the
        // mask table.
        ASSERT_EQ(layer.aChunks.GetCount(), c.chunks.size());
        for (uint32_t i = 0; i < c.chunks.size(); ++i) EXPECT_EQ(layer.aChunks[i], c.chunks[i]);
        // Builds the expected table keys. std::unique removes only neighbouring duplicates, so the
        // copy must be sorted first: {4, 2, 4, 8} becomes {2, 4, 4, 8} and then {2, 4, 8}. The
        // table is expected to list its keys in this ascending order, whatever the record's order
        // was.
        std::vector<uint16_t> unique(c.chunks);
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        ASSERT_EQ(layer.oMaskMaps.GetCount(), unique.size());
        for (uint32_t i = 0; i < unique.size(); ++i) {
            EXPECT_EQ(layer.oMaskMaps.GetKeyAt(i), unique[i]);
            const TerrainMaskMap& mask = layer.oMaskMaps.GetValueAt(i);
            if (c.version > 27) {
                ASSERT_EQ(mask.GetSize(), 1);
                EXPECT_EQ(mask.GetValues()[0], unique[i] * 10);
            } else {
                EXPECT_EQ(mask.GetSize(), 0);
            }
        }
    }
}

// ---- Vegetation layers ----

TEST(TerrainVegetationLayerRecord, VersionsTable) {
    // Each flag tells whether the version's record carries that group of fields; where it is false
    // the loop expects the layer's default instead.
    struct Case {
        uint8_t v;
        bool slope01, wind, mixes, slope23, masks, height;
        float scale;
    };
    // The random scale factor is the odd one out: version 32 still expects the default 0.7, and
    // only the row for version 35 takes 0.9.
    const Case cases[] = {
        {1, false, false, false, false, false, false, 0.7f},  // rows 1 to 7, name, chunks
        {2, true, false, false, false, false, false, 0.7f},   // first slope pair
        {3, true, true, false, false, false, false, 0.7f},    // wind
        {20, true, true, true, false, false, false, 0.7f},    // mixes
        {21, true, true, true, true, false, false, 0.7f},     // last slope pair
        {26, true, true, true, true, false, false, 0.7f},     // no masks
        {27, true, true, true, true, true, false, 0.7f},      // masks
        {29, true, true, true, true, true, true, 0.7f},       // height range
        {32, true, true, true, true, true, true, 0.7f},       // scale factor kept
        {35, true, true, true, true, true, true, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.v));
        TerrainVegetationLayer layer;
        uint32_t left = 1;
        ASSERT_TRUE(LoadFile(layer, "g_v" + std::to_string(c.v) + ".rec", c.v, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(layer.iType, 0);
        EXPECT_EQ(layer.iFlags, 0x06);
        EXPECT_EQ(layer.oGrassColor.GetValue(), 0x405060FFu);
        EXPECT_EQ(layer.vGrassSize.y, 3.0f);
        EXPECT_EQ(layer.fViewDistance, 40.0f);
        EXPECT_EQ(layer.fAlphaRef, 0.5f);
        EXPECT_EQ(layer.fDensity, 0.25f);
        // Without the first slope pair the upper limit stays at its default of 1, so old layers
        // accept the full slope range.
        EXPECT_EQ(layer.aSlopeRange[1], c.slope01 ? 0.8f : 1.0f);
        EXPECT_EQ(layer.aSlopeRange[3], c.slope23 ? 0.3f : 0.0f);
        EXPECT_EQ(layer.aHeightRange[1], c.height ? 100.0f : 10000.0f);
        EXPECT_EQ(layer.fWindAmplitude, c.wind ? 0.4f : 0.2f);
        EXPECT_EQ(layer.fWindSpeed, c.wind ? 2.0f : 1.0f);
        EXPECT_EQ(layer.fLightMapMix, c.mixes ? 0.7f : 0.0f);
        EXPECT_EQ(layer.fScaleRandomFactor, c.scale);
        // These records name no grass texture, so the pointer stays null and the test needs no
        // resource fixture.
        EXPECT_EQ(layer.GetGrassTexture(), nullptr);
        ASSERT_EQ(layer.aChunks.GetCount(), 2u);
        EXPECT_EQ(layer.aChunks[1], 5u);
        ASSERT_NE(layer.oMaskMaps.GetValue(2), nullptr);
        EXPECT_EQ(layer.oMaskMaps.GetValue(2)->GetSize(), c.masks ? 1 : 0);
        // An empty mask answers 255 for a sample, which is full coverage, just as it interpolates
        // to 1.
        EXPECT_EQ(layer.oMaskMaps.GetValue(2)->GetValue(0, 0), c.masks ? 128 : 255);
    }
}

// Covers an ordinary record and a type 2 record, which stores no name. The hidden state must
// survive the round trip, while the visible maximum is not carried over from the layer.
TEST(TerrainVegetationLayerRecord, NewestSavesByteIdenticalAndResetsTheVisibleMaximum) {
    for (const char* name : {"g_v35.rec", "g_v35_type2.rec"}) {
        SCOPED_TRACE(name);
        TerrainVegetationLayer layer;
        uint32_t left = 1;
        ASSERT_TRUE(LoadFile(layer, name, 35, &left));
        EXPECT_EQ(left, 0u);  // type 2: no name
        EXPECT_TRUE(layer.IsHidden());
        // Any value other than 1000000 would do. The saved bytes must still equal the file, so the
        // 12 must not reach the record, and the reloaded layer is back at 1000000.
        layer.iMaxVisibleInstances = 12;
        const std::vector<uint8_t> saved = Saved(layer);
        EXPECT_EQ(saved, ReadRecord(name));
        TerrainVegetationLayer again;
        File file;
        ASSERT_TRUE(OpenBytes(file, saved));
        ASSERT_TRUE(again.Load(file, 35));
        EXPECT_TRUE(again.IsHidden());
        EXPECT_EQ(again.iMaxVisibleInstances, 1000000u);
    }
}

TEST(TerrainVegetationLayerRecord, NewLayerDefaults) {
    TerrainVegetationLayer layer;
    EXPECT_EQ(layer.iType, 0);
    EXPECT_EQ(layer.GetGrassTexture(), nullptr);
    EXPECT_EQ(layer.GetMeshModel(), nullptr);
    EXPECT_EQ(layer.oGrassColor.GetValue(), 0x808080FFu);
    EXPECT_EQ(layer.vGrassSize.x, 1.0f);
    EXPECT_EQ(layer.vGrassSize.y, 1.0f);
    EXPECT_EQ(layer.fScaleRandomFactor, 0.7f);
    EXPECT_EQ(layer.fDensity, 0.5f);
    EXPECT_EQ(layer.fWindAmplitude, 0.2f);
    EXPECT_EQ(layer.fWindSpeed, 1.0f);
    // Only the first pair of each range opens it up: slope 0 to 1 and height -10000 to 10000. The
    // second pair starts at zero.
    const float slope[4] = {0, 1, 0, 0}, height[4] = {-10000, 10000, 0, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(layer.aSlopeRange[i], slope[i]);
        EXPECT_EQ(layer.aHeightRange[i], height[i]);
    }
    EXPECT_EQ(layer.iMaxVisibleInstances, 1000000u);
}

using TerrainVegetationTextures = Testing::ResourceFixture;

// The creation counter is shared by both layers: it must still be 0 after the record with an empty
// name and reach 1 with the named one. The save at the end shows that the name is written back
// from the loaded texture.
TEST_F(TerrainVegetationTextures, GrassNameGoesToTheFactoryOnlyWhenNotEmpty) {
    {
        TerrainVegetationLayer layer;
        ASSERT_TRUE(LoadFile(layer, "g_v35.rec", 35));
        EXPECT_EQ(Testing::TestBehaviour::Get().created, 0);
        EXPECT_EQ(layer.GetGrassTexture(), nullptr);
    }
    TerrainVegetationLayer layer;
    ASSERT_TRUE(LoadFile(layer, "g_v35_named.rec", 35));
    EXPECT_EQ(Testing::TestBehaviour::Get().created, 1);
    ASSERT_NE(layer.GetGrassTexture(), nullptr);
    EXPECT_EQ(layer.GetGrassTexture()->GetName(), String("Blades"));
    EXPECT_EQ(Saved(layer), ReadRecord("g_v35_named.rec"));
}

// ---- Road layers ----

TEST(TerrainRoadLayerRecord, VersionsAndCurves) {
    // Version 34 has no widths, so the defaults 2 and 8 remain; version 35 reads 3 and 9.
    for (uint8_t v : {34, 35}) {
        SCOPED_TRACE(int(v));
        TerrainRoadLayer layer;
        uint32_t left = 1;
        ASSERT_TRUE(LoadFile(layer, "r_v" + std::to_string(v) + ".rec", v, &left));
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(layer.sName, String("Ring"));
        EXPECT_EQ(layer.iLeadingByte, 1);
        EXPECT_TRUE(layer.IsHidden());
        EXPECT_EQ(layer.sResourceName0, String("RoadTex"));
        EXPECT_EQ(layer.fExtraValue, 1.5f);
        EXPECT_EQ(layer.oColor.GetValue(), 0xAABBCCDDu);
        EXPECT_EQ(layer.fInnerWidth, v > 34 ? 3.0f : 2.0f);
        EXPECT_EQ(layer.fOuterWidth, v > 34 ? 9.0f : 8.0f);
        ASSERT_EQ(layer.GetCurveCount(), 2u);
        // A poly-line in the record loads as Catmull-Rom with the same points.
        EXPECT_EQ(layer.GetCurveAt(0)->GetType(), Curve3::kTypeCatmullRom);
        ASSERT_EQ(layer.GetCurveAt(0)->GetPointCount(), 2u);
        EXPECT_EQ(layer.GetCurveAt(0)->GetPointAt(1), Vector3(10, 0, 5));
        EXPECT_EQ(layer.GetCurveAt(1)->GetPointAt(0), Vector3(1, 2, 3));
        ASSERT_EQ(layer.aValues.GetCount(), 2u);
        // The record stores values in sixteen bits, so 70000 comes back as 70000 - 65536 = 4464.
        EXPECT_EQ(layer.aValues[0], 4464u);
    }
}

TEST(TerrainRoadLayerRecord, NewestSavesByteIdenticalAndValuesKeepSixteenBits) {
    TerrainRoadLayer layer;
    ASSERT_TRUE(LoadFile(layer, "r_v35.rec", 35));
    // Saved as the curve's own type: both curves are Catmull-Rom now.
    layer.aCurves[0].SetType(Curve3::kTypePolyLine);
    EXPECT_EQ(Saved(layer), ReadRecord("r_v35.rec"));

    // In memory the value is 70000; saving keeps its low sixteen bits, so the reloaded layer has
    // 4464. Only aValues is filled in, which also checks that a road without curves saves and
    // loads.
    TerrainRoadLayer wide;
    wide.aValues.Add(70000);
    File file;
    const std::vector<uint8_t> saved = Saved(wide);
    ASSERT_TRUE(OpenBytes(file, saved));
    TerrainRoadLayer back;
    ASSERT_TRUE(back.Load(file, 35));
    ASSERT_EQ(back.aValues.GetCount(), 1u);
    EXPECT_EQ(back.aValues[0], 4464u);
}

TEST(TerrainRoadLayerRecord, NewLayerDefaults) {
    TerrainRoadLayer layer;
    EXPECT_EQ(layer.fInnerWidth, 2.0f);
    EXPECT_EQ(layer.fOuterWidth, 8.0f);
    EXPECT_EQ(layer.oColor.GetValue(), 0xFFFFFFFFu);
    EXPECT_EQ(layer.GetCurveCount(), 0u);
    EXPECT_EQ(layer.aValues.GetCount(), 0u);
}

// ---- Counts beyond the bytes left ----

TEST(TerrainLayerRecords, CountsThatCannotFitFailWithoutAllocating) {
    // Declared outside the blocks so that it collects the messages of every case; the total is
    // checked at the end of the test.
    Testing::LogRecorder log;
    // Material: 0xFFFF chunk entries in a few bytes.
    {
        Bytes r;
        r.u8(0).u8(0).u8(0).str("").str("").f32(0).f32(0).f32(1).f32(1);
        for (int i = 0; i < 8; ++i) r.f32(0);
        // The count promises 65535 entries, but only three bytes follow: one index and one empty
        // mask. The zero capacity below shows that the count is checked against the bytes left
        // before the list reserves memory.
        r.f32(0).u16(0).u16(0xFFFF).u16(1).u8(0);  // softness, iterations, count
        TerrainMaterialLayer layer;
        File file;
        ASSERT_TRUE(OpenBytes(file, r.b));
        EXPECT_FALSE(layer.Load(file, 35));
        EXPECT_EQ(layer.aChunks.GetCapacity(), 0u);
    }
    // Vegetation (v26, two bytes an entry) and a mask of 255 × 255 samples.
    {
        Bytes r;
        r.u8(2).u8(0).u32(0).f32(1).f32(1).f32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0);
        // 40000 entries of two bytes would need 80000 bytes, and a single entry follows the count.
        r.f32(0.2f).f32(1).f32(0).f32(0).u16(40000).u16(1);
        TerrainVegetationLayer layer;
        File file;
        ASSERT_TRUE(OpenBytes(file, r.b));
        EXPECT_FALSE(layer.Load(file, 26));
        EXPECT_EQ(layer.aChunks.GetCapacity(), 0u);

        Bytes m;
        // A size of 255 calls for 255 × 255 = 65025 samples, and two are present. The mask must
        // stay at size 0 with no storage, not end up half filled.
        m.u8(255).u8(1).u8(2);
        TerrainMaskMap mask;
        File mf;
        ASSERT_TRUE(OpenBytes(mf, m.b));
        EXPECT_FALSE(mask.Load(mf));
        EXPECT_EQ(mask.GetSize(), 0);
        EXPECT_EQ(mask.GetValues().GetCapacity(), 0u);
    }
    // Road: curves, points and values.
    auto road = [](uint16_t curves, uint16_t points, uint16_t values) {
        Bytes r;
        r.str("R").u8(0).u8(0).str("").str("").f32(0).u32(0).f32(2).f32(8).u16(curves);
        // The curve has a type byte, a point count and exactly one point of three floats, so any
        // count above 1 is false. With more than one curve the record stops right after the curve
        // count.
        if (curves == 1) r.u8(0).u16(points).v3(1, 1, 1);
        if (curves <= 1) r.u16(values).u16(9);
        return r;
    };
    struct RoadCase {
        uint16_t curves, points, values;
        bool ok;
    };
    // The first case is honest and must load. Each other one inflates a single count: 60000
    // curves, 50000 points or 50000 values, so that each check is reached on its own.
    for (const RoadCase& c : {RoadCase{1, 1, 1, true}, RoadCase{60000, 0, 0, false}, RoadCase{1, 50000, 1, false},
                              RoadCase{1, 1, 50000, false}}) {
        SCOPED_TRACE(c.curves + c.points + c.values);
        TerrainRoadLayer layer;
        File file;
        const Bytes r = road(c.curves, c.points, c.values);
        ASSERT_TRUE(OpenBytes(file, r.b));
        EXPECT_EQ(layer.Load(file, 35), c.ok);
        // Four leaves room for the small growth of a list that gets one element, yet rules out a
        // reservation made from the claimed count.
        EXPECT_LE(layer.aCurves.GetCapacity(), 4u);
        EXPECT_LE(layer.aValues.GetCapacity(), 4u);
        // The curve itself is added before its point count is refused, so it exists but must have
        // no points.
        if (c.curves == 1 && c.points > 1) EXPECT_EQ(layer.aCurves[0].GetPointCount(), 0u);
    }
    // One message for the material, one for the vegetation, one for the mask and three for the
    // refused roads make six.
    EXPECT_EQ(Testing::LogRecorder::Count("do not fit"), 6);
}

// ---- Mask maps ----

TerrainMaskMap Mask(uint8_t size, std::initializer_list<uint8_t> samples) {
    TerrainMaskMap m;
    EXPECT_TRUE(m.SetSize(size));
    uint32_t i = 0;
    for (uint8_t s : samples) {
        // Samples are given row by row: in a mask of size 2, sample 2 lands at x = 0, y = 1. An
        // empty list leaves the new mask at zero.
        m.SetValue(i % size, i / size, s);
        ++i;
    }
    return m;
}

// A mask of only 255 saves as the single byte 0, and the object itself is folded to size 0. One
// differing sample prevents this: index 9 in a 4 × 4 mask is x = 1, y = 2, and it is saved at byte
// 10 because the size byte comes first. The whole record is then 1 + 16 = 17 bytes.
TEST(TerrainMaskMap, SaveFoldsFullCoverage) {
    TerrainMaskMap full = Mask(4, {});
    for (uint32_t i = 0; i < 16; ++i) full.SetValue(i % 4, i / 4, 255);
    EXPECT_EQ(Saved(full), std::vector<uint8_t>{0});
    EXPECT_EQ(full.GetSize(), 0);

    TerrainMaskMap almost = Mask(4, {});
    for (uint32_t i = 0; i < 16; ++i) almost.SetValue(i % 4, i / 4, i == 9 ? 254 : 255);
    const std::vector<uint8_t> saved = Saved(almost);
    ASSERT_EQ(saved.size(), 17u);
    EXPECT_EQ(saved[0], 4);
    EXPECT_EQ(saved[10], 254);
    TerrainMaskMap back;
    File file;
    ASSERT_TRUE(OpenBytes(file, saved));
    ASSERT_TRUE(back.Load(file));
    EXPECT_EQ(back.GetValue(1, 2), 254);
}

TEST(TerrainMaskMap, InterpolationTable) {
    // Both rows are {0, 255}, so the result depends on u alone. The coordinate is scaled by the
    // size: u = 0.25 falls at 0.5, halfway between the samples, and u = 0.5 already reaches the
    // second one. Beyond that the edge sample holds.
    const TerrainMaskMap m = Mask(2, {0, 255, 0, 255});
    const TerrainMaskMap empty;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        // A pointer lets the one table cover both masks. NaN acts as coordinate 0 on the filled
        // mask, and the empty mask answers 1 whatever the coordinates.
        const TerrainMaskMap* mask;
        float u, v, expected;
    };
    const Case cases[] = {
        {&m, 0.0f, 0.0f, 0.0f},  {&m, 0.25f, 0.0f, 0.5f}, {&m, 0.5f, 0.0f, 1.0f},
        {&m, 1.0f, 1.0f, 1.0f},  {&m, -1.0f, 0.5f, 0.0f}, {&m, 2.0f, 2.0f, 1.0f},
        {&m, nan, nan, 0.0f},    {&empty, 0.3f, 0.7f, 1.0f}, {&empty, nan, -1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.u) + ", " + std::to_string(c.v));
        EXPECT_NEAR(c.mask->GetInterpolatedValue(c.u, c.v), c.expected, 1e-6f);
    }
}

// Setting the current size again keeps the samples; a different size discards them, so going from
// 2 to 3 gives nine zeros and not the old corner. Size 0 also gives the storage back.
TEST(TerrainMaskMap, SetSizeKeepsOrZeroes) {
    TerrainMaskMap m = Mask(2, {1, 2, 3, 4});
    EXPECT_TRUE(m.SetSize(2));
    EXPECT_EQ(m.GetValue(1, 1), 4);
    EXPECT_TRUE(m.SetSize(3));
    ASSERT_EQ(m.GetValues().GetCount(), 9u);
    for (uint8_t s : m.GetValues()) EXPECT_EQ(s, 0);
    EXPECT_TRUE(m.SetSize(0));
    EXPECT_EQ(m.GetValues().GetCapacity(), 0u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
