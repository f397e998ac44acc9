// RendererRenderInfo: the orderings of the render-info lists.
#include "EngineCore/HighLevel/Rendering/RendererRenderInfo.h"

namespace Tarvex {
namespace EngineCore {

namespace {

template <typename T>
int Order(T a, T b) {
    // Two plain comparisons avoid the wrap-around that subtracting unsigned values would bring. If
    // neither holds, the answer is 0.
    return a < b ? -1 : (a > b ? 1 : 0);
}

int ByPriority(const RendererRenderInfo& a, const RendererRenderInfo& b, int& result) {
    // The return value says whether priority decided, and result carries the order. Priorities 256
    // and 10 give result -1 and return 1; equal ones return 0, and the caller goes on to its next
    // key.
    if (a.priority != b.priority) return result = a.priority > b.priority ? -1 : 1, 1;
    return result = 0, 0;
}

int ObjectThenSubset(const RendererRenderInfo& a, const RendererRenderInfo& b) {
    // Keeps the subsets of one object next to each other when the earlier keys tie.
    const int byObject = Order(reinterpret_cast<uintptr_t>(a.object), reinterpret_cast<uintptr_t>(b.object));
    return byObject ? byObject : Order(a.subset, b.subset);
}

}  // namespace

int RendererRenderInfo::CompareOpaque(const void* pa, const void* pb) {
    const RendererRenderInfo& a = *static_cast<const RendererRenderInfo*>(pa);
    const RendererRenderInfo& b = *static_cast<const RendererRenderInfo*>(pb);
    int result;
    if (ByPriority(a, b, result)) return result;
    // Squared distances sort like distances, without a square root: 4 against 9 gives -1.
    if (const int byDistance = Order(a.squaredDistance, b.squaredDistance)) return byDistance;
    return ObjectThenSubset(a, b);
}

int RendererRenderInfo::CompareAlpha(const void* pa, const void* pb) {
    const RendererRenderInfo& a = *static_cast<const RendererRenderInfo*>(pa);
    const RendererRenderInfo& b = *static_cast<const RendererRenderInfo*>(pb);
    int result;
    if (ByPriority(a, b, result)) return result;
    // The arguments are swapped, so 4 against 9 gives 1 and the farther record is drawn first.
    if (const int byDistance = Order(b.squaredDistance, a.squaredDistance)) return byDistance;
    return ObjectThenSubset(a, b);
}

int RendererRenderInfo::CompareParticles(const void* pa, const void* pb) {
    const RendererRenderInfo& a = *static_cast<const RendererRenderInfo*>(pa);
    const RendererRenderInfo& b = *static_cast<const RendererRenderInfo*>(pb);
    int result;
    if (ByPriority(a, b, result)) return result;
    // Subsets are not compared, so two records of one object with equal priority tie.
    return Order(reinterpret_cast<uintptr_t>(a.object), reinterpret_cast<uintptr_t>(b.object));
}

}  // namespace EngineCore
}  // namespace Tarvex
