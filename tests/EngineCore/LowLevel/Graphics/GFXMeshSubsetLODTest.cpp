// Level-of-detail generation by edge collapse: shapes without interior edges,
// one collapse at keep 1, keep 0, a closed mesh's first collapse, coincident
// points, the tie rule, and an icosphere at keep 0.5.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "MeshSubsetTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;
using Sub = GFXMeshSubset;

// An icosahedron subdivided `levels` times onto the unit sphere; normals are
// the positions, so vertices are shared and the mesh is closed.
Sub* Icosphere(int levels) {
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector3> p = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                              {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<uint32_t> f = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2,
                               10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6, 3, 6, 8, 3, 8, 9, 4, 9, 5,
                               2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
    for (Vector3& v : p) v = v / v.GetLength();
    for (int l = 0; l < levels; ++l) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> mid;
        auto middle = [&](uint32_t a, uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            auto it = mid.find(key);
            if (it != mid.end()) return it->second;
            const Vector3 m = (p[a] + p[b]) * 0.5f;
            p.push_back(m / m.GetLength());
            return mid[key] = uint32_t(p.size() - 1);
        };
        std::vector<uint32_t> next;
        for (size_t k = 0; k < f.size(); k += 3) {
            const uint32_t a = f[k], b = f[k + 1], c = f[k + 2];
            const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
            for (uint32_t x : {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca}) next.push_back(x);
        }
        f = next;
    }
    std::vector<Bytes> vertices;
    for (const Vector3& v : p) vertices.push_back(PNT0(v.x, v.y, v.z, v.x, v.y, v.z));
    return MakeSubset(1, vertices, f);
}

TEST(GFXMeshSubsetLOD, Cases) {
    {
        Sub* one = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(0, 1, 0)}, {0, 1, 2});
        EXPECT_FALSE(one->GenerateLOD(1.0f, 0.5f));
        EXPECT_EQ(one->GetLODCount(), 0u);
        delete one;
        // A strip: its one shared edge joins two border vertices.
        Sub* strip = MakeSubset(1, {PNT0(0, 0, 0), PNT0(1, 0, 0), PNT0(1, 1, 0), PNT0(0, 1, 0)}, {0, 1, 2, 0, 2, 3});
        EXPECT_FALSE(strip->GenerateLOD(1.0f, 0.0f));
        EXPECT_EQ(strip->GetLODCount(), 0u);
        delete strip;
    }
    {
        // Keep 1 still collapses once: a closed mesh's first collapse takes 2 faces.
        LogLines log;
        Sub* s = Icosphere(0);
        EXPECT_TRUE(s->GenerateLOD(5.0f, 1.0f));
        ASSERT_EQ(s->GetLODCount(), 1u);
        EXPECT_EQ(s->GetLODAt(0).pIB->GetIndexCount(), 60u - 6u);
        EXPECT_FLOAT_EQ(s->GetLODAt(0).fThreshold, 5.0f);
        EXPECT_EQ(LogLines::Count("2 faces removed ( 90% left )"), 1);
        EXPECT_EQ(s->GetFlags() & Sub::kFlagLOD, Sub::kFlagLOD);
        delete s;
    }
    {
        // Keep 0 runs until no edge is left.
        Sub* s = Icosphere(1);
        EXPECT_FALSE(s->GenerateLOD(1.0f, 0.0f));
        ASSERT_EQ(s->GetLODCount(), 1u);
        EXPECT_LT(s->GetLODAt(0).pIB->GetIndexCount(), 60u);
        delete s;
    }
    {
        // Every point at one place: nothing scores, the level is the full list.
        LogLines log;
        Sub* s = Icosphere(0);
        ASSERT_TRUE(s->GetVB()->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
        for (uint32_t v = 0; v < 12; ++v) std::memset(s->GetVB()->GetLockedData() + 32 * v, 0, 12);
        s->GetVB()->Unlock();
        s->GenerateLOD(1.0f, 0.0f);
        ASSERT_EQ(s->GetLODCount(), 1u);
        EXPECT_EQ(Indices(s->GetLODAt(0).pIB), Indices(s->GetIB()));
        EXPECT_EQ(LogLines::Count("0 faces removed ( 100% left )"), 1);
        delete s;
    }
    {
        // Equal scores (a regular icosahedron): the first edge of the list goes.
        Sub* s = Icosphere(0);
        Sub::EdgeList edges;
        Sub::IndexList border;
        ASSERT_TRUE(s->FindCollapsableEdgeList(edges, border));
        EXPECT_TRUE(border.IsEmpty());
        const uint32_t gone = edges[0].iFrom;
        s->GenerateLOD(1.0f, 1.0f);
        for (uint32_t i : Indices(s->GetLODAt(0).pIB)) EXPECT_NE(i, gone);
        delete s;
    }
}

TEST(GFXMeshSubsetLOD, IcosphereAtHalf) {
    LogLines log;
    Sub* s = Icosphere(2);
    const uint32_t n = s->GetIB()->GetIndexCount();
    s->GenerateLOD(2.0f, 0.5f);
    ASSERT_EQ(s->GetLODCount(), 1u);
    const std::vector<uint32_t> level = Indices(s->GetLODAt(0).pIB);
    EXPECT_LE(level.size(), n / 2);
    for (uint32_t i : level) EXPECT_LT(i, s->GetVB()->GetVertexCount());
    EXPECT_EQ(LogLines::Count("faces removed"), 1);
    delete s;
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
