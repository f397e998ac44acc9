// Feeds arbitrary bytes to the particle system reader: the header check and
// the body of whatever version the header names, then the body saved back.
// Input: the file's bytes.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(particle_system_file) {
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
    GFXParticleSystem* system = nullptr;
    if (!GFXParticleSystem::Create(&system)) return 0;
    uint8_t version = 0;
    File out;
    if (system->ReadHeader(file, version, GFXParticleSystem::kVersion) && system->LoadBody(file, version) &&
        out.OpenForSaveInMemory(true))
        system->SaveBody(out);
    system->Release();
    return 0;
}
