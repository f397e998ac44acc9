// The "microphone" package in a running game, on a capture double of the
// sound device: levels appended to a table handle, the current user's
// diffusion list, and recordings whose names the cache would refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Three spectrum levels behind a switch, and the recordings asked for.
class CaptureDevice : public Testing::TestSoundDevice {
public:
    // Static, so that its address can be handed to the kernel as the creator of the sound device
    // slot.
    static KernelSubsystem* Create() { return new CaptureDevice(); }
    bool EnableAudioCaptureSpectrumAnalyzer(bool enable) override {
        bAnalyzer = enable;
        return true;
    }
    bool IsAudioCaptureSpectrumAnalyzerEnabled() const override { return bAnalyzer; }
    uint32_t GetAudioCaptureSpectrumLevelCount() const override { return 3; }
    // Gives 0.25, 0.5 and 0.75 for indices 0 to 2. All three are exact in binary, so the script
    // can compare them with ==.
    float GetAudioCaptureSpectrumLevelAt(uint32_t index) const override { return 0.25f * float(index + 1); }
    // Turns true with the first accepted recording and stays so, because nothing empties the list;
    // a test should therefore ask for its accepted name last.
    bool IsRecording() const override { return !recordings.empty(); }
    bool StartRecordingAsMusic(const String& name) override {
        recordings.push_back(name.GetBuffer());
        return true;
    }
    bool bAnalyzer = false;
    std::vector<std::string> recordings;
};

class MicrophoneInAGame : public ScriptAPITestHost {
protected:
    void RegisterDevices() override {
        ScriptAPITestHost::RegisterDevices();
        // Set after the base class has registered its devices, so that this creator is the one
        // left in the slot when the game starts.
        kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &CaptureDevice::Create);
    }
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        // Added before Start(), so that the script's this.levels() finds a table variable on the
        // running model.
        AddVariable("levels", AIVariable::kTypeTable);
        Start();
    }
    // The unchecked cast holds only because RegisterDevices() put CaptureDevice in the sound
    // device slot.
    CaptureDevice* Device() { return static_cast<CaptureDevice*>(kernel().GetSoundDevice()); }
};

TEST_F(MicrophoneInAGame, LevelsAreAppendedToTheTable) {
    ASSERT_NE(Device(), nullptr);
    // With the analyser off the call returns false and leaves the table at one entry. Each of the
    // two later calls appends three levels, so the size is 1 + 3 + 3 = 7: "kept" at 0, the first
    // set at 1 to 3, the second at 4 to 6. A handle that is an object rather than a table gives
    // false.
    ASSERT_TRUE(Run(R"(
        local t = this.levels()
        table.add(t, "kept")
        assert(microphone.getSpectrumLevels(t) == false, "analyser off")
        assert(table.getSize(t) == 1)
        assert(microphone.enableSpectrumAnalyzer(true))
        assert(microphone.getSpectrumLevels(t) and microphone.getSpectrumLevels(t))
        assert(table.getSize(t) == 7 and table.getAt(t, 0) == "kept")
        assert(table.getAt(t, 1) == 0.25 and table.getAt(t, 3) == 0.75 and table.getAt(t, 4) == 0.25)
        assert(microphone.getSpectrumLevels(host.other()) == false)
    )")) << lastError;
}

TEST_F(MicrophoneInAGame, TheDiffusionListIsTheCurrentUsers) {
    // Adding 12 twice succeeds both times but stores it once, and -5 is stored as user 0, which
    // makes the count 2. Index 2 is one past the end and reads as nil, as does index 0 once the
    // list is emptied.
    ExpectCases(R"({
        {"microphone.addUserToDiffusionList", {12}, {true}},
        {"microphone.addUserToDiffusionList", {12}, {true}},
        {"microphone.addUserToDiffusionList", {-5}, {true}},
        {"microphone.getDiffusionListUserCount", {}, {2}},
        {"microphone.getDiffusionListUserIDAt", {0}, {12}},
        {"microphone.getDiffusionListUserIDAt", {1}, {0}},
        {"microphone.getDiffusionListUserIDAt", {2}, {NIL}},
        {"microphone.isUserInDiffusionList", {12}, {true}},
        {"microphone.removeUserFromDiffusionList", {12}, {}},
        {"microphone.isUserInDiffusionList", {12}, {false}},
        {"microphone.emptyDiffusionList", {}, {}},
        {"microphone.getDiffusionListUserCount", {}, {0}},
        {"microphone.getDiffusionListUserIDAt", {0}, {NIL}},
    })");
}

TEST_F(MicrophoneInAGame, RecordingsTheCacheWouldRefuseNeverStart) {
    // Four names must be turned away before the device is asked: a parent path, an absolute path,
    // one with a backslash and the empty name.
    ExpectCases(R"({
        {"microphone.startRecordingAsMusic", {"../x"}, {false}},
        {"microphone.startRecordingAsMusic", {"/abs/x"}, {false}},
        {"microphone.startRecordingAsMusic", {"a\\b"}, {false}},
        {"microphone.startRecordingAsMusic", {""}, {false}},
        {"microphone.startRecordingAsMusic", {"Take1"}, {true}},
    })");
    EXPECT_EQ(Device()->recordings, std::vector<std::string>{"Take1"});
    int refused = 0;
    // rfind with position 0 matches at the start of the line only, and the comparison adds 1 or 0
    // to the count.
    for (const LoggedLine& line : LoggedLines()) refused += line.text.rfind("Cache : invalid file name ( '", 0) == 0;
    EXPECT_EQ(refused, 4);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
