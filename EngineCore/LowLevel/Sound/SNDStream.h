// SNDStream: a live audio stream between a producer and a consumer of bytes:
// an input that the producer fills, a codec that the converter thread runs,
// and an output audio buffer that the consumer drains.
//
// Two uses: the microphone's voice in an encode stream (16-bit samples in,
// IMA ADPCM voice bytes out, SNDADPCMCoder) and each remote player's voice in
// a decode stream (voice bytes in, 16-bit samples out, mixed by the converter
// into one stereo voice output with the stream's gains).
//
// Codecs: 1 IMA ADPCM, 2 PCM (a copy), 3 Ogg (empty: opens nothing). A decode
// stream always gets ADPCM, which is tried first.
//
// Threads and locks: the codecs run on the converter thread, which takes the
// input lock before the output lock; the producer takes only the input lock,
// the consumer only the output lock. The mode and the gains are atomics. The
// destructor takes the stream away from the sound device, its output included.
// Owned by its creator; registration does not transfer ownership.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/Kernel/KernelSoundStream.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"
#include "EngineCore/LowLevel/Sound/SNDADPCMCoder.h"
#include "EngineCore/LowLevel/Sound/SNDAudioBuffer.h"

namespace Tarvex {
namespace EngineCore {

class SNDStream : public KernelSoundStream {
public:
    using AudioBuffer = SNDAudioBuffer;
    enum Codec : int32_t { kCodecNone = 0, kCodecADPCM = 1, kCodecPCM = 2, kCodecOgg = 3 };
    enum State : uint32_t { kStatePaused = 1, kStateStopRequested = 2 };

    SNDStream();
    ~SNDStream() override;

    // ---- KernelSoundStream ----
    uint32_t GetMode() const override { return iMode.load(std::memory_order_acquire); }
    void SetMode(uint32_t mode) override { iMode.store(mode, std::memory_order_release); }
    // Stored in the stream and in the output audio buffer.
    void SetAudioChannelCount(uint32_t count) override;
    void SetAudioFrequency(uint32_t frequency) override;
    // The stored values with the ADPCM or PCM codec; 0 otherwise.
    uint32_t GetAudioChannelCount() const override;
    uint32_t GetAudioFrequency() const override;
    void LockInputAudioBuffer() override { oInputLock.Lock(); }
    bool TryLockInputAudioBuffer() { return oInputLock.TryLock(); }
    void UnlockInputAudioBuffer() override { oInputLock.Unlock(); }
    void ClearInputAudioBuffer() override;
    bool AppendInput(const void* bytes, uint32_t size) override { return oInput.AddData(size, bytes); }
    void SetGains(int32_t left, int32_t right) override {
        iLeftGain.store(left, std::memory_order_relaxed);
        iRightGain.store(right, std::memory_order_relaxed);
    }
    int32_t GetLeftGain() const override { return iLeftGain.load(std::memory_order_relaxed); }
    int32_t GetRightGain() const override { return iRightGain.load(std::memory_order_relaxed); }

    // ---- Playback state (the codecs do not consult it) ----
    void Play() { iState.fetch_and(~uint32_t(kStatePaused)); }
    void Pause() { iState.fetch_or(kStatePaused); }
    void Stop() { iState.fetch_or(kStatePaused | kStateStopRequested); }
    // Takes the stream away from the device, closes the codec and empties the output.
    void ReallyStop();
    uint32_t GetState() const { return iState.load(std::memory_order_acquire); }

    // ---- Codec ----
    void SetAudioEncodeQuality(float quality) { fEncodeQuality = quality; }
    // Tries ADPCM (then Ogg); sets the encode bit and the codec. False when none opens.
    bool OpenStreamForEncode(const char* data, bool flag);
    // Tries ADPCM, Ogg, then PCM; sets the decode bit and the codec.
    bool OpenStreamForDecode(const char* data, bool flag);
    void CloseStream();
    int32_t GetCodec() const { return iCodec; }
    // One pass of the codec (converter thread); false with no codec.
    bool BufferAndDecodeAudio();
    bool BufferAndEncodeAudio();

    // ---- Output ----
    AudioBuffer& GetOutputAudioBuffer() { return oOutput; }
    bool IsOutputAudioBufferReady();
    void LockOutputAudioBuffer() { oOutput.Lock(); }
    bool TryLockOutputAudioBuffer() { return oOutput.TryLock(); }
    void UnlockOutputAudioBuffer() { oOutput.Unlock(); }
    // Removes `bytes` from the front of the output, with the skip rule for
    // audio that came too late (see the mixer). Under the output lock.
    void ClearOutputAudioBuffer(uint32_t bytes);
    // Appends decoded samples as the decoder does: under the output lock,
    // raising the output peak and marking the stream decoded.
    bool AppendOutputSamples(const int16_t* samples, uint32_t count);
    uint32_t GetOutputSkip() const { return iOutputSkip; }
    uint16_t GetOutputPeak() const { return iOutputPeak; }

    // ---- Queries ----
    float GetPlaybackCursorInSeconds() const;
    float GetPlaybackProgress();
    float GetBufferringProgress() const;
    int32_t GetAudioMinimalBitRate() const { return 0; }
    int32_t GetAudioNominalBitRate() const { return 0; }
    int32_t GetAudioMaximalBitRate() const { return 0; }
    // The input (under the input lock) and the bytes of it the codec consumed.
    Buffer& GetInputAudioBuffer() { return oInput; }
    uint32_t GetConsumedInput() const { return iConsumedInput; }
    float GetNoiseLevel() const { return fNoiseLevel; }
    bool HasDecoded() const { return bDecoded; }

    // ---- Converter thread ----
    void AdvanceStreamTime(float dt) { fStreamTime += dt; }
    float GetStreamTime() const { return fStreamTime; }
    bool GetMixFlag() const { return bMixFlag; }
    void SetMixFlag(bool on) { bMixFlag = on; }

private:
    friend class SNDConverterThread;

    bool ADPCMStreamOpenForEncode(bool flag);
    bool ADPCMStreamOpenForDecode(bool flag);
    bool ADPCMStreamBufferAndEncodeAudio();
    bool ADPCMStreamBufferAndDecodeAudio();
    // Noise-floor pass over n samples (n a power of two): may replace them.
    void ADPCMNoiseFloor(int16_t* samples, uint32_t n);
    bool PCMStreamOpen(bool flag, bool encode);
    bool PCMStreamBufferAndDecodeAudio();
    void OnOpenStream();
    bool HasStoredFormat() const { return iCodec == kCodecADPCM || iCodec == kCodecPCM; }

    std::atomic<uint32_t> iState{0};
    std::atomic<uint32_t> iMode{0};
    uint32_t iConsumedInput = 0;
    uint32_t iOutputSkip = 0;
    int64_t iUndecodedAtLastPass = 0;
    float fStreamTime = 0.0f;
    float fTimeMark = 0.0f;
    float fLastPeriod = 0.0f;
    float fDrift = 0.0f;
    uint32_t iChannelCount = 0;
    uint32_t iFrequency = 0;
    float fEncodeQuality = 0.0f;
    int32_t iCodec = kCodecNone;
    Buffer oInput;
    Thread::Mutex oInputLock;
    AudioBuffer oOutput;
    bool bMixFlag = false;
    bool bDecoded = false;
    std::atomic<int32_t> iLeftGain{kFullGain};
    std::atomic<int32_t> iRightGain{kFullGain};
    int32_t iSmoothedGain = 65536;
    float fNoiseLevel = 0.0f;
    uint16_t iOutputPeak = 0;
    // The output was handed to the sound device as a PCM stream of its own.
    std::atomic<bool> bPlayedAlone{false};
    Array<float, kMemTagSounds> aWork;
    Array<int16_t, kMemTagSounds> aBlock;  // the encoder's block, aligned
    SNDADPCMCoder::State oCoder;
};

}  // namespace EngineCore
}  // namespace Tarvex
