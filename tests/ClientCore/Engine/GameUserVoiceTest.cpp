// Remote voice: the gain table, the stream's creation, reopening and dropped
// formats, and (Threaded) appends while a converter drains the input.
#include "tests/ClientCore/Engine/ClientEngineTestSupport.h"
#include "tests/ClientCore/Network/NetworkTestSupport.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "ClientCore/Engine/GameUser.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/KernelSoundStream.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using namespace Testing;
using EngineCore::KernelSoundStream;
using Strings = std::vector<std::string>;

// A stream whose input a test thread may drain under the input lock.
class TestVoiceStream : public KernelSoundStream {
public:
    // Recording the destructor lets a test see when the user lets go of its stream, apart from the
    // device's register and unregister events.
    ~TestVoiceStream() override { Doubles::Record("stream-free"); }
    uint32_t GetMode() const override { return iMode; }
    void SetMode(uint32_t mode) override { iMode = mode; }
    void SetAudioChannelCount(uint32_t c) override { iChannels = c; }
    void SetAudioFrequency(uint32_t f) override { iFrequency = f; }
    uint32_t GetAudioChannelCount() const override { return iChannels; }
    uint32_t GetAudioFrequency() const override { return iFrequency; }
    void LockInputAudioBuffer() override { oLock.lock(); }
    void UnlockInputAudioBuffer() override { oLock.unlock(); }
    // Drops just the bytes that Drain has marked as consumed, so undecoded input survives. With
    // 128 bytes held and 64 of them consumed, 64 stay and the mark returns to 0.
    void ClearInputAudioBuffer() override { aInput.erase(aInput.begin(), aInput.begin() + iConsumed); iConsumed = 0; }
    // Takes no lock of its own: while another thread may call Drain, the caller must hold the
    // input lock around this and ClearInputAudioBuffer, because both change the vector.
    bool AppendInput(const void* bytes, uint32_t size) override {
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        aInput.insert(aInput.end(), b, b + size);
        iAppended += size;
        return true;
    }
    void SetGains(int32_t l, int32_t r) override {
        iLeft = l;
        iRight = r;
    }
    int32_t GetLeftGain() const override { return iLeft; }
    int32_t GetRightGain() const override { return iRight; }

    // The converter: decodes (consumes) what is there.
    void Drain() {
        // Marks the whole input as consumed but erases nothing. The bytes leave at the next
        // ClearInputAudioBuffer, which is what the threaded test measures at its end.
        std::lock_guard<std::mutex> guard(oLock);
        iConsumed = aInput.size();
    }

    uint32_t iMode = 0, iChannels = 0, iFrequency = 0;
    // Starting at full gain means that a stream nobody has set gains on still reads 65536 on both
    // sides.
    int32_t iLeft = kFullGain, iRight = kFullGain;
    std::mutex oLock;
    std::vector<uint8_t> aInput;
    size_t iConsumed = 0;
    // A running total that clearing does not lower, unlike the size of aInput, so it shows whether
    // a packet was lost.
    uint64_t iAppended = 0;
};

class VoiceSoundDevice : public Doubles::TestSoundDevice {
public:
    static EngineCore::KernelSubsystem* Create() { return new VoiceSoundDevice(); }
    KernelSoundStream* CreateStream() override {
        Doubles::Record("stream-new");
        return new TestVoiceStream();
    }
    bool RegisterStream(KernelSoundStream* s) override {
        char text[64];
        // The recorded text puts the frequency before the channel count, as in "register:22050/1",
        // and is read from the stream, so the format must be set before it is registered.
        snprintf(text, sizeof text, "register:%u/%u", s->GetAudioFrequency(), s->GetAudioChannelCount());
        Doubles::Record(text);
        return true;
    }
    void UnregisterStream(KernelSoundStream*) override { Doubles::Record("unregister"); }
};

// Gains are fixed point with 65536 as full: 13107 is 0.2 of that and 43690 is two thirds, both
// rounded down. The 1,000 row fits 500 / (500 + 0.5 * (1000 - 500)) = 2/3. In the 3,000 row the
// distance counts as 1,000, which lies inside the reference of 2,000, so the gain stays full. A
// NaN position must give the quiet value and not an arbitrary integer.
TEST(GameUserGainsTest, GainTable) {
    const struct {
        const char* what;
        float x, y, z, reference, rolloff;
        int32_t left, right;
    } cases[] = {
        {"10 ahead, defaults", 0, 0, -10, 1, 1, 13107, 13107},
        {"0.5 to the right", 0.5f, 0, 0, 1, 1, 13107, 65536},
        {"1,000 away", 0, 0, -1000, 500, 0.5f, 43690, 43690},
        {"1,500 away as 1,000", 0, 0, -1500, 500, 0.5f, 43690, 43690},
        {"D = R = 0", 0, 0, -10, 0, 0, 65536, 65536},
        {"D = 2,000, R = 2, d = 3,000", 0, 0, -3000, 2000, 2, 65536, 65536},
        {"at the listener", 0, 0, 0, 1, 1, 65536, 65536},
        {"NaN position", std::nanf(""), 0, 0, 1, 1, 13107, 13107},
    };
    for (const auto& c : cases) {
        int32_t left = 0, right = 0;
        GameUser::ComputeGains(c.x, c.y, c.z, 1, 0, 0, c.reference, c.rolloff, left, right);
        EXPECT_EQ(left, c.left) << c.what;
        EXPECT_EQ(right, c.right) << c.what;
    }
}

class GameUserVoiceTest : public ClientEngineFixture {
protected:
    void SetUp() override {
        ClientEngineFixture::SetUp();
        // The creator has to be in place before Start, so that the sound device made there is the
        // recording one.
        EngineCore::Kernel::GetInstance()->SetSubsystemCreator(EngineCore::Kernel::kSlotSoundDevice,
                                                               &VoiceSoundDevice::Create);
        client = Start();
        manager = client->GetGameManager();
        game = new EngineCore::Game();
        game->SetName("Voice");
        manager->InitGame(game, "");
        manager->AddNewGameUser(9, 0);
        user = static_cast<GameUser*>(manager->GetGameUser(9));
        // Forgets what the set-up recorded, because the tests compare the whole event list.
        Doubles::Events().clear();
    }
    void TearDown() override {
        // The manager lets go of the game and its users before the fixture drops its own
        // reference, taken with new in SetUp.
        manager->InitGame(nullptr, EngineCore::String());
        manager->Reset(true);
        game->Release();
        ClientEngineFixture::TearDown();
    }
    // The downcast holds because VoiceSoundDevice::CreateStream makes nothing but TestVoiceStream.
    // It gives null until a packet has been accepted.
    TestVoiceStream* Stream() { return static_cast<TestVoiceStream*>(user->GetVoiceStream()); }
    // Places both players' sound sources: the listener at the origin, the
    // remote source at `x` along the listener's X axis.
    void Place(float x) {
        EngineCore::Object* ear = game->CreateRuntimeObject(nullptr, EngineCore::Game::kRuntimeIDBit);
        EngineCore::Object* mouth = game->CreateRuntimeObject(nullptr, EngineCore::Game::kRuntimeIDBit);
        // A failed assertion here leaves Place alone, not the calling test, which would then go on
        // without sound sources.
        ASSERT_NE(ear, nullptr);
        ASSERT_NE(mouth, nullptr);
        mouth->GetTransform().SetTranslation(EngineCore::Vector3(x, 0, 0), EngineCore::kParentSpace);
        game->GetDefaultPlayer()->SetSoundSourceObject(ear);
        game->GetPlayer(9)->SetSoundSourceObject(mouth);
    }
    ClientEngine* client = nullptr;
    GameManager* manager = nullptr;
    EngineCore::Game* game = nullptr;
    GameUser* user = nullptr;
};

TEST_F(GameUserVoiceTest, FirstPacketOpensTheStreamAndTheSecondComputesGains) {
    Place(0.5f);
    const uint8_t packet[16] = {1, 2, 3};
    user->AddAudioStream(packet, sizeof packet, 22050, 1);
    EXPECT_EQ(Doubles::Events(), (Strings{"stream-new", "register:22050/1"}));
    ASSERT_NE(Stream(), nullptr);
    EXPECT_EQ(Stream()->GetMode(), 6u);
    // The first packet opens the stream but leaves the gains full, even though the source already
    // stands to the right.
    EXPECT_EQ(Stream()->iLeft, 65536);
    EXPECT_EQ(Stream()->iRight, 65536);
    user->AddAudioStream(packet, sizeof packet, 22050, 1);
    // With the source at 0.5 on the X axis, the second packet gives the same pair as the "0.5 to
    // the right" row of the gain table.
    EXPECT_EQ(Stream()->iLeft, 13107);
    EXPECT_EQ(Stream()->iRight, 65536);
    EXPECT_EQ(Stream()->iAppended, 32u);

    Doubles::Events().clear();
    user->AddAudioStream(packet, sizeof packet, 44100, 2);  // a new format reopens it
    // No "stream-new" appears: the same stream object is unregistered, given the new format and
    // registered again.
    EXPECT_EQ(Doubles::Events(), (Strings{"unregister", "register:44100/2"}));
}

TEST_F(GameUserVoiceTest, OutOfRangeFormatsAreDroppedWithOneWarning) {
    LimiterClock limiter;
    const uint8_t packet[8] = {};
    // The first four calls fall just or far outside 8000 to 48000 Hz and one or two channels. The
    // next two have a good format but no bytes or no size.
    user->AddAudioStream(packet, sizeof packet, 65535, 1);  // the most a 16-bit rate says
    user->AddAudioStream(packet, sizeof packet, 48001, 1);
    user->AddAudioStream(packet, sizeof packet, 22050, 3);
    user->AddAudioStream(packet, sizeof packet, 7999, 1);
    user->AddAudioStream(nullptr, 8, 22050, 1);
    user->AddAudioStream(packet, 0, 22050, 1);
    EXPECT_EQ(user->GetVoiceStream(), nullptr);
    EXPECT_EQ(log.CountContaining("Voice of user 9 dropped"), 1u);  // at most once a second
    // The upper limits themselves are accepted, and the earlier refusals do not stop a later good
    // packet from opening the stream.
    user->AddAudioStream(packet, sizeof packet, 48000, 2);
    ASSERT_NE(Stream(), nullptr);
    EXPECT_EQ(Stream()->GetAudioFrequency(), 48000u);
}

TEST_F(GameUserVoiceTest, RemovingTheUserFreesItsStream) {
    const uint8_t packet[8] = {};
    user->AddAudioStream(packet, sizeof packet, 16000, 1);
    Doubles::Events().clear();
    manager->RemoveGameUser(9);
    EXPECT_EQ(Doubles::Events(), Strings{"stream-free"});
}

TEST_F(GameUserVoiceTest, UsersAddedWithoutGameGetPlayersLater) {
    manager->InitGame(nullptr, "");
    // The user arrives while the manager has no game, so its scene 3 must be remembered until
    // InitGame can create the player.
    manager->AddNewGameUser(12, 3);
    EXPECT_FALSE(manager->GetGameUser(12)->HasGamePlayer());
    manager->InitGame(game, "");
    EXPECT_TRUE(manager->GetGameUser(12)->HasGamePlayer());
    EXPECT_EQ(game->GetPlayer(12)->GetCurrentSceneID(), 3u);
}

class GameUserVoiceThreadedTest : public GameUserVoiceTest {};

TEST_F(GameUserVoiceThreadedTest, AppendsWhileTheConverterDrains) {
    const uint8_t packet[64] = {7};
    user->AddAudioStream(packet, sizeof packet, 8000, 1);
    // The pointer stays good for the whole loop because the format does not change and the user is
    // not removed.
    TestVoiceStream* stream = Stream();
    ASSERT_NE(stream, nullptr);
    std::atomic<bool> stop{false};
    std::thread converter([&] {
        while (!stop.load()) stream->Drain();
    });
    for (int i = 0; i < 2000; ++i) user->AddAudioStream(packet, sizeof packet, 8000, 1);
    stop = true;
    // Joining first makes the reads below free of races, as they take no lock.
    converter.join();
    // One opening packet and 2000 from the loop, 64 bytes each: 2001 * 64 = 128064, with none lost
    // to the concurrent draining.
    EXPECT_EQ(stream->iAppended, 2001u * sizeof packet);
    stream->Drain();
    user->AddAudioStream(packet, sizeof packet, 8000, 1);
    EXPECT_EQ(stream->aInput.size(), sizeof packet);  // the decoded part was dropped
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
