// RendererRenderInfo: the renderer's per-draw record and its four orderings
// (opaque, alpha, particles, trails).
//
// Each comparator answers -1 when the first record comes first, 1 when the
// second does and 0 on a tie; lists are sorted with an unstable sort, so tied
// records keep no particular order. Objects compare by address as unsigned
// integers (with < and >, never by subtraction).
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXMaterial;
class Object;

struct RendererRenderInfo {
    enum Flag : uint8_t { kFlagBatchable = 0x02 };

    uint8_t flags = 0;
    uint8_t vertexFormat = 0;
    uint16_t priority = 0;  // higher first; 256 for occluders in the opaque list
    Object* object = nullptr;
    GFXMaterial* material = nullptr;
    void* renderable = nullptr;  // the mesh, particle system or trail instance
    uint32_t subset = 0;
    float squaredDistance = 0.0f;
    float screenSizeFactor = 0.0f;
    float fade = 1.0f;

    // Opaque list: priority, nearer first, object, subset.
    static int CompareOpaque(const void* a, const void* b);
    // Alpha list: priority, farther first, object, subset.
    static int CompareAlpha(const void* a, const void* b);
    // Particle and trail lists: priority, object.
    static int CompareParticles(const void* a, const void* b);
    static int CompareTrails(const void* a, const void* b) { return CompareParticles(a, b); }
};

}  // namespace EngineCore
}  // namespace Tarvex
