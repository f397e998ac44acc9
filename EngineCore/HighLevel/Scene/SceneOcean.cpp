/*
 * Simulates a sea surface on the CPU and keeps the vertex, index and texel arrays that a renderer
 * copies. Create draws a random wave spectrum once and lays out a flat grid; Update then turns the
 * spectrum to the current time, transforms it into heights and derives normals or colours from
 * those heights. The stages hand data on through aCurrent and aPositions, so their order in Update
 * matters. The grid sits around vOrigin, which is the camera position snapped to whole units, and
 * the point queries interpolate the results of the last Update. Save and Load carry the settings
 * alone, so a loaded ocean needs Create before it can move.
 */
#include "EngineCore/HighLevel/Scene/SceneOcean.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "Platform/Random/PlatformRandom.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// The sine approximation of the spectrum update, good on [-pi, pi].
inline float ApproxSin(float x) {
    // A parabola through 0, pi/2 and pi, which the next line bends closer to the sine. For x =
    // pi/6 it gives 0.5556, and the correction 0.225 * (0.3086 - 0.5556) brings that to 0.5.
    // Outside [-pi, pi] the parabola runs away, so callers must wrap their angles first.
    const float y = 1.2732395f * x - 0.40528473f * x * std::fabs(x);
    return y + 0.225f * (y * std::fabs(y) - y);
}
// One-sided on purpose of its inputs: UpdateSpectrum passes pi/2 plus or minus an angle in [-pi,
// pi], which lies in [-pi/2, 3pi/2] and can leave the range at the upper end alone.
inline float Wrap(float x) { return x > kPi ? x - kTwoPi : x; }

// Vectors shorter than about 1e-5, and those holding NaN, fail the comparison and give the default
// vector instead of a division by nearly zero.
inline Vector3 SafeNormalized(const Vector3& v) {
    const float n = v.GetSquaredLength();
    return n > 1e-10f ? v / std::sqrt(n) : Vector3();
}

// A byte from a value meant for 0 .. 255; NaN gives `nan`.
inline uint8_t ClampByte(float v, uint8_t nan) {
    // NaN differs from itself. It has to be caught here, since it would pass both range tests
    // below and converting it to an integer is undefined.
    if (v != v) return nan;
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v);
}

// x mod n in 0 .. n - 1 for any finite x (floor modulus in 64 bits); 0 for an
// infinite or NaN x, which a denormal unit size gives (its inverse is infinite).
inline uint32_t FloorMod(double x, uint32_t n) {
    if (!std::isfinite(x)) return 0;
    // Reducing in double first keeps the integer conversion in range however large x is. fmod
    // takes the sign of x, hence the correction below: x = -3 with n = 8 gives -3, then 5.
    const double m = std::fmod(std::trunc(x), double(n));
    int64_t r = int64_t(m);
    if (r < 0) r += n;
    return uint32_t(r);
}

// Empties the array and gives it exactly count elements. The limit is tested before the cast to 32
// bits, which would otherwise wrap a huge count to a small one. False means the array must not be
// indexed.
template <typename T>
bool Fill(Array<T, kMemTagDefault>& a, size_t count) {
    a.RemoveAll(true);
    if (count > 0xFFFFFFF0u) return false;
    return a.AddEmpty(uint32_t(count), true) != a.kInvalidIndex;
}

}  // namespace

// ---------------------------------------------------------------------------
// Spectrum helpers

float SceneOcean::GaussianRandom() {
    // Marsaglia's polar method: points are drawn in the square from -1 to 1 until one falls inside
    // the unit circle, then scaled into a normal deviate. s = 0 is rejected because of the
    // logarithm and the division. With u = 0.6 and v = 0, s is 0.36 and the result about 1.43.
    float u, v, s;
    do {
        u = float(Platform::PlatformRandom::Next()) * (1.0f / 1073741824.0f) - 1.0f;
        v = float(Platform::PlatformRandom::Next()) * (1.0f / 1073741824.0f) - 1.0f;
        s = u * u + v * v;
    } while (s >= 1.0f || s == 0.0f);
    return u * std::sqrt(-2.0f * std::log(s) / s);
}

// Phillips wave spectrum: energy falls with the fourth power of the wave number, is damped for
// waves too long for the wind, and peaks along the wind's direction. 0.10193679 is 1 / 9.81, so
// wind speed squared times it is the longest wave scale the wind sustains.
float SceneOcean::PhillipsSpectrum(const Vector2& k, const Vector2& wind, float power, float amplitude) {
    const float kl = std::sqrt(k.x * k.x + k.y * k.y);
    // Covers the zero wave vector at the centre of the spectrum, where k4 would divide by zero.
    if (kl < 0.1f) return 0.0f;
    const float wl = std::sqrt(wind.x * wind.x + wind.y * wind.y);
    if (!(wl >= 1e-6f)) return 0.0f;  // no wind: a flat sea
    const float lk = (wl * wl * 0.10193679f) * kl;
    // The cosine between wave and wind, negated. Create's power of 2 removes the sign; a
    // fractional power would give NaN for a negative c, and an odd one a negative energy that
    // Create could not take the root of.
    const float c = -(k.x * wind.x + k.y * wind.y) / (kl * wl);
    const double k4 = double(kl) * kl * kl * kl;
    return float(double(amplitude) * std::exp(-1.0 / (double(lk) * lk)) / k4 * std::pow(double(c), double(power)));
}

// ---------------------------------------------------------------------------
// Life

void SceneOcean::Destroy() {
    // Runs on a new object too, from Create and the destructor, so the pointers are nulled and a
    // second call finds nothing left to free.
    TVX_DELETE(pHeights);
    TVX_DELETE(pSlopeX);
    TVX_DELETE(pSlopeZ);
    pHeights = pSlopeX = pSlopeZ = nullptr;
    for (auto* a : {&aInitial, &aCurrent, &aSlopeX, &aSlopeZ}) a->RemoveAll(true);
    aOmega.RemoveAll(true);
    aTexels.RemoveAll(true);
    aPositions.RemoveAll(true);
    aTexCoords.RemoveAll(true);
    aNormals.RemoveAll(true);
    aColors.RemoveAll(true);
    aIndices.RemoveAll(true);
    bExists = false;
}

bool SceneOcean::Create(uint16_t n, float unit, float tiling, bool programPath) {
    // The old ocean goes before the arguments are checked, so a refused call also ends with no
    // ocean. The size and tiling settings are overwritten once the checks pass, and keep the new
    // values even if memory runs out later.
    Destroy();
    // A power of two shares no bit with its predecessor: 128 & 127 is 0, while 96 & 95 is 64 and
    // is refused.
    if (n == 0 || n > kMaxGridSize || (n & (n - 1)) != 0) {
        Log::WarningF(Log::kRendering, "Ocean : refusing a grid size of %u (a power of two up to %u)", unsigned(n),
                      unsigned(kMaxGridSize));
        return false;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(unit > 0.0f) || !std::isfinite(unit) || !(tiling > 0.0f) || !std::isfinite(tiling)) {
        Log::WarningF(Log::kRendering, "Ocean : refusing a unit size of %g and a tiling of %g", double(unit),
                      double(tiling));
        return false;
    }
    iGridSize = n;
    fUnitSize = unit;
    fWavesTiling = tiling;
    const size_t cells = size_t(n) * n;
    pHeights = TVX_NEW(IFFTransform, kMemTagDefault);
    if (!pHeights || !Fill(aInitial, cells) || !Fill(aCurrent, cells) || !Fill(aOmega, cells) ||
        !pHeights->Initialize(n)) {
        Destroy();
        return false;
    }

    // Wave vectors are centred on cell (half, half): for n = 128 the indices run from -64 to 63
    // steps. With a tiling of 4 one step is 2 pi / 4, about 1.571.
    const float step = (1.0f / tiling) * kTwoPi;
    const int32_t half = n / 2;
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < n; ++j) {
            const Vector2 k(float(i - half) * step, float(j - half) * step);
            // vWind is read here and nowhere in Update, so a change of wind shows after the next
            // Create.
            const float s = std::sqrt(PhillipsSpectrum(k, vWind, 2.0f, 1.0f) * 0.5f);
            const float g1 = GaussianRandom();
            const float g2 = GaussianRandom();
            const size_t e = size_t(i) * n + j;
            aInitial[uint32_t(e)] = Vector2(g2 * s, g1 * s);
            // Deep-water dispersion: the angular speed is the root of gravity times wave number.
            // At |k| = 1.571 it is about 3.93, so short waves turn faster than long ones.
            aOmega[uint32_t(e)] = std::sqrt(9.81f * std::sqrt(k.x * k.x + k.y * k.y));
        }

    // The grid: unit spacing in the centre half, doubled in the outer
    // quarters, the outermost ring far out towards the horizon.
    if (!Fill(aPositions, cells) || !Fill(aTexCoords, cells) ||
        !(programPath ? Fill(aNormals, cells) : Fill(aColors, cells)) ||
        !Fill(aIndices, size_t(n - 1) * (n - 1) * 6)) {
        Destroy();
        return false;
    }
    // h is a multiple of one half and exact in float, so the equality tests in e do hit the first
    // and last vertex. For n = 128, h is 63.5 and q is 31.75.
    const float h = float(n - 1) / 2.0f, q = float(n - 1) / 4.0f;
    auto e = [h](float t) { return t == -h ? -50000.0f : t == h ? 50000.0f : t; };
    // Beyond q the distance from q is doubled, which joins the centre without a gap since 2q - q =
    // q. With n = 128, t = 40.5 becomes 49.25 and the edge, 63.5, becomes 99968.25.
    auto p = [q, &e](float t) {
        const float et = e(t);
        if (std::fabs(t) <= q) return et;
        return et > 0.0f ? 2.0f * et - q : 2.0f * et + q;
    };
    for (uint32_t b = 0; b < n; ++b)
        for (uint32_t a = 0; a < n; ++a) {
            const float ta = float(a) - h, tb = float(b) - h;
            const uint32_t v = a * n + b;
            aPositions[v] = Vector3(unit * p(ta), 0.0f, unit * p(tb));
            aTexCoords[v] = Vector2(e(tb) / float(n - 1), e(ta) / float(n - 1));
            if (programPath)
                aNormals[v] = Vector3(0.0f, 1.0f, 0.0f);
            else
                aColors[v] = 0xFFFFFFFFu;
        }
    uint32_t k = 0;
    for (uint32_t b = 0; b + 1 < n; ++b)
        for (uint32_t a = 0; a + 1 < n; ++a) {
            const uint32_t base = a * n + b;
            // Two triangles share the diagonal from base to base + n + 1. For n = 128 the first
            // cell gives 0, 1, 129 and 129, 128, 0. k ends at the element count reserved above.
            for (uint32_t index : {base, base + 1, base + n + 1, base + n + 1, base + n, base}) aIndices[k++] = index;
        }

    bProgramPath = programPath;
    if (programPath) {
        // The normal map is optional, so a failure in this block does not make Create fail.
        // Pointers and texels are cleared together because UpdateNormalMap and GetNormalMapTexels
        // test them to find out whether there is a map.
        pSlopeX = TVX_NEW(IFFTransform, kMemTagDefault);
        pSlopeZ = TVX_NEW(IFFTransform, kMemTagDefault);
        if (!pSlopeX || !pSlopeZ || !Fill(aSlopeX, cells) || !Fill(aSlopeZ, cells) || !Fill(aTexels, cells * 4) ||
            !pSlopeX->Initialize(n) || !pSlopeZ->Initialize(n)) {
            // The ocean stays, without a normal map.
            TVX_DELETE(pSlopeX);
            TVX_DELETE(pSlopeZ);
            pSlopeX = pSlopeZ = nullptr;
            aSlopeX.RemoveAll(true);
            aSlopeZ.RemoveAll(true);
            aTexels.RemoveAll(true);
        } else {
            // UpdateNormalMap writes three bytes of each texel; the fourth keeps the 255 set here.
            std::memset(aTexels.GetItems(), 255, aTexels.GetCount());
        }
    }
    bExists = true;
    return true;
}

// ---------------------------------------------------------------------------
// Update

void SceneOcean::Update(float dt, const Vector3* camera, const Quaternion* rotation) {
    if (!bExists) return;
    // Time advances before the camera tests, so the waves go on while there is no usable camera
    // and resume at the right phase.
    fTime += dt * fWavesFrequency;
    if (!camera) return;
    if (!std::isfinite(camera->x) || !std::isfinite(camera->y) || !std::isfinite(camera->z)) return;
    // fmod rounds towards zero: with a unit of 1, 10.7 snaps to 10 and -10.7 to -10. vOrigin.y is
    // the mean height and stays as set.
    vOrigin.x = float(double(camera->x) - std::fmod(double(camera->x), double(fUnitSize)));
    vOrigin.z = float(double(camera->z) - std::fmod(double(camera->z), double(fUnitSize)));
    UpdateSpectrum();
    UpdateHeights(*camera);
    UpdateNormalMap();
    UpdateInteriorVertices(*camera, rotation);
}

void SceneOcean::UpdateSpectrum() {
    const uint32_t n = iGridSize;
    const Vector2* h0 = aInitial.GetItems();
    Vector2* h = aCurrent.GetItems();
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t e = i * n + j;
            const Vector2& a = h0[e];
            // The cell mirrored through the middle of the array: for n = 128, (0, 0) pairs with
            // (127, 127).
            const Vector2& m = h0[(n - 1 - i) * n + (n - 1 - j)];
            // The product is reduced in double, so that the phase stays fine after a long running
            // time. The next two lines bring it into [-pi, pi] for ApproxSin; 4.0 becomes -2.283.
            float theta = float(std::fmod(double(fTime) * double(aOmega[e]), 6.2831854820251465));
            if (theta < -kPi) theta += kTwoPi;
            if (theta > kPi) theta -= kTwoPi;
            const float c = ApproxSin(Wrap(theta + kPi / 2.0f)), sn = ApproxSin(theta);
            const float c2 = ApproxSin(Wrap(kPi / 2.0f - theta)), s2 = ApproxSin(-theta);
            // In complex terms a * exp(i theta) + conj(m) * exp(-i theta), one wave running each
            // way. Cosines come from the sine shifted by pi/2. Everything starts from aInitial, so
            // errors do not build up from update to update.
            h[e] = Vector2(c * a.x - sn * a.y + c2 * m.x + s2 * m.y, sn * a.x + c * a.y + s2 * m.x - c2 * m.y);
        }
}

void SceneOcean::UpdateHeights(const Vector3& camera) {
    // A failed transform leaves the previous heights in place.
    if (!pHeights->SetSource(aCurrent.GetItems()) || !pHeights->Execute() || !pHeights->Normalize(0.0f)) return;
    const uint32_t n = iGridSize;
    const float length = float(n) * fUnitSize * 0.75f;
    const float f = std::fabs(length) < 1e-6f ? 0.0f : 1.0f / length;
    // The shift that holds the waves still in the world while the grid moves: when the origin
    // advances one unit, vertex a reads the row vertex a + 1 read before. With n = 128, a unit of
    // 1 and vOrigin.x = 130, ox is 2 and vertex 127 reads row 1.
    const uint32_t ox = FloorMod(double((1.0f / fUnitSize) * vOrigin.x), n);
    const uint32_t oz = FloorMod(double((1.0f / fUnitSize) * vOrigin.z), n);
    const Vector3 d = camera - vOrigin;
    const float* data = pHeights->GetData();
    for (uint32_t a = 0; a < n; ++a)
        for (uint32_t b = 0; b < n; ++b) {
            Vector3& p = aPositions[a * n + b];
            const float sample = data[((ox + a) % n) * n + ((oz + b) % n)];
            const float dx = d.x - p.x, dz = d.z - p.z;
            const float r = std::sqrt(dx * dx + d.y * d.y + dz * dz);
            // Waves flatten with distance from the camera and vanish at three quarters of the
            // nominal grid width. With n = 128 and a unit of 1 that is 96; at r = 48 and amplitude
            // 2 the factor is 1, and a sample of 0.8 lifts the vertex by 0.3.
            const float fade = std::fmax(0.0f, 1.0f - r * f) * fWavesAmplitude;
            p.y = (sample - 0.5f) * fade;
        }
}

void SceneOcean::UpdateNormalMap() {
    if (!pSlopeX || !pSlopeZ || aTexels.IsEmpty()) return;
    const uint32_t n = iGridSize;
    const float kappa = (1.0f / float(n)) * kTwoPi;
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t e = i * n + j;
            // aCurrent must already hold this update's spectrum, so UpdateSpectrum has to run
            // first.
            const Vector2& h = aCurrent[e];
            const float kx = (float(i) - float(n / 2)) * kappa, kz = (float(j) - float(n / 2)) * kappa;
            aSlopeX[e] = Vector2(kx * h.x, -kx * h.y);
            aSlopeZ[e] = Vector2(kz * h.x, -kz * h.y);
        }
    if (!pSlopeX->SetSource(aSlopeX.GetItems()) || !pSlopeX->Execute() || !pSlopeZ->SetSource(aSlopeZ.GetItems()) ||
        !pSlopeZ->Execute())
        return;
    const float* sxs = pSlopeX->GetData();
    const float* szs = pSlopeZ->GetData();
    uint8_t* t = aTexels.GetItems();
    for (size_t e = 0, count = size_t(n) * n; e < count; ++e, t += 4) {
        float sx = sxs[e], sz = szs[e];
        // The third component of the unscaled normal is 1. If a slope is NaN the test below fails,
        // and the texel becomes 128, 128, 128.
        const float l2 = sz * sz + sx * sx + 1.0f;
        float w = 0.0f;
        if (l2 > 1e-10f)
            w = 1.0f / std::sqrt(l2);
        else
            sx = sz = 0.0f;
        // Maps -1 .. 1 to 1 .. 255. A level surface gives 128, 128, 255; slopes of sx = 1 and sz =
        // 0 give w = 0.707 and the bytes 128, 217, 217.
        t[0] = ClampByte(std::trunc(sz * w * 127.0f + 128.0f), 128);
        t[1] = ClampByte(std::trunc(sx * w * 127.0f + 128.0f), 128);
        t[2] = ClampByte(std::trunc(w * 127.0f + 128.0f), 128);
    }
}

void SceneOcean::UpdateInteriorVertices(const Vector3& camera, const Quaternion* rotation) {
    const uint32_t n = iGridSize;
    if (n < 3) return;
    Vector3 view(0.0f, 0.0f, 1.0f);
    if (rotation) {
        const Quaternion& r = *rotation;
        view = Vector3(2 * (r.x * r.z - r.w * r.y), 2 * (r.y * r.z + r.w * r.x),
                       r.w * r.w + r.z * r.z - r.x * r.x - r.y * r.y);
    }
    const float g = std::fabs(fSurfaceColorMaxDistance) < 1e-6f ? 0.0f : 1.0f / fSurfaceColorMaxDistance;
    const Vector3 d = camera - vOrigin;
    const uint32_t fog = iUnderwaterFogColor & 0xFFFFFF00u;
    // The border is left out because the differences below read both neighbours in each direction.
    // Border vertices keep the upright normal or the white colour from Create.
    for (uint32_t a = 1; a + 1 < n; ++a)
        for (uint32_t b = 1; b + 1 < n; ++b) {
            const uint32_t v = a * n + b;
            const Vector3 e1 = SafeNormalized(aPositions[v + n] - aPositions[v - n]);
            const Vector3 e2 = SafeNormalized(aPositions[v + 1] - aPositions[v - 1]);
            // e1 runs along x and e2 along z, so this order makes the normal point up: (0, 1, 0)
            // on a level sea.
            const Vector3 normal = e2.Cross(e1);
            if (bProgramPath) {
                aNormals[v] = normal;
                continue;
            }
            const double fresnel =
                std::pow(1.0 - double(view.Dot(normal)), double(fFresnelPower)) + double(fFresnelBias);
            const float fr = float(fresnel < 0.0 ? 0.0 : fresnel > 1.0 ? 1.0 : fresnel);
            const Vector3& p = aPositions[v];
            const float dx = d.x - p.x, dz = d.z - p.z;
            float dist = std::sqrt(dx * dx + d.y * d.y + dz * dz) * g;
            dist = dist < 0.0f ? 0.0f : dist > 1.0f ? 1.0f : dist;
            // The low byte is the opacity, the sum of the view-angle term and the distance term.
            // With the default settings, a dot product of 0.5 gives 0.1039; a vertex 250 away adds
            // 0.25, which makes byte 90, and the fog colour 0x405060FF turns into 0x4050605A.
            aColors[v] = fog | ClampByte(std::trunc(std::fmin(fr + dist, 1.0f) * 255.0f), 0);
        }
}

// ---------------------------------------------------------------------------
// Queries

float SceneOcean::GetHeightAtPoint(float x, float z) const {
    const uint32_t n = iGridSize;
    const float half = float(n >> 1) * fUnitSize;
    // The strict comparisons send NaN coordinates to the mean height as well, before an index is
    // made from them.
    if (!bExists || !(x > vOrigin.x - half && x < vOrigin.x + half && z > vOrigin.z - half && z < vOrigin.z + half))
        return vOrigin.y;
    const float s = std::fabs(fUnitSize) < 1e-6f ? 0.0f : 1.0f / fUnitSize;
    const float u = (x - vOrigin.x + half) * s, v = (z - vOrigin.z + half) * s;
    // Near the far edge the upper neighbour can fall outside: with n = 128 and u = 127.4, ceil
    // gives 128, which is clamped to 127, and both samples come from the last row.
    auto clampIndex = [n](float t) { return t <= 0.0f ? 0u : t >= float(n - 1) ? n - 1 : uint32_t(t); };
    const uint32_t a0 = clampIndex(std::floor(u)), a1 = clampIndex(std::ceil(u));
    const uint32_t b0 = clampIndex(std::floor(v)), b1 = clampIndex(std::ceil(v));
    const float fu = u - std::floor(u), fv = v - std::floor(v);
    auto y = [&](uint32_t a, uint32_t b) { return aPositions[a * n + b].y; };
    // The surface is drawn lifted by the mean height: so is the answer, which
    // then meets the mean height outside.
    return vOrigin.y +
           ((1 - fu) * ((1 - fv) * y(a0, b0) + fv * y(a0, b1)) + fu * ((1 - fv) * y(a1, b0) + fv * y(a1, b1)));
}

Vector3 SceneOcean::GetNormalAtPoint(float x, float z) const {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const uint32_t n = iGridSize;
    const float half = float(n >> 1) * fUnitSize;
    if (!bExists || !bProgramPath || aNormals.IsEmpty() ||
        !(x > vOrigin.x - half && x < vOrigin.x + half && z > vOrigin.z - half && z < vOrigin.z + half))
        return up;
    const float s = std::fabs(fUnitSize) < 1e-6f ? 0.0f : 1.0f / fUnitSize;
    const float u = (x - vOrigin.x + half) * s, v = (z - vOrigin.z + half) * s;
    auto clampIndex = [n](float t) { return t <= 0.0f ? 0u : t >= float(n - 1) ? n - 1 : uint32_t(t); };
    const uint32_t a0 = clampIndex(std::floor(u)), a1 = clampIndex(std::ceil(u));
    const uint32_t b0 = clampIndex(std::floor(v)), b1 = clampIndex(std::ceil(v));
    const float fu = u - std::floor(u), fv = v - std::floor(v);
    auto q = [&](uint32_t a, uint32_t b) { return aNormals[a * n + b]; };
    // A weighted sum that is not rescaled to length 1.
    return (q(a0, b0) * ((1 - fv)) + q(a0, b1) * fv) * (1 - fu) + (q(a1, b0) * (1 - fv) + q(a1, b1) * fv) * fu;
}

// ---------------------------------------------------------------------------
// File section

bool SceneOcean::Save(File& file, bool exists, const String& foamName) const {
    if (!file.BeginWriteSection()) return false;
    // Field order and widths are the file format and must match Load. These fields take 79 bytes,
    // and four more for the name's length make kSectionFixedBytes. `exists` comes from the caller,
    // not from bExists, and fTime is not stored.
    file << uint8_t(exists ? 1 : 0) << vOrigin.x << vOrigin.y << vOrigin.z << iGridSize << fUnitSize
         << fWavesAmplitude << fWavesTiling << fWavesFrequency << vWind.x << vWind.y << iSurfaceColor
         << iUnderwaterFogColor << fUnderwaterFogDensity << fReflectionNoiseScale << fRefractionNoiseScale
         << fSurfaceColorMaxDistance << fNormalMapTiling << fFoamMapTiling << fFresnelPower << fFresnelBias
         << foamName;
    return file.EndWriteSection();
}

bool SceneOcean::Load(File& file, bool& exists, String& foamName) {
    if (!file.BeginReadSection()) return false;
    // Empty in files saved before the ocean joined: short like any other.
    bool ok = file.GetCurrentSectionSize() >= kSectionFixedBytes;
    SceneOcean o;  // read aside: a damaged section changes nothing
    uint8_t flag = 0;
    String name;
    if (ok) {
        file >> flag >> o.vOrigin.x >> o.vOrigin.y >> o.vOrigin.z >> o.iGridSize >> o.fUnitSize >>
            o.fWavesAmplitude >> o.fWavesTiling >> o.fWavesFrequency >> o.vWind.x >> o.vWind.y >> o.iSurfaceColor >>
            o.iUnderwaterFogColor >> o.fUnderwaterFogDensity >> o.fReflectionNoiseScale >> o.fRefractionNoiseScale >>
            o.fSurfaceColorMaxDistance >> o.fNormalMapTiling >> o.fFoamMapTiling >> o.fFresnelPower >> o.fFresnelBias;
        // The name may not run past the section.
        ok = !file.HasError() && file.GetSecureString(name, file.GetSectionBytesLeft() >= 4
                                                                ? file.GetSectionBytesLeft() - 4
                                                                : 0);
    }
    // Closed on the damaged path too, so the section that was begun is also ended before the
    // failure is reported.
    file.EndReadSection();
    if (!ok) {
        Log::Warning(Log::kLoadSave, "Ocean : damaged settings section, settings kept and no ocean created");
        return false;
    }
    // Settings alone change here; the arrays keep their old size. Update and the queries index by
    // iGridSize, so Create or Destroy must come before either is used again. The values are taken
    // as read, and it is Create that refuses bad sizes.
    vOrigin = o.vOrigin;
    iGridSize = o.iGridSize;
    fUnitSize = o.fUnitSize;
    fWavesAmplitude = o.fWavesAmplitude;
    fWavesTiling = o.fWavesTiling;
    fWavesFrequency = o.fWavesFrequency;
    vWind = o.vWind;
    iSurfaceColor = o.iSurfaceColor;
    iUnderwaterFogColor = o.iUnderwaterFogColor;
    fUnderwaterFogDensity = o.fUnderwaterFogDensity;
    fReflectionNoiseScale = o.fReflectionNoiseScale;
    fRefractionNoiseScale = o.fRefractionNoiseScale;
    fSurfaceColorMaxDistance = o.fSurfaceColorMaxDistance;
    fNormalMapTiling = o.fNormalMapTiling;
    fFoamMapTiling = o.fFoamMapTiling;
    fFresnelPower = o.fFresnelPower;
    fFresnelBias = o.fFresnelBias;
    exists = flag != 0;
    foamName = name;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
