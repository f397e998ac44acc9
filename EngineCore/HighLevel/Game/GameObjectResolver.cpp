/*
 * Translates between object pointers and the scene and object identifier pairs that AI variables
 * keep. The single instance has no state of its own, so each lookup depends on which game is
 * current at that moment.
 */
#include "EngineCore/HighLevel/Game/GameObjectResolver.h"

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"

namespace Tarvex {
namespace EngineCore {

namespace {

const GameObjectResolver gResolver;

}  // namespace

void GameObjectResolver::Install() {
    if (!AIVariable::GetObjectResolver()) AIVariable::SetObjectResolver(&gResolver);
}

void GameObjectResolver::Uninstall() {
    // The address check leaves a resolver registered by someone else in place.
    if (AIVariable::GetObjectResolver() == &gResolver) AIVariable::SetObjectResolver(nullptr);
}

Object* GameObjectResolver::GetObject(uint32_t sceneID, uint32_t objectID) const {
    const Game* game = Game::GetCurrent();
    // Identifier 0 means no object, matching what GetObjectIdentifiers writes for null.
    if (!game || objectID == 0) return nullptr;
    if (Object* object = game->GetObject(sceneID, objectID)) return object;
    if (sceneID == 0 || !(objectID & Game::kRuntimeIDBit)) return nullptr;
    Object* object = game->GetRuntimeObject(objectID);
    const Scene* scene = object ? object->GetScene() : nullptr;
    // A runtime object now in scene 9 does not resolve from identifiers naming scene 7.
    return scene && scene->GetSceneID() == sceneID ? object : nullptr;
}

void GameObjectResolver::GetObjectIdentifiers(const Object* object, uint32_t& sceneID, uint32_t& objectID) const {
    const Scene* scene = object ? object->GetScene() : nullptr;
    sceneID = scene ? scene->GetSceneID() : 0;
    objectID = object ? object->GetID() : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
