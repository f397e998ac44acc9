// Particle emitters and particle drawing against their references:
// - UpdateParticles of 4,096 live particles without collisions, against a
//   bare loop of the same integration (age, move, gravity, friction, colour
//   and size over life, spin, death by swap);
// - DrawParticles of 10,000 particles (the vertex writing, through the
//   recording-free device: no GL context, so the draw call itself is a no-op),
//   against memcpy of the bytes it writes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "bench/BenchRatios.h"

using namespace Tarvex::EngineCore;

namespace {

// The particle limit of the shared system, and the items counted per pass in both update
// benchmarks, whatever the live count really is.
constexpr int kLive = 4096;

// The caller owns the returned reference and releases it. Nothing is emitted later, as the
// generation rate is 0 and the whole population is asked for at the start. The friction of 0.2 is
// repeated as a literal in the reference loop, so the two must change together; colours and sizes
// are read back from the system there.
GFXParticleSystem* MakeSystem() {
    GFXParticleSystem* system = nullptr;
    GFXParticleSystem::Create(&system);
    system->SetSystemUseAutoStart(true);
    system->SetSystemUseSynchronousUpdate(true);
    system->SetParticleMaxCount(kLive);
    system->SetParticleInitialyAlive(1.0f);
    system->SetParticleGenerationRate(0.0f);
    system->SetParticleLifeTime(1.0f);
    system->SetParticleLifeTimeRandom(0.0f);
    system->SetParticleGravity(0.5f);
    system->SetParticleFriction(0.2f);
    system->SetParticleRotationSpeed(0.5f);
    return system;
}

void BM_ParticleUpdate(benchmark::State& state) {
    // The reference seeds with the same 5, so that both start from the same random draws.
    Math::SetRandomSeed(5);
    GFXParticleSystem* system = MakeSystem();
    GFXParticleSystemInstance instance;
    instance.SetParticleSystem(system);
    instance.RunOneFrame(0.0f, nullptr);  // the arrays and the initially alive particles
    std::vector<GFXParticle> start(instance.GetParticles(), instance.GetParticles() + instance.GetLiveCount());
    for (auto _ : state) {
        state.PauseTiming();
        // The snapshot is copied over the back array with timing paused, so the copy is not
        // charged to the update. The array must have room for all the records saved above.
        std::memcpy(instance.GetBackParticles(), start.data(), start.size() * sizeof(GFXParticle));
        instance.Pause();  // no emission: the same particles every pass
        state.ResumeTiming();
        // Reset the back count through one restart-free update pass.
        instance.UpdateParticles(0.001f, nullptr);
        benchmark::DoNotOptimize(instance.GetBackCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLive);
    // The instance lives until the end of the function, so it lets go of the system before the
    // reference is released.
    instance.SetParticleSystem(nullptr);
    system->Release();
}

// The reference: the same per-particle work on plain records.
void BM_BareIntegrationReference(benchmark::State& state) {
    Math::SetRandomSeed(5);
    GFXParticleSystem* system = MakeSystem();
    GFXParticleSystemInstance instance;
    instance.SetParticleSystem(system);
    instance.RunOneFrame(0.0f, nullptr);
    std::vector<GFXParticle> start(instance.GetParticles(), instance.GetParticles() + instance.GetLiveCount());
    std::vector<GFXParticle> ps = start;
    const float dt = 0.001f;
    const uint32_t colors[4] = {system->GetColor(0).GetValue(), system->GetColor(1).GetValue(),
                                system->GetColor(2).GetValue(), system->GetColor(3).GetValue()};
    const float sizes[4] = {system->GetSize(0), system->GetSize(1), system->GetSize(2), system->GetSize(3)};
    for (auto _ : state) {
        state.PauseTiming();
        // Restored untimed, as the loop ages and moves the records in place: each pass adds 0.008
        // to the age, so a particle with a life of 8 would otherwise be gone after about 1,000
        // passes.
        ps = start;
        state.ResumeTiming();
        uint32_t count = uint32_t(ps.size());
        // For this dt friction is 0.0032, ageStep 0.008 and spinStep about 0.001008.
        const float friction = 0.2f * dt * 16.0f, ageStep = 8.0f * dt, spinStep = dt * 128.0f / 127.0f;
        // The index advances only past a survivor. A dead particle is overwritten by the last one,
        // which must then be processed in the same slot.
        for (uint32_t i = 0; i < count;) {
            GFXParticle& p = ps[i];
            p.fAge += ageStep;
            // An age equal to the life still survives; the negated test also removes a particle
            // whose age is not a number.
            if (!(p.fAge <= float(p.iLife))) {
                p = ps[--count];
                continue;
            }
            // The position moves by the velocity from before this pass's gravity and friction, so
            // the order of these steps affects the result.
            p.vPosition += p.vVelocity * dt;
            if (p.iGravity) p.vVelocity.y -= float(p.iGravity) * dt / 32.0f;
            // Friction grows with age: nothing at birth, and at half the life 0.0016 of the
            // velocity is taken away.
            p.vVelocity -= p.vVelocity * (p.fAge / float(p.iLife)) * friction;
            // Colour and size over the life: segment, fraction, channel blend.
            const float life = float(p.iLife), t1 = 0.333f * life, t2 = 0.667f * life;
            // Four keys make three segments. For a life of 8 the bounds are 2.664 and 5.336, so
            // age 4 falls in segment 1 with f about 0.5 and w 127. The index is at most 2, which
            // keeps first + 1 inside the arrays.
            const int first = p.fAge < t1 ? 0 : (p.fAge >= t2 ? 2 : 1);
            const float f = first == 0 ? p.fAge / t1 : (first == 2 ? (p.fAge - t2) / (life - t2) : (p.fAge - t1) / (t2 - t1));
            const int32_t w = int32_t(f * 255.0f);
            const uint32_t a = colors[first], b = colors[first + 1];
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                // Signed, since a channel may fall: from 200 to 100 with w 127 the change is -49,
                // giving 151. The result stays between the two keys, so it cannot spill into the
                // next channel.
                const int32_t c = int32_t((a >> shift) & 0xFF), c2 = int32_t((b >> shift) & 0xFF);
                out |= uint32_t(c + (c2 - c) * w / 255) << shift;
            }
            p.oColor = GFXColor(out);
            p.fSize = float(p.iSizeFactor) * (sizes[first] + f * (sizes[first + 1] - sizes[first])) / 255.0f;
            int32_t step = int32_t(std::fabs(float(p.iRotationSpeed)) * spinStep);
            // Truncation would stop slow spins: a speed of 64 gives 0.06, hence the minimum step
            // of 1, which a speed of 0 gets too. The sign of the speed is dropped, and the angle
            // wraps from 65534 to 0.
            if (!step) step = 1;
            p.iRotation = uint16_t((int32_t(p.iRotation) + step) % 65535);
            ++i;
        }
        benchmark::DoNotOptimize(ps.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLive);
    instance.SetParticleSystem(nullptr);
    system->Release();
}

BENCHMARK(BM_ParticleUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareIntegrationReference)->Unit(benchmark::kMicrosecond);

constexpr int kDrawn = 10000;

// A 100 x 100 grid one unit apart: particle 250 is at (50, 2). The rotation wraps past 16 bits
// from particle 9363 on, where 65541 becomes 5.
std::vector<GFXParticle> DrawnParticles() {
    std::vector<GFXParticle> ps(kDrawn, GFXParticle{});
    for (int i = 0; i < kDrawn; ++i) {
        ps[size_t(i)].vPosition = Vector3(float(i % 100), float(i / 100), 0.0f);
        ps[size_t(i)].fSize = 0.5f;
        ps[size_t(i)].oColor = GFXColor(0x804020FFu);
        ps[size_t(i)].iRotation = uint16_t(i * 7);
    }
    return ps;
}

void BM_DrawParticles(benchmark::State& state) {
    GFXDevice device;
    // Set by hand, as no driver is there to detect it; the reference's four vertices a particle
    // assume quads.
    device.GetCapsForUpdate().quadPrimitives = true;
    // One draw's 40,000 vertices fit in this buffer, whose size the reference's target repeats.
    device.CreateParticleBuffer(65536);
    Matrix44 identity;
    identity.SetIdentity();
    device.SetViewMatrix(&identity);
    device.SetModelMatrix(&identity, &identity);
    const std::vector<GFXParticle> ps = DrawnParticles();
    device.DrawParticlesBegin();
    for (auto _ : state) {
        // Only the last flag differs between the /0 and /1 runs. Begin and End stay outside the
        // loop, so their cost is not timed.
        device.DrawParticles(ps.data(), kDrawn, nullptr, false, false, 0.8f, false, state.range(0) != 0);
    }
    device.DrawParticlesEnd();
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawn);
}
BENCHMARK(BM_DrawParticles)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference: copying the bytes a draw writes (four vertices of 24 bytes
// a particle) into a buffer of the same size.
void BM_ParticleBytesMemcpyReference(benchmark::State& state) {
    // This comes to 960,000 bytes a pass.
    const size_t bytes = size_t(kDrawn) * 4 * 24;
    std::vector<uint8_t> from(bytes, 1), to(65536 * 24);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDrawn);
}
BENCHMARK(BM_ParticleBytesMemcpyReference)->Unit(benchmark::kMicrosecond);

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(Figure("BM_ParticleUpdate", "BM_BareIntegrationReference"));
// Both variants are set against the one copy, which takes no argument and so has no suffix.
TVX_BENCH_ROW(Figure("BM_DrawParticles/0", "BM_ParticleBytesMemcpyReference"));
TVX_BENCH_ROW(Figure("BM_DrawParticles/1", "BM_ParticleBytesMemcpyReference"));
