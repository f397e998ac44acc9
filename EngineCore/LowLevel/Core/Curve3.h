// Curve3: a 3D curve through a list of control points, evaluated as a poly-line,
// a B-spline, a Bezier curve or a Catmull-Rom spline.
//
// The bounding box covers every point added since construction or the last
// RemoveAllPoints (the first point added to an empty curve resets it); removing
// or moving a point leaves it as it was, so it may be larger than the points.
// Owned by value (shapes, terrain road layers) and relocatable in containers.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Relocatable.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Curve3 {
public:
    // The script constants of the shape package carry the same numbers.
    enum Type : uint8_t {
        kTypePolyLine = 0,
        kTypeBSpline = 1,
        kTypeBezier = 2,
        kTypeCatmullRom = 3,
    };

    Curve3() = default;

    // Stores the type byte as given; an unknown type evaluates to the origin.
    void SetType(Type type) { iType = type; }
    Type GetType() const { return static_cast<Type>(iType); }

    // Appends a point and widens the box; false (nothing changed) when the
    // storage cannot grow.
    bool AddPoint(const Vector3& p);
    // Moves the later points down; an index at or beyond the count does nothing.
    void RemovePointAt(uint32_t index);
    // Count 0 (the storage is kept) and both box corners at the origin.
    void RemoveAllPoints();
    // Replaces a point in place (the box is not touched); out of range does nothing.
    void SetPointAt(uint32_t index, const Vector3& p);

    uint32_t GetPointCount() const { return aPoints.GetCount(); }
    const Vector3& GetPointAt(uint32_t index) const { return aPoints[index]; }
    const Box& GetBoundingBox() const { return oBoundingBox; }

    // The point at t in [0, 1] (clamped; NaN counts as 0). No points: the origin;
    // two points: the straight segment, whatever the type. B-spline and Bezier
    // points go in groups of four starting at every third point.
    Vector3 Evaluate(float t) const;

private:
    uint8_t iType = kTypePolyLine;
    uint8_t iSpare8 = 0;    // not read by any operation
    uint16_t iSpare16 = 0;  // not read by any operation
    Box oBoundingBox;
    Array<Vector3, kMemTagDefault> aPoints;
};

template <>
struct IsRelocatable<Curve3> : std::true_type {};

}  // namespace EngineCore
}  // namespace Tarvex
