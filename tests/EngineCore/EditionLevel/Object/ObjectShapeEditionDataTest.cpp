/*
 * Checks the shape edition record: its byte layout, its LOD steps, the lightmap flag bits, and the
 * rules for loading each version. Saved and Load turn a record into bytes and back, so tests can
 * compare whole streams or start from chosen bytes. The main contrast is that loading appends
 * steps to those already held, while Copy replaces them. A load that fails must leave the record
 * as it was.
 */
#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"

#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Bytes = std::vector<uint8_t>;

// Uses EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function that returns a
// value.
Bytes Saved(const ObjectShapeEditionData& d) {
    File f;
    f.OpenForSaveInMemory(true);
    EXPECT_TRUE(d.Save(f));
    return Bytes(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
}

// Loads `bytes`; `consumed` receives the bytes read.
bool Load(ObjectShapeEditionData& d, const Bytes& bytes, uint32_t* consumed = nullptr) {
    File f;
    f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    const bool ok = d.Load(f);
    if (consumed) *consumed = f.GetPosition();
    return ok;
}

// Version 3, a step count of 0, four bytes of flags, then two 16-bit sizes: 1 + 1 + 4 + 2 + 2 =
// 10.
TEST(ObjectShapeEditionData, ANewRecordSavesTenBytes) {
    EXPECT_EQ(Saved(ObjectShapeEditionData()), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// New steps start at 127 for both values. Each step saves as two bytes, screen size before factor,
// so three steps give 2 + 6 + 8 = 16 bytes. Shrinking to one keeps step 0 with its 10 and 20.
TEST(ObjectShapeEditionData, LODStepsGrowShrinkAndIgnoreIndicesPastTheCount) {
    ObjectShapeEditionData d;
    ASSERT_TRUE(d.SetLODCount(3));
    ASSERT_EQ(d.GetLODCount(), 3);
    for (uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.GetLODScreenSizeAt(i), 127);
        EXPECT_EQ(d.GetLODFactorAt(i), 127);
    }
    d.SetLODScreenSizeAt(0, 10);
    d.SetLODFactorAt(0, 20);
    d.SetLODScreenSizeAt(5, 1);  // step 5 of 3: nothing
    d.SetLODFactorAt(3, 1);
    EXPECT_EQ(Saved(d), (Bytes{3, 3, 10, 20, 127, 127, 127, 127, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(d.SetLODCount(1));
    EXPECT_EQ(d.GetLODCount(), 1);
    EXPECT_EQ(d.GetLODScreenSizeAt(0), 10);
    EXPECT_EQ(d.GetLODFactorAt(0), 20);
    ASSERT_TRUE(d.SetLODCount(255));
    EXPECT_EQ(d.GetLODCount(), 255);
}

TEST(ObjectShapeEditionData, LightmapSettingsKeepTheOtherFlagBits) {
    ObjectShapeEditionData d;
    // The flag bytes 06 00 00 80 read low byte first as 0x80000006. The setter owns bit 0 alone,
    // so the value goes to 0x80000007 and back.
    ASSERT_TRUE(Load(d, Bytes{3, 0, 0x06, 0, 0, 0x80, 0, 0, 0, 0}));
    d.SetCustomLightmapTexCoords(true);
    EXPECT_TRUE(d.UseCustomLightmapTexCoords());
    EXPECT_EQ(d.GetFlags(), 0x80000007u);
    d.SetCustomLightmapTexCoords(false);
    EXPECT_EQ(d.GetFlags(), 0x80000006u);
}

TEST(ObjectShapeEditionData, RecordsByVersion) {
    // Version 2 reads 1 + 1 + 2 * 2 = 6 bytes, leaves the trailing 0xFF unread, and adds two steps
    // to the one held, making 3. Version 3 goes on to flags and sizes: 1 + 1 + 2 + 4 + 4 = 12
    // bytes.
    const struct {
        const char* what;
        Bytes record;
        bool ok;
        uint32_t consumed;
        uint8_t lodCount;  // after one step already held (10, 20)
        uint32_t flags;    // the record starts with flags 0x4, 16 x 8
        uint16_t width;
    } cases[] = {
        {"version 0", {0, 9, 9, 9}, true, 1, 1, 0x4, 16},
        {"version 1: one byte", {1, 2, 5, 6, 7, 8}, true, 1, 1, 0x4, 16},
        {"version 2: steps appended, flags kept", {2, 2, 5, 6, 7, 8, 0xFF}, true, 6, 3, 0x4, 16},
        {"version 3", {3, 1, 5, 6, 1, 0, 0, 0, 32, 0, 64, 0}, true, 12, 2, 0x1, 32},
        {"version 9 reads as 3", {9, 0, 1, 0, 0, 0, 32, 0, 64, 0}, true, 10, 1, 0x1, 32},
        {"cut in the steps", {2, 3, 5, 6}, false, 0, 1, 0x4, 16},
        {"cut in the sizes", {3, 0, 1, 0, 0, 0, 32}, false, 0, 1, 0x4, 16},
        {"empty", {}, false, 0, 1, 0x4, 16},
    };
    for (const auto& k : cases) {
        ObjectShapeEditionData d;
        ASSERT_TRUE(Load(d, Bytes{3, 1, 10, 20, 4, 0, 0, 0, 16, 0, 8, 0}));
        uint32_t consumed = 0;
        EXPECT_EQ(Load(d, k.record, &consumed), k.ok) << k.what;
        // How far a failed load read is left open, so the 0 in those rows is not compared.
        if (k.ok) EXPECT_EQ(consumed, k.consumed) << k.what;
        EXPECT_EQ(d.GetLODCount(), k.lodCount) << k.what;
        // The held step stays first, since loaded steps go after it.
        EXPECT_EQ(d.GetLODScreenSizeAt(0), 10) << k.what;
        EXPECT_EQ(d.GetFlags(), k.flags) << k.what;
        EXPECT_EQ(d.GetCustomLightmapWidth(), k.width) << k.what;
    }
}

TEST(ObjectShapeEditionData, LoadingNeverHoldsMoreThan255Steps) {
    ObjectShapeEditionData d;
    ASSERT_TRUE(d.SetLODCount(250));
    Bytes record{2, 10};
    // 250 held plus 10 loaded would be 260. The load still succeeds but keeps the first five, with
    // screen sizes 0 to 4, so step 254 reads 4.
    for (int i = 0; i < 10; ++i) record.insert(record.end(), {uint8_t(i), 1});
    EXPECT_TRUE(Load(d, record));
    EXPECT_EQ(d.GetLODCount(), 255);
    EXPECT_EQ(d.GetLODScreenSizeAt(254), 4);
    ObjectShapeEditionData again;
    ASSERT_TRUE(Load(again, Saved(d)));
    EXPECT_EQ(Saved(again), Saved(d));
}

TEST(ObjectShapeEditionData, CopyReplacesTheSteps) {
    ObjectShapeEditionData source, target;
    ASSERT_TRUE(source.SetLODCount(2));
    source.SetLODFactorAt(1, 3);
    source.SetCustomLightmapTexCoords(true);
    source.SetCustomLightmapWidth(128);
    source.SetCustomLightmapHeight(64);
    ASSERT_TRUE(target.SetLODCount(4));
    EXPECT_TRUE(target.Copy(source));
    EXPECT_EQ(target.GetLODCount(), 2);
    EXPECT_EQ(Saved(target), Saved(source));
    // Copying a record onto itself must not clear the steps before they are read.
    EXPECT_TRUE(target.Copy(target));
    EXPECT_EQ(target.GetLODFactorAt(1), 3);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
