// Support for the tests of a game with a world: the real object, model, scene
// and game factories in a scratch work folder (WorldFixture), HUD trees that
// record their calls, a game on the fake clock, camera and mesh models, named
// referenced scenes marked loaded, and user AI models whose handlers append
// to a Lua string the test reads back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/Kernel/KernelHUDTree.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/EngineCore/HighLevel/Game/GameTestSupport.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {

using AIRuntimeTesting::AddHandler;
using AIRuntimeTesting::ModelPtr;
using AIRuntimeTesting::NewModel;
using Testing::LogRecorder;

// A HUD tree that records its calls, numbered by creation.
class RecordingHUDTree : public KernelHUDTree {
public:
    static KernelHUDTree* Create() { return new RecordingHUDTree(); }
    static int& Alive() {
        static int alive = 0;
        return alive;
    }
    RecordingHUDTree() { ++Alive(); }
    ~RecordingHUDTree() override { --Alive(); }
    void UpdateFromInput() override { Testing::Record("hud-input"); }
    void SetCursorShape(uint32_t) override { Testing::Record("hud-cursor"); }
    void RunOneFrame(float) override { Testing::Record("hud-run"); }
    void Reset() override { Testing::Record("hud-reset"); }
};

class GameWorldFixture : public WorldTesting::WorldFixture {
protected:
    void RegisterDevices() override {
        WorldFixture::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotGameFactory, &GameFactory::Create);
    }
    void SetUp() override {
        WorldFixture::SetUp();
        kernel().SetHUDTreeCreator(&RecordingHUDTree::Create);
        Testing::FakeClock::Reset();
        game = new EngineCore::Game();
        game->SetFrameClock(&Testing::FakeClock::Ticks, &Testing::FakeClock::Sleep);
        Testing::Events().clear();
        LogRecorder::Clear();
    }
    void TearDown() override {
        if (game) game->Release();
        game = nullptr;
        for (ObjectModel* m : heldModels) m->Release();
        heldModels.clear();
        userModels.clear();
        WorldFixture::TearDown();
        kernel().SetHUDTreeCreator(nullptr);
    }

    // A listed object model whose default object has `type` (released at tear-down).
    ObjectModel* Model(uint32_t type) {
        ObjectModel* m = models->CreateObjectModel(type);
        EXPECT_NE(m, nullptr);
        if (m) heldModels.push_back(m);
        return m;
    }
    // The game's referenced scene of that name, marked loaded.
    Scene* ReferencedScene(const char* name) {
        EXPECT_TRUE(game->AddReferencedScene(String(name), 0));
        Scene* scene = game->GetReferencedScene(SceneID(name));
        if (scene) scene->SetStateFlags(scene->GetStateFlags() | Scene::kStateLoaded);
        return scene;
    }
    static uint32_t SceneID(const char* name) { return Crc32::Compute(uint32_t(strlen(name)), name); }

    // A user AI model "Users/<name>" whose handlers append "<handler>:<arg>;"
    // (or "<handler>;") to the global string `log`.
    AIModel* UserModel(const char* name, const std::vector<const char*>& handlers) {
        ModelPtr m = NewModel((std::string("Users/") + name).c_str());
        for (const char* h : handlers) {
            const std::string source = std::string("function ") + name + "." + h +
                                       "(a) log = (log or '') .. '" + h +
                                       "' .. (a and (':' .. tostring(a)) or '') .. ';' end";
            AddHandler(m.get(), h, source.c_str());
        }
        userModels.push_back(std::move(m));
        return userModels.back().get();
    }
    // Reads and empties the global string `log` (or `global`) of the game's Lua state.
    std::string TakeLog(const char* global = "log") {
        lua_State* state = game->GetAIStack()->GetLuaState();
        lua_getglobal(state, global);
        std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
        lua_pop(state, 1);
        lua_pushnil(state);
        lua_setglobal(state, global);
        return text;
    }

    EngineCore::Game* game = nullptr;
    std::vector<ObjectModel*> heldModels;
    std::vector<ModelPtr> userModels;
};

}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
