// The editor section of the scene file: the bodies written by
// editor_section_fixtures.py (fuzz/corpus/editor_section/) read into a scene
// of four objects, engine saves that read back byte for byte, damaged counts,
// empty sections, and the player, which skips the section.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "EngineCore/LowLevel/Core/File.h"
#include "tests/EngineCore/EditionLevel/Scene/SceneEditionTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using EditionTesting::Bytes;
using EditionTesting::EditorSceneFixture;
using Testing::LogRecorder;
using WorldTesting::Writer;

// Reads in binary, byte by byte, so no line end or blank in the body is altered. A file that does
// not open is a non-fatal failure carrying its name, and the caller goes on with an empty body.
Bytes Fixture(const std::string& name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR "/fuzz/corpus/editor_section/") + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes out, so the result outlives the File it was taken from.
Bytes Stream(File& f) {
    const uint8_t* d = static_cast<const uint8_t*>(f.GetStream().GetData());
    return Bytes(d, d + f.GetStream().GetSize());
}

// A scene file of `scene` (objects 1 to 4 and what else it holds) whose
// editor section holds `body`.
Bytes SceneFileWith(Scene* scene, const Bytes& body) {
    File whole;
    EXPECT_TRUE(whole.OpenForSaveInMemory(true));
    EXPECT_TRUE(scene->Save(whole));
    Bytes bytes = Stream(whole);
    // The saved editor section is the last one: cut it off.
    File own;
    // Saves the manager's body a second time, alone, just to learn its length. Without a manager,
    // as in the player, `own` stays empty and counts as 0 bytes.
    EXPECT_TRUE(own.OpenForSaveInMemory(true));
    if (scene->GetEditionManager()) EXPECT_TRUE(scene->GetEditionManager()->Save(own));
    // The section is a 4-byte length and then the body, so both go. In the player that is 4 + 0
    // bytes.
    bytes.resize(bytes.size() - 4 - own.GetStream().GetSize());
    Writer w;
    // Scene::Save into a File leaves out the header tag and version byte that LoadFromMemory
    // expects, so they are put in front here. The new body then takes the place of the section cut
    // off, with its own length.
    w.str(Resource::GetHeaderTag(scene->GetHeaderKind())).u8(Scene::kFileVersion).bytes(bytes).section(body);
    return w.b;
}

class SceneEditionFileTest : public EditorSceneFixture {
protected:
    void SetUp() override {
        EditorSceneFixture::SetUp();
        // The last object is the one shape, which the preview test needs.
        for (int i = 0; i < 4; ++i) objects[i] = Add(scene, i == 3 ? Object::kTypeShape : 0u);
        // Load and the reload test find objects[i] again as ID i + 1, so the numbering has to run
        // from 1 to 4.
        ASSERT_EQ(objects[3]->GetID(), 4u);
    }
    // Reads the body into the scene as part of its file.
    void Load(const Bytes& body) {
        // Built from the scene as it stands before the load, so the objects read back are the ones
        // it already holds.
        const Bytes file = SceneFileWith(scene, body);
        scene->SetStateFlags(0);
        // Warnings counted after Load then belong to this one read.
        LogRecorder::Clear();
        ASSERT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
        ASSERT_EQ(scene->GetObjectCount(), 4u);
        // Reading the file can replace the objects, so the old pointers are not used again.
        for (uint32_t i = 0; i < 4; ++i) objects[i] = scene->GetObject(i + 1);
    }
    // The manager's body without its length, which makes it directly comparable with a fixture
    // file.
    Bytes Body() {
        File f;
        EXPECT_TRUE(f.OpenForSaveInMemory(true));
        EXPECT_TRUE(em->Save(f));
        return Stream(f);
    }
    uint16_t LayerOf(int i) { return em->GetObjectLayer(objects[i]); }

    Object* objects[4] = {};
};

TEST_F(SceneEditionFileTest, FixturesLoadAsTheirVersionSays) {
    struct Case {
        const char* file;
        uint32_t selection, display, gridCount;
        float aoAmount, terrainAODistance;
        uint16_t layers;
        uint16_t layerOf[4];
        const char* warning;
    };
    // The display bit expected from the version 0 and 5 bodies, giving 0x200001, while those of 6,
    // 7 and 9 keep the plain 0x1.
    const uint32_t kCross = 0x200000;
    // The rows with damaged layer counts, names or members still expect the settings 33, 0.75 and
    // 20: damage there costs the layers, which fall back to one holding all four objects, but not
    // the settings. A bad default index alone leaves both layers in place.
    const Case cases[] = {
        {"v7_round_trip.bin", 3, 0x1, 33, 0.75f, 20.0f, 3, {0, 0, 1, 2}, nullptr},
        {"v0_filters_only.bin", 4, 0x1 | kCross, 20, 0.5f, 10.0f, 1, {0, 0, 0, 0}, nullptr},
        {"v5_axis_cross_added.bin", 3, 0x1 | kCross, 33, 0.75f, 10.0f, 2, {0, 1, 0, 0}, nullptr},
        {"v6_no_terrain_fields.bin", 3, 0x1, 33, 0.75f, 10.0f, 2, {0, 0, 1, 0}, nullptr},
        {"v7_filter_14.bin", 14, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, nullptr},
        {"v7_no_layers.bin", 3, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, nullptr},
        {"v7_unknown_members.bin", 3, 0x1, 33, 0.75f, 20.0f, 2, {0, 1, 0, 0}, nullptr},
        {"v7_default_9_of_2.bin", 3, 0x1, 33, 0.75f, 20.0f, 2, {0, 0, 0, 0}, "names default layer 9 of 2"},
        {"v7_lying_layer_count.bin", 3, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, "65535 layers in 20 bytes"},
        {"v7_name_past_end.bin", 3, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, "a layer name runs past"},
        {"v7_members_past_end.bin", 3, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, "1000000 layer members"},
        {"v9_newer.bin", 3, 0x1, 33, 0.75f, 20.0f, 1, {0, 0, 0, 0}, "version 9 read as version 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Load(Fixture(c.file));
        EXPECT_EQ(em->GetSelectionFilter(), c.selection);
        EXPECT_EQ(em->GetPreviewObject(), nullptr);  // 14 read starts no preview
        EXPECT_EQ(em->GetDisplayFilter(), c.display);
        EXPECT_EQ(em->GetGridCellCount(), c.gridCount);
        EXPECT_EQ(em->GetPrelightingAmbientOcclusionAmount(), c.aoAmount);
        EXPECT_EQ(em->GetTerrainPrelightingAmbientOcclusionDistance(), c.terrainAODistance);
        EXPECT_EQ(em->GetLayerCount(), c.layers);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(LayerOf(i), c.layerOf[i]) << i;
        // Holds for the row naming default layer 9 of 2 as well: a default outside the list is not
        // taken over.
        EXPECT_LT(em->GetDefaultLayer(), em->GetLayerCount());
        // Exactly one warning per damaged body. A null entry makes no claim about warnings.
        if (c.warning) EXPECT_EQ(LogRecorder::Count(c.warning), 1) << c.warning;
        EXPECT_EQ(LogRecorder::Count("No edition data found"), 0);
        // Settings read stay until the next file sets them (the scene's Clear keeps them).
        em->SetGridCellCount(20);
        // The version 0 row depends on these resets: it follows a body that set 33, 0.75 and 20,
        // yet expects 20, 0.5 and 10. The version 5 and 6 rows likewise expect the 10 set here as
        // terrain distance.
        em->SetPrelightingAmbientOcclusionAmount(0.5f);
        em->SetTerrainPrelightingAmbientOcclusionDistance(10.0f);
    }
}

TEST_F(SceneEditionFileTest, RoundTripsAndLayerRecords) {
    const Bytes fixture = Fixture("v7_round_trip.bin");
    Load(fixture);
    EXPECT_EQ(em->GetDefaultLayer(), 1);
    EXPECT_STREQ(em->GetLayerName(1).GetBuffer(), "Props");
    EXPECT_EQ(em->GetLayerFlags(1), 0x106u);  // unknown bits kept
    // Freeze is bit 0x2 of the flags 0x106, which are 0x100 + 0x4 + 0x2.
    EXPECT_TRUE(em->GetLayerFreeze(1));
    EXPECT_TRUE(em->GetLayerHide(2));
    EXPECT_EQ(em->GetPrelightingSkylightColor().GetValue(), 0x11223344u);
    EXPECT_EQ(em->GetPrelightingAmbientOcclusionQuality(), 77);
    EXPECT_EQ(em->GetPrelightingLightmapQuantizerDecimals(), 4);
    EXPECT_FALSE(em->GetPrelightingLightmapUseQuantizer());
    EXPECT_TRUE(em->GetPrelightingLightmapUseBlur());
    // Equality needs a body in the version the engine writes, and colours that the brightness rule
    // leaves alone.
    EXPECT_EQ(Body(), fixture);

    // Black and white: lightened and darkened on every read.
    Load(Fixture("v7_black_white.bin"));
    // Too dark, so each channel goes up by 16; white goes down by 16, from 255 to 239.
    EXPECT_EQ(em->GetLayerColor(0), GFXColor(16, 16, 16, 255));
    EXPECT_EQ(em->GetLayerColor(1), GFXColor(239, 239, 239, 255));
    // 239 is still above the bright limit, so reading the saved body darkens it again, to 223.
    // Such a colour changes between saves, which is why this fixture is not compared byte for
    // byte.
    Load(Body());
    EXPECT_EQ(em->GetLayerColor(1), GFXColor(223, 223, 223, 255));
    EXPECT_EQ(LayerOf(0), 1);
}

TEST_F(SceneEditionFileTest, EngineSavesReadBackByteForByte) {
    uint16_t layer;
    ASSERT_TRUE(em->AddLayer(layer));
    em->SetLayerName(layer, String("Walls"));
    // Neither dark nor bright enough for the colour rule to shift it on reading; a shifted colour
    // would make the second save differ from the first.
    em->SetLayerColor(layer, GFXColor(200, 40, 40, 255));
    em->SetLayerHide(layer, true);
    em->SetObjectLayer(objects[2], layer);
    em->SetDefaultLayer(layer);
    em->SetGridCellSize(0.25f);
    em->SetPrelightingLightmapResolution(9);
    em->SetTerrainPrelightingAmbientOcclusionAmount(0.3f);
    em->ToggleObjectSelection(objects[3]);
    em->SetSelectionFilter(SceneEditionManager::kSelectShapePreview);
    // Makes sure a preview is running at the save, so the filter of 0 found after the reload comes
    // from how it was written.
    ASSERT_EQ(em->GetPreviewObject(), objects[3]);
    ASSERT_TRUE(scene->Save());
    const Bytes first = WorldTesting::ReadWholeFile(Path("Scenes/Edited.scn"));

    ASSERT_TRUE(scene->Reload());
    for (uint32_t i = 0; i < 4; ++i) objects[i] = scene->GetObject(i + 1);
    // The change happens on writing: a body that holds 14 is read as 14, as the fixture table
    // shows.
    EXPECT_EQ(em->GetSelectionFilter(), 0u);  // 14 is saved as 0
    EXPECT_EQ(em->GetPreviewObject(), nullptr);
    EXPECT_EQ(LayerOf(2), 1);
    EXPECT_EQ(em->GetDefaultLayer(), 1);
    EXPECT_EQ(em->GetGridCellSize(), 0.25f);
    // The selection comes back from the objects' saved marks.
    ASSERT_EQ(em->GetSelectedObjectCount(), 1u);
    EXPECT_EQ(em->GetFirstSelectedObject(Object::kTypeAll, false), objects[3]);
    ASSERT_TRUE(scene->Save());
    // The first file already holds filter 0 in place of 14, so the reloaded state writes the same
    // bytes.
    EXPECT_EQ(WorldTesting::ReadWholeFile(Path("Scenes/Edited.scn")), first);
}

TEST_F(SceneEditionFileTest, EmptySectionAndFailedStreams) {
    em->SetGridCellCount(7);
    em->SetLayerName(0, String("Kept"));
    // The section is present with length 0. Grid count and layer name stay as set above, whereas
    // the display filter goes to its cleared value.
    Load(Bytes());
    EXPECT_EQ(LogRecorder::Count("No edition data found"), 1);
    EXPECT_EQ(em->GetGridCellCount(), 7u);
    EXPECT_STREQ(em->GetLayerName(0).GetBuffer(), "Kept");
    EXPECT_EQ(em->GetDisplayFilter(), SceneEditionManager::kClearedDisplayFilter);
    // A body cut anywhere never reads past the section.
    const Bytes whole = Fixture("v7_round_trip.bin");
    // Cuts at 1, 8, 15 and so on; length 0 is the case above. Load itself asserts that the file is
    // accepted and all four objects are there, whatever the cut.
    for (size_t n = 1; n < whole.size(); n += 7) Load(Bytes(whole.begin(), whole.begin() + n));
    // A stream that cannot grow reports it, and so does the scene.
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    // The stream is opened before memory starts to fail, and both results are held in locals until
    // it works again, so the checks run under normal allocation.
    Memory::SetFailAfter(0);
    const bool saved = em->Save(out);
    const bool sceneSaved = scene->SaveEditionData(out);
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(sceneSaved);
}

// The player: no manager, the section skipped uninterpreted and written empty.
class PlayerEditorSectionTest : public WorldTesting::WorldFixture {};

TEST_F(PlayerEditorSectionTest, SkipsTheSectionAndSavesItEmpty) {
    Scene* scene = scenes->GetScene(String("Played"));
    ASSERT_EQ(scene->GetEditionManager(), nullptr);
    for (int i = 0; i < 2; ++i) Add(scene);
    for (const Bytes& body : {Fixture("v7_round_trip.bin"), Bytes()}) {
        const Bytes file = SceneFileWith(scene, body);
        scene->SetStateFlags(0);
        LogRecorder::Clear();
        ASSERT_TRUE(scene->LoadFromMemory(file.data(), uint32_t(file.size())));
        EXPECT_EQ(scene->GetObjectCount(), 2u);
        // The player reports an empty section too, but passes over a filled one without this
        // message.
        EXPECT_EQ(LogRecorder::Count("No edition data found"), body.empty() ? 1 : 0);
        File out;
        ASSERT_TRUE(out.OpenForSaveInMemory(true));
        ASSERT_TRUE(scene->Save(out));
        const Bytes saved = Stream(out);
        ASSERT_GE(saved.size(), 4u);
        // The four zero bytes are the section's length, so nothing of the body just read is
        // carried into the save.
        EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), Bytes(4, 0));  // an empty editor section
    }
    scene->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
