// Frustum: the view volume as six planes whose inside is the positive side, in
// the fixed order right, left, bottom, top, far, near.
//
// The tests answer 0 when the volume lies wholly outside one plane, 2 when it lies
// wholly inside all six, 1 otherwise; a point exactly on a plane counts as
// outside it. They run for every object, subset and terrain chunk each frame:
// inline, allocation-free, and the box test stops at the first rejecting plane.
#pragma once

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Cylinder.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Sphere.h"

namespace Tarvex {
namespace EngineCore {

struct Frustum {
    enum PlaneIndex { kRight = 0, kLeft = 1, kBottom = 2, kTop = 3, kFar = 4, kNear = 5 };

    Plane aPlanes[6];

    // Rebuilds the planes from a view matrix and a projection matrix (a point
    // maps to p * view * projection); each plane is normalised.
    void Setup(const Matrix44& view, const Matrix44& projection);

    inline int Intersect(const Box& box) const;
    inline int Intersect(const Sphere& sphere) const;
    // 0 when the capped cylinder lies wholly outside one plane, else 1.
    int Intersect(const Cylinder& cylinder) const;
};

inline int Frustum::Intersect(const Box& box) const {
    const Vector3 c = box.GetCenter();
    const Vector3 h = box.GetHalfExtents();
    const float x0 = c.x - h.x, x1 = c.x + h.x;
    const float y0 = c.y - h.y, y1 = c.y + h.y;
    const float z0 = c.z - h.z, z1 = c.z + h.z;
    int inside = 0;
    for (const Plane& p : aPlanes) {
        // The largest and smallest values over the eight corners, each summed in
        // the corner's own order: float addition is monotonic, so these equal the
        // extremes of the eight corner values computed one by one.
        const float ax0 = p.a * x0, ax1 = p.a * x1;
        const float by0 = p.b * y0, by1 = p.b * y1;
        const float cz0 = p.c * z0, cz1 = p.c * z1;
        const float hi = (((ax0 > ax1 ? ax0 : ax1) + (by0 > by1 ? by0 : by1)) + (cz0 > cz1 ? cz0 : cz1)) + p.d;
        if (!(hi > 0.0f)) return 0;
        const float lo = (((ax0 < ax1 ? ax0 : ax1) + (by0 < by1 ? by0 : by1)) + (cz0 < cz1 ? cz0 : cz1)) + p.d;
        if (lo > 0.0f) ++inside;
    }
    return inside == 6 ? 2 : 1;
}

inline int Frustum::Intersect(const Sphere& sphere) const {
    int inside = 0;
    for (const Plane& p : aPlanes) {
        const float v = p.Evaluate(sphere.vCenter);
        if (v <= -sphere.fRadius) return 0;
        if (v > sphere.fRadius) ++inside;
    }
    return inside == 6 ? 2 : 1;
}

}  // namespace EngineCore
}  // namespace Tarvex
