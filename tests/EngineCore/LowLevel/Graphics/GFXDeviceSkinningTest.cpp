// Skinning on the processor against a double-precision reference, the ring of
// the skinning buffer, vertex data that lies about its joints, and the
// processor paths, which must write the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace Tarvex::EngineCore;

namespace {

// Weights are in 255ths, and joints[i] is the matrix index that weights[i] applies to. The first
// zero weight ends the list, so what follows it must have no effect.
struct Influence {
    uint8_t weights[4];
    uint8_t joints[4];
};

// A test builds a source mesh with MakeSource(), sets matrices and lighting, calls
// SetupVPU_SkinningC() and reads the blended vertices back from the ring buffer's system memory.
class GFXDeviceSkinningTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.SetDriver(GFXDevice::kDriverOpenGL);
        device.SetInitialized(true);
    }
    void TearDown() override {
        // The path is set for the whole class, not for this device, so without the reset a test
        // that ends on the scalar path would hand it to the next one.
        GFXDevice::SetSkinningPathForTesting(GFXDevice::kSkinningWidest);
        device.SetVertexSource(nullptr);
        if (source) source->Release();
    }

    // A source of `count` vertices of `format` with the given positions,
    // normals and influences (repeated when shorter).
    void MakeSource(uint8_t format, uint32_t count, const std::vector<Vector3>& positions,
                    const std::vector<Vector3>& normals, const std::vector<Influence>& influences) {
        if (source) source->Release();
        ASSERT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, &source));
        ASSERT_TRUE(source->Lock(GFXVertexBuffer::kLockWrite, 0, 0, 0));
        uint8_t* data = source->GetLockedData();
        for (uint32_t v = 0; v < count; ++v) {
            uint8_t* at = data + v * source->GetStride();
            const Vector3& p = positions[v % positions.size()];
            const Vector3& n = normals[v % normals.size()];
            const Influence& in = influences[v % influences.size()];
            // Position and normal fill the first 24 bytes of a vertex; the other components are
            // placed by the offsets the format reports.
            const float pn[6] = {p.x, p.y, p.z, n.x, n.y, n.z};
            std::memcpy(at, pn, sizeof(pn));
            // The vertex number serves as texture coordinate, so a reader can tell from u which
            // source vertex ended up at a place in the ring.
            const float uv[2] = {float(v), -float(v)};
            std::memcpy(at + source->GetOffset(GFXVertexBuffer::kTexCoord0), uv, sizeof(uv));
            // A negative offset means the format has no such component, as with formats that carry
            // no colour.
            if (source->GetOffset(GFXVertexBuffer::kColor) >= 0) {
                const uint8_t rgba[4] = {uint8_t(v), 2, 3, 4};
                std::memcpy(at + source->GetOffset(GFXVertexBuffer::kColor), rgba, 4);
            }
            std::memcpy(at + source->GetOffset(GFXVertexBuffer::kWeights), in.weights, 4);
            std::memcpy(at + source->GetOffset(GFXVertexBuffer::kJointIndices), in.joints, 4);
        }
        source->Unlock();
        device.SetVertexSource(source);
    }
    // The device's list holds pointers into the `matrices` member, so the copy must be made before
    // the addresses are taken, and the list is rebuilt on each call because the assignment may
    // move the elements. Joints marked in `missing` get a null pointer; a shorter or empty
    // `missing` leaves the rest present.
    void SetMatrices(const std::vector<Matrix44>& m, const std::vector<bool>& missing = {}) {
        matrices = m;
        device.GetInputs().skinningMatrices.RemoveAll(false);
        for (size_t j = 0; j < matrices.size(); ++j) {
            const bool gone = j < missing.size() && missing[j];
            device.GetInputs().skinningMatrices.Add(gone ? nullptr : &matrices[j]);
        }
    }
    // A pass counts as lit when it has a directional light. The tests compare blended normals just
    // for lit passes.
    void SetLit(bool lit) {
        device.GetInputs().passDirLights.RemoveAll(false);
        if (lit) device.GetInputs().passDirLights.Add(&light);
    }
    // Looks the buffer up on each call, so a test that creates a new skinning buffer never reads
    // from the old one.
    const GFXVertexBuffer& Ring() const { return *device.GetDynamicBuffer(GFXDevice::kBufferSkinning).buffer; }
    // `vertex` counts from the start of the ring, not of the mesh, so callers add the range's
    // `first`.
    Vector3 Read(uint32_t vertex, GFXVertexBuffer::Component c) const {
        float f[3];
        std::memcpy(f, Ring().GetSystemData() + vertex * Ring().GetStride() + Ring().GetOffset(c), sizeof(f));
        return Vector3(f[0], f[1], f[2]);
    }

    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    GFXDevice device;
    GFXVertexBuffer* source = nullptr;
    std::vector<Matrix44> matrices;
    GFXLight light;
};

// The blend of one vertex in double precision: (position, normal).
std::pair<std::vector<double>, std::vector<double>> Reference(const Vector3& p, const Vector3& n, const Influence& in,
                                                              const std::vector<Matrix44>& m) {
    std::vector<double> a(3, 0.0), b(3, 0.0);
    // Stops at the first zero weight, even if a later slot has one: weights {0, 255, 0, 0} blend
    // nothing.
    for (int i = 0; i < 4 && in.weights[i] != 0; ++i) {
        // A joint without a matrix is left out and its weight isn't shared among the others, so
        // the blended position shrinks towards the origin.
        if (in.joints[i] >= m.size()) continue;
        const Matrix44& x = m[in.joints[i]];
        const double w = in.weights[i];
        for (int c = 0; c < 3; ++c) {
            // Vertices are row vectors: each coordinate scales its matrix row, and row 3 adds the
            // translation. Normals are directions and leave row 3 out.
            a[c] += w * (p.x * double(x.m[0][c]) + p.y * double(x.m[1][c]) + p.z * double(x.m[2][c]) + x.m[3][c]);
            b[c] += w * (n.x * double(x.m[0][c]) + n.y * double(x.m[1][c]) + n.z * double(x.m[2][c]));
        }
    }
    // The sum is divided by 255 whatever weights were used, which saves dividing each weight.
    for (double& v : a) v /= 255.0;
    const double len = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) / 255.0;
    // A squared length of at most 1e-10, that is a length of at most 1e-5, gives a zero normal
    // instead of a division by almost nothing. A NaN length fails the comparison too and ends as
    // zero.
    for (double& v : b) v = len * len > 1e-10 ? v / 255.0 / len : 0.0;
    return {a, b};
}

// Compares the device's default path with Reference() on three vertex formats, lit and unlit. The
// fixed seed makes the generator's sequence repeat from run to run.
TEST_F(GFXDeviceSkinningTest, RandomMeshesMatchTheReference) {
    std::mt19937 random(47);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    struct Case {
        uint8_t format;
        bool lit;
        uint32_t joints;
    } cases[] = {{GFXVertexBuffer::kFormatPNT0WJ, true, 8},
                 {GFXVertexBuffer::kFormatPNCT0WJ, false, 70},
                 {GFXVertexBuffer::kFormatPNCT0T1T2WJ, true, 3}};
    ASSERT_TRUE(device.CreateSkinningBuffer(4096));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        std::vector<Matrix44> m(c.joints);
        for (Matrix44& x : m)
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k) x.m[r][k] = unit(random) * (r == 3 ? 10.0f : 1.0f);
        std::vector<Vector3> p(200), n(200);
        std::vector<Influence> in(200);
        for (int v = 0; v < 200; ++v) {
            p[v] = Vector3(unit(random), unit(random), unit(random)) * 5.0f;
            n[v] = Vector3(unit(random), unit(random), unit(random));
            // Each slot takes a random share of what is left and the last takes the remainder, so
            // the four add up to 255: draws of 100, 50 and 5 leave 100. A zero drawn early ends
            // the blend there, in the reference as well.
            int left = 255;
            for (int i = 0; i < 4; ++i) {
                const int w = i == 3 ? left : int(random() % (left + 1));
                in[v].weights[i] = uint8_t(w);
                in[v].joints[i] = uint8_t(random() % c.joints);
                left -= w;
            }
        }
        MakeSource(c.format, 200, p, n, in);
        SetMatrices(m);
        SetLit(c.lit);
        ASSERT_TRUE(device.SetupVPU_SkinningC());
        // Where this mesh landed in the ring. The buffer has room for all three meshes of 200, so
        // later cases needn't start at 0.
        const uint32_t first = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first;
        for (uint32_t v = 0; v < 200; ++v) {
            const auto ref = Reference(p[v], n[v], in[v], m);
            const Vector3 got = Read(first + v, GFXVertexBuffer::kPosition);
            // The tolerance grows with the value, as float error does: about 2.1e-3 at a
            // coordinate of 20, and 1e-4 near zero.
            for (int k = 0; k < 3; ++k) ASSERT_NEAR((&got.x)[k], ref.first[k], 1e-4 * (1 + std::fabs(ref.first[k])));
            if (c.lit) {
                const Vector3 normal = Read(first + v, GFXVertexBuffer::kNormal);
                for (int k = 0; k < 3; ++k) ASSERT_NEAR((&normal.x)[k], ref.second[k], 1e-4);
            }
            float uv[2];
            // The ring has one vertex layout whatever the source format: 44 bytes, with the first
            // texture coordinates at byte 28. Changing that layout means changing these numbers.
            std::memcpy(uv, Ring().GetSystemData() + (first + v) * 44 + 28, 8);
            EXPECT_EQ(uv[0], float(v));
        }
        EXPECT_FALSE(device.IsSkinningInVertexProgram());
    }
}

TEST_F(GFXDeviceSkinningTest, WeightEdgeCases) {
    ASSERT_TRUE(device.CreateSkinningBuffer(64));
    const Matrix44 identity;
    struct Case {
        const char* name;
        Influence influence;
        double positionScale;  // expected position = source position * scale
    } cases[] = {
        {"first weight zero", {{0, 255, 0, 0}, {0, 1, 0, 0}}, 0.0},
        {"128 and 127 on identities", {{128, 127, 0, 0}, {0, 1, 0, 0}}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The normal has length 2, so the expected 1 shows that the blend makes it unit length
        // again.
        const Vector3 p(1.5f, -2.0f, 3.25f), n(0.0f, 0.0f, 2.0f);
        MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 1, {p}, {n}, {c.influence});
        // Two matrices, so that joint 1 is valid and the zero result of the first case comes from
        // the weights, not from a missing joint.
        SetMatrices({identity, identity});
        SetLit(true);
        ASSERT_TRUE(device.SetupVPU_SkinningC());
        const uint32_t at = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first;
        const Vector3 got = Read(at, GFXVertexBuffer::kPosition);
        const Vector3 normal = Read(at, GFXVertexBuffer::kNormal);
        EXPECT_NEAR(got.x, p.x * c.positionScale, 1e-5);
        EXPECT_NEAR(got.z, p.z * c.positionScale, 1e-5);
        // Weights 128 and 127 add up to 255, which leaves the vertex in place; with nothing
        // blended the normal is zero, not some default direction.
        EXPECT_NEAR(normal.z, c.positionScale == 0.0 ? 0.0 : 1.0, 1e-6);
    }
}

TEST_F(GFXDeviceSkinningTest, TheRingAppendsOrStartsOver) {
    const Matrix44 identity;
    // After 500 vertices a mesh of 1000 would end at 1500. In a buffer of 1600 it is appended at
    // 500; in one of 1500 it would fill the buffer to the last vertex, and the ring starts over at
    // 0 instead.
    struct Case {
        uint32_t bufferSize;
        uint32_t expectedFirst;
    } cases[] = {{1600, 500}, {1500, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        ASSERT_TRUE(device.CreateSkinningBuffer(c.bufferSize));
        MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 500, {Vector3(1, 2, 3)}, {Vector3(0, 1, 0)},
                   {{{255, 0, 0, 0}, {0, 0, 0, 0}}});
        SetMatrices({identity});
        SetLit(false);
        ASSERT_TRUE(device.SetupVPU_SkinningC());
        // A newly created buffer is written from 0, so the first mesh ends at its own vertex
        // count.
        EXPECT_EQ(device.GetDynamicBuffer(GFXDevice::kBufferSkinning).end, 500u);
        MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 1000, {Vector3(4, 5, 6)}, {Vector3(0, 1, 0)},
                   {{{255, 0, 0, 0}, {0, 0, 0, 0}}});
        ASSERT_TRUE(device.SetupVPU_SkinningC());
        const GFXDevice::DynamicBufferRange& ring = device.GetDynamicBuffer(GFXDevice::kBufferSkinning);
        EXPECT_EQ(ring.first, c.expectedFirst);
        EXPECT_EQ(ring.end, c.expectedFirst + 1000);
        EXPECT_EQ(Ring().GetVertexCount(), c.bufferSize);  // large enough: kept
        // The second mesh has x = 4 and the first x = 1, so this shows whose vertices are at that
        // place.
        EXPECT_NEAR(Read(c.expectedFirst, GFXVertexBuffer::kPosition).x, 4.0f, 1e-5);
    }
    // A buffer of exactly the mesh's size is kept and written from 0.
    ASSERT_TRUE(device.CreateSkinningBuffer(1000));
    // The source is still the 1000-vertex mesh from the last case, which now matches the buffer
    // size exactly.
    ASSERT_TRUE(device.SetupVPU_SkinningC());
    EXPECT_EQ(Ring().GetVertexCount(), 1000u);
    EXPECT_EQ(device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first, 0u);
}

TEST_F(GFXDeviceSkinningTest, LyingVertexDataStaysInBounds) {
    Tarvex::Testing::LogLines log;
    ASSERT_TRUE(device.CreateSkinningBuffer(64));
    const Matrix44 identity;
    // All three vertices carry the bad index, so a warning for each vertex would be counted three
    // times below.
    MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 3, {Vector3(1, 1, 1)}, {Vector3(0, 1, 0)},
               {{{100, 155, 0, 0}, {0, 200, 0, 0}}});
    SetMatrices({identity, identity});
    SetLit(true);
    ASSERT_TRUE(device.SetupVPU_SkinningC());
    EXPECT_EQ(log.Count("joint index beyond"), 1);  // once for the draw, not per vertex
    // Joint 200 contributes nothing: only the weight on joint 0 remains.
    const Vector3 got = Read(device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first, GFXVertexBuffer::kPosition);
    EXPECT_NEAR(got.x, 100.0f / 255.0f, 1e-5);
}

TEST_F(GFXDeviceSkinningTest, NothingToBlendStillSucceeds) {
    ASSERT_TRUE(device.CreateSkinningBuffer(64));
    MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 3, {Vector3(1, 1, 1)}, {Vector3(0, 1, 0)},
               {{{255, 0, 0, 0}, {0, 0, 0, 0}}});
    // With no matrices at all the set-up still reports success, but it writes no vertices: the end
    // of the ring's range stays 0.
    SetMatrices({});
    device.SetSkinnedDraw(true, true);
    EXPECT_TRUE(device.SetupVPU_SkinningC());
    EXPECT_FALSE(device.IsSkinningInVertexProgram());
    EXPECT_EQ(device.GetDynamicBuffer(GFXDevice::kBufferSkinning).end, 0u);
}

// The processor paths this machine can run, widest first.
std::vector<std::pair<const char*, GFXDevice::SkinningPath>> SkinningPaths() {
    std::vector<std::pair<const char*, GFXDevice::SkinningPath>> paths;
    // The 256-bit path is listed only where the processor has it. The first entry is what the
    // others are compared with bit by bit, and the scalar path closes the list on every machine.
    if (GFXDevice::HasWideSkinning()) paths.push_back({"256-bit", GFXDevice::kSkinningWidest});
    paths.push_back({"128-bit", GFXDevice::kSkinning128});
    paths.push_back({"one float at a time", GFXDevice::kSkinningScalar});
    return paths;
}

// One vertex blended influence by influence, as the blend was first written:
// each joint's transform of the vertex, weighted and summed, in double
// precision, with the size of what was summed (for the rounding bound).
struct PerInfluence {
    double position[3] = {0, 0, 0}, normal[3] = {0, 0, 0};
    // Sums of absolute values, because terms that cancel hide their rounding: 100 - 99 gives 1,
    // but the error goes with 199.
    double positionSize[3] = {0, 0, 0}, normalSize[3] = {0, 0, 0};
    // `blended` stays false if no influence contributed, and the output must then be +0.
    // `badJoint` says that a warning is due.
    bool blended = false, badJoint = false;

    // `normal` is kept as the raw blend, so callers divide by this length themselves, after
    // checking that it is clear of zero.
    double NormalLength() const {
        return std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    }

    PerInfluence(const Vector3& p, const Vector3& n, const Influence& in, const std::vector<Matrix44>& m,
                 const std::vector<bool>& missing) {
        for (int i = 0; i < 4 && in.weights[i] != 0; ++i) {
            const uint32_t j = in.joints[i];
            // A null matrix is treated just like an index past the end: skipped, and reported as a
            // bad joint. Bad joints behind a zero weight are never looked at.
            if (j >= m.size() || (j < missing.size() && missing[j])) {
                badJoint = true;
                continue;
            }
            blended = true;
            const float (&x)[4][4] = m[j].m;
            const double w = in.weights[i] / 255.0;
            for (int c = 0; c < 3; ++c) {
                const double pt[4] = {p.x * double(x[0][c]), p.y * double(x[1][c]), p.z * double(x[2][c]), x[3][c]};
                const double nt[3] = {n.x * double(x[0][c]), n.y * double(x[1][c]), n.z * double(x[2][c])};
                position[c] += w * (pt[0] + pt[1] + pt[2] + pt[3]);
                normal[c] += w * (nt[0] + nt[1] + nt[2]);
                positionSize[c] += w * (std::fabs(pt[0]) + std::fabs(pt[1]) + std::fabs(pt[2]) + std::fabs(pt[3]));
                normalSize[c] += w * (std::fabs(nt[0]) + std::fabs(nt[1]) + std::fabs(nt[2]));
            }
        }
    }
};

// Every float step of the blend rounds by at most half a unit of the sum it
// adds to; a vertex takes a few dozen steps.
constexpr double kRounding = 32.0 / (1 << 24);

// Compares bits because -0.0f == 0.0f is true, and a path that wrote -0 would slip through an
// ordinary comparison.
bool IsPositiveZero(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits == 0;
}

TEST_F(GFXDeviceSkinningTest, EveryPathMatchesThePerInfluenceBlend) {
    // Seven cases on up to three paths write at most 7 * 3 * 300 = 6300 vertices, so the ring
    // doesn't have to start over in this test.
    ASSERT_TRUE(device.CreateSkinningBuffer(8192));
    struct Case {
        const char* name;
        uint8_t format;
        bool lit;
        uint32_t joints;
        uint32_t missingEvery;  // every n-th matrix is null (0: none)
        bool nonFiniteUnused;   // the last matrix holds NaN, named only after a zero weight
        uint32_t slots;         // weight slots the mesh uses
    } cases[] = {
        {"lit, 40 joints", GFXVertexBuffer::kFormatPNCT0WJ, true, 40, 0, false, 4},
        {"unlit, 200 joints", GFXVertexBuffer::kFormatPNT0WJ, false, 200, 0, false, 4},
        {"null matrices", GFXVertexBuffer::kFormatPNCT0T1T2WJ, true, 30, 4, false, 4},
        {"a NaN matrix behind zero weights", GFXVertexBuffer::kFormatPNCT0WJ, true, 12, 0, true, 4},
        {"all 256 joints", GFXVertexBuffer::kFormatPNT0WJ, true, 256, 0, false, 4},
        {"two slots", GFXVertexBuffer::kFormatPNCT0WJ, true, 20, 0, false, 2},
        {"three slots, null matrices", GFXVertexBuffer::kFormatPNT0WJ, true, 20, 3, false, 3},
    };
    std::mt19937 random(92);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    constexpr uint32_t kCount = 300;  // several blocks and a partial one
    // Well above the length under which the blend gives a normal of zero.
    constexpr double kClearOfZero = 1e-2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Matrix44> m(c.joints);
        std::vector<bool> missing(c.joints, false);
        for (uint32_t j = 0; j < c.joints; ++j) {
            // Fills the fourth column too, though the reference reads only the first three. A path
            // that let it into the result would differ.
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) m[j].m[r][k] = unit(random) * (r == 3 ? 20.0f : 2.0f);
            // With 4, joints 1, 5, 9 and so on have no matrix. The first operand keeps a setting
            // of 0 from reaching the modulo.
            missing[j] = c.missingEvery && j % c.missingEvery == 1;
        }
        // The joints that influences may name freely: of 12 with a NaN matrix at the end, these
        // are 0 to 10.
        const uint32_t usable = c.nonFiniteUnused ? c.joints - 1 : c.joints;
        // Zero times NaN is still NaN, so a path that multiplies this matrix by a zero weight and
        // adds the result spoils the vertex.
        if (c.nonFiniteUnused) m.back().m[1][1] = std::nanf("");
        std::vector<Vector3> p(kCount), n(kCount);
        std::vector<Influence> in(kCount);
        // One coordinate per statement: the order in which a call's arguments
        // are evaluated is the compiler's, and so would be the inputs.
        auto draw = [&] {
            const float x = unit(random), y = unit(random), z = unit(random);
            return Vector3(x, y, z);
        };
        for (uint32_t v = 0; v < kCount; ++v) {
            p[v] = draw() * 50.0f;
            int left = 255;
            for (uint32_t i = 0; i < 4; ++i) {
                // Slots past the case's number get 0 and the last used one takes the remainder:
                // with two slots, a draw of 100 gives {100, 155, 0, 0}.
                const int w = i >= c.slots ? 0 : i + 1 == c.slots ? left : int(random() % (left + 1));
                in[v].weights[i] = uint8_t(w);
                // A few joints beyond the matrices where the case has room for them.
                uint32_t joint = random() % (usable + (usable < 250 && random() % 8 == 0 ? 6 : 0));
                // Steps over the NaN matrix, so an index meant to be out of range doesn't hit it:
                // with 11 usable of 12, a draw of 11 becomes 12. Without a NaN matrix nothing is
                // added. The limit of 250 above keeps the index within a byte.
                if (joint >= usable) joint += c.joints - usable;
                in[v].joints[i] = uint8_t(joint);
                left -= w;
            }
            if (random() % 6 == 0) in[v].weights[random() % c.slots] = 0;  // ends the influences there
            // The blend stops at slot 1, so slot 2 may name the NaN matrix even if its own weight
            // isn't zero.
            if (c.nonFiniteUnused && in[v].weights[1] == 0) in[v].joints[2] = uint8_t(c.joints - 1);
            // The normal is drawn again while its blend comes out near zero:
            // the comparison below needs normals clear of the zero threshold.
            for (;;) {
                n[v] = draw();
                const PerInfluence ref(p[v], n[v], in[v], m, missing);
                // A vertex with nothing blended is accepted at once: its length is 0 for any
                // normal, so drawing again would never end.
                if (!ref.blended || ref.NormalLength() > kClearOfZero) break;
            }
        }
        MakeSource(c.format, kCount, p, n, in);
        // The slot count belongs to the source that MakeSource() has just replaced, so it is
        // worked out anew for each case. The check makes sure that the mesh really uses the number
        // of slots the case is about.
        source->CalculateSkinningMaxWeights();
        ASSERT_EQ(source->GetSkinningMaxWeights(), c.slots);
        SetMatrices(m, missing);
        SetLit(c.lit);

        bool anyBad = false;
        // One bad joint in the whole mesh is enough for the warning, and more of them don't add to
        // it; hence the expected count of 1 or 0.
        for (uint32_t v = 0; v < kCount; ++v) anyBad |= PerInfluence(p[v], n[v], in[v], m, missing).badJoint;
        std::vector<std::vector<float>> written;
        for (const auto& path : SkinningPaths()) {
            SCOPED_TRACE(path.first);
            // The inputs stay as they are between paths; only the processor path changes, so a
            // difference in the output comes from the path.
            GFXDevice::SetSkinningPathForTesting(path.second);
            Tarvex::Testing::LogLines log;
            ASSERT_TRUE(device.SetupVPU_SkinningC());
            EXPECT_EQ(log.Count("joint index beyond"), anyBad ? 1 : 0);
            const uint32_t first = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first;
            std::vector<float> out;
            for (uint32_t v = 0; v < kCount; ++v) {
                const PerInfluence ref(p[v], n[v], in[v], m, missing);
                const Vector3 got = Read(first + v, GFXVertexBuffer::kPosition);
                const Vector3 normal = Read(first + v, GFXVertexBuffer::kNormal);
                out.insert(out.end(), {got.x, got.y, got.z});
                // Normals of unlit passes are left out, as the test asks nothing of them.
                if (c.lit) out.insert(out.end(), {normal.x, normal.y, normal.z});
                // Nothing was blended: the vertex must be exactly +0, and there is no normal
                // length to divide by.
                if (!ref.blended) {
                    for (int k = 0; k < 3; ++k) ASSERT_TRUE(IsPositiveZero((&got.x)[k])) << v;
                    if (c.lit)
                        for (int k = 0; k < 3; ++k) ASSERT_TRUE(IsPositiveZero((&normal.x)[k])) << v;
                    continue;
                }
                // The bound follows the size of the summed terms: at a size of 150 it is 150 * 32
                // / 2^24, about 2.9e-4. The tiny constant keeps it above zero when all terms are
                // zero.
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR((&got.x)[k], ref.position[k], kRounding * ref.positionSize[k] + 1e-30) << v;
                if (!c.lit) continue;
                const double length = ref.NormalLength();
                // Dividing by the length magnifies the error of the raw blend, so the largest
                // component size over the length sets the bound. A size of 2 with a length of 0.5
                // gives 2 / 0.5 + 1 = 5 times kRounding, about 9.5e-6.
                const double biggest = std::max({ref.normalSize[0], ref.normalSize[1], ref.normalSize[2]});
                // Holds because short normals were drawn again above; without that, the division
                // below could magnify the error without limit.
                ASSERT_GT(length, kClearOfZero);
                for (int k = 0; k < 3; ++k)
                    ASSERT_NEAR((&normal.x)[k], ref.normal[k] / length, kRounding * (biggest / length + 1.0)) << v;
            }
            written.push_back(out);
        }
        // Each path is held against the first by bytes, which also tells +0 from -0. Being within
        // the rounding bound isn't enough here: the paths must agree to the last bit.
        for (size_t i = 1; i < written.size(); ++i)
            EXPECT_EQ(0, std::memcmp(written[0].data(), written[i].data(), written[0].size() * sizeof(float)))
                << SkinningPaths()[0].first << " and " << SkinningPaths()[i].first << " differ";
    }
    // Comes after all the comparisons, so the 128-bit and scalar paths have been checked even when
    // the test is reported as skipped.
    if (!GFXDevice::HasWideSkinning()) GTEST_SKIP() << "no 256-bit path on this processor: compared the others";
}

// Normals that vanish, and vertices with nothing to blend, come out as zero
// (+0 in every component) whatever their values; a normal just above the
// threshold still becomes unit length.
TEST_F(GFXDeviceSkinningTest, VanishingNormalsAndEmptyBlendsOnEveryPath) {
    // Eight cases on up to three paths with 5 vertices each can come to 120, more than the 64
    // here, so the ring may start over midway. The position is therefore read again after every
    // set-up.
    ASSERT_TRUE(device.CreateSkinningBuffer(64));
    const float nan = std::nanf(""), inf = INFINITY;
    // The threshold lies at a squared length of 1e-10: 5e-6 squared is 2.5e-11 and vanishes, while
    // 2e-5 squared is 4e-10 and becomes unit length.
    struct Case {
        const char* name;
        Vector3 position, normal;
        Influence influence;
        bool unitX;  // else the normal is +0
        // True where an influence names a joint without a matrix, such as joint 9 with just two
        // matrices set.
        bool warns;
    } cases[] = {
        {"zero normal", Vector3(1, 2, 3), Vector3(0, 0, 0), {{255, 0, 0, 0}, {0, 0, 0, 0}}, false, false},
        {"-0 normal", Vector3(1, 2, 3), Vector3(-0.0f, -0.0f, -0.0f), {{255, 0, 0, 0}, {0, 0, 0, 0}}, false, false},
        {"tiny normal", Vector3(1, 2, 3), Vector3(5e-6f, 0, 0), {{255, 0, 0, 0}, {0, 0, 0, 0}}, false, false},
        {"subnormal normal", Vector3(1, 2, 3), Vector3(1e-40f, -1e-40f, 0), {{200, 55, 0, 0}, {0, 1, 0, 0}}, false,
         false},
        {"NaN normal", Vector3(1, 2, 3), Vector3(nan, 0, 0), {{255, 0, 0, 0}, {0, 0, 0, 0}}, false, false},
        {"small normal above the threshold", Vector3(1, 2, 3), Vector3(2e-5f, 0, 0), {{255, 0, 0, 0}, {0, 0, 0, 0}},
         true, false},
        {"first weight zero, NaN position", Vector3(nan, 1, 1), Vector3(0, 1, 0), {{0, 255, 0, 0}, {0, 1, 0, 0}},
         false, false},
        {"only a missing joint, infinite position", Vector3(inf, 1, 1), Vector3(0, 1, 0),
         {{255, 0, 0, 0}, {9, 0, 0, 0}}, false, true},
    };
    const Matrix44 identity;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Five copies of one vertex, so the same answer is asked for at every place in the mesh.
        MakeSource(GFXVertexBuffer::kFormatPNT0WJ, 5, {c.position}, {c.normal}, {c.influence});
        SetMatrices({identity, identity});
        SetLit(true);
        for (const auto& path : SkinningPaths()) {
            SCOPED_TRACE(path.first);
            GFXDevice::SetSkinningPathForTesting(path.second);
            // Made anew for each path, so that the warning is counted path by path.
            Tarvex::Testing::LogLines log;
            ASSERT_TRUE(device.SetupVPU_SkinningC());
            EXPECT_EQ(log.Count("joint index beyond"), c.warns ? 1 : 0);
            const uint32_t at = device.GetDynamicBuffer(GFXDevice::kBufferSkinning).first;
            for (uint32_t v = 0; v < 5; ++v) {
                const Vector3 normal = Read(at + v, GFXVertexBuffer::kNormal);
                if (c.unitX) {
                    EXPECT_NEAR(normal.x, 1.0f, 1e-6f);
                    // The length may round, so x is compared with a tolerance, but y and z were
                    // zero to begin with and must stay exactly +0.
                    EXPECT_TRUE(IsPositiveZero(normal.y) && IsPositiveZero(normal.z));
                } else {
                    EXPECT_TRUE(IsPositiveZero(normal.x) && IsPositiveZero(normal.y) && IsPositiveZero(normal.z))
                        << normal.x << " " << normal.y << " " << normal.z;
                }
                // These are the rows where nothing was blended. Their positions hold NaN or
                // infinity, and either times zero gives NaN, so the zero has to be written
                // outright and can't come from multiplying by a zero weight.
                if (c.influence.weights[0] == 0 || c.warns) {
                    const Vector3 got = Read(at + v, GFXVertexBuffer::kPosition);
                    EXPECT_TRUE(IsPositiveZero(got.x) && IsPositiveZero(got.y) && IsPositiveZero(got.z));
                }
            }
        }
    }
}

}  // namespace
