// Clipper: clips convex polygons against a plane, a box or a frustum
// (Sutherland-Hodgman; the positive side of a plane is kept, a vertex exactly
// on the plane counts as outside).
//
// The clipper keeps one scratch array between the successive planes of a box or
// frustum clip; with the caller's output array also reused, steady-state
// clipping allocates nothing. One clipper serves one thread at a time.
#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class Clipper {
public:
    using Polygon = Array<Vector3, kMemTagDefault>;

    // Clips `in` into `out` (two different arrays); true when a vertex is left.
    // Should the output not be able to grow, it is emptied and the answer is false.
    bool ClipPolygon(const Plane& plane, const Polygon& in, Polygon& out);
    // Against the six inward face planes of the box, in face order. On false the
    // output may hold an intermediate polygon. Neither array may be the scratch.
    bool ClipPolygon(const Box& box, const Polygon& in, Polygon& out);
    // Against the frustum's six planes in index order; as the box form.
    bool ClipPolygon(const Frustum& frustum, const Polygon& in, Polygon& out);

private:
    bool ClipSix(const Plane* planes, const Polygon& in, Polygon& out);

    Polygon aScratch;
};

}  // namespace EngineCore
}  // namespace Tarvex
