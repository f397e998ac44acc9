// The "application" package from Lua (its environment rows aside): every row
// with good arguments, wrong types and a missing game, user or scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ApplicationPackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// getUserAt takes an index and getUser an ID. The fixture's users have the IDs 0, 5 and 9, so
// index 1 is user 5, while getUser(7) finds nobody. An index is cut to a whole number (2.9 becomes
// 2, which is user 9). Both -1 and a table read as 0, the string "1" works as a number, and 3 or
// 1e12 is past the end and gives NIL. The first value in HANDLE is the handle's type: 2 for an
// object, 3 for a user, 4 for a scene. The second, where given, is the handle it must equal.
TEST_F(ApplicationPackage, GameAndUsers) {
    // The tag is added here so that the rows can look it up. Tags are case-sensitive: "Cam" finds
    // the camera and "cam" gives NIL.
    ASSERT_TRUE(scene->AddObjectTag(String("Cam"), camera->GetID()));
    ExpectCases(R"({
        {"application.getName", {}, {"Tester"}},
        {"application.getPackDirectory", {}, {"C:/Games/Tester"}},
        {"application.getUserCount", {}, {3}},
        {"application.getUserAt", {application.getUserCount()}, {NIL}},
        {"application.getUserAt", {-1}, {HANDLE(3, application.getUser(0))}},
        {"application.getUserAt", {1}, {HANDLE(3, application.getUser(5))}},
        {"application.getUserAt", {2.9}, {HANDLE(3, application.getUser(9))}},
        {"application.getUserAt", {"1"}, {HANDLE(3, application.getUser(5))}},
        {"application.getUserAt", {{}}, {HANDLE(3, application.getUser(0))}},
        {"application.getUserAt", {1e12}, {NIL}},
        {"application.getUser", {7}, {NIL}},
        {"application.getUser", {9}, {HANDLE(3)}},
        {"application.getCurrentUser", {}, {HANDLE(3, application.getUser(0))}},
        {"application.getCurrentUserScene", {}, {HANDLE(4)}},
        {"application.getCurrentUserSceneName", {}, {"Level"}},
        {"application.getCurrentUserSceneTaggedObject", {"Cam"}, {HANDLE(2, camera())}},
        {"application.getCurrentUserSceneTaggedObject", {"cam"}, {NIL}},
        {"application.getCurrentUserSceneTaggedObject", {}, {NIL}},
        {"application.getCurrentUserMainObject", {}, {HANDLE(2)}},
    })");
    // A pack path may end in a slash, but the script gets the directory without it.
    game->SetPackPath(String("/packs/Demo/"));
    ExpectCases(R"({{"application.getPackDirectory", {}, {"/packs/Demo"}}})");
}

// Asking for the scene that is already current succeeds without doing any work. Preloading it also
// returns true, yet the status stays at -1 because nothing is being preloaded.
TEST_F(ApplicationPackage, SwitchingToTheCurrentSceneChangesNothing) {
    ExpectCases(R"({
        {"application.setCurrentUserScene", {"Level"}, {true}},
        {"application.getCurrentUserScene", {}, {HANDLE(4)}},
        {"application.startCurrentUserScenePreloading", {"Level"}, {true}},
        {"application.getCurrentUserScenePreloadingStatus", {}, {-1}},
    })");
    // A real switch logs a "Changing current user scene" message, so an empty log shows that the
    // call returned before that point.
    EXPECT_TRUE(LoggedLines().empty());
    EXPECT_EQ(game->GetCurrentPlayerScene(), scene);
    // Nothing was queued: the end of the frame leaves the scene loaded.
    game->RunOneFrame();
    EXPECT_TRUE(scene->GetStateFlags() & Scene::kStateLoaded);
}

// Follows one scene from preloading to being current. The status is 1 while "Other" is preloaded
// and drops back to -1 once the user has switched to it. Preloading an unknown scene returns false
// and doesn't stop the later switch.
TEST_F(ApplicationPackage, SwitchingLoadsTheSceneAndGivesItsTerrainTheAddress) {
    ExpectCases(R"({
        {"application.startCurrentUserScenePreloading", {"Other"}, {true}},
        {"application.getCurrentUserScenePreloadingStatus", {}, {1}},
        {"application.startCurrentUserScenePreloading", {"Nowhere"}, {false}},
        {"application.setCurrentUserScene", {"Other", "http://example.com/terrain"}, {true}},
        {"application.getCurrentUserSceneName", {}, {"Other"}},
        {"application.getCurrentUserScenePreloadingStatus", {}, {-1}},
    })");
    EXPECT_EQ(Logged(LoggedLine::kMessage, Log::kScripting, "Preloading current user scene : 'Other'"), 1);
    EXPECT_EQ(Logged(LoggedLine::kMessage, Log::kScripting, "Changing current user scene to : 'Other'"), 1);
    // These two asserts guard the lines below, which go through the scene and its terrain.
    ASSERT_EQ(game->GetCurrentPlayerScene(), other);
    ASSERT_NE(other->GetTerrain(), nullptr);
    // The terrain's address gains a closing slash that the script didn't pass.
    EXPECT_STREQ(other->GetTerrain()->GetDatasURL().GetBuffer(), "http://example.com/terrain/");

    // Only a call of exactly two arguments gives the terrain an address.
    ExpectCases(R"({
        {"application.setCurrentUserScene", {"Nowhere"}, {false}},
        {"application.setCurrentUserScene", {"Other"}, {true}},
        {"application.setCurrentUserScene", {"Nowhere"}, {false}},
        {"application.setCurrentUserScene", {"Other", "http://elsewhere", 1}, {true}},
    })");
    EXPECT_STREQ(other->GetTerrain()->GetDatasURL().GetBuffer(), "http://example.com/terrain/");
}

// A failed switch isn't rolled back: the user loses the old scene although the call returns false.
// The scene rows then give NIL. Repeating the call returns true, because "no scene" is by then the
// current state, and a call without a name counts as the same request.
TEST_F(ApplicationPackage, AnUnknownSceneLeavesTheUserWithoutOne) {
    ExpectCases(R"({
        {"application.setCurrentUserScene", {"Nowhere"}, {false}},
        {"application.getCurrentUserScene", {}, {NIL}},
        {"application.getCurrentUserSceneName", {}, {NIL}},
        {"application.getCurrentUserSceneTaggedObject", {"Camera"}, {NIL}},
        -- Not found counts as no scene, which is already the current one.
        {"application.setCurrentUserScene", {"Nowhere"}, {true}},
        {"application.setCurrentUserScene", {}, {true}},
    })");
    // One message for two calls with "Nowhere": the second changed nothing and so logged nothing.
    EXPECT_EQ(Logged(LoggedLine::kMessage, Log::kScripting, "Changing current user scene to : 'Nowhere'"), 1);
    EXPECT_EQ(game->GetCurrentPlayerScene(), nullptr);
    // The old scene was queued for unloading: the frame's end clears it.
    game->RunOneFrame();
    // Unloading waits for the end of the frame, so the loaded flag may only be checked after
    // RunOneFrame.
    EXPECT_FALSE(scene->GetStateFlags() & Scene::kStateLoaded);
}

// Leaving "Level" queues it for unloading, and coming back within the same frame must undo that.
// Otherwise the frame's end would unload the scene the user is in.
TEST_F(ApplicationPackage, SwitchingAwayAndBackInOneFrameKeepsTheScene) {
    ExpectCases(R"({
        {"application.setCurrentUserScene", {"Other"}, {true}},
        {"application.setCurrentUserScene", {"Level"}, {true}},
        {"application.getCurrentUserSceneName", {}, {"Level"}},
    })");
    game->RunOneFrame();
    EXPECT_EQ(game->GetCurrentPlayerScene(), scene);
    EXPECT_TRUE(scene->GetStateFlags() & Scene::kStateLoaded);
    // The host's object must still belong to the scene, so "Level" was kept as it was and not
    // emptied behind a loaded flag. "Other", which was current for a moment only, is the one that
    // ends up unloaded.
    EXPECT_EQ(hostObject->GetScene(), scene);
    EXPECT_FALSE(other->GetStateFlags() & Scene::kStateLoaded);
}

// A script may hold a scene handle across a switch. The old handle must not start to name the new
// scene: getName gives "" for it and raises no error, while a handle taken after the switch gives
// "Other". Inside the script, scene is the Lua package and not the fixture's member. If an assert
// fails, lastError carries the Lua message.
TEST_F(ApplicationPackage, ASceneHandleTakenBeforeASwitchNamesNothingAfterIt) {
    ASSERT_TRUE(Run(R"(
        local level = application.getCurrentUserScene()
        assert(scene.getName(level) == "Level")
        assert(application.setCurrentUserScene("Other"))
        assert(scene.getName(level) == "")
        assert(scene.getName(application.getCurrentUserScene()) == "Other")
    )")) << lastError;
}

// The switch fails because no such scene can be found, yet the game now holds a reference to it.
// The reference is made before the lookup and stays after the lookup fails.
TEST_F(ApplicationPackage, AnAddressIsReferencedBeforeItIsLookedUp) {
    const char kName[] = "Remote/Far";
    ExpectCases(R"({{"application.setCurrentUserScene", {"Remote/Far"}, {false}}})");
    const uint32_t id = SceneID(kName);
    ASSERT_NE(game->GetReferencedScene(id), nullptr);
    // References are listed by index, so the loop searches for the key to get at the flags. If the
    // key were absent the loop would check nothing and pass, which is why the assert above comes
    // first. The flags must match exactly: external and runtime, with no others.
    for (uint32_t i = 0; i < game->GetReferencedSceneCount(); ++i)
        if (game->GetReferencedSceneKeyAt(i) == id)
            EXPECT_EQ(game->GetReferencedSceneAt(i).iFlags, Game::kSceneRefExternal | Game::kSceneRefRuntime);
}

// A refused name is treated like a scene that can't be found. Both calls return false, and each
// logs its own warning with the name as the script gave it.
TEST_F(ApplicationPackage, AnUnsafeSceneAddressIsRefusedWhereItBecomesAPath) {
    ExpectCases(R"({
        {"application.setCurrentUserScene", {"../../etc/x"}, {false}},
        {"application.startCurrentUserScenePreloading", {"/abs/x"}, {false}},
    })");
    EXPECT_EQ(Logged(LoggedLine::kWarning, Log::kLoadSave, "Refusing scene name '../../etc/x': unsafe path"), 1);
    EXPECT_EQ(Logged(LoggedLine::kWarning, Log::kLoadSave, "Refusing scene name '/abs/x': unsafe path"), 1);
    // The switch, not the preloading, took the scene away: it left the user without one, as for
    // any unknown name.
    EXPECT_EQ(game->GetCurrentPlayerScene(), nullptr);
}

// With no active camera set, the getter falls back to the main camera. An object that isn't a
// camera, a handle of another type and a plain string are each ignored, so the camera set before
// them stays active.
TEST_F(ApplicationPackage, Cameras) {
    ExpectCases(R"({
        {"application.getCurrentUserMainCamera", {}, {HANDLE(2)}},
        {"application.getCurrentUserActiveCamera", {}, {HANDLE(2, application.getCurrentUserMainCamera())}},
        {"application.setCurrentUserActiveCamera", {camera()}, {}},
        {"application.getCurrentUserActiveCamera", {}, {HANDLE(2, camera())}},
        {"application.setCurrentUserActiveCamera", {shape()}, {}},
        {"application.setCurrentUserActiveCamera", {application.getCurrentUser()}, {}},
        {"application.setCurrentUserActiveCamera", {"camera"}, {}},
        {"application.getCurrentUserActiveCamera", {}, {HANDLE(2, camera())}},
        {"application.resetCurrentUserActiveCamera", {}, {}},
        {"application.getCurrentUserActiveCamera", {}, {HANDLE(2, application.getCurrentUserMainCamera())}},
    })");
    // The script still gets a camera after the reset, but only through the fallback. The player
    // itself stores none.
    EXPECT_EQ(game->GetDefaultPlayer()->GetActiveCamera(), nullptr);
}

// Without a render target both sides are 0, and the aspect ratio is 1 instead of 0 divided by 0.
TEST_F(ApplicationPackage, ViewportFromTheRenderTarget) {
    ExpectCases(R"({
        {"application.getCurrentUserViewportWidth", {}, {0}},
        {"application.getCurrentUserViewportHeight", {}, {0}},
        {"application.getCurrentUserViewportAspectRatio", {}, {1}},
    })");
    // From here on there is a target, and its viewport measures 320 by 480. F32 rounds the
    // expected ratio to a float, because 320 / 480 has no exact value and Lua would otherwise
    // compare it as a double.
    UseTarget();
    ExpectCases(R"({
        {"application.getCurrentUserViewportWidth", {}, {320}},
        {"application.getCurrentUserViewportHeight", {}, {480}},
        {"application.getCurrentUserViewportAspectRatio", {}, {F32(320 / 480)}},
    })");
    // A quarter turn swaps the sides the script sees: 320 by 480 becomes 480 by 320. The ratio is
    // the inverse of the unturned one, about 1.5, and the expected value is built in the same way,
    // from the ratio already rounded to a float.
    device->iRotation = 90;
    ExpectCases(R"({
        {"application.getCurrentUserViewportWidth", {}, {480}},
        {"application.getCurrentUserViewportHeight", {}, {320}},
        {"application.getCurrentUserViewportAspectRatio", {}, {F32(1 / F32(320 / 480))}},
    })");
    // A turn the other way swaps the sides just the same.
    device->iRotation = -90;
    ExpectCases(R"({{"application.getCurrentUserViewportWidth", {}, {480}}})");
    // A target without pixels, or a viewport without height: aspect 1.
    device->iRotation = 0;
    target->iHeight = 0;
    ExpectCases(R"({{"application.getCurrentUserViewportAspectRatio", {}, {1}}})");
    // The target gets its height back first, so that the next case depends on the viewport's own
    // height of 0 and nothing else.
    target->iHeight = 480;
    target->SetViewport(0.0f, 0.0f, 0.5f, 0.0f);
    ExpectCases(R"({{"application.getCurrentUserViewportAspectRatio", {}, {1}}})");
}

// Sizes pass through two limits. 1e12 is first clamped to 65535, and that is then refused for
// being over 16384, so the warning shows 65535x10 and not the number from the script. A table in
// place of the texture's name also gives false.
TEST_F(ApplicationPackage, ScreenshotSizesAreClampedThenSwappedForAQuarterTurn) {
    UseTarget();
    ExpectCases(R"({
        {"application.saveCurrentUserViewportToTexture", {"Shot", 1e12, 10}, {false}},
        {"application.saveCurrentUserViewportToTexture", {"Shot", 32, 16}, {true}},
        {"application.saveCurrentUserScreen", {"shot.bmp", 0, 0}, {}},
        {"application.saveCurrentUserScreen", {"../shot.bmp", 0, 0}, {}},
        {"application.saveCurrentUserViewportToTexture", {{}, 32, 16}, {false}},
    })");
    EXPECT_EQ(Logged(LoggedLine::kWarning, Log::kLoadSave,
                     "Screenshot of 65535x10 refused: sides are limited to 16384"),
              1);
    // One entry for three calls: neither the refused size nor the missing name got as far as
    // creating a texture.
    EXPECT_EQ(Testing::EventsWith("cache-create:"), (std::vector<std::string>{"Resources/Textures/Shot.tga:32x16"}));
    // A size of 0 by 0 saves the screen at the target's own 640x480. The name with ".." leaves no
    // entry, and since the row returns nothing, the script isn't told.
    EXPECT_EQ(Testing::EventsWith("file-save:"), (std::vector<std::string>{"shot.bmp:640x480"}));

    // Turned a quarter: the script's sizes swap, and the game turns the
    // picture back to the script's width and height.
    Testing::Events().clear();
    // The two swaps cancel out: 32x16 is taken as 16x32 and then turned back to 32x16. The
    // expected entry is therefore the same as without rotation, and losing either swap would show
    // up as 16x32.
    device->iRotation = 90;
    ExpectCases(R"({{"application.saveCurrentUserViewportToTexture", {"Shot", 32, 16}, {true}}})");
    EXPECT_EQ(Testing::EventsWith("cache-create:"), (std::vector<std::string>{"Resources/Textures/Shot.tga:32x16"}));
}

// Follows the playing state through both kinds of movie, one opened by resource name and one
// handed to the host as an external file. isOverlayMoviePlaying must answer for both, and a play
// call without a name returns false.
TEST_F(ApplicationPackage, OverlayMovies) {
    ExpectCases(R"({
        {"application.isOverlayMoviePlaying", {}, {false}},
        {"application.playOverlayMovie", {"Intro"}, {true}},
        {"application.isOverlayMoviePlaying", {}, {true}},
        {"application.stopOverlayMovie", {}, {}},
        {"application.isOverlayMoviePlaying", {}, {false}},
        {"application.playOverlayExternalMovie", {"Movies/Outro.ogg"}, {true}},
        {"application.isOverlayMoviePlaying", {}, {true}},
        {"application.stopOverlayMovie", {}, {}},
        {"application.playOverlayMovie", {}, {false}},
    })");
    EXPECT_EQ(Testing::EventsWith("open:"), (std::vector<std::string>{"Intro"}));
    // The colon matters: the stop events begin with "movie-external-stop" and would be counted too
    // under a shorter prefix.
    EXPECT_EQ(Testing::EventsWith("movie-external:"), (std::vector<std::string>{"Movies/Outro.ogg"}));
    // Every play first stops what plays, and the host hears each stop.
    EXPECT_EQ(Testing::EventsWith("movie-external-stop").size(), 4u);
    // If the host turns the movie down, the script gets false and nothing counts as playing.
    host->bAcceptMovie = false;
    ExpectCases(R"({
        {"application.playOverlayExternalMovie", {"Movies/Outro.ogg"}, {false}},
        {"application.isOverlayMoviePlaying", {}, {false}},
    })");
}

// Forcing the same resource twice keeps one entry. A type given as the string "texture" or as 1e12
// adds nothing, and neither does a model that doesn't exist, so the counts are 1 and 0.
TEST_F(ApplicationPackage, ForcedLoading) {
    ExpectCases(R"({
        {"application.forceResourceToStayLoaded", {"Rock", application.kResourceTypeTexture, true}, {}},
        {"application.forceResourceToStayLoaded", {"Rock", application.kResourceTypeTexture, true}, {}},
        {"application.forceResourceToStayLoaded", {"Rock", "texture", true}, {}},
        {"application.forceResourceToStayLoaded", {"Rock", 1e12, true}, {}},
        {"application.forceModelToStayLoaded", {"NoSuchModel", true}, {}},
    })");
    EXPECT_EQ(game->GetResourceForcedToBeLoadedCount(), 1u);
    EXPECT_EQ(game->GetObjectModelForcedToBeLoadedCount(), 0u);
    // Leaving out the last argument counts as false and releases the resource. One release is
    // enough although it was forced twice, so the calls aren't counted against each other.
    ExpectCases(R"({
        {"application.forceResourceToStayLoaded", {"Rock", application.kResourceTypeTexture}, {}},
    })");
    EXPECT_EQ(game->GetResourceForcedToBeLoadedCount(), 0u);
}

// Time comes from a fake clock, which makes the frame exactly as long as the test says. The clock
// has to move before UpdateFrameTimer, which measures the time since its last reading.
TEST_F(ApplicationPackage, FrameTimer) {
    Testing::FakeClock::Advance(0.02);
    game->UpdateFrameTimer();
    EXPECT_NEAR(game->GetLastFrameTime(), 0.02f, 1e-6f);
    // The expected values are taken from the game's own getters, so these rows check that Lua
    // receives the same numbers and not how the average or the total is worked out.
    ExpectCases("{{\"application.getLastFrameTime\", {}, {" + Num(game->GetLastFrameTime()) + "}}," +
                " {\"application.getAverageFrameTime\", {}, {" + Num(game->GetAverageFrameTime()) + "}}," +
                " {\"application.getTotalFrameTime\", {}, {" + Num(game->GetTotalFrameTime()) + "}}}");
    // The number of samples is kept between 3 and 64: 1 is raised to 3 and 100 is cut to 64.
    ExpectCases(R"({{"application.resetAverageFrameTime", {1}, {}}})");
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 3u);
    ExpectCases(R"({{"application.resetAverageFrameTime", {100}, {}}})");
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 64u);
    // Run while the capacity is 64, so the 3 is a real change. A negative number goes to the lower
    // limit; taken as a huge unsigned value it would have stayed at 64.
    ExpectCases(R"({{"application.resetAverageFrameTime", {-1}, {}}})");
    EXPECT_EQ(game->GetFrameTimeSampleCapacity(), 3u);
    // A number given as a string is accepted. A negative total is raised to 0, and a positive one
    // becomes the new starting value.
    ExpectCases(R"({
        {"application.setMinFrameTime", {0.01}, {}},
        {"application.setMaxFrameTime", {"0.05"}, {}},
        {"application.resetTotalFrameTime", {-5}, {}},
        {"application.getTotalFrameTime", {}, {0}},
        {"application.resetTotalFrameTime", {2.5}, {}},
        {"application.getTotalFrameTime", {}, {2.5}},
    })");
    // Exact comparison works here because the script's double is rounded to a float just as the
    // literal is.
    EXPECT_EQ(game->GetMinFrameTime(), 0.01f);
    EXPECT_EQ(game->GetMaxFrameTime(), 0.05f);
}

// Each number is brought into the unsigned 32-bit range before it is stored: -1 becomes 0 and 1e12
// becomes 4294967295. An option number that is out of range is ignored when set and reads as 0.
TEST_F(ApplicationPackage, OptionsRestartAndQuit) {
    ExpectCases(R"({
        {"application.setOption", {application.kOptionDynamicShadowsBufferSize, 300}, {}},
        {"application.getOption", {application.kOptionDynamicShadowsBufferSize}, {300}},
        {"application.setOption", {application.kOptionTerrainsQuality, -1}, {}},
        {"application.getOption", {application.kOptionTerrainsQuality}, {0}},
        {"application.setOption", {application.kOptionNetworkStreams, 1e12}, {}},
        {"application.getOption", {application.kOptionNetworkStreams}, {4294967295}},
        {"application.setOption", {1e12, 5}, {}},
        {"application.getOption", {1e12}, {0}},
        {"application.getOption", {}, {0}},
        {"application.restart", {}, {}},
        {"application.quit", {}, {}},
    })");
    // The warning doesn't block the value: 300 isn't one of the listed sizes, yet getOption gives
    // it back.
    EXPECT_EQ(Logged(LoggedLine::kWarning, Log::kNone,
                     "kOptionDynamicShadowsBufferSize : invalid parameter (use 128, 256, 512, 1024, 2048 or 4096)"),
              1);
    // Both rows only leave a request for the game to act on later, which is why the test can go on
    // and why the two can be pending together.
    EXPECT_TRUE(game->IsRestartRequested());
    EXPECT_TRUE(game->IsStopRequested());
}

// The numbers are written out here instead of being taken from the C++ enums, so renumbering an
// enum by accident fails the test. Scripts may have stored these values or use them as plain
// numbers.
TEST_F(ApplicationPackage, Constants) {
    lua_State* L = game->GetAIStack()->GetLuaState();
    const std::pair<const char*, double> constants[] = {
        {"kStatusSaving", 3}, {"kStatusLoading", 2}, {"kStatusReady", 0}, {"kStatusNone", 1},
        {"kOptionFullscreen", 0}, {"kOptionTexturesQuality", 1}, {"kOptionDynamicShadowsQuality", 2},
        {"kOptionSwapInterval", 4}, {"kOptionTerrainsQuality", 9}, {"kOptionNetworkStreams", 10},
        {"kOptionShadersQuality", 11}, {"kOptionViewportRotation", 12}, {"kOptionAutomaticVirtualKeyboard", 13},
        {"kOptionFullscreenWidth", 14}, {"kOptionFullscreenHeight", 15}, {"kOptionDynamicShadowsBufferCount", 16},
        {"kOptionDynamicShadowsBufferSize", 17}, {"kOptionDynamicShadowsScreenSpaceBlur", 18},
        {"kOptionDynamicShadowsPCFSampleCount", 19}, {"kOptionDynamicShadowsConstantSampling", 20},
        {"kOptionHardwareOcclusion", 21}, {"kResourceTypeFont", 4}, {"kResourceTypeHUD", 19},
        {"kResourceTypeMaterial", 3}, {"kResourceTypeMesh", 2}, {"kResourceTypeParticle", 14},
        {"kResourceTypeTexture", 1}, {"kResourceTypeTextureClip", 17}, {"kResourceTypeTrail", 20}};
    // Comparing the counts catches a constant that was added to the package but not to this list,
    // which the loop below could not notice.
    ASSERT_EQ(oAIScriptAPI_Application.GetConstantsCount(), sizeof constants / sizeof constants[0]);
    // The package's table stays on the Lua stack during the loop. Each pass pushes one field and
    // pops it again, so that index -1 is the table when the next pass begins.
    lua_getglobal(L, "application");
    for (const auto& c : constants) {
        lua_getfield(L, -1, c.first);
        // lua_tonumber gives 0 for a missing field, so without this check an absent kStatusReady
        // or kOptionFullscreen, both expected to be 0, would pass.
        EXPECT_TRUE(lua_isnumber(L, -1)) << c.first;
        EXPECT_EQ(lua_tonumber(L, -1), c.second) << c.first;
        lua_pop(L, 1);
    }
    // Removes the table itself, leaving the stack as the test found it.
    lua_pop(L, 1);
}

// Destroying the current user leaves the other two in place, so the count is 2 while
// getCurrentUser gives NIL. Rows that need a user return NIL or false, or do nothing.
TEST_F(ApplicationPackage, WithoutAUserOrAScene) {
    game->DestroyPlayer(0);
    ExpectCases(R"({
        {"application.getCurrentUser", {}, {NIL}},
        {"application.getUserCount", {}, {2}},
        {"application.getCurrentUserMainCamera", {}, {NIL}},
        {"application.getCurrentUserActiveCamera", {}, {NIL}},
        {"application.getCurrentUserMainObject", {}, {NIL}},
        {"application.setCurrentUserActiveCamera", {camera()}, {}},
        {"application.resetCurrentUserActiveCamera", {}, {}},
        {"application.saveCurrentUserViewportToTexture", {"Shot", 32, 16}, {false}},
        {"application.saveCurrentUserScreen", {"shot.bmp", 0, 0}, {}},
    })");
    EXPECT_TRUE(Testing::EventsWith("file-save:").empty());
}

// Each row must give an empty result of its own type and raise no Lua error: "", 0, false or NIL.
// The preloading status is 0 here, unlike the -1 given when a game exists but nothing is being
// preloaded.
TEST_F(ApplicationPackage, WithoutAGame) {
    ExpectCasesWithoutGame(R"({
        {"application.getName", {}, {""}},
        {"application.getPackDirectory", {}, {""}},
        {"application.getUserCount", {}, {0}},
        {"application.getUserAt", {0}, {NIL}},
        {"application.getUser", {0}, {NIL}},
        {"application.getCurrentUser", {}, {NIL}},
        {"application.getCurrentUserScene", {}, {NIL}},
        {"application.getCurrentUserSceneName", {}, {NIL}},
        {"application.setCurrentUserScene", {"Other"}, {false}},
        {"application.getCurrentUserSceneTaggedObject", {"Camera"}, {NIL}},
        {"application.startCurrentUserScenePreloading", {"Other"}, {false}},
        {"application.getCurrentUserScenePreloadingStatus", {}, {0}},
        {"application.playOverlayMovie", {"Intro"}, {false}},
        {"application.playOverlayExternalMovie", {"Intro.ogg"}, {false}},
        {"application.stopOverlayMovie", {}, {}},
        {"application.isOverlayMoviePlaying", {}, {false}},
        {"application.forceModelToStayLoaded", {"M", true}, {}},
        {"application.forceResourceToStayLoaded", {"R", 1, true}, {}},
        {"application.getCurrentUserMainCamera", {}, {NIL}},
        {"application.getCurrentUserActiveCamera", {}, {NIL}},
        {"application.setCurrentUserActiveCamera", {NIL}, {}},
        {"application.resetCurrentUserActiveCamera", {}, {}},
        {"application.saveCurrentUserViewportToTexture", {"Shot", 32, 16}, {false}},
        {"application.saveCurrentUserScreen", {"shot.bmp", 0, 0}, {}},
        {"application.getLastFrameTime", {}, {0}},
        {"application.getAverageFrameTime", {}, {0}},
        {"application.setMinFrameTime", {0.5}, {}},
        {"application.setMaxFrameTime", {0.5}, {}},
        {"application.getTotalFrameTime", {}, {0}},
        {"application.resetTotalFrameTime", {3}, {}},
        {"application.resetAverageFrameTime", {10}, {}},
        {"application.restart", {}, {}},
        {"application.quit", {}, {}},
        {"application.getCurrentUserMainObject", {}, {NIL}},
    })");
    // The fixture's game still exists and was only out of the package's reach. These checks show
    // that none of the calls got through to it: no restart or quit request, no frame time of 0.5,
    // no forced resource, no scene change and no event at the host.
    EXPECT_FALSE(game->IsRestartRequested());
    EXPECT_FALSE(game->IsStopRequested());
    EXPECT_NE(game->GetMinFrameTime(), 0.5f);
    EXPECT_EQ(game->GetResourceForcedToBeLoadedCount(), 0u);
    EXPECT_EQ(game->GetCurrentPlayerScene(), scene);
    EXPECT_TRUE(Testing::Events().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
