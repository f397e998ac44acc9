// tvqinspect on the resource kinds, the saved player environment and the
// network configuration document: one table
// row per kind, whose file is made with the engine's own classes (or a test
// fixture), inspected by the tool as a program, its JSON parsed by Python and
// checked field by field, then saved back with -s and compared byte for byte
// with what was read; the same file read out of a pack prints the same JSON,
// and a truncated copy fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/HighLevel/AI/AIResourceFixture.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimChannel.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimTrack.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

const std::string kTool = std::string(TVX_BUILD_DIR) + "/bin/tvqinspect";
const std::string kPackTool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
const std::string kContentTool = std::string(TVX_BUILD_DIR) + "/bin/tvqcontent";
const std::string kData = std::string(TVX_SOURCE_DIR) + "/tests/data/";

// Reads a JSON file with Python and prints, one line each, the JSON of the
// values at dotted paths ("joints.0.name"); "missing" where a path is absent.
const char kProbe[] =
    "import json, sys\n"
    "d = json.load(open(sys.argv[1]))\n"
    "for p in sys.argv[2:]:\n"
    "    v = d\n"
    "    try:\n"
    "        for k in p.split('.'):\n"
    "            v = v[int(k)] if isinstance(v, list) else v[k]\n"
    "        print(json.dumps(v))\n"
    "    except (KeyError, IndexError, ValueError, TypeError):\n"
    "        print('missing')\n";

class TvqinspectTest : public AIResourceFixture {
public:
    using AIResourceFixture::WriteFile;
    // Copies a file of tests/data/ under the work folder.
    void CopyData(const std::string& data, const std::string& relative) {
        std::ifstream in(kData + data, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        ASSERT_FALSE(s.str().empty()) << data;
        WriteFile(relative, s.str());
    }

protected:
    int Tool(const std::string& arguments, const std::string& out) {
        EXPECT_TRUE(std::ifstream(kTool).good()) << kTool << " is not built";
        const std::string command = "'" + kTool + "' " + arguments + " >'" + out + "' 2>/dev/null";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The same, with what the tool wrote on stderr in `errors`.
    int Tool(const std::string& arguments, const std::string& out, std::string& errors) {
        const std::string errorFile = out + ".stderr";
        EXPECT_TRUE(std::ifstream(kTool).good()) << kTool << " is not built";
        const std::string command = "'" + kTool + "' " + arguments + " >'" + out + "' 2>'" + errorFile + "'";
        const int status = std::system(command.c_str());
        std::ifstream in(errorFile, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        errors = text.str();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The kinds the usage (--help) lists: the first word of each column of
    // its KIND table.
    std::vector<std::string> KindsOfUsage() {
        const std::string usage = workDir + "usage.txt";
        EXPECT_EQ(Tool("--help", usage), 0);
        std::ifstream in(usage);
        std::vector<std::string> kinds;
        bool inTable = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("KIND (", 0) == 0) {
                inTable = true;
                continue;
            }
            if (!inTable) continue;
            if (line.rfind("  -", 0) == 0 || line.empty()) break;
            // A kind starts a column: after the two-space indent or a run of
            // two or more spaces, followed by two or more spaces.
            size_t at = 0;
            while (at < line.size()) {
                const size_t start = line.find_first_not_of(' ', at);
                if (start == std::string::npos) break;
                const size_t end = line.find(' ', start);
                const std::string word = line.substr(start, end == std::string::npos ? end : end - start);
                const bool columnStart = start >= 2 && line.compare(start - 2, 2, "  ") == 0;
                const bool spaced = end != std::string::npos && line.compare(end, 2, "  ") == 0;
                if (columnStart && spaced && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos)
                    kinds.push_back(word);
                at = end == std::string::npos ? line.size() : end;
            }
        }
        return kinds;
    }
    // "path=json" lines for each path, or "unparsable" when the JSON is bad.
    std::string Probe(const std::string& json, const std::vector<std::string>& paths) {
        WriteFile("probe.py", kProbe);
        std::string command = "python3 '" + workDir + "probe.py' '" + json + "'";
        for (const std::string& p : paths) command += " '" + p + "'";
        FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
        if (!pipe) return "unparsable";
        std::string text;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
        if (pclose(pipe) != 0) return "unparsable";
        std::string joined;
        size_t at = 0;
        for (const std::string& p : paths) {
            const size_t end = text.find('\n', at);
            joined += p + "=" + text.substr(at, end - at) + "\n";
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return joined;
    }
    // Checks the "path=json" lines against what the JSON file holds at those paths.
    void ExpectProbed(const std::string& json, const std::vector<std::string>& checks) {
        std::vector<std::string> paths;
        std::string expected;
        for (const std::string& check : checks) {
            paths.push_back(check.substr(0, check.find('=')));
            expected += check + "\n";
        }
        EXPECT_EQ(Probe(json, paths), expected);
    }
};

struct Case {
    const char* kind;
    const char* file;  // under the work folder
    std::function<void(TvqinspectTest&)> make;
    std::vector<std::string> checks;  // "path=json"
};

template <typename T>
void SaveAs(T* resource, const char* name) {
    resource->SetName(String(name));
    EXPECT_TRUE(resource->Save()) << name;
    resource->Release();
}

// A file of each kind made with the engine's own classes, and what its JSON holds.
std::vector<Case> FixtureCases() {
    return {
        {"material", "Resources/Materials/stone.mat",
         [](TvqinspectTest&) {
             GFXMaterial* m = nullptr;
             ASSERT_TRUE(GFXMaterial::Create(&m));
             m->iOpacity = 100;
             m->oDiffuse = GFXColor(1, 2, 3, 4);
             m->SetTextureEffectParameter(1, 0.5f);
             m->SetDoubleSided(true);
             SaveAs(m, "stone");
         },
         {"name=\"stone\"", "opacity=100", "colors.diffuse=16909060", "effectParameters.1=0.5",
          "maps.base.kind=0"}},
        {"font", "Resources/Fonts/digits.fnt",
         [](TvqinspectTest&) {
             GFXFont* f = nullptr;
             ASSERT_TRUE(GFXFont::Create(GFXFont::kFontTypeNumeric, &f));
             f->SetGlyphWidth(1, 0.5f);
             SaveAs(f, "digits");
         },
         {"name=\"digits\"", "type=2", "gridSize=4", "glyphWidths.1=127", "texture=\"\""}},
        {"skeleton", "Resources/Skeletons/rig.ske",
         [](TvqinspectTest&) {
             GFXSkeleton* s = nullptr;
             ASSERT_TRUE(GFXSkeleton::Create(&s));
             ASSERT_TRUE(s->AddEmptyJoint(String("root")));
             ASSERT_TRUE(s->AddEmptyJoint(String("arm")));
             SaveAs(s, "rig");
         },
         {"name=\"rig\"", "joints.0.name=\"root\"", "joints.1.name=\"arm\"", "joints.0.scale=[1, 1, 1]",
          "joints.2=missing"}},
        {"mesh", "Resources/Meshes/quad.msh",
         [](TvqinspectTest& t) { t.CopyData("mesh/v9.msh", "Resources/Meshes/quad.msh"); },
         {"name=\"quad\"", "subsets.0.vertices=4", "subsets.0.indices=6", "subsets.1.vertices=3",
          "box.max=[2, 2, 0]", "skeleton=\"\"", "subsets.0.vertexFormat=1", "subsets.0.stride=32",
          "subsets.0.indexSize=2", "subsets.1.indexSize=0", "subsets.1.box.max=[1, 1, 0]", "subsets.0.lodLevels=[]"}},
        {"clip", "Resources/AnimClips/walk.ani",
         [](TvqinspectTest&) {
             AnimClip* c = nullptr;
             ASSERT_TRUE(AnimClip::Create(&c));
             ASSERT_TRUE(c->AddChannel(String("root")));
             ASSERT_TRUE(c->GetChannel(AnimClip::ChannelKey(String("root")))->AddTrack(AnimTrack::kTrackTypeRotation));
             SaveAs(c, "walk");
         },
         {"name=\"walk\"", "channels.0.name=\"root\"", "channels.0.trackMask=4", "channels.0.tracks=1",
          "firstKeyFrame=0"}},
        {"bank", "Resources/AnimBanks/hero.anb",
         [](TvqinspectTest&) {
             AnimClip* c = nullptr;
             ASSERT_TRUE(AnimClip::Create(&c));
             ASSERT_TRUE(c->AddChannel(String("root")));
             c->SetName(String("run"));
             ASSERT_TRUE(c->Save());
             AnimBank* b = nullptr;
             ASSERT_TRUE(AnimBank::Create(&b));
             ASSERT_TRUE(b->SetClip(3, c));
             c->Release();
             SaveAs(b, "hero");
         },
         {"name=\"hero\"", "clips.0.slot=3", "clips.0.clip=\"run\"", "clips.1=missing"}},
        {"trail", "Resources/Trails/spark.tra",
         [](TvqinspectTest&) {
             GFXPolygonTrail* t = nullptr;
             ASSERT_TRUE(GFXPolygonTrail::Create(&t));
             t->SetUseAdditiveBlending(true);
             t->SetSegmentMaxCount(12);
             t->SetSegmentLifeTime(0.25f);
             t->SetSegmentStartColor(GFXColor(1, 2, 3, 4));
             SaveAs(t, "spark");
         },
         {"name=\"spark\"", "maxCount=12", "lifeTime=0.25", "colors.0=16909060", "texture=\"\""}},
        {"heightmap", "Resources/HeightMaps/hill.hmp",
         [](TvqinspectTest&) {
             TerrainHeightMap* h = nullptr;
             ASSERT_TRUE(TerrainHeightMap::Create(&h));
             ASSERT_TRUE(h->SetSize(2, 3));
             ASSERT_TRUE(h->SetUnitSize(4));
             h->SetValue(1, 2, 1.5f);
             SaveAs(h, "hill");
         },
         {"name=\"hill\"", "width=2", "height=3", "unitSize=4", "values.5=1.5"}},
        {"soundbank", "Resources/SoundBanks/empty.snb",
         [](TvqinspectTest&) {
             SoundBank* b = nullptr;
             ASSERT_TRUE(SoundBank::Create(&b));
             SaveAs(b, "empty");
         },
         {"name=\"empty\"", "sounds=[]"}},
        {"textureclip", "Resources/TextureClips/none.txc",
         [](TvqinspectTest&) {
             GFXTextureClip* c = nullptr;
             ASSERT_TRUE(GFXTextureClip::Create(&c));
             SaveAs(c, "none");
         },
         {"name=\"none\"", "textures=[]"}},
        {"environment", "Save1.qvs",
         [](TvqinspectTest& t) {
             // As the player saves an environment in its saves folder.
             Game* game = new Game();
             GamePlayer* player = game->CreatePlayer(7, 0x80000000u, 0x80000000u);
             ASSERT_NE(player, nullptr);
             AIVariable number, text, table;
             number.SetNumberValue(2.5f);
             text.SetStringValue("<Ann>");
             AIVariable::Table items;
             items.Add(number);
             table.SetTableValue(items);
             player->SetEnvironmentVariable(String("hp"), number);
             player->SetEnvironmentVariable(String("who"), text);
             player->SetEnvironmentVariable(String("bag"), table);
             Buffer xml, bytes;
             ASSERT_TRUE(Tarvex::ClientCore::MessageBuilder::BuildGamePlayerEnvironmentSave_XML(
                 player, String("Save1"), &xml));
             ASSERT_TRUE(Tarvex::ClientCore::PlayerEnvironmentFile::Encode(xml.GetData(), xml.GetSize(), bytes));
             game->Release();
             t.WriteFile("Save1.qvs", std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
         },
         {"name=\"Save1\"", "player=7", "variables.0.name=\"hp\"", "variables.0.value=2.5",
          "variables.1.value.0.value=2.5", "variables.2.value=\"<Ann>\"", "variables.3=missing"}},
        {"network", "Net1.xml",
         [](TvqinspectTest& t) {
             // Laid out as the engine's XML writer lays a document out.
             XMLObject document;
             ASSERT_TRUE(document.CreateFromString(
                 "<C><N><SS n=\"Arena\" u=\"play.example.net:5000\" s=\"cookie-secret\"/>"
                 "<AuthServer url=\"https://auth.example.net/a\"/><ES u=\"LOCAL\" m=\"post\"/><X/></N>"
                 "<U><L idu=\"42\"/><A userId=\"INVALID\"/></U><VE/></C>"));
             String text;
             ASSERT_TRUE(document.DumpToString(text));
             t.WriteFile("Net1.xml", text.GetBuffer());
         },
         {"name=\"Net1\"", "servers.0.kind=\"multiplayer\"", "servers.0.name=\"Arena\"",
          "servers.0.address=\"play.example.net:5000\"", "servers.0.hasSession=true",
          "servers.1.kind=\"authenticate\"", "servers.1.hasSession=false", "servers.2.kind=\"environment\"",
          "servers.2.method=\"post\"", "servers.3=missing", "users.0.kind=\"local\"", "users.0.id=42",
          "users.1.kind=\"other\"", "users.1.id=-1", "environment=true"}},
    };
}

// The folders the fixture cases save into.
void MakeFixtureFolders(const std::string& workDir) {
    for (const char* folder : {"Materials", "Fonts", "Skeletons", "Meshes", "AnimClips", "AnimBanks", "Trails",
                               "HeightMaps", "SoundBanks", "TextureClips", "Particles"})
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/" + folder).c_str())));
}

// The base name of a case's file.
std::string BaseName(const char* file) {
    std::string name = file;
    name = name.substr(name.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

TEST_F(TvqinspectTest, EachKindPrintsItsFieldsAndResavesTheSameBytes) {
    MakeFixtureFolders(workDir);
    for (const Case& c : FixtureCases()) {
        SCOPED_TRACE(c.kind);
        c.make(*this);
        const std::string relative = c.file;
        const std::string before = ReadFile(relative);
        ASSERT_FALSE(before.empty());
        const std::string name = BaseName(c.file);
        const std::string json = workDir + c.kind + ".json";
        ASSERT_EQ(Tool(std::string("-s ") + c.kind + " '" + workDir + "' " + name, json), 0);
        ExpectProbed(json, c.checks);
        EXPECT_EQ(ReadFile(relative), before) << "the resave changed the file";

        // Out of a pack of the work folder: the same JSON.
        const std::string pack = workDir.substr(0, workDir.size() - 1) + "-" + c.kind + ".qvk";
        ASSERT_EQ(std::system(("'" + kPackTool + "' build '" + pack + "' '" + workDir + "' 2>/dev/null").c_str()), 0);
        const std::string packed = workDir + c.kind + "-packed.json";
        EXPECT_EQ(Tool("-p '" + pack + "' " + c.kind + " " + name, packed), 0);
        EXPECT_EQ(ReadFile(c.kind + std::string("-packed.json")), ReadFile(c.kind + std::string(".json")));
        std::remove(pack.c_str());

        // A truncated copy: what was lost makes the run fail.
        const std::string extension = relative.substr(relative.rfind('.'));
        const std::string cut = relative.substr(0, relative.rfind('/') + 1) + name + "Cut" + extension;
        WriteFile(cut, before.substr(0, before.size() / 2));
        EXPECT_EQ(Tool(std::string(c.kind) + " '" + workDir + "' " + name + "Cut", json), 1);
    }
    // A session cookie is a secret: the output only says there is one.
    EXPECT_EQ(ReadFile("network.json").find("cookie"), std::string::npos);
}

// A material whose map cannot load (its texture is not in the work folder)
// still prints, but is not saved back without its map.
TEST_F(TvqinspectTest, ALoadThatReportedProblemsIsNotSavedBack) {
    CopyData("materials/v20.mat", "Resources/Materials/wall.mat");
    const std::string before = ReadFile("Resources/Materials/wall.mat");
    const std::string json = workDir + "wall.json";
    EXPECT_EQ(Tool("-s material '" + workDir + "' wall", json), 1);
    EXPECT_EQ(Probe(json, {"name", "opacity"}), "name=\"wall\"\nopacity=100\n");
    EXPECT_EQ(ReadFile("Resources/Materials/wall.mat"), before);

    EXPECT_EQ(Tool("nokind '" + workDir + "' wall", json), 2);
    EXPECT_EQ(Tool("skeleton '" + workDir + "' nowhere", json), 1);
}

// A model file of the current version whose default object is a plain
// object record, laid out as the model and object readers read them.
std::string ModelFile() {
    std::string bytes;
    auto u8 = [&bytes](uint8_t v) { bytes += char(v); };
    auto u32 = [&bytes](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [&bytes](float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
    std::string record;
    std::swap(record, bytes);
    u32(0);  // type
    u8(38), u8(0), u8(0), u8(0);  // version, padding
    u32(0), u32(0);  // id, flags
    for (float f : {100.f, 100.f, 125.f, 0.5f}) f32(f);  // distances
    u32(0x1F0000);  // transform flags
    for (float f : {0.f, 0.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f}) f32(f);
    u32(0);  // no model name
    u32(0);  // empty edition section
    std::swap(record, bytes);
    u32(3), bytes += "RqX";
    u32(0), u8(5), u8(0), u8(0), u8(0), u32(11), u32(22);
    u32(uint32_t(record.size()));
    return bytes + record;
}

// Every kind the usage lists loads a file of its kind with status 0 and
// nothing on stderr: the demo's files as tvqcontent writes them (its font,
// HUD and texture, which no GPU is needed for, also out of a pack of it), and
// fixtures for the kinds the demo lacks.
TEST_F(TvqinspectTest, EveryKindTheUsageListsLoadsAFileOfItsKind) {
    const std::string demo = workDir + "demo", pack = workDir + "Demo.qvk";
    ASSERT_EQ(std::system(("'" + kContentTool + "' demo '" + demo + "' 2>/dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("'" + kPackTool + "' build '" + pack + "' '" + demo + "' 2>/dev/null").c_str()), 0);
    MakeFixtureFolders(workDir);
    struct Source {
        std::string folder, name;
        bool packed;  // also read out of the demo's pack
    };
    std::map<std::string, Source> sources;
    for (const Case& c : FixtureCases()) {
        c.make(*this);
        sources[c.kind] = {workDir, BaseName(c.file), false};
    }
    GFXParticleSystem* particles = nullptr;
    ASSERT_TRUE(GFXParticleSystem::Create(&particles));
    SaveAs(particles, "smoke");
    sources["particles"] = {workDir, "smoke", false};
    WriteFile("Models/Box.mdo", ModelFile());
    sources["model"] = {workDir, "Box", false};
    for (const auto& d : {std::make_pair("scene", "Demo"), std::make_pair("game", "Demo"),
                          std::make_pair("material", "DemoRed"), std::make_pair("mesh", "DemoCrate")})
        sources[d.first] = {demo, d.second, false};
    // Those that need a texture loaded, also out of the pack.
    for (const auto& d : {std::make_pair("font", "TVQFont"), std::make_pair("texture", "TVQFont"),
                          std::make_pair("hud", "DemoHUD")})
        sources[d.first] = {demo, d.second, true};

    const std::vector<std::string> kinds = KindsOfUsage();
    EXPECT_EQ(kinds.size(), 18u);
    const std::string json = workDir + "kind.json";
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const auto found = sources.find(kind);
        ASSERT_NE(found, sources.end()) << "no file of this kind";
        const Source& source = found->second;
        std::string errors;
        EXPECT_EQ(Tool(kind + " '" + source.folder + "' " + source.name, json, errors), 0);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Probe(json, {"name"}).find("unparsable"), std::string::npos);
        if (!source.packed) continue;
        EXPECT_EQ(Tool("-p '" + pack + "' " + kind + " " + source.name, json, errors), 0);
        EXPECT_EQ(errors, "");
    }
}

// A texture prints what the image readers make of its file, whichever of the
// formats the engine reads it is in: the reader, the format as the texture
// holds it, the size (brought down to powers of two) and the mip levels (the
// full chain, or those the file stores). A file the reader refuses fails.
TEST_F(TvqinspectTest, ATexturePrintsWhatTheImageReadersMakeOfItsFile) {
    const struct {
        const char* data;  // under tests/data/
        const char* file;  // under Resources/Textures/
        std::vector<std::string> checks;
    } cases[] = {
        {"textures/rgba32.tga", "rgba.tga",
         {"file=\"tga\"", "pixels=\"RGBA\"", "format=3", "width=32", "height=16", "mipLevels=6"}},
        {"textures/resized.tga", "resized.tga",  // 100 × 50
         {"file=\"tga\"", "pixels=\"RGB\"", "width=64", "height=32", "mipLevels=7"}},
        {"textures/dxt1.dds", "dxt1.dds", {"file=\"dds\"", "pixels=\"DXT1\"", "format=11", "width=16", "height=16", "mipLevels=5"}},
        {"textures/dxt5.ddz", "packed.ddz", {"file=\"ddz\"", "pixels=\"DXT5\"", "format=13"}},
        {"images/gray.jpg", "photo.jpg", {"file=\"jpg\"", "pixels=\"RGB\"", "format=1", "width=16", "height=16", "mipLevels=5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CopyData(c.data, std::string("Resources/Textures/") + c.file);
        const std::string json = workDir + "texture.json";
        std::string errors;
        EXPECT_EQ(Tool("texture '" + workDir + "' " + BaseName(c.file), json, errors), 0) << errors;
        ExpectProbed(json, c.checks);
    }
    CopyData("textures/cut_raw.tga", "Resources/Textures/cut.tga");
    std::string errors;
    EXPECT_EQ(Tool("texture '" + workDir + "' cut", workDir + "cut.json", errors), 1);
    EXPECT_NE(errors.find("cannot load texture 'cut'"), std::string::npos) << errors;
}

}  // namespace
