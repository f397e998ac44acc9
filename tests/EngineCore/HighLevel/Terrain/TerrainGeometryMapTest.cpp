// The terrain geometry map: the record's three height encodings, rounding,
// border-only normals, normal computation, interpolation bounds, relaxed
// coordinates and vertex counts that disagree with the size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "tests/EngineCore/HighLevel/Terrain/TerrainRecordBytes.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using TerrainTesting::Bytes;
using TerrainTesting::OpenBytes;
using TerrainTesting::SavedBytes;

std::vector<uint8_t> Save(TerrainGeometryMap& map) {
    File file;
    EXPECT_TRUE(file.OpenForSaveInMemory(true));
    EXPECT_TRUE(map.Save(file));
    return SavedBytes(file);
}

bool Load(TerrainGeometryMap& map, const std::vector<uint8_t>& bytes) {
    File file;
    EXPECT_TRUE(OpenBytes(file, bytes));
    return map.Load(file);
}

float FloatAt(const std::vector<uint8_t>& b, size_t at) {
    float f;
    std::memcpy(&f, &b[at], 4);
    return f;
}

TEST(TerrainGeometryMap, HeightEncodings) {
    struct Case {
        const char* what;
        std::vector<float> heights;  // a 2 × 2 map, or none
        uint8_t flags;
        bool hasBase;
        float base;
        uint32_t heightBytes;
    };
    const Case cases[] = {
        {"span 2.54", {1.0f, 3.54f, 2.0f, 1.5f}, 0x01, true, 1.0f, 1},
        {"span 2.55", {1.0f, 3.55f, 2.0f, 1.5f}, 0x02, true, 1.0f, 2},
        {"span 700", {0.0f, 700.0f, 2.0f, 1.5f}, 0x00, false, 0, 4},
        {"all -5", {-5.0f, -5.0f, -5.0f, -5.0f}, 0x01, true, -5.0f, 1},
        {"empty", {}, 0x01, true, 3.4028235e38f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerrainGeometryMap map;
        if (!c.heights.empty()) {
            ASSERT_TRUE(map.SetSize(2));
            map.Clear(0, Vector3(0, 1, 0));
            for (int i = 0; i < 4; ++i) map.SetHeight(uint8_t(i % 2), uint8_t(i / 2), c.heights[i]);
        }
        const std::vector<uint8_t> b = Save(map);
        ASSERT_GE(b.size(), 5u);
        EXPECT_EQ(b[0], 1);            // record version
        EXPECT_EQ(b[3] & 0x03, c.flags);
        size_t at = 5;
        if (c.hasBase) {
            EXPECT_EQ(FloatAt(b, at), c.base);
            at += 4;
        }
        const uint32_t count = b[at] | b[at + 1] << 8;
        at += 2;
        EXPECT_EQ(count, c.heights.size());
        // Each vertex: its height bytes, then normal x and z.
        EXPECT_EQ(b.size(), at + count * (c.heightBytes + 2));
        if (std::string(c.what) == "all -5")
            for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(b[at + i * 3], 0);
    }
}

TEST(TerrainGeometryMap, RoundingAndRoundTrips) {
    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(2));
    map.Clear(0, Vector3(0, 1, 0));
    map.SetHeight(0, 0, 10.004f);
    map.SetHeight(1, 0, 10.005f);
    map.SetHeight(0, 1, 10.006f);
    map.SetHeight(1, 1, 10.0f);
    const std::vector<uint8_t> b = Save(map);
    EXPECT_EQ(map.GetVertices()[0].fHeight, 10.00f);
    EXPECT_EQ(map.GetVertices()[1].fHeight, 10.00f);
    EXPECT_EQ(map.GetVertices()[2].fHeight, std::floor(10.006f * 100.0f + 0.5f) * 0.01f);
    // Steps 0, 0, 1, 0.
    EXPECT_EQ(b[11], 0);
    EXPECT_EQ(b[14], 0);
    EXPECT_EQ(b[17], 1);

    // 10 000 random heights in each encoding: save, load and save again give
    // the same bytes and heights.
    for (float span : {2.5f, 600.0f, 5000.0f}) {
        SCOPED_TRACE(span);
        TerrainGeometryMap big;
        ASSERT_TRUE(big.SetSize(100));
        std::mt19937 random(11);
        std::uniform_real_distribution<float> height(-3.0f, -3.0f + span);
        for (uint8_t a = 0; a < 100; ++a)
            for (uint8_t b2 = 0; b2 < 100; ++b2) big.SetHeight(a, b2, height(random));
        big.ComputeNormals(false);
        const std::vector<uint8_t> first = Save(big);
        TerrainGeometryMap again;
        ASSERT_TRUE(Load(again, first));
        const std::vector<uint8_t> second = Save(again);
        EXPECT_EQ(first, second);
        bool same = true;
        for (uint32_t i = 0; i < 10000; ++i) same = same && big.GetVertices()[i].fHeight == again.GetVertices()[i].fHeight;
        EXPECT_TRUE(same);
    }
}

TEST(TerrainGeometryMap, Normals) {
    // Flag 0x08, size 3: eight border normals stored, the centre recomputed.
    {
        TerrainGeometryMap map;
        ASSERT_TRUE(map.SetSize(3));
        map.Clear(1.0f, Vector3(0, 1, 0));
        map.SetFlags(TerrainGeometryMap::kFlagBorderNormals);
        map.SetNormal(0, 0, Vector3(0.6f, 0.8f, 0));
        const std::vector<uint8_t> b = Save(map);
        EXPECT_EQ(b.size(), 5u + 4 + 2 + 9 * 1 + 8 * 2);
        TerrainGeometryMap loaded;
        ASSERT_TRUE(Load(loaded, b));
        EXPECT_EQ(loaded.GetVertices()[0].aNormal[0], 76);  // 0.6 × 127, as stored
        const int8_t* centre = loaded.GetVertices()[4].aNormal;
        EXPECT_EQ(centre[0], 0);
        EXPECT_EQ(centre[1], 127);
        EXPECT_EQ(centre[2], 0);
    }
    // Version 0 has three normal bytes, version 1 two (y from x and z).
    struct Case {
        uint8_t version;
        std::vector<int> normal;
        int x, y, z;
    };
    for (const Case& c : {Case{0, {10, 20, 30}, 10, 20, 30}, Case{1, {0, 0}, 0, 127, 0}, Case{1, {60, 60}, 60, 94, 60},
                          Case{1, {127, 127}, 127, 0, 127}}) {
        Bytes r;
        r.u8(c.version).u8(1).u8(1).u8(0).u8(0).u16(1).f32(2.5f);
        for (int n : c.normal) r.i8(n);
        TerrainGeometryMap map;
        ASSERT_TRUE(Load(map, r.b));
        const int8_t* n = map.GetVertices()[0].aNormal;
        EXPECT_EQ(n[0], c.x) << int(c.version);
        EXPECT_EQ(n[1], c.y) << int(c.version);
        EXPECT_EQ(n[2], c.z) << int(c.version);
        EXPECT_EQ(map.GetVertices()[0].fHeight, 2.5f);
    }
    // Flat ground, and a rise of 0.5 per vertex along x.
    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(5));
    map.Clear(3.0f, Vector3(1, 0, 0));
    map.ComputeNormals(false);
    for (uint32_t i = 0; i < 25; ++i) {
        EXPECT_EQ(map.GetVertices()[i].aNormal[0], 0);
        EXPECT_EQ(map.GetVertices()[i].aNormal[1], 127);
    }
    for (uint8_t ix = 0; ix < 5; ++ix)
        for (uint8_t iz = 0; iz < 5; ++iz) map.SetHeight(iz, ix, 0.5f * ix);
    map.ComputeNormals(false);
    const int8_t* inner = map.GetVertices()[2 * 5 + 2].aNormal;
    EXPECT_EQ(inner[0], -56);
    EXPECT_EQ(inner[1], 113);
    EXPECT_EQ(inner[2], 0);
    // Packing clamps and maps NaN to 0.
    EXPECT_EQ(TerrainGeometryMap::PackComponent(2.0f), 127);
    EXPECT_EQ(TerrainGeometryMap::PackComponent(-7.0f), -127);
    EXPECT_EQ(TerrainGeometryMap::PackComponent(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(TerrainGeometryMap, InterpolationStaysInBounds) {
    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(3));
    map.Clear(0, Vector3(0, 1, 0));
    for (uint32_t i = 0; i < 9; ++i) map.SetHeight(uint8_t(i % 3), uint8_t(i / 3), float(i));
    EXPECT_EQ(map.GetInterpolatedHeight(1, 1), 8.0f);
    EXPECT_EQ(map.GetInterpolatedHeight(0.5f, 0), 1.0f);
    EXPECT_EQ(map.GetInterpolatedHeight(0.25f, 0), 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(map.GetInterpolatedHeight(-1, -1), 0.0f);
    EXPECT_EQ(map.GetInterpolatedHeight(2, 2), 8.0f);
    EXPECT_EQ(map.GetInterpolatedHeight(nan, nan), 0.0f);
    EXPECT_EQ(map.GetInterpolatedNormal(nan, 2).y, 1.0f);
    EXPECT_EQ(map.GetInterpolatedRelaxedUV(0.5f, 0.5f), Vector2(0, 0));  // not computed yet
    TerrainGeometryMap empty;
    EXPECT_EQ(empty.GetInterpolatedHeight(0.5f, 0.5f), 0.0f);
    EXPECT_EQ(empty.ComputeMaxHeight(), -3.4028235e38f);
    EXPECT_EQ(empty.ComputeMinHeight(), 3.4028235e38f);
}

TEST(TerrainGeometryMap, RelaxedCoordinatesOnFlatGround) {
    TerrainGeometryMap map;
    ASSERT_TRUE(map.SetSize(5));
    map.Clear(2.0f, Vector3(0, 1, 0));
    for (uint16_t iterations : {0, 5}) {
        SCOPED_TRACE(iterations);
        map.ComputeRelaxedUVs(iterations);
        ASSERT_EQ(map.GetRelaxedUVCount(), 25u);
        for (uint32_t ix = 0; ix < 5; ++ix)
            for (uint32_t iz = 0; iz < 5; ++iz) {
                const Vector2 uv = map.GetRelaxedUVs()[ix * 5 + iz];
                EXPECT_FLOAT_EQ(uv.x, iz / 4.0f);
                EXPECT_FLOAT_EQ(uv.y, ix / 4.0f);
            }
    }
    EXPECT_FLOAT_EQ(map.GetInterpolatedRelaxedUV(0.5f, 0.25f).x, 0.5f);
}

// Every entry layout (1-, 2- and 4-byte heights; three normal bytes in record
// version 0, two from version 1 on) over random bytes, every normal byte value
// included: the loaded vertices hold, bit for bit, what a field-by-field
// decode of the record gives. Entries past size² are dropped.
TEST(TerrainGeometryMap, EveryEntryLayoutLoadsAsTheFieldByFieldDecode) {
    struct Case {
        uint8_t version, flags;
        uint32_t heightBytes;
        uint16_t extra;  // entries past size²
    };
    const Case cases[] = {{1, 0x01, 1, 0}, {1, 0x02, 2, 0}, {1, 0x00, 4, 0}, {0, 0x01, 1, 0},
                          {0, 0x02, 2, 0}, {0, 0x00, 4, 0}, {1, 0x02, 2, 7}, {0, 0x00, 4, 7}};
    constexpr uint8_t kSize = 33;
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.heightBytes) + "/" + std::to_string(c.extra));
        const uint32_t expected = uint32_t(kSize) * kSize, count = expected + c.extra;
        const uint32_t normalBytes = c.version == 0 ? 3 : 2;
        const float base = -12.75f;
        Bytes r;
        r.u8(c.version).u8(kSize).u8(1).u8(c.flags).u8(0);
        if (c.heightBytes < 4) r.f32(base);
        r.u16(count);
        const size_t entries = r.b.size();
        for (uint32_t i = 0; i < count; ++i) {
            if (c.heightBytes == 4)
                r.f32(std::uniform_real_distribution<float>(-500.0f, 500.0f)(random));
            else
                for (uint32_t k = 0; k < c.heightBytes; ++k) r.u8(random());
            for (uint32_t k = 0; k < normalBytes; ++k) r.u8(i % 256 == 0 ? 0x80 : random());  // -128 too
        }
        TerrainGeometryMap map;
        ASSERT_TRUE(Load(map, r.b));
        ASSERT_EQ(map.GetVertexCount(), expected);
        const uint32_t entryBytes = c.heightBytes + normalBytes;
        uint32_t differing = 0;
        for (uint32_t i = 0; i < expected; ++i) {
            const uint8_t* e = &r.b[entries + size_t(i) * entryBytes];
            float height;
            if (c.heightBytes == 4)
                std::memcpy(&height, e, 4);
            else
                height = float(c.heightBytes == 1 ? e[0] : e[0] | e[1] << 8) * 0.01f + base;
            const int32_t x = int8_t(e[c.heightBytes]), z = int8_t(e[entryBytes - 1]);
            const int32_t square = 16129 - x * x - z * z;
            const int8_t y = c.version == 0 ? int8_t(e[c.heightBytes + 1])
                                            : square > 0 ? int8_t(int32_t(std::sqrt(float(square)))) : int8_t(0);
            const TerrainGeometryMap::Vertex& v = map.GetVertices()[i];
            if (std::memcmp(&v.fHeight, &height, 4) != 0 || v.aNormal[0] != x || v.aNormal[1] != y || v.aNormal[2] != z)
                ++differing;
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(TerrainGeometryMap, VertexCountsThatDisagreeWithTheSize) {
    struct Case {
        uint8_t size;
        uint16_t count;
        uint32_t present;  // entries actually in the record
        bool warning;
    };
    for (const Case& c : {Case{33, 100, 100, true}, Case{2, 6, 6, true}, Case{3, 9, 4, true}, Case{2, 4, 4, false}}) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.count) + "/" + std::to_string(c.present));
        Bytes r;
        r.u8(1).u8(c.size).u8(1).u8(0x02).u8(0).f32(1.0f).u16(c.count);
        for (uint32_t i = 0; i < c.present; ++i) r.u16(i).i8(0).i8(0);
        ::Tarvex::Testing::LogLines log;
        TerrainGeometryMap map;
        ASSERT_TRUE(Load(map, r.b));
        ASSERT_EQ(map.GetVertexCount(), uint32_t(c.size) * c.size);
        EXPECT_EQ(log.Count("vertices for a grid") > 0, c.warning);
        const uint32_t kept = std::min<uint32_t>(c.present, uint32_t(c.size) * c.size);
        for (uint32_t i = 0; i < kept; ++i) EXPECT_FLOAT_EQ(map.GetVertices()[i].fHeight, 1.0f + i * 0.01f);
        for (uint32_t i = kept; i < map.GetVertexCount(); ++i) {
            EXPECT_EQ(map.GetVertices()[i].fHeight, 1.0f);
            EXPECT_EQ(map.GetVertices()[i].aNormal[1], 127);
        }
    }
    // A record cut before its count is refused.
    TerrainGeometryMap map;
    EXPECT_FALSE(Load(map, Bytes().u8(1).u8(2).u8(1).b));
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
