// The microphone analyser's transform over arbitrary captured bytes: the first
// byte picks the sample width, stereo layout and channel; the rest is the block,
// cut to the largest power-of-two sample count the transform holds.
#include "FuzzTarget.h"
#include "EngineCore/LowLevel/Core/FFTransform.h"

using Tarvex::EngineCore::FFTransform;
using Tarvex::EngineCore::FFTSampleIter;

TVX_FUZZ_TARGET(captured_audio) {
    if (size < 1) return 0;
    static FFTransform transform;
    static const bool ready = transform.Init(11025, 2048);
    if (!ready) return 0;
    const int32_t width = data[0] & 3;
    const bool stereo = (data[0] & 4) != 0;
    const int32_t channel = (data[0] >> 3) & 3;
    const int32_t bytes = int32_t(size - 1 > 1 << 16 ? 1 << 16 : size - 1);
    FFTSampleIter it;
    it.Set(data + 1, bytes, width, stereo, channel);
    transform.fftTransformMag(it, (data[0] & 0x20) != 0);  // any count: refused or transformed
    int32_t count = it.GetSampleCount();
    int32_t n = 1;
    while (n * 2 <= count && n * 2 <= transform.GetCapacity()) n *= 2;
    if (count == 0) return 0;
    const int32_t frame = (width > 0 ? width : 1) * (stereo ? 2 : 1);
    it.Set(data + 1, n * frame, width, stereo, channel);
    transform.fftTransformMag(it, (data[0] & 0x20) != 0);
    return 0;
}
