// The creator slots through which the graphics resources make the instances
// that object blocks hold.
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Each slot is a plain function pointer with a constant null initialiser, so it is null before any
// dynamic initialiser runs, and a creator registered that early is not overwritten later. Nothing
// locks the slots: registration and creation belong on the main thread.
ObjectMeshInstance::Creator pMeshInstanceCreator = nullptr;
ObjectParticleEmitter::Creator pParticleEmitterCreator = nullptr;
ObjectPolygonTrail::Creator pPolygonTrailCreator = nullptr;

}  // namespace

void ObjectMeshInstance::SetCreator(Creator creator) { pMeshInstanceCreator = creator; }
ObjectMeshInstance::Creator ObjectMeshInstance::GetCreator() { return pMeshInstanceCreator; }
// The slot is read on every call, so a replaced creator affects only later instances. A null
// result does not tell an empty slot from a creator that failed; GetCreator does.
ObjectMeshInstance* ObjectMeshInstance::Create() { return pMeshInstanceCreator ? pMeshInstanceCreator() : nullptr; }

void ObjectParticleEmitter::SetCreator(Creator creator) { pParticleEmitterCreator = creator; }
ObjectParticleEmitter::Creator ObjectParticleEmitter::GetCreator() { return pParticleEmitterCreator; }
ObjectParticleEmitter* ObjectParticleEmitter::Create() {
    return pParticleEmitterCreator ? pParticleEmitterCreator() : nullptr;
}

void ObjectPolygonTrail::SetCreator(Creator creator) { pPolygonTrailCreator = creator; }
ObjectPolygonTrail::Creator ObjectPolygonTrail::GetCreator() { return pPolygonTrailCreator; }
ObjectPolygonTrail* ObjectPolygonTrail::Create() { return pPolygonTrailCreator ? pPolygonTrailCreator() : nullptr; }

}  // namespace EngineCore
}  // namespace Tarvex
