// The sound device's capture side: the capture rate and switch, the activity
// and spectrum levels of every captured block, and the recordings (a voice
// stream for the converter, or raw samples kept for a music file).
#include <cstring>
#include <new>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FFTransform.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"
#include "EngineCore/LowLevel/Sound/SNDCaptureSource.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kSampleScale = 3.0517578125e-05f;  // 1 / 32768
constexpr float kLevelScale = 0.003921568859368563f;  // 1 / 255

// Builds the sample from little-endian bytes, whatever the host's byte order or the data's
// alignment: 0x00 0x80 becomes 0x8000, which the int16_t cast turns into -32768.
inline int32_t SampleAt(const uint8_t* bytes, uint32_t index) {
    return int16_t(uint16_t(bytes[2 * index] | (uint16_t(bytes[2 * index + 1]) << 8)));
}

// Appends with doubling growth: captured blocks arrive every frame, and the
// buffer's own growth is exact.
bool AppendGrowing(Buffer& buffer, const void* bytes, uint32_t size) {
    // Summed in 64 bits, so that a need past the 32-bit size is seen and refused below instead of
    // wrapping.
    const uint64_t need = uint64_t(buffer.GetSize()) + size;
    if (need > buffer.GetCapacity()) {
        // A full buffer of 100000 bytes that takes 2000 more reserves 200000, and an empty one
        // starts at 65536. If doubling passes the 32-bit limit, or the doubled reserve is refused,
        // the exact need is tried instead.
        uint64_t capacity = uint64_t(buffer.GetCapacity()) * 2;
        if (capacity < need) capacity = need;
        if (capacity < 65536) capacity = 65536;
        if (capacity > 0xFFFFFFFFull) capacity = need;
        if (need > 0xFFFFFFFFull || (!buffer.Reserve(uint32_t(capacity)) && !buffer.Reserve(uint32_t(need))))
            return false;
    }
    return buffer.AddData(size, bytes);
}

}  // namespace

// ---- Capture switch and rate ----

void SNDDevice::SetAudioCaptureFrequency(uint32_t rate) {
    if (!Started()) return;
    // Rounds down to a listed rate: 32000 becomes 22050, and anything below 8000 becomes 5000. A
    // capture device that is already open keeps the rate it was opened with.
    iCaptureFrequency = rate >= 44100 ? 44100 : rate >= 22050 ? 22050 : rate >= 11025 ? 11025 : rate >= 8000 ? 8000 : 5000;
}

bool SNDDevice::EnableAudioCapture(bool enable) {
    if (!Started()) return false;
    // The recording ends before the driver closes its source, so that a music recording is still
    // encoded from what was captured so far.
    if (!enable && bRecording) StopRecording();
    return iDriver == kDriverOpenAL && OpenAL_EnableAudioCapture(enable);
}

bool SNDDevice::AttachCaptureSource(SNDCaptureSource* source) {
    if (!Started()) return false;
    oLock.Lock();
    // This also clears bOwnsCaptureSource, so an attached source stays the caller's to delete;
    // attaching null just detaches.
    CloseCapture();
    pCaptureSource = source;
    oLock.Unlock();
    return true;
}

void SNDDevice::CloseCapture() {
    if (bOwnsCaptureSource) delete pCaptureSource;
    pCaptureSource = nullptr;
    bOwnsCaptureSource = false;
    oCaptureBuffer.Empty();
}

// ---- Levels ----

void SNDDevice::SetAudioCaptureSpectrumLevelCount(uint32_t count) {
    iSpectrumLevelCount = count < kMaxSpectrumLevels ? count : kMaxSpectrumLevels;
}

bool SNDDevice::EnableAudioCaptureSpectrumAnalyzer(bool enable) {
    // Tested before Started, so that the analyser can be switched off on a device that never came
    // up.
    if (!enable) {
        TVX_DELETE(pSpectrum);
        TVX_DELETE(pSpectrumIter);
        pSpectrum = nullptr;
        pSpectrumIter = nullptr;
        return true;
    }
    // Capture capability is known only once the start on its worker has ended.
    if (!Started() || !bCaptureCapable) return false;
    // An analyser that already exists is kept, along with the capture rate it was initialised
    // with.
    if (pSpectrum) return true;
    FFTransform* transform = TVX_NEW(FFTransform, kMemTagSounds);
    FFTSampleIter* iter = TVX_NEW(FFTSampleIter, kMemTagSounds);
    if (!transform || !iter || !transform->Init(int32_t(iCaptureFrequency), kSpectrumCapacity)) {
        Log::Warning(Log::kNone, "SND : the spectrum analyser could not be created (out of memory)");
        TVX_DELETE(transform);
        TVX_DELETE(iter);
        return false;
    }
    iter->Set(nullptr, 0, 0, false, 3);
    pSpectrum = transform;
    pSpectrumIter = iter;
    return true;
}

// The activity level is the block's peak over 32768, so a peak of 16384 gives 0.5. A null or empty
// block sets it to 0; without an analyser, or with fewer than 128 samples, the spectrum levels
// keep their earlier values.
void SNDDevice::ComputeActivityAndSpectrumLevels(const char* data, uint32_t bytes) {
    const uint8_t* block = reinterpret_cast<const uint8_t*>(data);
    const uint32_t n = data ? bytes / 2 : 0;
    int32_t peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = SampleAt(block, i);
        // Negated in 32 bits, where -32768 has a positive counterpart; in 16 bits it would not.
        const int32_t magnitude = s < 0 ? -s : s;
        if (magnitude > peak) peak = magnitude;
    }
    fActivityLevel = float(peak) * kSampleScale;

    if (!pSpectrum || !pSpectrumIter || n <= 127) return;
    // The largest power of two strictly below n, at most 1024.
    uint32_t length = 1024;
    while (length >= n) length >>= 1;
    pSpectrumIter->Set(block, int32_t(2 * length), 2, false, 2);
    if (!pSpectrum->fftTransformMag(*pSpectrumIter, true)) return;

    // Bins are shared among the bands in groups of g; the group of bin 0 is
    // dropped, and an unfinished last group still makes a band.
    const uint32_t count = iSpectrumLevelCount;
    const uint32_t bins = length / 2;
    // With 512 bins and 4 levels, g is 512 / 5 + 1 = 103: four full groups and 100 bins left over.
    // The first group is dropped, the next three fill bands 0 to 2 and the remainder makes band 3.
    const uint32_t g = bins / (count + 1) + 1;
    const float* output = pSpectrum->GetOutput();
    int32_t bands[kMaxSpectrumLevels] = {};
    int32_t running = 0;
    uint32_t closed = 0, inGroup = 0;
    for (uint32_t k = 0; k < bins; ++k) {
        if (output[k] > float(running)) running = int32_t(output[k]);
        if (++inGroup == g) {
            if (closed >= 1 && closed - 1 < kMaxSpectrumLevels) bands[closed - 1] = running;
            ++closed;
            running = 0;
            inGroup = 0;
        }
    }
    if (closed >= 2 && closed - 1 < kMaxSpectrumLevels) bands[closed - 1] = inGroup ? running : 0;
    // A band of 255 becomes 1.0. Levels from count upwards are not written.
    for (uint32_t b = 0; b < count; ++b) aSpectrumLevels[b] = float(bands[b]) * kLevelScale;
}

// ---- The capture road ----

void SNDDevice::CaptureBlock(const uint8_t* bytes, uint32_t size) {
    if (size == 0) return;
    if (bRecording && pRecordingStream) {
        pRecordingStream->LockInputAudioBuffer();
        pRecordingStream->ClearInputAudioBuffer();
        const bool added = AppendGrowing(pRecordingStream->GetInputAudioBuffer(), bytes, size);
        pRecordingStream->UnlockInputAudioBuffer();
        // Logged once per recording, since a buffer that cannot grow would otherwise warn at each
        // block; both start methods reset the flag.
        if (!added && !bRecordingDropWarned) {
            Log::Warning(Log::kNone, "SND : captured audio dropped: the voice stream's input cannot grow");
            bRecordingDropWarned = true;
        }
    } else if (bRecording) {
        oRecordingLock.Lock();
        const bool added = AppendGrowing(oRecordingBuffer, bytes, size);
        oRecordingLock.Unlock();
        if (!added && !bRecordingDropWarned) {
            Log::Warning(Log::kNone, "SND : captured audio dropped: the recording buffer cannot grow");
            bRecordingDropWarned = true;
        }
    }
    ComputeActivityAndSpectrumLevels(reinterpret_cast<const char*>(bytes), size);
}

// ---- Recording buffer ----

void SNDDevice::LockRecordingBuffer() {
    // Lock and unlock each pick their mutex by pRecordingStream, so the stream must not be created
    // or discarded between the two calls, or a different lock would be released.
    if (pRecordingStream)
        pRecordingStream->LockOutputAudioBuffer();
    else
        oRecordingLock.Lock();
}

void SNDDevice::UnlockRecordingBuffer() {
    if (pRecordingStream)
        pRecordingStream->UnlockOutputAudioBuffer();
    else
        oRecordingLock.Unlock();
}

Buffer* SNDDevice::GetRecordingBuffer() {
    // The stream's output stays readable after StopRecording, which leaves the stream in place
    // until the next start or the shutdown discards it.
    return pRecordingStream ? &pRecordingStream->GetOutputAudioBuffer().GetData() : &oRecordingBuffer;
}

void SNDDevice::ClearRecordingBuffer() {
    if (pRecordingStream)
        pRecordingStream->ClearOutputAudioBuffer(pRecordingStream->GetOutputAudioBuffer().GetData().GetSize());
    else
        oRecordingBuffer.SetDataSize(0);
}

void SNDDevice::SetRecordingQuality(float quality) {
    // The negated test also sends NaN to 0; a plain quality <= 0.0f would let it through.
    fRecordingQuality = !(quality > 0.0f) ? 0.0f : quality > 1.0f ? 1.0f : quality;
}

// Scales the recording so that its loudest sample reaches full range: a peak of 16384 gives a
// factor just under 2, and -8000 becomes -15999. StopRecording calls it with oRecordingLock held.
void SNDDevice::NormalizeCapturedData() {
    uint8_t* bytes = oRecordingBuffer.GetData();
    const uint32_t n = oRecordingBuffer.GetSize() / 2;
    uint32_t peak = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const int32_t s = SampleAt(bytes, i);
        const uint32_t magnitude = uint16_t(s < 0 ? -s : s);
        if (magnitude > peak) peak = magnitude;
    }
    // Silence would divide by zero, and a peak of 32767 or 32768 leaves nothing to gain.
    if (peak == 0 || peak > 32766) return;
    const float f = (1.0f / float(peak)) * 32767.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float v = float(SampleAt(bytes, i)) * f;
        const int32_t scaled = v <= -32767.0f ? -32767 : v >= 32768.0f ? 32767 : int32_t(v);
        bytes[2 * i] = uint8_t(scaled & 0xFF);
        bytes[2 * i + 1] = uint8_t((scaled >> 8) & 0xFF);
    }
}

// ---- Recordings ----

void SNDDevice::DiscardRecordingStream() {
    if (!pRecordingStream) return;
    // The converter lets go of the stream before it is deleted, or it would be left with a
    // dangling pointer.
    oConverter.UnregisterStream(pRecordingStream);
    delete pRecordingStream;
    pRecordingStream = nullptr;
}

bool SNDDevice::StartRecordingAsStream() {
    if (!Started() || bRecording) return false;
    oMusicFileName.Empty();
    oRecordingBuffer.SetDataSize(0);
    oEncodedMusicBuffer.SetDataSize(0);
    DiscardRecordingStream();
    SNDStream* stream = new SNDStream();  // the stream class allocates through the counted heap; null on failure
    if (!stream) {
        Log::Warning(Log::kNone, "SND : the voice stream could not be created (out of memory)");
        return false;
    }
    // Mode, channel count, rate and quality are set before RegisterStream, because the stream
    // opens there.
    stream->SetMode(SNDStream::kModeEncode);
    stream->SetAudioChannelCount(1);
    stream->SetAudioFrequency(iCaptureFrequency);
    stream->SetAudioEncodeQuality(fRecordingQuality);
    if (!oConverter.RegisterStream(stream)) {
        Log::WarningF(Log::kNone, "SND : the voice stream did not open (recording quality %g)",
                      double(fRecordingQuality));
        delete stream;
        return false;
    }
    // Set before bRecording: CaptureBlock sends samples to the raw buffer when it finds a
    // recording without a stream.
    pRecordingStream = stream;
    bRecording = true;
    bRecordingDropWarned = false;
    return true;
}

bool SNDDevice::StartRecordingAsMusic(const String& musicName) {
    if (!Started() || bRecording) return false;
    // A stream left over from an earlier recording must go, since CaptureBlock prefers any stream
    // it finds and the samples would not reach oRecordingBuffer.
    DiscardRecordingStream();
    oMusicFileName = musicName;
    oMusicFileName += ".";
    oMusicFileName += ResourceTypeTable::GetFirstExtension(Resource::kTypeMusic);
    oRecordingLock.Lock();
    oRecordingBuffer.SetDataSize(0);
    oRecordingLock.Unlock();
    oEncodedMusicBuffer.SetDataSize(0);
    bRecording = true;
    bRecordingDropWarned = false;
    return true;
}

void SNDDevice::StopRecording() {
    if (!bRecording) return;
    bRecording = false;
    if (pRecordingStream) {
        // The stream is taken off the converter but not deleted, so that its encoded output can
        // still be fetched through GetRecordingBuffer.
        oConverter.UnregisterStream(pRecordingStream);
        return;
    }
    oRecordingLock.Lock();
    if (!oMusicFileName.IsEmpty() && oRecordingBuffer.GetSize() > 0) {
        NormalizeCapturedData();
        if (VorbisEncodeCapturedData()) {
            // The raw samples are released as soon as they are encoded, so that they do not occupy
            // memory while the file is written.
            oRecordingBuffer.Empty();
            (void)Kernel::GetInstance()->CreateCacheFile(oMusicFileName, oEncodedMusicBuffer);
        }
    }
    oMusicFileName.Empty();
    oRecordingBuffer.Empty();
    oEncodedMusicBuffer.Empty();
    oRecordingLock.Unlock();
}

void SNDDevice::ShutdownCapture() {
    EnableAudioCaptureSpectrumAnalyzer(false);
    // Stopping comes before the stream is discarded and saves a music recording still in progress.
    StopRecording();
    oLock.Lock();
    CloseCapture();
    oLock.Unlock();
    DiscardRecordingStream();
}

}  // namespace EngineCore
}  // namespace Tarvex
