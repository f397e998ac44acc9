// KernelSoundStream: what the game user (a remote player's voice) uses of a
// sound stream: its mode, its format, its input with the input lock, and the
// gains the voice mix applies. The sound device creates streams
// (KernelSoundDevice::CreateStream) and runs them once registered; the sound
// stream class derives from it.
//
// The creator owns the stream and ends it with `delete`; the destructor takes
// it away from the sound device first. Objects live in the counted heap.
// Main thread, except the input, which the converter thread reads under the
// input lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

class KernelSoundStream {
public:
    // Mode bits: set before registration.
    enum Mode : uint32_t { kModeEncode = 1, kModeDecode = 2, kModeMixed = 4 };
    static constexpr int32_t kFullGain = 65536;

    virtual ~KernelSoundStream() {}

    virtual uint32_t GetMode() const = 0;
    virtual void SetMode(uint32_t mode) = 0;
    virtual void SetAudioChannelCount(uint32_t count) = 0;
    virtual void SetAudioFrequency(uint32_t frequency) = 0;
    // 0 until a codec is open.
    virtual uint32_t GetAudioChannelCount() const = 0;
    virtual uint32_t GetAudioFrequency() const = 0;

    virtual void LockInputAudioBuffer() = 0;
    virtual void UnlockInputAudioBuffer() = 0;
    // Under the input lock: drops the input the codec has consumed.
    virtual void ClearInputAudioBuffer() = 0;
    // Under the input lock: appends bytes; false when memory is short.
    virtual bool AppendInput(const void* bytes, uint32_t size) = 0;

    // 16.16 weights of the stream in the left and right channel of the voice
    // mix; 65536 is full volume.
    virtual void SetGains(int32_t left, int32_t right) = 0;
    virtual int32_t GetLeftGain() const = 0;
    virtual int32_t GetRightGain() const = 0;

    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
