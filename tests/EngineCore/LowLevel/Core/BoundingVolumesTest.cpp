/*
 * Runs tables of hand-worked cases through the plane, box, ray, cylinder and frustum tests, then
 * checks the frustum answers for random boxes and spheres against plain reference versions. A
 * point is on the inner side of a frustum plane when the plane evaluates above zero there, and the
 * frustum answers are 0 for outside, 1 for crossing and 2 for inside. Distances that the ray tests
 * hand back for planes, triangles, boxes and spheres are squared and measured from the ray's
 * start. Output variables start at -1 in those tables, so a case can also show whether a miss
 * wrote to them.
 */
#include <gtest/gtest.h>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Plane.h"
#include "EngineCore/LowLevel/Core/Ray3.h"

using namespace Tarvex::EngineCore;
using MathTest::Near;

// Normalizing divides all four numbers by the length of the normal. For (0, 3, 4, 10) that length
// is 5, so d becomes 2 and the plane stays where it was. A normal too short to divide by clears d
// as well, so the 5 in the last case does not survive.
TEST(MathPlane, Normalize) {
    const struct {
        Plane in, out;
    } cases[] = {
        {Plane(0, 3, 4, 10), Plane(0, 0.6f, 0.8f, 2)},
        {Plane(1, 0, 0, 7), Plane(1, 0, 0, 7)},
        {Plane(1.0000004f, 0, 0, 7), Plane(1.0000004f, 0, 0, 7)},  // within 1e-6 of unit: kept
        {Plane(1e-6f, 0, 0, 5), Plane(0, 0, 0, 0)},                // degenerate: all zeros
    };
    for (const auto& c : cases) {
        Plane p = c.in;
        p.Normalize();
        EXPECT_FLOAT_EQ(p.a, c.out.a);
        EXPECT_FLOAT_EQ(p.b, c.out.b);
        EXPECT_FLOAT_EQ(p.c, c.out.c);
        EXPECT_FLOAT_EQ(p.d, c.out.d);
    }
}

// Faces 0 to 2 lie at the greater x, y and z, faces 3 to 5 at the lesser ones. Turning a plane
// inward flips all four signs: face 2 is (0, 0, 1, -3) outward and (0, 0, -1, 3) inward. A face
// number above 5 yields (0, 1, 0, 0) whichever way is asked for.
TEST(MathBox, FacePlanes) {
    const Box box(Vector3(0, 0, 0), Vector3(1, 2, 3));
    const struct {
        unsigned char face;
        bool outward;
        Plane plane;
    } cases[] = {
        {0, true, Plane(1, 0, 0, -1)},  {1, true, Plane(0, 1, 0, -2)},  {2, true, Plane(0, 0, 1, -3)},
        {2, false, Plane(0, 0, -1, 3)}, {3, true, Plane(-1, 0, 0, 0)},  {4, false, Plane(0, 1, 0, 0)},
        {5, true, Plane(0, 0, -1, 0)},  {6, true, Plane(0, 1, 0, 0)},   {6, false, Plane(0, 1, 0, 0)},
        {255, false, Plane(0, 1, 0, 0)},
    };
    for (const auto& c : cases) {
        const Plane p = box.GetPlane(c.face, c.outward);
        // Plain == is wanted here, since it takes -0 and 0 as equal and flipping the signs of a
        // plane can produce -0.
        EXPECT_TRUE(p.a == c.plane.a && p.b == c.plane.b && p.c == c.plane.c && p.d == c.plane.d)
            << int(c.face) << " " << c.outward;
    }
    // Inward planes are positive at every inner point.
    for (unsigned char f = 0; f < 6; ++f) EXPECT_GT(box.GetPlane(f, false).Evaluate(Vector3(0.5f, 1, 1.5f)), 0.0f);
}

// Contact counts as overlap, so a triangle lying on the face x = 1 overlaps and one at 1.0001 does
// not. The diagonal slab past the edge needs more than a comparison of extents: its x, y and z
// ranges all meet the box, but it lies in the plane x + y = 3, while the box reaches only x + y =
// 2. With x + y = 1.5 the slab cuts the box, for instance at (0.75, 0.75, 0).
TEST(MathBox, TriangleOverlap) {
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const struct {
        Vector3 a, b, c;
        bool overlap;
        const char* what;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0.1f, 0, 0), Vector3(0, 0.1f, 0), true, "inside"},
        {Vector3(-5, -5, 0), Vector3(5, -5, 0), Vector3(0, 5, 0), true, "crossing, no vertex inside"},
        {Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(2, 1, 0), false, "beside the box"},
        {Vector3(1, 1, 1), Vector3(2, 1, 1), Vector3(1, 2, 1), true, "touching a corner"},
        {Vector3(1, -5, 5), Vector3(1, 5, 5), Vector3(1, 0, -5), true, "lying on a face"},
        {Vector3(1.0001f, -5, 5), Vector3(1.0001f, 5, 5), Vector3(1.0001f, 0, -5), false, "just off a face"},
        {Vector3(3, 0, -10), Vector3(0, 3, -10), Vector3(0, 3, 10), false, "a diagonal slab past the corner edge"},
        {Vector3(1.5f, 0, -10), Vector3(0, 1.5f, -10), Vector3(0, 1.5f, 10), true, "a diagonal slab through the edge"},
        {Vector3(-4, -4, 4), Vector3(4, 4, 4), Vector3(0, 0, 4), false, "degenerate, above"},
    };
    for (const auto& c : cases) EXPECT_EQ(box.Intersect(c.a, c.b, c.c), c.overlap) << c.what;
    // Swapped corners work alike.
    const Box swapped(Vector3(1, 1, 1), Vector3(-1, -1, -1));
    // The same table must hold whichever corner is given first, so the triangle test may not rely
    // on the first corner being the lesser one.
    for (const auto& c : cases) EXPECT_EQ(swapped.Intersect(c.a, c.b, c.c), c.overlap) << c.what;

    // The box is centred on the origin with half sides h, and the plane is n.x + d = 0. Along n
    // the box reaches 1 each way, so it overlaps while d is within -1 to 1: d = -1 is the plane z
    // = 1, and d = 1.001 lies just below the bottom face.
    const float n[3] = {0, 0, 1}, h[3] = {1, 1, 1};
    EXPECT_EQ(planeBoxOverlap(n, -1.0f, h), 1);  // touching the top face
    EXPECT_EQ(planeBoxOverlap(n, -1.001f, h), 0);
    EXPECT_EQ(planeBoxOverlap(n, 1.001f, h), 0);
}

// The ray is a segment with a start and an end, and both ends of it count. The plane z = 5 is met
// 5 units from the start, hence 25. With culling, only a plane that has the start on its positive
// side can be hit: (0, 0, 1, -5) gives -5 at the origin and is skipped, while its flipped twin
// gives 5 and is hit.
TEST(MathRay3, Plane) {
    const Ray3 ray(Vector3(0, 0, 0), Vector3(0, 0, 10));
    const struct {
        Plane plane;
        bool cull, hit;
        float out;
    } cases[] = {
        {Plane(0, 0, 1, -5), false, true, 25.0f},
        {Plane(0, 0, 1, -20), false, false, -1.0f},
        {Plane(0, 0, 1, -5), true, false, -1.0f},   // seen from behind
        {Plane(0, 0, -1, 5), true, true, 25.0f},
        {Plane(1, 0, 0, -5), false, false, -1.0f},  // parallel
        {Plane(0, 0, 1, 1), false, false, -1.0f},   // behind the start
        {Plane(0, 0, 1, -10), false, true, 100.0f}, // at the end point
    };
    for (const auto& c : cases) {
        // Reset for every case, so that a value left by an earlier hit cannot pass for this one's.
        float out = -1.0f;
        EXPECT_EQ(ray.Intersect(c.plane, out, c.cull), c.hit) << c.plane.d;
        EXPECT_FLOAT_EQ(out, c.out) << c.plane.d;  // untouched on a miss
    }
    // Start and end coincide, so there is no direction to follow. The answer is a miss even though
    // the point lies on the plane x = 1.
    const Ray3 point(Vector3(1, 1, 1), Vector3(1, 1, 1));
    float out;
    EXPECT_FALSE(point.Intersect(Plane(1, 0, 0, -1), out, false));
}

// Four overloads must agree on the hit: normal given or worked out from the vertices, each with or
// without the distance. A true result has to be checked before the distance is used, because the
// ray through (1, 1) meets the triangle's plane, gets 25 written, and still misses the triangle.
TEST(MathRay3, Triangle) {
    // The order of the vertices decides which side is the front. Here (b - a) x (c - a) = (2, 0,
    // 0) x (1, 2, 0) = (0, 0, 4), which points the same way as n. Swapping two vertices would turn
    // the derived normal round and upset the culled cases of the overloads that work it out.
    const Vector3 a(-1, -1, 0), b(1, -1, 0), c(0, 1, 0), n(0, 0, 1);  // counter-clockwise about +Z
    const struct {
        Ray3 ray;
        bool cull, hit;
        float out;
    } cases[] = {
        {Ray3(Vector3(0, 0, 5), Vector3(0, 0, -5)), true, true, 25.0f},   // front face
        {Ray3(Vector3(0, 0, -5), Vector3(0, 0, 5)), true, false, -1.0f},  // back face culled
        {Ray3(Vector3(0, 0, -5), Vector3(0, 0, 5)), false, true, 25.0f},
        {Ray3(Vector3(0, 0, 5), Vector3(0, 0, 1)), true, false, -1.0f},   // stops short (quick rejection)
        {Ray3(Vector3(1, 1, 5), Vector3(1, 1, -5)), true, false, 25.0f},  // plane hit outside: output written
        {Ray3(Vector3(1, -1, 5), Vector3(1, -1, -5)), true, true, 25.0f}, // at a vertex
    };
    for (const auto& cs : cases) {
        float out = -1.0f;
        EXPECT_EQ(cs.ray.Intersect(a, b, c, n, out, cs.cull), cs.hit);
        EXPECT_FLOAT_EQ(out, cs.out);
        EXPECT_EQ(cs.ray.Intersect(a, b, c, n, cs.cull), cs.hit);
        float derived = -1.0f;
        EXPECT_EQ(cs.ray.Intersect(a, b, c, derived, cs.cull), cs.hit);  // normal from the vertices
        EXPECT_EQ(cs.ray.Intersect(a, b, c, cs.cull), cs.hit);
    }
    // A degenerate triangle never hits.
    EXPECT_FALSE(Ray3(Vector3(0, 0, 5), Vector3(0, 0, -5)).Intersect(a, a, c, false));
}

// The two shapes treat a miss differently. A box that the line never meets leaves the output
// alone, while a sphere sets it to Math_k_fMaxFloat. If the line does meet the shape but the
// segment ends first, both return false and still write the distance: from x = -5 to the surface
// at x = -1 is 4, so 16. Without a direction the box is missed even from inside, while the sphere
// reports a hit at distance 0.
TEST(MathRay3, BoxAndSphere) {
    const Box box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const Sphere sphere(Vector3(0, 0, 0), 1.0f);
    const struct {
        Ray3 ray;
        bool hitBox;
        float boxOut;
        bool hitSphere;
        float sphereOut;
    } cases[] = {
        {Ray3(Vector3(-5, 0, 0), Vector3(5, 0, 0)), true, 16.0f, true, 16.0f},
        {Ray3(Vector3(0, 0, 0), Vector3(5, 0, 0)), true, 0.0f, true, 0.0f},        // starts inside
        {Ray3(Vector3(-5, 0, 0), Vector3(-3, 0, 0)), false, 16.0f, false, 16.0f},  // ends before: output set
        {Ray3(Vector3(-5, 3, 0), Vector3(5, 3, 0)), false, -1.0f, false, Math_k_fMaxFloat},
        {Ray3(Vector3(-5, 1, 0), Vector3(5, 1, 0)), true, 16.0f, false, Math_k_fMaxFloat},  // grazes: box edge, sphere tangent
        {Ray3(Vector3(5, 0, 0), Vector3(10, 0, 0)), false, -1.0f, false, Math_k_fMaxFloat}, // pointing away
        {Ray3(Vector3(3, 3, 3), Vector3(3, 3, 3)), false, -1.0f, false, Math_k_fMaxFloat},  // no direction
        {Ray3(Vector3(0.5f, 0, 0), Vector3(0.5f, 0, 0)), false, -1.0f, true, 0.0f},        // no direction, inside
    };
    for (const auto& c : cases) {
        float out = -1.0f;
        EXPECT_EQ(c.ray.Intersect(box, out), c.hitBox) << c.ray.vStart.x << "," << c.ray.vStart.y;
        EXPECT_FLOAT_EQ(out, c.boxOut) << c.ray.vStart.x << "," << c.ray.vStart.y;
        // Set back to -1 so that the box's answer cannot stand in for the sphere's; in several
        // cases the two are equal.
        out = -1.0f;
        EXPECT_EQ(c.ray.Intersect(sphere, out), c.hitSphere) << c.ray.vStart.x << "," << c.ray.vStart.y;
        EXPECT_FLOAT_EQ(out, c.sphereOut) << c.ray.vStart.x << "," << c.ray.vStart.y;
        EXPECT_EQ(c.ray.Intersect(sphere), c.hitSphere);
    }
    // The hit point callers derive: S + unit(D) sqrt(output).
    const Ray3 diag(Vector3(-4, -4, 0), Vector3(4, 4, 0));
    float out;
    ASSERT_TRUE(diag.Intersect(box, out));
    // The output is squared, so the root has to be taken before it scales the unit direction. Here
    // the box is entered at (-1, -1, 0), 3 units along x and along y from the start, so the output
    // is 18 and the step is sqrt(18).
    const Vector3 hit = diag.vStart + diag.GetDirection().GetNormalized() * std::sqrt(out);
    EXPECT_TRUE(Near(hit, Vector3(-1, -1, 0), 1e-5f));
}

// The cylinder stands on the y axis from -1 to 1 with radius 0.5. The whole line through the two
// points is tested, unlike the segments above: the first ray ends at x = -4 and still hits. In the
// case that enters by the top cap, the line is at x = 0.4 when y = 1, within the radius, and
// reaches the side at x = 0.5 when y = 0.
TEST(MathRay3, Cylinder) {
    const Cylinder cyl(Vector3(0, -1, 0), Vector3(0, 1, 0), 0.5f);
    const struct {
        Ray3 ray;
        bool hit;
        const char* what;
    } cases[] = {
        {Ray3(Vector3(-5, 0, 0), Vector3(-4, 0, 0)), true, "the line, not the segment, crosses the side"},
        {Ray3(Vector3(-5, 2, 0), Vector3(5, 2, 0)), false, "above the top cap"},
        {Ray3(Vector3(-5, 0, 0.6f), Vector3(5, 0, 0.6f)), false, "beside it"},
        {Ray3(Vector3(0.2f, 100, 0), Vector3(0.2f, 99, 0)), true, "parallel to the axis, within the radius"},
        {Ray3(Vector3(0.6f, 100, 0), Vector3(0.6f, 99, 0)), false, "parallel to the axis, outside"},
        {Ray3(Vector3(0, 5, 0), Vector3(0.1f, 4, 0)), true, "in through the top cap, out through the side"},
        {Ray3(Vector3(-5, -4, 0), Vector3(5, 6, 0)), true, "diagonal through a cap and the side"},
        {Ray3(Vector3(-5, 2, 0), Vector3(5, 3, 0)), false, "diagonal above"},
        {Ray3(Vector3(0.1f, 0.2f, 0), Vector3(0.1f, 0.2f, 0)), true, "no direction, starting inside"},
        {Ray3(Vector3(3, 0, 0), Vector3(3, 0, 0)), false, "no direction, starting outside the radius"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ray.Intersect(cyl), c.hit) << c.what;
        float out = -1.0f;
        EXPECT_EQ(c.ray.Intersect(cyl, out), c.hit) << c.what;
        if (c.hit) {
            // On a hit the expected output is the squared distance of the start from the origin,
            // which is also the middle of this cylinder: a start at (-5, 0, 0) gives 25.
            EXPECT_FLOAT_EQ(out, c.ray.vStart.GetSquaredLength()) << c.what;
        }
    }
    // With equal end points there is no axis, so the cylinder is never hit, though this ray runs
    // straight through the point and the radius is 2.
    const Cylinder flat(Vector3(1, 1, 1), Vector3(1, 1, 1), 2.0f);
    EXPECT_FALSE(Ray3(Vector3(-5, 1, 1), Vector3(5, 1, 1)).Intersect(flat));
}

// A point is measured to the half-line from the start, with no stop at the end point. For (-2, 1,
// 0) the nearest place is the start itself, which gives 4 + 1 = 5.
TEST(MathRay3, DistancesToPointsAndLines) {
    const Ray3 ray(Vector3(0, 0, 0), Vector3(2, 0, 0));
    EXPECT_FLOAT_EQ(ray.SqrDistTo(Vector3(1, 3, 0)), 9.0f);
    EXPECT_FLOAT_EQ(ray.SqrDistTo(Vector3(-2, 1, 0)), 5.0f);  // behind: measured to S
    EXPECT_FLOAT_EQ(ray.SqrDistTo(Vector3(10, 1, 0)), 1.0f);  // beyond E: to the half-line

    float out = -1.0f;
    // True here means that a distance could be worked out, not that the lines meet. The output is
    // the squared gap between them.
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(5, 3, -1), Vector3(5, 3, 1)), out));
    EXPECT_FLOAT_EQ(out, 9.0f);  // skew lines 3 apart
    // Parallel directions have a zero cross product and so no single common normal to measure
    // along, which makes this a case of its own.
    EXPECT_TRUE(ray.Intersect(Ray3(Vector3(0, 0, 2), Vector3(1, 0, 2)), out));
    EXPECT_FLOAT_EQ(out, 4.0f);  // parallel lines 2 apart
    EXPECT_FALSE(Ray3(Vector3(1, 1, 1), Vector3(1, 1, 1)).Intersect(ray, out));
}

namespace {

// Camera at the origin looking down -Z; 45 degree half angle both ways, near 1, far 100.
Frustum MakeFrustum(const Matrix44& view = Matrix44()) {
    Matrix44 proj;
    // The angles are half angles, so at z = -10 the view reaches 10 units to each side. The cases
    // below place their points and boxes by that.
    proj.CreatePersp(Math_k_fPiBy4, Math_k_fPiBy4, 1.0f, 100.0f);
    Frustum f;
    f.Setup(view, proj);
    return f;
}

}  // namespace

// Each plane gets one point within the view and one just past that plane. At z = -10 the sides
// stand at 10, so 11 is outside.
TEST(MathFrustum, PlanesFromAPerspective) {
    const Frustum f = MakeFrustum();
    const struct {
        int index;
        Vector3 inside, outside;
    } cases[] = {
        {Frustum::kRight, Vector3(0, 0, -10), Vector3(11, 0, -10)},
        {Frustum::kLeft, Vector3(0, 0, -10), Vector3(-11, 0, -10)},
        {Frustum::kBottom, Vector3(0, 0, -10), Vector3(0, -11, -10)},
        {Frustum::kTop, Vector3(0, 0, -10), Vector3(0, 11, -10)},
        {Frustum::kFar, Vector3(0, 0, -99), Vector3(0, 0, -101)},
        {Frustum::kNear, Vector3(0, 0, -1.5f), Vector3(0, 0, -0.5f)},
    };
    for (const auto& c : cases) {
        const Plane& p = f.aPlanes[c.index];
        // Unit length matters beyond this test: a sphere is judged by comparing the plane's value
        // with its radius, which works only if that value is a true distance.
        EXPECT_NEAR(p.GetNormal().GetLength(), 1.0f, 1e-6f);
        EXPECT_GT(p.Evaluate(c.inside), 0.0f) << c.index;
        EXPECT_LT(p.Evaluate(c.outside), 0.0f) << c.index;
    }
    EXPECT_NEAR(f.aPlanes[Frustum::kNear].Evaluate(Vector3(0, 0, -1)), 0.0f, 1e-5f);
    // The bound is looser than for the near plane because an error in the normal grows with
    // distance: 1e-6 there becomes 1e-4 at z = -100.
    EXPECT_NEAR(f.aPlanes[Frustum::kFar].Evaluate(Vector3(0, 0, -100)), 0.0f, 1e-3f);
}

// The box round the whole view answers 1, since none of the planes has all its corners behind it.
// The one across the right plane starts at x = 8, inside the limit of 9 at its near face, and ends
// at 12, past the limit of 11 at its far one.
TEST(MathFrustum, CullsBoxes) {
    const Frustum f = MakeFrustum();
    const struct {
        Box box;
        int answer;
        const char* what;
    } cases[] = {
        {Box(Vector3(-1, -1, -11), Vector3(1, 1, -9)), 2, "in front"},
        {Box(Vector3(-1, -1, 9), Vector3(1, 1, 11)), 0, "behind the eye"},
        {Box(Vector3(-1, -1, -2), Vector3(1, 1, 0)), 1, "across the near plane"},
        {Box(Vector3(8, -1, -11), Vector3(12, 1, -9)), 1, "across the right plane"},
        {Box(Vector3(20, -1, -11), Vector3(22, 1, -9)), 0, "right of it"},
        {Box(Vector3(-1, 20, -11), Vector3(1, 22, -9)), 0, "above it"},
        {Box(Vector3(-1, -1, -150), Vector3(1, 1, -120)), 0, "beyond the far plane"},
        {Box(Vector3(-500, -500, -500), Vector3(500, 500, 500)), 1, "around it all"},
        {Box(Vector3(1, 1, -9), Vector3(-1, -1, -11)), 2, "in front, corners swapped"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.Intersect(c.box), c.answer) << c.what;

    // A camera placed at (0, 0, 50) looking down -Z sees the box at the origin.
    Matrix44 camera, view;
    camera.CreateTransfo(Vector3(0, 0, 50), Quaternion());
    // The view matrix takes world points into the camera's space, so it is the inverse of the
    // matrix that places the camera. World z = 0 becomes -50, between the near and far planes, and
    // the near plane stands at world z = 49.
    view.SetInverse(camera);
    const Frustum moved = MakeFrustum(view);
    EXPECT_EQ(moved.Intersect(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1))), 2);
    EXPECT_EQ(moved.Intersect(Box(Vector3(-1, -1, 47), Vector3(1, 1, 51))), 1);  // around the eye
    EXPECT_EQ(moved.Intersect(Box(Vector3(-1, -1, 49), Vector3(1, 1, 51))), 0);  // only its face on the near plane
}

TEST(MathFrustum, BoundaryContacts) {
    Frustum f;  // an axis-aligned slab set: x > 0 and five far planes
    f.aPlanes[0] = Plane(1, 0, 0, 0);
    // A plane with a zero normal evaluates to 100 everywhere, more than any radius used here, so
    // these five always count as inside and plane 0 alone settles the answer.
    for (int i = 1; i < 6; ++i) f.aPlanes[i] = Plane(0, 0, 0, 100);
    EXPECT_EQ(f.Intersect(Box(Vector3(-2, 0, 0), Vector3(0, 1, 1))), 0);  // one corner face on the plane
    EXPECT_EQ(f.Intersect(Box(Vector3(0, 0, 0), Vector3(2, 1, 1))), 1);   // face on it, rest inside
    EXPECT_EQ(f.Intersect(Box(Vector3(0.5f, 0, 0), Vector3(2, 1, 1))), 2);
    EXPECT_EQ(f.Intersect(Sphere(Vector3(3, 0, 0), 3.0f)), 1);   // tangent from inside
    EXPECT_EQ(f.Intersect(Sphere(Vector3(-3, 0, 0), 3.0f)), 0);  // tangent from outside
    EXPECT_EQ(f.Intersect(Sphere(Vector3(3.5f, 0, 0), 3.0f)), 2);
    EXPECT_EQ(f.Intersect(Sphere(Vector3(-2.5f, 0, 0), 3.0f)), 1);

    // A single corner on a diagonal plane: outside with the rest behind it,
    // crossing with the rest in front.
    f.aPlanes[0] = Plane(1, 1, 1, 0);
    EXPECT_EQ(f.Intersect(Box(Vector3(-2, -2, -2), Vector3(0, 0, 0))), 0);
    EXPECT_EQ(f.Intersect(Box(Vector3(0, 0, 0), Vector3(2, 2, 2))), 1);
}

// A cylinder in view answers 1 even when it lies wholly inside, as the first case does. The two
// lying across the view differ by their reach towards the camera's front: from z = 2 a radius of
// 1.5 gets to 0.5 and stays behind the near plane at -1, while from z = 0.5 a radius of 1.6 gets
// to -1.1.
TEST(MathFrustum, Cylinders) {
    const Frustum f = MakeFrustum();
    const struct {
        Cylinder cyl;
        int answer;
    } cases[] = {
        {Cylinder(Vector3(0, 0, -5), Vector3(0, 0, -10), 1.0f), 1},
        {Cylinder(Vector3(0, 0, 5), Vector3(0, 0, 10), 1.0f), 0},         // behind
        {Cylinder(Vector3(0, 0, 5), Vector3(0, 0, -5), 1.0f), 1},         // through the eye
        {Cylinder(Vector3(-20, 0, 2), Vector3(20, 0, 2), 1.5f), 0},       // lying behind the near plane
        {Cylinder(Vector3(-20, 0, 0.5f), Vector3(20, 0, 0.5f), 1.6f), 1}, // its side reaches past z = -1
        {Cylinder(Vector3(30, 0, -10), Vector3(30, 5, -10), 2.0f), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(f.Intersect(c.cyl), c.answer) << c.cyl.vPointA.x << "," << c.cyl.vPointA.z;
}

namespace {

// The tests as plainly stated: the eight corners plane by plane, the sphere's
// centre value against its radius.
int ReferenceBox(const Frustum& f, const Box& box) {
    const Vector3 c = box.GetCenter(), h = box.GetHalfExtents();
    int inside = 0;
    for (const Plane& p : f.aPlanes) {
        int positive = 0;
        for (int k = 0; k < 8; ++k) {
            // The three low bits of k pick the side on x, y and z, so k = 5 is the corner at +x,
            // -y, +z and the eight values cover all corners once.
            const Vector3 corner(k & 1 ? c.x + h.x : c.x - h.x, k & 2 ? c.y + h.y : c.y - h.y,
                                 k & 4 ? c.z + h.z : c.z - h.z);
            if (p.Evaluate(corner) > 0.0f) ++positive;
        }
        // One plane with no corner in front of it is enough to rule the box out. A corner exactly
        // on the plane has value 0 and counts as not in front.
        if (positive == 0) return 0;
        if (positive == 8) ++inside;
    }
    // The answer 1 also covers a box that lies outside past an edge of the view, when no single
    // plane has all of it behind.
    return inside == 6 ? 2 : 1;
}

// Relies on unit normals, so that the plane's value at the centre is a distance. With radius 3, a
// value of -3 is already outside, and a value of 3 is still crossing, because touching from within
// does not count as inside.
int ReferenceSphere(const Frustum& f, const Sphere& s) {
    int inside = 0;
    for (const Plane& p : f.aPlanes) {
        const float v = p.Evaluate(s.vCenter);
        if (v <= -s.fRadius) return 0;
        if (v > s.fRadius) ++inside;
    }
    return inside == 6 ? 2 : 1;
}

}  // namespace

TEST(MathFrustum, MatchesThePlaneByPlaneTests) {
    // The seed is fixed, so the same build meets the same cases again, and the two numbers printed
    // on a failure lead back to the one that broke.
    MathTest::Random rnd(17);
    for (int frustum = 0; frustum < 20; ++frustum) {
        Matrix44 proj, camera, view;
        // The ranges keep each projection valid: half angles stay below a right angle (about
        // 1.57), and the near distance of at most 2 stays below the far one of at least 20.
        proj.CreatePersp(rnd.Uniform(0.3f, 1.2f), rnd.Uniform(0.3f, 1.2f), rnd.Uniform(0.1f, 2.0f), rnd.Uniform(20, 200));
        camera.CreateTransfo(rnd.Vec(-20, 20), rnd.Rotation());
        view.SetInverse(camera);
        Frustum f;
        f.Setup(view, proj);
        for (int i = 0; i < 2000; ++i) {
            // Small integer-valued boxes land corners exactly on axis-aligned planes too.
            const bool snapped = i % 4 == 0;
            const Vector3 c = snapped ? Vector3(std::round(rnd.Uniform(-60, 60)), std::round(rnd.Uniform(-60, 60)),
                                                std::round(rnd.Uniform(-60, 60)))
                                      : rnd.Vec(-60, 60);
            const Vector3 h = snapped ? Vector3(1, 2, 1) : rnd.Vec(0, 15);
            const Box box(c - h, c + h);
            // An assert rather than an expect, so the first mismatch ends the test instead of
            // filling the log with thousands.
            ASSERT_EQ(f.Intersect(box), ReferenceBox(f, box)) << frustum << " " << i;
            const Sphere s(c, h.x);
            ASSERT_EQ(f.Intersect(s), ReferenceSphere(f, s)) << frustum << " " << i;
        }
    }
    // Contacts on hand-made planes, as in the boundary cases.
    Frustum slab;
    slab.aPlanes[0] = Plane(1, 0, 0, 0);
    for (int i = 1; i < 6; ++i) slab.aPlanes[i] = Plane(0, 0, 0, 100);
    // Some pairs are special: 0 and 0 make a flat box lying on the plane, which is outside, and
    // 0.5 with 0 gives the corners in reverse order, which must still answer 1.
    for (float x0 : {-2.0f, -1.0f, 0.0f, 0.5f})
        for (float x1 : {0.0f, 1.0f, 2.0f}) {
            const Box b(Vector3(x0, 0, 0), Vector3(x1, 1, 1));
            EXPECT_EQ(slab.Intersect(b), ReferenceBox(slab, b)) << x0 << " " << x1;
        }
}
