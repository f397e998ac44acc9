/*
 * Tests a segment from vStart to vEnd against triangles, planes, boxes, spheres, cylinders and
 * other rays, mostly giving a squared distance from vStart. The triangle overloads all end in
 * HitTriangle, and the overloads without a distance discard it or, for the cylinder, do the actual
 * test. The reach differs by shape: triangle, plane, box and sphere hits must lie within the
 * segment, while the cylinder and ray tests work on the endless line. What the distance measures
 * differs too, so results of different shapes are not always comparable.
 */
#include "EngineCore/LowLevel/Core/Ray3.h"

#include <algorithm>
#include <cmath>

#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

namespace {

inline Vector3 Unit(const Vector3& v) { return v.GetNormalized(); }

// Touching ends count as overlap, so a triangle lying flat in an axis plane, with no thickness
// there, still passes.
inline bool IntervalsOverlap(float s, float e, float a, float b, float c) {
    const float lo = std::min(s, e), hi = std::max(s, e);
    const float vlo = std::min({a, b, c}), vhi = std::max({a, b, c});
    return hi >= vlo && lo <= vhi;
}

}  // namespace

// Clamps at the start but not at the end: from the origin with direction (1, 0, 0), the point (5,
// 3, 0) gives m = 5 and a result of 9.
float Ray3::SqrDistTo(const Vector3& q) const {
    const Vector3 u = Unit(GetDirection());
    const float m = u.Dot(q - vStart);
    const Vector3 nearest = m > 0.0f ? vStart + u * m : vStart;
    return (nearest - q).GetSquaredLength();
}

// Rejects by bounding box first, then finds the plane crossing and checks it against the three
// edges. The output o is written before the edge checks, so it means something only when the
// result is true.
bool Ray3::HitTriangle(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                       float& o, bool cull) const {
    if (!IntervalsOverlap(vStart.x, vEnd.x, v0.x, v1.x, v2.x) ||
        !IntervalsOverlap(vStart.y, vEnd.y, v0.y, v1.y, v2.y) ||
        !IntervalsOverlap(vStart.z, vEnd.z, v0.z, v1.z, v2.z))
        return false;
    const Vector3 D = GetDirection();
    const float g = n.Dot(D);
    // With cull set, a segment running along the normal, thus arriving from behind, is refused.
    // The second test refuses one parallel to the plane and protects the division by g.
    if ((cull && g > Math_k_fEps) || std::fabs(g) < Math_k_fEps) return false;
    const float t = (n.Dot(v0) - n.Dot(vStart)) / g;
    // t runs from 0 at the start to 1 at the end of the direction; the small negative margin keeps
    // a start lying on the plane.
    if (t <= -Math_k_fEps || t > 1.0f) return false;
    const Vector3 P = vStart + D * t;
    o = (P - vStart).GetSquaredLength();
    const Vector3* vs[3] = {&v0, &v1, &v2};
    for (int i = 0; i < 3; ++i) {
        const Vector3& A = *vs[i];
        const Vector3& B = *vs[(i + 1) % 3];
        // P must be on the inner side of each edge, which needs v0, v1, v2 to run
        // counter-clockwise around n. For (0, 0, 0), (1, 0, 0), (0, 1, 0) with n = (0, 0, 1), the
        // point (0.25, 0.25, 0) gives 0.25, 0.5 and 0.25; a reversed n would make all three
        // negative and miss.
        if (n.Dot((B - A).Cross(P - A)) < -Math_k_fEps) return false;
    }
    return true;
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                     float& sqrDist, bool cull) const {
    return HitTriangle(v0, v1, v2, n, sqrDist, cull);
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, const Vector3& n,
                     bool cull) const {
    float o;
    return HitTriangle(v0, v1, v2, n, o, cull);
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, float& sqrDist,
                     bool cull) const {
    // The vertex order decides the normal and so which side cull refuses.
    const Vector3 n = Unit(Unit(v1 - v0).Cross(Unit(v2 - v1)));
    return HitTriangle(v0, v1, v2, n, sqrDist, cull);
}

bool Ray3::Intersect(const Vector3& v0, const Vector3& v1, const Vector3& v2, bool cull) const {
    float o;
    return Intersect(v0, v1, v2, o, cull);
}

bool Ray3::Intersect(const Plane& plane, float& sqrDist, bool cull) const {
    const Vector3 n = plane.GetNormal();
    const Vector3 D = GetDirection();
    const float g = n.Dot(D);
    if ((cull && g > Math_k_fEps) || std::fabs(g) < Math_k_fEps) return false;
    // Solves n · p + d = 0 along the segment. With n = (0, 1, 0), d = -2, a start at the origin
    // and direction (0, 4, 0), t is 0.5 and sqrDist 4.
    const float t = -(n.Dot(vStart) + plane.d) / g;
    if (t <= -Math_k_fEps || t > 1.0f) return false;
    const Vector3 P = vStart + D * t;
    sqrDist = (P - vStart).GetSquaredLength();
    return true;
}

// Narrows the range [t0, t1] by the six faces and reports the entry point. A start inside the box
// leaves t0 at 0 and gives distance 0.
bool Ray3::Intersect(const Box& box, float& sqrDist) const {
    const Vector3 delta = vStart - box.GetCenter();
    const Vector3 h = box.GetHalfExtents();
    Vector3 D = GetDirection();
    const float len2 = D.GetSquaredLength();
    if (len2 <= Math_k_fSqrEps) D = Vector3();

    float t0 = 0.0f, t1 = Math_k_fMaxFloat;
    // One slab face: parameters where the line enters (m > 0) or leaves (m < 0).
    auto clip = [&t0, &t1](float m, float v) {
        // Each call keeps the t with m * t >= v. An entry beyond t1 or an exit before t0 empties
        // the range, so the miss is tested before the bound moves.
        if (m > 0.0f) {
            if (v > m * t1) return false;
            if (v > m * t0) t0 = v / m;
        } else if (m < 0.0f) {
            if (v > m * t0) return false;
            if (v > m * t1) t1 = v / m;
        } else if (v > 0.0f) {
            return false;
        }
        return true;
    };
    if (!clip(D.x, -delta.x - h.x) || !clip(-D.x, delta.x - h.x) || !clip(D.y, -delta.y - h.y) ||
        !clip(-D.y, delta.y - h.y) || !clip(D.z, -delta.z - h.z) || !clip(-D.z, delta.z - h.z))
        return false;
    // A direction reduced to zero clips nothing, so a segment without length misses even from
    // inside the box.
    if (t0 == 0.0f && t1 == Math_k_fMaxFloat) return false;  // nothing was clipped
    const float entry = t0 * std::sqrt(len2);
    sqrDist = t0 > 0.0f ? entry * entry : 0.0f;
    // t1 did not start at 1, so the segment's length is applied here. For a box of ±1 at the
    // origin, start (-3, 0, 0) and direction (4, 0, 0), t0 is 0.5 and sqrDist 4, within len2 = 16.
    return len2 >= sqrDist;
}

// A start inside counts as a hit at distance 0, whatever the direction.
bool Ray3::Intersect(const Sphere& sphere, float& o) const {
    const Vector3 delta = sphere.vCenter - vStart;
    const float e = delta.GetSquaredLength();
    const float r2 = sphere.fRadius * sphere.fRadius;
    if (e < r2) {
        o = 0.0f;
        return true;
    }
    const Vector3 D = GetDirection();
    const Vector3 u = Unit(D);
    const float p = delta.Dot(u);
    if (p >= 0.0f) {
        // q is the squared half chord; a line that only grazes the sphere has q = 0 and misses.
        // Radius 1 with the centre 5 ahead gives q = 1, entry 4 and o = 16.
        const float q = r2 - e + p * p;
        if (q > 0.0f) {
            const float entry = p - std::sqrt(q);
            o = entry * entry;
            // When the segment ends too early, o still holds the entry distance although the
            // result is false.
            return o <= D.GetSquaredLength();
        }
    }
    o = Math_k_fMaxFloat;
    return false;
}

bool Ray3::Intersect(const Sphere& sphere) const {
    float o;
    return Intersect(sphere, o);
}

// Moves the line into a frame whose z axis is the cylinder's axis, with the caps at ±h, and counts
// crossings of caps and side. u has unit length, so T is a distance along the line and is not
// limited to the segment.
bool Ray3::Intersect(const Cylinder& cyl) const {
    const Vector3 axis = cyl.vPointB - cyl.vPointA;
    const Vector3 W = Unit(axis);
    // A cylinder without an axis has no orientation to test against.
    if (W.IsZero()) return false;
    Vector3 U;
    // Leaving out the smaller of x and y keeps the root at 0.707 or more, so the division is well
    // conditioned for any axis.
    if (std::fabs(W.x) >= std::fabs(W.y)) {
        const float k = 1.0f / std::sqrt(W.x * W.x + W.z * W.z);
        U = Vector3(-W.z * k, 0.0f, W.x * k);
    } else {
        const float k = 1.0f / std::sqrt(W.y * W.y + W.z * W.z);
        U = Vector3(0.0f, W.z * k, -W.y * k);
    }
    const Vector3 V = W.Cross(U);
    const Vector3 u = Unit(GetDirection());
    const Vector3 delta = vStart - cyl.GetCenter();
    const Vector3 P(U.Dot(delta), V.Dot(delta), W.Dot(delta));
    const Vector3 Dc(U.Dot(u), V.Dot(u), W.Dot(u));
    const float r2 = cyl.fRadius * cyl.fRadius;
    const float h = axis.GetLength() * 0.5f;

    // A segment without a direction hits only when it starts inside.
    if (u.IsZero()) return P.x * P.x + P.y * P.y <= r2 && std::fabs(P.z) <= h;

    // Parallel to the axis, only the distance from it matters; a2 would be close to zero below.
    if (std::fabs(Dc.z) >= 1.0f - Math_k_fEps) return r2 >= P.x * P.x + P.y * P.y;

    const float a0 = P.x * P.x + P.y * P.y - r2;
    const float a1 = P.x * Dc.x + P.y * Dc.y;
    const float a2 = Dc.x * Dc.x + Dc.y * Dc.y;
    // A quarter of the discriminant of a2 * T² + 2 * a1 * T + a0 = 0; negative means the line
    // passes the side by.
    const float delta2 = a1 * a1 - a0 * a2;
    // Across the axis the height stays constant, and the cap divisions below would fail.
    if (std::fabs(Dc.z) <= Math_k_fEps) return !(std::fabs(P.z) > h || delta2 < 0.0f);

    const float T1 = (h - P.z) / Dc.z;
    const float T0 = (-h - P.z) / Dc.z;
    int count = 0;
    for (float T : {T0, T1}) {
        const float x = P.x + T * Dc.x, y = P.y + T * Dc.y;
        if (x * x + y * y <= r2) ++count;
    }
    if (count < 2 && delta2 >= 0.0f) {
        const float lo = std::min(T0, T1), hi = std::max(T0, T1);
        if (delta2 > 0.0f) {
            const float root = std::sqrt(delta2);
            for (float T : {(-a1 - root) / a2, (-a1 + root) / a2}) {
                if (count >= 2) break;
                // A side crossing counts only between the cap planes. With radius 1, h = 2, P =
                // (-3, 0, 0) and Dc = (0.6, 0, 0.8), the caps lie at T = ±2.5 and the side at 3.33
                // and 6.67, so the line misses.
                if (T >= lo && T <= hi) ++count;
            }
        } else {
            const float T = -a1 / a2;
            if (T >= lo && T <= hi) ++count;
        }
    }
    return count >= 1;
}

bool Ray3::Intersect(const Cylinder& cyl, float& sqrDist) const {
    if (!Intersect(cyl)) return false;
    // This measures to the cylinder's centre, not to the point of entry.
    sqrDist = (vStart - cyl.GetCenter()).GetSquaredLength();
    return true;
}

// Gives the squared gap between the two endless lines; true means only that this ray has a
// direction, not that they meet.
bool Ray3::Intersect(const Ray3& other, float& sqrDist) const {
    const Vector3 u = Unit(GetDirection());
    if (u.GetSquaredLength() < Math_k_fEps) return false;
    const Vector3 w = Unit(other.GetDirection());
    const Vector3 d = other.vStart - vStart;
    const Vector3 n = u.Cross(w);
    const float n2 = n.GetSquaredLength();
    // n2 is the squared sine of the angle between the lines, and dividing by it makes up for n not
    // being unit length.
    if (n2 > Math_k_fSqrEps) {
        const float k = n.Dot(d);
        sqrDist = k * k / n2;
    } else {
        // Parallel lines (or a point for `other`): the distance of its start to this line.
        sqrDist = d.Cross(u).GetSquaredLength();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
