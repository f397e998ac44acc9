// Voice bytes from a peer, arbitrary, fed in pieces of random sizes to a
// decode stream, with decoding passes at random clock steps and the mixer
// consuming its output; the piece sizes and steps are drawn from the first
// input bytes. The decoder must stay inside its tables and buffers.
#include <algorithm>
#include <cstring>

#include "EngineCore/LowLevel/Sound/SNDConverterThread.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(voice_stream) {
    if (size < 6) return 0;
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    const uint32_t frequency = 8000u + (uint32_t(data[4]) << 8 | data[5]) % 40001u;
    data += 6;
    size -= 6;
    const auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };

    SNDConverterThread converter(nullptr);
    converter.SetAutoStart(false);
    SNDStream stream;
    stream.SetMode(SNDStream::kModeDecode | SNDStream::kModeMixed);
    stream.SetAudioChannelCount(1);
    stream.SetAudioFrequency(frequency);
    if (!converter.RegisterStream(&stream)) return 0;
    size_t sent = 0;
    for (int pass = 0; pass < 200 && (sent < size || pass < 20); ++pass) {
        const size_t piece = std::min<size_t>(size - sent, next() % 1024);
        stream.LockInputAudioBuffer();
        stream.ClearInputAudioBuffer();
        stream.AppendInput(data + sent, uint32_t(piece));
        stream.UnlockInputAudioBuffer();
        sent += piece;
        converter.RunOnePass(float(next() % 100) / 1000.0f);
        SNDAudioBuffer& mix = converter.GetMixBuffer();
        mix.Lock();
        mix.GetData().SetDataSize(0);
        mix.Unlock();
    }
    converter.UnregisterStream(&stream);
    return 0;
}
