// Feeds arbitrary bytes to the ocean settings section reader, as a damaged or
// hostile scene file would, and creates the ocean it describes with its
// surface buffers (small grids only, so a run stays quick): nothing read may
// overrun, hang or abort. What loads is saved and read again; the second save
// must equal the first.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/Scene/SceneOceanSurface.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(ocean_section) {
    Log::SetMessageCallback([](int32_t, const char*) {});
    Log::SetWarningCallback([](int32_t, const char*) {});
    SceneOcean ocean;
    File in;
    bool exists = false;
    String name;
    if (in.OpenForLoadFromMemory(data, uint32_t(size), true) && ocean.Load(in, exists, name)) {
        if (exists && ocean.iGridSize <= 64 &&
            ocean.Create(ocean.iGridSize, ocean.fUnitSize, ocean.fWavesTiling, (size & 1) != 0)) {
            const Vector3 camera(ocean.vOrigin.x + 0.5f, 3.0f, ocean.vOrigin.z - 0.25f);
            ocean.Update(0.1f, &camera, nullptr);
            SceneOceanSurface surface;  // the buffers the renderer draws
            if (surface.Create(ocean)) surface.Upload(ocean);
            ocean.GetHeightAtPoint(camera.x, camera.z);
            ocean.GetNormalAtPoint(camera.x + float(ocean.iGridSize) * ocean.fUnitSize * 0.49f, camera.z);
        }
        File out;
        if (!out.OpenForSaveInMemory(true) || !ocean.Save(out, exists, name)) std::abort();
        const uint8_t* d = static_cast<const uint8_t*>(out.GetStream().GetData());
        const std::vector<uint8_t> first(d, d + out.GetStream().GetSize());
        SceneOcean again;
        File back;
        if (!back.OpenForLoadFromMemory(first.data(), uint32_t(first.size()), true) ||
            !again.Load(back, exists, name))
            std::abort();
        File twice;
        if (!twice.OpenForSaveInMemory(true) || !again.Save(twice, exists, name)) std::abort();
        if (twice.GetStream().GetSize() != first.size() ||
            std::memcmp(twice.GetStream().GetData(), first.data(), first.size()) != 0)
            std::abort();
    }
    Log::SetMessageCallback(nullptr);
    Log::SetWarningCallback(nullptr);
    return 0;
}
