// A sound resource made from arbitrary file bytes on a started sound device
// (OpenAL Soft's null driver): Ogg Vorbis through the engine's decoder, anything
// else through freealut's file images.
#include <cstdlib>

#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::SNDDevice;
using Tarvex::EngineCore::SNDSound;

namespace {

// One device for the whole run, on the null driver unless one is chosen.
SNDDevice* Device() {
    static SNDDevice* device = [] {
        setenv("ALSOFT_DRIVERS", "null", 0);
        SNDDevice* d = new SNDDevice();
        if (d && d->Init()) std::atexit([] { Device()->ShutdownDevice(); });
        return d;
    }();
    return device;
}

}  // namespace

TVX_FUZZ_TARGET(sound_file) {
    SNDDevice* device = Device();
    if (!device || !device->IsInitialized() || size > (1u << 20)) return 0;
    SNDSound* sound = nullptr;
    if (!SNDSound::Create(&sound)) return 0;
    if (sound->LoadFromMemory(*device, reinterpret_cast<const char*>(data), uint32_t(size))) {
        if (sound->GetSample() == 0) std::abort();
        device->SampleFree(sound->GetSample());
    }
    sound->Release();
    return 0;
}
