// Editor layers: the palette, the colour rule, removal and swapping keeping
// the objects' layer fields and the member lists in step, and the checks on
// indices that name no layer.
#include <gtest/gtest.h>

#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using EditionTesting::EditorSceneFixture;
using Testing::LogRecorder;

class SceneEditionLayersTest : public EditorSceneFixture {
protected:
    // Layers up to `count` in all.
    void Layers(uint16_t count) {
        while (em->GetLayerCount() < count) {
            uint16_t index;
            ASSERT_TRUE(em->AddLayer(index));
        }
    }
    std::vector<Object*> Members(uint16_t layer) {
        std::vector<Object*> out;
        for (uint32_t i = 0; i < em->GetLayerObjectCount(layer); ++i) out.push_back(em->GetLayerObjectAt(layer, i));
        return out;
    }
};

TEST_F(SceneEditionLayersTest, NewManagerAndPalette) {
    EXPECT_EQ(em->GetLayerCount(), 1);
    EXPECT_EQ(em->GetDefaultLayer(), 0);
    EXPECT_EQ(em->GetLayerColor(0).GetValue(), 0x575757FFu);
    Layers(9);
    const uint32_t expected[] = {0x575757FF, 0x57CC57FF, 0x5757CCFF, 0x575700FF, 0x577A8AFF,
                                 0x57EF8AFF, 0x577AFFFF, 0x577A33FF, 0x579DBDFF};
    for (uint16_t i = 0; i < 9; ++i) EXPECT_EQ(em->GetLayerColor(i).GetValue(), expected[i]) << i;
    // Layer 4: (87, 122, 138, 255).
    EXPECT_EQ(em->GetLayerColor(4), GFXColor(87, 122, 138, 255));
    // Green and blue wrap past 255.
    EXPECT_EQ(SceneEditionManager::GetPaletteColor(29), GFXColor(0x57, uint8_t(0xCC + 7 * 35), uint8_t(0x57 + 7 * 51), 255));
}

TEST_F(SceneEditionLayersTest, ColourRule) {
    struct Case {
        GFXColor in, out;
    };
    const Case cases[] = {
        {GFXColor(0, 0, 0, 255), GFXColor(16, 16, 16, 255)},
        {GFXColor(255, 255, 255, 255), GFXColor(239, 239, 239, 255)},
        {GFXColor(239, 239, 239, 255), GFXColor(223, 223, 223, 255)},  // white loaded twice
        {GFXColor(128, 128, 128, 0), GFXColor(128, 128, 128, 255)},
        {GFXColor(15, 14, 14, 9), GFXColor(31, 30, 30, 255)},       // L = 14: lightened
        {GFXColor(16, 15, 15, 255), GFXColor(16, 15, 15, 255)},     // L = 15: kept
        {GFXColor(235, 235, 235, 255), GFXColor(235, 235, 235, 255)},  // L = 220: kept
        {GFXColor(236, 235, 236, 255), GFXColor(220, 219, 220, 255)},  // L = 221: darkened
        {GFXColor(255, 0, 0, 255), GFXColor(255, 0, 0, 255)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(em->SetLayerColor(0, c.in));
        EXPECT_EQ(em->GetLayerColor(0).GetValue(), c.out.GetValue()) << std::hex << c.in.GetValue();
    }
}

TEST_F(SceneEditionLayersTest, IndicesNamingNoLayer) {
    Layers(2);
    EXPECT_EQ(em->GetLayerColor(2).GetValue(), 0x808080FFu);
    EXPECT_EQ(em->GetLayerColor(0xFFFF).GetValue(), 0x808080FFu);
    EXPECT_TRUE(em->GetLayerName(2).IsEmpty());
    EXPECT_FALSE(em->SetLayerName(2, String("x")));
    EXPECT_FALSE(em->SetLayerColor(2, GFXColor(1, 2, 3, 4)));
    EXPECT_FALSE(em->SetLayerHide(2, true));
    EXPECT_FALSE(em->SetLayerFreeze(2, true));
    EXPECT_FALSE(em->GetLayerHide(2));
    EXPECT_FALSE(em->GetLayerFreeze(2));
    EXPECT_EQ(em->GetLayerObjectCount(2), 0u);
    EXPECT_EQ(em->GetLayerObjectAt(2, 0), nullptr);
    Object* a = Add(scene);
    EXPECT_EQ(em->GetLayerObjectAt(0, 0), a);
    EXPECT_EQ(em->GetLayerObjectAt(0, 1), nullptr);  // past the members
    // Refused default: warning, unchanged.
    LogRecorder::Clear();
    em->SetDefaultLayer(7);
    EXPECT_EQ(em->GetDefaultLayer(), 0);
    EXPECT_EQ(LogRecorder::Count("Refusing default editor layer 7"), 1);
    // Swapping with a missing layer does nothing.
    em->SwapLayers(1, 9);
    EXPECT_EQ(em->GetLayerColor(1).GetValue(), 0x57CC57FFu);
    // Flags: hide and freeze are separate bits.
    EXPECT_TRUE(em->SetLayerHide(1, true));
    EXPECT_TRUE(em->SetLayerFreeze(1, true));
    EXPECT_TRUE(em->SetLayerHide(1, false));
    EXPECT_FALSE(em->GetLayerHide(1));
    EXPECT_TRUE(em->GetLayerFreeze(1));
    EXPECT_EQ(em->GetLayerFlags(1), 0x2u);
}

TEST_F(SceneEditionLayersTest, AddLayerStopsAt65535) {
    Layers(0xFFFF);
    uint16_t index = 7;
    EXPECT_FALSE(em->AddLayer(index));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(em->GetLayerCount(), 0xFFFF);
}

TEST_F(SceneEditionLayersTest, ObjectsFollowTheirLayers) {
    Layers(4);
    Object* objects[4];
    for (uint16_t i = 0; i < 4; ++i) {
        objects[i] = Add(scene);
        EXPECT_EQ(em->GetObjectLayer(objects[i]), 0);  // the scene put it on the default layer
        ASSERT_TRUE(em->SetObjectLayer(objects[i], i));
    }
    // Runtime objects stay off the layers.
    Object* runtime = factory->CreateObject(uint32_t(0), 0);
    runtime->SetID(Scene::kRuntimeIDBit | 5);
    ASSERT_TRUE(scene->AddObject(runtime));
    runtime->Release();
    EXPECT_EQ(em->GetObjectLayer(runtime), SceneEditionManager::kNoLayer);

    // To its own layer: true, nothing changes.
    EXPECT_TRUE(em->SetObjectLayer(objects[1], 1));
    EXPECT_EQ(Members(1), std::vector<Object*>({objects[1]}));
    EXPECT_FALSE(em->SetObjectLayer(nullptr, 1));
    EXPECT_EQ(em->GetObjectLayer(nullptr), em->GetDefaultLayer());

    // Removing layer 2 of four: old layer 3 reports 2, old layer 2 the default.
    em->RemoveLayer(2);
    EXPECT_EQ(em->GetLayerCount(), 3);
    EXPECT_EQ(em->GetObjectLayer(objects[3]), 2);
    EXPECT_EQ(em->GetObjectLayer(objects[2]), 0);
    EXPECT_EQ(Members(0), std::vector<Object*>({objects[0], objects[2]}));
    EXPECT_EQ(Members(2), std::vector<Object*>({objects[3]}));

    // Removing the default does nothing; removing one below it lowers it.
    em->SetDefaultLayer(2);
    em->RemoveLayer(2);
    EXPECT_EQ(em->GetLayerCount(), 3);
    em->RemoveLayer(1);
    EXPECT_EQ(em->GetDefaultLayer(), 1);
    EXPECT_EQ(em->GetObjectLayer(objects[1]), 1);  // moved to the default
    EXPECT_EQ(em->GetObjectLayer(objects[3]), 1);

    // 0xFFFF takes an object off every layer.
    EXPECT_TRUE(em->SetObjectLayer(objects[3], SceneEditionManager::kNoLayer));
    EXPECT_EQ(em->GetObjectLayer(objects[3]), SceneEditionManager::kNoLayer);
    EXPECT_EQ(Members(1), std::vector<Object*>({objects[1]}));
}

TEST_F(SceneEditionLayersTest, SwapKeepsTheDefaultPosition) {
    Layers(2);
    Object* a = Add(scene);
    Object* b = Add(scene);
    em->SetObjectLayer(b, 1);
    em->SetLayerName(0, String("zero"));
    em->SetLayerName(1, String("one"));
    em->SwapLayers(0, 1);
    EXPECT_EQ(em->GetDefaultLayer(), 0);
    EXPECT_STREQ(em->GetLayerName(0).GetBuffer(), "one");
    EXPECT_EQ(em->GetLayerColor(0).GetValue(), 0x57CC57FFu);
    EXPECT_EQ(em->GetObjectLayer(b), 0);
    EXPECT_EQ(em->GetObjectLayer(a), 1);
    // New objects join the record now at the default position.
    Object* c = Add(scene);
    EXPECT_EQ(Members(0), std::vector<Object*>({b, c}));
}

TEST_F(SceneEditionLayersTest, RemoveAllLayersKeepsTheDefaultAtZero) {
    Layers(5);
    Object* objects[5];
    for (uint16_t i = 0; i < 5; ++i) {
        objects[i] = Add(scene);
        em->SetObjectLayer(objects[i], i);
    }
    em->SetDefaultLayer(3);
    em->RemoveAllLayers();
    EXPECT_EQ(em->GetLayerCount(), 1);
    EXPECT_EQ(em->GetDefaultLayer(), 0);
    EXPECT_EQ(em->GetLayerColor(0).GetValue(), 0x575700FFu);  // the record of old layer 3
    EXPECT_EQ(Members(0).size(), 5u);
    for (Object* o : objects) EXPECT_EQ(em->GetObjectLayer(o), 0);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
