// RefreshObjectHierarchy: brings an object that just joined a scene, or was
// just built, up to date: its transform, its group members (each updated with
// its own members) and then its bounds, as the first frame would see them.
// Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class Object;

// `object` must not be null.
void RefreshObjectHierarchy(Object* object);

}  // namespace EngineCore
}  // namespace Tarvex
