// SNDAudioBuffer: a buffer of signed 16-bit interleaved PCM with its sample rate
// and channel count, filled by one thread (the sound converter) and drained by
// another (the sound device's update), both under the buffer's own lock.
//
// The sound device plays one through a PCM stream slot (RegisterPCMStream): each
// update it takes every byte present and empties the buffer.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/ThreadMutex.h"

namespace Tarvex {
namespace EngineCore {

class SNDAudioBuffer {
public:
    void Lock() { oMutex.Lock(); }
    void Unlock() { oMutex.Unlock(); }
    bool TryLock() { return oMutex.TryLock(); }

    // The samples; touch them only under the lock.
    Buffer& GetData() { return oData; }
    uint32_t GetFrequency() const { return iFrequency; }
    void SetFrequency(uint32_t frequency) { iFrequency = frequency; }
    uint32_t GetChannelCount() const { return iChannelCount; }
    void SetChannelCount(uint32_t count) { iChannelCount = count; }

private:
    Buffer oData;
    uint32_t iFrequency = 0;
    uint32_t iChannelCount = 0;
    Thread::Mutex oMutex;
};

}  // namespace EngineCore
}  // namespace Tarvex
