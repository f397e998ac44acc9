#include "EngineCore/LowLevel/Sound/SNDSound.h"

#include <algorithm>
#include <climits>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Room beyond the decoded size the header gives.
constexpr uint64_t kDecodeSlack = 128;
// Decoded bytes per file byte reserved before decoding (Vorbis usually gives ~10).
constexpr uint64_t kExpectedRatio = 16;
}  // namespace

bool SNDSound::Create(SNDSound** sound) {
    *sound = new SNDSound();
    if (!*sound) {
        Log::Error(Log::kNone, "Not enougth memory to allocate sound");
        return false;
    }
    return true;
}

SNDSound::SNDSound() : Resource(kTypeSound) {}

SNDSound::~SNDSound() {
    if (iSample)
        if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->SampleFree(iSample);
}

bool SNDSound::Load() {
    SNDDevice* device = SNDDevice::GetKernelDevice();
    if (!device || !device->IsInitialized()) return false;
    File file;
    if (!OpenForLoad(file, true, nullptr)) return false;
    const Buffer& bytes = file.GetStream();
    if (bytes.GetSize() > kBigFileSize)
        Log::WarningF(Log::kLoadSave, "Loading a big sound file : '%s' (%d bytes)", GetName().GetBuffer(),
                      int(bytes.GetSize()));
    const bool loaded = LoadFromMemory(*device, reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    file.Close();
    RemoveFlags(kFlagModified);
    return loaded;
}

bool SNDSound::LoadFromMemory(SNDDevice& device, const char* data, uint32_t size) {
    if (!device.IsInitialized()) return false;
    if (iSample) device.SampleFree(iSample);
    iSample = 0;
    uint32_t channels = 0, frequency = 0;
    float seconds = 0.0f;
    int64_t pcmBytes = 0;
    if (!SNDDevice::ReadHeaderInfosOGG(data, size, channels, frequency, seconds, pcmBytes)) {
        // Not Ogg Vorbis (or rejected by the decoder): any file freealut reads.
        uint32_t sample = 0;
        if (!device.SampleLoad(sample, data, size, false, 0, 0)) return false;
        iSample = sample;
        fLength = device.SampleGetLength(sample);
        return true;
    }
    fLength = seconds;
    if (pcmBytes <= 0) {
        Log::WarningF(Log::kLoadSave, "Sound '%s' has no decodable length", GetName().GetBuffer());
        return false;
    }
    // The decoded size comes from the file: check it before reserving anything.
    if (uint64_t(pcmBytes) > SNDDevice::kMaxSampleBytes || uint64_t(pcmBytes) + kDecodeSlack > uint64_t(INT_MAX)) {
        Log::WarningF(Log::kLoadSave, "Sound '%s' is too large once decoded (%lld bytes)", GetName().GetBuffer(),
                      static_cast<long long>(pcmBytes));
        return false;
    }
    // That size is only the file's claim: the PCM buffer starts from what the
    // file's own bytes can decode to at a common ratio and grows with what the
    // decoder really yields, so a small file claiming a large sound reserves
    // nothing for it.
    const uint32_t limit = uint32_t(uint64_t(pcmBytes) + kDecodeSlack);
    Buffer pcm;
    if (!pcm.Reserve(uint32_t(std::min<uint64_t>(limit, uint64_t(size) * kExpectedRatio + kDecodeSlack)))) {
        Log::WarningF(Log::kLoadSave, "Not enough memory to decode sound '%s'", GetName().GetBuffer());
        return false;
    }
    bool loaded = SNDDevice::DecompressOGG(data, size, limit, pcm);
    if (!loaded) {
        Log::WarningF(Log::kLoadSave, "Sound '%s' decodes to more than its header says, or memory is short",
                      GetName().GetBuffer());
    } else {
        uint32_t sample = 0;
        loaded = device.SampleLoad(sample, reinterpret_cast<const char*>(pcm.GetData()), pcm.GetSize(), true,
                                   channels, frequency);
        if (loaded) iSample = sample;
    }
    return loaded;
}

bool SNDSound::Reload() {
    FinishLoading();
    if (iSample)
        if (SNDDevice* device = SNDDevice::GetKernelDevice()) device->SampleFree(iSample);
    iSample = 0;
    return Load();
}

bool SNDSound::Save() {
    RemoveFlags(kFlagModified);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
