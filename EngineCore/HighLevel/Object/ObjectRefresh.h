// RefreshObjectHierarchy: brings an object that just joined a scene, or was
// just built, up to date: its transform, its group members (each updated with
// its own members) and then its bounds, as the first frame would see them.
// Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class Object;

// `object` must not be null. With `keepTransform` a transform that is up to
// date (computed as the object was read, and not changed since) is kept
// instead of computed again: the same matrices either way.
void RefreshObjectHierarchy(Object* object, bool keepTransform = false);

}  // namespace EngineCore
}  // namespace Tarvex
