#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Core/MathTestHelpers.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"

using namespace Tarvex::EngineCore;
using MathTest::Near;
using MathTest::SameRotation;

namespace {

constexpr float kDeg = 0.017453292f;

Vector3 Apply(const Quaternion& q, const Vector3& v) {
    Matrix44 m;
    return m.CreateTransfo(Vector3(), q).TransformVector33(v);
}

std::vector<std::string> gLines;
void Collect(int32_t, const char* text) { gLines.push_back(text); }

}  // namespace

TEST(MathVector, NormalizeZeroRules) {
    const struct {
        Vector3 in, out;
    } cases[] = {
        {Vector3(0, 0, 0), Vector3(0, 0, 0)},
        {Vector3(1e-5f, 0, 0), Vector3(0, 0, 0)},  // squared length 1e-10 is not above 1e-10
        {Vector3(3, 0, 4), Vector3(0.6f, 0, 0.8f)},
    };
    for (const auto& c : cases) {
        Vector3 v = c.in;
        EXPECT_TRUE(Near(v.Normalize(), c.out, 1e-7f));
    }
    Quaternion zero(0, 0, 0, 0);
    EXPECT_EQ(zero.Normalize(), Quaternion(0, 0, 0, 0));
    Quaternion two(0, 0, 0, 2);
    EXPECT_EQ(two.Normalize(), Quaternion(0, 0, 0, 1));
}

TEST(MathQuaternion, AxisAngle) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0.0005f, 0, 0), 1.0f);  // squared length 2.5e-7 < 1e-6
    EXPECT_EQ(q, Quaternion());

    q.SetAxisAngle(Vector3(0, 1, 0), 1.0f);  // unit axis: sin taken as is
    EXPECT_EQ(q.y, std::sin(0.5f));
    EXPECT_EQ(q.w, std::cos(0.5f));

    q.SetAxisAngle(Vector3(0, 0, 2), 1.0f);  // long axis divided by its length
    EXPECT_FLOAT_EQ(q.z, std::sin(0.5f));

    Vector3 axis;
    float angle = -1.0f;
    ASSERT_TRUE(q.GetAxisAngle(axis, angle));
    EXPECT_FLOAT_EQ(angle, 1.0f);
    EXPECT_TRUE(Near(axis, Vector3(0, 0, 1), 1e-5f));

    // Identity: false, angle 0, a short axis becomes (0, 1, 0), a long one stays.
    Quaternion id;
    axis = Vector3(0, 0, 1e-7f);
    EXPECT_FALSE(id.GetAxisAngle(axis, angle));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(axis, Vector3(0, 1, 0));
    axis = Vector3(5, 0, 0);
    EXPECT_FALSE(id.GetAxisAngle(axis, angle));
    EXPECT_EQ(axis, Vector3(5, 0, 0));
}

TEST(MathQuaternion, SenseOfTheMatrixAndOfTransformVector) {
    const float a = 0.7f;
    Quaternion q;
    q.SetAngles(a, 0, 0);
    EXPECT_TRUE(Near(Apply(q, Vector3(0, 1, 0)), Vector3(0, std::cos(a), -std::sin(a)), 1e-6f));
    EXPECT_TRUE(Near(q.TransformVector(Vector3(0, 1, 0)), Vector3(0, std::cos(a), std::sin(a)), 1e-6f));
    // p * R(q) is TransformVector by the conjugate, and by (x, y, z, -w).
    const Vector3 v(0.3f, -1.2f, 2.0f);
    EXPECT_TRUE(Near(Apply(q, v), q.GetConjugate().TransformVector(v), 1e-5f));
    EXPECT_TRUE(Near(Apply(q, v), q.GetNegatedW().TransformVector(v), 1e-5f));
}

TEST(MathQuaternion, ProductAppliesLeftFirst) {
    MathTest::Random rnd(11);
    for (int i = 0; i < 50; ++i) {
        const Quaternion a = rnd.Rotation(), b = rnd.Rotation();
        const Vector3 v = rnd.Vec(-3, 3);
        EXPECT_TRUE(Near(Apply(a * b, v), Apply(b, Apply(a, v)), 1e-4f));
    }
    // A non-unit quaternion still gives an exact rotation (division by |q|^2)...
    Quaternion q(0.1f, 0.4f, -0.3f, 0.8f);
    Quaternion u = q;
    u.Normalize();
    EXPECT_TRUE(Near(Apply(q * 3.0f, Vector3(1, 2, 3)), Apply(u, Vector3(1, 2, 3)), 1e-5f));
    // ...while TransformVector also scales by |q|^2.
    EXPECT_TRUE(Near((u * 2.0f).TransformVector(Vector3(1, 0, 0)), u.TransformVector(Vector3(1, 0, 0)) * 4.0f, 1e-5f));
}

TEST(MathQuaternion, SetAxisInvertsTheRows) {
    MathTest::Random rnd(5);
    for (int i = 0; i < 200; ++i) {
        const Quaternion q = rnd.Rotation();
        Matrix44 m;
        m.CreateTransfo(Vector3(), q);
        Quaternion back;
        back.SetAxis(m.GetRow3(0), m.GetRow3(1), m.GetRow3(2));
        EXPECT_TRUE(SameRotation(back, q, 1e-5f)) << i;
    }
    // Every branch of the trace test: half turns about each axis.
    const Quaternion halfTurns[] = {Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0)};
    for (const Quaternion& q : halfTurns) {
        Matrix44 m;
        m.CreateTransfo(Vector3(), q);
        Quaternion back;
        back.SetAxis(m.GetRow3(0), m.GetRow3(1), m.GetRow3(2));
        EXPECT_TRUE(SameRotation(back, q, 1e-6f));
    }
}

TEST(MathQuaternion, LookingAlongTurnsForwardOntoTheLook) {
    const Vector3 looks[] = {Vector3(0, 0, -1), Vector3(1, 0, 0), Vector3(3, 4, -5), Vector3(-2, -1, 0.5f),
                             Vector3(0, -1, 0), Vector3(0, 2, 0)};
    for (const Vector3& look : looks) {
        Quaternion q;
        q.SetLookingAlong(look);
        Vector3 want = look;
        want.Normalize();
        // R(q) has the camera's axes as its rows: it takes the look onto -Z,
        // and the world's up to a vector with no sideways part (no roll).
        const Vector3 local = q.TransformVector(want);
        const Vector3 up = q.TransformVector(Vector3(0, 1, 0));
        EXPECT_NEAR((local - Vector3(0, 0, -1)).GetLength(), 0.0f, 1e-5f) << look.x << " " << look.y << " " << look.z;
        EXPECT_NEAR(up.x, 0.0f, 1e-5f) << "no roll";
        EXPECT_GE(up.y, -1e-5f) << "up stays up";
    }
    Quaternion q;
    q.SetLookingAlong(Vector3(0, 0, 0));
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
}

TEST(MathQuaternion, EulerAnglesRoundTripAwayFromThePoles) {
    MathTest::Random rnd(3);
    for (int i = 0; i < 2000; ++i) {
        const Vector3 in(rnd.Uniform(-179, 179) * kDeg, rnd.Uniform(-179, 179) * kDeg, rnd.Uniform(-85, 85) * kDeg);
        Quaternion q;
        q.SetAngles(in.x, in.y, in.z);
        Vector3 out;
        ASSERT_TRUE(q.GetAngles(out));
        ASSERT_TRUE(Near(out, in, 2e-3f)) << i;
    }
    // SetAngles is qY * qZ * qX.
    const Quaternion composed = Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.4f) *
                                Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.3f) *
                                Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.2f);
    EXPECT_TRUE(SameRotation(Quaternion().SetAngles(0.2f, 0.4f, 0.3f), composed, 1e-6f));
}

// Angles of zero skip the sine and cosine: the result is bit for bit the
// product of the three half-angle turns computed in full, the sign of every
// zero component included (a -0 angle turns by -0).
TEST(MathQuaternion, EulerAnglesWithZeroComponentsAreExact) {
    const float cases[][3] = {
        {0.0f, 0.0f, 0.0f},       {-0.0f, -0.0f, -0.0f}, {-0.0f, -1.0f * kDeg, -0.0f},
        {0.0f, 1.0f * kDeg, 0.0f}, {0.3f, -0.0f, 0.0f},   {0.0f, 0.0f, -0.7f},
        {0.2f, 0.0f, -0.4f},      {1e-45f, 0.0f, 0.5f},  {0.2f, 0.4f, 0.3f},
    };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return u;
    };
    for (const auto& a : cases) {
        const float sx = std::sin(a[0] * 0.5f), cx = std::cos(a[0] * 0.5f);
        const float sy = std::sin(a[1] * 0.5f), cy = std::cos(a[1] * 0.5f);
        const float sz = std::sin(a[2] * 0.5f), cz = std::cos(a[2] * 0.5f);
        const float want[4] = {sx * cy * cz + cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                               cx * cy * cz - sx * sy * sz};
        const Quaternion q = Quaternion().SetAngles(a[0], a[1], a[2]);
        const float got[4] = {q.x, q.y, q.z, q.w};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(bits(got[c]), bits(want[c])) << a[0] << " " << a[1] << " " << a[2] << " component " << c;
    }
}

TEST(MathQuaternion, EulerAnglesAtThePoles) {
    for (float az : {90.0f * kDeg, -90.0f * kDeg}) {
        Quaternion q;
        q.SetAngles(0.5f, 0.3f, az);
        Vector3 out;
        q.GetAngles(out);
        EXPECT_EQ(out.x, 0.0f);
        EXPECT_FLOAT_EQ(out.z, az > 0 ? Math_k_fPiBy2 : -Math_k_fPiBy2);
        // The Y angle carries the whole turn: rebuilding gives the same rotation.
        EXPECT_TRUE(SameRotation(Quaternion().SetAngles(out.x, out.y, out.z), q, 1e-5f));
    }
}

TEST(MathQuaternion, YawPitchRollRoundTrip) {
    MathTest::Random rnd(8);
    for (int i = 0; i < 2000; ++i) {
        const float yaw = rnd.Uniform(-179, 179) * kDeg;
        const float pitch = rnd.Uniform(-80, 80) * kDeg;
        const float roll = rnd.Uniform(-80, 80) * kDeg;
        Quaternion q;
        q.SetYawPitchRoll(yaw, pitch, roll);
        float y, p, r;
        ASSERT_TRUE(q.GetYawPitchRoll(y, p, r));
        ASSERT_NEAR(y, yaw, 2e-3f) << i;
        ASSERT_NEAR(p, pitch, 2e-3f) << i;
        ASSERT_NEAR(r, roll, 2e-3f) << i;
    }
    // The identity reads back exactly as zeros, never NaN.
    float y = 1, p = 1, r = 1;
    Quaternion().GetYawPitchRoll(y, p, r);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(r, 0.0f);
    // Through the matrix: roll applies first, then pitch, then yaw.
    Quaternion q;
    q.SetYawPitchRoll(0.3f, 0.2f, 0.1f);
    const Quaternion composed = Quaternion().SetAxisAngle(Vector3(0, 0, 1), 0.1f) *
                                Quaternion().SetAxisAngle(Vector3(1, 0, 0), 0.2f) *
                                Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.3f);
    EXPECT_TRUE(SameRotation(q, composed, 1e-6f));
}

TEST(MathQuaternion, YawPitchRollOfADownwardYIsZero) {
    const Quaternion downward[] = {
        Quaternion().SetAxisAngle(Vector3(1, 0, 0), 2.0f),
        Quaternion().SetAxisAngle(Vector3(0, 0, 1), -2.5f),
        Quaternion(1, 0, 0, 0),
    };
    for (const Quaternion& q : downward) {
        float y = 1, p = 1, r = 1;
        EXPECT_TRUE(q.GetYawPitchRoll(y, p, r));
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(p, 0.0f);
        EXPECT_EQ(r, 0.0f);
    }
}

TEST(MathQuaternion, NearPoleReadBackStaysFinite) {
    // Rounding pushes the cosines a hair beyond 1; the angles must stay numbers.
    for (float pitch = 89.0f; pitch <= 90.0f; pitch += 0.05f) {
        Quaternion q;
        q.SetYawPitchRoll(0.4f, pitch * kDeg, 0.0f);
        float y, p, r;
        q.GetYawPitchRoll(y, p, r);
        EXPECT_FALSE(std::isnan(y) || std::isnan(p) || std::isnan(r)) << pitch;
    }
}

TEST(MathQuaternion, TestValidityReportsItsComparisons) {
    gLines.clear();
    Log::SetMessageCallback(Collect);
    EXPECT_TRUE(Quaternion::TestValidity());
    Log::SetMessageCallback(nullptr);
    ASSERT_FALSE(gLines.empty());
    const std::string& last = gLines.back();
    EXPECT_EQ(last.rfind("Errors : ", 0), 0u) << last;
    EXPECT_NE(last.find("/139968 "), std::string::npos) << last;  // 36^3 combinations, 3 each
}

namespace {

// The product and q v q* written out one component at a time, the way they
// are defined: the engine's versions must give these bits for every input.
Quaternion PlainProduct(const Quaternion& a, const Quaternion& b) {
    return Quaternion(a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
                      a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x),
                      a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z));
}

Vector3 PlainTransformVector(const Quaternion& q, const Vector3& v) {
    const Vector3 u(q.x, q.y, q.z);
    const float uv = u.x * v.x + u.y * v.y + u.z * v.z;
    const Vector3 c(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    const Vector3 pv(v.x * q.w + c.x, v.y * q.w + c.y, v.z * q.w + c.z);
    const Vector3 d(pv.y * u.z - pv.z * u.y, pv.z * u.x - pv.x * u.z, pv.x * u.y - pv.y * u.x);
    return Vector3(u.x * uv + pv.x * q.w - d.x, u.y * uv + pv.y * q.w - d.y, u.z * uv + pv.z * q.w - d.z);
}

// Equal bits, or NaN on both sides (which NaN an operation passes on is the compiler's choice).
bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

}  // namespace

TEST(MathQuaternion, ProductAndTransformVectorGiveTheBitsOfTheirDefinition) {
    const float inf = INFINITY;
    // Zeros of both signs, units, rounding-prone fractions, huge, tiny and infinite values.
    const float values[] = {0.0f,  -0.0f,   1.0f,     -1.0f,  0.5f,   0.1f,     -0.3333333f, 0.7071068f,
                            1e-3f, 1e-40f, -2.5e-39f, 3.4e38f, -1e30f, 123.456f, inf,         -inf};
    const int n = int(sizeof values / sizeof values[0]);
    uint32_t seed = 12345;
    auto pick = [&] {
        seed = seed * 1664525u + 1013904223u;
        return values[(seed >> 16) % uint32_t(n)];
    };
    for (int i = 0; i < 20000; ++i) {
        const Quaternion a(pick(), pick(), pick(), pick()), b(pick(), pick(), pick(), pick());
        const Vector3 v(pick(), pick(), pick());
        const Quaternion p = a * b, e = PlainProduct(a, b);
        ASSERT_TRUE(SameBits(p.x, e.x) && SameBits(p.y, e.y) && SameBits(p.z, e.z) && SameBits(p.w, e.w))
            << i << ": " << p.x << " " << p.y << " " << p.z << " " << p.w;
        const Vector3 t = a.TransformVector(v), et = PlainTransformVector(a, v);
        ASSERT_TRUE(SameBits(t.x, et.x) && SameBits(t.y, et.y) && SameBits(t.z, et.z))
            << i << ": " << t.x << " " << t.y << " " << t.z;
        const Vector3 c = a.TransformVectorByConjugate(v), ec = PlainTransformVector(a.GetConjugate(), v);
        ASSERT_TRUE(SameBits(c.x, ec.x) && SameBits(c.y, ec.y) && SameBits(c.z, ec.z))
            << i << ": " << c.x << " " << c.y << " " << c.z;
    }
    // Turns of everyday sizes, as rotations and moves use them.
    for (int i = 0; i < 2000; ++i) {
        Quaternion a, b;
        a.SetAngles(float(i) * 0.37f, float(i % 17) * -0.11f, float(i % 5) * 0.9f);
        b.SetAngles(0.0f, float(i) * 0.013f, 0.0f);
        const Vector3 v(0.0f, 0.0f, 0.01f * float(i));
        const Quaternion p = a * b, e = PlainProduct(a, b);
        EXPECT_EQ(0, std::memcmp(&p, &e, sizeof p)) << i;
        const Vector3 t = a.GetConjugate().TransformVector(v), et = PlainTransformVector(a.GetConjugate(), v);
        EXPECT_EQ(0, std::memcmp(&t, &et, sizeof t)) << i;
        const Vector3 c = a.TransformVectorByConjugate(v);
        EXPECT_EQ(0, std::memcmp(&c, &et, sizeof c)) << i;
    }
}
