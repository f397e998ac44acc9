// The particle isosurface: a lone particle's sphere (radius and normals), a
// closed surface from several blobs, the empty cases, samples on particles and
// the cut at the vertex buffer's size.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleIsosurface.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Iso = GFXParticleIsosurface;

GFXParticle Particle(Vector3 at, float size, uint8_t alpha) {
    GFXParticle p{};
    p.vPosition = at;
    p.fSize = size;
    p.oColor = GFXColor(255, 255, 255, alpha);
    return p;
}

class GFXParticleIsosurfaceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(iso.Create()); }
    uint32_t VertexCount() const { return iso.GetVertexList().GetCount() / 2; }
    Testing::RecordingHardwareObjects device;
    Iso iso;
};

TEST_F(GFXParticleIsosurfaceTest, LoneParticleMakesASphereWithOutwardNormalsInTheBuffer) {
    const Vector3 centre(3, -2, 5);
    const GFXParticle p = Particle(centre, 1.0f, 255);
    // A box over the particle's extent, not centred on it: no sample falls on
    // the particle (which would open a tiny inner surface around that sample).
    iso.Update(&p, 1, Box(centre - Vector3(1.1f, 1.1f, 1.1f), centre + Vector3(1.3f, 1.2f, 1.15f)));
    const uint32_t n = VertexCount();
    ASSERT_GT(n, 100u);
    EXPECT_EQ(n % 3, 0u);
    const Array<Vector3, kMemTagDefault>& list = iso.GetVertexList();
    const float radius = std::sqrt(1.0f / 0.9f);  // where 1/d^2 = 0.9
    for (uint32_t v = 0; v < n; ++v) {
        const Vector3 out = list[2 * v] - centre;
        ASSERT_NEAR(out.GetLength(), radius, 0.01f) << v;
        ASSERT_GT(list[2 * v + 1].Dot(out / out.GetLength()), 0.9f) << v;
    }

    // The buffer takes every vertex: positions and normals in place.
    iso.UpdateVB();
    GFXVertexBuffer* vb = iso.GetVertexBuffer();
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->GetVertexFormat(), GFXVertexBuffer::kFormatPNT0);
    EXPECT_EQ(vb->GetUsedVertexCount(), n);
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockRead, 0, 0, 0));
    const float* first = reinterpret_cast<const float*>(vb->GetLockedData());
    EXPECT_EQ(first[0], list[0].x);
    EXPECT_EQ(first[5], list[1].z);
    vb->Unlock();

    // No particles: nothing, and the buffer's used count drops to 0.
    iso.Update(nullptr, 0, Box(centre, centre));
    EXPECT_EQ(VertexCount(), 0u);
    iso.UpdateVB();
    EXPECT_EQ(vb->GetUsedVertexCount(), 0u);
}

TEST_F(GFXParticleIsosurfaceTest, SeveralBlobsGiveAClosedSurface) {
    // Every mesh edge of a closed surface borders exactly two triangles; a
    // wrong row of the triangle table leaves holes or extra faces.
    const GFXParticle ps[] = {Particle(Vector3(0, 0, 0), 1.0f, 255), Particle(Vector3(1.5f, 0.3f, 0), 0.6f, 200),
                              Particle(Vector3(-0.4f, 1.8f, 0.9f), 0.8f, 255),
                              Particle(Vector3(3.5f, -1, 2), 0.5f, 128)};
    // The box leaves room around the blobs, which swell each other past the
    // margin (and the grid stops a step short of the grown maximum), so none
    // is cut open by the grid's sides.
    Box box(Vector3(-1.4f, -2, -1), Vector3(4.5f, 2.8f, 3));
    iso.Update(ps, 4, box);
    const Array<Vector3, kMemTagDefault>& list = iso.GetVertexList();
    const uint32_t n = VertexCount();
    ASSERT_GT(n, 300u);
    using Key = std::tuple<long, long, long>;
    // A vertex shared by two cubes is computed bit for bit the same in both.
    auto key = [](const Vector3& v) {
        return Key(std::lround(v.x * 1e6f), std::lround(v.y * 1e6f), std::lround(v.z * 1e6f));
    };
    std::map<std::pair<Key, Key>, int> edges;
    for (uint32_t t = 0; t + 2 < n; t += 3)
        for (uint32_t e = 0; e < 3; ++e) {
            Key a = key(list[2 * (t + e)]), b = key(list[2 * (t + (e + 1) % 3)]);
            if (a == b) continue;  // a corner exactly on the threshold
            edges[a < b ? std::make_pair(a, b) : std::make_pair(b, a)]++;
        }
    int open = 0;
    for (const auto& edge : edges) open += edge.second != 2;
    EXPECT_EQ(open, 0);
}

TEST_F(GFXParticleIsosurfaceTest, EmptyCasesSamplesOnParticlesAndTheBufferCut) {
    Iso::Sample inside{1.0f, Vector3(), Vector3()}, outside{0.0f, Vector3(1, 0, 0), Vector3()};
    Iso::GridCell cell;
    for (auto& corner : cell.apCorners) corner = &inside;
    iso.CalculateIntersection(cell, 255, Iso::kThreshold);
    iso.CalculateIntersection(cell, 0, Iso::kThreshold);
    EXPECT_EQ(VertexCount(), 0u);

    // A particle exactly on a sample adds nothing there, not even a direction.
    // The box reduced to the particle's point puts sample 16 on it.
    const GFXParticle p = Particle(Vector3(0, 0, 0), 1.0f, 255);
    iso.Update(&p, 1, Box(Vector3(0, 0, 0), Vector3(0, 0, 0)));
    const Iso::Sample& on = iso.GetSample(16, 16, 16);
    EXPECT_EQ(on.vPosition, Vector3(0, 0, 0));
    EXPECT_EQ(on.fValue, 0.0f);
    EXPECT_EQ(on.vNormal, Vector3(0, 0, 0));
    EXPECT_GT(iso.GetSample(17, 16, 16).fValue, 100.0f);
    // The grid reaches one step short of the grown maximum.
    EXPECT_NEAR(iso.GetSample(31, 0, 0).vPosition.x, Iso::kMargin - 2 * Iso::kMargin / 32, 1e-5f);

    // More vertices than the buffer holds: the first 32,768 are kept.
    cell.apCorners[0] = &inside;
    for (uint32_t c = 1; c < 8; ++c) cell.apCorners[c] = &outside;
    iso.Update(nullptr, 0, Box(Vector3(), Vector3()));
    for (int i = 0; i < 11000; ++i) iso.CalculateIntersection(cell, 1, Iso::kThreshold);
    EXPECT_EQ(VertexCount(), 33000u);
    iso.UpdateVB();
    EXPECT_EQ(iso.GetVertexBuffer()->GetUsedVertexCount(), Iso::kMaxVertices);

    // Without Create nothing is computed.
    Iso bare;
    bare.Update(&p, 1, Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)));
    bare.UpdateVB();
    EXPECT_EQ(bare.GetVertexList().GetCount(), 0u);
    EXPECT_EQ(bare.GetVertexBuffer(), nullptr);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
