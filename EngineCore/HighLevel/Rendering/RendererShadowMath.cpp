// The shadow methods' geometry (see the header).
#include "EngineCore/HighLevel/Rendering/RendererShadowMath.h"

#include <cfloat>
#include <cmath>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

namespace Tarvex {
namespace EngineCore {
namespace ShadowMath {

namespace {

// Split weights, one row per cascade count (row n - 1 for n cascades).
const float aLogTable[4][4] = {
    {1.0f, 0.0f, 0.0f, 0.0f},
    {0.25f, 1.0f, 0.0f, 0.0f},
    {0.1f, 0.45f, 1.0f, 0.0f},
    {0.05f, 0.25f, 0.55f, 1.0f},
};

float PlaneDistance(const Plane& p, const Vector3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Bits 0, 1 and 2 of i pick vMax over vMin on x, y and z, so i = 5 is (max x, min y, max z) and 0
// to 7 visit all eight corners.
Vector3 Corner(const Box& box, int i) {
    return Vector3((i & 1) ? box.vMax.x : box.vMin.x, (i & 2) ? box.vMax.y : box.vMin.y,
                   (i & 4) ? box.vMax.z : box.vMin.z);
}

Plane PlaneThrough(const Vector3& normal, const Vector3& point) {
    const Vector3 n = NormalisedOrZero(normal);
    return Plane(n.x, n.y, n.z, -n.Dot(point));
}

// Line a-b met with line c-d; false (result (0, 0)) when they are parallel.
bool IntersectQuiet(float* result, const float* a, const float* b, const float* c, const float* d) {
    const float den = (a[0] - b[0]) * (c[1] - d[1]) + (a[1] - b[1]) * (d[0] - c[0]);
    // den is the cross product of the two directions, so it shrinks with the segments' lengths and
    // very short segments count as parallel too. For (0, 0)-(2, 2) and (0, 2)-(2, 0), den = -8, g
    // = 0 and k = -4, which gives (1, 1).
    const float inverse = std::fabs(den) >= 1e-6f ? 1.0f / den : 0.0f;
    const float g = a[0] * b[1] - b[0] * a[1];
    const float k = c[0] * d[1] - d[0] * c[1];
    result[0] = ((c[0] - d[0]) * g + (b[0] - a[0]) * k) * inverse;
    result[1] = ((c[1] - d[1]) * g + (b[1] - a[1]) * k) * inverse;
    return inverse != 0.0f;
}

}  // namespace

Vector3 NormalisedOrZero(const Vector3& v) {
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // Negated so that a NaN length also ends in the zero vector.
    if (!(squared > 1e-10f)) return Vector3(0, 0, 0);
    const float k = 1.0f / std::sqrt(squared);
    return Vector3(v.x * k, v.y * k, v.z * k);
}

void SplitDistances(uint8_t count, float nearDistance, float farDistance, float (&splits)[4]) {
    const uint8_t n = count < 1 ? 1 : count > 4 ? 4 : count;
    const float range = farDistance - nearDistance;
    for (uint8_t i = 0; i < n; ++i) {
        const float logPart = range * aLogTable[n - 1][i];
        const float uniformPart = range * float(i + 1) / float(n);
        // With near 1, far 101 and four cascades, the first split averages 5 and 25 to 15 and
        // lands at 16; the others land at 38.5, 66 and 101. The floor of i + 1 keeps the splits
        // apart when the range is small. Entries from n on are not written.
        const float mean = (logPart + uniformPart) * 0.5f;
        splits[i] = nearDistance + (mean > float(i + 1) ? mean : float(i + 1));
    }
}

void ShadowRange(const Box& receivers, const Plane& nearPlane, float cameraNear, float cameraFar, float maxDistance,
                 bool fixedResolution, float& shadowNear, float& shadowFar) {
    if (fixedResolution) {
        shadowNear = cameraNear;
        shadowFar = cameraNear + maxDistance;
        return;
    }
    float low = FLT_MAX, high = -FLT_MAX;
    for (int i = 0; i < 8; ++i) {
        // A plane's value over a box is extreme at its corners, so eight samples are enough. The
        // distances start at the near plane, hence cameraNear is added back at the end: corners
        // from -3 to 40 with maxDistance 30 and cameraNear 0.5 give 0.5 to 30.5.
        const float d = PlaneDistance(nearPlane, Corner(receivers, i));
        if (d < low) low = d;
        if (d > high) high = d;
    }
    if (low < 0.0f) low = 0.0f;
    if (high < 0.0f) high = 0.0f;
    if (high > maxDistance) high = maxDistance;
    if (high > cameraFar) high = cameraFar;
    shadowNear = low + cameraNear;
    shadowFar = high + cameraNear;
}

Frustum CutFrustum(const Frustum& frustum, const Vector3& eye, const Vector3& forward, float nearDistance,
                   float farDistance) {
    Frustum cut = frustum;
    // Both caps face into the slice, so a point between them has a positive value on each. The
    // four side planes stay as they were.
    cut.aPlanes[Frustum::kNear] = PlaneThrough(forward, eye + forward * nearDistance);
    cut.aPlanes[Frustum::kFar] = PlaneThrough(-forward, eye + forward * farDistance);
    return cut;
}

bool PlaneTriple(const Plane& pa, const Plane& pb, const Plane& pc, Vector3& corner) {
    const Vector3 A(pa.a, pa.b, pa.c), B(pb.a, pb.b, pb.c), C(pc.a, pc.b, pc.c);
    const Vector3 bc = B.Cross(C), ca = C.Cross(A), ab = A.Cross(B);
    const float det = A.Dot(bc);
    // det is the triple product of the normals, near zero when two planes are parallel or all
    // three share a direction. The negated test also turns away a NaN.
    if (!(std::fabs(det) >= 0.000001f)) return false;
    const Vector3 sum = bc * pa.d + ca * pb.d + ab * pc.d;
    corner = sum * (-1.0f / det);
    return true;
}

void SliceCorners(const Frustum& slice, Vector3 (&corners)[8]) {
    // Side planes of each corner: (left or right, bottom or top).
    static const uint8_t kSides[4][2] = {{Frustum::kLeft, Frustum::kBottom},
                                         {Frustum::kRight, Frustum::kBottom},
                                         {Frustum::kRight, Frustum::kTop},
                                         {Frustum::kLeft, Frustum::kTop}};
    for (int face = 0; face < 2; ++face) {
        const Plane& cap = slice.aPlanes[face ? Frustum::kFar : Frustum::kNear];
        for (int i = 0; i < 4; ++i)
            PlaneTriple(slice.aPlanes[kSides[i][0]], slice.aPlanes[kSides[i][1]], cap, corners[face * 4 + i]);
    }
}

float SnapToTexel(float x, float texel) {
    if (!(texel > 0.0f)) return x;
    const float units = x / texel;
    float f = std::floor(units);
    // floor makes this hold below zero as well: with texel 0.5, 2.75 is 5.5 units and goes to 2.5,
    // while -2.75 goes to -3.
    if (units - f > 0.5f) f += 1.0f;
    return f * texel;
}

void DepthWithMargins(float& nearDepth, float& farDepth) {
    // The span is taken before either end moves, so both get the same margin: 10 to 30 becomes 8
    // to 32.
    const float span = farDepth - nearDepth;
    const float margin = span >= 1.0f ? 0.1f * span : 0.1f;
    nearDepth -= margin;
    farDepth += margin;
}

bool FitCascade(const Vector3 (&slice)[8], const Box& sliceBox, const Box& casters, const Vector3& lightZ,
                const Quaternion& lightRotation, bool fixedResolution, uint16_t mapSize, CascadeFit& fit) {
    const Vector3 centre = sliceBox.GetCenter();
    const float reach = 16.0f * (sliceBox.vMax - sliceBox.vMin).GetLength();
    const Vector3 eye = centre + lightZ * reach;
    // The view is the inverse of the light's placement at the eye point.
    Matrix44 placement, view;
    placement.CreateTransfo(eye, lightRotation, Vector3(1, 1, 1));
    if (!view.SetInverse(placement)) return false;
    // The longer of the far face's diagonal and the slice's diagonal from near left bottom to far
    // right top. Both are distances between the slice's own corners, so the map's width does not
    // change as the camera turns. This relies on the corner order of SliceCorners.
    const float w = std::fmax((slice[4] - slice[6]).GetLength(), (slice[0] - slice[6]).GetLength());
    if (fixedResolution && mapSize > 0) {
        // Whole texels of translation: the map does not swim as the camera moves.
        const float texel = w / float(mapSize);
        // Row 3 holds the translation. It must be snapped before the corners are transformed
        // below, so that the depth range is measured in the final view.
        for (int i = 0; i < 3; ++i) view.m[3][i] = SnapToTexel(view.m[3][i], texel);
    }

    Vector2 cmin(FLT_MAX, FLT_MAX), cmax(-FLT_MAX, -FLT_MAX), smin(FLT_MAX, FLT_MAX), smax(-FLT_MAX, -FLT_MAX);
    float nearDepth = FLT_MAX, farDepth = -FLT_MAX;
    // Points 0 to 7 are the casters' box and 8 to 15 the slice. Each group has its own rectangle,
    // but they share one depth range, so casters outside the slice's depth are kept.
    for (int i = 0; i < 16; ++i) {
        const Vector3 p = view.TransformVector34(i < 8 ? Corner(casters, i) : slice[i - 8]);
        Vector2& lo = i < 8 ? cmin : smin;
        Vector2& hi = i < 8 ? cmax : smax;
        lo.x = std::fmin(lo.x, p.x), lo.y = std::fmin(lo.y, p.y);
        hi.x = std::fmax(hi.x, p.x), hi.y = std::fmax(hi.y, p.y);
        nearDepth = std::fmin(nearDepth, -p.z);
        farDepth = std::fmax(farDepth, -p.z);
    }
    Vector2 rmin, rmax;
    if (fixedResolution) {
        rmin = Vector2(-w * 0.5f, -w * 0.5f);
        rmax = Vector2(w * 0.5f, w * 0.5f);
    } else {
        // Only the overlap of the two rectangles matters: beyond the slice no shadow is looked up,
        // and beyond the casters none is cast.
        rmin = Vector2(std::fmax(cmin.x, smin.x), std::fmax(cmin.y, smin.y));
        rmax = Vector2(std::fmin(cmax.x, smax.x), std::fmin(cmax.y, smax.y));
    }
    DepthWithMargins(nearDepth, farDepth);
    Matrix44 projection;
    projection.CreateOrtho(rmin, rmax, nearDepth, farDepth);
    if (!IsFinite(view) || !IsFinite(projection)) return false;
    // The fit is written only once both matrices have passed, so a failed call leaves the caller's
    // old fit whole.
    fit.view = view;
    fit.projection = projection;
    fit.rectMin = rmin, fit.rectMax = rmax;
    fit.nearDepth = nearDepth, fit.farDepth = farDepth;
    return true;
}

void Intersect_Lines(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, float* x,
                     float* y) {
    const float m1 = x2 - x1 != 0.0f ? (y2 - y1) / (x2 - x1) : 1e10f;
    const float m2 = x4 - x3 != 0.0f ? (y4 - y3) / (x4 - x3) : 1e10f;
    // The coordinates arrive by value, so x and y may point at the very variables passed in, as
    // Trapezoid does when it moves its corners in place.
    const float c1 = y1 - x1 * m1, c2 = y3 - x3 * m2;
    *x = (c1 - c2) / (m2 - m1);
    *y = (m2 * c1 - m1 * c2) / (m2 - m1);
}

float* INTERSECT(float* result, const float* a, const float* b, const float* c, const float* d) {
    if (!IntersectQuiet(result, a, b, c, d)) Log::Warning(Log::kDebug, "prout");
    return result;
}

bool Trapezoid(const Vector3 (&view)[8], const Vector3 (&casters)[8], Vector3& baseA, Vector3& baseB, Vector3& topB,
               Vector3& topA) {
    Vector3 p[8];
    for (int i = 0; i < 8; ++i) p[i] = Vector3(view[i].x, view[i].y, 0.0f);
    Vector3 n = (p[0] + p[1] + p[2] + p[3]) * 0.25f;
    Vector3 f = (p[4] + p[5] + p[6] + p[7]) * 0.25f;
    const Vector3 u = NormalisedOrZero(f - n);
    if (u.x == 0.0f && u.y == 0.0f) return false;
    const Vector3 s(-u.y, u.x, 0.0f);

    float t = FLT_MAX;
    for (const Vector3& k : casters) {
        const float a = u.Dot(Vector3(k.x, k.y, 0.0f) - n);
        // The top edge may slide from the near centre up to the first caster along the axis. A
        // caster corner behind the near centre stops it from moving at all, and no later corner
        // can change that.
        t = a >= 0.0f ? std::fmin(t, a) : 0.0f;
        if (t == 0.0f) break;
    }
    if (t == FLT_MAX) t = 0.0f;
    n = n + u * t;
    float b = 0.0f;
    for (int i = 4; i < 8; ++i) {
        const Vector3 onAxis = n + u * u.Dot(p[i] - n);
        b = std::fmax(b, (onAxis - f).GetLength());
    }
    f = f + u * b;

    // Far corners onto the base line, then near corners onto the top line.
    static const uint8_t kPairs[4][2] = {{6, 3}, {7, 2}, {5, 0}, {4, 1}};
    const Vector3 f2 = f + s, n2 = n + s;
    for (const auto& pair : kPairs) {
        Vector3& far = p[pair[0]];
        const Vector3& near = p[pair[1]];
        Intersect_Lines(f.x, f.y, f2.x, f2.y, far.x, far.y, near.x, near.y, &far.x, &far.y);
    }
    // The far corners have moved, but only along their own lines, so each pair still defines the
    // same line here as in the first pass.
    for (const auto& pair : kPairs) {
        Vector3& near = p[pair[1]];
        const Vector3& far = p[pair[0]];
        Intersect_Lines(n.x, n.y, n2.x, n2.y, near.x, near.y, far.x, far.y, &near.x, &near.y);
    }
    const Vector3 axis = f - n;
    const float axisSquared = axis.Dot(axis);
    auto offAxis = [&](const Vector3& q) {
        const Vector3 foot = n + axis * ((q - n).Dot(axis) / axisSquared);
        return (q - foot).GetLength();
    };
    float wt = 0.0f, wb = 0.0f;
    for (int i = 0; i < 4; ++i) wt = std::fmax(wt, offAxis(p[i]));
    for (int i = 4; i < 8; ++i) wb = std::fmax(wb, offAxis(p[i]));
    // The top's half width ends in 0.075 to 0.3, and the base's is at least 0.01 more, up to 0.51.
    // So wt = 0.05 and wb = 0.06 become 0.075 and 0.085. A base wider than the top keeps the legs
    // from being parallel, which TrapezoidMatrix needs to find their meeting point.
    float baseMin;
    if (wt > 0.075f) {
        baseMin = wt + 0.01f;
    } else {
        wt = 0.075f;
        baseMin = 0.085f;
    }
    wb = std::fmin(std::fmax(wb, baseMin), 0.51f);
    wt = std::fmin(wt, 0.3f);
    baseA = f + s * wb;
    baseB = f - s * wb;
    topB = n - s * wt;
    topA = n + s * wt;
    return std::isfinite(baseA.x) && std::isfinite(baseA.y) && std::isfinite(topB.x) && std::isfinite(topB.y);
}

bool TrapezoidMatrix(const Vector3& t0, const Vector3& t1, const Vector3& t2, const Vector3& t3, Matrix44& warp) {
    const float a0[2] = {t0.x, t0.y}, a3[2] = {t3.x, t3.y}, b1[2] = {t1.x, t1.y}, b2[2] = {t2.x, t2.y};
    float q[2];
    if (!IntersectQuiet(q, a0, a3, b1, b2)) return false;
    const Vector2 h((t2.x - t3.x) * 0.5f, (t2.y - t3.y) * 0.5f);
    const Vector2 hp(h.y, -h.x);
    auto lateral = [&](const Vector3& p) { return (p.x - q[0]) * h.x + (p.y - q[1]) * h.y; };
    auto axial = [&](const Vector3& p) { return (p.x - q[0]) * hp.x + (p.y - q[1]) * hp.y; };
    // The shear puts the middle of the top edge straight above q, and the scale then takes t2 to
    // +1 and t3 to -1. Both legs run through q, so after the division by W the base corners get
    // the same x as the top ones.
    const float shear = -(lateral(t2) + lateral(t3)) / (axial(t2) + axial(t3));
    const float scale = 1.0f / (lateral(t2) + shear * axial(t2));
    const float D = axial(t2);
    auto W = [&](const Vector3& p) { return axial(p) / D; };
    const float W0 = W(t0), W2 = W(t2);
    // W is 1 on the top edge and W0 on the base. For W0 = 2, sigma = 1.75, yraw0 = -0.5 and K = 4,
    // so y is 4 * 0.25 / 1 = 1 at the top and 4 * -0.5 / 2 = -1 at the base. Halfway between, at W
    // = 1.5, y is about -0.33: the half next to the top edge gets two thirds of the square.
    const float sigma = ((W0 + 1.0f) / W0 + (W2 + 1.0f) / W2) * 0.5f;
    const float yraw0 = (1.0f - sigma) * W0 + 1.0f;
    const float K = -W0 / yraw0;
    const float cross = q[0] * h.y - q[1] * h.x;  // q x h
    Matrix44 m;
    // Columns are the outputs X, Y, z, W; rows the inputs x, y, z and translation.
    m.m[0][0] = scale * (h.x + shear * h.y);
    m.m[1][0] = scale * (h.y - shear * h.x);
    m.m[2][0] = 0.0f;
    m.m[3][0] = scale * (-(h.x * q[0] + h.y * q[1]) - shear * cross);
    m.m[0][1] = K * (1.0f - sigma) * h.y / D;
    m.m[1][1] = -K * (1.0f - sigma) * h.x / D;
    m.m[2][1] = 0.0f;
    m.m[3][1] = K * ((1.0f - sigma) * (-cross / D) + 1.0f);
    m.m[0][2] = 0.0f, m.m[1][2] = 0.0f, m.m[2][2] = 1.0f, m.m[3][2] = 0.0f;
    m.m[0][3] = h.y / D;
    m.m[1][3] = -h.x / D;
    m.m[2][3] = 0.0f;
    m.m[3][3] = -cross / D;
    if (!IsFinite(m)) return false;
    warp = m;
    return true;
}

float AngleDegrees(const Vector3& a, const Vector3& b) {
    float c = a.Dot(b);
    // Rounding can carry the dot of two unit vectors just past 1, where acos would return NaN. The
    // inputs must already be normalised.
    c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
    return std::fabs(std::acos(c)) * Math_k_fRadiansToDegrees;
}

bool IsFinite(const Matrix44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

}  // namespace ShadowMath
}  // namespace EngineCore
}  // namespace Tarvex
