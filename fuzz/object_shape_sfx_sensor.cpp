// Feeds arbitrary bytes to the section readers of the shape, effects and
// sensor blocks, at every object record version from 0 to 38, as a damaged or
// hostile scene file would hold them, with the tests' stand-ins for the mesh
// instances, emitters and trails (names "Crate", "Smoke" and "Ribbon" resolve).
// Whatever a reader accepted must save, load and save again to the same bytes.
#include <cstdlib>
#include <cstring>

#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"

using namespace Tarvex::EngineCore;

namespace {

void SensorQuiet(int32_t, const char*) {}

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    Log::SetWarningCallback(&SensorQuiet);
    ObjectMeshInstance::SetCreator(&Doubles::TestMeshInstance::Construct);
    ObjectParticleEmitter::SetCreator(&Doubles::TestEmitter::Construct);
    ObjectPolygonTrail::SetCreator(&Doubles::TestTrail::Construct);
    // Kept for the whole run, released at exit.
    static struct Held {
        Resource* resources[3] = {new Doubles::TestMesh("Crate"),
                                  new Doubles::TestGraphicsResource(Resource::kTypeParticleSystem, "Smoke"),
                                  new Doubles::TestGraphicsResource(Resource::kTypeTrail, "Ribbon")};
        // The registry is gone by then (made after this object).
        ~Held() {
            for (Resource* r : resources) r->Release();
        }
    } held;
    for (Resource* r : held.resources) Doubles::Registry()[r->GetName().GetBuffer()] = r;
}

bool SaveTo(const ObjectAttributes& block, File& out) {
    return out.OpenForSaveInMemory(true, 256) && block.Save(out);
}

template <typename Block>
void CheckRoundTrip(const Block& block) {
    File first;
    if (!SaveTo(block, first)) std::abort();
    Block again;
    File in;
    if (!in.OpenForLoadFromMemory(first.GetStream().GetData(), first.GetSize(), true)) return;
    if (!again.Load(in, 38)) std::abort();
    File second;
    if (!SaveTo(again, second)) std::abort();
    if (second.GetSize() != first.GetSize() ||
        std::memcmp(second.GetStream().GetData(), first.GetStream().GetData(), first.GetSize()) != 0)
        std::abort();
}

template <typename Block>
void Feed(const uint8_t* data, size_t size, uint8_t version) {
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return;
    Block block;
    if (!block.Load(file, version)) return;
    if (file.GetPosition() > file.GetSize()) std::abort();
    CheckRoundTrip(block);
}

}  // namespace

TVX_FUZZ_TARGET(object_shape_sfx_sensor) {
    SetUpOnce();
    for (uint8_t version = 0; version <= 38; ++version) {
        Feed<ObjectShapeAttributes>(data, size, version);
        Feed<ObjectSfxAttributes>(data, size, version);
        Feed<ObjectSensorAttributes>(data, size, version);
    }
    // The stand-ins' trace would grow without end (and hold this run's
    // allocations past it).
    std::vector<std::string>().swap(Doubles::Trace());
    return 0;
}
