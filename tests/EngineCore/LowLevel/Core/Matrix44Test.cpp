/*
 * Checks the 4x4 matrix: products, inversion, vector transforms, building and taking apart
 * placements, projections and billboards. Vectors are rows multiplied from the left, so the
 * translation sits in row 3 and A * B applies B first. Most expectations are either small matrices
 * worked out by hand or a second route to the same result, such as transforming stepwise,
 * multiplying by the inverse or rebuilding from extracted parts. Exact comparisons are used where
 * a rule promises identical values, tolerances where rounding may differ. Random inputs come from
 * fixed seeds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Plane.h"

using namespace Tarvex::EngineCore;
using MathTest::Near;
using MathTest::SameRotation;

namespace {

// The list must hold 16 values, row by row: the copy reads the size of the whole matrix whatever
// the list's length.
Matrix44 FromRows(std::initializer_list<float> v) {
    Matrix44 m;
    std::memcpy(m.m, v.begin(), sizeof m.m);
    return m;
}

Matrix44 RandomGeneral(MathTest::Random& rnd) {
    Matrix44 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = rnd.Uniform(-1, 1) + (r == c ? 3.0f : 0.0f);
    return m;
}

}  // namespace

TEST(MathMatrix44, ProductAppliesTheArgumentFirst) {
    MathTest::Random rnd(1);
    for (int i = 0; i < 200; ++i) {
        const Matrix44 A = rnd.Placement(), B = rnd.Placement();
        const Vector3 p = rnd.Vec(-5, 5);
        const Vector3 viaProduct = (A * B).TransformVector34(p);
        const Vector3 stepwise = A.TransformVector34(B.TransformVector34(p));
        ASSERT_TRUE(Near(viaProduct, stepwise, 1e-3f)) << i;
        // A w other than 1 shows that the translation row is weighted by w, and that w itself is
        // carried through.
        const Vector4 h(p.x, p.y, p.z, 0.5f);
        const Vector4 a = (A * B).TransformVector44(h), b = A.TransformVector44(B.TransformVector44(h));
        ASSERT_TRUE(Near(Vector3(a.x, a.y, a.z), Vector3(b.x, b.y, b.z), 1e-3f));
        ASSERT_NEAR(a.w, b.w, 1e-4f);
    }
}

TEST(MathMatrix44, ProductMatchesTheFormulaAndAliases) {
    MathTest::Random rnd(2);
    const Matrix44 A = RandomGeneral(rnd), B = RandomGeneral(rnd);
    const Matrix44 P = A * B;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // With row vectors, applying B first means that B's rows run over A's columns. The
            // grouping matters: floating-point addition is not associative, so another order could
            // change the last bits and fail the exact comparison.
            const float expect = ((B.m[i][0] * A.m[0][j] + B.m[i][1] * A.m[1][j]) + B.m[i][2] * A.m[2][j]) +
                                 B.m[i][3] * A.m[3][j];
            EXPECT_EQ(P.m[i][j], expect) << i << "," << j;  // the SSE path sums in the same order
        }
    Matrix44 s;
    EXPECT_EQ(s.SetProduct(A, B), P);
    Matrix44 a = A;
    // The destination is also an operand, so SetProduct must not overwrite elements it still has
    // to read; the next case aliases the other operand.
    EXPECT_EQ(a.SetProduct(a, B), P);
    Matrix44 b = B;
    EXPECT_EQ(b.SetProduct(A, b), P);
}

TEST(MathMatrix44, ThousandRandomInversions) {
    MathTest::Random rnd(3);
    const Matrix44 identity;
    for (int i = 0; i < 1000; ++i) {
        // Odd rounds invert placements, even rounds general matrices with a free last column.
        const Matrix44 m = (i % 2) ? rnd.Placement() : RandomGeneral(rnd);
        Matrix44 inv;
        ASSERT_TRUE(inv.SetInverse(m)) << i;
        ASSERT_TRUE(Near(m * inv, identity, 1e-5f)) << i;
        ASSERT_TRUE(Near(inv * m, identity, 1e-5f)) << i;
    }
}

TEST(MathMatrix44, SingularInversionFailsWithoutChange) {
    const Matrix44 singular = FromRows({1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 7, 8, 0, 1});  // column 2 all zero
    Matrix44 m = singular;
    EXPECT_FALSE(m.Invert());
    EXPECT_EQ(m, singular);
    Matrix44 other;
    EXPECT_FALSE(other.SetInverse(singular));
    // On failure SetInverse leaves a copy of its source in the destination, not the destination's
    // earlier content.
    EXPECT_EQ(other, singular);
}

// The direct inverse of a placement without shear against the general one:
// close wherever it applies, the general path itself (same bits, the same
// answer) for zero, tiny, huge and non-finite scales.
TEST(MathMatrix44, OrthogonalInverseMatchesTheGeneralOne) {
    const Quaternion turn = Quaternion(0.3f, -0.2f, 0.5f, 0.7f).Normalize();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3 t;
        Quaternion q;
        Vector3 s;
        bool direct;  // false: handed to SetInverse
    } cases[] = {
        {"identity", Vector3(), Quaternion(), Vector3(1, 1, 1), true},
        {"translation", Vector3(5, -3, 2), Quaternion(), Vector3(1, 1, 1), true},
        {"far translation", Vector3(49999, 1, 96), Quaternion(), Vector3(1, 1, 1), true},
        {"turned", Vector3(-7, 0.5f, 12), turn, Vector3(1, 1, 1), true},
        {"turned, scaled", Vector3(-7, 0.5f, 12), turn, Vector3(2, 2, 2), true},
        {"negative scales", Vector3(1, 2, 3), turn, Vector3(-1, 2, -0.5f), true},
        {"wide scales", Vector3(300, -20, 4), turn, Vector3(1e-3f, 1, 1e3f), true},
        {"tiny scale", Vector3(0.25f, 0, -1), turn, Vector3(1e-4f, 1e-4f, 1e-4f), true},
        {"zero scale", Vector3(1, 2, 3), turn, Vector3(0, 1, 1), false},
        {"scale below the bound", Vector3(1, 2, 3), turn, Vector3(1e-13f, 1, 1), false},
        {"scale above the bound", Vector3(1, 2, 3), turn, Vector3(1, 1e13f, 1), false},
        {"non-finite rotation", Vector3(1, 2, 3), Quaternion(nan, 0, 0, 1), Vector3(1, 1, 1), false},
    };
    for (const Case& c : cases) {
        Matrix44 m;
        m.CreateTransfo(c.t, c.q, c.s);
        Matrix44 general, direct;
        const bool generalOk = general.SetInverse(m);
        // Both calls must agree on success as well, so a matrix the general inverse rejects is
        // rejected here too.
        EXPECT_EQ(direct.SetInverseOrthogonal(m), generalOk) << c.name;
        if (!c.direct) {
            // A byte comparison also works for NaN elements, which would compare unequal to
            // themselves as floats.
            EXPECT_EQ(std::memcmp(direct.m, general.m, sizeof direct.m), 0) << c.name;
            continue;
        }
        // After a failed inversion general would hold the source, and the comparison below would
        // mean nothing.
        ASSERT_TRUE(generalOk) << c.name;
        // Each element within float rounding of the general answer, on the
        // scale of its column (the translation row is a sum over that column;
        // the last column's scale is its 1).
        for (int col = 0; col < 4; ++col) {
            // Column k of the inverse carries 1 / scale k. For the scales 1e-3, 1 and 1e3 the
            // columns reach about 1000, 1 and 0.001, so one common tolerance would be too strict
            // for the first or too loose for the last.
            float scale = col == 3 ? 1.0f : 0.0f;
            for (int r = 0; r < 3 && col < 3; ++r) scale = std::max(scale, std::fabs(general.m[r][col]));
            for (int r = 0; r < 4; ++r) {
                // The translation row sums products with t, so its rounding error grows with |t|.
                // For t = (300, -20, 4) the factor is 325.
                const float tol = 4e-6f * std::max(scale * (r == 3 ? std::fabs(c.t.x) + std::fabs(c.t.y) +
                                                                           std::fabs(c.t.z) + 1.0f
                                                                     : 1.0f),
                                                   std::fabs(general.m[r][col]));
                EXPECT_NEAR(direct.m[r][col], general.m[r][col], tol) << c.name << " [" << r << "][" << col << "]";
            }
        }
    }
    // Its own source: the general path, which copies first.
    Matrix44 self;
    self.CreateTransfo(Vector3(1, 2, 3), turn, Vector3(2, 2, 2));
    Matrix44 expected;
    expected.SetInverse(self);
    EXPECT_TRUE(self.SetInverseOrthogonal(self));
    EXPECT_EQ(self, expected);
}

// Rotation and shear each have determinant 1 and the translation adds nothing, so the product of
// the scales is left. Exchanging two rows of the identity gives -1.
TEST(MathMatrix44, Determinant) {
    MathTest::Random rnd(4);
    for (int i = 0; i < 50; ++i) {
        const Vector3 s = rnd.Vec(0.5f, 2.0f);
        Matrix44 m;
        m.CreateTransfo(rnd.Vec(-5, 5), rnd.Rotation(), s, rnd.Vec(-0.5f, 0.5f));
        EXPECT_NEAR(m.Determinant44(), s.x * s.y * s.z, 1e-4f);
    }
    EXPECT_EQ(FromRows({1, 2, 0, 0, 3, 4, 0, 0, 5, 6, 0, 0, 7, 8, 0, 1}).Determinant44(), 0.0f);
    EXPECT_EQ(FromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}).Determinant44(), -1.0f);
}

TEST(MathMatrix44, VectorTransforms) {
    const Matrix44 m = FromRows({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1});
    // The 3x3 form leaves out the translation: 1+4+7, 2+5+8, 3+6+9. The 3x4 form then adds row 3,
    // (10, 11, 12).
    EXPECT_EQ(m.TransformVector33(Vector3(1, 1, 1)), Vector3(12, 15, 18));
    EXPECT_EQ(m.TransformVector34(Vector3(1, 1, 1)), Vector3(22, 26, 30));
    EXPECT_EQ(m.TransformVector44(Vector4(1, 0, 0, 2)), Vector4(21, 24, 27, 2));
    EXPECT_EQ(m.TransformVector44(Vector3(1, 1, 1)), Vector3(22, 26, 30));  // w = 1

    // w = 0 or NaN: returned undivided.
    const Matrix44 proj = FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0});
    EXPECT_EQ(proj.TransformVector44(Vector3(2, 3, 0)), Vector3(2, 3, 0));
    EXPECT_EQ(proj.TransformVector44(Vector3(2, 4, -2)), Vector3(1, 2, -1));
}

TEST(MathMatrix44, BatchTransformsWalkStrides) {
    struct Vertex {
        Vector3 pos;
        float uv[2];
    };
    const Matrix44 m = FromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1});
    Vertex src[3] = {{Vector3(1, 0, 0), {9, 9}}, {Vector3(0, 1, 0), {9, 9}}, {Vector3(0, 0, 1), {9, 9}}};
    Vector3 out[3];
    // The strides are in bytes and separate for source and destination: here the source steps over
    // the uvs and the output is packed.
    m.BatchTransformVector34(3, src, sizeof(Vertex), out, sizeof(Vector3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], m.TransformVector34(src[i].pos));
    m.BatchTransformVector33(3, src, sizeof(Vertex), out, sizeof(Vector3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], m.TransformVector33(src[i].pos));
    // In place over the interleaved array; the uvs stay untouched.
    m.BatchTransformVector44(3, src, sizeof(Vertex), src, sizeof(Vertex));
    EXPECT_EQ(src[0].pos, Vector3(5, 7, 7));
    EXPECT_EQ(src[2].uv[0], 9.0f);
    // With a count of 0 the null pointers must not be read.
    m.BatchTransformVector34(0, nullptr, 0, nullptr, 0);
}

TEST(MathMatrix44, CreateTransfoRotationRules) {
    const Matrix44 identity;
    Matrix44 m;
    // A quaternion and its negative are the same rotation, so w = -1 has to give the exact
    // identity. The next case is off by rounding and must snap to it as well.
    EXPECT_EQ(m.CreateTransfo(Vector3(), Quaternion(0, 0, 0, -1)), identity);
    EXPECT_EQ(m.CreateTransfo(Vector3(), Quaternion(1e-7f, 0, 0, 1.0000005f)), identity);
    m.CreateTransfo(Vector3(1, 2, 3), Quaternion());
    EXPECT_EQ(m.GetRow3(3), Vector3(1, 2, 3));
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);

    Quaternion q(0.2f, -0.5f, 0.1f, 0.6f);
    Matrix44 a, b;
    // A quaternion that is not of unit length must give the rotation of its normalised form,
    // without scaling the matrix.
    a.CreateTransfo(Vector3(), q * 2.5f);
    b.CreateTransfo(Vector3(), Quaternion(q).Normalize());
    EXPECT_TRUE(Near(a, b, 1e-6f));

    // Uniform and per-axis scales skip components within 1e-6 of 1.
    a.CreateTransfo(Vector3(), q, 2.0f);
    b.CreateTransfo(Vector3(), q, Vector3(2, 2, 2));
    EXPECT_EQ(a, b);
    // Scale component k multiplies row k. 1.0000001 counts as 1, so row 0 keeps its exact values
    // while row 1 is tripled.
    a.CreateTransfo(Vector3(), q, Vector3(1.0000001f, 3, 1));
    b.CreateTransfo(Vector3(), q);
    EXPECT_EQ(a.GetRow3(0), b.GetRow3(0));
    EXPECT_EQ(a.GetRow3(1), b.GetRow3(1) * 3.0f);
}

TEST(MathMatrix44, CreateTransfoOrderIsScaleShearRotationTranslation) {
    const Vector3 t(1, -2, 3), s(2, 3, 0.5f), h(0.3f, -0.2f, 0.4f);
    const Quaternion q = Quaternion().SetAxisAngle(Vector3(1, 1, 0), 0.8f);
    Matrix44 m;
    m.CreateTransfo(t, q, s, h);
    const Vector3 p(0.7f, -1.1f, 2.3f);
    // Applies the steps by hand. The shear of y by z comes first, since x is then sheared by the
    // new y. The scaled point (1.4, -3.3, 1.15) gets y = -2.84 and then x = 1.4 - 0.852 - 0.23 =
    // 0.318; the old y would give 0.18.
    Vector3 v = p.Scale(s);
    v.y += h.z * v.z;
    v.x += h.x * v.y + h.y * v.z;
    Matrix44 r;
    r.CreateTransfo(t, q);
    EXPECT_TRUE(Near(m.TransformVector34(p), r.TransformVector34(v), 1e-5f));
}

TEST(MathMatrix44, RotatePrependsTheTurn) {
    const Quaternion q = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.5f);
    const Quaternion r = Quaternion().SetAxisAngle(Vector3(1, 0, 0), 1.2f);
    Matrix44 m, expect;
    m.CreateTransfo(Vector3(4, 5, 6), r).Rotate(q);
    // In a quaternion product the left operand turns first, the reverse of the matrix product.
    // Rotate(q) therefore turns by q before the rotation already present, and the translation
    // stays (4, 5, 6).
    expect.CreateTransfo(Vector3(4, 5, 6), q * r);
    EXPECT_TRUE(Near(m, expect, 1e-6f));
    Matrix44 same;
    same.CreateTransfo(Vector3(4, 5, 6), r);
    const Matrix44 before = same;
    EXPECT_EQ(same.Rotate(Quaternion(0, 0, 0, -1)), before);
}

// The scales are drawn positive because a negative one could not be told from a turn: extraction
// returns an equivalent set of parts, as the mirror test shows. The rotation is compared up to
// sign for the same kind of reason.
TEST(MathMatrix44, ExtractTransfoReturnsTheParts) {
    MathTest::Random rnd(6);
    for (int i = 0; i < 500; ++i) {
        const Vector3 t = rnd.Vec(-10, 10), s = rnd.Vec(0.5f, 2.0f), h = rnd.Vec(-0.5f, 0.5f);
        const Quaternion q = rnd.Rotation();
        Matrix44 m;
        m.CreateTransfo(t, q, s, h);
        Vector3 t2, s2, h2;
        Quaternion q2;
        ASSERT_TRUE(m.ExtractTransfo(t2, q2, s2, h2));
        ASSERT_TRUE(Near(t2, t, 1e-5f)) << i;
        ASSERT_TRUE(Near(s2, s, 1e-4f)) << i;
        ASSERT_TRUE(Near(h2, h, 1e-4f)) << i;
        ASSERT_TRUE(SameRotation(q2, q, 1e-5f)) << i;
        Matrix44 rebuilt;
        ASSERT_TRUE(Near(rebuilt.CreateTransfo(t2, q2, s2, h2), m, 1e-4f)) << i;
    }
}

TEST(MathMatrix44, ExtractTransfoOfAMirror) {
    const Quaternion q = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.6f);
    Matrix44 m;
    m.CreateTransfo(Vector3(1, 2, 3), q, Vector3(-1, 1, 1));
    Vector3 t, s, h;
    Quaternion r;
    ASSERT_TRUE(m.ExtractTransfo(t, r, s, h));
    // A rotation cannot hold a reflection, so extraction negates all three scales. Scaling by (-1,
    // 1, 1) equals scaling by (-1, -1, -1) followed by a half turn about X, which flips y and z
    // back.
    EXPECT_TRUE(Near(s, Vector3(-1, -1, -1), 1e-6f));
    EXPECT_TRUE(Near(h, Vector3(), 1e-6f));
    // A half turn about X, then the built-in rotation.
    EXPECT_TRUE(SameRotation(r, Quaternion(1, 0, 0, 0) * q, 1e-6f));
    Matrix44 rebuilt;
    EXPECT_TRUE(Near(rebuilt.CreateTransfo(t, r, s, h), m, 1e-6f));

    Matrix44 flat = m;
    // A corner element this close to zero makes extraction return false.
    flat.m[3][3] = 1e-7f;
    EXPECT_FALSE(flat.ExtractTransfo(t, r, s, h));
}

TEST(MathMatrix44, Projections) {
    Matrix44 p, tile;
    p.CreatePersp(0.6f, 0.5f, 1.0f, 100.0f);
    EXPECT_EQ(tile.CreatePerspTile(0.6f, 0.5f, 1.0f, 100.0f, 0, 0, 1, 1), p);
    // These two elements make w = -z, so the view direction is -Z and the division by w shrinks
    // distant points.
    EXPECT_EQ(p.m[2][3], -1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    // Near maps to -1, far to +1; the top edge at the near plane to y = 1.
    const float top = std::tan(0.5f);
    EXPECT_NEAR(p.TransformVector44(Vector3(0, 0, -1)).z, -1.0f, 1e-5f);
    EXPECT_NEAR(p.TransformVector44(Vector3(0, 0, -100)).z, 1.0f, 1e-5f);
    EXPECT_NEAR(p.TransformVector44(Vector3(0, top, -1)).y, 1.0f, 1e-5f);
    // The half width is the half height times 0.5 / 0.6, about 0.455, and not tan(0.6), about
    // 0.684.
    EXPECT_NEAR(p.TransformVector44(Vector3(top * 0.5f / 0.6f, 0, -1)).x, 1.0f, 1e-5f);

    // The right half tile maps the frustum's centre line to its left edge.
    tile.CreatePerspTile(0.6f, 0.5f, 1.0f, 100.0f, 0.5f, 0, 1, 1);
    // The tile covers 0.5 to 1 across, so the middle of the full view becomes its left border, at
    // whatever depth in front of the eye.
    EXPECT_NEAR(tile.TransformVector44(Vector3(0, 0, -5)).x, -1.0f, 1e-5f);

    Matrix44 o;
    o.CreateOrtho(Vector2(-2, -1), Vector2(2, 3), 1, 11);
    EXPECT_TRUE(Near(o.TransformVector34(Vector3(2, 3, -11)), Vector3(1, 1, 1), 1e-6f));
    EXPECT_TRUE(Near(o.TransformVector34(Vector3(-2, -1, -1)), Vector3(-1, -1, -1), 1e-6f));
    // The width and the depth range are both zero here; the affected elements must become 0
    // instead of infinite.
    o.CreateOrtho(Vector2(1, -1), Vector2(1, 3), 5, 5);
    EXPECT_EQ(o.m[0][0], 0.0f);
    EXPECT_EQ(o.m[3][0], 0.0f);
    EXPECT_EQ(o.m[2][2], 0.0f);
    // Negative and positive zero compare equal, so the sign of the depth element needs its own
    // check.
    EXPECT_TRUE(std::signbit(o.m[2][2]));
    EXPECT_EQ(o.m[3][2], 0.0f);
    EXPECT_EQ(o.m[3][3], 1.0f);
}

TEST(MathMatrix44, ObliqueCorrection) {
    // With an identity projection the plane reaches column 2 directly, so the scaling and sign
    // rules can be read off. In the third case (0.5, 0, 4, 8) is divided by 4 to (0.125, 0, 1, 2),
    // and then w loses 1.
    const Matrix44 identity;
    const struct {
        Plane plane;
        float column[4];
    } cases[] = {
        {Plane(1, 2, 0, 3), {1, 2, 0, 2}},       // |z| below 1e-6: no scaling
        {Plane(0, 0, -2, 4), {0, 0, 1, -1}},     // scaled by 1/2, w - 1, negated
        {Plane(0.5f, 0, 4, 8), {0.125f, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        Matrix44 m;
        m.CreateOblique(identity, c.plane);
        for (int r = 0; r < 4; ++r) EXPECT_FLOAT_EQ(m.m[r][2], c.column[r]) << r;
        EXPECT_EQ(m.GetRow3(0), Vector3(1, 0, c.column[0]));
    }
    // With a real projection, points of the user plane land on the near plane.
    Matrix44 proj;
    proj.CreatePersp(0.7f, 0.7f, 1.0f, 50.0f);
    const Plane plane(0.2f, 0.1f, -1.0f, -4.0f);  // facing away from the eye, about z = -4
    Matrix44 correction;
    correction.CreateOblique(proj, plane);
    // The product applies the projection first and the correction after it.
    const Matrix44 oblique = correction * proj;
    for (const Vector3& p : {Vector3(0, 0, -4), Vector3(1, 0, -3.8f), Vector3(0, 2, -3.8f)}) {
        // Confirms that the sample point really lies on the plane, for example 0.2 + 3.8 - 4 = 0
        // for (1, 0, -3.8).
        ASSERT_NEAR(plane.Evaluate(p), 0.0f, 1e-6f);
        EXPECT_NEAR(oblique.TransformVector44(p).z, -1.0f, 1e-4f);
    }
}

TEST(MathMatrix44, PlacementsAndBillboards) {
    Matrix44 m;
    // The result places an object at the eye and turns it to the target; it is not a view matrix,
    // so row 3 is the eye itself. Row 0 is up cross forward: (0, 1, 0) x (0, 0, -1) = (-1, 0, 0).
    m.CreateLookAt(Vector3(1, 2, 3), Vector3(1, 2, -7), Vector3(0, 1, 0));
    EXPECT_TRUE(Near(m.GetRow3(2), Vector3(0, 0, -1), 1e-6f));  // +Z at the target
    EXPECT_TRUE(Near(m.GetRow3(1), Vector3(0, 1, 0), 1e-6f));
    EXPECT_TRUE(Near(m.GetRow3(0), Vector3(-1, 0, 0), 1e-6f));
    EXPECT_EQ(m.GetRow3(3), Vector3(1, 2, 3));

    Matrix44 a, b;
    a.CreatePointBillboardTransfo(Vector3(0, 0, -5), Vector3(), Vector3(0, 1, 0), Vector3(2, 2, 2));
    b.CreatePointBillboardTransfo(Vector3(0, 0, -5), Vector3(), Vector3(0, 1, 0), 2.0f);
    // A single factor must give exactly what the same factor on three axes gives.
    EXPECT_EQ(a, b);
    EXPECT_TRUE(Near(a.GetRow3(2), Vector3(0, 0, -2), 1e-6f));  // away from the eye, scaled

    a.CreateAxisBillboardTransfo(Vector3(3, 0, 0), Vector3(), Vector3(0, 1, 0), Vector3(1.5f, 1.5f, 1.5f));
    b.CreateAxisBillboardTransfo(Vector3(3, 0, 0), Vector3(), Vector3(0, 1, 0), 1.5f);
    EXPECT_EQ(a, b);
    // The billboard turns about this axis, so row 1 keeps its direction and takes just the scale;
    // the position in row 3 is not scaled.
    EXPECT_TRUE(Near(a.GetRow3(1), Vector3(0, 1.5f, 0), 1e-6f));  // the axis as passed
    EXPECT_EQ(a.GetRow3(3), Vector3(3, 0, 0));
}
