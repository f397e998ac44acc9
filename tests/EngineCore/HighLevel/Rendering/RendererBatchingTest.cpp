// Geometry batching: appending subsets to the batch buffers, their limits,
// the placement of vertices and normals, and indexed and plain batches.
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "tests/EngineCore/HighLevel/Rendering/RendererTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace RendererTesting {
namespace {

// Mirrors the layout of kFormatPNT0: position, normal and one pair of texture coordinates. Its
// eight floats take 32 bytes without padding, so vertices can be copied with memcpy, stepped over
// by sizeof and compared byte by byte.
struct Vertex {
    float p[3], n[3], uv[2];
};

// Supplies small source buffers and reads results back from the system copies of the batch
// buffers. Buffers made by the helpers go into `owned` and live until TearDown, so tests can pass
// them inline without releasing them.
class RendererBatchingTest : public RendererFixture {
protected:
    void TearDown() override {
        // The buffers go before the base fixture is taken down, while what it set up is still
        // there.
        for (RefCounter* r : owned) r->Release();
        RendererFixture::TearDown();
    }
    // `count` vertices of format 1: vertex i at (i, 0, 0) with normal `normal`.
    GFXVertexBuffer* VB(uint32_t count, const Vector3& normal = Vector3(0.0f, 0.6f, 0.8f)) {
        GFXVertexBuffer* vb = nullptr;
        EXPECT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, 0, count, &vb));
        // An offset and count of zero lock the whole buffer.
        EXPECT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        for (uint32_t i = 0; i < count; ++i) {
            // The second texture coordinate repeats the vertex number, so a copied vertex can be
            // traced to its source even after its position has been transformed.
            const Vertex v{{float(i), 0.0f, 0.0f}, {normal.x, normal.y, normal.z}, {0.25f, float(i)}};
            std::memcpy(vb->GetLockedData() + i * sizeof v, &v, sizeof v);
        }
        vb->Unlock();
        owned.push_back(vb);
        return vb;
    }
    // Makes a buffer of 16-bit indices (2 bytes each) holding the given list. Values are narrowed
    // to uint16_t, so they must stay below 65536.
    GFXIndexBuffer* IB(std::initializer_list<uint32_t> indices) {
        GFXIndexBuffer* ib = nullptr;
        EXPECT_TRUE(GFXIndexBuffer::Create(2, 0, uint32_t(indices.size()), &ib));
        EXPECT_TRUE(ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, 0));
        uint32_t k = 0;
        for (uint32_t i : indices) {
            const uint16_t v = uint16_t(i);
            std::memcpy(ib->GetLockedData() + 2 * k++, &v, 2);
        }
        ib->Unlock();
        owned.push_back(ib);
        return ib;
    }
    // Leaves the contents unwritten. It serves tests in which the number of indices matters and
    // their values do not.
    GFXIndexBuffer* IBOfSize(uint32_t count) {
        GFXIndexBuffer* ib = nullptr;
        EXPECT_TRUE(GFXIndexBuffer::Create(2, 0, count, &ib));
        owned.push_back(ib);
        return ib;
    }
    // Copies the vertex out of the batch's system data, so the result stays valid after the batch
    // is cleared or grows. The caller keeps `i` below the used vertex count.
    Vertex BatchVertex(uint32_t i) const {
        Vertex v;
        std::memcpy(&v, renderer->GetBatchVB()->GetSystemData() + i * sizeof v, sizeof v);
        return v;
    }
    uint32_t BatchIndex(uint32_t k) const {
        uint16_t v;
        std::memcpy(&v, renderer->GetBatchIB()->GetSystemData() + 2 * k, 2);
        return v;
    }
    // Sets the matrix that later appends apply to positions and normals, so it has to come before
    // AddToCurrentBatch. It can change between two appends to the same batch.
    void Place(const Matrix44& m) { device->SetModelMatrix(&m, nullptr); }
    std::vector<RefCounter*> owned;
};

TEST_F(RendererBatchingTest, BuffersAfterConstruction) {
    ASSERT_NE(renderer->GetBatchVB(), nullptr);
    ASSERT_NE(renderer->GetBatchIB(), nullptr);
    EXPECT_EQ(renderer->GetBatchVB()->GetVertexCount(), 1024u);
    EXPECT_EQ(renderer->GetBatchVB()->GetVertexFormat(), GFXVertexBuffer::kFormatPNT0);
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 0u);
    EXPECT_EQ(renderer->GetBatchIB()->GetIndexCount(), 1024u);
    EXPECT_EQ(renderer->GetBatchIB()->GetDrawCount(), 0u);
    // The buffers exist from the start, but there is no current batch until a first subset is
    // appended.
    EXPECT_EQ(renderer->GetCurrentBatchVB(), nullptr);
}

TEST_F(RendererBatchingTest, BatchableSizes) {
    struct Case {
        uint32_t vertices;
        int indices;  // -1: no index buffer
        bool batchable;
    };
    // The two limits end differently: 16 vertices are already too many, while 128 indices still
    // pass and 129 do not.
    const Case cases[] = {
        {15, -1, true}, {16, -1, false}, {15, 128, true}, {15, 129, false}, {15, 300, false}, {3, 3, true},
    };
    for (const Case& c : cases) {
        GFXIndexBuffer* ib = c.indices < 0 ? nullptr : IBOfSize(uint32_t(c.indices));
        EXPECT_EQ(Renderer::IsBatchableSize(VB(c.vertices), ib), c.batchable) << c.vertices << " " << c.indices;
    }
    EXPECT_FALSE(Renderer::IsBatchableSize(nullptr, nullptr));
}

TEST_F(RendererBatchingTest, IndexedSubsetsAreRebased) {
    Place(Matrix44());
    // The first subset decides the kind of batch. This one has indices, so the batch is indexed
    // from here on.
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(3), IB({0, 1, 2})));
    EXPECT_EQ(renderer->GetCurrentBatchIB(), renderer->GetBatchIB());
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(4), IB({0, 1, 2, 2, 3, 0})));
    // A subset without indices joins an indexed batch with sequential ones.
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(3), nullptr));
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 10u);
    ASSERT_EQ(renderer->GetBatchIB()->GetDrawCount(), 12u);
    // Each index is raised by the number of vertices already in the batch. The second subset
    // starts at vertex 3, so its 2, 3, 0 become 5, 6, 3. The third starts at 3 + 4 = 7 and gets 7,
    // 8, 9.
    const uint32_t expected[12] = {0, 1, 2, 3, 4, 5, 5, 6, 3, 7, 8, 9};
    for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(BatchIndex(k), expected[k]) << k;
    // Clearing resets both fill counts as well as the current batch, so the next subset starts at
    // vertex 0 again.
    renderer->ClearCurrentBatch();
    EXPECT_EQ(renderer->GetCurrentBatchVB(), nullptr);
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 0u);
    EXPECT_EQ(renderer->GetBatchIB()->GetDrawCount(), 0u);
}

// The source is read whole from its system copy whatever lock the caller
// holds on it, and comes back unlocked: a lock held by the caller is dropped
// without an upload, an unlocked source keeps no lock fields.
TEST_F(RendererBatchingTest, SourceLockBeforeAndAfter) {
    Place(Matrix44());
    const struct {
        const char* name;
        uint8_t mode;  // the caller's lock, kLockNone for none
        // The locked range in vertices, not bytes. Two zeros stand for the whole buffer.
        uint32_t first, count;
    } cases[] = {
        {"unlocked", GFXVertexBuffer::kLockNone, 0, 0},
        {"caller's write lock on a range", GFXVertexBuffer::kLockWrite, 1, 2},
        {"caller's read lock on all", GFXVertexBuffer::kLockRead, 0, 0},
    };
    for (const auto& c : cases) {
        renderer->ClearCurrentBatch();
        GFXVertexBuffer* vb = VB(4);
        if (c.mode != GFXVertexBuffer::kLockNone) {
            ASSERT_TRUE(vb->Lock(c.mode, c.first, c.count, 0)) << c.name;
            if (c.mode == GFXVertexBuffer::kLockWrite) {
                const float x = 7.0f;  // vertex 1's x, through the caller's lock
                // The locked data begins at the locked range, here vertex 1, so a float written at
                // its start is that vertex's x.
                std::memcpy(vb->GetLockedData(), &x, sizeof x);
            }
        }
        EXPECT_TRUE(renderer->AddToCurrentBatch(vb, nullptr)) << c.name;
        ASSERT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 4u) << c.name;
        // The 7 shows that the caller's edit is picked up although the caller never unlocked the
        // buffer. The vertices outside the locked range keep x equal to their number.
        const float expectedX[4] = {0, c.mode == GFXVertexBuffer::kLockWrite ? 7.0f : 1.0f, 2, 3};
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(BatchVertex(i).p[0], expectedX[i]) << c.name << " " << i;
        // Being unlocked is not enough: pointer, offset and size have to be reset too, so nothing
        // of the earlier lock lingers.
        EXPECT_FALSE(vb->IsLocked()) << c.name;
        EXPECT_EQ(vb->GetLockedData(), nullptr) << c.name;
        EXPECT_EQ(vb->GetLockedOffset(), 0u) << c.name;
        EXPECT_EQ(vb->GetLockedSize(), 0u) << c.name;
    }
}

TEST_F(RendererBatchingTest, PlainBatchDeindexesIndexedSubsets) {
    Place(Matrix44());
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(3), nullptr));
    EXPECT_EQ(renderer->GetCurrentBatchIB(), nullptr);  // drawn as a plain vertex list
    // A plain batch has no index list, so each index is turned into a full copy of its vertex: 3
    // vertices plus 6 indices give 9.
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(4), IB({3, 2, 1, 1, 0, 3})));
    ASSERT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 9u);
    // Vertex i stands at x = i, so x names the source vertex: first 0, 1, 2 from the plain subset,
    // then the index list 3, 2, 1, 1, 0, 3 as it stands.
    const float expectedX[9] = {0, 1, 2, 3, 2, 1, 1, 0, 3};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(BatchVertex(i).p[0], expectedX[i]) << i;
    EXPECT_EQ(renderer->GetBatchIB()->GetDrawCount(), 0u);
}

TEST_F(RendererBatchingTest, PlacementOfPositionsAndNormals) {
    const Vector3 normal(0.0f, 0.6f, 0.8f);
    Matrix44 translation;
    // The translation sits in row 3 of the matrix.
    translation.SetRow3(3, Vector3(10, 20, 30));
    Place(translation);
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(2, normal), nullptr));
    // Each append adds two vertices, so the second one of each lands at 1, 3 and 5. That is the
    // one at x = 1; the other stands at the origin, where a scale or a turn would not show.
    Vertex v = BatchVertex(1);
    EXPECT_EQ(v.p[0], 11.0f);
    EXPECT_EQ(v.p[1], 20.0f);
    EXPECT_EQ(v.p[2], 30.0f);
    EXPECT_EQ(0, std::memcmp(v.n, &normal, sizeof v.n));  // bit for bit
    EXPECT_EQ(v.uv[1], 1.0f);

    Matrix44 scale;
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2.0f;
    Place(scale);
    // The batch is not cleared in between, so this also covers subsets with different matrices in
    // one batch.
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(2, normal), nullptr));
    v = BatchVertex(3);
    EXPECT_EQ(v.p[0], 2.0f);
    // The scale alone would give (0, 1.2, 1.6), of length 2, so a length of 1 shows that the
    // normal was normalised.
    EXPECT_NEAR(std::sqrt(v.n[0] * v.n[0] + v.n[1] * v.n[1] + v.n[2] * v.n[2]), 1.0f, 1e-6f);
    EXPECT_NEAR(v.n[1], 0.6f, 1e-6f);

    Matrix44 turn;  // a quarter turn about Z: no normalisation needed
    turn.m[0][0] = 0.0f, turn.m[0][1] = 1.0f, turn.m[1][0] = -1.0f, turn.m[1][1] = 0.0f;
    Place(turn);
    EXPECT_TRUE(renderer->AddToCurrentBatch(VB(2, normal), nullptr));
    v = BatchVertex(5);
    EXPECT_NEAR(v.p[1], 1.0f, 1e-6f);
    // The Y axis maps to -X, so the normal (0, 0.6, 0.8) becomes (-0.6, 0, 0.8). The position (1,
    // 0, 0) likewise becomes (0, 1, 0).
    EXPECT_NEAR(v.n[0], -0.6f, 1e-6f);
}

TEST_F(RendererBatchingTest, PlacedVerticesKeepTheMatrixFormsBits) {
    // Vertices with distinct fields through every placement, in order and
    // de-indexed: each output bit is Matrix44's point and direction forms'
    // (normalised with a scale), and the texture coordinates pass untouched.
    struct Case {
        const char* name;
        float rows[4][4];
    };
    const Case cases[] = {
        {"translation", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10.5f, -3, 7.25f, 1}}},
        {"rotation", {{0.8f, 0, -0.6f, 0}, {0, 1, 0, 0}, {0.6f, 0, 0.8f, 0}, {5, 6, 7, 1}}},
        {"scale and shear", {{2, 0.3f, 0, 0}, {0.1f, 1.5f, 0.2f, 0}, {0, -0.4f, 3, 0}, {-1, 2, -3, 1}}},
        {"flattened", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
    };
    // One row per vertex in the order of Vertex: position, normal, texture coordinates. The rows
    // differ, so a swapped vertex or field changes the bytes.
    const float source[4][8] = {{1.5f, -2, 3.25f, 0.6f, 0.8f, 0, 0.125f, 0.875f},
                                {-7, 0.5f, 11, 0, 0, 1, 0.5f, 0.25f},
                                {0.1f, 0.2f, 0.3f, 0.267f, 0.534f, 0.801f, 1, 0},
                                {100, -50, 25, -1, 0, 0, 0.75f, 0.5f}};
    GFXVertexBuffer* vb = VB(4);
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
    std::memcpy(vb->GetLockedData(), source, sizeof source);
    vb->Unlock();
    // The same list as the index buffer built in the loop below; the two have to be changed
    // together.
    const uint32_t order[6] = {3, 0, 2, 2, 1, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix44 m;
        std::memcpy(m.m, c.rows, sizeof m.m);
        const float* r = &c.rows[0][0];
        // Determinant of the upper 3x3 part, with r[4 * row + column] as the layout. It comes to
        // about 1 for the rotation, 9.07 for the scale and shear, and 0 for the flattened matrix.
        const float det = r[0] * (r[5] * r[10] - r[6] * r[9]) - r[1] * (r[4] * r[10] - r[6] * r[8]) +
                          r[2] * (r[4] * r[9] - r[5] * r[8]);
        // Enough to tell the cases of the table apart: the rotation fails on its 0.8 and the
        // flattened matrix on its zero diagonal entry.
        const bool translation = c.rows[0][0] == 1 && c.rows[1][1] == 1 && c.rows[2][2] == 1 && det == 1;
        // A determinant within 1e-6 of 1 counts as keeping lengths, so rounding in the rotation
        // does not bring in a normalisation that would alter the last bits.
        const bool normalise = !translation && std::fabs(det - 1.0f) >= 1e-6f;
        // Works out the vertex that source vertex `s` must become. The steps have to round as the
        // renderer's do, since the result is compared bit for bit.
        auto expect = [&](const Vertex& got, uint32_t s) {
            const float* in = source[s];
            Vector3 p = m.TransformVector34(Vector3(in[0], in[1], in[2]));
            Vector3 n = translation ? Vector3(in[3], in[4], in[5]) : m.TransformVector33(Vector3(in[3], in[4], in[5]));
            // With a pure translation the position is a plain sum and the normal stays as it was
            // read.
            if (translation) p = Vector3(in[0] + r[12], in[1] + r[13], in[2] + r[14]);
            if (normalise) {
                const float l2 = n.x * n.x + n.y * n.y + n.z * n.z;
                // The flattened matrix turns the normal (0, 0, 1) of source vertex 1 into a zero
                // vector. The factor 0 keeps it zero, where dividing by its length would give no
                // number.
                const float k = l2 > 1e-10f ? 1.0f / std::sqrt(l2) : 0.0f;
                n = Vector3(n.x * k, n.y * k, n.z * k);
            }
            const Vertex want{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {in[6], in[7]}};
            EXPECT_EQ(0, std::memcmp(&got, &want, sizeof want)) << "source vertex " << s;
        };
        Place(m);
        // Each placement starts a new batch, and the plain subset goes first so that the indexed
        // one after it has to be de-indexed.
        renderer->ClearCurrentBatch();
        ASSERT_TRUE(renderer->AddToCurrentBatch(vb, nullptr));
        for (uint32_t i = 0; i < 4; ++i) expect(BatchVertex(i), i);
        ASSERT_TRUE(renderer->AddToCurrentBatch(vb, IB({3, 0, 2, 2, 1, 3})));
        ASSERT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 10u);
        for (uint32_t k = 0; k < 6; ++k) expect(BatchVertex(4 + k), order[k]);
    }
}

TEST_F(RendererBatchingTest, RunIsFlushedAtTheMargin) {
    Place(Matrix44());
    // 8 vertices at a time: the 112th append reaches 896 and asks for the draw.
    for (int i = 1; i < 112; ++i) ASSERT_TRUE(renderer->AddToCurrentBatch(VB(8), nullptr)) << i;
    // The result false asks for a draw but does not mean refusal: the count of 896 = 112 * 8
    // already includes this subset. That leaves 128 of the 1024 vertices free.
    EXPECT_FALSE(renderer->AddToCurrentBatch(VB(8), nullptr));
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 896u);
    renderer->ClearCurrentBatch();

    // The same with 8 indices a subset.
    for (int i = 1; i < 112; ++i) ASSERT_TRUE(renderer->AddToCurrentBatch(VB(4), IB({0, 1, 2, 2, 3, 0, 0, 2})));
    // By now there are just 112 * 4 = 448 vertices, so it is the index count alone that asks for
    // the draw.
    EXPECT_FALSE(renderer->AddToCurrentBatch(VB(4), IB({0, 1, 2, 2, 3, 0, 0, 2})));
    EXPECT_EQ(renderer->GetBatchIB()->GetDrawCount(), 896u);
}

TEST_F(RendererBatchingTest, OversizedSubsetNeverWritesPastTheBuffers) {
    Place(Matrix44());
    // 15 vertices but 300 indices: not batchable, and refused whole if appended anyway.
    GFXVertexBuffer* vb = VB(15);
    GFXIndexBuffer* ib = IBOfSize(300);
    EXPECT_FALSE(Renderer::IsBatchableSize(vb, ib));
    // Seven appends bring 7 * 15 = 105 vertices and 7 * 120 = 840 indices, still under the margin
    // of 896. Another 300 would make 1140, more than the 1024 the buffer holds.
    for (int i = 0; i < 7; ++i) renderer->AddToCurrentBatch(VB(15), IBOfSize(120));
    const uint32_t usedIndices = renderer->GetBatchIB()->GetDrawCount();
    const uint32_t usedVertices = renderer->GetBatchVB()->GetUsedVertexCount();
    ASSERT_EQ(usedIndices, 840u);
    // Here false does mean refusal: neither count may move, so the vertices must not be added
    // before the indices are known to fit.
    EXPECT_FALSE(renderer->AddToCurrentBatch(vb, ib));
    EXPECT_EQ(renderer->GetBatchIB()->GetDrawCount(), usedIndices);
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), usedVertices);
    // Other formats never join.
    renderer->ClearCurrentBatch();
    GFXVertexBuffer* colours = nullptr;
    ASSERT_TRUE(GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPC, 0, 3, &colours));
    // Handed over before the check, so TearDown releases this buffer with the others.
    owned.push_back(colours);
    EXPECT_FALSE(renderer->AddToCurrentBatch(colours, nullptr));
    EXPECT_EQ(renderer->GetBatchVB()->GetUsedVertexCount(), 0u);
}

}  // namespace
}  // namespace RendererTesting
}  // namespace EngineCore
}  // namespace Tarvex
