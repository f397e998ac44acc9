// Mesh instance records: the files test_mesh_instance_records.py writes from
// the record table, loaded at their versions with the mesh and materials served
// from a pack made by tvqpack; the newest record saved back byte for byte, on
// its own and inside a shape block; bounded counts.
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "MeshInstanceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;

// Ends in a slash, so file names and the pack's source folder are appended directly.
const std::string kRecordData = std::string(TVX_SOURCE_DIR) + "/tests/data/meshinstance/";

// A file that cannot be opened gives an empty string rather than an error, which is why Load
// checks for that. Binary mode keeps the bytes unchanged.
std::string ReadRecord(const std::string& name) {
    std::ifstream in(kRecordData + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Passes the length explicitly, so zero bytes inside a record do not cut the copy short.
std::string FileBytes(const File& f) {
    return std::string(reinterpret_cast<const char*>(f.GetStream().GetData()), f.GetStream().GetSize());
}

// Builds a pack from the source folder for each test and adds it to the file manager, so the mesh
// and material names inside the records can be found. Load then reads one record file into a new
// instance.
class GFXMeshInstanceRecordTest : public MeshInstanceFixture {
protected:
    void SetUp() override {
        MeshInstanceFixture::SetUp();
        const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
        // A fatal failure in SetUp keeps the test body from running, so a missing tool gives this
        // one message instead of a string of load errors.
        ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
        const std::string pack = workDir + "Game.qvk";
        // The single quotes keep paths with spaces in one piece for the shell.
        ASSERT_EQ(std::system(("'" + tool + "' build '" + pack + "' '" + kRecordData + "source/' >/dev/null").c_str()), 0);
        PakFile* pak = TVX_NEW(PakFile, kMemTagDefault);
        ASSERT_NE(pak, nullptr);
        ASSERT_TRUE(pak->LoadPakFile(String(pack.c_str()), false));
        pak->SetUsePakSystem(true);
        kernel().GetFileManager()->AddPakFile(pak);
        // Drops what the setup logged, so tests count only their own lines.
        LogLines::Clear();
    }
    // Loads a record file at `version` into a new instance.
    GFXMeshInstance* Load(const std::string& name, uint8_t version) {
        // Kept in a member because the save test compares its output with these bytes after Load
        // has returned.
        record = ReadRecord(name);
        EXPECT_FALSE(record.empty()) << name;
        File in;
        EXPECT_TRUE(in.OpenForLoadFromMemory(record.data(), uint32_t(record.size()), true));
        GFXMeshInstance* instance = new GFXMeshInstance();
        EXPECT_TRUE(instance->Load(in, version)) << name;
        // The whole record must be used up; a field read at the wrong size for this version would
        // usually leave the position short of the end or past it. The caller deletes the instance.
        EXPECT_EQ(in.GetPosition(), record.size()) << name;
        return instance;
    }
    std::string record;
};

// Writes an empty slot as "-" instead of skipping it, so a test can see that later materials kept
// their index.
std::vector<std::string> MaterialNames(const GFXMeshInstance& m) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < m.GetMaterialCount(); ++i)
        out.push_back(m.GetMaterialAt(i) ? m.GetMaterialAt(i)->GetName().GetBuffer() : "-");
    return out;
}

TEST_F(GFXMeshInstanceRecordTest, VersionsLoadAsTheRecordTableSays) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* file;
        uint8_t version;
        uint32_t flags;
        uint8_t opacity;
        bool mesh;
        Names materials;
        uint32_t colours, lightmaps;
        const char* warning;  // expected once, or null for none
    };
    // The version 10 opacity rows pin the conversion to a byte: a half gives 127 (127.5 cut down,
    // not rounded), too large a value 255, and a negative one or NaN 0. In the last rows a lost
    // material leaves its slot empty, so "Red" stays at index 1, and an unknown mesh does not stop
    // the materials from loading.
    const Case cases[] = {
        {"v2_flags.rec", 2, 0x12, 255, false, {}, 0, 0, nullptr},
        {"v3_bare_colours.rec", 3, 0x12, 255, false, {}, 1, 0, nullptr},
        {"v4_materials.rec", 4, 0, 255, false, {"Red"}, 0, 0, nullptr},
        {"v9_opacity.rec", 9, 0, 127, true, {"Red", "Plain"}, 0, 0, nullptr},
        {"v10_opacity_half.rec", 10, 0, 127, true, {"Red"}, 0, 0, nullptr},
        {"v10_opacity_above.rec", 10, 0, 255, true, {"Red"}, 0, 0, nullptr},
        {"v10_opacity_negative.rec", 10, 0, 0, true, {"Red"}, 0, 0, nullptr},
        {"v10_opacity_nan.rec", 10, 0, 0, true, {"Red"}, 0, 0, nullptr},
        {"v11_skip.rec", 11, 0, 9, true, {"Red"}, 0, 0, nullptr},
        {"v14_skip.rec", 14, 0, 9, true, {"Red"}, 0, 0, nullptr},
        {"v23_lightmaps.rec", 23, 0, 255, true, {"Plain", "Baked"}, 0, 2, nullptr},
        {"v30_flags.rec", 30, 0x12, 200, true, {"Red"}, 0, 0, nullptr},
        {"v33_flags.rec", 33, 0xFF, 200, true, {"Red"}, 0, 0, nullptr},
        {"full_v38.rec", 38, 0x13, 128, true, {"Lit", "Baked"}, 1, 2, nullptr},
        {"v38_empty_material_name.rec", 38, 0, 255, true, {"-", "Red"}, 0, 0, "Null material name, discarding it."},
        {"v38_unknown_mesh.rec", 38, 0, 255, false, {"Red", "Plain"}, 0, 0,
         "Trying to load a mesh instance with unknown mesh name"},
        {"v38_unknown_material.rec", 38, 0, 255, true, {"-", "Red"}, 0, 0, "Invalid material 'Missing', discarding it."},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so a warning is counted for its own file only.
        LogLines::Clear();
        GFXMeshInstance* m = Load(c.file, c.version);
        EXPECT_EQ(m->GetFlags(), c.flags) << c.file;
        EXPECT_EQ(m->GetOpacity(), c.opacity) << c.file;
        EXPECT_EQ(m->GetMesh() != nullptr, c.mesh) << c.file;
        if (c.mesh) EXPECT_EQ(m->GetMesh()->GetName(), String("Box")) << c.file;
        EXPECT_EQ(MaterialNames(*m), c.materials) << c.file;
        EXPECT_EQ(m->GetColorVBCount(), c.colours) << c.file;
        EXPECT_EQ(m->GetLightMapVBCount(), c.lightmaps) << c.file;
        // The state flag must agree with the count, whether the record has colours or not.
        EXPECT_EQ((m->GetStateFlags() & GFXMeshInstance::kStateHasColorVBs) != 0, c.colours != 0) << c.file;
        if (c.warning) EXPECT_EQ(LogLines::Count(c.warning), 1) << c.file;
        // The red material casts and receives shadows; the shadow counts follow.
        int red = 0;
        // Adds 1 for each "Red", so the expected shadow counts come from the same row as the
        // names.
        for (const std::string& n : c.materials) red += n == "Red";
        EXPECT_EQ(m->GetDynShadowCasterCount(), red) << c.file;
        EXPECT_EQ(m->GetDynShadowReceiverCount(), red) << c.file;
        delete m;
    }
}

TEST_F(GFXMeshInstanceRecordTest, OldVertexColoursWithLightMakeTheMaterialPreLit) {
    GFXMeshInstance* m = Load("v22_prelit.rec", 22);
    // The checks below are on the material, not the instance: loading old colours changes the
    // material itself and marks it as modified.
    GFXMaterial* plain = m->GetGFXMaterialAt(0);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->GetFlags() & GFXMaterial::kFlagPreLightingReceiver);
    EXPECT_FALSE(plain->GetFlags() & GFXMaterial::kFlagPreLightingType2);
    EXPECT_TRUE(plain->HasBeenModified());
    // Kept as pre-lit type 1 colours, alpha forced opaque.
    ASSERT_NE(m->GetColorVBAt(0), nullptr);
    EXPECT_EQ(ComponentOf(m->GetColorVBAt(0), 3, VB::kColor, 4), (std::vector<uint8_t>{200, 0, 0, 255}));
    delete m;
}

TEST_F(GFXMeshInstanceRecordTest, TheNewestRecordSavesBackByteForByte) {
    GFXMeshInstance* m = Load("full_v38.rec", 38);
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    // Save takes no version, so its output is compared with a file of version 38.
    ASSERT_TRUE(m->Save(out));
    EXPECT_EQ(FileBytes(out), record);
    delete m;

    // Inside a shape block, through the engine's creator: flags byte 0x02,
    // then the record, in the block's section.
    std::string block = std::string(1, '\x02') + record;
    // Measured before the prefix goes in, so it covers the flags byte and the record but not its
    // own 4 bytes.
    const uint32_t size = uint32_t(block.size());
    block.insert(0, reinterpret_cast<const char*>(&size), 4);
    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(block.data(), uint32_t(block.size()), true));
    ObjectShapeAttributes shape;
    ASSERT_TRUE(shape.Load(in, 38));
    // Shows that the shape's creator made the graphics type and not just some base instance.
    ASSERT_NE(dynamic_cast<GFXMeshInstance*>(shape.GetMeshInstance()), nullptr);
    EXPECT_EQ(shape.GetMeshInstance()->GetMesh()->GetSubsetCount(), 2u);
    File again;
    ASSERT_TRUE(again.OpenForSaveInMemory(true));
    ASSERT_TRUE(shape.Save(again));
    // Compares the whole block, so the section's size and the flags byte must come back unchanged
    // as well.
    EXPECT_EQ(FileBytes(again), block);
}

TEST_F(GFXMeshInstanceRecordTest, CountsBeyondTheBytesLeftAreRefused) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Gives the 4 bytes of a number as they lie in memory, for building records by hand.
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const std::string head = u32(0) + std::string(1, '\xFF') + u32(4) + u32(0);  // flags, opacity, empty mesh name
    // Each row claims far more entries than its section has bytes for. The materials row, for
    // example, has a section of 8 bytes: 4 for the count and 4 left for 0x7FFFFFFF entries. The
    // lists before the bad one are empty but valid, so the reader gets as far as the count under
    // test.
    const Case cases[] = {
        {"materials", head + u32(8) + u32(0x7FFFFFFF) + u32(0) + u32(0)},
        {"colours", head + u32(4) + u32(0) + u32(8) + u32(0xFFFFFFF0) + u32(0)},
        {"lightmaps", head + u32(4) + u32(0) + u32(4) + u32(0) + u32(4) + u32(1000)},
    };
    for (const Case& c : cases) {
        LogLines::Clear();
        File in;
        ASSERT_TRUE(in.OpenForLoadFromMemory(c.bytes.data(), uint32_t(c.bytes.size()), true));
        GFXMeshInstance m;
        // An oversized count costs only its own list; the load as a whole still succeeds.
        EXPECT_TRUE(m.Load(in, 38)) << c.what;
        EXPECT_EQ(m.GetMaterialCount() + m.GetColorVBCount() + m.GetLightMapVBCount(), 0u) << c.what;
        EXPECT_EQ(LogLines::Count("does not fit its record"), 1) << c.what;
        // The hand-made records have an empty mesh name, so this line is expected too. It must not
        // be mistaken for a second complaint about the count.
        EXPECT_EQ(LogLines::Count("Trying to load a mesh instance with empty mesh name"), 1) << c.what;
    }
}

TEST_F(GFXMeshInstanceRecordTest, BuffersThatDoNotMatchTheirSubsetAreDroppedAtLoad) {
    // Subset 0 of "Box" has 4 vertices: a 3-vertex colour buffer and a
    // format-7 buffer in the colour list are both dropped, at every version.
    GFXMesh* box = static_cast<GFXMesh*>(kernel().GetResourceFactory()->GetResource(Resource::kTypeMesh, String("Box")));
    ASSERT_NE(box, nullptr);
    // One version on each side of 23, where the light map section begins.
    for (uint8_t version : {uint8_t(22), uint8_t(38)}) {
        File out;
        ASSERT_TRUE(out.OpenForSaveInMemory(true));
        // Writes the record by hand in the order Load reads it: flags, opacity, mesh name,
        // materials, colours and, for newer versions, light maps.
        out << uint32_t(0);
        if (version >= 11) out << uint8_t(255);
        out.BeginWriteSection();
        out << box->GetName();
        out.EndWriteSection();
        out.BeginWriteSection();
        out << uint32_t(0);
        out.EndWriteSection();
        out.BeginWriteSection();
        // Announces two buffers, one for each subset of the mesh, and both are bad in a different
        // way.
        out << uint32_t(2) << uint8_t(255);
        VB* shortColors = ColorVB({1, 2, 3});
        shortColors->Save(out);
        out << uint8_t(255);
        VB* uvs = PatternVB(VB::kFormatT0, 3);
        uvs->Save(out);
        out.EndWriteSection();
        // Version 22 ends with the colours, so this section may be written only for the newer one.
        if (version >= 23) {
            out.BeginWriteSection();
            out << uint32_t(0);
            out.EndWriteSection();
        }
        // Their contents are already in the output, so the buffers are no longer needed.
        shortColors->Release();
        uvs->Release();
        LogLines::Clear();
        File in;
        // Reads straight from the memory of out, which is declared first and so outlives in.
        ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetSize(), true));
        GFXMeshInstance m;
        EXPECT_TRUE(m.Load(in, version));
        // The load succeeds, but both slots stay empty and the colour flag stays off. Each buffer
        // is reported once, with its own reason.
        EXPECT_EQ(m.GetColorVBAt(0), nullptr) << int(version);
        EXPECT_EQ(m.GetColorVBAt(1), nullptr) << int(version);
        EXPECT_FALSE(m.GetStateFlags() & GFXMeshInstance::kStateHasColorVBs) << int(version);
        EXPECT_EQ(LogLines::Count("3 vertices where the subset has 4"), 1) << int(version);
        EXPECT_EQ(LogLines::Count("vertex format 7 (expected 3)"), 1) << int(version);
    }
    // Gives back the reference taken by GetResource above, after the last use of the mesh's name.
    box->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
