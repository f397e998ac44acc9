// The WAVE chunk walk over arbitrary bytes: what it accepts lies inside the
// input, and the file it rebuilds for the sound library reads back to the
// very same format and data (the library can find nothing else in it).
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Sound/SNDWaveImage.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::SNDWaveImage;

TVX_FUZZ_TARGET(wave_chunks) {
    SNDWaveImage wave;
    if (!wave.Read(data, size)) return 0;
    if (wave.GetData() < data || size_t(wave.GetData() - data) + wave.GetDataSize() > size) std::abort();
    Buffer file;
    if (!wave.Rebuild(file)) return 0;
    if (file.GetSize() != SNDWaveImage::kHeaderSize + wave.GetDataSize() + (wave.GetDataSize() & 1)) std::abort();
    SNDWaveImage again;
    if (!again.Read(file.GetData(), file.GetSize()) || again.GetDataSize() != wave.GetDataSize() ||
        std::memcmp(again.GetFormat(), wave.GetFormat(), SNDWaveImage::kFormatSize) != 0 ||
        std::memcmp(again.GetData(), wave.GetData(), wave.GetDataSize()) != 0)
        std::abort();
    return 0;
}
