// AIObjectResolver: what an object-valued AI variable needs of the running game.
//
// An AIVariable of the object kind holds two identifiers (the scene that held the
// object, the object itself), never an address. Turning them back into an object
// is the business of the kernel's current game; the game layer registers one
// resolver for the process (AIVariable::SetObjectResolver). Until one is
// registered, every object value resolves to "no object".
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class Object;

class AIObjectResolver {
public:
    virtual ~AIObjectResolver() = default;

    // The object named by the identifiers in the kernel's current game: among the
    // game's runtime objects for scene 0, else in that scene. Null when no game is
    // current or nothing is found.
    virtual Object* GetObject(uint32_t sceneID, uint32_t objectID) const = 0;
    // A live object's identifiers: the scene it is in now (0 for none) and its own.
    virtual void GetObjectIdentifiers(const Object* object, uint32_t& sceneID,
                                      uint32_t& objectID) const = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
