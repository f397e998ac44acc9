/*
 * Drives a SoundController owned by a real Object and checks it through the text lines that a
 * recording device keeps for channel calls. The fixture starts the kernel with that device, then
 * builds an object, its controller and a bank with sounds 0, 3 and 7. Tests act on the controller,
 * drain the device's lines and compare them with literal text. Channel numbers in those lines
 * count up from 8, so they tell which play a later stop, pause or volume call belongs to. Other
 * tests save and load the controller's record, or take a bank out of a pack, in temporary
 * directories.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "SoundTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using SoundTesting::RecordingSoundDevice;
using SoundTesting::TestSound;
using Calls = std::vector<std::string>;

class SoundControllerTest : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    // The kernel is reached through one shared instance, so SetUp and TearDown both run this to
    // keep the creators of one test out of the next.
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
    }
    // Creators have to be in place before Init, which is where the device comes into being; the
    // object, controller and bank are built on the running kernel after it. A fatal assertion here
    // ends SetUp and gtest then skips the test body.
    void SetUp() override {
        ClearCreators();
        if (bWithDevice) kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, &RecordingSoundDevice::Create);
        else kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
        kernel().InstallEngineSubsystems();
        // InstallEngineSubsystems has run since the slot was nulled above, so it is emptied once
        // more. A creator left in it would give Init a device, and the check on device below
        // expects none.
        if (!bWithDevice) kernel().SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        // The kernel builds the device itself through the creator, so this static is how the test
        // gets hold of it. It stays null when no recording device was made.
        device = RecordingSoundDevice::pLast;
        ASSERT_EQ(device != nullptr, bWithDevice);
        object = Object::GetFactory()->CreateObject(0u, 0u);
        ASSERT_NE(object, nullptr);
        ASSERT_TRUE(object->CreateSoundController());
        controller = object->GetSoundController();
        ASSERT_TRUE(SoundBank::Create(&bank));
        bank->SetName(String("Bank"));
        // The gaps are deliberate material for the tests: 5 lies below the limit of 8 but has no
        // sound, and 8 is the first identifier past the limit.
        for (uint32_t id : {0u, 3u, 7u}) {
            TestSound* sound = TestSound::Make(("S" + std::to_string(id)).c_str());
            bank->SetSound(id, sound);
            // Gives back the reference that Make returned. The bank still plays the sound
            // afterwards, so it holds one of its own.
            sound->Release();
        }
        controller->SetSoundBank(bank);
    }
    // gtest calls this even when SetUp stopped early, so object and bank may still be null. Both
    // references go back while the kernel is running, and Shutdown follows. The controller is not
    // released here because it belongs to the object.
    void TearDown() override {
        if (object) object->Release();
        if (bank) bank->Release();
        kernel().Shutdown();
        ClearCreators();
        Log::Init();
    }
    // Swapping leaves the device's list empty, so each call returns just the lines logged since
    // the one before. Tests also call it for that effect alone, to discard setup lines. Without a
    // device the result is empty.
    Calls Take() {
        Calls out;
        if (device) out.swap(device->calls);
        return out;
    }

    // Read by SetUp, so a derived fixture has to change it in its constructor, which gtest runs
    // first.
    bool bWithDevice = true;
    RecordingSoundDevice* device = nullptr;
    Object* object = nullptr;
    // Borrowed from the object; it dangles once the object destroys its controller.
    SoundController* controller = nullptr;
    // Holds the fixture's own reference, separate from the one the controller takes in
    // SetSoundBank.
    SoundBank* bank = nullptr;
};

// Follows the link between object and controller in both directions: flag and back pointer,
// copying, the calls that the object passes on, and a failed creation.
TEST_F(SoundControllerTest, ObjectsCarryTheirController) {
    EXPECT_TRUE(object->GetFlags() & Object::kFlagHasSoundController);
    EXPECT_EQ(controller->GetObject(), object);
    EXPECT_FALSE(controller->IsDistanceAttenuationEnabled());
    EXPECT_EQ(controller->GetAttenuationReferenceDistance(), 1.0f);
    EXPECT_EQ(controller->GetAttenuationRolloffFactor(), 1.0f);
    // A copy takes the bank alone; a copy of an object without one drops its own.
    Object* copy = Object::GetFactory()->CreateObject(static_cast<const Object*>(object), 0u);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->GetSoundController(), nullptr);
    EXPECT_EQ(copy->GetSoundController()->GetSoundBank(), bank);
    EXPECT_TRUE(copy->GetFlags() & Object::kFlagHasSoundController);
    Object* plain = Object::GetFactory()->CreateObject(0u, 0u);
    copy->Copy(plain, false);
    EXPECT_EQ(copy->GetSoundController(), nullptr);
    EXPECT_FALSE(copy->GetFlags() & Object::kFlagHasSoundController);
    plain->Release();
    copy->Release();
    // The object's fan-outs reach the controller.
    controller->EnableDistanceAttenuation(true);
    // This play gets channel 8. Its line is thrown away by Take so that the next comparison sees
    // only what OnUpdate causes.
    controller->PlaySound(3, 1.0f, false, 0.0f);
    Take();
    object->OnUpdate();
    EXPECT_EQ(Take(), (Calls{"position 8 0,0,0"}));
    // Makes the device report channel 8 as ended. The object's frame call must then lead the
    // controller to forget it, which GetChannel shows as -1.
    device->channels[8].playing = false;
    object->RunOneFrame(0.016f, nullptr);
    EXPECT_EQ(controller->GetChannel(3), -1);
    // Channel 8 has been used up, so this play gets 9, and 9 is the number that Reinit has to
    // stop.
    controller->PlaySound(3, 1.0f, false, 0.0f);
    Take();
    object->Reinit();
    EXPECT_EQ(Take(), (Calls{"stop 9"}));
    // Memory runs out: no controller, flag cleared.
    object->DestroySoundController();
    // The limit is lifted again before the next expectation, so CreateSoundController is the only
    // call that runs under it.
    Memory::SetFailAfter(0);
    EXPECT_FALSE(object->CreateSoundController());
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(object->GetFlags() & Object::kFlagHasSoundController);
    // DestroySoundController has already ended the object this pointed to.
    controller = nullptr;
}

// Each case runs a few controller calls and lists the exact device lines they must cause, in
// order. An empty list means that the device must not be told anything.
TEST_F(SoundControllerTest, OperationsAgainstTheDevice) {
    struct Case {
        const char* name;
        std::function<void(SoundController&, RecordingSoundDevice&)> run;
        Calls expected;
    };
    const Case cases[] = {
        {"play above the limit", [](SoundController& c, RecordingSoundDevice&) { c.PlaySound(8, 1, false, 0); }, {}},
        {"play of an unmapped identifier",
         [](SoundController& c, RecordingSoundDevice&) { c.PlaySound(5, 1, false, 0); },
         {}},
        {"volume of an unmapped identifier",
         [](SoundController& c, RecordingSoundDevice&) { c.SetSoundVolume(5, 0.5f); },
         {}},
        {"play, attenuation off",
         [](SoundController& c, RecordingSoundDevice&) {
             // With attenuation off, the 3 and 9 set here must not reach the device: it gets no
             // position, rolloff 0 and reference 1. The 2 passed as last argument shows nowhere in
             // the line, since offset stays 0 and the device double does not record its own fourth
             // parameter.
             c.SetAttenuationRolloffFactor(3);
             c.SetAttenuationReferenceDistance(9);
             c.PlaySound(3, 0.5f, true, 2);
         },
         {"play S3 v=0.5 loop=1 pos=none rolloff=0 ref=1 off=0 -> 8"}},
        {"play, attenuation on",
         [](SoundController& c, RecordingSoundDevice&) {
             // With attenuation on, the same two settings do go out, together with the object's
             // translation as it stands at the moment of the play.
             c.EnableDistanceAttenuation(true);
             c.SetAttenuationRolloffFactor(3);
             c.SetAttenuationReferenceDistance(9);
             c.GetObject()->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
             c.PlaySound(0, 1, false, 0);
         },
         {"play S0 v=1 loop=0 pos=1,2,3 rolloff=3 ref=9 off=0 -> 8"}},
        {"second play of a playing sound",
         [](SoundController& c, RecordingSoundDevice&) {
             c.PlaySound(3, 1, false, 0);
             // Channel 8 is still playing, so this call changes nothing: neither the volume 0.2
             // nor the loop flag produces a line.
             c.PlaySound(3, 0.2f, true, 0);
         },
         {"play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8"}},
        {"play on a paused channel",
         [](SoundController& c, RecordingSoundDevice&) {
             c.EnableDistanceAttenuation(true);
             c.PlaySound(7, 1, false, 0);
             c.PauseSound(7);
             c.GetObject()->GetTransform().SetTranslation(Vector3(4, 5, 6), kParentSpace);
             // The sound is paused and not looping, so the device says it is not playing. Instead
             // of taking a new channel, the controller resumes 8 and then sends the new volume,
             // loop flag and position, here 4,5,6 because the object moved during the pause.
             c.PlaySound(7, 0.25f, true, 0);
         },
         {"play S7 v=1 loop=0 pos=0,0,0 rolloff=1 ref=1 off=0 -> 8", "pause 8", "resume 8", "volume 8 0.25", "loop 8 1",
          "position 8 4,5,6"}},
        {"stop, then play",
         [](SoundController& c, RecordingSoundDevice&) {
             c.PlaySound(3, 1, false, 0);
             c.StopSound(3);
             // The first stop already made the controller forget channel 8, so this one logs
             // nothing. The play after it gets 9, as the device does not hand out a number twice
             // within a case.
             c.StopSound(3);
             c.PlaySound(3, 1, false, 0);
         },
         {"play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8", "stop 8",
          "play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 9"}},
        {"no free channel",
         [](SoundController& c, RecordingSoundDevice& d) {
             // The device now answers a play with -1. The attempt is still logged, but no channel
             // is recorded, so the queries give false and 0 and the volume call leaves no line.
             // The failed play uses up no number, which is why the next one gets 8.
             d.freeChannels = 0;
             c.PlaySound(3, 1, false, 0);
             EXPECT_FALSE(c.IsSoundPlaying(3));
             EXPECT_EQ(c.GetSoundPlaybackProgress(3), 0.0f);
             c.SetSoundVolume(3, 1);
             d.freeChannels = -1;
             c.PlaySound(3, 1, false, 0);
         },
         {"play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> -1",
          "play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8"}},
        {"settings reach the recorded channel",
         [](SoundController& c, RecordingSoundDevice&) {
             c.PlaySound(0, 1, false, 0);
             c.SetSoundVolume(0, 0.5f);
             c.SetSoundPitch(0, 2);
             c.SetSoundPlaybackProgress(0, 0.75f);
             c.ResumeSound(0);
             c.SetSoundPitch(3, 2);  // no channel recorded
         },
         {"play S0 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8", "volume 8 0.5", "pitch 8 2",
          "progress 8 0.750000", "resume 8"}},
        {"update moves only playing channels, with attenuation on",
         [](SoundController& c, RecordingSoundDevice& d) {
             c.PlaySound(0, 1, false, 0);
             c.PlaySound(3, 1, false, 0);
             c.OnObjectUpdate();  // attenuation off: nothing
             c.EnableDistanceAttenuation(true);
             // Sound 0 is on channel 8 and sound 3 on 9. Ending 9 leaves one position line for the
             // second update, the one for 8.
             d.channels[9].playing = false;
             c.OnObjectUpdate();
         },
         {"play S0 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8",
          "play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 9", "position 8 0,0,0"}},
        {"paused sound that doesn't loop survives the frame",
         [](SoundController& c, RecordingSoundDevice&) {
             c.PlaySound(3, 1, false, 0);
             c.PauseSound(3);
             // A paused sound that does not loop looks the same as an ended one to
             // IsChannelPlaying. The frame has to take the pause into account as well, or the
             // resume below would find no channel to act on.
             c.RunOneFrame(0.016f);
             EXPECT_TRUE(c.IsSoundPaused(3));
             c.ResumeSound(3);
         },
         {"play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8", "pause 8", "resume 8"}},
        {"ended channels are forgotten at the frame",
         [](SoundController& c, RecordingSoundDevice& d) {
             c.PlaySound(3, 1, false, 0);
             d.channels[8].playing = false;
             // The channel is dropped without a stop line, since it ended by itself. Sound 3 can
             // then start afresh and gets 9.
             c.RunOneFrame(0.016f);
             c.PlaySound(3, 1, false, 0);
         },
         {"play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8",
          "play S3 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 9"}},
        {"reinit stops every recorded channel",
         [](SoundController& c, RecordingSoundDevice&) {
             c.PlaySound(0, 1, false, 0);
             c.PlaySound(7, 1, false, 0);
             c.Reinit();
             // Repeating the call shows that the first one also cleared the records: 8 and 9 are
             // stopped once each.
             c.Reinit();
             EXPECT_EQ(c.GetChannel(0), -1);
         },
         {"play S0 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8",
          "play S7 v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 9", "stop 8", "stop 9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reinit comes first because it may log stops for channels left by the previous case; the
        // Take further down discards those lines. Clearing the device before it would let them
        // count against this case.
        controller->Reinit();
        controller->EnableDistanceAttenuation(false);
        controller->SetAttenuationRolloffFactor(1);
        controller->SetAttenuationReferenceDistance(1);
        object->GetTransform().SetTranslation(Vector3(), kParentSpace);
        device->channels.clear();
        // Restarting at 8 is what lets the expected lines carry fixed channel numbers.
        // freeChannels is not reset in this loop, so a case that changes it has to put it back to
        // -1 itself.
        device->nextChannel = 8;
        Take();
        c.run(*controller, *device);
        EXPECT_EQ(Take(), c.expected);
    }
}

// Before the first play no channel is recorded and the answer is false. After it, the answers come
// from the ChannelState in the device, such as its starting progress of 0.25.
TEST_F(SoundControllerTest, QueriesAnswerTheDeviceForRecordedChannels) {
    EXPECT_FALSE(controller->IsSoundPlaying(3));
    controller->PlaySound(3, 1, true, 0);
    EXPECT_TRUE(controller->IsSoundPlaying(3));
    EXPECT_FALSE(controller->IsSoundPaused(3));
    EXPECT_EQ(controller->GetSoundPlaybackProgress(3), 0.25f);
    controller->PauseSound(3);
    EXPECT_TRUE(controller->IsSoundPaused(3));
    EXPECT_TRUE(controller->IsSoundPlaying(3));  // a looping paused channel counts
    // An identifier far beyond the bank's limit of 8 is simply not playing.
    EXPECT_FALSE(controller->IsSoundPlaying(0xFFFFFFFFu));
}

// Sound 3 is started while the bank is still set, so a channel exists when the bank goes away.
// Even so, none of the later calls for it may produce a device line.
TEST_F(SoundControllerTest, WithoutABankNothingReachesTheDevice) {
    controller->PlaySound(3, 1, false, 0);
    controller->SetSoundBank(nullptr);
    // The controller has let go of its reference and the fixture's is the one left.
    EXPECT_EQ(bank->GetRefCount(), 1u);
    // Discards the play line and whatever the change of bank logged.
    Take();
    controller->PlaySound(0, 1, false, 0);
    controller->PauseSound(3);
    controller->ResumeSound(3);
    controller->StopSound(3);
    controller->SetSoundVolume(3, 1);
    controller->SetSoundPitch(3, 1);
    controller->SetSoundPlaybackProgress(3, 1);
    EXPECT_TRUE(controller->RunOneFrame(0));
    EXPECT_FALSE(controller->IsSoundPlaying(3));
    EXPECT_FALSE(controller->IsSoundPaused(3));
    EXPECT_EQ(controller->GetSoundPlaybackProgress(3), 0.0f);
    EXPECT_EQ(Take(), Calls{});
    Array<ResourceRef, kMemTagDefault> refs;
    EXPECT_FALSE(controller->SearchReferencedResources(Resource::kTypeAll, refs, false));
}

class SoundControllerNoDeviceTest : public SoundControllerTest {
protected:
    SoundControllerNoDeviceTest() { bWithDevice = false; }
};

// The kernel runs with no sound device at all. Plays record no channel, queries give false or 0,
// and RunOneFrame and Reinit still report success.
TEST_F(SoundControllerNoDeviceTest, EveryOperationDoesNothing) {
    EXPECT_EQ(kernel().GetSoundDevice(), nullptr);
    controller->EnableDistanceAttenuation(true);
    controller->PlaySound(3, 1, false, 0);
    EXPECT_EQ(controller->GetChannel(3), -1);
    controller->PauseSound(3);
    controller->StopSound(3);
    controller->OnObjectUpdate();
    EXPECT_TRUE(controller->RunOneFrame(0));
    EXPECT_TRUE(controller->Reinit());
    EXPECT_FALSE(controller->IsSoundPlaying(3));
    EXPECT_FALSE(controller->IsSoundPaused(3));
    EXPECT_EQ(controller->GetSoundPlaybackProgress(3), 0.0f);
}

// Identifiers may be as high as 0x7FFFFFFF, so a controller that kept its channels in an array
// indexed by identifier would need about two billion entries. The test holds the growth below 1024
// bytes.
TEST_F(SoundControllerTest, AFarIdentifierCostsNoMemory) {
    TestSound* far = TestSound::Make("Far");
    bank->SetSound(0x7FFFFFFFu, far);
    far->Release();
    // Taken after the sound is in the bank, so the bank's own storage is not counted.
    const int64_t before = Memory::GetAllocSize();
    controller->PlaySound(0x7FFFFFFFu, 1, false, 0);
    // This identifier is below the bank's limit but has no sound, so it must neither allocate a
    // record nor reach the device.
    controller->SetSoundVolume(0x7FFFFFFEu, 1);
    EXPECT_LT(Memory::GetAllocSize() - before, 1024);
    EXPECT_EQ(Take(), (Calls{"play Far v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8"}));
    EXPECT_TRUE(controller->IsSoundPlaying(0x7FFFFFFFu));
    controller->StopSound(0x7FFFFFFFu);
    EXPECT_EQ(Take(), (Calls{"stop 8"}));
}

// The bank counts as one reference and its sounds as three, which gives 4 for all types. The
// return value tells whether anything was found, so the texture row expects false.
TEST_F(SoundControllerTest, ReferencesListTheBankAndItsSounds) {
    struct Case {
        Resource::Type type;
        bool onlyModified;
        size_t count;
    };
    const Case cases[] = {{Resource::kTypeAll, false, 4}, {Resource::kTypeSoundBank, false, 1},
                          {Resource::kTypeSound, false, 3}, {Resource::kTypeTexture, false, 0}};
    for (const Case& c : cases) {
        Array<ResourceRef, kMemTagDefault> refs;
        EXPECT_EQ(controller->SearchReferencedResources(c.type, refs, c.onlyModified), c.count > 0);
        EXPECT_EQ(refs.GetCount(), c.count) << c.type;
    }
}

TEST_F(SoundControllerTest, TheRecordSectionHoldsTheBankName) {
    char pattern[] = "/tmp/tvx-soundctl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = std::string(pattern) + "/";
    // The bank is saved under this directory and later found there by its name, so the path and
    // the Resources/SoundBanks folder must exist before Save.
    kernel().SetWorkPath(String(work.c_str()));
    ASSERT_EQ(std::system(("mkdir -p '" + work + "Resources/SoundBanks'").c_str()), 0);
    // Loading the bank creates its sounds through the factory. With TestSound registered they load
    // by name and need no audio files.
    kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeSound, &TestSound::Create);
    ASSERT_TRUE(bank->Save());
    File file;
    ASSERT_TRUE(file.OpenForSaveInMemory(true));
    // Both settings are moved off their defaults before saving, so that the checks after Load can
    // show that they are not part of the record.
    controller->EnableDistanceAttenuation(true);
    controller->SetAttenuationRolloffFactor(4);
    ASSERT_TRUE(controller->Save(file));
    // A controller without a bank writes its record right behind the first one in the same stream.
    SoundController empty;
    ASSERT_TRUE(empty.Save(file));
    // Section size, then the name as a string; nothing else.
    EXPECT_EQ(file.GetSize(), 4u + 4u + 4u + 4u + 4u);

    File in;
    ASSERT_TRUE(in.OpenForLoadFromMemory(file.GetStream().GetData(), file.GetSize(), true));
    SoundController loaded;
    EXPECT_TRUE(loaded.Load(in));
    ASSERT_NE(loaded.GetSoundBank(), nullptr);
    EXPECT_EQ(loaded.GetSoundBank()->GetName(), String("Bank"));
    // The limit is the highest identifier plus one, so 7 gives 8, while the count covers just the
    // three sounds present.
    EXPECT_EQ(loaded.GetSoundBank()->GetSoundIDLimit(), 8u);
    EXPECT_EQ(loaded.GetSoundBank()->GetSoundCount(), 3u);
    EXPECT_FALSE(loaded.IsDistanceAttenuationEnabled());
    EXPECT_EQ(loaded.GetAttenuationRolloffFactor(), 1.0f);
    EXPECT_EQ(loaded.GetAttenuationReferenceDistance(), 1.0f);
    // Reads the second record into the same controller. Having no bank name, it must drop the bank
    // from the first load.
    EXPECT_TRUE(loaded.Load(in));
    EXPECT_EQ(loaded.GetSoundBank(), nullptr);
    (void)std::system(("rm -rf '" + work + "'").c_str());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace {

// Builds a pack with the real tvqpack program and fetches a bank from it by name. The tool has to
// exist in the build directory beforehand; the test stops with a message if it does not.
TEST_F(SoundControllerTest, BanksComeFromAPackBuiltWithTvqpack) {
    const std::string tool = std::string(TVX_BUILD_DIR) + "/bin/tvqpack";
    ASSERT_EQ(access(tool.c_str(), X_OK), 0) << "build the tvqpack tool first: " << tool;
    char pattern[] = "/tmp/tvx-soundpack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = std::string(pattern) + "/";
    const std::string source = work + "source/";
    ASSERT_EQ(std::system(("mkdir -p '" + source + "Resources/SoundBanks'").c_str()), 0);
    // The bank is found by file name, so copying it as Level.snb is what makes the lookup of
    // "Level" work.
    ASSERT_EQ(std::system(("cp '" + std::string(TVX_SOURCE_DIR) + "/tests/data/soundbanks/v2.snb' '" + source +
                           "Resources/SoundBanks/Level.snb'")
                              .c_str()),
              0);
    const std::string pack = work + "Game.qvk";
    ASSERT_EQ(std::system(("'" + tool + "' build '" + pack + "' '" + source + "' >/dev/null").c_str()), 0);
    // With the loose files gone, the pack is the only place under the work path that can supply
    // the bank.
    ASSERT_EQ(std::system(("rm -rf '" + source + "'").c_str()), 0);
    kernel().SetWorkPath(String(work.c_str()));
    kernel().GetResourceFactory()->SetCreateFunction(Resource::kTypeSound, &TestSound::Create);
    PakFile* pak = TVX_NEW(PakFile, kMemTagDefault);
    ASSERT_NE(pak, nullptr);
    ASSERT_TRUE(pak->LoadPakFile(String(pack.c_str()), false));
    pak->SetUsePakSystem(true);
    kernel().GetFileManager()->AddPakFile(pak);

    Resource* found = kernel().GetResourceFactory()->GetResource(Resource::kTypeSoundBank, String("Level"));
    ASSERT_NE(found, nullptr);
    // Guards the static_cast below, which does no check of its own.
    ASSERT_EQ(found->GetType(), Resource::kTypeSoundBank);
    SoundBank* level = static_cast<SoundBank*>(found);
    EXPECT_EQ(level->GetSoundCount(), 4u);
    // The limit is one past the highest identifier, so this bank reaches up to 0x7FFFFFFF with
    // only four sounds. The value does not fit a signed 32-bit integer.
    EXPECT_EQ(level->GetSoundIDLimit(), 0x80000000u);
    controller->SetSoundBank(level);
    controller->PlaySound(7, 1, false, 0);
    EXPECT_EQ(Take(), (Calls{"play Land v=1 loop=0 pos=none rolloff=0 ref=1 off=0 -> 8"}));
    // Returns the reference obtained from GetResource; the controller keeps the bank through its
    // own.
    level->Release();
    (void)std::system(("rm -rf '" + work + "'").c_str());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
