/*
 * Keeps the control points and their box in step as points are added, and evaluates the curve by
 * handing Math::EvaluateSpline one callback that fetches a point and one that blends four.
 */
#include "EngineCore/LowLevel/Core/Curve3.h"

#include "EngineCore/LowLevel/Core/Math.h"

namespace Tarvex {
namespace EngineCore {

bool Curve3::AddPoint(const Vector3& p) {
    // Read before Add changes the count. The first point must replace the box: an empty curve's
    // box sits at the origin, so extending it for (5, 5, 5) would keep the origin inside.
    const bool first = aPoints.GetCount() == 0;
    if (aPoints.Add(p) == aPoints.kInvalidIndex) return false;
    if (first)
        oBoundingBox = Box(p, p);
    else
        oBoundingBox.Extend(p);
    return true;
}

void Curve3::RemovePointAt(uint32_t index) {
    if (index < aPoints.GetCount()) aPoints.RemoveAt(index, 1);
}

void Curve3::RemoveAllPoints() {
    aPoints.RemoveAll(false);
    oBoundingBox = Box();
}

void Curve3::SetPointAt(uint32_t index, const Vector3& p) {
    if (index < aPoints.GetCount()) aPoints[index] = p;
}

Vector3 Curve3::Evaluate(float t) const {
    const Vector3* pts = aPoints.GetItems();
    auto at = [pts](uint32_t i) { return pts[i]; };
    auto segment = [](uint8_t kind, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d,
                      float u) {
        // Blends one coordinate at a time; a kind other than Catmull-Rom or B-spline is blended as
        // Bezier.
        auto f = [kind](float p0, float p1, float p2, float p3, float v) {
            if (kind == Math::kSplineCatmullRom) return Math::EvaluateCatmullRom(p0, p1, p2, p3, v);
            if (kind == Math::kSplineBSpline) return Math::EvaluateBSpline(p0, p1, p2, p3, v);
            return Math::EvaluateBezier(p0, p1, p2, p3, v);
        };
        return Vector3(f(a.x, b.x, c.x, d.x, u), f(a.y, b.y, c.y, d.y, u), f(a.z, b.z, c.z, d.z, u));
    };
    return Math::EvaluateSpline<Vector3>(iType, aPoints.GetCount(), t, Vector3(), at, segment);
}

}  // namespace EngineCore
}  // namespace Tarvex
