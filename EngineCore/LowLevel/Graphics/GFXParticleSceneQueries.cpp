#include "EngineCore/LowLevel/Graphics/GFXParticleSceneQueries.h"

#include <atomic>

namespace Tarvex {
namespace EngineCore {

namespace {
// Read by the particle updater thread, set on the main thread at start-up.
std::atomic<GFXParticleSceneQueries*> pQueries{nullptr};
}  // namespace

void GFXParticleSceneQueries::Set(GFXParticleSceneQueries* queries) {
    pQueries.store(queries, std::memory_order_release);
}

GFXParticleSceneQueries* GFXParticleSceneQueries::Get() { return pQueries.load(std::memory_order_acquire); }

}  // namespace EngineCore
}  // namespace Tarvex
