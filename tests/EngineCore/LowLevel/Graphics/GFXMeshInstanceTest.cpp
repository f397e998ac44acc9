// Mesh instances: the clean-up before saving, the run-time interleaved
// buffers, the per-subset setters, copies and skinning data.
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "MeshInstanceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using namespace Testing;
using ::Tarvex::Testing::LogLines;
using Bytes = std::vector<uint8_t>;

// Material flag bits that the cases combine with | and hand to FlagMaterial, so that each row
// shows its lighting set-up in one expression.
constexpr uint32_t kPreLit = GFXMaterial::kFlagPreLightingReceiver;
constexpr uint32_t kType2 = GFXMaterial::kFlagPreLightingType2;
constexpr uint32_t kCaster = GFXMaterial::kFlagDynLightingShadowCaster;
constexpr uint32_t kReceiver = GFXMaterial::kFlagDynLightingShadowReceiver;

// Adds no members of its own; it only gives these tests a suite name on top of the set-up that
// MeshInstanceFixture does.
class GFXMeshInstanceTest : public MeshInstanceFixture {};

// ---------------------------------------------------------------------------
// Optimize

TEST_F(GFXMeshInstanceTest, OptimizeKeepsOnlyWhatTheMaterialsUse) {
    struct Case {
        const char* what;
        // When false, slot 0 never gets a material, so Optimize has nothing that asks for colours
        // or a lightmap and both have to go.
        bool material;
        uint32_t flags;
        uint8_t effectType;
        uint32_t colorCount;  // vertices of the colour buffer (0: none); the subset has 3
        bool lightmap;
        // Expected colour of vertex 0 (empty: the colour buffer is dropped) and
        // whether the lightmap buffer survives.
        Bytes color;
        // The lightmap survives only for the material that carries both the pre-lighting flag and
        // the type 2 flag; the pre-lighting flag alone drops it.
        bool keepsLightmap;
    };
    // Read the colour rows as two separate questions. Pre-lighting decides whether red, green and
    // blue stay, and effect type 3 decides whether alpha stays. An unused part is neutralised,
    // giving 255 for alpha and 0 for the colour, and the buffer is dropped once neither part is
    // used or its vertex count differs from the subset's.
    const Case cases[] = {
        {"other vertex count", true, kPreLit, 2, 4, false, {}, false},
        {"pre-lit type 1", true, kPreLit, 2, 3, false, {10, 20, 30, 255}, false},
        {"pre-lit type 1, effect 3", true, kPreLit, 3, 3, false, {10, 20, 30, 40}, false},
        {"unlit, effect 3", true, 0, 3, 3, false, {0, 0, 0, 40}, false},
        {"unlit", true, 0, 2, 3, false, {}, false},
        {"no material", false, 0, 2, 3, true, {}, false},
        {"lightmap without lightmap material", true, kPreLit, 2, 0, true, {}, false},
        {"pre-lit type 2 keeps the lightmap", true, kPreLit | kType2, 2, 0, true, {}, true},
    };
    for (const Case& c : cases) {
        GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 3}});
        GFXMeshInstance m;
        m.SetMesh(mesh);
        GFXMaterial* material = c.material ? FlagMaterial(c.flags, c.effectType) : nullptr;
        if (material) EXPECT_TRUE(m.SetMaterial(0, material));
        if (c.colorCount) {
            // Every vertex gets the same colour. Its bytes from the highest down are 0x0A, 0x14,
            // 0x1E and 0x28, which are the 10, 20, 30 and 40 in the expected column.
            VB* colors = ColorVB(std::vector<uint32_t>(c.colorCount, 0x0A141E28u));
            EXPECT_TRUE(m.SetColorVB(0, colors));
            // The test gives up its own reference at once, so from here on the buffer lives only
            // through the instance, and Optimize is free to drop it.
            colors->Release();
        }
        GFXTexture* texture = nullptr;
        ASSERT_TRUE(GFXTexture::CreateEmpty(&texture));
        if (c.lightmap) {
            VB* uvs = PatternVB(VB::kFormatT0, 3);
            EXPECT_TRUE(m.SetLightMapVB(0, uvs));
            uvs->Release();
            m.SetLightMapTexture(texture);
        }
        m.Optimize();
        // An empty expectation also covers the rows that never set a colour buffer. Both the slot
        // array and its state flag are checked, because the two have to change together.
        if (c.color.empty()) {
            EXPECT_EQ(m.GetColorVBCount(), 0u) << c.what;
            EXPECT_FALSE(m.GetStateFlags() & GFXMeshInstance::kStateHasColorVBs) << c.what;
        } else {
            EXPECT_EQ(ComponentOf(m.GetColorVBAt(0), 0, VB::kColor, 4), c.color) << c.what;
        }
        EXPECT_EQ(m.GetLightMapVBAt(0) != nullptr, c.keepsLightmap) << c.what;
        // Dropping the lightmap clears the texture pointer but leaves kStateHasLightMapTexture
        // set. The flag therefore records that a texture was assigned, and code must not take it
        // as proof that the pointer is non-null.
        if (c.lightmap && !c.keepsLightmap) {
            EXPECT_EQ(m.GetLightMapTexture(), nullptr) << c.what;
            EXPECT_TRUE(m.GetStateFlags() & GFXMeshInstance::kStateHasLightMapTexture) << c.what;
        }
        texture->Release();
        if (material) material->Release();
        mesh->Release();
    }
}

// ---------------------------------------------------------------------------
// Run-time interleaved buffers

TEST_F(GFXMeshInstanceTest, InterleavedBuffersMergeTheSubsetWithItsStreams) {
    struct Case {
        const char* what;
        uint8_t format;
        bool colors, lightmap;
        uint32_t driver;
        uint8_t merged;      // 0: the subset's own buffer
        // Texture set that receives the lightmap coordinates, or 0 for none. It is the first set
        // the subset leaves free: 1 for format 1, which has only set 0, and 2 for format 9, which
        // already fills sets 0 and 1.
        uint8_t lightmapSet;
    };
    // Merging depends on the format as well as on the added streams. Format 1 without streams
    // keeps its own buffer, while format 9 is rebuilt even when nothing is added. Skinned formats
    // merge into formats that still carry weights and joint indices.
    const Case cases[] = {
        {"format 9 alone", VB::kFormatPNT0T1, false, false, 1, VB::kFormatPNCT0T1T2, 0},
        {"format 1 alone", VB::kFormatPNT0, false, false, 1, 0, 0},
        {"format 2 with colours", VB::kFormatPNT0WJ, true, false, 1, VB::kFormatPNCT0T1WJ, 0},
        {"format 1 with lightmap", VB::kFormatPNT0, false, true, 1, VB::kFormatPNCT0T1, 1},
        {"format 9 with lightmap", VB::kFormatPNT0T1, false, true, 1, VB::kFormatPNCT0T1T2, 2},
        {"format 1 with colours, Direct3D", VB::kFormatPNT0, true, false, 4, VB::kFormatPNCT0T1, 0},
        {"format 10 with colours", VB::kFormatPNT0T1WJ, true, false, 1, VB::kFormatPNCT0T1T2WJ, 0},
    };
    for (const Case& c : cases) {
        // The driver has to be set before the first lookup, since the merged buffer is built then,
        // with its colour bytes in that driver's order, and is cached afterwards.
        device.caps.driver = c.driver;
        GFXMesh* mesh = PatternMesh({{c.format, 3}});
        GFXMeshInstance m;
        m.SetMesh(mesh);
        // Kept for comparison: drawing from the subset means getting back this very pointer, not
        // an equal copy.
        VB* own = mesh->GetSubsetAt(0)->GetVB();
        if (c.colors) {
            VB* colors = ColorVB({0x01020304u, 0x05060708u, 0x090A0B0Cu});
            ASSERT_TRUE(m.SetColorVB(0, colors));
            colors->Release();
        }
        if (c.lightmap) {
            VB* uvs = PatternVB(VB::kFormatT0, 3);  // vertex v: (v / 10, 1)
            ASSERT_TRUE(m.SetLightMapVB(0, uvs));
            uvs->Release();
            m.SetLightMapTexture(nullptr);  // assigned, even as none
        }
        VB* drawn = m.GetRuntimeInterleavedVB(0);
        ASSERT_NE(drawn, nullptr) << c.what;
        // The unmerged case ends here, so it has to release the mesh itself before moving on to
        // the next row.
        if (!c.merged) {
            EXPECT_EQ(drawn, own) << c.what;
            mesh->Release();
            continue;
        }
        // The checks below all read vertex 2, whose position, texture coordinates and colour are
        // not zero. A skipped copy or a wrong stride would therefore show up.
        ASSERT_NE(drawn, own) << c.what;
        EXPECT_EQ(drawn->GetVertexFormat(), c.merged) << c.what;
        EXPECT_EQ(drawn->GetVertexCount(), 3u) << c.what;
        EXPECT_EQ(drawn->GetLightmapTexCoordSet(), c.lightmapSet) << c.what;
        EXPECT_EQ(m.GetRuntimeInterleavedVB(0), drawn) << c.what;  // cached
        // Vertex 2: position, normal and texture set 0 from the subset.
        EXPECT_EQ(ComponentOf(drawn, 2, VB::kPosition, 24), FloatBytes({2, 2.25f, 2.5f, 0, 1, 0})) << c.what;
        EXPECT_EQ(ComponentOf(drawn, 2, VB::kTexCoord0, 8), FloatBytes({0.2f, 1})) << c.what;
        // Only these two source formats bring a second texture set. It has to stay in set 1 even
        // when a lightmap is added, which is why the lightmap then moves on to set 2.
        const bool second = c.format == VB::kFormatPNT0T1 || c.format == VB::kFormatPNT0T1WJ;
        if (second) EXPECT_EQ(ComponentOf(drawn, 2, VB::kTexCoord1, 8), FloatBytes({2, 2})) << c.what;
        if (VB::IsSkinnedFormat(c.format)) {
            EXPECT_EQ(ComponentOf(drawn, 2, VB::kWeights, 4), (Bytes{255, 0, 0, 0})) << c.what;
            EXPECT_EQ(ComponentOf(drawn, 2, VB::kJointIndices, 4), (Bytes{1, 2, 3, 4})) << c.what;
        }
        // Vertex 2 was given 0x090A0B0C. Driver 4 expects the first and third bytes swapped, so 9,
        // 10, 11, 12 becomes 11, 10, 9, 12; the other driver keeps the order. Without a colour
        // stream the merged format still has a colour field, and it is filled with zeros.
        const Bytes color = ComponentOf(drawn, 2, VB::kColor, 4);
        if (!c.colors)
            EXPECT_EQ(color, (Bytes{0, 0, 0, 0})) << c.what;
        else if (c.driver == 4)
            EXPECT_EQ(color, (Bytes{11, 10, 9, 12})) << c.what;
        else
            EXPECT_EQ(color, (Bytes{9, 10, 11, 12})) << c.what;
        if (c.lightmap) {
            // The lightmap stream holds (0.2, 1) at vertex 2, while the subset's own second set
            // holds (2, 2) there, so for format 9 the check tells the two sets apart.
            const VB::Component set = c.lightmapSet == 2 ? VB::kTexCoord2 : VB::kTexCoord1;
            EXPECT_EQ(ComponentOf(drawn, 2, set, 8), FloatBytes({0.2f, 1})) << c.what;
        }
        mesh->Release();
    }
}

// A failed merge must not stop drawing: the lookup falls back to the subset's own buffer and
// returns null only when there is no such subset.
TEST_F(GFXMeshInstanceTest, BuffersThatCannotBeMergedDrawFromTheSubset) {
    // A colour buffer shorter than its subset, and a subset without a normal.
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 4}, {VB::kFormatPCT0, 3}});
    GFXMeshInstance m;
    m.SetMesh(mesh);
    VB* shortColors = ColorVB({1, 2});
    VB* colors = ColorVB({1, 2, 3});
    // The setter accepts a buffer of 2 vertices for a subset of 4. The vertex count is compared
    // only when the streams are merged, so callers learn of the mismatch from
    // BuildRuntimeInterleavedVB and not from here.
    ASSERT_TRUE(m.SetColorVB(0, shortColors));
    ASSERT_TRUE(m.SetColorVB(1, colors));
    EXPECT_FALSE(m.BuildRuntimeInterleavedVB(0));
    EXPECT_FALSE(m.BuildRuntimeInterleavedVB(1));
    EXPECT_EQ(m.GetRuntimeInterleavedVB(0), mesh->GetSubsetAt(0)->GetVB());
    EXPECT_EQ(m.GetRuntimeInterleavedVB(1), mesh->GetSubsetAt(1)->GetVB());
    // The mesh has subsets 0 and 1, so index 2 is the first one out of range. An instance without
    // a mesh answers null in the same way, even for index 0.
    EXPECT_EQ(m.GetRuntimeInterleavedVB(2), nullptr);
    shortColors->Release();
    colors->Release();
    mesh->Release();
    GFXMeshInstance empty;
    EXPECT_EQ(empty.GetRuntimeInterleavedVB(0), nullptr);
}

// The lookup is meant to be called every frame, so after the first call it may not touch the heap,
// either for a merged subset or for one drawn from its own buffer.
TEST_F(GFXMeshInstanceTest, TheCachedInterleavedLookupAllocatesNothing) {
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0T1, 64}, {VB::kFormatPNT0, 64}});
    GFXMeshInstance m;
    m.SetMesh(mesh);
    VB* first = m.GetRuntimeInterleavedVB(0);
    m.GetRuntimeInterleavedVB(1);
    // Taken after both subsets were looked up once, so that the allocations of the first build are
    // not counted. The 200 lookups that follow have to leave the number unchanged.
    const int64_t blocks = Memory::GetAllocCount();
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(m.GetRuntimeInterleavedVB(0), first);
        m.GetRuntimeInterleavedVB(1);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    mesh->Release();
}

TEST_F(GFXMeshInstanceTest, LoadPreparesInterleavedBuffersWhenTheDeviceAsks) {
    // This format needs a merged buffer even without colours or a lightmap, so a mesh alone is
    // enough to give Load something to prepare.
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0T1, 3}}, "Ahead");
    GFXMeshInstance source;
    source.SetMesh(mesh);
    File out;
    ASSERT_TRUE(out.OpenForSaveInMemory(true));
    ASSERT_TRUE(source.Save(out));
    // The record names the mesh; the factory knows it under that name.
    kernel().GetResourceFactory()->AddPersistantResource(mesh);
    // One saved record is loaded twice, with the device capability off and then on, so the
    // capability is the only difference between the passes. Each pass opens a new File and so
    // reads from the start of the record.
    for (bool ask : {false, true}) {
        device.caps.interleavedVertexBuffers = ask;
        File in;
        ASSERT_TRUE(in.OpenForLoadFromMemory(out.GetStream().GetData(), out.GetSize(), true));
        GFXMeshInstance m;
        EXPECT_TRUE(m.Load(in, 38));
        ASSERT_EQ(m.GetGFXMesh(), mesh);
        // With the capability on, Load builds the buffer for the one subset ahead of the first
        // draw. With it off, the instance comes out of Load with no merged buffer.
        EXPECT_EQ(m.GetRuntimeInterleavedVBCount(), ask ? 1u : 0u);
    }
    mesh->Release();
}

// ---------------------------------------------------------------------------
// Setters

TEST_F(GFXMeshInstanceTest, ScriptSettersRefuseSubsetsTheMeshDoesNotHave) {
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 3}});
    GFXMaterial* material = FlagMaterial(0);
    VB* colors = ColorVB({1, 2, 3});
    VB* uvs = PatternVB(VB::kFormatT0, 3);
    GFXMeshInstance without;
    GFXMeshInstance m;
    m.SetMesh(mesh);
    for (GFXMeshInstance* target : {&without, &m}) {
        // The smallest index that has to be refused: 0 for the instance without a mesh, and 1 for
        // the one whose mesh has a single subset.
        const uint32_t index = target == &m ? 1 : 0;
        // Cleared for each target so that the count of 7 below covers this round only, one line
        // for each refused setter.
        LogLines::Clear();
        EXPECT_FALSE(target->SetMaterial(index, material));
        EXPECT_FALSE(target->SetOverriddenDiffuse(index, GFXColor(0xFF0000FFu)));
        // A huge index has to be refused before the override array grows to reach it, otherwise
        // one bad call would ask for a billion entries.
        EXPECT_FALSE(target->SetOverriddenOpacity(1000000000, 0.5f, 1.0f));
        EXPECT_FALSE(target->SetOverriddenBaseMap(index, nullptr));
        EXPECT_FALSE(target->SetAdditionalEffectMapUVRotation(index, Vector3(0, 0, 1)));
        EXPECT_FALSE(target->SetColorVB(index, colors));
        EXPECT_FALSE(target->SetLightMapVB(index, uvs));
        // The counts are unsigned, so a sum of zero means that each of them is zero and no refused
        // call has grown its array.
        EXPECT_EQ(target->GetMaterialCount() + target->GetOverrideCount() + target->GetColorVBCount() +
                      target->GetLightMapVBCount(),
                  0u);
        EXPECT_EQ(target->GetStateFlags(), 0u);
        EXPECT_EQ(int(LogLines::Lines().size()), 7);
    }
    // The same setter with a valid index works on the same instance, so the refusals above came
    // from the index and left the instance usable.
    EXPECT_TRUE(m.SetOverriddenOpacity(0, 0.5f, 1.0f));
    EXPECT_EQ(m.GetOverrideCount(), 1u);
    colors->Release();
    uvs->Release();
    material->Release();
    mesh->Release();
}

TEST_F(GFXMeshInstanceTest, ColourAndLightmapSlotsAndOverrides) {
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 3}, {VB::kFormatPNT0, 3}});
    GFXMeshInstance m;
    m.SetMesh(mesh);
    VB* colors = ColorVB({1, 2, 3});
    VB* uvs = PatternVB(VB::kFormatT0, 3);
    // Wrong formats change nothing.
    EXPECT_FALSE(m.SetColorVB(0, uvs));
    EXPECT_FALSE(m.SetLightMapVB(0, colors));
    EXPECT_EQ(m.GetStateFlags(), 0u);
    // The only colour buffer set back to null frees the array and the flag.
    EXPECT_TRUE(m.SetColorVB(1, colors));
    // Filling slot 1 first also creates slot 0, which stays empty, so readers of the array have to
    // expect null entries.
    EXPECT_EQ(m.GetColorVBCount(), 2u);
    EXPECT_TRUE(m.GetStateFlags() & GFXMeshInstance::kStateHasColorVBs);
    EXPECT_TRUE(m.SetColorVB(1, nullptr));
    EXPECT_EQ(m.GetColorVBCount(), 0u);
    EXPECT_FALSE(m.GetStateFlags() & GFXMeshInstance::kStateHasColorVBs);
    EXPECT_TRUE(m.SetLightMapVB(0, uvs));
    EXPECT_TRUE(m.GetStateFlags() & GFXMeshInstance::kStateHasLightMapVBs);
    // Clearing all lightmap buffers drops the state flag with them, unlike ClearOverrides further
    // down, which leaves its flag set.
    m.ClearLightMapVBs();
    EXPECT_FALSE(m.GetStateFlags() & GFXMeshInstance::kStateHasLightMapVBs);

    // Overrides: new entries are neutral; map kinds follow the form.
    GFXTexture* texture = nullptr;
    ASSERT_TRUE(GFXTexture::CreateEmpty(&texture));
    EXPECT_TRUE(m.SetOverriddenBaseMap(1, texture));
    // Setting an override for subset 1 also creates the entry for subset 0. That entry has to be
    // neutral, with a scale of 1 and no map, so that subset 0 still draws as its material says.
    ASSERT_EQ(m.GetOverrideCount(), 2u);
    const GFXMeshInstance::MaterialOverride* first = m.GetOverrideAt(0);
    EXPECT_EQ(first->vBaseMapUVScale.x, 1.0f);
    EXPECT_EQ(first->iBaseMapKind, GFXMeshInstance::kMapNone);
    EXPECT_EQ(m.GetOverrideAt(1)->iBaseMapKind, GFXMeshInstance::kMapTexture);
    EXPECT_EQ(m.GetOverrideAt(1)->pBaseMap, texture);
    // A null map keeps the entry and only resets its kind, so the kind always has to be read
    // together with the pointer.
    EXPECT_TRUE(m.SetOverriddenBaseMap(1, nullptr));
    EXPECT_EQ(m.GetOverrideAt(1)->iBaseMapKind, GFXMeshInstance::kMapNone);
    // Gives entry 0 a hold on the texture, so that ClearOverrides has a map to release and the
    // reference count below means something.
    EXPECT_TRUE(m.SetOverriddenEffectMap(0, texture));
    m.ClearOverrides();
    EXPECT_EQ(m.GetOverrideCount(), 0u);
    // The flag outlives the entries, so it tells that overrides were once set and not that there
    // are some now; use GetOverrideCount for that.
    EXPECT_TRUE(m.GetStateFlags() & GFXMeshInstance::kStateHasOverrides);
    // Only the test's own reference is left: replacing the base map gave back one, and clearing
    // the overrides gave back the effect map's.
    EXPECT_EQ(texture->GetRefCount(), 1u);
    texture->Release();
    colors->Release();
    uvs->Release();
    mesh->Release();
}

// ---------------------------------------------------------------------------
// Shadow counts and copies

TEST_F(GFXMeshInstanceTest, ShadowCountsFollowEveryMaterialChange) {
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 3}, {VB::kFormatPNT0, 3}, {VB::kFormatPNT0, 3}});
    GFXMaterial* both = FlagMaterial(kCaster | kReceiver);
    GFXMaterial* caster = FlagMaterial(kCaster);
    GFXMaterial* plain = FlagMaterial(0);
    // Casts both counts to int so that they compare with std::make_pair(3, 2) without a type
    // mismatch.
    auto counts = [](const GFXMeshInstance& m) {
        return std::make_pair(int(m.GetDynShadowCasterCount()), int(m.GetDynShadowReceiverCount()));
    };
    GFXMeshInstance a;
    a.SetMesh(mesh);
    a.SetMaterial(0, both);
    a.SetMaterial(1, caster);
    // Slots 0 and 2 cast and receive and slot 1 only casts, which makes 3 casters and 2 receivers.
    // Replacing slot 2 with the plain material takes one off each, giving 2 and 1.
    a.SetMaterial(2, both);
    EXPECT_EQ(counts(a), std::make_pair(3, 2));
    a.SetMaterial(2, plain);
    EXPECT_EQ(counts(a), std::make_pair(2, 1));
    a.SetMaterial(2, plain);  // the same material again
    EXPECT_EQ(counts(a), std::make_pair(2, 1));

    // Copy into an instance with other slot counts, then with equal ones.
    GFXMeshInstance b;
    EXPECT_TRUE(b.Copy(&a));
    EXPECT_EQ(counts(b), std::make_pair(2, 1));
    b.SetMaterial(0, plain);
    b.SetMaterial(1, plain);
    EXPECT_EQ(counts(b), std::make_pair(0, 0));
    // The slots already exist this time and hold plain materials. The counts have to end at 2 and
    // 1 from the copied materials, neither staying at 0 nor adding up over repeated copies.
    EXPECT_TRUE(b.Copy(&a));
    EXPECT_EQ(counts(b), std::make_pair(2, 1));
    EXPECT_EQ(b.GetGFXMaterialAt(1), caster);

    // A material changed in place is recounted on request.
    plain->SetDynLightingShadowReceiver(true);
    // The counts are kept by the setters, so a change inside a shared material is not noticed
    // until this call. Slot 2 holds the changed material, which raises the receivers from 1 to 2
    // and leaves the casters at 2.
    b.RebuildDynShadowProperties();
    EXPECT_EQ(counts(b), std::make_pair(2, 2));
    b.ClearMaterials();
    EXPECT_EQ(counts(b), std::make_pair(0, 0));
    EXPECT_FALSE(b.Copy(nullptr));

    both->Release();
    caster->Release();
    plain->Release();
    mesh->Release();
}

TEST_F(GFXMeshInstanceTest, CopyTakesColoursButNotOverridesLightmapsOrPoses) {
    GFXMesh* mesh = PatternMesh({{VB::kFormatPNT0, 3}});
    GFXMeshInstance a;
    a.SetMesh(mesh);
    a.SetFlags(0x11);
    a.SetOpacity(77);
    VB* colors = ColorVB({0x01020304u, 0x05060708u, 0x090A0B0Cu});
    VB* uvs = PatternVB(VB::kFormatT0, 3);
    a.SetColorVB(0, colors);
    a.SetLightMapVB(0, uvs);
    a.SetOverriddenOpacity(0, 0.5f, 1.0f);
    // Builds a merged buffer in the source, so that the zero count in the copy shows that it was
    // left behind and not that there was none.
    a.GetRuntimeInterleavedVB(0);
    GFXMeshInstance b;
    ASSERT_TRUE(b.Copy(&a));
    EXPECT_EQ(b.GetFlags(), 0x11u);
    EXPECT_EQ(b.GetOpacity(), 77);
    EXPECT_EQ(b.GetGFXMesh(), mesh);
    ASSERT_NE(b.GetColorVBAt(0), nullptr);
    EXPECT_NE(b.GetColorVBAt(0), colors);  // a copy of its own
    EXPECT_EQ(ComponentOf(b.GetColorVBAt(0), 2, VB::kColor, 4), (Bytes{9, 10, 11, 12}));
    EXPECT_TRUE(b.GetStateFlags() & GFXMeshInstance::kStateHasColorVBs);
    // Overrides, lightmap buffers and merged buffers belong to one placed instance, so a copy
    // starts without them.
    EXPECT_EQ(b.GetOverrideCount(), 0u);
    EXPECT_EQ(b.GetLightMapVBCount(), 0u);
    EXPECT_EQ(b.GetRuntimeInterleavedVBCount(), 0u);
    colors->Release();
    uvs->Release();
    mesh->Release();
}

TEST_F(GFXMeshInstanceTest, SkinnedMeshesGetSkinningData) {
    GFXSkeleton* skeleton = nullptr;
    ASSERT_TRUE(GFXSkeleton::Create(&skeleton));
    GFXMesh* skinned = PatternMesh({{VB::kFormatPNT0WJ, 3}}, "Skinned");
    // The skeleton has to be on the mesh before SetMesh, because that is where the instance
    // creates its skinning data.
    skinned->SetSkeleton(skeleton);
    GFXMesh* rigid = PatternMesh({{VB::kFormatPNT0, 3}}, "Rigid");
    GFXMeshInstance m;
    m.SetMesh(skinned);
    ASSERT_NE(m.GetGFXSkinningData(), nullptr);
    EXPECT_EQ(m.GetGFXSkinningData()->GetSkeleton(), skeleton);
    EXPECT_EQ(m.GetInstanceFlags() & ObjectMeshInstance::kFlagHasSkinningData, 0x20);
    // Both getters have to give the same object. The cast goes to the base class first, because
    // the two pointer types may differ in address.
    EXPECT_EQ(m.GetSkinningData(), static_cast<ObjectSkinningData*>(m.GetGFXSkinningData()));
    // Changing to a mesh without a skeleton has to remove the skinning data and its flag together,
    // or the instance would keep posing against the old skeleton.
    m.SetMesh(rigid);
    EXPECT_EQ(m.GetGFXSkinningData(), nullptr);
    EXPECT_EQ(m.GetInstanceFlags() & 0x20, 0);
    // The cast gives the null pointer the type GFXMesh*, which settles the overload. Setting null
    // detaches the mesh.
    m.SetMesh(static_cast<GFXMesh*>(nullptr));
    EXPECT_EQ(m.GetMesh(), nullptr);
    skinned->Release();
    rigid->Release();
    skeleton->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
