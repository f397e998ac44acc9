// SNDConverterThread: the sound device's worker that runs every registered
// stream's codec, in passes 1 ms apart, and mixes the decoded voices of all
// remote players into one 16-bit stereo buffer that the device plays.
//
// Registration opens the stream for its mode; a mixed stream joins the mix
// when it is mono at the mix frequency, else it plays as a PCM stream of its
// own. The thread ends by itself after a pass that finds no stream, and the
// next registration starts it again; both decisions are taken under the list
// lock, so no registration is left unserved.
//
// Locks, in order: the device lock (taken by the device's own calls), the
// list lock (held for a whole pass and around every list change), a stream's
// input lock, its output lock, the mix buffer's lock. Registrations and
// removals come from the main thread. Every worker stops with its owner.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Sound/SNDAudioBuffer.h"

namespace Tarvex {
namespace EngineCore {

class SNDDevice;
class SNDStream;

class SNDConverterThread : public Thread {
public:
    static constexpr uint32_t kPassMilliseconds = 1;
    static constexpr uint32_t kMixFrequency = 22050;
    // Quiet voices never sound: a stream sounds once a sample exceeds this.
    static constexpr uint16_t kSilenceThreshold = 256;
    // Mixed audio the device has not taken is kept up to this many seconds.
    static constexpr uint32_t kMaxMixSeconds = 4;

    // `device` receives the mix buffer and unmixable streams as PCM streams (may be null).
    explicit SNDConverterThread(SNDDevice* device = nullptr);
    ~SNDConverterThread() override;

    // Opens the stream for its mode and lists it; false when it cannot be
    // opened. A listed stream is left as it is.
    bool RegisterStream(SNDStream* stream);
    // Unlists the stream and stops it; nothing when it is not listed.
    void UnregisterStream(SNDStream* stream);
    bool IsStreamRegistered(SNDStream* stream);
    uint32_t GetStreamCount();
    int32_t GetMixedStreamCount();
    // One pass with `dt` seconds elapsed (the worker's body; tests call it by
    // hand); false when the list was empty.
    bool RunOnePass(float dt);
    // Off: registrations never start the worker (tests drive passes by hand).
    void SetAutoStart(bool on) { bAutoStart.store(on, std::memory_order_release); }
    // Passes made over a list that was not empty (counted under the list lock).
    uint64_t GetPassCount() const { return iPasses.load(std::memory_order_acquire); }
    SNDAudioBuffer& GetMixBuffer() { return oMix; }
    uint32_t GetMixFrequency() const { return oMix.GetFrequency(); }

    // A later voice's weighted sample h onto the mix's value w: h + w - h w
    // (16.16), saturated to the 16-bit range.
    static int16_t CombineSample(int32_t h, int32_t w) {
        const int64_t v = int64_t(h) + w - ((int64_t(h) * w) >> 16);
        return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    // Adds one voice's `frames` samples into stereo frames: each channel gets
    // CombineSample((gain x u) >> 16, w), gains held in -65535..65536 (65536
    // passes the sample as it is). Eight channels at a time.
    static void MixVoice(int16_t* out, const int16_t* in, uint32_t frames, int32_t left, int32_t right);
    // One mixing step, under the list lock (public for tests and benchmarks).
    void MixPCMStreams();
    // Mix clock (under the list lock).
    void AdvanceMixTime(float dt) { fMixTime += dt; }

protected:
    int32_t Run() override;

private:
    void PassLocked(float dt);

    SNDDevice* pDevice;
    Thread::Mutex oListLock;
    Array<SNDStream*, kMemTagSounds> aStreams;
    SNDAudioBuffer oMix;
    int32_t iMixedCount = 0;  // under the list lock
    float fMixTime = 0.0f;
    float fMixedUpTo = 0.0f;
    float fLastMixPeriod = 0.0f;
    float fMixDrift = 0.0f;
    bool bActive = false;  // under the list lock
    std::atomic<bool> bAutoStart{true};
    std::atomic<uint64_t> iPasses{0};
};

}  // namespace EngineCore
}  // namespace Tarvex
