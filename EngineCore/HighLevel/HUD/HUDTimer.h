// HUDTimer: a HUD timer that calls one action each time its running time
// reaches its tick time. Owned by its tree, which creates it stopped and
// destroys it; the tree's frame step advances it. The action is a checked
// reference, so a destroyed action is simply not called.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

class HUDTimer {
public:
    static constexpr HUDReference::Kind kReferenceKind = HUDReference::kTimer;
    // Bits of iState.
    enum State : uint32_t { kStateRunning = 0x01, kStatePaused = 0x02 };

    explicit HUDTimer(uint64_t id) : iID(id) {}
    HUDTimer(const HUDTimer&) = delete;
    HUDTimer& operator=(const HUDTimer&) = delete;

    // The identifier, unique in the process and never reused.
    uint64_t GetID() const { return iID; }

    // Accumulates time while running; true (and back to 0) once it reaches the
    // tick time: at most one tick a frame, the time past the period dropped.
    bool RunOneFrame(float frameTime) {
        if (!(iState & kStateRunning)) return false;
        fElapsedTime += frameTime;
        if (fElapsedTime < fTickTime) return false;
        fElapsedTime = 0.0f;
        return true;
    }
    // A paused timer resumes where it was; a stopped one starts from 0.
    void Start() {
        if (!(iState & kStatePaused)) fElapsedTime = 0.0f;
        iState = kStateRunning;
    }
    void Pause() { iState = kStatePaused; }
    void Stop() { iState = 0; }

    float fElapsedTime = 0.0f;  // seconds since the last tick or start
    uint32_t iState = 0;        // State bits; 0 is stopped
    float fTickTime = 1.0f;     // period in seconds
    HUDReference oOnTickAction;  // called at each tick; none by default

private:
    uint64_t iID;
};

}  // namespace EngineCore
}  // namespace Tarvex
