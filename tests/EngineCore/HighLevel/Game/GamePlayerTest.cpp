// One player on its own: its cameras and objects, HUD tree, environment
// variables, voice settings and diffusion list, SetupCamera, the microphone
// flush, and the kernel's user identifier for it.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "tests/EngineCore/HighLevel/Game/GameWorldTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace GameTesting {
namespace {

// Adds shortcuts for a player and a free-standing object to the world fixture, whose game and
// factory the tests share.
class GamePlayerTest : public GameWorldFixture {
protected:
    // An identifier already in use gives back its existing player, so calling this twice with 4
    // below does not make two.
    GamePlayer* Player(uint32_t id = 0) { return game->CreatePlayer(id, 0x80000000u, 0x80000000u); }
    Object* NewObject(uint32_t type) { return factory->CreateObject(type, 0); }
};

TEST_F(GamePlayerTest, ANewPlayer) {
    GamePlayer* player = Player(3);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetID(), 3u);
    EXPECT_EQ(player->GetGame(), game);
    EXPECT_TRUE(player->IsLocal());
    EXPECT_EQ(player->GetEnvironmentName(), String("Default"));
    EXPECT_EQ(player->GetAIController()->GetUser(), player);
    EXPECT_EQ(RecordingHUDTree::Alive(), 1);
    // The AI runtime asks the kernel for a user's identifier.
    EXPECT_EQ(AIKernelContext::Get()->GetUserID(player), 3u);
    player->SetLocal(false);
    // Being local is the absence of the remote flag, so a local player with no other flags reads
    // 0.
    EXPECT_EQ(player->GetFlags(), uint32_t(GamePlayer::kFlagRemote));
    player->SetLocal(true);
    EXPECT_EQ(player->GetFlags(), 0u);

    // One tree at a time; a new one after DestroyHUDTree.
    EXPECT_TRUE(player->CreateHUDTree());
    EXPECT_EQ(RecordingHUDTree::Alive(), 1);
    player->DestroyHUDTree();
    EXPECT_EQ(RecordingHUDTree::Alive(), 0);
    EXPECT_TRUE(player->CreateHUDTree());
    EXPECT_EQ(RecordingHUDTree::Alive(), 1);
    // The player owns its tree, so destroying the player takes the tree along.
    game->DestroyPlayer(3);
    EXPECT_EQ(RecordingHUDTree::Alive(), 0);

    // Without a creator a player has no tree.
    kernel().SetHUDTreeCreator(nullptr);
    EXPECT_FALSE(Player(4)->CreateHUDTree());
    EXPECT_EQ(Player(4)->GetHUDTree(), nullptr);
}

TEST_F(GamePlayerTest, CamerasAreCamerasAndHeldOnce) {
    GamePlayer* player = Player();
    Object* camera = NewObject(Object::kTypeCamera);
    Object* mesh = NewObject(Object::kTypeShape);

    player->SetMainCamera(camera);
    EXPECT_EQ(player->GetMainCamera(), camera);
    // One reference belongs to the test and one to the player. The counts below follow the same
    // sum.
    EXPECT_EQ(camera->GetRefCount(), 2u);
    EXPECT_TRUE(camera->GetFlags() & Object::kFlagTemporary);
    // A mesh object leaves no main camera and lets the previous one go.
    player->SetMainCamera(mesh);
    // An object of the wrong type is not ignored: it clears the slot, as null would, and is not
    // referenced itself.
    EXPECT_EQ(player->GetMainCamera(), nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);
    EXPECT_EQ(mesh->GetRefCount(), 1u);

    // Cleared so that the active bit checked below can only come from SetActiveCamera.
    camera->SetRuntimeState(0);
    player->SetActiveCamera(camera);
    // Setting the same camera again must not add a reference: the count stays at 2, not 3.
    player->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 2u);
    EXPECT_TRUE(camera->GetRuntimeState() & Object::kStateActive);
    player->SetActiveCamera(mesh);
    EXPECT_EQ(player->GetActiveCamera(), nullptr);
    EXPECT_EQ(camera->GetRefCount(), 1u);

    // The main object may be anything, and is marked temporary.
    player->SetMainObject(mesh);
    EXPECT_TRUE(mesh->GetFlags() & Object::kFlagTemporary);
    player->SetSoundSourceObject(camera);
    EXPECT_EQ(mesh->GetRefCount(), 2u);
    EXPECT_EQ(camera->GetRefCount(), 2u);
    // Destroying the player lets both go without destroying them.
    game->DestroyPlayer(0);
    EXPECT_EQ(mesh->GetRefCount(), 1u);
    EXPECT_EQ(camera->GetRefCount(), 1u);
    // The test's own references are the last ones, so these calls destroy the objects.
    mesh->Release();
    camera->Release();
}

TEST_F(GamePlayerTest, VoiceSettingsAndDiffusionList) {
    GamePlayer* player = Player();
    // Negative values are raised to 0, not rejected; the earlier value does not stay.
    player->SetSoundSourceRolloffFactor(-2.0f);
    player->SetSoundSourceReferenceDistance(-1.0f);
    EXPECT_EQ(player->GetSoundSourceRolloffFactor(), 0.0f);
    EXPECT_EQ(player->GetSoundSourceReferenceDistance(), 0.0f);
    player->SetSoundSourceRolloffFactor(2.5f);
    EXPECT_EQ(player->GetSoundSourceRolloffFactor(), 2.5f);

    const uint32_t changed = GamePlayer::kFlagDiffusionListChanged;
    struct Step {
        const char* what;
        int op;  // 0 add, 1 remove, 2 empty
        uint32_t id;
        bool changes;
        uint32_t count;
    };
    const Step steps[] = {
        {"add 7", 0, 7, true, 1},          {"add 7 again", 0, 7, false, 1}, {"add 9", 0, 9, true, 2},
        {"remove absent 5", 1, 5, false, 2}, {"remove 7", 1, 7, true, 1},    {"empty", 2, 0, true, 0},
        {"empty an empty list", 2, 0, false, 0},
    };
    for (const Step& s : steps) {
        // Cleared before each step, so the flag shows what this step did and not an earlier one.
        player->ClearFlags(changed);
        // Adding a user twice also returns true. "Add 7 again" succeeds, but the count stays at 1
        // and the flag stays clear.
        if (s.op == 0) EXPECT_TRUE(player->AddUserToSoundDiffusionList(s.id)) << s.what;
        if (s.op == 1) player->RemoveUserFromSoundDiffusionList(s.id);
        if (s.op == 2) player->EmptySoundDiffusionList();
        EXPECT_EQ((player->GetFlags() & changed) != 0, s.changes) << s.what;
        EXPECT_EQ(player->GetSoundDiffusionListUserCount(), s.count) << s.what;
    }
    // 4 goes in before 2, so a list sorted by identifier would fail the check below.
    player->AddUserToSoundDiffusionList(4);
    player->AddUserToSoundDiffusionList(2);
    EXPECT_EQ(player->GetSoundDiffusionListUserIDAt(0), 4u);  // insertion order
    EXPECT_TRUE(player->IsUserInSoundDiffusionList(2));
}

TEST_F(GamePlayerTest, EnvironmentVariables) {
    GamePlayer* player = Player();
    AIVariable number;
    number.SetNumberValue(5);
    // Returns the variable the player holds, not the local one, so later look-ups can be compared
    // by address.
    AIVariable* held = player->SetEnvironmentVariable("score", number);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(player->AddEnvironmentVariable("score"), held);  // the existing one, unchanged
    EXPECT_EQ(held->GetNumberValue(), 5.0f);
    AIVariable* fresh = player->AddEnvironmentVariable("lives");
    ASSERT_NE(fresh, nullptr);
    // A newly added variable has no value until one is set.
    EXPECT_EQ(fresh->GetType(), AIVariable::kTypeNil);
    // Table order: shorter names first.
    EXPECT_EQ(player->GetEnvironmentVariables().GetKeyAt(0), String("lives"));
    player->RemoveEnvironmentVariable("absent");
    // Index 9 is past the end of a table of two and must be ignored, like the unknown name above
    // it.
    player->RemoveEnvironmentVariableAt(9);
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 2u);
    // Index 0 is "lives" by table order. The pointers taken earlier are not used after the
    // removals.
    player->RemoveEnvironmentVariableAt(0);
    EXPECT_EQ(player->GetEnvironmentVariable("lives"), nullptr);
    player->RemoveEnvironmentVariable("score");
    EXPECT_EQ(player->GetEnvironmentVariableCount(), 0u);
}

TEST_F(GamePlayerTest, SetupCameraOnlyForALocalPlayerInTheCurrentScene) {
    Scene* scene = ReferencedScene("Level");
    // Creates the default player, so it has to come before the look-up.
    game->Run();
    GamePlayer* player = game->GetDefaultPlayer();
    ASSERT_NE(player, nullptr);
    game->SetCurrentPlayerScene(scene);
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    Object* other = scene->CreateObject(Object::kTypeCamera);
    player->SetActiveCamera(camera);

    // Makes a different camera active first, so that a SetupCamera with an effect is visible in
    // the scene.
    scene->SetActiveCamera(other);
    player->SetLocal(false);
    player->SetupCamera();
    EXPECT_EQ(scene->GetActiveCamera(), other);  // remote: nothing
    player->SetLocal(true);
    // Local again, but with an identifier that is not the scene's, so this condition is tested on
    // its own.
    player->SetCurrentSceneID(12345);
    player->SetupCamera();
    EXPECT_EQ(scene->GetActiveCamera(), other);  // not the game's scene: nothing
    player->SetCurrentSceneID(scene->GetSceneID());
    // With both conditions met, the player's active camera replaces the scene's.
    player->SetupCamera();
    EXPECT_EQ(scene->GetActiveCamera(), camera);
}

// A sound device whose microphone the test fills directly.
class MicrophoneDevice : public Testing::TestSoundDevice {
public:
    static KernelSubsystem* Create() { return new MicrophoneDevice(); }
    bool IsRecordingForStream() const override { return bRecording; }
    // Counts instead of blocking, since one thread does everything here. A balanced flush brings
    // the counter back to 0.
    void LockRecordingBuffer() override { ++iLocks; }
    void UnlockRecordingBuffer() override { --iLocks; }
    Buffer* GetRecordingBuffer() override { return &oRecorded; }
    void ClearRecordingBuffer() override { oRecorded.SetDataSize(0); }
    uint32_t GetAudioCaptureFrequency() const override { return 22050; }
    bool bRecording = false;
    int iLocks = 0;
    Buffer oRecorded;
};

class GamePlayerMicrophoneTest : public GamePlayerTest {
protected:
    // The base class registers its devices first; the sound device is then replaced by the
    // microphone double.
    void RegisterDevices() override {
        GamePlayerTest::RegisterDevices();
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &MicrophoneDevice::Create);
    }
    // The cast is valid because RegisterDevices installed this type in the sound device slot.
    MicrophoneDevice* Device() { return static_cast<MicrophoneDevice*>(kernel().GetSoundDevice()); }
};

TEST_F(GamePlayerMicrophoneTest, FlushMovesTheRecordedBytes) {
    GamePlayer* player = Player();
    MicrophoneDevice* device = Device();
    ASSERT_NE(device, nullptr);
    Buffer out;
    // 9 is neither the channel count nor the frequency that the device reports, so an untouched
    // output can be told from a written one.
    uint8_t channels = 9;
    uint16_t frequency = 9;
    ASSERT_TRUE(device->oRecorded.AddData(4, "abcd"));

    // Not recording for a stream: nothing, not even the lock.
    EXPECT_FALSE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency));
    EXPECT_EQ(device->oRecorded.GetSize(), 4u);
    EXPECT_EQ(channels, 9);

    device->bRecording = true;
    // Bytes already in the output buffer show that a flush appends to it and does not overwrite.
    ASSERT_TRUE(out.AddData(2, "xy"));
    EXPECT_TRUE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), "xyabcd");  // appended
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(frequency, 22050);
    // The flushed bytes are gone from the device, so a second flush cannot deliver them again.
    EXPECT_EQ(device->oRecorded.GetSize(), 0u);
    EXPECT_EQ(device->iLocks, 0);

    // Recording with an empty buffer: false, still locked and unlocked.
    channels = 9;
    EXPECT_FALSE(player->FlushSoundDiffusionCaptureStream(out, channels, frequency));
    // A flush with nothing to deliver leaves the outputs alone, so the caller must check the
    // result before reading them.
    EXPECT_EQ(channels, 9);
    EXPECT_EQ(device->iLocks, 0);
}

}  // namespace
}  // namespace GameTesting
}  // namespace EngineCore
}  // namespace Tarvex
