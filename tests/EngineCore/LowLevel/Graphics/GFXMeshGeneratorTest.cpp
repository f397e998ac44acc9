// The mesh generator's primitive shapes: the counts, first vertices and
// coordinates of the shapes' edge cases, counts at detail 1 and 255, empty and
// refused sizes, and the winding of every closed solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXCameraGizmoModel.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"
#include "MeshSubsetTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;
using Sub = GFXMeshSubset;

// Every test here shares this one generator, so state set on it, such as the progress callback,
// lasts into later tests until someone resets it.
GFXMeshGenerator& Gen() { return GFXMeshGenerator::GetInstance(); }

// Mirrors one vertex as the buffers store it: position, normal, then texture coordinates. Six
// floats and two more make 32 bytes, and At relies on this order and size.
struct V {
    Vector3 p, n;
    float u, v;
};

// Copies vertex i out of the buffer's system memory; vertex 2, for example, starts at byte 64. The
// stride is fixed at 32 and i is not checked, so callers must keep i below the vertex count and
// pass only buffers with this layout.
V At(const Sub* s, uint32_t i) {
    V out;
    std::memcpy(&out, s->GetVB()->GetSystemData() + size_t(i) * 32, 32);
    return out;
}

// Compares position and texture coordinates but not the normal, which tests check on their own.
// These are EXPECT checks, so one wrong vertex reports each component that is off, with the
// shape's name and the vertex index.
void ExpectVertex(const Sub* s, uint32_t i, Vector3 p, float u, float v, const std::string& what) {
    const V x = At(s, i);
    EXPECT_NEAR(x.p.x, p.x, 1e-4f) << what << " " << i;
    EXPECT_NEAR(x.p.y, p.y, 1e-4f) << what << " " << i;
    EXPECT_NEAR(x.p.z, p.z, 1e-4f) << what << " " << i;
    EXPECT_NEAR(x.u, u, 1e-5f) << what << " " << i;
    EXPECT_NEAR(x.v, v, 1e-5f) << what << " " << i;
}

TEST(GFXMeshGenerator, ShapesAndTheirFirstVertices) {
    {
        Sub s;
        // A size of 2 around the origin puts the corners at plus and minus 1. Six faces of 4
        // corners give 24 vertices, since corners with different normals cannot be welded across
        // faces, and six faces of two triangles give 36 indices.
        ASSERT_TRUE(Gen().GenerateBox(&s, Vector3(2, 2, 2), Vector3(0, 0, 0)));
        EXPECT_EQ(s.GetVB()->GetVertexCount(), 24u);
        EXPECT_EQ(s.GetIB()->GetIndexCount(), 36u);
        // The +Y face's first triangle, through the index buffer.
        const std::vector<uint32_t> idx = Indices(s.GetIB());
        ExpectVertex(&s, idx[0], Vector3(1, 1, 1), 1, 1, "box");
        ExpectVertex(&s, idx[1], Vector3(1, 1, -1), 1, 0, "box");
        ExpectVertex(&s, idx[2], Vector3(-1, 1, -1), 0, 0, "box");
        EXPECT_NEAR(At(&s, idx[0]).n.y, 1.0f, 1e-6f);
    }
    {
        // Before welding, the sphere's first six vertices; welding keeps the
        // first occurrences' data, so read a fresh non-indexed copy.
        Sub s;
        // Detail 4 gives 4 by 4 cells of 6 corners, so 96 indices. The rings are 45 degrees apart,
        // which is why the first one below the pole lies at height h, the sine of 45 degrees.
        ASSERT_TRUE(Gen().GenerateSphere(&s, Vector3(0, 0, 0), 1.0f, 4));
        EXPECT_EQ(s.GetIB()->GetIndexCount(), 96u);
        const std::vector<uint32_t> idx = Indices(s.GetIB());
        const float h = 0.70710677f;
        // These are the two triangles of the first cell. The first has two corners on the pole and
        // so no area; those corners share a position but differ in u (0 and 0.25), so welding must
        // keep them apart.
        const Vector3 p[6] = {Vector3(0, 1, 0), Vector3(0, 1, 0), Vector3(0, h, h),
                              Vector3(0, h, h), Vector3(h, h, 0), Vector3(0, 1, 0)};
        const float uv[6][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0.25f, 0.25f}, {0, 0.25f}, {0, 0}};
        for (int k = 0; k < 6; ++k) ExpectVertex(&s, idx[k], p[k], uv[k][0], uv[k][1], "sphere");
    }
    {
        Sub s;
        // The position is the centre of the base, not of the body: the first corners lie at height
        // 20, one radius away from (10, 20, 30). The side has 6 * 4 * 1 corners and each cap 3 *
        // 4, together 48.
        ASSERT_TRUE(Gen().GenerateCylinder(&s, 1, 2, Vector3(0, 1, 0), Vector3(10, 20, 30), 4, 1, true, true));
        EXPECT_EQ(s.GetIB()->GetIndexCount(), 48u);
        const std::vector<uint32_t> idx = Indices(s.GetIB());
        ExpectVertex(&s, idx[0], Vector3(9, 20, 30), 0, 1, "cylinder");
        ExpectVertex(&s, idx[1], Vector3(10, 20, 31), 0.25f, 1, "cylinder");
    }
    {
        Sub s;
        // Built without caps, because a cap's centre lies on the axis and would fail the ring
        // radius check below.
        ASSERT_TRUE(Gen().GenerateCylinder(&s, 1, 1, Vector3(0, 0.6f, 0.8f), Vector3(0, 0, 0), 8, 1, false, false));
        for (uint32_t i = 0; i < s.GetVB()->GetVertexCount(); ++i) {
            const Vector3 p = At(&s, i).p;
            const Vector3 a(0, 0.6f, 0.8f);
            // Takes away the part of p along the axis, leaving its offset from the axis. This
            // holds only because the axis has length 1 (0.36 + 0.64).
            const Vector3 radial = p - a * p.Dot(a);
            EXPECT_NEAR(radial.GetLength(), 0.6f, 1e-5f) << i;  // ring radius 0.6 r
        }
    }
    {
        Sub s;
        // The stack at the tip is a fan of 3 * 4 corners, the other stack has 6 * 4 and the cap 3
        // * 4, together 48.
        ASSERT_TRUE(Gen().GenerateCone(&s, 1, 2, Vector3(0, 1, 0), Vector3(0, 0, 0), 4, 2, true));
        EXPECT_EQ(s.GetIB()->GetIndexCount(), 48u);
    }
    {
        Sub s;
        // A width of 1.5 cut into cells of 1 leaves one full cell and one half cell. The 24
        // indices are then 12, or four triangles, for each cell. The plane is centred, so its far
        // corner is at (0.75, 0.5).
        ASSERT_TRUE(Gen().GeneratePlane(&s, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 1.5f, 1.0f, 1.0f));
        EXPECT_EQ(s.GetIB()->GetIndexCount(), 24u);
        // Both cells span the texture: the narrow cell's corner (0.75, 0.5) has (1, 1).
        bool found = false;
        // Searches by position so the check does not depend on where welding puts the corner. The
        // flag makes the test fail if no vertex matches, when the checks inside would never run.
        for (uint32_t i = 0; i < s.GetVB()->GetVertexCount(); ++i) {
            const V x = At(&s, i);
            if (std::fabs(x.p.x - 0.75f) < 1e-6f && std::fabs(x.p.y - 0.5f) < 1e-6f) {
                EXPECT_EQ(x.u, 1.0f);
                EXPECT_EQ(x.v, 1.0f);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
    {
        Sub s;
        // 32 segments need 33 points, as a line strip closes only by repeating its start. Point 8
        // is a quarter of the way round, hence (0, 2, 0).
        ASSERT_TRUE(Gen().GenerateCircle(&s, 2));
        EXPECT_EQ(s.GetVB()->GetVertexCount(), 33u);
        EXPECT_EQ(s.GetPrimitiveType(), uint32_t(Sub::kLineStrip));
        ExpectVertex(&s, 8, Vector3(0, 2, 0), 0, 0, "circle");
        const V last = At(&s, 32);
        // Compared without a tolerance so the strip closes with no gap. The sine of a rounded 2 pi
        // is not quite zero, so a last point worked out from the angle would tend to miss this.
        EXPECT_EQ(last.p, Vector3(2, 0, 0));  // exactly
    }
    // Two different arguments must give the same line, from the origin to (1, 1, 1).
    for (float ignored : {0.0f, 7.5f}) {
        Sub s;
        ASSERT_TRUE(Gen().GenerateLine(&s, ignored));
        EXPECT_EQ(At(&s, 0).p, Vector3(0, 0, 0));
        EXPECT_EQ(At(&s, 1).p, Vector3(1, 1, 1));
    }
    {
        GFXMesh* mesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&mesh));
        ASSERT_TRUE(Gen().GenerateQuad(mesh));
        ASSERT_EQ(mesh->GetSubsetCount(), 1u);
        const Sub* s = mesh->GetSubsetAt(0);
        // The subset is reached through the mesh, so it is read before the mesh is released.
        for (uint32_t i = 0; i < s->GetVB()->GetVertexCount(); ++i) EXPECT_NEAR(At(s, i).n.z, 1.0f, 1e-6f);
        mesh->Release();
    }
    {
        Sub s;
        // 48 vertices fit 8 corners with 3 short lines of 2 ends each. The box reaches from -2 to
        // 2, and vertex 1 lies a quarter of the edge length, 1 unit, in from the corner (2, 2, 2).
        ASSERT_TRUE(Gen().GenerateBoxCorners(&s, Vector3(4, 4, 4), Vector3(0, 0, 0)));
        EXPECT_EQ(s.GetVB()->GetVertexCount(), 48u);
        ExpectVertex(&s, 1, Vector3(1, 2, 2), 0, 0, "corners");
    }
}

TEST(GFXMeshGenerator, CountsFollowTheFormulas) {
    struct Case {
        const char* name;
        uint8_t n;
        uint32_t vertices;  // before welding
    };
    // The two ends of the non-empty uint8_t range. At 255 the sphere has 6 * 255 * 255 = 390150
    // corners, far more than 16 bits can count, so a count kept too narrow would show here.
    for (uint8_t n : {uint8_t(1), uint8_t(255)}) {
        Sub sphere, cylinder, cone, coneNoCap;
        // Count the corners: the index count after welding is the vertex count
        // before (every corner keeps its index).
        ASSERT_TRUE(Gen().GenerateSphere(&sphere, Vector3(), 1, n));
        EXPECT_EQ(sphere.GetIB()->GetIndexCount(), 6u * n * n) << int(n);
        // One cap only, so the 3n term stands for a single fan of n triangles.
        ASSERT_TRUE(Gen().GenerateCylinder(&cylinder, 1, 1, Vector3(0, 1, 0), Vector3(), n, n, true, false));
        EXPECT_EQ(cylinder.GetIB()->GetIndexCount(), 6u * n * n + 3u * n) << int(n);
        // The tip's fan has 3n corners, the n - 1 stacks under it 6n each and the cap 3n, which
        // adds up to 6n * n.
        ASSERT_TRUE(Gen().GenerateCone(&cone, 1, 1, Vector3(0, 1, 0), Vector3(), n, n, true));
        EXPECT_EQ(cone.GetIB()->GetIndexCount(), 6u * n * n) << int(n);
        // With one stack and no cap just the fan at the tip is left, n triangles.
        ASSERT_TRUE(Gen().GenerateCone(&coneNoCap, 1, 1, Vector3(0, 1, 0), Vector3(), n, 1, false));
        EXPECT_EQ(coneNoCap.GetIB()->GetIndexCount(), 3u * n) << int(n);
    }
}

TEST(GFXMeshGenerator, EmptyAndRefusedSizes) {
    {
        LogLines log;
        Sub s;
        // Zero detail counts as success: the subset gets a vertex buffer that exists but holds
        // nothing. Callers cannot take a true result to mean there is something to draw.
        EXPECT_TRUE(Gen().GenerateSphere(&s, Vector3(), 1, 0));
        ASSERT_NE(s.GetVB(), nullptr);
        EXPECT_EQ(s.GetVB()->GetVertexCount(), 0u);
        EXPECT_GE(LogLines::Count("Locking an empty vertex buffer"), 1);
    }
    {
        LogLines log;
        Sub s;
        // Unlike the sphere of detail 0, a cone of 0 stacks is refused. The side's count, 3n +
        // 6n(stacks - 1), would be 12 - 24 here, below zero.
        EXPECT_FALSE(Gen().GenerateCone(&s, 1, 1, Vector3(0, 1, 0), Vector3(), 4, 0, false));
        EXPECT_EQ(s.GetVB(), nullptr);
    }
    {
        LogLines log;
        Sub s;
        // Taken after the log and the subset exist, so an equal size afterwards means the refused
        // call left nothing allocated.
        const int64_t before = Memory::GetAllocSize();
        // A million by a million cells is 10^12, beyond any 32-bit count. The call must fail
        // before it gives the subset a vertex buffer.
        EXPECT_FALSE(Gen().GeneratePlane(&s, Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), 1e6f, 1e6f, 1.0f));
        EXPECT_EQ(s.GetVB(), nullptr);
        EXPECT_EQ(Memory::GetAllocSize(), before);
        EXPECT_EQ(LogLines::Count("larger than a vertex buffer holds"), 1);
    }
}

// Every triangle of a closed solid faces away from the solid's centre.
void ExpectOutward(const Sub& s, const Vector3& centre, bool inward, const char* what) {
    const std::vector<uint32_t> idx = Indices(s.GetIB());
    // Counts the triangles really tested, so a mesh that is empty or has only flat triangles
    // cannot pass unnoticed.
    int checked = 0;
    for (size_t t = 0; t + 2 < idx.size(); t += 3) {
        const Vector3 a = At(&s, idx[t]).p, b = At(&s, idx[t + 1]).p, c = At(&s, idx[t + 2]).p;
        // The cross product of two successive edges points to the side from which the corners run
        // counter-clockwise. For the box's (1, 1, 1), (1, 1, -1), (-1, 1, -1) it is (0, 4, 0),
        // straight up.
        const Vector3 n = (b - a).Cross(c - b);
        if (n.GetLength() < 1e-6f) continue;  // the sphere's pole triangles
        // Positive when the normal points the same way as the line from the centre to the
        // triangle's middle. This is a valid test for convex shapes with the centre inside, which
        // all callers pass.
        const float side = n.Dot((a + b + c) * (1.0f / 3.0f) - centre);
        EXPECT_EQ(side > 0.0f, !inward) << what << " triangle " << t / 3;
        ++checked;
    }
    EXPECT_GT(checked, 0) << what;
}

TEST(GFXMeshGenerator, ClosedSolidsFaceOutward) {
    Sub box, sphere, cylinder, cone;
    // Unequal sides and a centre off the origin, so mixed-up axes or a forgotten offset can show.
    ASSERT_TRUE(Gen().GenerateBox(&box, Vector3(2, 3, 4), Vector3(1, 1, 1)));
    ExpectOutward(box, Vector3(1, 1, 1), false, "box");
    ASSERT_TRUE(Gen().GenerateSphere(&sphere, Vector3(0, 2, 0), 3, 12));
    ExpectOutward(sphere, Vector3(0, 2, 0), false, "sphere");
    ASSERT_TRUE(Gen().GenerateCylinder(&cylinder, 1, 2, Vector3(1, 0, 0), Vector3(0, 0, 0), 12, 3, true, true));
    // The base is at the origin and the height is 2 along X, so the middle is at (1, 0, 0).
    ExpectOutward(cylinder, Vector3(1, 0, 0), false, "cylinder");
    ASSERT_TRUE(Gen().GenerateCone(&cone, 1, 3, Vector3(0, 0, 1), Vector3(0, 0, 0), 12, 3, true));
    // A cone's centre of mass is a quarter of the way up from its base: 3 / 4 = 0.75.
    ExpectOutward(cone, Vector3(0, 0, 0.75f), false, "cone");
}

struct ProgressStep {
    uint32_t phase, total, current;
    bool operator==(const ProgressStep& o) const {
        return phase == o.phase && total == o.total && current == o.current;
    }
};
// The progress callback takes no arguments, so it can only reach its list through something
// global. The list outlives each test and must be cleared before use.
std::vector<ProgressStep>& Steps() {
    static std::vector<ProgressStep> steps;
    return steps;
}
// Runs inside the generator's call and copies the three counters as they stand at that moment.
void RecordProgress() {
    GFXMeshGenerator& g = Gen();
    Steps().push_back({g.GetProgressPhase(), g.GetProgressTotal(), g.GetProgressCurrent()});
}

TEST(GFXMeshGenerator, HeightMaps) {
    {
        const uint8_t samples[9] = {0, 10, 20, 30, 40, 50, 60, 70, 80};
        GFXMesh* mesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&mesh));
        Steps().clear();
        Gen().SetProgressCallback(&RecordProgress);
        // Each sample is a cell, not a corner: 9 cells of 6 corners give 54. The map is centred,
        // so with a scale of 2 the four corner lines lie at -3, -1, 1 and 3.
        ASSERT_TRUE(Gen().GenerateHeightMap(mesh, Vector3(2, 1, 2), 3, 3, samples, 8));
        // Taken off at once, or the later height maps would go on adding steps through the shared
        // generator.
        Gen().SetProgressCallback(nullptr);
        ASSERT_EQ(mesh->GetSubsetCount(), 1u);
        const Sub* s = mesh->GetSubsetAt(0);
        EXPECT_EQ(s->GetIB()->GetIndexCount(), 54u);
        bool c11 = false, c33 = false, c01 = false;
        for (uint32_t i = 0; i < s->GetVB()->GetVertexCount(); ++i) {
            const V x = At(s, i);
            // A height of 20 is the mean of 0, 10, 30 and 40, the four samples that meet at this
            // corner. The corner at (3, 3) touches only the last sample and keeps its 80.
            c11 |= x.p == Vector3(-1, 20, -1);
            c33 |= x.p == Vector3(3, 80, 3);
            if (x.p.x == -3.0f && x.p.z == -1.0f) {
                c01 = true;
                // One step along Z is one cell out of a chunk of 8, so u is 1 / 8; v follows X,
                // which is at its start.
                EXPECT_EQ(x.u, 0.125f);
                EXPECT_EQ(x.v, 0.0f);
            }
        }
        EXPECT_TRUE(c11 && c33 && c01);
        // Phase 0 and the total first (with whatever count the last call
        // left), then the count from 0 through every cell; phase 1 and its
        // total with the last cell count, then the four finishing passes.
        ASSERT_FALSE(Steps().empty());
        EXPECT_EQ(Steps()[0].phase, 0u);
        EXPECT_EQ(Steps()[0].total, 9u);
        std::vector<ProgressStep> expected;
        for (uint32_t c = 0; c <= 9; ++c) expected.push_back({0, 9, c});
        expected.push_back({1, 4, 9});
        for (uint32_t c = 0; c <= 4; ++c) expected.push_back({1, 4, c});
        // Ten cell counts, one change of phase and five finishing counts make 16, plus the first
        // step, which is checked apart because its count depends on earlier calls.
        ASSERT_EQ(Steps().size(), expected.size() + 1);
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(Steps()[i + 1] == expected[i]) << i;
        mesh->Release();
    }
    {
        std::vector<uint8_t> samples(20, 5);
        GFXMesh* mesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&mesh));
        ASSERT_TRUE(Gen().GenerateHeightMap(mesh, Vector3(1, 1, 1), 5, 4, samples.data(), 3));
        ASSERT_EQ(mesh->GetSubsetCount(), 4u);
        // The width 5 splits into 3 + 2 and the height 4 into 3 + 1. The chunks hold 9, 3, 6 and 2
        // cells of 6 indices, so the order runs along the height first.
        const uint32_t counts[4] = {54, 18, 36, 12};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mesh->GetSubsetAt(i)->GetIB()->GetIndexCount(), counts[i]) << i;
        // A chunk size of 0, a width of 0 and missing samples are each refused, and the mesh must
        // keep just the four subsets it had.
        EXPECT_FALSE(Gen().GenerateHeightMap(mesh, Vector3(1, 1, 1), 5, 4, samples.data(), 0));
        EXPECT_FALSE(Gen().GenerateHeightMap(mesh, Vector3(1, 1, 1), 0, 4, samples.data(), 3));
        EXPECT_FALSE(Gen().GenerateHeightMap(mesh, Vector3(1, 1, 1), 5, 4, nullptr, 3));
        EXPECT_EQ(mesh->GetSubsetCount(), 4u);
        mesh->Release();
    }
    {
        // A chunk larger than the map: coordinates end at W and H over the chunk size.
        std::vector<uint8_t> samples(6, 0);
        GFXMesh* mesh = nullptr;
        ASSERT_TRUE(GFXMesh::Create(&mesh));
        // Width and height differ so that swapped texture axes would show.
        ASSERT_TRUE(Gen().GenerateHeightMap(mesh, Vector3(1, 1, 1), 3, 2, samples.data(), 10));
        float maxU = 0, maxV = 0;
        const Sub* s = mesh->GetSubsetAt(0);
        for (uint32_t i = 0; i < s->GetVB()->GetVertexCount(); ++i) {
            maxU = std::fmax(maxU, At(s, i).u);
            maxV = std::fmax(maxV, At(s, i).v);
        }
        EXPECT_FLOAT_EQ(maxU, 0.2f);  // H / chunk
        EXPECT_FLOAT_EQ(maxV, 0.3f);  // W / chunk
        mesh->Release();
    }
}

TEST(GFXMeshGenerator, SkyBoxAndWarpedPlane) {
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    // Each face is a subset of its own with 4 vertices. The size is the full edge, so corners lie
    // at 5.
    ASSERT_TRUE(Gen().GenerateVRCube(mesh, Vector3(10, 10, 10)));
    ASSERT_EQ(mesh->GetSubsetCount(), 6u);
    ExpectVertex(mesh->GetSubsetAt(0), 0, Vector3(5, 5, -5), 1, 1, "sky box");
    for (uint32_t f = 0; f < 6; ++f) {
        const Sub& face = *mesh->GetSubsetAt(f);
        EXPECT_EQ(face.GetVB()->GetVertexCount(), 4u) << f;
        EXPECT_EQ(face.GetIB()->GetIndexCount(), 6u) << f;
        // The faces are seen from inside the box, so the winding must point towards the centre.
        ExpectOutward(face, Vector3(0, 0, 0), true, "sky box");
    }
    // Generated into the same mesh, so it lands behind the six faces, at index 6.
    ASSERT_TRUE(Gen().GeneratePerspectiveCorrectionPlane(mesh));
    ASSERT_EQ(mesh->GetSubsetCount(), 7u);
    const Sub* plane = mesh->GetSubsetAt(6);
    // 16 by 16 cells of 6 indices make 1536, and welding shares the inner corners down to a grid
    // of 17 by 17.
    EXPECT_EQ(plane->GetIB()->GetIndexCount(), 1536u);
    EXPECT_EQ(plane->GetVB()->GetVertexCount(), 17u * 17u);
    bool second = false, centre = false;
    for (uint32_t i = 0; i < plane->GetVB()->GetVertexCount(); ++i) {
        const V x = At(plane, i);
        second |= std::fabs(x.p.x + 7.3827f) < 1e-4f;
        centre |= x.p.x == 0.0f && x.u == 0.5f;
        EXPECT_NEAR(x.n.z, 1.0f, 1e-6f) << i;
    }
    EXPECT_TRUE(second);
    EXPECT_TRUE(centre);
    mesh->Release();
}

// The camera marker: 1110 corners inside the transformed bounds, the model's
// own normals kept (each leans the way its triangle faces), every table
// position present once scaled by 2 and lifted by 0.3.
TEST(GFXMeshGenerator, CameraMarker) {
    EXPECT_FALSE(Gen().GenerateCameraGizmo(nullptr));
    GFXMesh* mesh = nullptr;
    ASSERT_TRUE(GFXMesh::Create(&mesh));
    // Puts a subset in the mesh first, so finding the marker at index 1 shows that it was added
    // and replaced nothing.
    ASSERT_TRUE(Gen().GenerateQuad(mesh));
    ASSERT_TRUE(Gen().GenerateCameraGizmo(mesh));
    ASSERT_EQ(mesh->GetSubsetCount(), 2u);  // appended after what the mesh had
    const Sub* marker = mesh->GetSubsetAt(1);
    EXPECT_EQ(marker->GetPrimitiveType(), uint32_t(Sub::kTriangleList));
    const std::vector<uint32_t> idx = Indices(marker->GetIB());
    ASSERT_EQ(idx.size(), 1110u);
    const uint32_t count = marker->GetVB()->GetVertexCount();
    // Starts inside out, so the first vertex replaces both bounds.
    Vector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (uint32_t i = 0; i < count; ++i) {
        const V x = At(marker, i);
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], x.p[c]);
            hi[c] = std::max(hi[c], x.p[c]);
        }
        EXPECT_NEAR(x.n.GetLength(), 1.0f, 1e-5f) << i;
        EXPECT_EQ(x.u, 0.0f);
        EXPECT_EQ(x.v, 0.0f);
    }
    EXPECT_GE(lo.x, -2 * 0.1299f);
    EXPECT_LE(hi.x, 2 * 0.1299f);
    // The lift comes after the scaling and is not doubled itself: the top is at most 2 * 0.2936 +
    // 0.3 = 0.8872.
    EXPECT_GE(lo.y, -2 * 0.2936f + 0.3f);
    EXPECT_LE(hi.y, 2 * 0.2936f + 0.3f);
    EXPECT_GE(lo.z, -1.0f);
    EXPECT_LE(hi.z, 1.0f);
    for (size_t t = 0; t < idx.size(); t += 3) {
        // Stops the test on a bad index, because At would read past the buffer with it.
        ASSERT_LT(std::max({idx[t], idx[t + 1], idx[t + 2]}), count);
        const V a = At(marker, idx[t]), b = At(marker, idx[t + 1]), c = At(marker, idx[t + 2]);
        const Vector3 face = (b.p - a.p).Cross(c.p - a.p);
        // Strictly greater than zero, so a triangle without area fails too.
        for (const V* corner : {&a, &b, &c}) EXPECT_GT(face.Dot(corner->n), 0.0f) << "triangle " << t / 3;
    }
    // The welded positions are exactly the model's, transformed (the lens and
    // its hood share a cap centre).
    using Positions = std::vector<std::array<float, 3>>;
    // Adds a position unless one within 1e-6 on each axis is there already. This merges vertices
    // that share a place but differ in normal, and absorbs the rounding of the transform.
    const auto addOnce = [](Positions& set, const std::array<float, 3>& p) {
        for (const auto& q : set)
            if (std::fabs(q[0] - p[0]) < 1e-6f && std::fabs(q[1] - p[1]) < 1e-6f && std::fabs(q[2] - p[2]) < 1e-6f)
                return;
        set.push_back(p);
    };
    Positions model, seen;
    for (const auto& p : CameraGizmoModel::kPositions) addOnce(model, {p[0], p[1], p[2]});
    for (uint32_t i = 0; i < count; ++i) {
        const V x = At(marker, i);
        // Undoes the transform in reverse order, lift first and then scale: 0.8872 becomes 0.5872,
        // then 0.2936.
        addOnce(seen, {x.p.x * 0.5f, (x.p.y - 0.3f) * 0.5f, x.p.z * 0.5f});
    }
    EXPECT_EQ(seen.size(), model.size());
    for (const auto& p : model) {
        // Adding to a copy serves as a lookup: the size stays the same only if the position was
        // there. Together with the equal sizes above, this shows that both sets match.
        Positions one = seen;
        addOnce(one, p);
        EXPECT_EQ(one.size(), seen.size()) << p[0] << " " << p[1] << " " << p[2];
    }
    mesh->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
