// SNDStream: life cycle, codec dispatch, the buffers and the PCM codec. The
// ADPCM codec is in SNDStream_ADPCM.cpp.
#include "EngineCore/LowLevel/Sound/SNDStream.h"

#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

SNDStream::SNDStream() {}

// The stream leaves the device before the codec closes, so both registrations are gone before the
// members they point to are destroyed.
SNDStream::~SNDStream() {
    if (SNDDevice* device = SNDDevice::GetKernelDevice()) {
        device->UnregisterStream(this);
        // The device would otherwise go on reading the freed output.
        device->UnregisterPCMStream(&oOutput);
    }
    CloseStream();
}

// The count is kept even with no codec open, and it has to be set before opening: the ADPCM and
// PCM opens both refuse a count or a frequency of 0.
void SNDStream::SetAudioChannelCount(uint32_t count) {
    iChannelCount = count;
    oOutput.SetChannelCount(count);
}

void SNDStream::SetAudioFrequency(uint32_t frequency) {
    iFrequency = frequency;
    oOutput.SetFrequency(frequency);
}

uint32_t SNDStream::GetAudioChannelCount() const { return HasStoredFormat() ? iChannelCount : 0; }

uint32_t SNDStream::GetAudioFrequency() const { return HasStoredFormat() ? iFrequency : 0; }

void SNDStream::ReallyStop() {
    fStreamTime = 0.0f;
    if (SNDDevice* device = SNDDevice::GetKernelDevice()) {
        device->UnregisterStream(this);
        // The exchange clears the flag as it reads it, so the output is taken off the device once
        // however often the stream is stopped.
        if (bPlayedAlone.exchange(false)) device->UnregisterPCMStream(&oOutput);
    }
    CloseStream();
    oOutput.Lock();
    // Passing the buffer's own size takes the full-clear path of ClearOutputAudioBuffer, which
    // also zeroes the peak and leaves no skip behind.
    ClearOutputAudioBuffer(oOutput.GetData().GetSize());
    oOutput.Unlock();
    // Only the stop request is dropped. After Stop the state is 3 and becomes 1, so the stream
    // stays paused until Play.
    iState.fetch_and(~uint32_t(kStateStopRequested));
}

bool SNDStream::OpenStreamForEncode(const char* data, bool flag) {
    if (ADPCMStreamOpenForEncode(flag)) {
        iCodec = kCodecADPCM;
    } else {
        return false;  // the Ogg encoder is empty: it never opens
    }
    iMode.fetch_or(kModeEncode);
    // iCodec must be set by now, because OnOpenStream reads the format through getters that return
    // 0 without a codec.
    OnOpenStream();
    return true;
}

bool SNDStream::OpenStreamForDecode(const char* data, bool flag) {
    if (ADPCMStreamOpenForDecode(flag))
        iCodec = kCodecADPCM;
    else if (PCMStreamOpen(flag, false))
        iCodec = kCodecPCM;
    else
        return false;
    iMode.fetch_or(kModeDecode);
    OnOpenStream();
    return true;
}

void SNDStream::OnOpenStream() {
    oOutput.SetChannelCount(GetAudioChannelCount());
    oOutput.SetFrequency(GetAudioFrequency());
}

// Zeroing the consumed count leaves the bytes in oInput, so a codec opened later starts again at
// the front of whatever is still there.
void SNDStream::CloseStream() {
    if (iCodec == kCodecADPCM || iCodec == kCodecPCM) iConsumedInput = 0;
    iCodec = kCodecNone;
}

bool SNDStream::BufferAndDecodeAudio() {
    switch (iCodec) {
        case kCodecADPCM: return ADPCMStreamBufferAndDecodeAudio();
        case kCodecPCM: return PCMStreamBufferAndDecodeAudio();
        default: return false;
    }
}

bool SNDStream::BufferAndEncodeAudio() { return iCodec == kCodecADPCM && ADPCMStreamBufferAndEncodeAudio(); }

bool SNDStream::PCMStreamOpen(bool flag, bool encode) {
    iConsumedInput = 0;
    if (!flag || iChannelCount == 0 || iFrequency == 0) return false;
    // The self-comparison is false for NaN, which the test against 0 would let through.
    return !encode || (fEncodeQuality != 0.0f && fEncodeQuality == fEncodeQuality);
}

bool SNDStream::PCMStreamBufferAndDecodeAudio() {
    oOutput.Lock();
    oInputLock.Lock();
    const uint32_t size = oInput.GetSize();
    if (size > iConsumedInput) {
        const uint32_t n = size - iConsumedInput;
        // The count moves only when the append succeeded, so after a failure the next pass offers
        // the same bytes again. With 1000 bytes in and 600 consumed, 400 are copied.
        if (oOutput.GetData().AddData(n, oInput.GetData() + iConsumedInput)) iConsumedInput += n;
    }
    oInputLock.Unlock();
    oOutput.Unlock();
    return true;
}

// Takes no lock, so the caller must hold the input lock: the codecs read and advance
// iConsumedInput under it. With 1000 bytes and 600 consumed, the last 400 move to the front and
// the count restarts at 0.
void SNDStream::ClearInputAudioBuffer() {
    const uint32_t size = oInput.GetSize();
    if (iConsumedInput == 0) return;
    if (iConsumedInput < size) {
        oInput.RemoveLeft(iConsumedInput);
        iConsumedInput = 0;
    } else {
        oInput.SetDataSize(0);
        iConsumedInput -= size;
    }
}

bool SNDStream::IsOutputAudioBufferReady() {
    oOutput.Lock();
    const bool ready = oOutput.GetData().GetSize() > 0;
    oOutput.Unlock();
    return ready;
}

// Asking for exactly the size held, or more, empties the buffer and resets the peak. With 100
// bytes held, no earlier skip and 400 asked for, iOutputSkip becomes 300; with an earlier skip of
// 100 it becomes 200.
void SNDStream::ClearOutputAudioBuffer(uint32_t bytes) {
    Buffer& data = oOutput.GetData();
    const uint32_t size = data.GetSize();
    if (bytes < size) {
        data.RemoveLeft(bytes);
        iOutputSkip = 0;
        return;
    }
    data.SetDataSize(0);
    iOutputPeak = 0;
    // Before the first decoded audio nothing can be late, so no skip is recorded.
    if (!bDecoded) return;
    // Audio that was due but had not come: as much of what comes next is passed over.
    if (size == 0)
        iOutputSkip = bytes;
    else if (uint64_t(bytes) > uint64_t(iOutputSkip) + size)
        iOutputSkip = bytes - iOutputSkip - size;
    else
        iOutputSkip = 0;
}

bool SNDStream::AppendOutputSamples(const int16_t* samples, uint32_t count) {
    oOutput.Lock();
    const bool added = oOutput.GetData().AddData(count * 2, samples);
    if (added) {
        for (uint32_t i = 0; i < count; ++i) {
            // Widening to 32 bits before negating lets -32768 give 32768, which still fits the
            // unsigned 16-bit peak.
            const uint16_t magnitude = uint16_t(samples[i] < 0 ? -int32_t(samples[i]) : samples[i]);
            if (magnitude > iOutputPeak) iOutputPeak = magnitude;
        }
        bDecoded = true;
    }
    oOutput.Unlock();
    return added;
}

// fTimeMark is the stream time the ADPCM decode pass last marked, so the cursor moves in steps and
// not with fStreamTime.
float SNDStream::GetPlaybackCursorInSeconds() const { return HasStoredFormat() ? fTimeMark : 0.0f; }

float SNDStream::GetPlaybackProgress() {
    if (!HasStoredFormat()) return 0.0f;
    oInputLock.Lock();
    const uint32_t size = oInput.GetSize();
    const float progress = size ? float(double(iConsumedInput) / double(size)) : 0.0f;
    oInputLock.Unlock();
    // Capped below 1, so input that is wholly consumed still reads as 0.99. An empty input gives
    // 0.
    return progress < 0.99f ? progress : 0.99f;
}

float SNDStream::GetBufferringProgress() const { return HasStoredFormat() ? 1.0f : 0.0f; }

}  // namespace EngineCore
}  // namespace Tarvex
