// Feeds arbitrary bytes to the particle emitter records of object files: the
// record is loaded, saved back, and the emitter run for a few frames on a
// small system (names resolve to nothing without a resource factory).
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(emitter_records) {
    if (size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    GFXParticleSystemInstance instance;
    instance.Load(file);
    File out;
    if (out.OpenForSaveInMemory(true)) instance.Save(out);
    // The placement read from the record drives a few frames of a small system.
    GFXParticleSystem* system = nullptr;
    if (!GFXParticleSystem::Create(&system)) return 0;
    system->SetSystemUseAutoStart(true);
    system->SetSystemUseSynchronousUpdate(true);
    system->SetParticleMaxCount(8);
    system->SetEmitterType(size % 6);
    system->SetEmitterParam(0, instance.vTranslation.x);
    system->SetEmitterParam(1, instance.vTranslation.y);
    instance.SetParticleSystem(system);
    for (int frame = 0; frame < 4; ++frame) instance.RunOneFrame(0.25f, nullptr);
    instance.SetParticleSystem(nullptr);
    system->Release();
    return 0;
}
