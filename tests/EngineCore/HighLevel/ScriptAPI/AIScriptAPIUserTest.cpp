// The user package: a player's scene, locality and identifier, events to its
// AI models, its local sound source and its main camera and object.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Sends Lua calls of the user package into a running game and checks either their return values or
// the text that the onHit handler collects in the Lua global events. SetUp puts that handler on
// the host model, and each test calls Start() itself afterwards.
class UserPackageTest : public ScriptAPITestHost {
protected:
    // select('#', ...) counts trailing nils, so a nil argument leaves an entry too. The type is
    // taken from the original argument even after v was replaced by its handle kind, so an object
    // handle is written as "userdata:2;".
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        // Writes "type:value;" per argument, and "|" per event.
        AIRuntimeTesting::AddHandler(
            HostModel(), "onHit",
            "function Host.onHit(...) local s = '' for i = 1, select('#', ...) do local v = select(i, ...) "
            "if type(v) == 'userdata' then v = host.kind(v) end "
            "s = s .. type(select(i, ...)) .. ':' .. tostring(v) .. ';' end events = (events or '') .. s .. '|' end",
            AIHandler::kFlagCustom);
    }
    // Time moves on before the flush, so a posted event that falls due within elapsed runs its
    // handler in this same call. Consecutive expectations rely on TakeLog handing out each logged
    // event once.
    std::string Deliver(float elapsed = 0.0f) {
        MessageManager* messages = game->GetMessageManager();
        messages->UpdateAIPendingMessages(elapsed);
        messages->FlushAIMessages();
        return TakeLog("events");
    }
};

TEST_F(UserPackageTest, QueriesAndSoundSource) {
    Start();
    GamePlayer* user = game->GetDefaultPlayer();
    Object* camera = NewSceneObject(Object::kTypeCamera);
    user->SetMainCamera(camera);
    ASSERT_EQ(user->GetMainCamera(), camera);
    user->SetMainObject(hostObject);
    // The rows depend on their order: the sound source getters read what the setter rows above
    // them stored. A negative rolloff factor and a NaN distance both read back as 0. 0.1 returns
    // as the nearest 32-bit float, hence F32, while 1.5 is exact in that width.
    ExpectCases(R"({
        {"user.getSceneName", {host.user()}, {"Level"}},
        {"user.isLocal", {host.user()}, {true}},
        {"user.getID", {host.user()}, {ANY}},
        {"user.getMainCamera", {host.user()}, {HANDLE(2, host.object(1))}},
        {"user.getMainObject", {host.user()}, {HANDLE(2, ai.getLinkedObject())}},
        {"user.getLocalSoundSourceObject", {host.user()}, {NIL}},
        {"user.setLocalSoundSourceObject", {host.user(), host.other()}, {}},
        {"user.getLocalSoundSourceObject", {host.user()}, {HANDLE(2, host.other())}},
        {"user.setLocalSoundSourceObject", {host.user(), NIL}, {}},
        {"user.getLocalSoundSourceObject", {host.user()}, {NIL}},
        {"user.setLocalSoundSourceRolloffFactor", {host.user(), 1.5}, {}},
        {"user.getLocalSoundSourceRolloffFactor", {host.user()}, {1.5}},
        {"user.setLocalSoundSourceRolloffFactor", {host.user(), -2}, {}},
        {"user.getLocalSoundSourceRolloffFactor", {host.user()}, {0}},
        {"user.setLocalSoundSourceReferenceDistance", {host.user(), 0.1}, {}},
        {"user.getLocalSoundSourceReferenceDistance", {host.user()}, {F32(0.1)}},
        {"user.setLocalSoundSourceReferenceDistance", {host.user(), 0/0}, {}},
        {"user.getLocalSoundSourceReferenceDistance", {host.user()}, {0}},
        -- handles that resolve to none, or to another kind
        {"user.getSceneName", {host.other()}, {""}},
        {"user.isLocal", {host.userdata(99)}, {false}},
        {"user.getID", {NIL}, {0}},
        {"user.getLocalSoundSourceRolloffFactor", {host.other()}, {0}},
        {"user.getLocalSoundSourceReferenceDistance", {NIL}, {0}},
        {"user.getMainCamera", {host.other()}, {NIL}},
        {"user.getMainObject", {NIL}, {NIL}},
        {"user.getLocalSoundSourceObject", {NIL}, {NIL}},
    })");
    EXPECT_EQ(user->GetSoundSourceObject(), nullptr);
    // The ANY row above accepts whatever getID returns, so the real identifier is compared here.
    ASSERT_TRUE(Run("assert(user.getID(host.user()) == " + std::to_string(user->GetID()) + ")")) << lastError;

    // A remote player's camera and main object are not handed out; a player
    // in no scene has no scene name.
    user->SetLocal(false);
    user->SetCurrentSceneID(0);
    ExpectCases(R"({
        {"user.isLocal", {host.user()}, {false}},
        {"user.getMainCamera", {host.user()}, {NIL}},
        {"user.getMainObject", {host.user()}, {NIL}},
        {"user.getSceneName", {host.user()}, {""}},
    })");
    // Being local again rules out the remote flag as the cause: a non-zero identifier that finds
    // no scene gives the same empty name as 0.
    user->SetLocal(true);
    user->SetCurrentSceneID(99999);  // not a referenced scene
    ExpectCases(R"({ {"user.getSceneName", {host.user()}, {""}} })");
}

TEST_F(UserPackageTest, EventsReachTheUsersModel) {
    Start();
    ASSERT_TRUE(Run("user.sendEvent(host.user(), 'Host', 'onHit', 1, true, 'x', nil)")) << lastError;
    EXPECT_EQ(Deliver(), "number:1;boolean:true;string:x;nil:nil;|");

    // Skipped values are logged as warnings and the later ones still travel.
    LoggedLines().clear();
    // The table and the user handle are dropped, with one warning each, and the remaining values
    // close up. In the expected log the first 2 is the number that was sent and the second is the
    // kind of the object handle.
    ASSERT_TRUE(Run("user.sendEvent(host.user(), 'Host', 'onHit', {}, 2, host.user(), ai.getLinkedObject())"))
        << lastError;
    EXPECT_EQ(Deliver(), "number:2;userdata:2;|");
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "Unsupported argument : please contact support (because it should be)"),
              1);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "Unsupported handle argument type : only use object handles"),
              1);

    // Posted: due after its delay; NaN posts as 0; a failed handle sends nothing.
    ASSERT_TRUE(Run("user.postEvent(host.user(), 0.5, 'Host', 'onHit', 'late') "
                    "user.postEvent(host.user(), 0/0, 'Host', 'onHit', 'nan') "
                    "user.sendEvent(host.other(), 'Host', 'onHit', 'lost') "
                    "user.postEvent(nil, 0, 'Host', 'onHit', 'lost')"))
        << lastError;
    // At 0.01 s only the event with delay 0 is due. The next two calls bring the total to 0.39 s,
    // still short of 0.5, and then to 0.59 s, past it. The 'lost' events would appear in one of
    // these logs if a failed handle still sent them.
    EXPECT_EQ(Deliver(0.01f), "string:nan;|");
    EXPECT_EQ(Deliver(0.38f), "");
    EXPECT_EQ(Deliver(0.2f), "string:late;|");
    // The object's own instance of the same model never hears the user's events.
    EXPECT_EQ(Deliver(1.0f), "");
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
