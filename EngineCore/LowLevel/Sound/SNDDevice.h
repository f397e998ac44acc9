// SNDDevice: the engine's one sound device. It keeps the volumes, the driver
// number and the initialised flag and hands every operation to the back end of
// its driver: 1 OpenAL (SNDDevice_OpenAL.cpp), the only one that makes sound;
// 2 OpenSL, 3 FSound and 4 AX are empty and answer as a device that plays nothing.
//
// Channels: signed 32-bit numbers, -1 meaning none. With OpenAL a channel is an
// index into the back end's sources (at most 64): channels 0 to 7 belong to the
// eight stream slots (music, movie audio, PCM audio), 8 and above to sounds. A
// channel outside the sources is ignored; queries about it answer false or 0.
// Samples are named by OpenAL buffer names, music streams by 1..8 (slot + 1).
//
// Promises:
// - Init only begins the OpenAL start, on a worker (SNDDeviceStart), and
//   answers true: the game goes on loading meanwhile. Any operation that needs
//   the driver first waits for the start to end, so it answers as it would
//   after a start made in Init; only IsInitialized, Update (each frame), Reset
//   and the volume setters never wait: a frame skips the sound until the start
//   has ended, a reset has nothing to stop before it, and a master volume set
//   meanwhile reaches the driver then.
// - Every operation is inert (answers 0, false or -1) until the start has
//   succeeded, and after Shutdown; without an audio device the start fails
//   with a log line and the engine stays silent.
// - Music, movie and PCM streams are refilled once per frame by Update, which
//   holds the device lock; stream slots change only under that lock, so the
//   movie thread and the sound converter may register and remove theirs while
//   the main thread plays.
// - Decoding is bounded by the bytes given, whatever a file's header says.
// Main thread, except the movie and PCM registrations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/Kernel/KernelSoundDevice.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDDeviceStart.h"

namespace Tarvex {
namespace EngineCore {

class FFTransform;
class FFTSampleIter;
class SNDAudioBuffer;
class SNDCaptureSource;
class SNDStream;
class SNDMovieAudio;
class SNDMusic;
class SNDSound;

class SNDDevice : public KernelSoundDevice {
public:
    enum Driver : int32_t { kDriverOpenAL = 1, kDriverOpenSL = 2, kDriverFSound = 3, kDriverAX = 4 };
    static constexpr uint32_t kMaxSources = 64;
    static constexpr uint32_t kStreamSlots = 8;
    static constexpr uint32_t kStreamBuffers = 64;
    static constexpr uint32_t kStreamReadSize = 16384;
    static constexpr uint32_t kMaxRefillsPerUpdate = 2;
    static constexpr float kMinPitch = 0.03125f;
    static constexpr float kRelativeRolloff = 0.000001f;
    // Samples above this decoded size are refused.
    static constexpr uint64_t kMaxSampleBytes = 256u * 1024u * 1024u;

    SNDDevice();
    ~SNDDevice() override;
    // The creator the kernel's sound slot uses.
    static KernelSubsystem* Create();
    // The kernel's sound device when it is one of these, else null.
    static SNDDevice* GetKernelDevice();

    // ---- Life cycle ----
    bool Init() override;
    // True from Init on while the start runs or once it succeeded, false after
    // a failed start and after Shutdown; never waits.
    bool IsInitialized() const override { return bInitialized || oStart.IsPending(); }
    // Whether a start has begun and its end was not taken yet; never waits.
    bool IsStarting() const { return oStart.IsPending(); }
    // Waits for a start still running; whether the device is up (tools, tests).
    bool WaitUntilStarted() const { return Started(); }
    int32_t GetDriver() const { return iDriver; }
    // The capabilities record: five words (zeroed by the start) and the capture bit.
    const void* GetCaps() const { return Started(), aCaps; }
    bool HasCaptureCapability() const { return Started() && bCaptureCapable; }
    // Stops the back end; true (also when it was never started).
    bool ShutdownDevice();
    void Shutdown() override { ShutdownDevice(); }
    // Switches audio capture off and stops every channel.
    void Reset() override;
    using KernelSoundDevice::Update;
    void Update(const Vector3& position, const Vector3& forward, const Vector3& up) override;

    // ---- Volumes (stored clamped into 0..1; NaN becomes 0) ----
    void SetMasterVolume(float volume) override;
    void SetMusicsVolume(float volume) override;
    void SetSoundsVolume(float volume) override;
    float GetMasterVolume() const { return fMasterVolume; }
    float GetMusicsVolume() const { return fMusicsVolume; }
    float GetSoundsVolume() const { return fSoundsVolume; }

    // ---- Channels ----
    int32_t PlaySound(Resource* sound, float volume, bool loop, float priority, const Vector3* position,
                      float rolloff, float referenceDistance, float startOffset) override;
    int32_t PlayMusic(Resource* music, float volume, bool loop, float priority) override;
    bool IsChannelPlaying(int32_t channel) const override;
    bool IsChannelPaused(int32_t channel) const override;
    float GetChannelPlaybackProgress(int32_t channel) const override;
    void SetChannelPlaybackProgress(int32_t channel, float fraction) override;
    void PauseChannel(int32_t channel, bool pause) override;
    // Resuming resumes only paused channels: a finished sound is not replayed.
    void PauseAllChannels(bool pause);
    void StopChannel(int32_t channel) override;
    void StopAllChannels();
    // Muting is not supported by any back end; these do nothing.
    void MuteChannel(int32_t channel, bool mute) {}
    void MuteAllChannels(bool mute) {}
    void SetAllChannelsVolume(float gain);
    void SetMusicChannelVolume(int32_t channel, float volume) override;
    void SetSoundChannelVolume(int32_t channel, float volume) override;
    void SetChannelPitch(int32_t channel, float pitch) override;
    void SetChannelLooping(int32_t channel, bool loop) override;
    void SetChannelPosition(int32_t channel, const Vector3& position) override;
    void SetChannelRolloffFactor(int32_t channel, float rolloff);

    // ---- Samples ----
    // A device sample from raw 16-bit PCM (mono for 1 channel, else stereo), or
    // from a whole sound file in a format freealut reads.
    bool SampleLoad(uint32_t& sample, const char* data, size_t size, bool raw, uint32_t channels,
                    uint32_t frequency);
    void SampleFree(uint32_t sample);
    float SampleGetLength(uint32_t sample) const;

    // ---- Music streams (Ogg Vorbis only; the caller keeps the bytes alive) ----
    bool StreamOpen(uint32_t& stream, const char* data, size_t size);
    void StreamClose(uint32_t stream);
    float StreamGetLength(uint32_t stream) const;
    // The decoder's position, ahead of what is heard by the queued buffers.
    float StreamGetCursor(uint32_t stream) const;
    // Starts an open music stream on its channel at `volume` x musics volume,
    // as PlayMusic does for a music's stream; -1 when nothing plays.
    int32_t PlayStream(uint32_t stream, float volume);

    // ---- Movie audio and PCM streams (taken under the device lock) ----
    bool RegisterMovie(SNDMovieAudio* movie);
    void UnregisterMovie(SNDMovieAudio* movie);
    // Seconds of the movie's audio queued on its channel.
    float GetMovieQueuedTime(SNDMovieAudio* movie) const;
    bool RegisterPCMStream(SNDAudioBuffer* buffer);
    void UnregisterPCMStream(SNDAudioBuffer* buffer);

    // ---- Voice streams (SNDStream, run by the converter thread) ----
    // A new stream (memory tag 0) for the caller to own and delete.
    KernelSoundStream* CreateStream() override;
    // Opens the stream for its mode and hands it to the converter; false when
    // it is not a sound stream or cannot be opened.
    bool RegisterStream(KernelSoundStream* stream) override;
    void UnregisterStream(KernelSoundStream* stream) override;
    SNDConverterThread& GetConverter() { return oConverter; }

    // ---- Microphone (SNDDevice_Capture.cpp) ----
    // Capture is read each update from a capture source: the OpenAL capture
    // device opened by EnableAudioCapture, or one attached by AttachCaptureSource.
    // Every captured block updates the activity level (its peak, 1.0 = full
    // scale) and, with the analyser on and at least 128 samples, the spectrum
    // levels; while a recording runs it also goes to the recording buffer (music)
    // or to the recording stream's input (voice).
    static constexpr uint32_t kMaxSpectrumLevels = 256;
    static constexpr int32_t kSpectrumCapacity = 2048;
    static constexpr uint32_t kMaxEncodedReserve = 0x4000000;

    // Only once initialised: keeps 44100, 22050, 11025, 8000 or 5000, the
    // largest not above the rate (5000 below 8000); used when capture next opens.
    void SetAudioCaptureFrequency(uint32_t rate) override;
    // Opens (at the capture frequency, falling back through 44100 to 5000 Hz) or
    // closes the default capture device; false when not initialised, without the
    // capture capability or when no rate opens. Closing stops a recording first.
    bool EnableAudioCapture(bool enable) override;
    bool IsAudioCaptureEnabled() const { return pCaptureSource != nullptr; }
    // Reads capture from `source` (borrowed, null detaches) instead of a device;
    // an open capture device is closed first. Only once initialised.
    bool AttachCaptureSource(SNDCaptureSource* source);
    uint32_t GetAudioCaptureChannels() const override { return 1; }
    uint32_t GetAudioCaptureFrequency() const override { return iCaptureFrequency; }
    float GetAudioCaptureActivityLevel() const override { return fActivityLevel; }
    // Stores min(count, 256).
    void SetAudioCaptureSpectrumLevelCount(uint32_t count) override;
    uint32_t GetAudioCaptureSpectrumLevelCount() const override { return iSpectrumLevelCount; }
    float GetAudioCaptureSpectrumLevelAt(uint32_t index) const override {
        return index < iSpectrumLevelCount ? aSpectrumLevels[index] : 0.0f;
    }
    bool IsAudioCaptureSpectrumAnalyzerEnabled() const override { return pSpectrum != nullptr; }
    // On: false without the capture capability, else makes the transform once.
    bool EnableAudioCaptureSpectrumAnalyzer(bool enable) override;
    // The capture road's work on one block of 16-bit mono samples.
    void ComputeActivityAndSpectrumLevels(const char* data, uint32_t bytes);

    // ---- Recordings ----
    bool IsRecording() const override { return bRecording; }
    bool IsRecordingForStream() const override { return bRecording && pRecordingStream != nullptr; }
    // With a recording stream these reach its encoded output, else the raw
    // recording buffer.
    void LockRecordingBuffer() override;
    void UnlockRecordingBuffer() override;
    Buffer* GetRecordingBuffer() override;
    void ClearRecordingBuffer() override;
    // Clamped into 0..1; NaN and anything not above 0 give 0.
    void SetRecordingQuality(float quality) override;
    float GetRecordingQuality() const { return fRecordingQuality; }
    // Voice: a mono encode stream at the capture frequency, registered with the
    // converter. False when not initialised, a recording runs, or the stream
    // does not open (a quality of 0, for instance).
    bool StartRecordingAsStream() override;
    // Music: captured samples collect until StopRecording, which stores them as
    // Ogg Vorbis through the kernel's cache under "name.mus".
    bool StartRecordingAsMusic(const String& musicName) override;
    void StopRecording() override;
    // Scales the recording buffer so its peak reaches full scale.
    void NormalizeCapturedData();
    // The recording stream (kept after its recording stops until the next starts).
    SNDStream* GetRecordingStream() const { return pRecordingStream; }
    const String& GetMusicFileName() const { return oMusicFileName; }
    const Buffer& GetEncodedMusicBuffer() const { return oEncodedMusicBuffer; }
    // Test hook: makes the next Vorbis encoder set-up fail as a refused one.
    void FailNextEncoderSetup() { bFailNextEncoderSetup = true; }

    // ---- Ogg Vorbis helpers over bytes in memory ----
    // The stream's channels, rate, length and decoded size; false for data that is
    // not Ogg ("OggS") or that the decoder rejects.
    static bool ReadHeaderInfosOGG(const char* data, size_t size, uint32_t& channels, uint32_t& frequency,
                                   float& seconds, int64_t& pcmBytes);
    // Decodes the whole stream into `destination` (capacity bytes). When the PCM
    // would not fit, `overflow` is set, decoding goes on to the end without
    // writing, and the answer is false.
    static bool DecompressOGG(const char* data, size_t size, size_t capacity, char* destination, size_t& written,
                              bool& overflow);
    // Decodes the whole stream onto the end of `out`, which grows (doubling)
    // with what the decoder really yields, up to `limit` bytes: a header's
    // claim never reserves memory by itself. False past the limit or when the
    // buffer cannot grow.
    static bool DecompressOGG(const char* data, size_t size, uint32_t limit, Buffer& out);

    // ---- Inspection of the OpenAL back end (tools and tests) ----
    uint32_t GetSourceCount() const { return Started() ? oAL.iSourceCount : 0; }
    // The OpenAL source of a channel; 0 outside the sources.
    uint32_t GetChannelSource(int32_t channel) const {
        return Started() && IsValidChannel(channel) ? oAL.aSources[channel] : 0;
    }
    uint32_t GetNextSoundSource() const { return oAL.iNextSoundSource; }
    void SetNextSoundSource(uint32_t source) {
        if (source >= kStreamSlots && source < kMaxSources) oAL.iNextSoundSource = source;
    }
    // The OpenAL buffer `index` (0..63) of stream slot `slot`; 0 for an empty slot.
    uint32_t GetStreamBuffer(uint32_t slot, uint32_t index) const;
    // The channel a stream slot plays on (-1 none) and its buffers queued at the last update.
    int32_t GetStreamChannel(uint32_t slot) const;
    int32_t GetStreamQueuedCount(uint32_t slot) const;

protected:
    // A device of another driver (tests of the empty back ends).
    explicit SNDDevice(int32_t driver);

private:
    struct ALStream;
    struct ALData {
        uint32_t iSourceCount = 0;
        uint32_t iNextSoundSource = kStreamSlots;
        uint32_t aSources[kMaxSources] = {};
        ALStream* aStreams[kStreamSlots] = {};
    };

    // Whether the back end is up; a start still running is waited for first.
    // Devices are never const objects: the const queries may finish the start.
    bool Started() const {
        if (oStart.IsPending()) const_cast<SNDDevice*>(this)->OpenAL_FinishStart(true);
        return bInitialized;
    }
    bool IsOpenAL() const { return Started() && iDriver == kDriverOpenAL; }
    bool IsValidChannel(int32_t channel) const { return channel >= 0 && uint32_t(channel) < oAL.iSourceCount; }
    static float ClampVolume(float volume);

    // ---- The OpenAL back end (SNDDevice_OpenAL.cpp); callers have checked the
    // device is initialised and hold the device lock where it says so ----
    // Begins the back end's start on its worker (SNDDeviceStart); true while it runs or once it is up.
    bool OpenAL_BeginStart();
    // Takes the start's report once it is over: logs the driver, keeps the
    // sources, applies a master volume set meanwhile. Without `wait`, returns
    // at once while the start still runs.
    void OpenAL_FinishStart(bool wait);
    bool OpenAL_Shutdown();
    int32_t OpenAL_PlaySound(const SNDSound* sound, float gain, bool loop, const Vector3* position, float rolloff,
                             float referenceDistance, float startOffset);
    int32_t OpenAL_PlayMusic(uint32_t stream, float gain);  // device lock
    bool OpenAL_IsChannelPlaying(int32_t channel) const;
    bool OpenAL_IsChannelPaused(int32_t channel) const;
    void OpenAL_PauseChannel(int32_t channel, bool pause);
    void OpenAL_StopChannel(int32_t channel);  // device lock
    void OpenAL_SetMasterVolume(float volume);
    void OpenAL_SetChannelVolume(int32_t channel, float gain);
    float OpenAL_GetChannelPlaybackProgress(int32_t channel) const;
    void OpenAL_SetChannelPlaybackProgress(int32_t channel, float fraction);
    bool OpenAL_StreamOpen(uint32_t& stream, const char* data, size_t size);  // device lock
    void OpenAL_CloseSlot(uint32_t slot);                                     // device lock
    bool OpenAL_RegisterStream(SNDMovieAudio* movie, SNDAudioBuffer* buffer);  // device lock
    bool OpenAL_UpdateStreamBuffer(ALStream& stream, uint32_t buffer);
    void OpenAL_Update(const Vector3& position, const Vector3& forward, const Vector3& up);  // device lock
    bool OpenAL_EnableAudioCapture(bool enable);
    void OpenAL_UpdateCapture();
    // The capture side (SNDDevice_Capture.cpp, SNDDevice_VorbisEncode.cpp).
    void CloseCapture();
    void CaptureBlock(const uint8_t* bytes, uint32_t size);
    void DiscardRecordingStream();
    void ShutdownCapture();
    bool VorbisEncodeCapturedData();
    void OpenAL_FreeStreams();

    uint32_t aCaps[5] = {};
    bool bCaptureCapable = false;
    int32_t iDriver = kDriverOpenAL;
    bool bInitialized = false;
    SNDDeviceStart oStart;
    bool bMasterVolumeSet = false;  // by SetMasterVolume while the start ran
    bool bStartFailureWarned = false;  // the failed start was reported; later tries fail quietly
    float fMasterVolume = 0.5f;
    float fMusicsVolume = 1.0f;
    float fSoundsVolume = 1.0f;
    mutable Thread::Mutex oLock;

    ALData oAL;
    // Microphone: the capture source (owned when it is the OpenAL device), the
    // samples of the latest read, levels, and the recording's state.
    SNDCaptureSource* pCaptureSource = nullptr;
    bool bOwnsCaptureSource = false;
    uint32_t iCaptureFrequency = 11025;
    Buffer oCaptureBuffer;
    bool bRecording = false;
    bool bRecordingDropWarned = false;
    bool bFailNextEncoderSetup = false;
    float fActivityLevel = 0.0f;
    uint32_t iSpectrumLevelCount = kMaxSpectrumLevels;
    float aSpectrumLevels[kMaxSpectrumLevels] = {};
    float fRecordingQuality = 0.1f;
    String oMusicFileName;
    SNDStream* pRecordingStream = nullptr;
    FFTransform* pSpectrum = nullptr;
    FFTSampleIter* pSpectrumIter = nullptr;
    Buffer oRecordingBuffer;
    Thread::Mutex oRecordingLock;
    Buffer oEncodedMusicBuffer;
    // Last member: its worker is stopped before the rest goes.
    SNDConverterThread oConverter{this};
};

}  // namespace EngineCore
}  // namespace Tarvex
