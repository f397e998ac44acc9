// The HUD benchmarks' placement rule: values spread over [low, high] by index,
// the same for a given index in every run, so each benchmark lays out the
// same components every time.
#pragma once

namespace TarvexBench {

inline float HUDBenchSpread(int i, float low, float high) {
    return low + (high - low) * float((i * 37) % 100) / 100.0f;
}

}  // namespace TarvexBench
