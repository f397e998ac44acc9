// Curve evaluation on 100 keys (translation and rotation) at pseudo-random
// frames, beside a bare bisection with lerp and slerp over the same keys held
// as plain structs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "EngineCore/HighLevel/Animation/AnimCurve.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// The keys lie 3 frames apart, from 0 to 297, while NextFrame draws from 0 up to 300, so about one
// sample in a hundred falls past the last key.
constexpr uint32_t kCurveKeys = 100;

struct CurveKey {
    uint32_t frame;
    float v[4];
};

// Fills the engine's curves and the plain arrays from the same values, so both benchmarks
// interpolate identical keys. The key types are set before the first key goes in.
void MakeKeys(AnimCurve& translation, AnimCurve& rotation, std::vector<CurveKey>& t, std::vector<CurveKey>& r) {
    translation.SetKeyType(AnimCurve::kKeyTypeVector3);
    rotation.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    for (uint32_t i = 0; i < kCurveKeys; ++i) {
        const Vector3 p(float(i), std::sin(float(i)), 0.5f * float(i));
        Quaternion q = Quaternion().SetYawPitchRoll(0.1f * float(i), 0.05f * float(i), 0);
        q.Normalize();
        translation.AddKey(i * 3, p);
        rotation.AddKey(i * 3, q);
        t.push_back(CurveKey{i * 3, {p.x, p.y, p.z, 0}});
        r.push_back(CurveKey{i * 3, {q.x, q.y, q.z, q.w}});
    }
}

// A linear congruential step that relies on unsigned wrap-around at 32 bits. The upper 24 bits,
// which a float holds exactly, are scaled to the range from 0 to below 300: starting from k = 1
// the first frame is about 70.94.
inline float NextFrame(uint32_t& k) {
    k = k * 1664525u + 1013904223u;
    return float(k >> 8) * (float(kCurveKeys * 3) / 16777216.0f);
}

void BM_AnimCurveEvaluate(benchmark::State& state) {
    AnimCurve translation, rotation;
    std::vector<CurveKey> t, r;
    MakeKeys(translation, rotation, t, r);
    // The reference starts from the same seed, so both loops visit the same frames.
    uint32_t k = 1;
    for (auto _ : state) {
        const float f = NextFrame(k);
        Vector3 p;
        Quaternion q;
        translation.Evaluate(f, p);
        rotation.Evaluate(f, q);
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_AnimCurveEvaluate);

// The reference: bisection, then lerp and slerp, on plain arrays.
inline void CurveBracket(const std::vector<CurveKey>& keys, float x, uint32_t& a, uint32_t& b, float& s) {
    // The keys must not be empty, as the last one is read straight away.
    const uint32_t n = uint32_t(keys.size());
    if (x >= float(keys[n - 1].frame)) {
        a = b = n - 1;
        s = 0;
        return;
    }
    if (x <= float(keys[0].frame)) {
        a = b = 0;
        s = 0;
        return;
    }
    // The ends are dealt with above, so x lies strictly inside and hi ends on a real key. For
    // frame 70.94 the search stops at keys 23 (frame 69) and 24 (frame 72), with s about 0.65.
    uint32_t lo = 0, hi = n;
    while (lo + 1 != hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (x < float(keys[mid].frame)) hi = mid;
        else lo = mid;
    }
    a = lo;
    b = hi;
    s = (x - float(keys[a].frame)) / float(keys[b].frame - keys[a].frame);
}

void BM_BareBisectLerpSlerp(benchmark::State& state) {
    // Needed only because MakeKeys fills both forms; the timed loop reads just t and r.
    AnimCurve translation, rotation;
    std::vector<CurveKey> t, r;
    MakeKeys(translation, rotation, t, r);
    uint32_t k = 1;
    for (auto _ : state) {
        const float f = NextFrame(k);
        uint32_t a, b;
        float s;
        CurveBracket(t, f, a, b, s);
        float p[3];
        for (int c = 0; c < 3; ++c) p[c] = t[a].v[c] + s * (t[b].v[c] - t[a].v[c]);
        // Searched again for the rotation, so that each of the two evaluations counted below pays
        // for its own bisection.
        CurveBracket(r, f, a, b, s);
        const float* qa = r[a].v;
        float qb[4] = {r[b].v[0], r[b].v[1], r[b].v[2], r[b].v[3]};
        float d = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        // Negating one quaternion keeps its rotation and gives the shorter arc.
        if (d < 0) {
            for (float& c : qb) c = -c;
            d = -d;
        }
        float wa = 1 - s, wb = s;
        // Close to equal, the linear weights stand, which avoids dividing by a sine near 0.
        if (1 - d > 1e-6f) {
            const float th = std::acos(d), sn = std::sin(th);
            wa = std::sin((1 - s) * th) / sn;
            wb = std::sin(s * th) / sn;
        }
        float q[4];
        for (int c = 0; c < 4; ++c) q[c] = wa * qa[c] + wb * qb[c];
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(q);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_BareBisectLerpSlerp);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_AnimCurveEvaluate", "BM_BareBisectLerpSlerp"));
