// The "animation" package from scripts: the layer reads and Change operations
// with the 8-bit layer rule, the cursor rows clearing the finished flag, the
// bank's clip ranges, the object channel, and objects without a controller.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Fixture with two scene objects, of which only the first has a controller; its bank holds a
// single clip, in slot 3. Tests drive the package through script rows and then read the same
// controller from C++, so both sides must agree on one state.
class AnimationPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        Start();
        animated = NewSceneObject();  // host.object(1)
        NewSceneObject();             // 2: no controller
        ASSERT_TRUE(animated->CreateAnimController());
        controller = animated->GetAnimController();
        ASSERT_TRUE(AnimBank::Create(&bank));
        AnimClip* clip = nullptr;
        ASSERT_TRUE(AnimClip::Create(&clip));
        // The range 5 to 20 avoids 0, which is what the range getters answer when they find no
        // clip, so a hit and a miss can't be confused.
        clip->iFirstKeyFrame = 5;
        clip->iLastKeyFrame = 20;
        bank->SetClip(3, clip);
        // Gives back the reference from Create; the clip lives on through the bank, which the
        // tests later read it from.
        clip->Release();
        controller->SetAnimBank(bank);
    }
    void TearDown() override {
        // The fixture holds its own reference from Create, even after a test has detached the bank
        // from the controller. The pointer is still null if an assertion in SetUp failed before
        // the bank was made.
        if (bank) bank->Release();
        ScriptAPITestHost::TearDown();
    }
    // The package may write layer fields the controller keeps for itself;
    // the test reaches them the same way to set up a finished layer.
    AnimController::Layer& Layer(uint8_t index) {
        // The result is dereferenced unchecked, so index must be 0 to 7.
        return const_cast<AnimController::Layer&>(*controller->GetLayer(index));
    }

    Object* animated = nullptr;
    AnimController* controller = nullptr;
    // Owned here and released in TearDown, unlike the two pointers above, which are only borrowed.
    AnimBank* bank = nullptr;
};

// A layer number is cut to its low 8 bits before the range check: 256 becomes 0 and is accepted,
// while 8 stays 8 and is refused rather than wrapped onto layer 0.
TEST_F(AnimationPackageTest, LayersFollowTheByteRule) {
    // Layer 8 does not exist; 256 is layer 0.
    ASSERT_TRUE(Run("animation.changeClip(host.object(1), 8, 3)"));
    EXPECT_EQ(controller->GetLayer(0)->iClip, 0u);
    // The rows build on each other in order. Changing the clip gives layer 0 the clip's range, 5
    // to 20. Mode 7 is read back as written, whereas a begin of -3 reads back as 0. Getters on
    // layer 8 answer 0 or false. 0.3 has no exact float form and needs F32, but 30.5 compares
    // directly.
    ExpectCases(R"({
        {"animation.changeClip", {host.object(1), 256, 3}, {}},
        {"animation.getPlaybackKeyFrameBegin", {host.object(1), 0}, {5}},
        {"animation.getPlaybackKeyFrameEnd", {host.object(1), 0}, {20}},
        {"animation.getPlaybackKeyFrameBegin", {host.object(1), 256}, {5}},
        {"animation.getPlaybackKeyFrameBegin", {host.object(1), 8}, {0}},
        {"animation.setPlaybackMode", {host.object(1), 0, 7}, {}},
        {"animation.getPlaybackMode", {host.object(1), 0}, {7}},
        {"animation.setPlaybackMode", {host.object(1), 1, animation.kPlaybackModeLoopMirrored}, {}},
        {"animation.getPlaybackMode", {host.object(1), 1}, {4}},
        {"animation.getPlaybackMode", {host.object(1), 2}, {animation.kPlaybackModeLoop}},
        {"animation.setPlaybackSpeed", {host.object(1), 2, 30.5}, {}},
        {"animation.getPlaybackSpeed", {host.object(1), 2}, {30.5}},
        {"animation.getPlaybackSpeed", {host.object(1), 3}, {60}},
        {"animation.setPlaybackSpeed", {host.object(1), 9, 1}, {}},
        {"animation.setPlaybackLevel", {host.object(1), 4, 0.3}, {}},
        {"animation.getPlaybackLevel", {host.object(1), 4}, {F32(0.3)}},
        {"animation.setPlaybackKeyFrameEnd", {host.object(1), 5, 40}, {}},
        {"animation.setPlaybackKeyFrameBegin", {host.object(1), 5, -3}, {}},
        {"animation.getPlaybackKeyFrameBegin", {host.object(1), 5}, {0}},
        {"animation.getPlaybackKeyFrameEnd", {host.object(1), 5}, {40}},
        {"animation.setSkeletonScale", {host.object(1), 6, 2}, {}},
        {"animation.getPlaybackIgnoreNotAnimatedChannels", {host.object(1), 7}, {true}},
        {"animation.setPlaybackIgnoreNotAnimatedChannels", {host.object(1), 7, false}, {}},
        {"animation.getPlaybackIgnoreNotAnimatedChannels", {host.object(1), 7}, {false}},
        {"animation.getPlaybackIgnoreNotAnimatedChannels", {host.object(1), 8}, {false}},
        {"animation.getPlaybackCursor", {host.object(1), 8}, {0}},
    })");
    EXPECT_EQ(controller->GetLayer(0)->iClip, 3u);
    EXPECT_EQ(controller->GetLayer(6)->fSkeletonScale, 2.0f);
    // Only layer 2 was given another speed. The write of 1 to layer 9 must have reached no layer;
    // wrapping modulo 8, for instance, would show up on layer 1.
    for (uint8_t l = 0; l < 8; ++l)
        if (l != 2) EXPECT_EQ(controller->GetLayer(l)->fSpeed, 60.0f) << int(l);
    // Refused layers are ignored silently, without a log line.
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(AnimationPackageTest, CursorRowsClearTheFinishedFlag) {
    // The flag is raised by hand on both layers, so no playback has to run to its end first.
    Layer(0).iFlags |= AnimController::kLayerFlagFinished;
    Layer(1).iFlags |= AnimController::kLayerFlagFinished;
    // Matching copies the cursor of the layer named last to the one named before it, so layer 1
    // takes 7.5 from layer 0. With the missing layer 8 as source, layer 2 reads 1, not the 0 a
    // getter answers for layer 8.
    ExpectCases(R"({
        {"animation.setPlaybackCursor", {host.object(1), 0, 7.5}, {}},
        {"animation.getPlaybackCursor", {host.object(1), 0}, {7.5}},
        {"animation.matchPlaybackCursor", {host.object(1), 1, 0}, {}},
        {"animation.getPlaybackCursor", {host.object(1), 1}, {7.5}},
        {"animation.matchPlaybackCursor", {host.object(1), 2, 8}, {}},
        {"animation.getPlaybackCursor", {host.object(1), 2}, {1}},
        {"animation.setPlaybackCursor", {host.object(1), 8, 3}, {}},
    })");
    EXPECT_FALSE(controller->GetLayer(0)->iFlags & AnimController::kLayerFlagFinished);
    EXPECT_FALSE(controller->GetLayer(1)->iFlags & AnimController::kLayerFlagFinished);
}

TEST_F(AnimationPackageTest, ClipRangesAndObjectChannel) {
    // Clip numbers follow the 8-bit rule too: 259 - 256 = 3 finds the clip. Slot 4 is empty and -1
    // finds no clip, so both give 0.
    ExpectCases(R"({
        {"animation.getClipKeyFrameRangeMin", {host.object(1), 3}, {5}},
        {"animation.getClipKeyFrameRangeMax", {host.object(1), 3}, {20}},
        {"animation.getClipKeyFrameRangeMin", {host.object(1), 259}, {5}},
        {"animation.getClipKeyFrameRangeMin", {host.object(1), 4}, {0}},
        {"animation.getClipKeyFrameRangeMax", {host.object(1), -1}, {0}},
        {"animation.setObjectChannel", {host.object(1), "Hips"}, {}},
    })");
    // The key is the CRC-32 of the four characters, without the terminator.
    EXPECT_EQ(controller->GetObjectChannelKey(), Crc32::Compute(4, "Hips"));
    EXPECT_STREQ(controller->GetObjectChannelName().GetBuffer(), "Hips");
    ASSERT_TRUE(Run("animation.setObjectChannel(host.object(1), '')"));
    EXPECT_EQ(controller->GetObjectChannelKey(), 0u);
    // The channel is set again first, so that the 0 checked next comes from the call without a
    // name.
    ASSERT_TRUE(Run("animation.setObjectChannel(host.object(1), 'Hips') animation.setObjectChannel(host.object(1))"));
    EXPECT_EQ(controller->GetObjectChannelKey(), 0u);
    // Without a bank: 0.
    controller->SetAnimBank(nullptr);
    ExpectCases(R"({{"animation.getClipKeyFrameRangeMin", {host.object(1), 3}, {0}}})");
}

TEST_F(AnimationPackageTest, ObjectsWithoutAControllerAndFailingHandles) {
    // The first handle is a valid object that merely lacks a controller; the others do not lead to
    // a scene object at all. Both kinds must give the same answers.
    for (const char* h : {"host.object(2)", "NIL", "host.userdata(99)", "host.user()", "host.full()"}) {
        // Each handle gets a Lua table of 16 rows, built as text; for NIL the first is
        // {"animation.getPlaybackSpeed", {NIL, 0}, {0}}. Lua accepts the comma left after the last
        // row.
        std::string cases = "{";
        for (const char* getter : {"getPlaybackSpeed", "getPlaybackLevel", "getPlaybackKeyFrameBegin",
                                   "getPlaybackKeyFrameEnd", "getPlaybackMode", "getPlaybackCursor",
                                   "getClipKeyFrameRangeMin", "getClipKeyFrameRangeMax"})
            cases += std::string("{\"animation.") + getter + "\", {" + h + ", 0}, {0}},";
        // Kept apart from the getters above because its fallback is false, not 0.
        cases += std::string("{\"animation.getPlaybackIgnoreNotAnimatedChannels\", {") + h + ", 0}, {false}},";
        // Setters must return nothing at all, hence the empty result list.
        for (const char* setter : {"changeClip", "setPlaybackSpeed", "setPlaybackMode", "setPlaybackCursor",
                                   "matchPlaybackCursor", "setSkeletonScale"})
            cases += std::string("{\"animation.") + setter + "\", {" + h + ", 0, 1}, {}},";
        cases += std::string("{\"animation.setObjectChannel\", {") + h + ", \"x\"}, {}},";
        ExpectCases(cases + "}");
    }
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
