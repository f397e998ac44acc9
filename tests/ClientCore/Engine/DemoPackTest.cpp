// The bundled demo through the client, as the player runs it: tvqdemo writes
// the start-up pack's and the demo's work folders, tvqpack packs them, and the
// client loads the start-up pack, then (launched as its scripts launch it) the
// demo pack. Everything loads and runs without a warning or an error, and the
// demo's main AI runs every frame.
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectMesh.h"
#include "EngineCore/HighLevel/Object/ObjectMeshInstance.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::Kernel;

// Warnings and errors only.
struct Problems {
    Problems() {
        Lines().clear();
        EngineCore::Log::SetWarningCallback(&Record);
        EngineCore::Log::SetErrorCallback(&Record);
    }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Record(int32_t, const char* text) { Lines().push_back(text); }
    static std::string All() {
        std::string all;
        for (const std::string& l : Lines()) all += l + "\n";
        return all;
    }
};

class DemoPackTest : public ClientEngineFixture {
protected:
    // Writes the work folder with tvqdemo and packs it; the pack's path.
    std::string MakePack(const std::string& name, const char* options) {
        const std::string bin = std::string(TVX_BUILD_DIR) + "/bin/";
        const std::string work = home / ("work-" + name);
        const std::string pack = home / (name + ".qvk");
        const std::string demo = "'" + bin + "tvqdemo' " + options + " -s '" + TVX_SOURCE_DIR + "/demo' '" + work + "'";
        EXPECT_EQ(std::system((demo + " 2>/dev/null").c_str()), 0) << demo;
        const std::string packing = "'" + bin + "tvqpack' build '" + pack + "' '" + work + "' >/dev/null";
        EXPECT_EQ(std::system(packing.c_str()), 0) << packing;
        return pack;
    }
    // A number of the game's Lua table Demo, or -1.
    static double DemoNumber(EngineCore::Game& game, const char* field) {
        lua_State* L = game.GetAIStack()->GetLuaState();
        lua_getglobal(L, "Demo");
        double value = -1;
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            if (lua_isnumber(L, -1)) value = lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    }
    // A text of the start-up game's Lua table StartupOptions, or "(none)".
    static std::string StartupOption(EngineCore::Game& game, const char* field) {
        lua_State* L = game.GetAIStack()->GetLuaState();
        lua_getglobal(L, "StartupOptions");
        std::string value = "(none)";
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, field);
            if (lua_isstring(L, -1)) value = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return value;
    }
};

TEST_F(DemoPackTest, StartsFromTheStartupPackAndRunsTheDemoWithoutAWarning) {
    const std::string startup = MakePack("TVQStartup", "--startup");
    const std::string demo = MakePack("Demo", "");
    ClientEngine* client = Start();
    Problems problems;
    TVQClient_LoadPack(startup.c_str(), demo.c_str(), nullptr);
    // The start-up pack's main AI reads the addresses the player put in its
    // environment and launches the game pack through system.launch: the demo
    // replaces it without anything asked of the host here.
    ASSERT_TRUE(RunUntilState(ClientEngine::kStateRunning));
    EngineCore::Game* game = client->GetGame();
    ASSERT_NE(game, nullptr);
    EXPECT_STREQ(game->GetName().GetBuffer(), "Demo");
    ASSERT_TRUE(game->IsRunning());
    ASSERT_EQ(game->GetPlayerMainAIModelCount(), 1u);

    // The main AI's frame handler runs once a frame.
    const double before = DemoNumber(*game, "frames");
    ASSERT_GE(before, 0) << "the main AI did not run its onInit";
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(TVQClient_RunOneFrame());
    EXPECT_EQ(DemoNumber(*game, "frames"), before + 30);

    // The scene the main AI picks, with everything it references.
    const char kScene[] = "Demo";
    EngineCore::Scene* scene = game->GetReferencedScene(EngineCore::Crc32::Compute(4, kScene));
    ASSERT_NE(scene, nullptr);
    ASSERT_TRUE(scene->Load());
    game->SetCurrentPlayerScene(scene);
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(TVQClient_RunOneFrame());
    for (const char* tag : {"Crate", "Ball", "Pillar", "Sun", "Camera"})
        EXPECT_NE(scene->GetTaggedObject(tag), nullptr) << tag;
    EXPECT_EQ(scene->SearchObjectCount(EngineCore::Object::kTypeShape), 4u);
    // Each shape's mesh and material came from the pack.
    const struct {
        const char* tag;
        const char* mesh;
        const char* material;
    } shapes[] = {
        {"Crate", "DemoCrate", "DemoRed"}, {"Ball", "DemoBall", "DemoBlue"}, {"Pillar", "DemoPillar", "DemoGold"}};
    for (const auto& s : shapes) {
        EngineCore::Object* o = scene->GetTaggedObject(s.tag);
        EngineCore::ObjectMeshInstance* instance =
            o && o->GetShapeAttributes() ? o->GetShapeAttributes()->GetMeshInstance() : nullptr;
        ASSERT_NE(instance, nullptr) << s.tag;
        ASSERT_NE(instance->GetMesh(), nullptr) << s.tag;
        EXPECT_STREQ(instance->GetMesh()->GetName().GetBuffer(), s.mesh);
        ASSERT_EQ(instance->GetMaterialCount(), 1u) << s.tag;
        ASSERT_NE(instance->GetMaterialAt(0), nullptr) << s.tag;
        EXPECT_STREQ(instance->GetMaterialAt(0)->GetName().GetBuffer(), s.material);
    }
    EXPECT_TRUE(problems.Lines().empty()) << problems.All();
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
