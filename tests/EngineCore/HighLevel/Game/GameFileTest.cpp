// The game file and the game factory: every older layout, the tag check, a
// saved game read back equal and byte-identical, cut bodies refused, every
// failing allocation of a load, the edition data's one-byte count, and the
// factory's list of games.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "tests/EngineCore/HighLevel/Scene/WorldFileTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace WorldTesting;
using Testing::LogRecorder;

// The environment section's body: one number variable, "score" = 3.
Writer ScoreEnvironment() {
    // AIVariable writes its own value into an in-memory file, and those bytes are appended raw
    // behind the u32 1 and the name, so this helper does not depend on how a value is laid out.
    Writer env;
    env.u32(1).str("score");
    File f;
    f.OpenForSaveInMemory(true);
    AIVariable value;
    value.SetNumberValue(3);
    value.Save(f);
    env.raw(f.GetStream().GetData(), f.GetSize());
    return env;
}

// A game file of any version: `aiName` and the two model names, scene
// references, one resource and one model reference, one environment
// variable, two commands and the identifier, each by its gate.
Bytes GameFile(uint8_t v, const std::string& tag = "RqX") {
    // The gates decide what a version contains. Version 3, for example, takes "obsolete" (v < 4)
    // and the two empty strings (v > 2), then the scenes without flags, and ends there. A gate
    // changed here must agree with the loader and with the expectations in the version table
    // below.
    Writer w;
    w.str(tag).u8(v);
    if (v > 7)
        w.u32(1).str("Brain");
    else
        w.str("Brain");
    // Just versions below 4 carry this string. A loader that did not skip it would read the scene
    // count from the wrong place.
    if (v < 4) w.str("obsolete");
    if (v > 2) w.str("").str("");
    // The count is followed by two names. From version 10 a u32 of flags follows each name, 1 for
    // Level1 and 0 for Level2; before that the loaded flags are expected to be 0.
    w.u32(2).str("Level1");
    if (v >= 10) w.u32(1);
    w.str("Level2");
    if (v >= 10) w.u32(0);
    if (v > 4) w.u32(1).u8(1).str("Tex");
    // "Car" stands twice on purpose: the tests expect one model reference from these two entries,
    // so a load has to merge duplicates.
    if (v > 6) w.u32(2).str("Car").str("Car");
    if (v > 8) w.section(ScoreEnvironment());
    // The second byte is the command count, 2, for "a" and "b".
    if (v > 5) w.section(Writer().u8(1).u8(2).str("a").str("b"));
    if (v > 10) w.u32(0xABCD);
    return w.b;
}

// Puts the real game factory in the kernel's slot and gives the tests two ways around a file on
// disk: FromMemory loads a game from bytes, Saved turns a game back into bytes. What Saved returns
// can be fed to FromMemory again.
class GameFileTest : public WorldFixture {
protected:
    void RegisterDevices() override {
        WorldFixture::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotGameFactory, &GameFactory::Create);
    }
    GameFactory* Games() { return GameFactory::GetKernelFactory(); }
    // Returns the game even when the load was refused, so the caller has a reference to release in
    // both cases.
    EngineCore::Game* FromMemory(const Bytes& bytes, bool expected = true) {
        EngineCore::Game* game = new EngineCore::Game();
        EXPECT_EQ(game->LoadFromMemory(bytes.data(), uint32_t(bytes.size())), expected);
        return game;
    }
    static Bytes Saved(EngineCore::Game& game) {
        File f;
        f.OpenForSaveInMemory(true);
        // Save(File&) is given a file that already holds the tag and version, so both are written
        // here first. The tag follows the game's header kind, which is how a game loaded as "RqP"
        // is saved as "RqP" again.
        f << String(Resource::GetHeaderTag(game.GetHeaderKind())) << EngineCore::Game::kFileVersion;
        EXPECT_TRUE(game.Save(f));
        return Bytes(f.GetStream().GetData(), f.GetStream().GetData() + f.GetSize());
    }
};

TEST_F(GameFileTest, OlderLayoutsLoadAsTheirVersionSays) {
    struct Case {
        uint8_t version;
        uint32_t flagsOfFirst, resources, models, environment, commands, id;
    };
    // Each row follows from the gates in GameFile. Version 7 passes v > 4, v > 5 and v > 6 but not
    // v > 8, which gives one resource, two commands, one model and no environment variable.
    // Version 12 has the same body as 11 and still loads, but logs the warning about a more recent
    // format.
    const Case cases[] = {
        {2, 0, 0, 0, 0, 0, 0},     {3, 0, 0, 0, 0, 0, 0},  {7, 0, 1, 1, 0, 2, 0},
        {9, 0, 1, 1, 1, 2, 0},     {11, 1, 1, 1, 1, 2, 0xABCD}, {12, 1, 1, 1, 1, 2, 0xABCD},
    };
    for (const Case& c : cases) {
        LogRecorder::Clear();
        EngineCore::Game* game = FromMemory(GameFile(c.version));
        EXPECT_EQ(game->GetReferencedSceneCount(), 2u) << int(c.version);
        // Level1 or Level2 first, by key: find Level1's flags.
        uint32_t flags = 0xFF;
        // No row expects 0xFF, so a table without Level1 fails the flags check instead of passing
        // as 0.
        for (uint32_t i = 0; i < game->GetReferencedSceneCount(); ++i)
            if (game->GetReferencedSceneAt(i).pScene->GetName() == "Level1") flags = game->GetReferencedSceneAt(i).iFlags;
        EXPECT_EQ(flags, c.flagsOfFirst) << int(c.version);
        EXPECT_EQ(game->GetAdditionalResourceReferenceCount(), c.resources) << int(c.version);
        EXPECT_EQ(game->GetAdditionalObjectModelReferenceCount(), c.models) << int(c.version);
        EXPECT_EQ(game->GetPlayerInitialEnvironment().GetCount(), c.environment) << int(c.version);
        EXPECT_EQ(game->GetEditionData()->GetTestScriptCommandCount(), c.commands) << int(c.version);
        EXPECT_EQ(game->GetGameID(), c.id) << int(c.version);
        EXPECT_EQ(LogRecorder::Count("saved in a more recent format"), c.version > 11 ? 1 : 0) << int(c.version);
        game->Release();
    }
}

TEST_F(GameFileTest, SavedGameReadsBackEqualAndSavesTheSameBytes) {
    EngineCore::Game* game = FromMemory(GameFile(11, "RqP"));
    EXPECT_EQ(game->GetHeaderKind(), Resource::kHeaderP);
    const Bytes first = Saved(*game);
    EngineCore::Game* again = FromMemory(first);
    EXPECT_EQ(again->GetReferencedSceneCount(), 2u);
    EXPECT_EQ(again->GetGameID(), 0xABCDu);
    EXPECT_EQ(again->GetEditionData()->GetTestScriptCommandAt(1), "b");
    const AIVariable* score = again->GetPlayerInitialEnvironment().GetValue("score");
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->GetNumberValue(), 3);
    // The second save is compared with the first one, not with the input bytes, because the input
    // names "Car" twice while a loaded game holds one reference to it.
    EXPECT_EQ(Saved(*again), first);
    for (EngineCore::Game* g : {game, again}) g->Release();
}

TEST_F(GameFileTest, BadTagsAndCutBodiesAreRefused) {
    // The tag must match exactly: one letter too many, the wrong case and an empty string are each
    // refused, with one log line per load.
    for (const char* tag : {"RqXX", "rqx", "RQP", ""}) {
        LogRecorder::Clear();
        EngineCore::Game* game = FromMemory(GameFile(11, tag), false);
        EXPECT_EQ(LogRecorder::Count("with a bad magic number"), 1) << tag;
        game->Release();
    }
    const Bytes whole = GameFile(11);
    // Tries each length from 8 bytes to one byte short of the whole. The complete file is left out
    // because it would load.
    for (size_t n = 8; n < whole.size(); ++n) {
        EngineCore::Game* game = FromMemory(Bytes(whole.begin(), whole.begin() + n), false);
        game->Release();
    }
}

// Each allocation of a load is made to fail in turn until the load succeeds:
// the environment and edition data sections there was no memory to open are
// not ended (an end would close none), and every failed load says false.
TEST_F(GameFileTest, EveryFailedAllocationFailsTheLoadUntilItSucceeds) {
    // No scenes, resources or models: those are made elsewhere, and only the
    // file's own reading is swept here.
    Writer w;
    // The three zeros are the counts of scenes, resources and models, so the two sections and the
    // identifier follow directly.
    w.str("RqX").u8(11).u32(1).str("Brain").str("").str("").u32(0).u32(0).u32(0);
    w.section(ScoreEnvironment()).section(Writer().u8(1).u8(2).str("a").str("b")).u32(0xABCD);
    const Bytes file = w.b;
    // The loop has no end condition of its own and stops at the first successful load. The
    // assertion below keeps a load that never succeeds from running forever.
    for (int64_t failAfter = 0;; ++failAfter) {
        ASSERT_LT(failAfter, 20000);
        EngineCore::Game* game = new EngineCore::Game();
        // The failure is armed after the game is created and switched off with -1 before the
        // checks, so that just the load's allocations are swept.
        Memory::SetFailAfter(failAfter);
        const bool loaded = game->LoadFromMemory(file.data(), uint32_t(file.size()));
        Memory::SetFailAfter(-1);
        if (loaded) {
            EXPECT_EQ(game->GetPlayerInitialEnvironment().GetCount(), 1u) << failAfter;
            EXPECT_EQ(game->GetEditionData()->GetTestScriptCommandCount(), 2u) << failAfter;
        }
        // Also runs after a failed load, so a half-filled game has to be destroyed properly at
        // whatever point its reading stopped.
        game->Release();
        if (loaded) {
            EXPECT_GT(failAfter, 10);  // the sweep went through the load
            break;
        }
    }
}

// The file stores the command count in one byte, so 255 is the largest number it can hold. Adding
// and inserting a 256th command both return false and leave the count as it was. Without edition
// data, saving returns false but still writes the four bytes of an empty section.
TEST_F(GameFileTest, EditionDataHoldsAtMost255CommandsAndAnEmptySectionWithoutIt) {
    EngineCore::Game* game = new EngineCore::Game();
    GameEditionData* data = game->GetEditionData();
    ASSERT_NE(data, nullptr);
    for (uint32_t i = 0; i < 255; ++i) EXPECT_TRUE(data->AddTestScriptCommand(String("c")));
    EXPECT_FALSE(data->AddTestScriptCommand(String("c")));
    EXPECT_FALSE(data->InsertTestScriptCommandAt(0, String("c")));
    EXPECT_EQ(data->GetTestScriptCommandCount(), 255u);
    game->DestroyEditionData();
    File f;
    f.OpenForSaveInMemory(true);
    EXPECT_FALSE(game->SaveEditionData(f));
    EXPECT_EQ(f.GetSize(), 4u);
    game->Release();
}

// Reload has to replace the commands in memory. If it appended the saved ones to them, the count
// would be 6 instead of 3.
TEST_F(GameFileTest, ReloadKeepsThreeCommands) {
    EngineCore::Game* game = new EngineCore::Game();
    game->SetName(String("Three"));
    for (const char* c : {"x", "y", "z"}) game->GetEditionData()->AddTestScriptCommand(String(c));
    ASSERT_TRUE(game->Save());
    ASSERT_TRUE(game->Reload());
    EXPECT_EQ(game->GetEditionData()->GetTestScriptCommandCount(), 3u);
    game->Release();
}

TEST_F(GameFileTest, UnsafeNamesAndBlockedSavesFail) {
    // A parent directory, an absolute path and a backslash are refused by Save and Load alike.
    for (const char* name : {"../x", "/abs", "a\\b"}) {
        EngineCore::Game* game = new EngineCore::Game();
        game->SetName(String(name));
        EXPECT_FALSE(game->Save()) << name;
        EXPECT_FALSE(game->Load()) << name;
        game->Release();
    }
    // mkdir returns 0 just for a directory that did not exist, so this also shows that the refused
    // saves above created no "Games" directory.
    ASSERT_EQ(::mkdir(Path("Games").c_str(), 0755), 0);
    // A directory takes the place of the game's file, so the file cannot be opened for writing and
    // Save must report it.
    ASSERT_EQ(::mkdir(Path("Games/Blocked.gam").c_str(), 0755), 0);
    EngineCore::Game* blocked = new EngineCore::Game();
    blocked->SetName(String("Blocked"));
    EXPECT_FALSE(blocked->Save());
    blocked->Release();
}

TEST_F(GameFileTest, FactoryListsEachGameOnceAndForcesThemDownAtTheEnd) {
    WriteWholeFile(Path("Games/Main.gam"), GameFile(11));
    ASSERT_NE(Games(), nullptr);
    EngineCore::Game* a = Games()->GetGame(String("Main"));
    ASSERT_NE(a, nullptr);
    // With the file gone, the second GetGame can succeed only by finding the game already in the
    // factory's list. It returns the same pointer and takes a second reference.
    std::remove(Path("Games/Main.gam").c_str());
    EngineCore::Game* b = Games()->GetGame(String("Main"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRefCount(), 2u);
    EXPECT_EQ(Games()->GetGameCount(), 1u);
    // A game that cannot be loaded must not stay in the list, so the count is still 1.
    EXPECT_EQ(Games()->GetGame(String("Missing")), nullptr);
    EXPECT_EQ(Games()->GetGameCount(), 1u);
    // Brings the count from 2 back to 1, the number the dump below prints in brackets. The dump
    // shows 'Unknown' because the name is emptied first.
    b->Release();
    a->SetName(String(""));
    LogRecorder::Clear();
    Games()->DumpContent();
    EXPECT_EQ(LogRecorder::Count("    -> 'Unknown' (1)"), 1);
    EXPECT_TRUE(Games()->RunAllGames());
    // The shut-down destroys the game the test still holds.
    kernel().Shutdown();
    // From here on `a` dangles, so this test ends without the Release the others make.
    EXPECT_EQ(LogRecorder::Count("Average FPS"), 1);
    ASSERT_TRUE(kernel().Init(eMode));
}

// Adding a name again succeeds without a second entry. Names differ by case, so "level" is a
// separate scene beside "Level".
TEST_F(GameFileTest, ReferencesKeepOneEntryPerNameAndSkipRuntimeOnes) {
    EngineCore::Game* game = new EngineCore::Game();
    EXPECT_TRUE(game->AddReferencedScene(String("Level"), 0));
    EXPECT_TRUE(game->AddReferencedScene(String("Level"), 1));
    EXPECT_TRUE(game->AddReferencedScene(String("level"), EngineCore::Game::kSceneRefRuntime));
    EXPECT_EQ(game->GetReferencedSceneCount(), 2u);
    File f;
    f.OpenForSaveInMemory(true);
    game->SaveReferencedScenes(f);
    // The saved section starts with its count: 1, because the runtime reference is left out
    // although the game holds two entries.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(f.GetStream().GetData()), 1u);
    // Neither file exists: the external one may fail, the runtime one is not tried.
    game->RemoveReferencedScene(String("level"));
    // Index 0 can only be "Level" now that the other entry is removed.
    game->SetReferencedSceneExternalAt(0, true);
    EXPECT_TRUE(game->LoadAllReferencedScenes());
    game->SetReferencedSceneExternalAt(0, false);
    EXPECT_FALSE(game->LoadAllReferencedScenes());

    WriteWholeFile(Path("Models/Car.mdo"), Writer().str("RqX").u32(0).u8(5).u8(0).u16(0).u32(0).u32(0).u32(0).b);
    game->ForceObjectModelToBeLoaded(String("Car"), true);
    // Forcing the same model twice takes one reference, as the count of 1 below shows. A single
    // call with false therefore releases it, and the model can no longer be found.
    game->ForceObjectModelToBeLoaded(String("Car"), true);
    ASSERT_NE(models->SearchObjectModel(String("Car")), nullptr);
    EXPECT_EQ(models->SearchObjectModel(String("Car"))->GetRefCount(), 1u);
    game->ForceObjectModelToBeLoaded(String("Car"), false);
    EXPECT_EQ(models->SearchObjectModel(String("Car")), nullptr);
    // The directory runs up to and including the last slash.
    game->SetPackPath(String("/data/packs/Game.qvk"));
    EXPECT_EQ(game->GetPackDirectory(), "/data/packs/");
    game->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
