// GameObjectResolver: turns the identifiers an object-valued AI variable holds
// back into an object of the kernel's current game, and an object into them.
//
// The game factory installs the one instance as the process's resolver
// (AIVariable::SetObjectResolver) while it exists. Scene 0 names the game's
// runtime objects; any other identifier a loaded referenced scene of the game
// (Game::GetObject). A runtime object that sits in a scene the game does not
// reference is still found through the runtime table, as long as it is in
// the scene the identifiers name. Without a current game nothing resolves.
// Main thread only.
#pragma once

#include "EngineCore/HighLevel/AI/AIObjectResolver.h"

namespace Tarvex {
namespace EngineCore {

class GameObjectResolver : public AIObjectResolver {
public:
    // Registers the process's instance unless another resolver is registered.
    static void Install();
    // Unregisters it when it is the registered one.
    static void Uninstall();

    Object* GetObject(uint32_t sceneID, uint32_t objectID) const override;
    void GetObjectIdentifiers(const Object* object, uint32_t& sceneID, uint32_t& objectID) const override;
};

}  // namespace EngineCore
}  // namespace Tarvex
