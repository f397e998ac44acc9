// The "sound" package from scripts, on a real sound controller whose bank
// holds the test sounds S0, S3 and S7, over the recording sound device (the
// test decides when a channel has ended).
//   host.object(1): an object with the sound controller
//   host.object(2): an object without one
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"
#include "tests/EngineCore/HighLevel/Sound/SoundTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using SoundTesting::RecordingSoundDevice;
using SoundTesting::TestSound;

// Runs script snippets against a started game and checks two sides of each: the values the script
// gets back, and the calls that reach the recording device. SetUp builds the game, the objects and
// the bank, then clears the log, so a test begins with only its own output to judge. Call runs
// Lua, and Take hands over the recorded device calls and empties the list, so an expectation
// covers just the calls made since the previous Take. The sweep at the end works from a table of
// calls and checks the log and the package table instead.
class SoundPackageTest : public ScriptAPITestHost {
protected:
    void RegisterDevices() override {
        ScriptAPITestHost::RegisterDevices();
        // Set after the base class has registered its own devices, so this creator is the one left
        // in the sound slot when SetUp starts the game.
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &RecordingSoundDevice::Create);
    }
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        Start();
        // Read only after Start, because the device is made through the creator registered above.
        // The pointer is borrowed: the fixture never releases it.
        device = RecordingSoundDevice::pLast;
        ASSERT_NE(device, nullptr);
        // Creation order matters: scripts address the objects by number, so the one given a
        // controller must come first. The second is made only to exist without one, and its
        // pointer is not needed.
        Object* object = NewSceneObject();
        NewSceneObject();
        ASSERT_TRUE(object->CreateSoundController());
        controller = object->GetSoundController();
        ASSERT_TRUE(SoundBank::Create(&bank));
        // The gaps between the identifiers are used by the tests: 5 is an identifier the bank does
        // not hold, while 3 is held but not started.
        for (uint32_t id : {0u, 3u, 7u}) {
            TestSound* sound = TestSound::Make(("S" + std::to_string(id)).c_str());
            bank->SetSound(id, sound);
            // Make leaves the test with a reference of its own, which is dropped once the bank has
            // the sound. From here the bank keeps it alive.
            sound->Release();
        }
        controller->SetSoundBank(bank);
        // Start-up may log lines of its own. They are dropped so that tests can require an empty
        // log.
        LoggedLines().clear();
    }
    void TearDown() override {
        // The game goes first and the fixture's bank reference last. The null check covers a SetUp
        // that stopped at an assertion before the bank was created.
        ScriptAPITestHost::TearDown();
        if (bank) bank->Release();
    }
    // The device calls since the last Take, each cut before " pos=" (plays).
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // A call without " pos=" makes find return npos, and substr then keeps the whole text, so
        // "stop 2" passes through unchanged.
        for (const std::string& call : device->calls) out.push_back(call.substr(0, call.find(" pos=")));
        device->calls.clear();
        return out;
    }
    // A failed ASSERT leaves only this helper, not the test that called it, so the test's later
    // expectations still run after a chunk that failed.
    void Call(const std::string& lua) { ASSERT_TRUE(Run(lua)) << lastError; }

    RecordingSoundDevice* device = nullptr;
    SoundController* controller = nullptr;
    SoundBank* bank = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(SoundPackageTest, PlayPauseResumeAndStop) {
    Call("sound.play(host.object(1), 0, 0.5, false, 1)");
    EXPECT_EQ(Take(), Calls({"play S0 v=0.5 loop=0"}));
    // The channel number is not fixed by the test, so it is read back here and built into the
    // expected device calls below.
    const int32_t channel = controller->GetChannel(0);
    ASSERT_GE(channel, 0);
    const std::string c = std::to_string(channel);
    ExpectCases(R"({
        {"sound.isPlaying", {host.object(1), 0}, {true}},
        {"sound.isPaused", {host.object(1), 0}, {false}},
        {"sound.play", {host.object(1), 0, 0.9, true, 1}, {}},
        {"sound.getPlaybackProgress", {host.object(1), 0}, {0.25}},
        {"sound.isPlaying", {host.object(1), 3}, {false}},
        {"sound.isPlaying", {host.object(1), 5}, {false}},
    })");
    // Playing already: nothing changes, not even the volume.
    EXPECT_EQ(Take(), Calls());

    Call("sound.pause(host.object(1), 0)");
    ExpectCases(R"({ {"sound.isPaused", {host.object(1), 0}, {true}} })");
    // On a paused sound play reuses the channel: it resumes, then applies the new volume and loop
    // flag. That differs from the playing case above, where 0.9 and true were dropped.
    Call("sound.play(host.object(1), 0, 0.3, true, 1)");
    EXPECT_EQ(Take(), Calls({"pause " + c, "resume " + c, "volume " + c + " 0.3", "loop " + c + " 1"}));

    Call("sound.setVolume(host.object(1), 0, 0.25) sound.setPitch(host.object(1), 0, 2) "
         "sound.setPlaybackProgress(host.object(1), 0, 0.5)");
    EXPECT_EQ(Take(), Calls({"volume " + c + " 0.25", "pitch " + c + " 2", "progress " + c + " 0.500000"}));

    // Stopped, the channel is given up: resume finds nothing.
    Call("sound.stop(host.object(1), 0) sound.resume(host.object(1), 0)");
    EXPECT_EQ(Take(), Calls({"stop " + c}));
    EXPECT_EQ(controller->GetChannel(0), -1);

    // Volume passed unclamped; -1 reads as identifier 0; playSound is play(1, false, 1).
    Call("sound.play(host.object(1), -1, 2, nil, 1) sound.playSound(host.object(1), 3)");
    // The stop above gave the channel up, so S0 is started anew with "play" and not resumed. The
    // nil loop argument reads as false, hence loop=0.
    EXPECT_EQ(Take(), Calls({"play S0 v=2 loop=0", "play S3 v=1 loop=0"}));
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(SoundPackageTest, AnEndedSoundRestartsAfterTheControllersFrame) {
    Call("sound.play(host.object(1), 7, 1, false, 1)");
    const int32_t channel = controller->GetChannel(7);
    ASSERT_GE(channel, 0);
    // Only the double's flag changes here. The controller has not yet run a frame since the sound
    // ended.
    device->channels[channel].playing = false;  // it reached its end
    // Drops the first "play S7", so the check after the frame can match only the restart.
    Take();
    ExpectCases(R"({ {"sound.isPlaying", {host.object(1), 7}, {false}} })");
    // The frame between the end and the second play is the point of the test: after it, play must
    // start the sound on the device again.
    ASSERT_TRUE(controller->RunOneFrame(0.0f));
    Call("sound.play(host.object(1), 7, 1, false, 1)");
    EXPECT_EQ(Take(), Calls({"play S7 v=1 loop=0"}));
    ExpectCases(R"({ {"sound.isPlaying", {host.object(1), 7}, {true}} })");
}

TEST_F(SoundPackageTest, NamesSpatializationAndFailures) {
    // 4294967296 is 2^32, which would wrap to 0 in 32 bits and answer "S0"; the empty name shows
    // that it does not. The rows on object 2 pass false and 9, values that must not show up on
    // object 1's controller.
    ExpectCases(R"({
        {"sound.getName", {host.object(1), 3}, {"S3"}},
        {"sound.getName", {host.object(1), 5}, {""}},
        {"sound.getName", {host.object(1), 4294967296}, {""}},
        {"sound.getName", {host.object(2), 3}, {""}},
        {"sound.enableSpatialization", {host.object(1), 1}, {}},
        {"sound.setSpatializationRolloffFactor", {host.object(1), 2}, {}},
        {"sound.setSpatializationReferenceDistance", {host.object(1), 3}, {}},
        {"sound.isPlaying", {host.object(2), 0}, {false}},
        {"sound.isPaused", {host.object(2), 0}, {false}},
        {"sound.getPlaybackProgress", {host.object(2), 0}, {0}},
        {"sound.isPlaying", {host.user(), 0}, {false}},
        {"sound.play", {host.object(2), 0, 1, false, 1}, {}},
        {"sound.playSound", {host.object(2), 0}, {}},
        {"sound.enableSpatialization", {host.object(2), false}, {}},
        {"sound.setSpatializationRolloffFactor", {host.object(2), 9}, {}},
    })");
    EXPECT_TRUE(controller->IsDistanceAttenuationEnabled());
    EXPECT_EQ(controller->GetAttenuationRolloffFactor(), 2.0f);
    EXPECT_EQ(controller->GetAttenuationReferenceDistance(), 3.0f);
    // Neither the name lookups nor the spatialization settings may touch the device, and a missing
    // controller is answered without a log line.
    EXPECT_EQ(Take(), Calls());
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(SoundPackageTest, NonFiniteValuesAreRefused) {
    Call("sound.play(host.object(1), 0, 1, false, 1)");
    // S0 stays playing, so volume, pitch and progress have a live channel to act on. An empty Take
    // below therefore means the value was refused, not that there was no channel.
    Take();
    // In Lua 0/0 is not a number and 1/0 and -1/0 are the infinities. The function name is kept
    // apart because the warning starts with it.
    const struct {
        const char* call;
        const char* function;
    } cases[] = {
        {"sound.play(host.object(1), 3, 0/0, false, 1)", "sound.play"},
        {"sound.setVolume(host.object(1), 0, 1/0)", "sound.setVolume"},
        {"sound.setPitch(host.object(1), 0, -1/0)", "sound.setPitch"},
        {"sound.setPlaybackProgress(host.object(1), 0, 0/0)", "sound.setPlaybackProgress"},
        {"sound.setSpatializationRolloffFactor(host.object(1), 0/0)", "sound.setSpatializationRolloffFactor"},
        {"sound.setSpatializationReferenceDistance(host.object(1), 1/0)", "sound.setSpatializationReferenceDistance"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Cleared for each case, so the count of 1 below belongs to this call alone.
        LoggedLines().clear();
        Call(c.call);
        EXPECT_EQ(Take(), Calls());
        EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                              std::string(c.function) + " : a value that is not a finite number is refused"),
                  1);
    }
    // Nothing in this test sets a valid factor or distance, so 1 is the value from before the
    // refused calls.
    EXPECT_EQ(controller->GetAttenuationRolloffFactor(), 1.0f);
    EXPECT_EQ(controller->GetAttenuationReferenceDistance(), 1.0f);
}

constexpr uint32_t kSoundObject = AIStack::kHandleObject;

// The argument text is spliced into Lua source, so S() has to be defined by the chunk that runs
// it. The result texts "false", "0" and "''" agree with what these rows answer for an object
// without a controller; rows without a result have an empty text.
const SweepCall kSoundSweep[] = {
    {"sound.play", "S(), 0, 1, false, 1", 1, kSoundObject, "", false},
    {"sound.pause", "S(), 0", 1, kSoundObject, "", false},
    {"sound.resume", "S(), 0", 1, kSoundObject, "", false},
    {"sound.stop", "S(), 0", 1, kSoundObject, "", false},
    {"sound.setVolume", "S(), 0, 1", 1, kSoundObject, "", false},
    {"sound.setPitch", "S(), 0, 1", 1, kSoundObject, "", false},
    {"sound.isPlaying", "S(), 0", 1, kSoundObject, "false", false},
    {"sound.isPaused", "S(), 0", 1, kSoundObject, "false", false},
    {"sound.getPlaybackProgress", "S(), 0", 1, kSoundObject, "0", false},
    {"sound.setPlaybackProgress", "S(), 0, 0.5", 1, kSoundObject, "", false},
    {"sound.getName", "S(), 0", 1, kSoundObject, "''", false},
    {"sound.enableSpatialization", "S(), true", 1, kSoundObject, "", false},
    {"sound.setSpatializationRolloffFactor", "S(), 1", 1, kSoundObject, "", false},
    {"sound.setSpatializationReferenceDistance", "S(), 1", 1, kSoundObject, "", false},
    {"sound.playSound", "S(), 0", 1, kSoundObject, "", false},
};

TEST_F(SoundPackageTest, ArgumentSweepAndPackageTable) {
    // S is a local of the same chunk, placed in front so that the generated calls can see it. The
    // two extra handles are an object without a controller and a user.
    const std::string source = "local function S() return host.object(1) end\n" +
                               SweepSource(kSoundSweep, "{2, host.object(2)}, {3, host.user()}");
    EXPECT_TRUE(Run(source)) << lastError;
    // Refusals of non-finite numbers are the one kind of log line the sweep may leave. regex_match
    // needs the whole line to fit, so extra text around a refusal fails too.
    const std::regex refused(R"(sound\.\w+ : a value that is not a finite number is refused)");
    for (const LoggedLine& line : LoggedLines()) EXPECT_TRUE(std::regex_match(line.text, refused)) << line.text;
    CheckPackageTable(game->GetAIStack()->GetLuaState(), oAIScriptAPI_Sound);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
