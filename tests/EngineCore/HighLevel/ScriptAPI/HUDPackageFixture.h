// The "hud" package's test world: the script host with real HUD trees (the
// engine's creator), a second user that is remote, and Lua helpers C(tag),
// A(tag) and T(i) giving handles of the current user's components, actions
// and timers, and R() a handle of the remote user. Named() registers fonts and
// textures that the rows can find by name.
#pragma once

#include <lua.hpp>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {

class HUDPackageFixture : public ScriptAPITestHost {
protected:
    static constexpr uint32_t kRemoteID = 77;

    void SetUp() override {
        ScriptAPITestHost::SetUp();
        kernel().SetHUDTreeCreator(&HUDTree::Create);
    }
    void TearDown() override {
        for (Resource* r : held) r->Release();
        if (previousTextures) kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeTexture, previousTextures);
        ScriptAPITestHost::TearDown();
    }
    // The world's factory makes stand-ins for textures: icons and movie
    // pictures need the real class (until tear-down).
    void UseRealTextures() {
        if (previousTextures) return;
        ResourceFactory* factory = kernel().GetResourceFactory();
        previousTextures = factory->GetCreateFunction(Resource::kTypeTexture);
        factory->SetCreateFunction(Resource::kTypeTexture, []() -> Resource* {
            GFXTexture* texture = nullptr;
            return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
        });
    }
    // A registered resource of the type and name (released at tear-down).
    Resource* Named(Resource::Type type, const char* name) {
        if (type == Resource::kTypeTexture) UseRealTextures();
        Resource* r = kernel().GetResourceFactory()->CreatePersistantResource(type, String(name));
        EXPECT_NE(r, nullptr) << name;
        if (r) held.push_back(r);
        return r;
    }
    // Starts the world; `tree` is the current user's, `remote` a remote user.
    void StartHUD() {
        Start();
        tree = ScriptAPIHUDHandles::GetTree(game->GetDefaultPlayer());
        ASSERT_NE(tree, nullptr);
        remote = game->CreatePlayer(kRemoteID, 0, 0);
        ASSERT_NE(remote, nullptr);
        remote->SetLocal(false);
        static GamePlayer* remoteUser = nullptr;
        remoteUser = remote;
        lua_State* L = game->GetAIStack()->GetLuaState();
        lua_register(L, "R", [](lua_State* S) { return ScriptAPIHelpers::PushUser(S, remoteUser); });
        ASSERT_TRUE(Run("function C(t) return hud.getComponent(nil, t) end\n"
                        "function A(t) return hud.getAction(nil, t) end\n"
                        "function T(i) return hud.getTimerAt(host.user(), i) end"))
            << lastError;
        LoggedLines().clear();
    }
    HUDElement* Element(HUDElement::Type type, const char* tag) {
        HUDElement* e = tree->CreateElement(type, tag);
        EXPECT_NE(e, nullptr) << tag;
        return e;
    }
    // One game frame of `seconds` for the tree, with the game current.
    void TreeFrame(float seconds) {
        kernel().SetCurrentGame(game);
        tree->RunOneFrame(seconds);
    }
    // The action's byte code as spaced hexadecimal bytes ("08 00 00 C0 3F").
    static std::string Hex(const HUDAction* action) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        const Buffer& bytes = action->oByteCode.GetBuffer();
        for (uint32_t i = 0; i < bytes.GetSize(); ++i) {
            if (i) out += ' ';
            out += digits[bytes.GetData()[i] >> 4];
            out += digits[bytes.GetData()[i] & 15];
        }
        return out;
    }

    HUDTree* tree = nullptr;
    GamePlayer* remote = nullptr;
    std::vector<Resource*> held;
    ResourceFactory::CreateFunction previousTextures = nullptr;
};

}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
