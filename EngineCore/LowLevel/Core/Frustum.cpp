#include "EngineCore/LowLevel/Core/Frustum.h"

#include <cmath>

namespace Tarvex {
namespace EngineCore {

void Frustum::Setup(const Matrix44& view, const Matrix44& projection) {
    const Matrix44 M = projection * view;  // view applies first
    static const struct {
        int column;
        float sign;
    } kRows[6] = {{0, -1.0f}, {0, 1.0f}, {1, 1.0f}, {1, -1.0f}, {2, -1.0f}, {2, 1.0f}};
    for (int k = 0; k < 6; ++k) {
        const int j = kRows[k].column;
        const float s = kRows[k].sign;
        aPlanes[k] = Plane(M.m[0][3] + s * M.m[0][j], M.m[1][3] + s * M.m[1][j],
                           M.m[2][3] + s * M.m[2][j], M.m[3][3] + s * M.m[3][j]);
        aPlanes[k].Normalize();
    }
}

int Frustum::Intersect(const Cylinder& cyl) const {
    // The highest value of a plane over a capped cylinder is at an end disc: the
    // end point's value plus the radius times the normal's part across the axis.
    Vector3 w = cyl.vPointB - cyl.vPointA;
    w.Normalize();
    for (const Plane& p : aPlanes) {
        const Vector3 n = p.GetNormal();
        const float nw = n.Dot(w);
        const float across = n.GetSquaredLength() - nw * nw;
        const float reach = cyl.fRadius * std::sqrt(across > 0.0f ? across : 0.0f);
        const float va = p.Evaluate(cyl.vPointA), vb = p.Evaluate(cyl.vPointB);
        if (!((va > vb ? va : vb) + reach > 0.0f)) return 0;
    }
    return 1;
}

}  // namespace EngineCore
}  // namespace Tarvex
