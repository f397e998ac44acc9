// The fixture of the "application" package's tests: a running game with two
// scenes ("Level", current, and "Other", saved with a terrain, unloaded),
// three users (0, the current one, 5 and 9), a main camera and main object,
// a camera and a shape object in "Level", a recording host and a render
// target double. Lua sees camera() and shape() (their handles) and noGame()
// (clears the kernel's current game for the rest of the call).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/RecordingScriptHost.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {

class ApplicationPackage : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        game->SetName(String("Tester"));
        game->SetPackPath(String("C:\\Games\\Tester\\"));
        game->SetPlayerMainCameraModel(Model(Object::kTypeCamera));
        game->SetPlayerMainObjectModel(Model(Object::kTypeShape));
        Start();
        ASSERT_NE(hostObject, nullptr);
        ASSERT_NE(game->CreatePlayer(5, 0, 0), nullptr);
        ASSERT_NE(game->CreatePlayer(9, 0, 0), nullptr);
        // "Other" lives in its file, with a terrain, until a script loads it.
        ASSERT_TRUE(game->AddReferencedScene(String("Other"), 0));
        other = game->GetReferencedScene(SceneID("Other"));
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(other->CreateTerrain());
        ASSERT_TRUE(other->Save());
        other->Clear();
        camera = game->CreateRuntimeObject(Model(Object::kTypeCamera), kNextRuntimeID);
        shape = game->CreateRuntimeObject(Model(Object::kTypeShape), kNextRuntimeID);
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(shape, nullptr);
        scene->AddObject(camera);
        scene->AddObject(shape);
        host.reset(new Testing::RecordingScriptHost(game));
        device = Testing::TestGraphicsDevice::pLast;
        ASSERT_NE(device, nullptr);
        lua_State* L = game->GetAIStack()->GetLuaState();
        Current() = this;
        lua_register(L, "camera", [](lua_State* l) { return ScriptAPIHelpers::PushObject(l, Current()->camera); });
        lua_register(L, "shape", [](lua_State* l) { return ScriptAPIHelpers::PushObject(l, Current()->shape); });
        lua_register(L, "noGame", [](lua_State*) {
            Kernel::GetInstance()->SetCurrentGame(nullptr);
            return 0;
        });
        Testing::Events().clear();
        LoggedLines().clear();
    }
    void TearDown() override {
        host.reset();
        if (device) device->pTarget = nullptr;
        kernel().SetMainRenderTarget(nullptr);
        if (target) target->Release();
        for (uint32_t o = 0; o < Kernel::kOptionCount; ++o) kernel().SetOption(o, 0, false);
        ScriptAPITestHost::TearDown();
    }
    static ApplicationPackage*& Current() {
        static ApplicationPackage* current = nullptr;
        return current;
    }
    // Cases run without a current game; it is back afterwards.
    void ExpectCasesWithoutGame(const std::string& cases) {
        ExpectCases("(function() noGame() return " + cases + " end)()");
        kernel().SetCurrentGame(game);
    }
    // A 640 x 480 target as the device's and the window's, viewport (0, 0, 0.5, 1).
    void UseTarget() {
        target = new Testing::ViewportRenderTarget(640, 480);
        target->SetViewport(0.0f, 0.0f, 0.5f, 1.0f);
        device->pTarget = target;
        kernel().SetMainRenderTarget(target);
    }
    int Logged(LoggedLine::Level level, int32_t category, const std::string& text) const {
        return CountLogged(level, category, text);
    }
    static std::string Num(double v) {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    std::unique_ptr<Testing::RecordingScriptHost> host;
    Testing::TestGraphicsDevice* device = nullptr;
    Testing::ViewportRenderTarget* target = nullptr;
    Scene* other = nullptr;
    Object* camera = nullptr;
    Object* shape = nullptr;
};

}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
