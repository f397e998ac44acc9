/*
 * Builds rotations from three axes, a view direction, an axis with an angle or two kinds of Euler
 * angles, reads the angles back and blends two rotations. The setters overwrite all four
 * components and return the object, so nothing of the old value survives. They agree with the
 * getters through one sign convention, the rows of R(q) that RawRows writes out; a sign or product
 * order changed in one place has to change in its partner too. SetLookingAlong ends in SetAxis,
 * and GetYawPitchRoll calls SetYawPitchRoll to isolate the roll.
 */
#include "EngineCore/LowLevel/Core/Quaternion.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// acos over [-1, 1]: rounding can push a cosine built from a unit quaternion a
// hair beyond 1, which would turn a perfectly good angle into NaN.
inline float ClampedAcos(float c) {
    if (!(c >= -1.0f)) return Math_k_fPi;  // NaN lands here too
    if (c > 1.0f) return 0.0f;
    return std::acos(c);
}

// Axis 0, 1 or 2 picks X, Y or Z; the result has unit length up to rounding.
inline Quaternion AxisTurn(int axis, float angle) {
    const float h = angle * 0.5f;
    const float s = std::sin(h), c = std::cos(h);
    return Quaternion(axis == 0 ? s : 0.0f, axis == 1 ? s : 0.0f, axis == 2 ? s : 0.0f, c);
}

// The sine and cosine of half the angle. A zero half angle (of either sign)
// needs no library call: its sine is that same zero and its cosine 1, exactly
// what the library answers. Scripts mostly turn about one axis at a time, and
// the sine and cosine cost more than the rest of SetAngles.
inline void HalfAngleSinCos(float angle, float& s, float& c) {
    const float h = angle * 0.5f;
    if (h == 0.0f) {
        s = h;
        c = 1.0f;
        return;
    }
    s = std::sin(h);
    c = std::cos(h);
}

// Rows of R(q) without the division by |q|^2 (the form GetYawPitchRoll reads).
inline void RawRows(const Quaternion& q, Vector3& X, Vector3& Y, Vector3& Z) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    X = Vector3(x * x + w * w - z * z - y * y, 2.0f * (x * y - z * w), 2.0f * (x * z + y * w));
    Y = Vector3(2.0f * (x * y + z * w), w * w + y * y - x * x - z * z, 2.0f * (y * z - x * w));
    Z = Vector3(2.0f * (x * z - y * w), 2.0f * (y * z + x * w), w * w + z * z - y * y - x * x);
}

}  // namespace

// One component comes from a square root over the diagonal, the others from sums or differences of
// mirrored entries divided by it. The axes must be orthonormal and right-handed, since nothing
// here corrects them.
Quaternion& Quaternion::SetAxis(const Vector3& X, const Vector3& Y, const Vector3& Z) {
    // M[r][c] is component r of axis c: the transpose of the row matrix.
    const float M[3][3] = {{X.x, Y.x, Z.x}, {X.y, Y.y, Z.y}, {X.z, Y.z, Z.z}};
    const float tr = X.x + Y.y + Z.z;
    // For orthonormal axes the trace is 4w² - 1, so a positive one means |w| is above one half and
    // can be divided by.
    if (tr > 0.0f) {
        const float s = std::sqrt(tr + 1.0f);
        w = s * 0.5f;
        const float t = 0.5f / s;
        x = (Z.y - Y.z) * t;
        y = (X.z - Z.x) * t;
        z = (Y.x - X.y) * t;
        return *this;
    }
    // Otherwise the largest diagonal entry picks the component to root, which keeps s away from
    // zero. X = (1, 0, 0), Y = (0, -1, 0), Z = (0, 0, -1) has trace -1, so i = 0, s = 2 and the
    // result is (1, 0, 0, 0), a half turn about X.
    int i = X.x < Y.y ? 1 : 0;
    if (Z.z > M[i][i]) i = 2;
    const int j = (i + 1) % 3, k = (j + 1) % 3;
    const float s = std::sqrt(M[i][i] - (M[j][j] + M[k][k]) + 1.0f);
    float v[3];
    v[i] = s * 0.5f;
    const float t = 0.5f / s;
    w = (M[j][k] - M[k][j]) * t;
    v[j] = (M[j][i] + M[i][j]) * t;
    v[k] = (M[k][i] + M[i][k]) * t;
    x = v[0];
    y = v[1];
    z = v[2];
    return *this;
}

Quaternion& Quaternion::SetLookingAlong(const Vector3& look) {
    Vector3 back = -look;
    back.Normalize();
    if (back.GetSquaredLength() == 0.0f) {
        x = y = z = 0.0f;
        w = 1.0f;
        return *this;
    }
    Vector3 side = Vector3(0, 1, 0).Cross(back);
    side.Normalize();
    if (side.GetSquaredLength() == 0.0f) side = Vector3(1, 0, 0);
    // This cross product order keeps the set right-handed: looking straight down, back is (0, 1,
    // 0), side is (1, 0, 0) and the Y axis becomes (0, 0, -1).
    return SetAxis(side, back.Cross(side), back);
}

Quaternion& Quaternion::SetAxisAngle(const Vector3& axis, float angle) {
    const float n = axis.GetSquaredLength();
    if (n > Math_k_fEps) {
        const float h = angle * 0.5f;
        float s = std::sin(h);
        // Folds the axis normalisation into s: for (0, 2, 0), n is 4 and s is halved, so y still
        // becomes sin(h).
        if (std::fabs(n - 1.0f) >= Math_k_fEps) s /= std::sqrt(n);
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
        w = std::cos(h);
    } else {
        *this = Quaternion();
    }
    return *this;
}

bool Quaternion::GetAxisAngle(Vector3& axis, float& angle) const {
    if (std::fabs(w - 1.0f) >= Math_k_fEps) {
        const float c = (w >= -1.0f) ? (w <= 1.0f ? w : 1.0f) : -1.0f;  // NaN clamps to -1
        const float a = std::acos(c);
        angle = 2.0f * a;
        // The vector part of a unit quaternion has length sin(a), so k gives the axis unit length.
        const float k = 1.0f / std::sin(a);
        axis = Vector3(x * k, y * k, z * k);
        return true;
    }
    angle = 0.0f;
    // The axis is read here before it is written, so the caller must pass an initialised one; a
    // long enough axis is kept.
    if (axis.GetLength() < Math_k_fEps) axis = Vector3(0.0f, 1.0f, 0.0f);
    return false;
}

Quaternion& Quaternion::SetAngles(float ax, float ay, float az) {
    float sx, cx, sy, cy, sz, cz;
    HalfAngleSinCos(ax, sx, cx);
    HalfAngleSinCos(ay, sy, cy);
    HalfAngleSinCos(az, sz, cz);
    // The product qY * qZ * qX multiplied out. GetAngles depends on these signs: they make x * y +
    // z * w half the sine of az.
    w = cx * cy * cz - sx * sy * sz;
    x = sx * cy * cz + cx * sy * sz;
    y = cx * sy * cz + sx * cy * sz;
    z = cx * cy * sz - sx * sy * cz;
    return *this;
}

bool Quaternion::GetAngles(Vector3& out) const {
    const float test = x * y + z * w;
    const float unit = ((y * y + x * x) + z * z) + w * w;
    // Beyond asin(0.998), about 86.4 degrees of Z, X and Y turn about nearly the same axis. X is
    // then reported as 0, Z as exactly 90 degrees, and Y takes both: SetAngles with X 30, Y 20, Z
    // 90 degrees reads back as 0, 50, 90.
    if (test > 0.499f * unit) {
        out = Vector3(0.0f, static_cast<float>(2.0 * std::atan2(double(x), double(w))), Math_k_fPiBy2);
    } else if (test < -0.499f * unit) {
        out = Vector3(0.0f, static_cast<float>(-2.0 * std::atan2(double(x), double(w))), -Math_k_fPiBy2);
    } else {
        out.x = static_cast<float>(
            std::atan2(double(2.0f * (w * x - y * z)), double(-x * x + y * y - z * z + w * w)));
        out.y = static_cast<float>(
            std::atan2(double(2.0f * (w * y - x * z)), double(x * x - y * y - z * z + w * w)));
        // The pole branches keep this argument within ±0.998, so asin needs no clamp. Only this
        // angle needs the division by unit, as atan2 ignores a common scale.
        out.z = std::asin(2.0f * test / unit);
    }
    return true;
}

Quaternion& Quaternion::SetYawPitchRoll(float yaw, float pitch, float roll) {
    Quaternion q = AxisTurn(1, yaw);
    // Multiplying on the left makes the new turn apply before those already in q.
    if (std::fabs(pitch) >= Math_k_fEps) q = AxisTurn(0, pitch) * q;
    if (std::fabs(roll) >= Math_k_fEps) q = AxisTurn(2, roll) * q;
    *this = q;
    return *this;
}

// Expects a unit quaternion, because the rows are not divided by |q|². Yaw and pitch come from the
// Z row, roll from what remains.
bool Quaternion::GetYawPitchRoll(float& yaw, float& pitch, float& roll) const {
    Vector3 X, Y, Z;
    RawRows(*this, X, Y, Z);
    // The negated test also sends NaN here.
    if (!(Y.y >= 0.0f)) {
        yaw = pitch = roll = 0.0f;
        return true;
    }
    Vector3 n(Z.x, 0.0f, Z.z);
    n.Normalize();
    float yw = ClampedAcos(n.x) - Math_k_fPiBy2;
    // acos covers only half the circle, and the sign of n.z picks the other half. A yaw of 120
    // degrees gives n.x = -0.866 and yw = 60; n.z is -0.5, so the result is 180 - 60 = 120.
    if (n.z <= 0.0f) yw = yw > 0.0f ? Math_k_fPi - yw : -Math_k_fPi - yw;
    yaw = yw;
    pitch = Math_k_fPiBy2 - ClampedAcos(Z.y);
    Quaternion t;
    t.SetYawPitchRoll(yaw, pitch, 0.0f);
    Vector3 tX, tY, tZ;
    RawRows(t, tX, tY, tZ);
    // The X row leans against the unrolled Y axis by -sin(roll), hence the quarter turn taken off.
    roll = ClampedAcos(X.Dot(tY)) - Math_k_fPiBy2;
    return true;
}

Quaternion Quaternion::Blend(const Quaternion& from, const Quaternion& to, float t) {
    Quaternion q = to;
    float c = from.Dot(q);
    // q and -q are the same rotation; the flip takes the shorter way round.
    if (c < 0.0f) {
        q = -q;
        c = -c;
    }
    float k0 = 1.0f - t, k1 = t;
    // Also keeps a dot product rounded above 1 away from acos, and a zero st out of the divisions.
    // At c = 0.5 and t = 0.5, theta is 60 degrees and both weights are 0.577.
    if (1.0f - c > 1e-6f) {
        const float theta = std::acos(c);
        const float st = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / st;
        k1 = std::sin(t * theta) / st;
    }
    return from * k0 + q * k1;
}

// Covers 36 values per axis, 46656 rotations and 139968 comparisons. The result is true whatever
// the error count; the log carries the findings.
bool Quaternion::TestValidity() {
    const float kDegToRad = Math_k_fDegreesToRadians;
    const float kRadToDeg = Math_k_fRadiansToDegrees;
    int errors = 0, comparisons = 0;
    for (int ix = -170; ix <= 180; ix += 10) {
        for (int iy = -170; iy <= 180; iy += 10) {
            for (int iz = -170; iz <= 180; iz += 10) {
                const float in[3] = {ix * kDegToRad, iy * kDegToRad, iz * kDegToRad};
                Quaternion q;
                q.SetAngles(in[0], in[1], in[2]);
                q.Normalize();
                Vector3 out;
                q.GetAngles(out);
                const float got[3] = {out.x, out.y, out.z};
                static const char* const kFormats[3] = {"X Error : %f", "Y Error : %f", "Z Error : %f"};
                for (int c = 0; c < 3; ++c) {
                    ++comparisons;
                    // Compares angles, not rotations: a Z of 120 degrees reads back within ±90 and
                    // counts as an error.
                    const float diff = (got[c] - in[c]) * kRadToDeg;
                    if (std::fabs(diff) > 1.0f) {
                        Log::MessageF(Log::kDebug, kFormats[c], double(diff));
                        ++errors;
                    }
                }
            }
        }
    }
    Log::MessageF(Log::kDebug, "Errors : %d/%d ", errors, comparisons);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
