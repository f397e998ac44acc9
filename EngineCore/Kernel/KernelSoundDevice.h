// KernelSoundDevice: what the kernel, the game, the client, the objects' sound
// controllers and the scene's music use of the sound device: the listener's
// placement with the update of the playing sounds once per game frame, the reset
// that silences everything when a game stops, the start and the volumes, the
// channel operations, the microphone's recording buffer and the voice streams.
//
// The sound device class derives from it and registers its creator in the
// kernel's sound device slot; an empty slot is skipped. Every call other than the
// two the frame needs has the answer of a device that is not initialised, so a
// test double overrides only what it records.
//
// Channels are signed 32-bit numbers, -1 meaning none; a channel that no play
// returned is ignored and queries about it answer false or 0.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelSubsystem.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Buffer;
class KernelSoundStream;
class Resource;
class String;

class KernelSoundDevice : public KernelSubsystem {
public:
    using KernelSubsystem::Update;
    // Places the listener (global position, forward and up directions) and
    // updates the playing sounds, under the device's lock.
    virtual void Update(const Vector3& position, const Vector3& forward, const Vector3& up) = 0;
    // Stops the microphone, switches audio capture off and stops every channel.
    virtual void Reset() = 0;

    // ---- Start and volumes (each volume clamped into 0..1) ----
    virtual bool IsInitialized() const { return false; }
    virtual bool Init() { return false; }
    virtual void SetMasterVolume(float volume) {}
    virtual void SetMusicsVolume(float volume) {}
    virtual void SetSoundsVolume(float volume) {}

    // ---- Channels ----
    // Plays a sound resource (type 12) on a free channel: gain = volume x sounds
    // volume; a null position puts it at the origin; a rolloff at or below
    // 0.000001 makes it listener-relative. -1 when nothing plays.
    virtual int32_t PlaySound(Resource* sound, float volume, bool loop, float priority, const Vector3* position,
                              float rolloff, float referenceDistance, float startOffset) {
        return -1;
    }
    // Starts a music resource (type 13) on its stream's channel at volume x
    // musics volume; -1 when nothing plays.
    virtual int32_t PlayMusic(Resource* music, float volume, bool loop, float priority) { return -1; }
    // True when the channel loops or plays (a paused looping channel counts).
    virtual bool IsChannelPlaying(int32_t channel) const { return false; }
    virtual bool IsChannelPaused(int32_t channel) const { return false; }
    // The played fraction of the channel's sample, 0..1, while it loops or plays.
    virtual float GetChannelPlaybackProgress(int32_t channel) const { return 0.0f; }
    virtual void SetChannelPlaybackProgress(int32_t channel, float fraction) {}
    // True pauses, false lets the channel play on.
    virtual void PauseChannel(int32_t channel, bool pause) {}
    virtual void StopChannel(int32_t channel) {}
    // Gain = volume x sounds volume (x musics volume for a music channel).
    virtual void SetSoundChannelVolume(int32_t channel, float volume) {}
    virtual void SetMusicChannelVolume(int32_t channel, float volume) {}
    // Pitch, at least 0.03125.
    virtual void SetChannelPitch(int32_t channel, float pitch) {}
    virtual void SetChannelLooping(int32_t channel, bool loop) {}
    virtual void SetChannelPosition(int32_t channel, const Vector3& position) {}

    // ---- Microphone ----
    // True while the microphone records for a voice stream.
    virtual bool IsRecordingForStream() const { return false; }
    // The recording buffer's lock: the capture road fills the buffer under it.
    virtual void LockRecordingBuffer() {}
    virtual void UnlockRecordingBuffer() {}
    // Raw captured samples of a recording (16-bit mono); null when there is none.
    virtual Buffer* GetRecordingBuffer() { return nullptr; }
    virtual void ClearRecordingBuffer() {}
    virtual uint32_t GetAudioCaptureChannels() const { return 1; }
    virtual uint32_t GetAudioCaptureFrequency() const { return 0; }
    // The script package's calls: capture switch and rate, levels, recordings.
    virtual void SetAudioCaptureFrequency(uint32_t rate) {}
    virtual bool EnableAudioCapture(bool enable) { return false; }
    virtual float GetAudioCaptureActivityLevel() const { return 0.0f; }
    virtual bool EnableAudioCaptureSpectrumAnalyzer(bool enable) { return false; }
    virtual bool IsAudioCaptureSpectrumAnalyzerEnabled() const { return false; }
    virtual void SetAudioCaptureSpectrumLevelCount(uint32_t count) {}
    virtual uint32_t GetAudioCaptureSpectrumLevelCount() const { return 0; }
    // 0 for an index at or above the level count.
    virtual float GetAudioCaptureSpectrumLevelAt(uint32_t index) const { return 0.0f; }
    virtual void SetRecordingQuality(float quality) {}
    virtual bool IsRecording() const { return false; }
    virtual bool StartRecordingAsMusic(const String& musicName) { return false; }
    virtual bool StartRecordingAsStream() { return false; }
    virtual void StopRecording() {}

    // ---- Voice streams ----
    // A new stream for the caller to own; null when the device has no converter.
    virtual KernelSoundStream* CreateStream() { return nullptr; }
    // Hands a stream to the converter (false when there is none) and takes it back.
    virtual bool RegisterStream(KernelSoundStream* stream) { return false; }
    virtual void UnregisterStream(KernelSoundStream* stream) {}
};

}  // namespace EngineCore
}  // namespace Tarvex
