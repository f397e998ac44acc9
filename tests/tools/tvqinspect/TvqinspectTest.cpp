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
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"

using namespace Tarvex::EngineCore;
using namespace Tarvex::EngineCore::Testing;

namespace {

const std::string kTool = std::string(TVX_BUILD_DIR) + "/bin/tvqinspect";
const std::string kPackTool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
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

TEST_F(TvqinspectTest, EachKindPrintsItsFieldsAndResavesTheSameBytes) {
    const Case cases[] = {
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
    for (const char* folder : {"Materials", "Fonts", "Skeletons", "Meshes", "AnimClips", "AnimBanks", "Trails",
                               "HeightMaps", "SoundBanks", "TextureClips"})
        ASSERT_TRUE(FileUtils::CreateDirectory(String((workDir + "Resources/" + folder).c_str())));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        c.make(*this);
        const std::string relative = c.file;
        const std::string before = ReadFile(relative);
        ASSERT_FALSE(before.empty());
        std::string name = c.file;
        name = name.substr(name.rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        const std::string json = workDir + c.kind + ".json";
        ASSERT_EQ(Tool(std::string("-s ") + c.kind + " '" + workDir + "' " + name, json), 0);
        std::vector<std::string> paths;
        std::string expected;
        for (const std::string& check : c.checks) {
            paths.push_back(check.substr(0, check.find('=')));
            expected += check + "\n";
        }
        EXPECT_EQ(Probe(json, paths), expected);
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

// A material whose map cannot load (no texture, or no graphics device in the
// tool) still prints, but is not saved back without its map.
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

}  // namespace
