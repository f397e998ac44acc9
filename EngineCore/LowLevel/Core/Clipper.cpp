/*
 * Cuts a convex polygon by walking its edges in a ring, starting with the edge from the last
 * vertex to the first, and carrying the previous vertex and its signed distance along. The box and
 * frustum forms both hand six planes to ClipSix, which feeds each cut's result to the next.
 */
#include "EngineCore/LowLevel/Core/Clipper.h"

#include <cassert>

namespace Tarvex {
namespace EngineCore {

bool Clipper::ClipPolygon(const Plane& plane, const Polygon& in, Polygon& out) {
    assert(&in != &out);
    out.RemoveAll(false);
    const uint32_t n = in.GetCount();
    if (n == 0) return false;
    const Vector3 normal = plane.GetNormal();
    bool ok = true;
    auto emit = [&out, &ok](const Vector3& v) {
        if (out.Add(v) == Polygon::kInvalidIndex) ok = false;
    };
    Vector3 P = in[n - 1];
    float p = plane.Evaluate(P);
    for (uint32_t i = 0; i < n && ok; ++i) {
        const Vector3& Q = in[i];
        const float q = plane.Evaluate(Q);
        if (q > 0.0f) {
            if (!(p > 0.0f)) {
                // The crossing is measured from the inside end here and in the leaving case below,
                // so an edge gives the same arithmetic in either direction. With p = -1 and q = 3
                // the point lies 3/4 of the way from Q back to P.
                const Vector3 e = Q - P;
                emit(Q - e * (q / normal.Dot(e)));
            }
            emit(Q);
        } else if (p > 0.0f) {
            const Vector3 e = P - Q;
            emit(P - e * (p / normal.Dot(e)));
        }
        P = Q;
        p = q;
    }
    if (!ok) {
        out.RemoveAll(false);
        return false;
    }
    return out.GetCount() > 0;
}

bool Clipper::ClipSix(const Plane* planes, const Polygon& in, Polygon& out) {
    assert(&in != &out && &in != &aScratch && &out != &aScratch);
    // Alternate between the scratch and the output so the last plane lands in `out`.
    const Polygon* src = &in;
    // Planes 0, 2 and 4 write the scratch, 1, 3 and 5 the output.
    for (int k = 0; k < 6; ++k) {
        Polygon& dst = (k % 2 == 0) ? aScratch : out;
        if (!ClipPolygon(planes[k], *src, dst)) return false;
        src = &dst;
    }
    return true;
}

bool Clipper::ClipPolygon(const Box& box, const Polygon& in, Polygon& out) {
    Plane planes[6];
    for (int k = 0; k < 6; ++k) planes[k] = box.GetPlane(static_cast<unsigned char>(k), false);
    return ClipSix(planes, in, out);
}

bool Clipper::ClipPolygon(const Frustum& frustum, const Polygon& in, Polygon& out) {
    return ClipSix(frustum.aPlanes, in, out);
}

}  // namespace EngineCore
}  // namespace Tarvex
