// A movie opened and decoded from arbitrary bytes that arrive in pieces of
// random sizes (the sizes drawn from the first input bytes), with the decoding
// steps of the player thread, the main thread's uploads and stops, and the
// sound device's draining in between. Nothing may read or write out of bounds
// or loop without end.
#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Movie/MOVMemorySource.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// Takes every texture and drops every upload.
class NullHardwareObjects : public GFXHardwareObjects {
public:
    NullHardwareObjects() {
        // Reports an initialized device that takes textures up to 4096 a side, power of two or
        // not, so a movie can get its texture without graphics hardware.
        caps.initialized = true;
        caps.maxTextureSize = caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
    }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t, const uint8_t*,
                                 uint8_t, uint32_t& aux, uint32_t) override {
        handle = 1;
        aux = 0;
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, const uint8_t*,
                                 uint8_t, uint32_t) override {
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t, uint16_t, uint16_t) override { return false; }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t, uint32_t, uint8_t) override { return false; }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return false; }
    void DestroyHardwareVertexBuffer(uint32_t) override {}

private:
    Caps caps;
};

void Setup() {
    // Kernel and device are set up once per process; later inputs return early and reuse them.
    static bool ready = false;
    if (ready) return;
    ready = true;
    Log::SetOutputFile(nullptr);
    Kernel::GetInstance()->Init(Kernel::kModePlayer);
    // Static because its address is handed out and must stay valid after this function returns.
    static NullHardwareObjects device;
    GFXHardwareObjects::SetCurrent(&device);
}

}  // namespace

TVX_FUZZ_TARGET(movie_stream) {
    if (size < 4) return 0;
    Setup();
    uint32_t seed;
    std::memcpy(&seed, data, 4);
    data += 4;
    size -= 4;
    // A linear congruential generator that wraps at 32 bits. The shift drops the low 8 bits, which
    // repeat soonest, leaving values from 0 to 16777215. The same input replays the same run.
    const auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };

    MOVMemorySource source(256 * 1024, uint32_t(size));
    // The modulus size + 1 allows anything from nothing to the whole input, and avoids a division
    // by zero when no bytes follow the seed.
    size_t sent = source.Append(data, uint32_t(next() % (size + 1)));
    MOVMovie* movie = nullptr;
    if (!MOVMovie::Create(&movie)) return 0;
    movie->LoadFromSource(&source);
    for (int step = 0; step < 300; ++step) {
        // Offers 1 to 65536 bytes, cut to what is left. Only the count Append returns is added, so
        // bytes it did not report as taken are offered again.
        if (sent < size) sent += source.Append(data + sent, uint32_t(std::min<size_t>(size - sent, 1 + next() % 65536)));
        if (sent == size) source.Finish();
        // Values 3 to 15 change nothing, so about 13 steps in 16 leave the playback state alone.
        const uint32_t action = next() % 16;
        if (action == 0) movie->Stop();
        if (action == 1) movie->Play();
        if (action == 2) movie->EnableTransparentColorKey(GFXColor(next()));
        movie->GetTexture();
        movie->Lock();
        if (movie->GetFrameRate() > 0.0f) {
            // Advances by 0 to 0.199 seconds, in whole milliseconds.
            movie->AdvancePlaybackTime(float(next() % 200) / 1000.0f);
            movie->BufferAndDecodeAudio();
            movie->BufferFrame();
            movie->DecodeFrame();
            movie->GetBufferringProgress();
        }
        // Pairs with the Lock above on both paths, whether or not a frame rate is known yet.
        movie->Unlock();
        movie->GetPlaybackProgress();
        movie->LockDecodedAudioBuffer();
        movie->ClearDecodedAudioBuffer();
        movie->UnlockDecodedAudioBuffer();
    }
    // Released before source leaves scope, since the movie was loaded from its address.
    movie->Release();
    return 0;
}
