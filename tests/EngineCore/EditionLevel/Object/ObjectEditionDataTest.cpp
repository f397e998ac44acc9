/*
 * Checks how an object's edition record is defaulted, loaded, saved and copied, down to the exact
 * bytes. Body builds a stream by hand and Load feeds bytes to a record through an in-memory file,
 * so the version cases do not depend on Save. The round trip then compares Save's output with a
 * Body stream before loading it back, which pins the layout as well as the values.
 */
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"

#include <gtest/gtest.h>

#include <vector>

#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Bytes = std::vector<uint8_t>;

// A null name leaves the name out altogether, as a version 1 body needs. The tail is appended raw,
// so a caller can pass a shape record that is cut short.
Bytes Body(uint8_t version, uint32_t flags, const char* name, Bytes tail = {}) {
    File f;
    f.OpenForSaveInMemory(true);
    f << version << flags;
    if (name) f << String(name);
    Bytes b(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

bool Load(ObjectEditionData& data, const Bytes& bytes) {
    File f;
    f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    return data.Load(f);
}

TEST(ObjectEditionData, Defaults) {
    ObjectEditionData d;
    EXPECT_EQ(d.GetToolBits(), 0);
    EXPECT_EQ(d.GetLayer(), 0xFFFF);
    EXPECT_EQ(d.GetEditionFlags(), 0u);
    EXPECT_EQ(d.GetName(), String("Unknown"));
}

TEST(ObjectEditionData, BodiesByVersion) {
    // In "cut in the name" the length 9, stored low byte first, is followed by a single character.
    // A refused body must leave the defaults: the cut "Rock" bodies hold readable flags 0x2 and a
    // whole name, yet flags 0 and "Unknown" are expected.
    const struct {
        const char* what;
        Bytes body;
        bool ok;
        uint32_t flags;
        const char* name;
    } cases[] = {
        {"version 1: flags only", Body(1, 0x5, nullptr), true, 0x5, "Unknown"},
        {"version 2", Body(2, 0x9, "Lamp"), true, 0x9, "Lamp"},
        {"version 3, shape record version 1", Body(3, 0x1, "Tree", {1, 2, 3, 4}), true, 0x1, "Tree"},
        {"version 3, full shape record", Body(3, 0x2, "Rock", {3, 1, 9, 8, 1, 0, 0, 0, 64, 0, 32, 0}), true, 0x2,
         "Rock"},
        {"version 3, shape record cut", Body(3, 0x2, "Rock", {3, 1, 9, 8, 1, 0}), false, 0, "Unknown"},
        {"version 3, shape record missing", Body(3, 0x2, "Rock"), false, 0, "Unknown"},
        {"cut in the flags", Bytes{2, 1, 0}, false, 0, "Unknown"},
        {"cut in the name", Bytes{2, 1, 0, 0, 0, 9, 0, 0, 0, 'a'}, false, 0, "Unknown"},
    };
    for (const auto& k : cases) {
        ObjectEditionData d;
        EXPECT_EQ(Load(d, k.body), k.ok) << k.what;
        EXPECT_EQ(d.GetEditionFlags(), k.flags) << k.what;
        EXPECT_EQ(d.GetName(), String(k.name)) << k.what;
    }
}

TEST(ObjectEditionData, RoundTripKeepsFlagsNameAndShapeRecord) {
    ObjectEditionData d;
    d.GetShapeEditionData().SetLODCount(1);
    d.GetShapeEditionData().SetCustomLightmapWidth(256);
    d.SetEditionFlags(0x1F);
    d.SetName(String("Door"));
    // Layer and tool bits are set although the stream has no place for them; the loaded record
    // must still show 0xFFFF and 0.
    d.SetLayer(3);
    d.SetToolBits(0x1FF);
    File f;
    f.OpenForSaveInMemory(true);
    ASSERT_TRUE(d.Save(f));
    const Bytes bytes(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
    EXPECT_EQ(bytes, Body(3, 0x1F, "Door", {3, 1, 127, 127, 0, 0, 0, 0, 0, 1, 0, 0}));
    ObjectEditionData r;
    ASSERT_TRUE(Load(r, bytes));
    EXPECT_EQ(r.GetEditionFlags(), 0x1Fu);
    EXPECT_EQ(r.GetName(), String("Door"));
    EXPECT_EQ(r.GetLayer(), 0xFFFF);
    EXPECT_EQ(r.GetToolBits(), 0);
    EXPECT_EQ(r.GetShapeEditionData().GetLODCount(), 1);
    EXPECT_EQ(r.GetShapeEditionData().GetCustomLightmapWidth(), 256);
}

TEST(ObjectEditionData, ACopyIsNeitherSelectedNorImported) {
    ObjectEditionData d;
    // The copy drops the low three bits and keeps the rest: 0x107 becomes 0x100.
    d.SetEditionFlags(0x7 | 0x100);
    d.SetName(String("Wall"));
    d.SetLayer(2);
    d.SetToolBits(0x3);
    d.GetShapeEditionData().SetLODCount(2);
    ObjectEditionData c;
    // Starting with four steps shows that the copy replaces the target's shape data, giving 2.
    c.GetShapeEditionData().SetLODCount(4);
    EXPECT_TRUE(c.Copy(d));
    EXPECT_EQ(c.GetShapeEditionData().GetLODCount(), 2);
    EXPECT_EQ(c.GetEditionFlags(), 0x100u);
    EXPECT_EQ(c.GetName(), String("Wall"));
    EXPECT_EQ(c.GetLayer(), 2);
    EXPECT_EQ(c.GetToolBits(), 0x3);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
