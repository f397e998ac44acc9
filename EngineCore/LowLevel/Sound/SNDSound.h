// SNDSound: the sound resource (type 12), a short sample decoded whole into one
// sample of the sound device and played on sound channels.
//
// Its file ("Sounds/<name>.snd") is the audio file itself: Ogg Vorbis is decoded
// by the engine, bounded by the decoded size its header gives (at most 256 MiB);
// any other file goes to freealut as a file image. Every load fails while the
// kernel's sound device is not started. Main thread, like every resource.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class SNDDevice;

class SNDSound : public Resource {
public:
    // Files above this size load with a warning.
    static constexpr uint32_t kBigFileSize = 102400;

    // An empty sound; false, with an error, when memory is short.
    static bool Create(SNDSound** sound);

    uint32_t ComputeSystemMemoryUsed() const override { return Resource::ComputeSystemMemoryUsed(); }
    bool Load() override;
    // Frees the sample and loads again.
    bool Reload() override;
    // Nothing to write; clears the modified flag.
    bool Save() override;
    // No background decoding is ever attached.
    bool FinishLoading() override { return true; }

    // Makes the sample from a whole sound file held in memory, on `device`
    // (Load's work once the file is read).
    bool LoadFromMemory(SNDDevice& device, const char* data, uint32_t size);

    // The device sample (0 when none) and its length in seconds.
    uint32_t GetSample() const { return iSample; }
    float GetLength() const { return fLength; }

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagSounds, __FILE__, __LINE__);
    }
    using RefCounter::operator delete;

protected:
    SNDSound();
    ~SNDSound() override;

private:

    uint32_t iSample = 0;
    float fLength = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
