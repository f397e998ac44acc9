// Normals, tangent space and texture coordinates of mesh subsets: a cube's
// averaged, smoothed and flat normals, near positions, angle limits, tangents
// against the numpy model of test_tangent_sphere.py, the cubic projection, and
// formats without a normal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MeshSubsetTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using Sub = GFXMeshSubset;

// Mirrors a format 1 vertex byte for byte: 12 bytes of position, 12 of normal and 8 of texture
// coordinates. Read copies 32 bytes straight into it, so the order and size of the fields must not
// change.
struct Vtx {
    Vector3 p, n;
    float u, v;
};

Bytes Pack(const Vtx& x) { return PNT0(x.p.x, x.p.y, x.p.z, x.n.x, x.n.y, x.n.z, x.u, x.v); }

// Works for format 1 only, since it copies exactly 32 bytes. The result is a copy, so changing it
// does not change the buffer.
Vtx Read(const GFXVertexBuffer* vb, uint32_t i) {
    Vtx x;
    const Bytes b = VertexBytes(vb, i);
    std::memcpy(&x, b.data(), 32);
    return x;
}

// A cube of half size 1: 4 vertices per face, counter-clockwise from outside,
// normals left as `normal` (the face normal when null), 36 indices.
Sub* Cube(const Vector3* normal = nullptr) {
    const Vector3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    // Each row is a face normal and two edge directions whose cross product is that normal, such
    // as Y x Z = X. Keep this property when editing, because the counter-clockwise winding and the
    // normals that ComputeNormals finds depend on it.
    const Vector3 faces[6][3] = {{X, Y, Z}, {-X, Z, Y}, {Y, Z, X}, {-Y, X, Z}, {Z, X, Y}, {-Z, Y, X}};
    std::vector<Bytes> vertices;
    std::vector<uint32_t> indices;
    for (const auto& f : faces) {
        const uint32_t base = uint32_t(vertices.size());
        // Walks around the face. For +X the corners are (1,-1,-1), (1,1,-1), (1,1,1) and (1,-1,1).
        const Vector3 corners[4] = {f[0] - f[1] - f[2], f[0] + f[1] - f[2], f[0] + f[1] + f[2], f[0] - f[1] + f[2]};
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int c = 0; c < 4; ++c) vertices.push_back(Pack({corners[c], normal ? *normal : f[0], uv[c][0], uv[c][1]}));
        // Two triangles that share the diagonal from corner 0 to corner 2, so those two corners
        // are used twice per face. This is what makes the triangle sums in ComputeAverageNormals
        // uneven.
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + k);
    }
    return MakeSubset(1, vertices, indices);
}

void ExpectNear(const Vector3& got, const Vector3& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

// Gives the direction out of the cube at a corner. For corners at plus or minus 1 it returns the
// position itself; a zero component would count as negative.
Vector3 Sign(const Vector3& p) { return Vector3(p.x > 0 ? 1.f : -1.f, p.y > 0 ? 1.f : -1.f, p.z > 0 ? 1.f : -1.f); }

TEST(GFXMeshSubsetNormals, Cube) {
    {
        Sub* cube = Cube();
        EXPECT_TRUE(cube->AverageNormals());
        // Three vertices share each cube corner, one per face. At (1,1,1) their normals add up to
        // (1,1,1), which has unit length once divided by the square root of 3, so each component
        // is about 0.577.
        for (uint32_t i = 0; i < 24; ++i) {
            const Vtx v = Read(cube->GetVB(), i);
            ExpectNear(v.n, Sign(v.p) / std::sqrt(3.0f), "average " + std::to_string(i));
        }
        delete cube;
    }
    {
        Sub* cube = Cube();
        Sub* reference = Cube();
        EXPECT_TRUE(cube->SmoothNormals(1.5f));  // below 90 degrees: faces stay apart
        // Neighbouring faces are 90 degrees apart, about 1.571 radians, so a limit of 1.5 merges
        // none of them. Compared exactly, because a normal averaged only with itself must not
        // drift.
        for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(Read(cube->GetVB(), i).n, Read(reference->GetVB(), i).n) << i;
        delete cube;
        delete reference;
    }
    {
        // Every vertex starts with the same normal, right for the +Y face only, so correct results
        // can come only from the triangles.
        const Vector3 wrong(0, 1, 0);
        Sub* cube = Cube(&wrong);
        EXPECT_TRUE(cube->ComputeNormals());
        EXPECT_EQ(cube->GetVB()->GetVertexCount(), 24u);
        EXPECT_EQ(cube->GetIB()->GetIndexCount(), 36u);
        // Corners lie at plus or minus 1 on each axis, so a face's own normal has a dot product of
        // exactly 1 with its corners. The length check then rules out a longer vector that happens
        // to reach 1.
        for (uint32_t i = 0; i < 24; ++i) {
            const Vtx v = Read(cube->GetVB(), i);
            // The face normal: the one axis where the corner and normal agree fully.
            EXPECT_NEAR(v.n.Dot(v.p), 1.0f, 1e-5f) << i;
            EXPECT_NEAR(v.n.GetLength(), 1.0f, 1e-5f) << i;
        }
        delete cube;
    }
    {
        Sub* cube = Cube();
        Array<Vector3, kMemTagDefault> normals;
        // The result goes into the array, one entry per vertex in buffer order.
        EXPECT_TRUE(cube->ComputeAverageNormals(normals));
        ASSERT_EQ(normals.GetCount(), 24u);
        // Each triangle corner adds its face normal, so a cube corner leans
        // towards the face whose two triangles meet there; every vertex at one
        // position gets the same unit normal, pointing out of the corner.
        for (uint32_t i = 0; i < 24; ++i) {
            const Vtx v = Read(cube->GetVB(), i);
            EXPECT_NEAR(normals[i].GetLength(), 1.0f, 1e-5f) << i;
            // A single face normal would give exactly 1 here. Sums over several faces give more:
            // weights of 2, 1 and 1 make (2,1,1) divided by the square root of 6, and a dot
            // product of about 1.63.
            EXPECT_GT(normals[i].Dot(Sign(v.p)), 1.0f) << i;
            for (uint32_t j = 0; j < 24; ++j)
                if (Read(cube->GetVB(), j).p == v.p) ExpectNear(normals[j], normals[i], "same position");
        }
        delete cube;
    }
}

TEST(GFXMeshSubsetNormals, NearPositionsAndAngles) {
    struct Case {
        const char* name;
        float offset;     // position of vertex 3 along X
        Vector3 normal3;  // its normal; vertex 0 has (0, 0, 1)
        float smoothAngle;
        bool averageMerges;
        bool smoothMerges;
    };
    // Averaging joins points 0.0005 apart, whatever their normals. Smoothing keeps those apart
    // even with a limit of 3.1 and otherwise goes by the angle: the normals of vertices 0 and 3
    // are 1.571 apart, so 1.6 merges them and 0 does not. A limit of 0 still accepts equal
    // normals.
    const Case cases[] = {
        {"0.0005 apart", 0.0005f, Vector3(1, 0, 0), 3.1f, true, false},
        {"together, within the angle", 0.0f, Vector3(1, 0, 0), 1.6f, true, true},
        {"together, angle 0, other normal", 0.0f, Vector3(1, 0, 0), 0.0f, true, false},
        {"together, angle 0, same normal", 0.0f, Vector3(0, 0, 1), 0.0f, true, true},
    };
    for (const Case& c : cases) {
        // Both methods rewrite the normals in the buffer, so each gets a newly made subset.
        for (int smooth = 0; smooth < 2; ++smooth) {
            // Two triangles without an index list. Vertices 0 and 3 are the only pair close
            // together; all others are at least 1 apart, so vertex 0 can merge with vertex 3
            // alone.
            const std::vector<Bytes> vertices = {
                Pack({Vector3(0, 0, 0), Vector3(0, 0, 1), 0, 0}), Pack({Vector3(1, 0, 0), Vector3(0, 0, 1), 0, 0}),
                Pack({Vector3(0, 1, 0), Vector3(0, 0, 1), 0, 0}), Pack({Vector3(c.offset, 0, 0), c.normal3, 0, 0}),
                Pack({Vector3(0, 0, 1), c.normal3, 0, 0}), Pack({Vector3(0, 1, 1), c.normal3, 0, 0})};
            Sub* s = MakeSubset(1, vertices, {});
            EXPECT_TRUE(smooth ? s->SmoothNormals(c.smoothAngle) : s->AverageNormals());
            const bool merges = smooth ? c.smoothMerges : c.averageMerges;
            // For normals (0,0,1) and (1,0,0) the mean is (0.5,0,0.5), which becomes about
            // (0.707,0,0.707) at unit length.
            const Vector3 merged = ((Vector3(0, 0, 1) + c.normal3) * 0.5f);
            const Vector3 expected = merges ? merged / merged.GetLength() : Vector3(0, 0, 1);
            ExpectNear(Read(s->GetVB(), 0).n, expected, std::string(c.name) + (smooth ? " smooth" : " average"));
            delete s;
        }
    }
}

TEST(GFXMeshSubsetNormals, UnusedVerticesAverageToZero) {
    Sub* s = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(5, 5, 5, 1, 0, 0)}, {0, 1, 2});
    Array<Vector3, kMemTagDefault> normals;
    ASSERT_TRUE(s->ComputeAverageNormals(normals));
    ASSERT_EQ(normals.GetCount(), 4u);
    ExpectNear(normals[0], Vector3(0, 0, 1), "used");
    // No triangle uses vertex 3, so its sum stays zero. The zero vector has to come back as it is,
    // without a division by its length and without falling back on the stored normal (1,0,0).
    EXPECT_EQ(normals[3], Vector3(0, 0, 0));
    delete s;
}

TEST(GFXMeshSubsetTangents, EdgeCases) {
    // Tangents need triangles, so a line list is refused and no tangent buffer is left behind.
    Sub* lines = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0)}, {0, 1}, Sub::kLineList);
    EXPECT_FALSE(lines->BuildTangentSpace());
    EXPECT_EQ(lines->GetTangentSpaceVB(), nullptr);
    delete lines;

    // Equal texture coordinates: no tangent, handedness +1.
    Sub* flat = MakeSubset(1, {PNT0(0, 0, 0, 0, 0, 1, 0.5f, 0.5f), PNT0(1, 0, 0, 0, 0, 1, 0.5f, 0.5f),
                               PNT0(0, 1, 0, 0, 0, 1, 0.5f, 0.5f)},
                           {});
    ASSERT_TRUE(flat->BuildTangentSpace());
    EXPECT_EQ(flat->GetFlags() & Sub::kFlagTangentSpace, Sub::kFlagTangentSpace);
    ASSERT_EQ(flat->GetTangentSpaceVB()->GetVertexCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        float t[4];
        // Each vertex takes 16 bytes in the tangent buffer: three floats of tangent and a fourth
        // for handedness. With no texture gradient the tangent is zero, yet handedness still has
        // to be 1 and not 0.
        std::memcpy(t, flat->GetTangentSpaceVB()->GetSystemData() + 16 * i, 16);
        EXPECT_EQ(t[0], 0.0f);
        EXPECT_EQ(t[1], 0.0f);
        EXPECT_EQ(t[2], 0.0f);
        EXPECT_EQ(t[3], 1.0f);
    }
    delete flat;

    Sub s;
    // U grows from 0 to 1 along the X edge, so the tangent runs along X. Only its size is checked,
    // so either direction passes. The subset has no buffers: the result rests on the arguments
    // alone.
    const Vector3 t = s.CalculateTangentSpaceVector(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 0, 0, 1, 0,
                                                    0, 1);
    EXPECT_NEAR(std::fabs(t.x), 1.0f, 1e-6f);
}

TEST(GFXMeshSubsetTangents, UVSphereMatchesTheModel) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/mesh/uvsphere_tangents.txt");
    ASSERT_TRUE(in.good());
    std::vector<Bytes> vertices;
    std::vector<std::vector<float>> expected;
    std::vector<uint32_t> indices;
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        // The first word of a line tells its kind. A vertex line holds 12 numbers, 8 for the
        // vertex and 4 for the expected tangent and handedness; the numbers of any other line are
        // read as indices.
        words >> word;
        if (word == "vertex") {
            std::vector<float> f;
            for (float x; words >> x;) f.push_back(x);
            ASSERT_EQ(f.size(), 12u);
            vertices.push_back(PNT0(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]));
            expected.push_back({f[8], f[9], f[10], f[11]});
        } else {
            for (uint32_t i; words >> i;) indices.push_back(i);
        }
    }
    Sub* s = MakeSubset(1, vertices, indices);
    ASSERT_TRUE(s->BuildTangentSpace());
    const uint8_t* t = s->GetTangentSpaceVB()->GetSystemData();
    for (size_t i = 0; i < vertices.size(); ++i) {
        float got[4];
        std::memcpy(got, t + 16 * i, 16);
        // The fourth component is the handedness, so a mirrored result fails even when the tangent
        // itself is right.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[i][k], 1e-5f) << "vertex " << i << " " << k;
    }
    delete s;
}

TEST(GFXMeshSubsetTexCoords, CubicProjection) {
    Sub* cube = Cube();
    ASSERT_TRUE(cube->ComputeTexCoordsCubic(0.5f));
    EXPECT_EQ(cube->GetIB()->GetIndexCount(), 36u);
    // The vertex count is read from the buffer after the call, so the check also holds if the
    // projection had to split vertices.
    for (uint32_t i = 0; i < cube->GetVB()->GetVertexCount(); ++i) {
        const Vtx v = Read(cube->GetVB(), i);
        // The face normal picks the plane: X faces use (y, z), Y faces (x, z) and Z faces (x, y),
        // each times the scale of 0.5. The values are exact in floating point, so they are
        // compared without a tolerance.
        const bool onX = std::fabs(v.n.x) > 0.5f, onY = std::fabs(v.n.y) > 0.5f;
        const float u = onX ? v.p.y : v.p.x, w = onY ? v.p.z : (onX ? v.p.z : v.p.y);
        EXPECT_EQ(v.u, 0.5f * u) << i;
        EXPECT_EQ(v.v, 0.5f * w) << i;
    }
    delete cube;
    // Equal X and Y sums: the Y rule (x, z); a Z sum equal to them: the Z rule (x, y).
    struct Case {
        Vector3 normal;
        float u, v;
    };
    // The position (1,2,3) makes each axis recognisable in the result. Normal (1,1,0) is a tie
    // that goes to Y and gives (1,3), (1,1,1) goes to Z and gives (1,2), and (1,0.5,0) is a clear
    // X and gives (2,3).
    const Case cases[] = {{Vector3(1, 1, 0), 1, 3}, {Vector3(1, 1, 1), 1, 2}, {Vector3(1, 0.5f, 0), 2, 3}};
    for (const Case& c : cases) {
        // All three corners are the same point, so the triangle has no normal of its own and the
        // choice can rest only on the stored normals.
        std::vector<Bytes> tri(3, PNT0(1, 2, 3, c.normal.x, c.normal.y, c.normal.z));
        Sub* s = MakeSubset(1, tri, {});
        ASSERT_TRUE(s->ComputeTexCoordsCubic(1.0f));
        EXPECT_EQ(Read(s->GetVB(), 0).u, c.u);
        EXPECT_EQ(Read(s->GetVB(), 0).v, c.v);
        delete s;
    }
    Sub none;
    EXPECT_FALSE(none.ComputeTexCoordsCubic(1.0f));
}

TEST(GFXMeshSubsetNormals, FormatsWithoutNormalsAreRefused) {
    for (uint8_t format = 3; format <= 7; ++format) {
        std::vector<Bytes> vertices;
        for (uint32_t i = 0; i < 3; ++i) {
            Bytes v(GFXVertexBuffer::GetFormatStride(format));
            // Gives each vertex different bytes, so that any write by a refused call shows in the
            // comparison below.
            for (size_t b = 0; b < v.size(); ++b) v[b] = uint8_t(i * 31 + b);
            vertices.push_back(v);
        }
        Sub* s = MakeSubset(format, vertices, {0, 1, 2});
        Array<Vector3, kMemTagDefault> normals;
        EXPECT_FALSE(s->ComputeNormals()) << int(format);
        EXPECT_FALSE(s->AverageNormals()) << int(format);
        EXPECT_FALSE(s->SmoothNormals(1.0f)) << int(format);
        EXPECT_FALSE(s->ComputeAverageNormals(normals)) << int(format);
        EXPECT_FALSE(s->BuildTangentSpace()) << int(format);
        EXPECT_FALSE(s->ComputeTexCoordsCubic(1.0f)) << int(format);
        // A refusal has to come before any change: after all six calls the vertices must match
        // byte for byte and the index buffer must still be there.
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(VertexBytes(s->GetVB(), i), vertices[i]) << int(format);
        EXPECT_NE(s->GetIB(), nullptr);
        delete s;
    }
    // A subset without buffers has to be refused in the same way, with false and no access to the
    // missing buffers.
    Sub empty;
    EXPECT_FALSE(empty.ComputeNormals());
    EXPECT_FALSE(empty.AverageNormals());
    EXPECT_FALSE(empty.BuildTangentSpace());
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
