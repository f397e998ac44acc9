// Mesh resources: the files test_mesh_files.py builds (versions, volumes,
// round trip), the skeleton link, volumes, picking and the box query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "MeshSubsetTestSupport.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;

std::string ReadData(const std::string& path) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct MeshHolder {
    GFXMesh* m = nullptr;
    MeshHolder() { EXPECT_TRUE(GFXMesh::Create(&m)); }
    ~MeshHolder() {
        if (m) m->Release();
    }
    GFXMesh* operator->() { return m; }
    bool Load(const std::string& name) {
        const std::string bytes = ReadData("mesh/" + name);
        EXPECT_FALSE(bytes.empty()) << name;
        return m->LoadFromMemory(bytes.data(), uint32_t(bytes.size()));
    }
    std::string Saved() {
        File out;
        EXPECT_TRUE(out.OpenForSaveInMemory(true));
        m->WriteHeader(out, GFXMesh::kVersion);
        EXPECT_TRUE(m->WriteBody(out));
        const Buffer& b = out.GetStream();
        return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
    }
};

void ExpectVolumes(GFXMesh* m, const Box& box, const Sphere& sphere, const char* what) {
    EXPECT_EQ(m->GetBoundingBox().vMin, box.vMin) << what;
    EXPECT_EQ(m->GetBoundingBox().vMax, box.vMax) << what;
    EXPECT_EQ(m->GetBoundingSphere().vCenter, sphere.vCenter) << what;
    EXPECT_FLOAT_EQ(m->GetBoundingSphere().fRadius, sphere.fRadius) << what;
}

const Box kBox(Vector3(0, 0, 0), Vector3(2, 2, 0));
const Sphere kSphere(Vector3(1, 1, 0), std::sqrt(2.0f));

TEST(GFXMeshFile, VersionsLoadWithTheirVolumes) {
    struct Case {
        const char* file;
    };
    const Case cases[] = {{"v1.msh"}, {"v2.msh"}, {"v3.msh"}, {"v8.msh"}, {"v9.msh"}};
    for (const Case& c : cases) {
        LogLines log;
        MeshHolder mesh;
        ASSERT_TRUE(mesh.Load(c.file)) << c.file;
        ASSERT_EQ(mesh->GetSubsetCount(), 2u) << c.file;
        EXPECT_EQ(Indices(mesh->GetSubsetAt(0)->GetIB()), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << c.file;
        EXPECT_EQ(mesh->GetSubsetAt(1)->GetIB(), nullptr) << c.file;
        EXPECT_EQ(mesh->GetSubsetAt(1)->GetVB()->GetVertexCount(), 3u) << c.file;
        // Older files get their volumes computed (v3 and v8's stored spheres replaced).
        ExpectVolumes(mesh.m, kBox, kSphere, c.file);
        EXPECT_FALSE(mesh->HasBeenModified()) << c.file;
        EXPECT_FALSE(mesh->IsSkinned());
        EXPECT_TRUE(log.Lines().empty()) << c.file;
    }
    MeshHolder v9;
    ASSERT_TRUE(v9.Load("v9.msh"));
    EXPECT_EQ(v9.Saved(), ReadData("mesh/v9.msh"));
}

TEST(GFXMeshFile, HostileFiles) {
    struct Case {
        const char* file;
        const char* warning;
    };
    const Case cases[] = {{"huge_count.msh", "announces 4294967295 subsets"},
                          {"bad_subset.msh", "subset 0 could not be read"}};
    for (const Case& c : cases) {
        LogLines log;
        MeshHolder mesh;
        EXPECT_FALSE(mesh.Load(c.file)) << c.file;
        EXPECT_EQ(LogLines::Count(c.warning), 1) << c.file;
    }
}

TEST(GFXMeshFile, VolumesWithoutSubsetsAndOfOneVertex) {
    LogLines log;
    MeshHolder empty;
    ASSERT_TRUE(empty.Load("v8_no_subsets.msh"));
    EXPECT_EQ(LogLines::Count("has no subsets"), 2);  // from the volumes and from the load
    ExpectVolumes(empty.m, Box(Vector3(0, 0, 0), Vector3(0, 0, 0)), Sphere(Vector3(0, 0, 0), 0.0f), "empty");

    MeshHolder one;
    ASSERT_TRUE(one.Load("one_vertex.msh"));
    one->ComputeBoundingVolumes();
    ExpectVolumes(one.m, Box(Vector3(0, 0, 0), Vector3(0, 0, 0)), Sphere(Vector3(0, 0, 0), 0.01f), "one vertex");
    EXPECT_TRUE(one->HasBeenModified());
}

// A caller's box handed over gives the volumes the mesh would compute walking
// the vertices itself, bit for bit: positions past the mesh box's own start
// (9999999), zeros of both signs in either order (ties keep the first seen),
// NaN (never widens), a single vertex.
TEST(GFXMeshVolumes, AHandedBoxMatchesTheComputedVolumes) {
    const float nan = std::nanf("");
    const struct Case {
        const char* name;
        std::vector<Vector3> positions;
    } cases[] = {
        {"ordinary", {{1, 2, 3}, {-4, 5, -6}, {7, -8, 9}}},
        {"past the mesh start", {{2e7f, -3e7f, 1e8f}, {3e7f, -2e7f, 2e8f}}},
        {"astride the mesh start", {{-2e7f, 5, 1e9f}, {0, 9999999.0f, -9999999.0f}}},
        {"negative zero first", {{-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f}, {-0.0f, 1, -0.0f}}},
        {"positive zero first", {{0.0f, 0.0f, 0.0f}, {-0.0f, -0.0f, -0.0f}}},
        {"NaN", {{nan, 1, 2}, {3, nan, 4}, {5, 6, nan}, {nan, nan, nan}}},
        {"one vertex", {{0.5f, -0.25f, 8}}},
    };
    auto meshOf = [](const std::vector<Vector3>& positions) {
        GFXMesh* mesh = nullptr;
        EXPECT_TRUE(GFXMesh::Create(&mesh));
        std::vector<Bytes> vertices;
        for (const Vector3& p : positions) vertices.push_back(PNT0(p.x, p.y, p.z));
        GFXVertexBuffer* vb = MakeVB(1, vertices);
        mesh->CreateSubset()->SetVB(vb);
        vb->Release();
        return mesh;
    };
    auto bits = [](const auto& value) {
        std::string out(sizeof(value), '\0');
        std::memcpy(&out[0], &value, sizeof(value));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GFXMesh* walked = meshOf(c.positions);
        walked->ComputeBoundingVolumes();
        Box box = GFXMeshSubset::EmptyBox();
        for (const Vector3& p : c.positions) box.Extend(p);
        GFXMesh* handed = meshOf(c.positions);
        handed->ComputeBoundingVolumes(box);
        EXPECT_EQ(bits(handed->GetSubsetAt(0)->GetBoundingBox()), bits(walked->GetSubsetAt(0)->GetBoundingBox()));
        EXPECT_EQ(bits(handed->GetBoundingBox()), bits(walked->GetBoundingBox()));
        EXPECT_EQ(bits(handed->GetBoundingSphere()), bits(walked->GetBoundingSphere()));
        EXPECT_TRUE(handed->HasBeenModified());
        walked->Release();
        handed->Release();
    }
}

// A device that makes device buffers and keeps nothing of its own about
// being current: ending it is all it does to stop being asked.
class EndingDevice : public GFXHardwareObjects {
public:
    EndingDevice() {
        caps.initialized = true;
        SetCurrent(this);
    }
    const Caps& GetHardwareCaps() const override { return caps; }
    bool CreateHardwareTexture2D(uint32_t&, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t, const uint8_t*,
                                 uint8_t, uint32_t&, uint32_t) override {
        return false;
    }
    bool UpdateHardwareTexture2D(uint32_t, uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                                 const uint8_t*, uint8_t, uint32_t) override {
        return false;
    }
    void DestroyHardwareTexture2D(uint32_t, uint32_t) override {}
    bool CreateHardwareRenderBuffer(uint32_t&, uint8_t, uint16_t, uint16_t) override { return false; }
    void DestroyHardwareRenderBuffer(uint32_t) override {}
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t, uint32_t, uint8_t) override {
        handle = ++made;
        return true;
    }
    bool UpdateHardwareVertexBuffer(uint32_t, uint32_t, uint32_t, const void*, uint8_t) override { return true; }
    void DestroyHardwareVertexBuffer(uint32_t) override { ++destroyed; }

    Caps caps;
    uint32_t made = 0, destroyed = 0;
};

// Meshes loaded after the device that made earlier ones has ended: their
// buffers are plain memory, as before any device started, and a buffer of the
// ended device is let go without asking it.
TEST(GFXMeshFile, LoadsAfterTheDeviceEnded) {
    LogLines log;
    EndingDevice* device = new EndingDevice();
    MeshHolder before;
    ASSERT_TRUE(before.Load("v9.msh"));
    EXPECT_NE(before->GetSubsetAt(1)->GetVB()->GetDeviceHandle(), 0u);
    EXPECT_GT(device->made, 0u);
    delete device;
    EXPECT_EQ(GFXHardwareObjects::GetCurrent(), nullptr);

    MeshHolder after;
    ASSERT_TRUE(after.Load("v9.msh"));
    GFXVertexBuffer* vb = after->GetSubsetAt(1)->GetVB();
    EXPECT_EQ(vb->GetDeviceHandle(), 0u);
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone));
    vb->GetLockedData()[0] ^= 1;
    EXPECT_FALSE(vb->Unlock());  // nothing to upload to
}  // `before` goes last, its device buffer with nobody to ask

class GFXMeshResource : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        factory->SetCreateFunction(Resource::kTypeSkeleton, &ResourceFactory::CreateThrough<GFXSkeleton>);
        factory->SetCreateFunction(Resource::kTypeMesh, &ResourceFactory::CreateThrough<GFXMesh>);
        (void)std::system(("mkdir -p '" + workDir + "Resources/Skeletons' '" + workDir + "Resources/Meshes'").c_str());
        std::ofstream(workDir + "Resources/Skeletons/Body.ske", std::ios::binary) << ReadData("skeleton/v3.ske");
    }
    GFXMesh* Get(const std::string& fixture, const char* name) {
        std::ofstream(workDir + "Resources/Meshes/" + name + ".msh", std::ios::binary) << ReadData("mesh/" + fixture);
        return dynamic_cast<GFXMesh*>(factory->GetResource(Resource::kTypeMesh, String(name)));
    }
    std::string OnDisk(const char* name) {
        std::ifstream in(workDir + "Resources/Meshes/" + name + ".msh", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(GFXMeshResource, SkeletonLink) {
    struct Case {
        const char* fixture;
        bool skinned;
        int warnings;
    };
    const Case cases[] = {{"v9_skinned.msh", true, 0},
                          {"v9_missing_skeleton.msh", false, 1},
                          {"v9_empty_skeleton.msh", false, 1}};
    for (const Case& c : cases) {
        LogRecorder::Clear();
        GFXMesh* mesh = Get(c.fixture, "Shape");
        ASSERT_NE(mesh, nullptr) << c.fixture;
        EXPECT_EQ(mesh->IsSkinned(), c.skinned) << c.fixture;
        EXPECT_EQ(mesh->GetSkeleton() != nullptr, c.skinned) << c.fixture;
        EXPECT_EQ(LogRecorder::Count("Could not load skeleton"), c.warnings) << c.fixture;
        ASSERT_TRUE(mesh->Save());
        const std::string saved = OnDisk("Shape");
        if (c.skinned) {
            EXPECT_EQ(saved, ReadData("mesh/v9_skinned.msh"));
            // Subsets resolve their joints against the skeleton.
            GFXMeshSubset* s = mesh->CreateSubset();
            s->AddInfluencingJoint(String("spine"));
            GFXSkeleton* skeleton = mesh->GetGFXSkeleton();
            skeleton->AddRef();
            mesh->SetSkeleton(nullptr);
            EXPECT_FALSE(mesh->IsSkinned());
            mesh->SetSkeleton(skeleton);
            uint32_t spine;
            ASSERT_TRUE(skeleton->SearchJointIndex(GFXSkeleton::ComputeJointID(String("spine")), spine));
            EXPECT_EQ(s->GetInfluencingJointAt(0).iJointIndex, spine);
            skeleton->Release();
        } else {
            // Saved unskinned: no name, same bytes as the plain file.
            EXPECT_EQ(saved, ReadData("mesh/v9.msh")) << c.fixture;
        }
        mesh->Release();
    }
}

TEST_F(GFXMeshResource, SavingRewritesTheVolumes) {
    GFXMesh* mesh = Get("v9.msh", "Moved");
    ASSERT_NE(mesh, nullptr);
    GFXVertexBuffer* vb = mesh->GetSubsetAt(1)->GetVB();
    ASSERT_TRUE(vb->Lock(GFXVertexBuffer::kLockWrite, 0, 1, GFXVertexBuffer::kLockOptionNone));
    const float far[3] = {-4, 0, 0};
    std::memcpy(vb->GetLockedData(), far, 12);
    vb->Unlock();
    ASSERT_TRUE(mesh->Save());
    EXPECT_FALSE(mesh->HasBeenModified());
    EXPECT_EQ(mesh->GetBoundingBox().vMin.x, -4.0f);
    MeshHolder back;
    const std::string bytes = OnDisk("Moved");
    ASSERT_TRUE(back->LoadFromMemory(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(back->GetBoundingBox().vMin.x, -4.0f);
    EXPECT_EQ(back->GetSubsetAt(1)->GetBoundingBox().vMin.x, -4.0f);
    mesh->Release();
}

// ---------------------------------------------------------------- searches

// Subset 0: two triangles facing +Z at z = 0 and z = -1 (the segment crosses
// both); subset 1: a line list over the same place; subset 2: one triangle at
// z = -2; subset 3: a triangle facing -Z (a back face for the segment).
GFXMesh* SearchMesh() {
    GFXMesh* mesh = nullptr;
    EXPECT_TRUE(GFXMesh::Create(&mesh));
    auto add = [mesh](std::vector<Bytes> vertices, std::vector<uint32_t> indices, uint32_t primitive) {
        GFXMeshSubset* s = mesh->CreateSubset();
        GFXVertexBuffer* vb = MakeVB(1, vertices);
        s->SetVB(vb);
        vb->Release();
        if (!indices.empty()) {
            GFXIndexBuffer* ib = MakeIB(indices, 2);
            s->SetIB(ib);
            ib->Release();
        }
        s->SetPrimitiveType(primitive);
    };
    auto tri = [](float z) {
        return std::vector<Bytes>{PNT0(-1, -1, z), PNT0(1, -1, z), PNT0(0, 1, z)};
    };
    std::vector<Bytes> two = tri(0);
    for (const Bytes& b : tri(-1)) two.push_back(b);
    add(two, {0, 1, 2, 3, 4, 5}, GFXMeshSubset::kTriangleList);
    add(two, {0, 1, 2, 3, 4, 5}, GFXMeshSubset::kLineList);
    add(tri(-2), {}, GFXMeshSubset::kTriangleList);
    add({PNT0(-1, -1, -3), PNT0(0, 1, -3), PNT0(1, -1, -3)}, {}, GFXMeshSubset::kTriangleList);
    mesh->ComputeBoundingVolumes();
    return mesh;
}

TEST(GFXMeshSearch, SegmentsAgainstSubsets) {
    GFXMesh* mesh = SearchMesh();
    struct Case {
        const char* name;
        Ray3 segment;
        bool optional;
        bool hit;
        std::vector<uint32_t> subsets;
        std::vector<uint32_t> faces;
        std::vector<float> distances;
    };
    const Case cases[] = {
        {"through every layer", Ray3(Vector3(0, 0, 5), Vector3(0, 0, -10)), true, true, {0, 0, 2}, {0, 1, 0},
         {25, 36, 49}},
        {"subsets listed once", Ray3(Vector3(0, 0, 5), Vector3(0, 0, -10)), false, true, {0, 2}, {}, {}},
        {"from behind", Ray3(Vector3(0, 0, -10), Vector3(0, 0, 5)), true, true, {3}, {0}, {49}},
        {"beside the sphere", Ray3(Vector3(50, 0, 5), Vector3(50, 0, -10)), true, false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        Array<uint32_t, kMemTagDefault> subsets, faces;
        Array<float, kMemTagDefault> distances;
        subsets.Add(99);  // outputs are appended to
        EXPECT_EQ(mesh->SearchIntersectingSubsets(c.segment, subsets, c.optional ? &distances : nullptr,
                                                  c.optional ? &faces : nullptr),
                  c.hit)
            << c.name;
        ASSERT_EQ(subsets.GetCount(), c.subsets.size() + 1) << c.name;
        for (size_t i = 0; i < c.subsets.size(); ++i) EXPECT_EQ(subsets[uint32_t(i) + 1], c.subsets[i]) << c.name;
        ASSERT_EQ(faces.GetCount(), c.faces.size()) << c.name;
        for (size_t i = 0; i < c.faces.size(); ++i) {
            EXPECT_EQ(faces[uint32_t(i)], c.faces[i]) << c.name;
            EXPECT_NEAR(distances[uint32_t(i)], c.distances[i], 1e-3f) << c.name;
        }
    }
    mesh->Release();
}

TEST(GFXMeshSearch, AMissedSphereHidesTrianglesOutsideIt) {
    GFXMesh* mesh = SearchMesh();
    // A triangle far outside the volumes (not recomputed) is never reached.
    GFXMeshSubset* outside = mesh->CreateSubset();
    GFXVertexBuffer* vb = MakeVB(1, {PNT0(99, -1, 0), PNT0(101, -1, 0), PNT0(100, 1, 0)});
    outside->SetVB(vb);
    vb->Release();
    Array<uint32_t, kMemTagDefault> subsets;
    Array<float, kMemTagDefault> distances;
    EXPECT_FALSE(mesh->SearchIntersectingSubsets(Ray3(Vector3(100, 0, 5), Vector3(100, 0, -5)), subsets, &distances,
                                                 nullptr));
    EXPECT_EQ(subsets.GetCount(), 0u);
    EXPECT_EQ(distances.GetCount(), 0u);
    mesh->Release();
}

TEST(GFXMeshSearch, BoxQuery) {
    GFXMesh* mesh = SearchMesh();
    struct Case {
        const char* name;
        Box box;
        size_t corners;
    };
    const Case cases[] = {
        {"around the first layer", Box(Vector3(-0.1f, -0.1f, -0.5f), Vector3(0.1f, 0.1f, 0.5f)), 3},
        {"touching z = -2 from below", Box(Vector3(-0.1f, -0.1f, -2.5f), Vector3(0.1f, 0.1f, -2.0f)), 3},
        {"through everything", Box(Vector3(-5, -5, -5), Vector3(5, 5, 5)), 12},
        {"nowhere", Box(Vector3(10, 10, 10), Vector3(11, 11, 11)), 0},
    };
    for (const Case& c : cases) {
        Array<Vector3, kMemTagDefault> corners;
        EXPECT_EQ(mesh->SearchIntersectingTriangles(c.box, corners), c.corners != 0) << c.name;
        EXPECT_EQ(corners.GetCount(), c.corners) << c.name;
    }
    Array<Vector3, kMemTagDefault> corners;
    mesh->SearchIntersectingTriangles(Box(Vector3(-0.1f, -0.1f, -1.5f), Vector3(0.1f, 0.1f, -0.5f)), corners);
    ASSERT_EQ(corners.GetCount(), 3u);  // the second triangle of subset 0, in index order
    EXPECT_EQ(corners[0], Vector3(-1, -1, -1));
    EXPECT_EQ(corners[1], Vector3(1, -1, -1));
    EXPECT_EQ(corners[2], Vector3(0, 1, -1));
    mesh->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
