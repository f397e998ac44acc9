// SNDMovieAudio: what the sound device reads of a movie to play its soundtrack
// through a stream slot. The movie's decoding thread fills the decoded audio under
// the movie's decoded-audio lock; the device's update drains it under the same
// lock, on the main thread.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class SNDMovieAudio {
public:
    virtual ~SNDMovieAudio() {}

    // Whether the movie has an audio track at all.
    virtual bool HasAudioTrack() const = 0;
    // The movie's paused bit: its audio source is held paused while it is set.
    virtual bool IsPaused() const = 0;
    virtual bool IsDecodedAudioBufferReady() const = 0;
    virtual void LockDecodedAudioBuffer() = 0;
    virtual void UnlockDecodedAudioBuffer() = 0;
    // Under the lock: the decoded 16-bit samples (all channels) and their count.
    virtual const int16_t* GetDecodedAudioSamples() const = 0;
    virtual int32_t GetDecodedAudioSampleCount() const = 0;
    virtual void ClearDecodedAudioBuffer() = 0;
    virtual uint32_t GetAudioChannelCount() const = 0;
    virtual uint32_t GetAudioFrequency() const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
