// Box: an axis-aligned box given by its minimum and maximum corners.
//
// The tests use the centre and the per-axis absolute half extents, so a box with
// swapped corners still works in them; GetPlane reads the corners as they are.
// Plain value type.
#pragma once

#include <cmath>

#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

struct Box {
    Vector3 vMin;
    Vector3 vMax;

    Box() = default;
    constexpr Box(const Vector3& mn, const Vector3& mx) : vMin(mn), vMax(mx) {}

    Vector3 GetCenter() const { return (vMin + vMax) * 0.5f; }
    Vector3 GetHalfExtents() const {
        return Vector3(std::fabs(vMax.x - vMin.x) * 0.5f, std::fabs(vMax.y - vMin.y) * 0.5f,
                       std::fabs(vMax.z - vMin.z) * 0.5f);
    }
    // Widens the box per axis to include `p`.
    void Extend(const Vector3& p) {
        if (p.x < vMin.x) vMin.x = p.x;
        if (p.y < vMin.y) vMin.y = p.y;
        if (p.z < vMin.z) vMin.z = p.z;
        if (p.x > vMax.x) vMax.x = p.x;
        if (p.y > vMax.y) vMax.y = p.y;
        if (p.z > vMax.z) vMax.z = p.z;
    }

    // True when the triangle overlaps the box (separating axes, no tolerance:
    // a triangle that only touches the box overlaps it).
    bool Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2) const;
    // The plane of face 0..5 (max x, max y, max z, min x, min y, min z), its
    // normal pointing out of the box or into it; other faces give (0, 1, 0, 0).
    Plane GetPlane(unsigned char face, bool outward) const;
};

// 1 when the plane n . p + d = 0 touches the box of half extents h centred at
// the origin, else 0.
int planeBoxOverlap(const float* normal, float d, const float* halfExtents);

}  // namespace EngineCore
}  // namespace Tarvex
