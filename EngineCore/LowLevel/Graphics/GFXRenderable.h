// GFXRenderable: the root of every drawable instance (mesh instances, particle
// emitters, polygon trails, 3D curves).
//
// It remembers when the instance was last drawn, in seconds of the kernel's
// timer, so that per-frame work can be skipped for instances nobody sees: the
// renderer stamps what it draws, the animation controller asks how long ago.
// A new instance reads 0. Without a kernel timer the clock reads 0.
// Main thread only.
#pragma once

namespace Tarvex {
namespace EngineCore {

class GFXRenderable {
public:
    GFXRenderable() = default;
    virtual ~GFXRenderable() {}

    // Stamps the instance with the kernel timer's current time.
    void UpdateRenderingTime() { fLastRenderingTime = GetClock(); }
    // The kernel timer's current time minus the stamp, in seconds.
    float GetLastRenderingTimeDelta() const { return GetClock() - fLastRenderingTime; }
    float GetLastRenderingTime() const { return fLastRenderingTime; }
    // Copies of an instance carry its stamp over.
    void SetLastRenderingTime(float seconds) { fLastRenderingTime = seconds; }

private:
    static float GetClock();

    float fLastRenderingTime = 0.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
