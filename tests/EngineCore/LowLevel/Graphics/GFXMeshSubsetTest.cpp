// Mesh subset operations: index building, joints, the null-area check, boxes,
// device memory, and the clean-up (welding, dropping unreferenced vertices,
// de-indexing, dropping unused joints) over every vertex format.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "MeshSubsetTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;
using Sub = GFXMeshSubset;
using VB = GFXVertexBuffer;

TEST(GFXMeshSubset, BuildIB) {
    Sub* indexed = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0)}, {2, 1, 0});
    GFXIndexBuffer* before = indexed->GetIB();
    EXPECT_TRUE(indexed->BuildIB());
    EXPECT_EQ(indexed->GetIB(), before);
    EXPECT_EQ(Indices(indexed->GetIB()), (std::vector<uint32_t>{2, 1, 0}));
    delete indexed;

    Sub* empty = MakeSubset(1, {}, {});
    EXPECT_FALSE(empty->BuildIB());
    EXPECT_EQ(empty->GetFlags() & Sub::kFlagIndexed, 0u);
    EXPECT_EQ(empty->GetIB(), nullptr);
    delete empty;

    Sub* flat = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0)}, {});
    EXPECT_TRUE(flat->BuildIB());
    EXPECT_EQ(flat->GetFlags() & Sub::kFlagIndexed, Sub::kFlagIndexed);
    EXPECT_EQ(Indices(flat->GetIB()), (std::vector<uint32_t>{0, 1, 2}));
    delete flat;
}

TEST(GFXMeshSubset, JointsAreAppendedAndResolved) {
    Sub s;
    EXPECT_NE(s.AddInfluencingJoint(String("hip")), nullptr);
    EXPECT_NE(s.AddInfluencingJoint(String("hip")), nullptr);
    EXPECT_NE(s.AddInfluencingJoint(7u), nullptr);
    ASSERT_EQ(s.GetInfluencingJointCount(), 3u);
    EXPECT_EQ(s.GetFlags() & Sub::kFlagSkinned, Sub::kFlagSkinned);
    GFXSkeleton* sk = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&sk));
    sk->AddEmptyJoint(String("hip"));
    sk->AddEmptyJoint(String("knee"));
    s.ComputeInfluencingJointsIndices(sk);
    uint32_t hip;
    ASSERT_TRUE(sk->SearchJointIndex(GFXSkeleton::ComputeJointID(String("hip")), hip));
    EXPECT_EQ(s.GetInfluencingJointAt(0).iJointIndex, hip);
    EXPECT_EQ(s.GetInfluencingJointAt(1).iJointIndex, hip);
    EXPECT_EQ(s.GetInfluencingJointAt(2).iJointIndex, 255u);  // unknown: unresolved
    sk->Release();
    for (int i = 3; i < 255; ++i) ASSERT_NE(s.AddInfluencingJoint(uint32_t(i)), nullptr);
    LogLines log;
    EXPECT_EQ(s.AddInfluencingJoint(1000u), nullptr);
    s.RemoveAllInfluencingJoints();
    EXPECT_EQ(s.GetFlags() & Sub::kFlagSkinned, 0u);
}

TEST(GFXMeshSubset, NullAreaCheck) {
    Sub* doubled = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(1, 0, 0)}, {0, 1, 2, 0, 1, 3});
    EXPECT_TRUE(doubled->CheckNullAreaPolygons());
    EXPECT_EQ(doubled->GetFlags() & Sub::kFlagCleanGeometry, 0u);
    delete doubled;

    // Trailing indices and indices out of range are not tested.
    Sub* clean = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0)}, {0, 1, 2, 0, 0});
    EXPECT_FALSE(clean->CheckNullAreaPolygons());
    EXPECT_EQ(clean->GetFlags() & Sub::kFlagCleanGeometry, Sub::kFlagCleanGeometry);
    delete clean;

    Sub none;
    EXPECT_FALSE(none.CheckNullAreaPolygons());
    EXPECT_EQ(none.GetFlags() & Sub::kFlagCleanGeometry, Sub::kFlagCleanGeometry);
}

TEST(GFXMeshSubset, BoundingBoxAndDeviceMemory) {
    Sub* below = MakeSubset(1, {PNT0(-3, 1, -1), PNT0(-2, 4, -5)}, {});
    EXPECT_TRUE(below->ComputeBoundingBox());
    EXPECT_EQ(below->GetBoundingBox().vMax.x, -2.0f);
    EXPECT_EQ(below->GetBoundingBox().vMax.z, -1.0f);
    EXPECT_EQ(below->GetBoundingBox().vMin.z, -5.0f);
    delete below;

    std::vector<Bytes> vertices(100, PNT0(0, 0, 0));
    Sub* s = MakeSubset(1, vertices, {});
    GFXIndexBuffer* ib = MakeIB(std::vector<uint32_t>(300, 0), 2);
    s->SetIB(ib);
    ib->Release();
    EXPECT_EQ(s->ComputeDeviceMemoryUsed(), 3800u);
    GFXIndexBuffer* lod = MakeIB(std::vector<uint32_t>(30, 0), 2);
    EXPECT_TRUE(s->AddLOD(lod, 1.0f));
    lod->Release();
    EXPECT_EQ(s->ComputeDeviceMemoryUsed(), 3860u);
    s->SetFlags(s->GetFlags() & ~Sub::kFlagLOD);
    EXPECT_EQ(s->ComputeDeviceMemoryUsed(), 3800u);
    delete s;
}

TEST(GFXMeshSubset, LevelsOfDetailKeepTheirFlag) {
    Sub s;
    EXPECT_TRUE(s.AddLOD(nullptr, 1.0f));
    EXPECT_EQ(s.GetLODCount(), 0u);
    EXPECT_EQ(s.GetFlags() & Sub::kFlagLOD, 0u);
    GFXIndexBuffer* ib = MakeIB({0, 1, 2});
    s.AddLOD(ib, 2.0f);
    EXPECT_EQ(ib->GetRefCount(), 2u);
    s.RemoveLOD(5);
    EXPECT_EQ(s.GetLODCount(), 1u);
    s.RemoveLOD(0);
    EXPECT_EQ(ib->GetRefCount(), 1u);
    EXPECT_EQ(s.GetFlags() & Sub::kFlagLOD, 0u);
    s.SetFlags(Sub::kFlagLOD);
    s.RemoveLOD(0);  // past the end of an empty list: the flag follows the list
    EXPECT_EQ(s.GetFlags() & Sub::kFlagLOD, 0u);
    ib->Release();
}

// ---------------------------------------------------------------- clean-up

Bytes Skinned(float x, uint8_t joint0) {
    Bytes v = PNT0(x, 0, 0);
    const uint8_t wj[8] = {255, 0, 0, 0, joint0, 0, 0, 0};
    v.insert(v.end(), wj, wj + 8);
    return v;
}

Bytes Format8(float x) {
    Bytes v(44, 0);
    std::memcpy(v.data(), &x, 4);
    return v;
}

TEST(GFXMeshSubsetCleanUp, OptimizeIBCases) {
    struct Case {
        const char* name;
        uint8_t format;
        std::vector<Bytes> vertices;
        std::vector<uint32_t> indices;  // empty: BuildIB first
        uint32_t vertexCount;
        std::vector<uint32_t> result;
    };
    const float kNear = 0.0009f, kFar = 0.001f;
    const Case cases[] = {
        {"shared edge", 1,
         {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(1, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 0)},
         {}, 4, {0, 2, 1, 2, 3, 1}},
        {"within tolerance", 1,
         {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(kNear, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 1)},
         {0, 1, 2, 3, 4, 5}, 5, {2, 0, 1, 2, 3, 4}},
        {"at tolerance", 1,
         {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(kFar, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 1)},
         {0, 1, 2, 3, 4, 5}, 6, {0, 1, 2, 3, 4, 5}},
        {"joint bytes differ", 2,
         {Skinned(0, 1), Skinned(1, 1), Skinned(2, 1), Skinned(0, 2), Skinned(4, 1), Skinned(5, 1)},
         {0, 1, 2, 3, 4, 5}, 6, {0, 1, 2, 3, 4, 5}},
        {"format 8 never welds", 8,
         {Format8(0), Format8(1), Format8(2), Format8(0), Format8(9), Format8(3)},
         {0, 1, 2, 3, 5, 0}, 5, {0, 1, 2, 3, 4, 0}},
        {"two indices", 1, {PNT0(0, 0, 0), PNT0(0, 0, 0), PNT0(1, 0, 0)}, {0, 1}, 3, {0, 1}},
        {"unreferenced", 1,
         {PNT0(0, 0, 0), PNT0(9, 9, 9), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(1, 1, 0)},
         {0, 2, 3, 2, 4, 3}, 4, {0, 1, 2, 1, 3, 2}},
        // Equal vertices end on the group's highest member below the last vertex.
        {"group", 1,
         {PNT0(0, 0, 0), PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 0)},
         {0, 1, 2, 3, 4, 5}, 4, {1, 1, 0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Sub* s = MakeSubset(c.format, c.vertices, c.indices);
        if (c.indices.empty()) ASSERT_TRUE(s->BuildIB());
        const std::vector<Bytes> before = c.vertices;
        EXPECT_TRUE(s->OptimizeIB()) << c.name;
        EXPECT_EQ(s->GetVB()->GetVertexCount(), c.vertexCount) << c.name;
        EXPECT_EQ(Indices(s->GetIB()), c.result) << c.name;
        // Narrowed to 2-byte indices, except below a whole triangle.
        EXPECT_EQ(s->GetIB()->GetIndexSize(), c.result.size() < 3 ? 4u : 2u) << c.name;
        delete s;
    }
    Sub none;
    EXPECT_FALSE(none.OptimizeIB());
}

TEST(GFXMeshSubsetCleanUp, LevelsAndTangentsFollowTheWeld) {
    // Vertex 3 equals vertex 1; vertex 4 is used by the level only.
    Sub* s = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0), PNT0(1, 0, 0), PNT0(5, 5, 5)},
                        {0, 1, 2, 2, 3, 0});
    GFXIndexBuffer* lod = MakeIB({0, 3, 4});
    s->AddLOD(lod, 1.0f);
    lod->Release();
    GFXVertexBuffer* tangents = MakeVB(4, std::vector<Bytes>(5, Bytes(16, 0)));
    s->SetTangentSpaceVB(tangents);
    tangents->Release();
    EXPECT_TRUE(s->OptimizeIB());
    ASSERT_EQ(s->GetVB()->GetVertexCount(), 4u);
    EXPECT_EQ(Indices(s->GetIB()), (std::vector<uint32_t>{0, 2, 1, 1, 2, 0}));
    const std::vector<uint32_t> level = Indices(s->GetLODAt(0).pIB);
    ASSERT_EQ(level.size(), 3u);
    EXPECT_EQ(VertexBytes(s->GetVB(), level[1]), PNT0(1, 0, 0));
    EXPECT_EQ(VertexBytes(s->GetVB(), level[2]), PNT0(5, 5, 5));
    EXPECT_EQ(s->GetTangentSpaceVB(), nullptr);
    EXPECT_EQ(s->GetFlags() & Sub::kFlagTangentSpace, 0u);
    delete s;
}

TEST(GFXMeshSubsetCleanUp, RemoveIB) {
    const std::vector<Bytes> quad = {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 0)};
    const std::vector<uint32_t> indices = {0, 1, 2, 0, 2, 3};
    struct Case {
        uint32_t primitive;
        bool indexed;
        uint32_t vertexCount;
    };
    const Case cases[] = {{Sub::kTriangleStrip, true, 4}, {Sub::kLineList, true, 4}, {Sub::kTriangleList, false, 4},
                          {Sub::kTriangleList, true, 6}};
    for (const Case& c : cases) {
        Sub* s = MakeSubset(1, quad, c.indexed ? indices : std::vector<uint32_t>{}, c.primitive);
        GFXIndexBuffer* lod = MakeIB({0, 1, 2});
        s->AddLOD(lod, 1.0f);
        lod->Release();
        GFXVertexBuffer* tangents = MakeVB(4, std::vector<Bytes>(4, Bytes(16, 0)));
        s->SetTangentSpaceVB(tangents);
        tangents->Release();
        s->RemoveIB();
        EXPECT_EQ(s->GetVB()->GetVertexCount(), c.vertexCount) << c.primitive;
        const bool flattened = c.vertexCount == 6;
        EXPECT_EQ(s->GetIB() == nullptr, flattened || !c.indexed);
        EXPECT_EQ(s->GetLODCount(), flattened ? 0u : 1u);
        EXPECT_EQ(s->GetTangentSpaceVB() == nullptr, flattened);
        EXPECT_EQ(s->GetFlags(), flattened ? 0u : s->GetFlags());
        if (flattened)
            for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(VertexBytes(s->GetVB(), k), quad[indices[k]]) << k;
        delete s;
    }
}

TEST(GFXMeshSubsetCleanUp, UnusedJointsAreDropped) {
    // Joints 0 and 2 carry weight, joint 1 only appears with weight 0.
    auto vertex = [](uint8_t j0, uint8_t w1, uint8_t j1) {
        Bytes v = PNT0(0, 0, 0);
        const uint8_t wj[8] = {200, w1, 0, 0, j0, j1, 1, 0};
        v.insert(v.end(), wj, wj + 8);
        return v;
    };
    Sub* s = MakeSubset(2, {vertex(0, 55, 2), vertex(2, 0, 1), vertex(2, 10, 0)}, {});
    s->AddInfluencingJoint(10u);
    s->AddInfluencingJoint(11u);
    s->AddInfluencingJoint(12u);
    s->RemoveUnusedInfluencingJoints();
    ASSERT_EQ(s->GetInfluencingJointCount(), 2u);
    EXPECT_EQ(s->GetInfluencingJointAt(0).iJointID, 10u);
    EXPECT_EQ(s->GetInfluencingJointAt(1).iJointID, 12u);
    const uint8_t expected[3][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}};
    for (uint32_t v = 0; v < 3; ++v)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(VertexBytes(s->GetVB(), v)[36 + k], expected[v][k]) << v << " " << k;
    delete s;
}

// Every format: distinct float values in every float component and a byte
// pattern elsewhere, vertex 5 a byte copy of vertex 1, vertex 6 unreferenced.
Bytes PatternVertex(uint8_t format, uint32_t i) {
    const uint8_t stride = VB::GetFormatStride(format);
    Bytes v(stride);
    for (uint32_t b = 0; b < stride; ++b) v[b] = uint8_t(i * 37 + b * 11 + 1);
    struct Float {
        VB::Component component;
        int count;
    };
    const Float floats[] = {{VB::kPosition, 3}, {VB::kNormal, 3},    {VB::kTexCoord0, 2},
                            {VB::kTexCoord1, 2}, {VB::kTexCoord2, 2}, {VB::kTangent, 4}};
    for (const Float& f : floats) {
        const int8_t at = VB::GetFormatOffset(format, f.component);
        if (at < 0) continue;
        for (int k = 0; k < f.count; ++k) {
            const float value = float(i) * 1.5f + float(k) * 0.25f + float(f.component);
            std::memcpy(v.data() + at + 4 * k, &value, 4);
        }
    }
    return v;
}

TEST(GFXMeshSubsetCleanUp, EveryFormatKeepsEachTrianglesVertexBytes) {
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 5, 3, 3, 4, 0};
    for (uint8_t format = 1; format <= 15; ++format) {
        std::vector<Bytes> vertices;
        for (uint32_t i = 0; i < 7; ++i) vertices.push_back(PatternVertex(format, i == 5 ? 1 : i));
        Sub* s = MakeSubset(format, vertices, indices);
        EXPECT_TRUE(s->OptimizeIB());
        const uint32_t expected = VB::HasComparison(format) ? 5u : 6u;
        EXPECT_EQ(s->GetVB()->GetVertexCount(), expected) << int(format);
        std::vector<uint32_t> out = Indices(s->GetIB());
        ASSERT_EQ(out.size(), indices.size());
        for (size_t k = 0; k < out.size(); ++k) {
            ASSERT_LT(out[k], s->GetVB()->GetVertexCount());
            EXPECT_EQ(VertexBytes(s->GetVB(), out[k]), vertices[indices[k]]) << int(format) << " corner " << k;
        }
        s->RemoveIB();
        ASSERT_EQ(s->GetVB()->GetVertexCount(), 9u) << int(format);
        for (uint32_t k = 0; k < 9; ++k)
            EXPECT_EQ(VertexBytes(s->GetVB(), k), vertices[indices[k]]) << int(format) << " corner " << k;
        delete s;
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
