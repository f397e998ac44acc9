// GFXParticle: one particle of a running emitter, as the emitter updates it and
// the device draws it. Plain record, copied by value between the emitter's
// front and back arrays.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct GFXParticle {
    // Grows by 8 x time step / life factor per update; the particle dies once
    // it passes its life.
    float fAge;
    // World space, or the object's space for object-space emitters.
    Vector3 vPosition;
    // Half the drawn quad's side.
    float fSize;
    GFXColor oColor;
    // Units per second, in the position's space.
    Vector3 vVelocity;
    // Life in age units (life / 8 seconds, times the emitter's life factor).
    uint8_t iLife;
    // Downward acceleration gravity / 32.
    int8_t iGravity;
    // 127 to 254: size x factor / 255.
    uint8_t iSizeFactor;
    // 0 to 65535 over a full turn.
    uint16_t iRotation;
    int8_t iRotationSpeed;
};

}  // namespace EngineCore
}  // namespace Tarvex
