// DYNODEGuards: the checks every value passes before it reaches ODE, and the
// conversions between the engine's single-precision types and ODE's doubles.
//
// ODE (double precision here) ends the process on non-finite or enormous
// positions during collision, on NaN directions and on zero or NaN
// quaternions. Nothing from files, scripts or peers reaches ODE unless it
// passes one of these tests. Plain inline functions; no state.
#pragma once

#include <ode/ode.h>

#include <cmath>

#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {
namespace DYNODE {

// Positions and vertices stay within this many metres of the origin.
constexpr double kMaxCoordinate = 1e9;

// Finite and within ±kMaxCoordinate.
inline bool IsSafeCoordinate(double v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }
inline bool IsSafePosition(const Vector3& v) {
    return IsSafeCoordinate(v.x) && IsSafeCoordinate(v.y) && IsSafeCoordinate(v.z);
}
inline bool IsSafePosition(const dReal* v) {
    return IsSafeCoordinate(v[0]) && IsSafeCoordinate(v[1]) && IsSafeCoordinate(v[2]);
}
// Every component finite (directions, velocities, forces).
inline bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A rotation ODE accepts: finite and long enough to be normalised.
inline bool CanNormalize(const Quaternion& q) {
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))) return false;
    const double l = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    return l > 1e-12 && std::isfinite(l);
}

// The engine's (x, y, z, w) as ODE's (−w, x, y, z), normalised; the caller
// has checked it with CanNormalize.
inline void ToODE(const Quaternion& q, dQuaternion out) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double k = 1.0 / std::sqrt(x * x + y * y + z * z + w * w);
    out[0] = -w * k;
    out[1] = x * k;
    out[2] = y * k;
    out[3] = z * k;
}
// ODE's (s, x, y, z) back to the engine's (x, y, z, −s).
inline Quaternion FromODE(const dReal* q) {
    return Quaternion(float(q[1]), float(q[2]), float(q[3]), float(-q[0]));
}
inline Vector3 FromODEVector(const dReal* v) { return Vector3(float(v[0]), float(v[1]), float(v[2])); }

}  // namespace DYNODE
}  // namespace EngineCore
}  // namespace Tarvex
