// SNDMusic: the music resource (type 13), an Ogg Vorbis file kept compressed in
// memory for the life of its stream on the sound device, which decodes and
// queues it a frame at a time and loops it until it is stopped.
//
// Its file is "Musics/<name>.mus". Only Ogg Vorbis opens. Every load fails while
// the kernel's sound device is not started. Main thread, like every resource.
#pragma once

#include <cstdint>

#include "EngineCore/Kernel/KernelMusic.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class SNDMusic : public Resource, public KernelMusic {
public:
    // An empty music; false, with an error, when memory is short.
    static bool Create(SNDMusic** music);

    uint32_t ComputeSystemMemoryUsed() const override {
        return Resource::ComputeSystemMemoryUsed() + oFileBytes.GetSize();
    }
    bool Load() override;
    // Closes the stream and loads again.
    bool Reload() override;
    // Nothing to write; clears the modified flag.
    bool Save() override;

    // The device stream (1..8; 0 when none), the length and the decoder's
    // position in seconds (0 without a stream). The position runs ahead of what
    // is heard by the buffers queued on the channel.
    uint32_t GetStream() const { return iStream; }
    float GetLength() const override { return fLength; }
    float GetCursor() const override;

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagSounds, __FILE__, __LINE__);
    }
    using RefCounter::operator delete;

protected:
    SNDMusic();
    ~SNDMusic() override;

private:
    void CloseStream();

    Buffer oFileBytes;
    uint32_t iStream = 0;
    float fLength = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
