/*
 * Tests a triangle against an axis-aligned box and builds the planes of the box's faces. The
 * triangle's vertices are first taken relative to the box's centre, so the box spans -h to h per
 * axis; Separated and planeBoxOverlap both rely on that. One separating axis is enough to return
 * false, and true needs every test to fail to part them.
 */
#include "EngineCore/LowLevel/Core/Box.h"

#include <algorithm>

namespace Tarvex {
namespace EngineCore {

int planeBoxOverlap(const float* n, float d, const float* h) {
    float vmin[3], vmax[3];
    for (int q = 0; q < 3; ++q) {
        // The corner furthest along n; vmin is its opposite. n needs no unit length: n = (0, 2,
        // 0), d = -2, h = (1, 1, 1) gives -4 and 0, so a plane touching the top face returns 1.
        vmax[q] = n[q] > 0.0f ? h[q] : -h[q];
        vmin[q] = -vmax[q];
    }
    if (n[0] * vmin[0] + n[1] * vmin[1] + n[2] * vmin[2] + d > 0.0f) return 0;
    if (n[0] * vmax[0] + n[1] * vmax[1] + n[2] * vmax[2] + d >= 0.0f) return 1;
    return 0;
}

namespace {

inline bool Separated(float p0, float p1, float rad) {
    const float mn = std::min(p0, p1), mx = std::max(p0, p1);
    return mn > rad || mx < -rad;
}

}  // namespace

bool Box::Intersect(const Vector3& V0, const Vector3& V1, const Vector3& V2) const {
    const Vector3 c = GetCenter();
    const Vector3 h = GetHalfExtents();
    const Vector3 v0 = V0 - c, v1 = V1 - c, v2 = V2 - c;
    const Vector3 e0 = v1 - v0, e1 = v2 - v1, e2 = v0 - v2;

    // Nine axes: the coordinate axes crossed with each edge. Two vertices project
    // to the same value on the axes of their own edge, so two projections suffice.
    auto axisX = [&](const Vector3& e, const Vector3& a, const Vector3& b) {
        const float fy = std::fabs(e.y), fz = std::fabs(e.z);
        // The projection's sign is free, because the box's interval is symmetric about zero.
        return Separated(e.z * a.y - e.y * a.z, e.z * b.y - e.y * b.z, fz * h.y + fy * h.z);
    };
    auto axisY = [&](const Vector3& e, const Vector3& a, const Vector3& b) {
        const float fx = std::fabs(e.x), fz = std::fabs(e.z);
        return Separated(-e.z * a.x + e.x * a.z, -e.z * b.x + e.x * b.z, fz * h.x + fx * h.z);
    };
    auto axisZ = [&](const Vector3& e, const Vector3& a, const Vector3& b) {
        const float fx = std::fabs(e.x), fy = std::fabs(e.y);
        return Separated(e.y * a.x - e.x * a.y, e.y * b.x - e.x * b.y, fy * h.x + fx * h.y);
    };
    if (axisX(e0, v0, v2) || axisY(e0, v0, v2) || axisZ(e0, v1, v2)) return false;
    if (axisX(e1, v0, v2) || axisY(e1, v0, v2) || axisZ(e1, v0, v1)) return false;
    if (axisX(e2, v0, v1) || axisY(e2, v0, v1) || axisZ(e2, v1, v2)) return false;

    // The box's own faces.
    for (int q = 0; q < 3; ++q) {
        const float a = v0[q], b = v1[q], d = v2[q];
        if (std::min({a, b, d}) > h[q] || std::max({a, b, d}) < -h[q]) return false;
    }

    // The triangle's plane.
    const Vector3 n = e0.Cross(e1);
    const float nf[3] = {n.x, n.y, n.z};
    const float hf[3] = {h.x, h.y, h.z};
    // A triangle without area has n = 0, which gives 0 at both corners and so never separates
    // here.
    return planeBoxOverlap(nf, -n.Dot(v0), hf) != 0;
}

Plane Box::GetPlane(unsigned char face, bool outward) const {
    Plane p;
    switch (face) {
        case 0: p = Plane(1, 0, 0, -vMax.x); break;
        case 1: p = Plane(0, 1, 0, -vMax.y); break;
        case 2: p = Plane(0, 0, 1, -vMax.z); break;
        case 3: p = Plane(-1, 0, 0, vMin.x); break;
        case 4: p = Plane(0, -1, 0, vMin.y); break;
        case 5: p = Plane(0, 0, -1, vMin.z); break;
        default: return Plane(0, 1, 0, 0);
    }
    // Negating all four terms turns the normal but keeps the same points: x - 3 = 0 becomes -x + 3
    // = 0.
    if (!outward) p = Plane(-p.a, -p.b, -p.c, -p.d);
    return p.Normalize();
}

}  // namespace EngineCore
}  // namespace Tarvex
