/*
 * Forwards construction and destruction to SceneDynamicsManager's static Init and Shutdown, so
 * this object's lifetime brackets ODE's; a failed start is only logged.
 */
#include "EngineCore/HighLevel/Dynamics/DYNPhysicsLibrary.h"

#include "EngineCore/HighLevel/Dynamics/SceneDynamicsManager.h"

namespace Tarvex {
namespace EngineCore {

DYNPhysicsLibrary::DYNPhysicsLibrary() { SceneDynamicsManager::Init(); }

DYNPhysicsLibrary::~DYNPhysicsLibrary() { SceneDynamicsManager::Shutdown(); }

KernelSubsystem* DYNPhysicsLibrary::Create() { return new DYNPhysicsLibrary(); }

}  // namespace EngineCore
}  // namespace Tarvex
