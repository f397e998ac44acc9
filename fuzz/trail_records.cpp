// Feeds arbitrary bytes to the polygon trail readers: trail files (header and
// body, saved back, then run for a few frames by an instance so odd counts,
// steps and lives reach the ring) and the trail instance records of object
// files (loaded, saved back, run). Input: a selector byte (even: trail file,
// odd: instance record), then the bytes.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(trail_records) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    File out;
    GFXPolygonTrailInstance instance;
    if (data[0] % 2 == 0) {
        GFXPolygonTrail* trail = nullptr;
        if (!GFXPolygonTrail::Create(&trail)) return 0;
        uint8_t version = 0;
        if (trail->ReadHeader(file, version, GFXPolygonTrail::kVersion) && trail->LoadBody(file)) {
            if (out.OpenForSaveInMemory(true)) trail->SaveBody(out);
            instance.SetPolygonTrail(trail);
            instance.Play();
            for (float dt : {0.0f, 0.05f, 0.5f, 0.05f}) instance.RunOneFrame(dt);
            instance.Pause();
            instance.RunOneFrame(0.1f);
        }
        instance.SetPolygonTrail(nullptr);
        trail->Release();
    } else {
        instance.Load(file);
        if (out.OpenForSaveInMemory(true)) instance.Save(out);
        instance.RunOneFrame(0.1f);
    }
    return 0;
}
