// Ray3: a segment from a start point S to an end point E (direction D = E - S).
//
// Every test is const. Unless a test says otherwise a hit counts only between S
// and E, and the output float is a squared distance from S: callers find the hit
// point as S + unit(D) * sqrt(output). After a miss the output is not reliable
// (see each test). A segment of squared length <= 1e-10 has no direction: it
// never hits a plane, a triangle or a box, and hits a sphere or a cylinder only
// when it starts inside.
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Ray3 {
    Vector3 vStart;
    Vector3 vEnd;

    Ray3() = default;
    constexpr Ray3(const Vector3& s, const Vector3& e) : vStart(s), vEnd(e) {}

    Vector3 GetDirection() const { return vEnd - vStart; }

    // Squared distance from q to the half-line from S through E.
    float SqrDistTo(const Vector3& q) const;

    // Triangle (counter-clockwise about its unit normal n). `cull` skips back
    // faces. The output is written once the plane is hit, even if the point then
    // falls outside the triangle.
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                   float& sqrDist, bool cull) const;
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                   bool cull) const;
    // Triangle whose normal comes from its vertices; degenerate ones never hit.
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, float& sqrDist,
                   bool cull) const;
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, bool cull) const;
    // Plane; `cull` skips a segment running along the normal. Output untouched on a miss.
    bool Intersect(const Plane& plane, float& sqrDist, bool cull) const;
    // Box; 0 when S is inside. The output may be written even on a miss.
    bool Intersect(const Box& box, float& sqrDist) const;
    // Sphere; 0 when S is inside, Math_k_fMaxFloat on a plain miss.
    bool Intersect(const Sphere& sphere, float& sqrDist) const;
    bool Intersect(const Sphere& sphere) const;
    // The whole line through S and E against the capped cylinder.
    bool Intersect(const Cylinder& cylinder) const;
    // As above; a hit outputs the squared distance from S to the cylinder's centre.
    bool Intersect(const Cylinder& cylinder, float& sqrDist) const;
    // The squared distance between the line of this segment and the line of
    // `other`; false when this segment has no direction.
    bool Intersect(const Ray3& other, float& sqrDist) const;

private:
    bool HitTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                     float& sqrDist, bool cull) const;
};

}  // namespace EngineCore
}  // namespace Tarvex
