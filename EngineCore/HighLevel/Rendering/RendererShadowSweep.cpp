/*
 * Decides whether a box swept along a vector misses the frustum, surely reaches it, or is too
 * close to call. Setup must come first: it stores the planes with their rate of change along the
 * sweep, then finds the frustum's corners and box in double precision. Classify, inline in the
 * header, handles the common cases and passes the rest to ClassifyNear or straight to
 * ClassifyRest, where separating axes can prove a miss and the box's corner segments can prove a
 * hit. The axes are built from the stored corners by the first query that needs them, which writes
 * mutable state inside const methods.
 */
#include "EngineCore/HighLevel/Rendering/RendererShadowSweep.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kRelativeMargin = ShadowSweepTest::kRelativeMargin;
constexpr float kAbsoluteMargin = ShadowSweepTest::kAbsoluteMargin;
constexpr float kStretch = ShadowSweepTest::kStretch;

// Corners come from differences of products of plane values, so they are worked out in double and
// rounded to float only when an extent is stored.
struct D3 {
    double x, y, z;
};
D3 ToD(const Plane& p) { return {p.a, p.b, p.c}; }
D3 Cross(const D3& u, const D3& v) { return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x}; }
double Dot(const D3& u, const D3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
double Length(const D3& v) { return std::sqrt(Dot(v, v)); }

bool Finite(float v) { return std::isfinite(v); }

// How far a box of half extents h reaches along a from its centre: a = (0.6, -0.8, 0) and h = (1,
// 2, 3) give 0.6 + 1.6 = 2.2.
float AbsDot(const Vector3& a, const Vector3& h) {
    return std::fabs(a.x) * h.x + std::fabs(a.y) * h.y + std::fabs(a.z) * h.z;
}

float Margin(float size) { return kRelativeMargin * size + kAbsoluteMargin; }

// A lane mask: all bits set, or none.
float Mask(bool set) {
    // Read as a float, all ones is a NaN, so a mask is fit only for bitwise operations, not for
    // arithmetic or comparison.
    const uint32_t bits = set ? 0xFFFFFFFFu : 0u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

void ShadowSweepTest::Setup(const Frustum& frustum, const Vector3& sweep) {
    // Everything below follows from the planes and the sweep alone: a frame
    // whose view and light have not moved keeps the last frame's (the axes
    // too, once built) rather than finding the corners again.
    static_assert(sizeof aPlanes == sizeof frustum.aPlanes, "the planes are kept as given");
    // bSetUp covers the first call, when nothing valid is stored. Comparing bits lets a NaN match
    // itself; it also tells 0 from -0, which costs no more than a rebuild.
    if (bSetUp && std::memcmp(aPlanes, frustum.aPlanes, sizeof aPlanes) == 0 &&
        std::memcmp(&vSweep, &sweep, sizeof vSweep) == 0)
        return;
    bSetUp = true;
    iAxisCount = 0;
    iCornerCount = 0;
    // Stays true through the early returns below, so an open or unusable frustum has zero axes and
    // no query tries to build them. Only a full setup clears it.
    bAxesBuilt = true;
    bClosed = false;
    bUsable = Finite(sweep.x) && Finite(sweep.y) && Finite(sweep.z);
    vSweep = sweep;
    afSweep[0] = sweep.x;
    afSweep[1] = sweep.y;
    afSweep[2] = sweep.z;
    for (int i = 0; i < 6; ++i) {
        const Plane& p = frustum.aPlanes[i];
        aPlanes[i] = p;
        bUsable = bUsable && Finite(p.a) && Finite(p.b) && Finite(p.c) && Finite(p.d);
        afPlaneSweep[i] = p.a * sweep.x + p.b * sweep.y + p.c * sweep.z;
    }
    // Lanes 0-3: planes 0-3; lanes 4-7: planes 4, 5, 4, 5 (a repeat changes no "any" or "all").
    for (int lane = 0; lane < 8; ++lane) {
        const int i = lane < 4 ? lane : 4 + (lane & 1);
        const Plane& p = aPlanes[i];
        const float along = afPlaneSweep[i];
        const int g = lane / 4, j = lane % 4;
        oLanes.a[g][j] = p.a;
        oLanes.b[g][j] = p.b;
        oLanes.c[g][j] = p.c;
        oLanes.d[g][j] = p.d;
        oLanes.absA[g][j] = std::fabs(p.a);
        oLanes.absB[g][j] = std::fabs(p.b);
        oLanes.absC[g][j] = std::fabs(p.c);
        oLanes.absD[g][j] = std::fabs(p.d);
        oLanes.absAlong[g][j] = std::fabs(along);
        oLanes.alongPositive[g][j] = along > 0.0f ? along : 0.0f;
        // A zero instead of an infinity keeps NaN out of the products in Classify; the flat mask
        // handles such planes separately.
        oLanes.inverseAlong[g][j] = along != 0.0f ? 1.0f / along : 0.0f;
        oLanes.rising[g][j] = Mask(along > 0.0f);
        oLanes.falling[g][j] = Mask(along < 0.0f);
        oLanes.flat[g][j] = Mask(!(along > 0.0f) && !(along < 0.0f));
    }
    // The lanes have to be filled before this return, because Classify tests the box's centre
    // against them before it looks at bUsable.
    if (!bUsable) return;

    // The volume is closed when no direction climbs every plane: in 3D such a
    // direction, if any, includes one along the meeting line of two planes.
    D3 n[6];
    double len[6];
    for (int i = 0; i < 6; ++i) n[i] = ToD(aPlanes[i]), len[i] = Length(n[i]);
    bool anyPair = false;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j) {
            const D3 v = Cross(n[i], n[j]);
            const double lv = Length(v);
            if (!(lv > 1e-9 * len[i] * len[j])) continue;
            anyPair = true;
            for (const double sign : {1.0, -1.0}) {
                bool climbs = true;
                // Both ways along the line are tried. For a closed box, the line of an x and a y
                // plane runs along z, and one of the two z planes falls whichever way it is
                // followed. The tolerance counts a nearly level plane as climbing, so a doubtful
                // volume is treated as open and loses only the tests that need corners.
                for (int k = 0; k < 6 && climbs; ++k) climbs = sign * Dot(n[k], v) >= -1e-7 * len[k] * lv;
                if (climbs) return;
            }
        }
    if (!anyPair) return;

    // Corners: every point where three planes meet that lies inside (or within
    // rounding of) the other three. A superset only widens the extents.
    D3 corners[20];
    int cornerCount = 0;
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            for (int k = j + 1; k < 6; ++k) {
                const D3 jk = Cross(n[j], n[k]), ki = Cross(n[k], n[i]), ij = Cross(n[i], n[j]);
                const double det = Dot(n[i], jk);
                // The lengths make the limit relative, since the normals need not be unit vectors.
                // Six planes have 20 triples, which is the size of the corner array.
                if (!(std::fabs(det) > 1e-9 * len[i] * len[j] * len[k])) continue;
                const double di = aPlanes[i].d, dj = aPlanes[j].d, dk = aPlanes[k].d;
                const D3 x = {-(di * jk.x + dj * ki.x + dk * ij.x) / det, -(di * jk.y + dj * ki.y + dk * ij.y) / det,
                              -(di * jk.z + dj * ki.z + dk * ij.z) / det};
                const double lx = Length(x);
                bool inside = true;
                for (int l = 0; l < 6 && inside; ++l) {
                    const double tolerance = 1e-6 * (len[l] * lx + std::fabs(aPlanes[l].d) + 1.0);
                    inside = Dot(n[l], x) + aPlanes[l].d >= -tolerance;
                }
                if (inside) corners[cornerCount++] = x;
            }
    // Fewer than four points cannot enclose a volume.
    if (cornerCount < 4) return;

    // The frustum's box.
    for (int k = 0; k < 3; ++k) {
        double lo = 0.0, hi = 0.0;
        for (int c = 0; c < cornerCount; ++c) {
            const double v = k == 0 ? corners[c].x : k == 1 ? corners[c].y : corners[c].z;
            lo = c == 0 || v < lo ? v : lo;
            hi = c == 0 || v > hi ? v : hi;
        }
        afBoxLow[k] = float(lo);
        afBoxHigh[k] = float(hi);
        // The largest magnitude on this axis feeds the margin in Classify, which also absorbs the
        // rounding of lo and hi to float.
        afBoxScale[k] = float(std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi));
    }
    bClosed = true;

    // The axes across the sweep wait for the first caster that needs them.
    for (int c = 0; c < cornerCount; ++c) {
        afCorners[c][0] = corners[c].x;
        afCorners[c][1] = corners[c].y;
        afCorners[c][2] = corners[c].z;
    }
    iCornerCount = uint32_t(cornerCount);
    bAxesBuilt = false;
}

void ShadowSweepTest::BuildAxes() const {
    bAxesBuilt = true;
    iAxisCount = 0;
    if (!bClosed) return;
    D3 n[6], corners[20];
    for (int i = 0; i < 6; ++i) n[i] = ToD(aPlanes[i]);
    const int cornerCount = int(iCornerCount);
    for (int c = 0; c < cornerCount; ++c) corners[c] = {afCorners[c][0], afCorners[c][1], afCorners[c][2]};
    const Vector3& sweep = vSweep;
    // Separating axes across the sweep: the sweep crossed with the world axes
    // and with the frustum's edge directions (along those the swept box does
    // not stretch).
    D3 axes[kMaxAxes];
    int axisCount = 0;
    const D3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const D3 s = {sweep.x, sweep.y, sweep.z};
    // A direction already listed (either way round) is not added again.
    auto addUnit = [&](const D3& v) {
        const double l = Length(v);
        if (!(l > 1e-6) || axisCount >= int(kMaxAxes)) return;
        const D3 u = {v.x / l, v.y / l, v.z / l};
        for (int a = 0; a < axisCount; ++a)
            if (Length(Cross(u, axes[a])) < 1e-6) return;
        axes[axisCount++] = u;
    };
    const double ls = Length(s);
    // A zero sweep has no direction to cross with, so it leaves no axes and the box and plane
    // tests decide alone.
    if (ls > 0.0) {
        const D3 su = {s.x / ls, s.y / ls, s.z / ls};
        for (const D3& a : world) addUnit(Cross(su, a));
        for (int i = 0; i < 6; ++i)
            for (int j = i + 1; j < 6; ++j) {
                const D3 e = Cross(n[i], n[j]);
                const double le = Length(e);
                if (le > 1e-9) addUnit(Cross(su, D3{e.x / le, e.y / le, e.z / le}));
            }
    }
    for (int a = 0; a < axisCount; ++a) {
        double lo = Dot(axes[a], corners[0]), hi = lo;
        for (int c = 1; c < cornerCount; ++c) {
            const double v = Dot(axes[a], corners[c]);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        Axis& axis = aAxes[a];
        axis.n = Vector3(float(axes[a].x), float(axes[a].y), float(axes[a].z));
        axis.lo = float(lo);
        axis.hi = float(hi);
        axis.scale = float(std::fabs(lo) > std::fabs(hi) ? std::fabs(lo) : std::fabs(hi));
        axis.along = axis.n.Dot(sweep);
    }
    iAxisCount = uint32_t(axisCount);
}

namespace {

struct BoxParts {
    Vector3 lo, extent, half, c, absC;
    // Each member is computed from those declared before it, so the declaration order must stay.
    // Swapped corners are read from vMin upward: x from 3 to 1 has extent 2 and centre 4, covering
    // 3 to 5.
    explicit BoxParts(const Box& box)
        : lo(box.vMin),
          extent(std::fabs(box.vMax.x - lo.x), std::fabs(box.vMax.y - lo.y), std::fabs(box.vMax.z - lo.z)),
          half(extent.x * 0.5f, extent.y * 0.5f, extent.z * 0.5f),
          c(lo.x + half.x, lo.y + half.y, lo.z + half.z),
          absC(std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)) {}
};

}  // namespace

ShadowSweepTest::Answer ShadowSweepTest::ClassifyNear(const Box& box) const {
    const BoxParts b(box);
    for (int k = 0; k < 6; ++k) {
        const Plane& p = aPlanes[k];
        const Vector3 n(p.a, p.b, p.c);
        const float along = afPlaneSweep[k];
        // The highest value the plane takes anywhere on the swept box. For the plane x >= 0, a box
        // with centre -5 and half extent 1 swept by +3 reaches -5 + 1 + 3 = -1, well under the
        // margin of 0.001, so it is out. Swept by +5 it would reach 1 and go on to the next plane.
        const float high = n.Dot(b.c) + p.d + AbsDot(n, b.half) + (along > 0.0f ? along : 0.0f);
        const float m = Margin(AbsDot(n, b.absC) + std::fabs(p.d) + AbsDot(n, b.half) + std::fabs(along));
        if (high < -m) return kOut;
    }
    if (SegmentInside(b.c, b.half)) return kIn;
    return ClassifyRest(box);
}

ShadowSweepTest::Answer ShadowSweepTest::ClassifyRest(const Box& box) const {
    const BoxParts b(box);
    if (SeparatedOnAxes(b.c, b.half, b.absC)) return kOut;
    // A corner's swept segment (an edge of the clipped polygons) with a stretch
    // inside every plane by the margin.
    const Vector3 none(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 8; ++i) {
        const Vector3 q(b.lo.x + ((i & 1) ? b.extent.x : 0.0f), b.lo.y + ((i & 2) ? b.extent.y : 0.0f),
                        b.lo.z + ((i & 4) ? b.extent.z : 0.0f));
        if (SegmentInside(q, none)) return kIn;
    }
    return kUnsure;
}

bool ShadowSweepTest::SeparatedOnAxes(const Vector3& c, const Vector3& half, const Vector3& absC) const {
    if (!bAxesBuilt) BuildAxes();
    for (uint32_t k = 0; k < iAxisCount; ++k) {
        const Axis& a = aAxes[k];
        const float centre = a.n.Dot(c), radius = AbsDot(a.n, half), along = a.along;
        const float low = centre - radius + (along < 0.0f ? along : 0.0f);
        const float high = centre + radius + (along > 0.0f ? along : 0.0f);
        // The frustum's own scale is part of the size, because the comparison is against its
        // extent.
        const float m = Margin(AbsDot(a.n, absC) + radius + std::fabs(along) + a.scale);
        if (high < a.lo - m || low > a.hi + m) return true;
    }
    return false;
}

bool ShadowSweepTest::SegmentInside(const Vector3& q, const Vector3& half) const {
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 6 && t0 < t1; ++k) {
        const Plane& p = aPlanes[k];
        const float along = afPlaneSweep[k];
        const float reach = AbsDot(Vector3(p.a, p.b, p.c), half);
        const float v = p.Evaluate(q) - reach;
        const float m = Margin(std::fabs(p.a * q.x) + std::fabs(p.b * q.y) + std::fabs(p.c * q.z) + std::fabs(p.d) +
                               reach + std::fabs(along));
        // v + t * along > m
        if (along > m) {
            // The part of the sweep past this t is inside the plane. With v = -2, along = 4 and m
            // = 0.001, t is about 0.5003, so t0 rises to that and roughly half the sweep remains.
            const float t = (m - v) / along;
            t0 = t > t0 ? t : t0;
        } else if (along < -m) {
            const float t = (m - v) / along;
            t1 = t < t1 ? t : t1;
        } else if (!(v > m + m + std::fabs(along))) {
            return false;  // nearly level with the plane and not clearly inside
        }
    }
    return t1 - t0 > kStretch;
}

}  // namespace EngineCore
}  // namespace Tarvex
