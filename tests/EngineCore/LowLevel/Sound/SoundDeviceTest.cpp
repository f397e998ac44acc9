// The sound device's facade and its OpenAL back end on OpenAL Soft's null
// driver: volumes, channel checks, the free-source search, sources' settings,
// music streams and their refills, and movie and PCM slots.
#include <AL/al.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "EngineCore/LowLevel/Sound/SNDAudioBuffer.h"
#include "EngineCore/LowLevel/Sound/SNDMovieAudio.h"
#include "SoundTestSupport.h"

using namespace SoundTest;

namespace {

// A device of another driver, as only a test can make one.
class DriverDevice : public SNDDevice {
public:
    explicit DriverDevice(int32_t driver) : SNDDevice(driver) {}
};

// A movie whose decoded audio the test fills.
class TestMovieAudio : public SNDMovieAudio {
public:
    bool HasAudioTrack() const override { return bAudio; }
    bool IsPaused() const override { return bPaused; }
    bool IsDecodedAudioBufferReady() const override { return !aSamples.empty(); }
    void LockDecodedAudioBuffer() override { oMutex.Lock(); }
    void UnlockDecodedAudioBuffer() override { oMutex.Unlock(); }
    const int16_t* GetDecodedAudioSamples() const override { return aSamples.data(); }
    int32_t GetDecodedAudioSampleCount() const override { return int32_t(aSamples.size()); }
    void ClearDecodedAudioBuffer() override { aSamples.clear(); }
    uint32_t GetAudioChannelCount() const override { return iChannels; }
    uint32_t GetAudioFrequency() const override { return iFrequency; }

    void Decode(size_t samples) { aSamples.assign(samples, 1000); }

    bool bAudio = true;
    bool bPaused = false;
    uint32_t iChannels = 2;
    uint32_t iFrequency = 44100;
    std::vector<int16_t> aSamples;
    Thread::Mutex oMutex;
};

class SoundDeviceTest : public SoundFixture {
protected:
    // A short sound loaded through the factory.
    SNDSound* Beep() {
        PutSound("Beep", Tone(4410, 1, 44100, 440.0));
        SNDSound* sound = GetSound("Beep");
        EXPECT_NE(sound, nullptr);
        return sound;
    }
    ALfloat ListenerGain() const {
        ALfloat g = -1.0f;
        alGetListenerf(AL_GAIN, &g);
        return g;
    }
};

}  // namespace

TEST_F(SoundDeviceTest, VolumesAreClampedAndIgnoredBeforeTheStart) {
    struct Case {
        float given, stored;
    };
    const Case cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {0.25f, 0.25f}, {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const Case& c : cases) {
        device->SetMasterVolume(c.given);
        device->SetMusicsVolume(c.given);
        device->SetSoundsVolume(c.given);
        EXPECT_EQ(device->GetMasterVolume(), c.stored) << c.given;
        EXPECT_EQ(device->GetMusicsVolume(), c.stored) << c.given;
        EXPECT_EQ(device->GetSoundsVolume(), c.stored) << c.given;
        EXPECT_EQ(ListenerGain(), c.stored) << c.given;
    }
    SNDDevice idle;
    for (const Case& c : cases) {
        idle.SetMasterVolume(c.given);
        idle.SetSoundsVolume(c.given);
        EXPECT_EQ(idle.GetMasterVolume(), 0.5f);
        EXPECT_EQ(idle.GetSoundsVolume(), 1.0f);
    }
    EXPECT_TRUE(idle.ShutdownDevice());  // never started
    EXPECT_FALSE(idle.IsInitialized());
}

TEST_F(SoundDeviceTest, TheChannelGainIsTheVolumeTimesTheSoundsOrMusicsVolume) {
    SNDSound* sound = Beep();
    ASSERT_NE(sound, nullptr);
    device->SetSoundsVolume(0.5f);
    device->SetMusicsVolume(0.25f);
    const int32_t c = device->PlaySound(sound, 0.8f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f);
    ASSERT_GE(c, 8);
    EXPECT_FLOAT_EQ(SourceFloat(c, AL_GAIN), 0.4f);
    device->SetSoundChannelVolume(c, 0.2f);
    EXPECT_FLOAT_EQ(SourceFloat(c, AL_GAIN), 0.1f);
    device->SetMusicChannelVolume(c, 0.8f);
    EXPECT_FLOAT_EQ(SourceFloat(c, AL_GAIN), 0.2f);
    sound->Release();
}

TEST_F(SoundDeviceTest, NullResourcesOtherDriversAndStrangeChannelsPlayNothing) {
    EXPECT_EQ(device->PlaySound(nullptr, 1.0f, false, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);
    EXPECT_EQ(device->PlayMusic(nullptr, 1.0f, true, 1.0f), -1);

    DriverDevice fsound(SNDDevice::kDriverFSound);
    EXPECT_FALSE(fsound.Init());
    SNDSound* sound = Beep();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(fsound.PlaySound(sound, 1.0f, false, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);
    EXPECT_TRUE(fsound.ShutdownDevice());
    DriverDevice opensl(SNDDevice::kDriverOpenSL);
    EXPECT_TRUE(opensl.Init());
    EXPECT_EQ(opensl.PlaySound(sound, 1.0f, false, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);
    EXPECT_TRUE(opensl.ShutdownDevice());

    alGetError();
    for (int32_t channel : {-1, 64, 1000000000, std::numeric_limits<int32_t>::min()}) {
        device->PauseChannel(channel, true);
        device->StopChannel(channel);
        device->SetSoundChannelVolume(channel, 0.5f);
        device->SetMusicChannelVolume(channel, 0.5f);
        device->SetChannelPitch(channel, 2.0f);
        device->SetChannelLooping(channel, true);
        device->SetChannelPosition(channel, Vector3(1, 2, 3));
        device->SetChannelRolloffFactor(channel, 1.0f);
        device->SetChannelPlaybackProgress(channel, 0.5f);
        EXPECT_FALSE(device->IsChannelPlaying(channel)) << channel;
        EXPECT_FALSE(device->IsChannelPaused(channel)) << channel;
        EXPECT_EQ(device->GetChannelPlaybackProgress(channel), 0.0f) << channel;
        EXPECT_EQ(alGetError(), AL_NO_ERROR) << channel;
    }
    sound->Release();
}

TEST_F(SoundDeviceTest, FiftySixSoundsPlayAndTheSearchWrapsToTheFirstSoundSource) {
    ASSERT_EQ(device->GetSourceCount(), 64u);
    SNDSound* sound = Beep();
    ASSERT_NE(sound, nullptr);
    std::vector<int32_t> channels;
    for (int i = 0; i < 56; ++i) channels.push_back(device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f));
    for (int i = 0; i < 56; ++i) EXPECT_EQ(channels[size_t(i)], 8 + i);
    EXPECT_EQ(device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), -1);

    // Sources 8 to 19 free again, 20 to 63 busy: a search from 20 goes on at 8.
    for (int32_t c = 8; c < 20; ++c) device->StopChannel(c);
    device->SetNextSoundSource(20);
    EXPECT_EQ(device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), 8);
    EXPECT_EQ(device->GetNextSoundSource(), 8u);
    EXPECT_EQ(device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), 9);
    // A paused source is never taken.
    device->PauseChannel(9, true);
    device->SetChannelLooping(9, false);
    EXPECT_TRUE(device->IsChannelPaused(9));
    EXPECT_EQ(device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 1.0f, 0.0f), 10);
    sound->Release();
}

TEST_F(SoundDeviceTest, SourceSettingsOfAPlayedSound) {
    SNDSound* sound = Beep();
    ASSERT_NE(sound, nullptr);
    const int32_t flat = device->PlaySound(sound, 1.0f, true, 1.0f, nullptr, 0.0f, 3.0f, 0.0f);
    ASSERT_GE(flat, 8);
    EXPECT_EQ(SourceInt(flat, AL_SOURCE_RELATIVE), AL_TRUE);
    ALfloat p[3] = {-1, -1, -1};
    alGetSourcefv(Source(flat), AL_POSITION, p);
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(SourceFloat(flat, AL_REFERENCE_DISTANCE), 3.0f);
    EXPECT_EQ(SourceFloat(flat, AL_PITCH), 1.0f);

    const Vector3 where(4, 5, 6);
    const int32_t placed = device->PlaySound(sound, 1.0f, true, 1.0f, &where, 1.0f, 1.0f, 0.0f);
    ASSERT_GE(placed, 8);
    EXPECT_EQ(SourceInt(placed, AL_SOURCE_RELATIVE), AL_FALSE);
    alGetSourcefv(Source(placed), AL_POSITION, p);
    EXPECT_EQ(p[0], 4.0f);
    EXPECT_EQ(p[2], 6.0f);
    device->SetChannelRolloffFactor(placed, 0.0f);
    EXPECT_EQ(SourceInt(placed, AL_SOURCE_RELATIVE), AL_TRUE);

    device->SetChannelPitch(placed, 0.0f);
    EXPECT_EQ(SourceFloat(placed, AL_PITCH), 0.03125f);
    device->SetChannelPitch(placed, 2.0f);
    EXPECT_EQ(SourceFloat(placed, AL_PITCH), 2.0f);

    // A looping source counts as playing even while paused.
    EXPECT_TRUE(device->IsChannelPlaying(placed));
    device->PauseChannel(placed, true);
    EXPECT_TRUE(device->IsChannelPlaying(placed));
    EXPECT_TRUE(device->IsChannelPaused(placed));
    device->PauseAllChannels(false);
    EXPECT_FALSE(device->IsChannelPaused(placed));

    // Progress 2 puts the offset at the end of the sample (its last frame). The
    // source is held paused, so the mixer does not move it meanwhile; a paused
    // looping source still counts as playing.
    device->PauseChannel(placed, true);
    device->SetChannelPlaybackProgress(placed, 2.0f);
    ALint buffer = 0;
    alGetSourcei(Source(placed), AL_BUFFER, &buffer);
    const ALint size = BufferSize(ALuint(buffer));
    ASSERT_EQ(size, 4410 * 2);
    EXPECT_EQ(SourceInt(placed, AL_BYTE_OFFSET), size - 2);
    EXPECT_GT(device->GetChannelPlaybackProgress(placed), 0.99f);
    device->SetChannelPlaybackProgress(placed, 0.5f);
    EXPECT_EQ(SourceInt(placed, AL_BYTE_OFFSET), 4410);
    EXPECT_FLOAT_EQ(device->GetChannelPlaybackProgress(placed), 0.5f);

    device->StopChannel(placed);
    EXPECT_FALSE(device->IsChannelPlaying(placed));
    EXPECT_EQ(device->GetChannelPlaybackProgress(placed), 0.0f);
    sound->Release();
}

TEST_F(SoundDeviceTest, MusicStreamsOpenOnOggDataAndTakeAtMostEightSlots) {
    const Bytes ogg = Tone(4410, 2, 44100, 220.0);
    const char* riff = "RIFF\0\0\0\0WAVE";
    uint32_t id = 99;
    EXPECT_FALSE(device->StreamOpen(id, riff, 12));
    EXPECT_FALSE(device->StreamOpen(id, "Ogg", 3));
    EXPECT_FALSE(device->StreamOpen(id, "OggS but nothing else", 21));
    EXPECT_EQ(id, 0u);
    std::vector<uint32_t> ids;
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
        ids.push_back(id);
    }
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ids[i], i + 1);  // the failures took no slot
    EXPECT_FALSE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
    EXPECT_NEAR(device->StreamGetLength(3), 0.1f, 0.001f);
    device->StreamClose(3);
    EXPECT_EQ(device->StreamGetLength(3), 0.0f);
    ASSERT_TRUE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
    EXPECT_EQ(id, 3u);
    for (uint32_t i = 1; i <= 8; ++i) device->StreamClose(i);
    device->StreamClose(0);
    device->StreamClose(9);
}

TEST_F(SoundDeviceTest, AMusicOf40000BytesQueuesItsBuffersRoundTheFile) {
    PutMusic("Loop", Tone(10000, 2, 44100, 330.0));  // 10000 stereo frames: 40000 bytes
    SNDMusic* music = GetMusic("Loop");
    ASSERT_NE(music, nullptr);
    EXPECT_EQ(music->GetCursor(), 0.0f);
    const int32_t channel = device->PlayMusic(music, 1.0f, true, 1.0f);
    ASSERT_EQ(channel, int32_t(music->GetStream()) - 1);
    const uint32_t slot = uint32_t(channel);
    EXPECT_EQ(device->GetStreamQueuedCount(slot), 64);
    const ALint expected[] = {16384, 16384, 7232, 16384, 16384, 7232};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(BufferSize(device->GetStreamBuffer(slot, i)), expected[i]) << i;
    EXPECT_EQ(SourceInt(channel, AL_BUFFERS_QUEUED), 64);
    EXPECT_EQ(SourceInt(channel, AL_SOURCE_RELATIVE), AL_TRUE);

    // Paused, it plays again at the next update.
    device->PauseChannel(channel, true);
    EXPECT_TRUE(device->IsChannelPaused(channel));
    Update();
    EXPECT_EQ(SourceInt(channel, AL_SOURCE_STATE), AL_PLAYING);

    // Stopped, it leaves the channel and starts again from its beginning.
    device->StopChannel(channel);
    EXPECT_EQ(device->GetStreamChannel(slot), -1);
    EXPECT_EQ(music->GetCursor(), 0.0f);
    EXPECT_EQ(SourceInt(channel, AL_BUFFERS_QUEUED), 0);
    EXPECT_EQ(device->PlayMusic(music, 0.5f, true, 1.0f), channel);
    EXPECT_EQ(BufferSize(device->GetStreamBuffer(slot, 2)), 7232);
    EXPECT_FLOAT_EQ(SourceFloat(channel, AL_GAIN), 0.5f);
    music->Release();
}

TEST_F(SoundDeviceTest, MovieAudioWaitsPausedForDataAndFollowsThePausedBit) {
    TestMovieAudio movie;
    TestMovieAudio silent;
    silent.bAudio = false;
    EXPECT_FALSE(device->RegisterMovie(&silent));
    EXPECT_FALSE(device->RegisterMovie(nullptr));
    ASSERT_TRUE(device->RegisterMovie(&movie));
    EXPECT_EQ(device->GetStreamChannel(0), 0);
    // Played and paused at once; with nothing queued OpenAL Soft cannot hold it
    // paused, so it waits in its initial state. Either way it is silent until
    // data comes.
    EXPECT_NE(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
    Update();  // nothing decoded yet
    EXPECT_NE(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_FALSE(device->IsChannelPlaying(0));

    for (int i = 0; i < 3; ++i) {
        movie.Decode(8192);  // 16384 bytes each time
        Update();
    }
    EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
    const int32_t queued = device->GetStreamQueuedCount(0);
    EXPECT_GE(queued, 1);
    EXPECT_NEAR(device->GetMovieQueuedTime(&movie), queued * 16384.0 / (2 * 2 * 44100), 1e-6);

    movie.bPaused = true;
    Update();
    EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PAUSED);
    movie.bPaused = false;
    movie.Decode(100);
    Update();
    EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);

    movie.iChannels = 3;
    movie.Decode(300);
    Update();
    // Once for each buffer asked for.
    EXPECT_EQ(LogLines::Count("Too many audio channels (1 or 2 supported)"), 2);
    EXPECT_FALSE(movie.aSamples.empty());  // left to the movie

    device->UnregisterMovie(&movie);
    EXPECT_EQ(device->GetStreamChannel(0), -1);
    EXPECT_EQ(device->GetMovieQueuedTime(&movie), 0.0f);
}

TEST_F(SoundDeviceTest, QueuedTimeOfThreeBuffers) {
    TestMovieAudio movie;
    movie.bPaused = true;  // held: nothing is played, so the queue only grows
    ASSERT_TRUE(device->RegisterMovie(&movie));
    for (int i = 0; i < 3; ++i) {
        movie.Decode(8192);
        Update();
    }
    EXPECT_EQ(device->GetStreamQueuedCount(0), 3);
    EXPECT_NEAR(device->GetMovieQueuedTime(&movie), 0.279f, 0.001f);
    EXPECT_FALSE(device->IsChannelPlaying(0));
    device->UnregisterMovie(&movie);
}

TEST_F(SoundDeviceTest, PCMStreamsAreDrainedEachUpdate) {
    SNDAudioBuffer pcm;
    pcm.SetChannelCount(1);
    pcm.SetFrequency(22050);
    ASSERT_TRUE(device->RegisterPCMStream(&pcm));
    const std::vector<int16_t> block(1001, 200);  // an odd byte count is kept for later
    pcm.Lock();
    pcm.GetData().AddData(uint32_t(block.size() * 2), block.data());
    pcm.GetData().AddData(1, "x");
    pcm.Unlock();
    Update();
    EXPECT_EQ(pcm.GetData().GetSize(), 1u);
    EXPECT_EQ(SourceInt(0, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_EQ(BufferSize(device->GetStreamBuffer(0, 0)), 2002);

    pcm.SetChannelCount(3);  // not played, nothing logged
    pcm.GetData().AddData(5, "abcde");
    Update();
    EXPECT_EQ(pcm.GetData().GetSize(), 6u);
    device->UnregisterPCMStream(&pcm);
    EXPECT_EQ(device->GetStreamChannel(0), -1);
    EXPECT_FALSE(device->RegisterPCMStream(nullptr));
}

TEST_F(SoundDeviceTest, ShutdownLetsGoOfOpenStreamsAndAStartAgainIsClean) {
    const Bytes ogg = Tone(4410, 1, 44100, 220.0);
    uint32_t id = 0;
    ASSERT_TRUE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
    EXPECT_TRUE(device->ShutdownDevice());
    EXPECT_FALSE(device->IsInitialized());
    EXPECT_EQ(device->StreamGetLength(id), 0.0f);
    device->StreamClose(id);  // inert
    ASSERT_TRUE(device->Init());
    EXPECT_EQ(device->GetSourceCount(), 64u);
    EXPECT_EQ(device->GetNextSoundSource(), 8u);
    ASSERT_TRUE(device->StreamOpen(id, reinterpret_cast<const char*>(ogg.data()), ogg.size()));
    EXPECT_EQ(id, 1u);
    device->Reset();
    device->StreamClose(id);
}

// The sound converter registers its PCM buffer from its own thread while the
// main thread updates the device: the slots change only under the device lock.
TEST_F(SoundDeviceTest, ThreadedPCMRegistrationWhileUpdating) {
    SNDAudioBuffer pcm;
    pcm.SetChannelCount(2);
    pcm.SetFrequency(44100);
    std::atomic<bool> done{false};
    std::thread converter([&] {
        for (int i = 0; i < 200; ++i) {
            if (device->RegisterPCMStream(&pcm)) {
                pcm.Lock();
                const int16_t frame[2] = {1, 2};
                pcm.GetData().AddData(4, frame);
                pcm.Unlock();
                device->UnregisterPCMStream(&pcm);
            }
        }
        done = true;
    });
    while (!done) Update();
    converter.join();
    for (uint32_t slot = 0; slot < SNDDevice::kStreamSlots; ++slot) EXPECT_EQ(device->GetStreamChannel(slot), -1);
}

// The driver starts on a worker: frames go on meanwhile, volumes set during
// the start are kept and heard, and a call that needs the driver waits for it,
// so it answers as after a start made at once. Without a worker the start
// runs on the caller, with the same result; a shutdown waits for a start.
TEST_F(SoundDeviceTest, ThreadedStartCallsMadeBeforeItEndsActAsAfterIt) {
    for (const bool worker : {true, false}) {
        SCOPED_TRACE(worker ? "on a worker" : "no worker");
        ASSERT_TRUE(device->ShutdownDevice());
        EXPECT_FALSE(device->IsStarting());
        Thread::SetFailCreateForTesting(!worker);
        ASSERT_TRUE(device->Init());
        Thread::SetFailCreateForTesting(false);
        EXPECT_TRUE(device->IsStarting());
        EXPECT_TRUE(device->IsInitialized());  // without waiting
        EXPECT_TRUE(device->IsStarting());
        EXPECT_TRUE(device->Init());  // a second Init while starting changes nothing
        device->Reset();              // nothing to stop yet: does not wait either
        EXPECT_TRUE(device->IsStarting());
        device->SetMasterVolume(0.3f);
        device->SetSoundsVolume(0.5f);
        for (int i = 0; i < 2000 && device->IsStarting(); ++i) {
            Update();
            Thread::SleepMicroseconds(1000);
        }
        EXPECT_FALSE(device->IsStarting());  // a frame took the start's end
        EXPECT_TRUE(device->IsInitialized());
        EXPECT_EQ(device->GetSourceCount(), SNDDevice::kMaxSources);
        EXPECT_FLOAT_EQ(ListenerGain(), 0.3f);
        SNDSound* sound = Beep();
        ASSERT_NE(sound, nullptr);
        const int32_t c = device->PlaySound(sound, 0.8f, false, 1.0f, nullptr, 0.0f, 1.0f, 0.0f);
        EXPECT_GE(c, 8);
        EXPECT_FLOAT_EQ(SourceFloat(c, AL_GAIN), 0.4f);
        sound->Release();
    }

    // A sample loaded right after Init waits for the start instead of failing.
    ASSERT_TRUE(device->ShutdownDevice());
    ASSERT_TRUE(device->Init());
    const int16_t pcm[64] = {};
    uint32_t sample = 0;
    EXPECT_TRUE(device->SampleLoad(sample, reinterpret_cast<const char*>(pcm), sizeof pcm, true, 1, 22050));
    EXPECT_FALSE(device->IsStarting());
    device->SampleFree(sample);

    // So does the spectrum analyser, which needs to know capture is there.
    ASSERT_TRUE(device->ShutdownDevice());
    ASSERT_TRUE(device->Init());
    EXPECT_TRUE(device->EnableAudioCaptureSpectrumAnalyzer(true));
    EXPECT_FALSE(device->IsStarting());
    EXPECT_TRUE(device->EnableAudioCaptureSpectrumAnalyzer(false));

    // A shutdown right after Init waits for the start, then stops the driver.
    ASSERT_TRUE(device->ShutdownDevice());
    ASSERT_TRUE(device->Init());
    EXPECT_TRUE(device->ShutdownDevice());
    EXPECT_FALSE(device->IsStarting());
    EXPECT_FALSE(device->IsInitialized());
    EXPECT_EQ(device->GetSourceCount(), 0u);
}

// The engine's device fills an empty sound slot; a host's own device wins.
TEST(SoundDeviceSlot, TheEngineDeviceFillsOnlyAnEmptySlot) {
    Kernel& k = *Kernel::GetInstance();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    k.InstallEngineSubsystems();
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    ASSERT_NE(SNDDevice::GetKernelDevice(), nullptr);
    EXPECT_FALSE(k.GetSoundDevice()->IsInitialized());  // the client starts it
    k.Shutdown();

    struct HostDevice : KernelSoundDevice {
        static KernelSubsystem* Create() { return new HostDevice(); }
        void Update(const Vector3&, const Vector3&, const Vector3&) override {}
        void Reset() override {}
    };
    k.SetSubsystemCreator(Kernel::kSlotSoundDevice, &HostDevice::Create);
    k.InstallEngineSubsystems();
    ASSERT_TRUE(k.Init(Kernel::kModePlayer));
    EXPECT_NE(k.GetSoundDevice(), nullptr);
    EXPECT_EQ(SNDDevice::GetKernelDevice(), nullptr);
    k.Shutdown();
    for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) k.SetSubsystemCreator(Kernel::Slot(s), nullptr);
    Log::Init();
}
