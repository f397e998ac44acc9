// DYNControllerBase: what the scene's dynamics manager reads and drives of an
// object's rigid-body controller.
//
// The manager reads the flags and the four surface settings directly while it
// mixes contacts (a hot path: no virtual call per contact), writes the time
// since the last contact, and calls the four hooks around its fixed steps.
// The ODE body carries the controller as its user data. Owned by its object
// (Object::GetDynamicsController); main thread only.
#pragma once

#include <ode/ode.h>

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

class DYNControllerBase {
public:
    // Bits of the flags word the manager reads.
    enum Flag : uint32_t {
        kFlagDynamicsEnabled = 0x02,
        kFlagCollisionsEnabled = 0x04,
        kFlagRotations = 0x08,
        kFlagGuardBox = 0x10,
        kFlagGravity = 0x20,
        kFlagAutoIdle = 0x40,
        kFlagIdle = 0x80,
    };

    virtual ~DYNControllerBase() {}

    // Once per frame before the steps: bring body, geometry and joints up to
    // date, creating them in the scene's world and space when needed.
    virtual void UpdateBeforeODE() = 0;
    // Before each step: apply the forces; add the step to the contact timer.
    virtual void StepBeforeODE(float step) = 0;
    // After each step: the idle bit from ODE's enabled state; read the body back.
    virtual void StepAfterODE(float step) = 0;
    // Once per frame after the steps: place the object `fraction` (0 up to 1)
    // of a step past the last state; drop the frame's forces.
    virtual void UpdateAfterODE(float fraction) = 0;
    // The object is about to leave its scene: drop every ODE object made in
    // that scene's world and space (they go with the world).
    virtual void OnObjectSceneWillChange() = 0;

    uint32_t GetDynamicsFlags() const { return iDynamicsFlags; }
    bool IsIdle() const { return (iDynamicsFlags & kFlagIdle) != 0; }
    bool IsDynamicsEnabled() const { return (iDynamicsFlags & kFlagDynamicsEnabled) != 0; }
    dBodyID GetBody() const { return pBody; }

    uint32_t iDynamicsFlags = kFlagDynamicsEnabled | kFlagCollisionsEnabled | kFlagRotations | kFlagGravity;
    // Surface settings, never negative (their setters store a negative value as 0).
    float fFriction = 0.0f;
    float fSoftness = 0.0f;
    float fBounce = 0.0f;
    float fBounceThreshold = 0.0f;
    // Seconds since the body last touched anything.
    float fTimeSinceLastContact = 0.0f;

    // Controllers live in the counted heap, under the "Dynamics" tag.
    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDynamics, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

protected:
    dBodyID pBody = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
