// SNDStream: the IMA ADPCM voice codec: the encode pass with its noise floor
// and automatic gain, and the decode pass paced on the stream's clock.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Tarvex {
namespace EngineCore {

namespace {

uint32_t LargestPowerOfTwoAtMost(uint32_t v) {
    uint32_t p = 1;
    while (p <= v / 2) p <<= 1;
    return v ? p : 0;
}

}  // namespace

bool SNDStream::ADPCMStreamOpenForEncode(bool flag) {
    iConsumedInput = 0;
    if (!flag || iChannelCount == 0 || iFrequency == 0 || !(fEncodeQuality != 0.0f) || fEncodeQuality != fEncodeQuality)
        return false;
    oOutput.Lock();
    oOutput.GetData().Reserve(iFrequency);
    oOutput.Unlock();
    aWork.Grow(iFrequency > aWork.GetCapacity() ? iFrequency - aWork.GetCapacity() : 0);
    return true;
}

bool SNDStream::ADPCMStreamOpenForDecode(bool flag) {
    iConsumedInput = 0;
    if (!flag || iChannelCount == 0 || iFrequency == 0) return false;
    oOutput.Lock();
    oOutput.GetData().Reserve(2 * iFrequency);
    oOutput.Unlock();
    return true;
}

// ---------------------------------------------------------------- encoding

void SNDStream::ADPCMNoiseFloor(int16_t* samples, uint32_t n) {
    aWork.RemoveAll(false);
    if (aWork.AddEmpty(2 * n, true) == Array<float, kMemTagSounds>::kInvalidIndex) return;
    float* work = aWork.GetItems();
    for (uint32_t i = 0; i < n; ++i) work[i] = float(samples[i]);
    // N samples and N zeros: N complex values.
    SNDADPCMCoder::FastFourierTransform(work, n, 1);
    float m = FLT_MAX;
    for (uint32_t i = 0; i + 1 < n; i += 2) m = std::min(m, std::fabs(work[i]));
    if (fNoiseLevel <= 0.0f || fNoiseLevel >= 16000.0f) {
        fNoiseLevel = m;
        return;
    }
    fNoiseLevel = float(0.8 * double(fNoiseLevel) + 0.2 * double(m));
    const float floor = 1.5f * fNoiseLevel;
    for (uint32_t i = 0; i + 1 < n; i += 2)
        if (std::fabs(work[i]) < floor) work[i] = work[i] >= 0.0f ? floor : -floor;
    SNDADPCMCoder::FastFourierTransform(work, n, -1);
    const float scale = 1.0f / float(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Truncated toward zero, and held in the 16-bit range.
        const float v = std::trunc(work[i] * scale);
        samples[i] = int16_t(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : int32_t(v));
    }
}

bool SNDStream::ADPCMStreamBufferAndEncodeAudio() {
    // A new block is coded only once the consumer took the previous one.
    if (IsOutputAudioBufferReady()) return false;
    oInputLock.Lock();
    const uint32_t size = oInput.GetSize();
    const uint32_t waiting = size > iConsumedInput ? size - iConsumedInput : 0;
    oInputLock.Unlock();
    const uint32_t w = waiting <= 2 ? 1 : LargestPowerOfTwoAtMost(waiting - 1);
    // A power of two, so the noise-floor transform fits it.
    const uint32_t block = LargestPowerOfTwoAtMost(std::min(w, iFrequency / 2));
    if (block <= iFrequency / 8 || block < 4) return true;

    oInputLock.Lock();
    oOutput.Lock();
    const uint32_t n = block / 2;
    // Samples are read and replaced in place, two bytes each; the input's data
    // is byte-aligned, so they are copied out and back.
    uint8_t* bytes = oInput.GetData() + iConsumedInput;
    aBlock.RemoveAll(false);
    if (aBlock.AddEmpty(n, false) != Array<int16_t, kMemTagSounds>::kInvalidIndex) {
        int16_t* s = aBlock.GetItems();
        std::memcpy(s, bytes, size_t(n) * 2);
        ADPCMNoiseFloor(s, n);
        std::memcpy(bytes, s, size_t(n) * 2);

        uint32_t peak = 2048;
        for (uint32_t i = 0; i < n; ++i) peak = std::max<uint32_t>(peak, uint32_t(std::abs(int32_t(s[i]))));
        const int32_t gain = SNDADPCMCoder::BlockGain(peak);
        for (uint32_t i = 0; i < n; ++i) {
            iSmoothedGain = (gain + iSmoothedGain) >> 1;
            s[i] = SNDADPCMCoder::ApplyGain(s[i], iSmoothedGain);
        }
        SNDADPCMCoder::Encode(s, n, oCoder, oOutput.GetData());
        iConsumedInput += block;
    }
    oOutput.Unlock();
    oInputLock.Unlock();
    return true;
}

// ---------------------------------------------------------------- decoding

bool SNDStream::ADPCMStreamBufferAndDecodeAudio() {
    // The producer drops consumed bytes under the input lock: both are read under it.
    oInputLock.Lock();
    const int64_t available = int64_t(oInput.GetSize()) - int64_t(iConsumedInput);
    oInputLock.Unlock();
    const float t = fStreamTime;
    if (iUndecodedAtLastPass <= 0) {
        // The first pass only starts the clock.
        iUndecodedAtLastPass = available;
        fTimeMark = t;
        return true;
    }
    if (available <= iUndecodedAtLastPass) return true;  // nothing new
    const int64_t due = int64_t((double(t) - double(fTimeMark) + double(fDrift)) * double(iFrequency));
    const int64_t bytesDue = due >> 1;
    if (bytesDue <= 0) return true;
    if (available <= bytesDue + (due >> 7) + 4) {
        // Not enough with its margin: the clock restarts and waits for more.
        fTimeMark = t;
        iUndecodedAtLastPass = available;
        return true;
    }

    oInputLock.Lock();
    oOutput.Lock();
    Buffer& out = oOutput.GetData();
    const uint32_t maxSamples = uint32_t(std::min<int64_t>(2 * bytesDue, 0x7FFFFFFE));
    if (out.Reserve(uint32_t(std::min<uint64_t>(uint64_t(out.GetSize()) + 2ull * maxSamples + 4, 0xFFFFFFFFull))) &&
        out.AddData(2 * maxSamples, nullptr)) {
        int16_t* samples = reinterpret_cast<int16_t*>(out.GetData() + out.GetSize() - 2 * maxSamples);
        uint32_t consumed = 0;
        const uint32_t written =
            SNDADPCMCoder::Decode(oInput.GetData() + iConsumedInput, oInput.GetSize() - iConsumedInput, maxSamples,
                                  oCoder, samples, consumed, iOutputPeak, true);
        out.SetDataSize(out.GetSize() - 2 * (maxSamples - written));
        iConsumedInput += consumed;
        bDecoded = true;
    }
    iUndecodedAtLastPass = int64_t(oInput.GetSize()) - int64_t(iConsumedInput);
    const float elapsed = t - fTimeMark;
    if (fLastPeriod > 0.0f && fLastPeriod < elapsed + fDrift) fDrift += elapsed - fLastPeriod;
    fLastPeriod = elapsed;
    fTimeMark = t;
    oOutput.Unlock();
    oInputLock.Unlock();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
