// The group, light, collider and occluder blocks.
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using ObjectGroupTest = ObjectFixture;
using ObjectLightTest = ObjectFixture;
using ObjectOccluderTest = ObjectFixture;

// Returns the block's section as raw bytes, leading length word included. They are copied out
// because the file whose stream they lie in is local.
Bytes SavedBlocks(const ObjectAttributes& block) {
    File out;
    out.OpenForSaveInMemory(true);
    EXPECT_TRUE(block.Save(out));
    return Bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
}

// Hands back what Load returns instead of expecting success, so the tests can also feed it
// sections that must be refused.
bool LoadFrom(ObjectAttributes& block, const Bytes& bytes, uint8_t version) {
    File in;
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    return block.Load(in, version);
}

// Spells out a section as 32-bit words, lowest byte first: 12 becomes 0C 00 00 00. In the sections
// below, the first word is the number of bytes that follow it.
Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

// Groups hold references to their members, so a cycle would keep itself alive for good. Adding the
// group to itself and adding its own parent must both fail.
TEST_F(ObjectGroupTest, AGroupNeverHoldsItselfOrAnAncestor) {
    Object* top = New(Object::kTypeGroup);
    Object* middle = New(Object::kTypeGroup);
    Object* leaf = New();
    ObjectGroupAttributes* g = middle->GetGroupAttributes();
    ASSERT_TRUE(top->GetGroupAttributes()->AddSubObject(middle, false));
    EXPECT_FALSE(g->AddSubObject(middle, false));
    EXPECT_FALSE(g->AddSubObject(top, false));
    EXPECT_EQ(top->GetParent(), nullptr);
    EXPECT_TRUE(g->AddSubObject(leaf, false));
    EXPECT_TRUE(g->AddSubObject(leaf, false));  // already there: no change
    EXPECT_EQ(g->GetSubObjectCount(), 1u);
    // One reference from New and one from the group: the repeated add returned true without taking
    // another.
    EXPECT_EQ(leaf->GetRefCount(), 2u);
    EXPECT_FALSE(middle->GetTransform().IsUpToDate());
    // Leaf and middle drop from 2 references to 1 and live on in their groups until top reaches 0
    // and takes the chain down.
    for (Object* o : {leaf, middle, top}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectGroupTest, MovingAMemberUnlistsItFromItsOldGroup) {
    Object* a = New(Object::kTypeGroup);
    Object* b = New(Object::kTypeGroup);
    Object* m = New();
    ASSERT_TRUE(a->GetGroupAttributes()->AddSubObject(m, false));
    m->Release();  // only the groups keep it
    // Only a's reference keeps m here, so the move must take b's before giving up a's; the other
    // order would bring the count to 0 and destroy m halfway.
    ASSERT_TRUE(b->GetGroupAttributes()->AddSubObject(m, false));
    EXPECT_EQ(a->GetGroupAttributes()->GetSubObjectCount(), 0u);
    EXPECT_EQ(b->GetGroupAttributes()->GetSubObjectAt(0), m);
    EXPECT_EQ(m->GetParent(), b);
    EXPECT_EQ(m->GetRefCount(), 1u);
    a->Release();  // must not drop b's reference
    EXPECT_EQ(m->GetRefCount(), 1u);
    b->Release();  // and m goes with b
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectGroupTest, RemovingKeepsTheOthersInOrder) {
    Object* g = New(Object::kTypeGroup);
    ObjectGroupAttributes* group = g->GetGroupAttributes();
    Object* m[3] = {New(), New(), New()};
    for (Object* o : m) group->AddSubObject(o, false);
    Object* stranger = New();
    EXPECT_FALSE(group->RemoveSubObject(stranger, false));
    // Brought up to date first, so that the stale state checked after the removal can only come
    // from the removal.
    g->GetTransform().Update();
    EXPECT_TRUE(group->RemoveSubObject(m[1], true));
    EXPECT_FALSE(g->GetTransform().IsUpToDate());
    EXPECT_FALSE(m[1]->GetFlags() & Object::kFlagHasParent);
    ASSERT_EQ(group->GetSubObjectCount(), 2u);
    EXPECT_EQ(group->GetSubObjectAt(0), m[0]);
    EXPECT_EQ(group->GetSubObjectAt(1), m[2]);
    group->SetAllSubObjectsVisible(true);
    EXPECT_TRUE(m[0]->GetFlags() & Object::kFlagVisible);
    EXPECT_FALSE(m[1]->GetFlags() & Object::kFlagVisible);
    for (Object* o : {m[0], m[1], m[2], stranger, g}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectGroupTest, ACopiedMemberOutlivesItsGroup) {
    Object* g = New(Object::kTypeGroup);
    g->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
    Object* m = New();
    m->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    g->GetGroupAttributes()->AddSubObject(m, false);
    m->Release();
    // m sits at (11, 2, 3) in global space at this moment, but its copy belongs to no group, so
    // its own (1, 2, 3) becomes its global position.
    Object* copy = factory->CreateObject(m, 0);
    Object* groupCopy = factory->CreateObject(g, 0);
    ASSERT_EQ(groupCopy->GetGroupAttributes()->GetSubObjectCount(), 1u);
    Object* memberCopy = groupCopy->GetGroupAttributes()->GetSubObjectAt(0);
    EXPECT_EQ(memberCopy->GetParent(), groupCopy);
    // The object's parent and the transform's parent must both lead to the new group; a transform
    // still tied to g would dangle after g's release.
    EXPECT_EQ(memberCopy->GetTransform().GetParent(), &groupCopy->GetTransform());
    g->Release();  // the group dies, and its member with it
    EXPECT_EQ(copy->GetTransform().GetTranslation(kGlobalSpace), Vector3(1, 2, 3));
    copy->GetTransform().Update();
    copy->UpdateBoundingBox();
    for (Object* o : {copy, groupCopy}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectGroupTest, BoxIsTheUnionOfTheMembers) {
    Object* g = New(Object::kTypeGroup);
    Box box(Vector3(7, 7, 7), Vector3(8, 8, 8));
    // Without members there is no extent: the call returns false and leaves the caller's box as it
    // was.
    EXPECT_FALSE(g->GetGroupAttributes()->ComputeBoundingBox(box));
    EXPECT_EQ(box.vMin, Vector3(7, 7, 7));
    Object* a = New();
    Object* b = New();
    a->GetTransform().SetTranslation(Vector3(-2, 0, 0), kParentSpace);
    b->GetTransform().SetTranslation(Vector3(0, 3, 0), kParentSpace);
    g->GetGroupAttributes()->AddSubObject(a, false);
    g->GetGroupAttributes()->AddSubObject(b, false);
    EXPECT_TRUE(g->GetGroupAttributes()->ComputeBoundingBox(box));
    // Members without blocks count as unit boxes around their positions: a covers x from -2.5 to
    // -1.5, b covers y from 2.5 to 3.5. The box's earlier corners play no part.
    EXPECT_EQ(box.vMin, Vector3(-2.5f, -0.5f, -0.5f));
    EXPECT_EQ(box.vMax, Vector3(0.5f, 3.5f, 0.5f));
    for (Object* o : {a, b, g}) o->Release();
}

// Nested records through the record layer's functions (here: the identifier
// alone); temporary and runtime members are not saved.
TEST_F(ObjectGroupTest, SectionSavesLastingMembersOnly) {
    ObjectGroupAttributes::SetRecordIO(nullptr, nullptr);  // the object factory installs the real one
    Object* g = New(Object::kTypeGroup);
    ObjectGroupAttributes* group = g->GetGroupAttributes();
    Object* kept = New(0, 5);
    Object* temporary = New(0, 6);
    temporary->SetFlags(Object::kFlagTemporary);
    // Differs from kept in nothing but its identifier, which is what keeps it out of the section.
    Object* runtime = New(0, 0x80000007u);
    for (Object* o : {kept, temporary, runtime}) {
        group->AddSubObject(o, false);
        o->Release();
    }
    // The length is 4 and the member count 0. Saving still reports success; the dropped member
    // shows up in the log alone.
    EXPECT_EQ(SavedBlocks(*group), (Bytes{4, 0, 0, 0, 0, 0, 0, 0}));  // no record layer: none written
    EXPECT_EQ(LogRecorder::Count("sub-objects cannot be saved"), 1);

    ObjectGroupAttributes::SetRecordIO(
        [](const Object& o, File& f) {
            f << o.GetID();
            return true;
        },
        [](Object& o, File& f) {
            uint32_t id = 0;
            f >> id;
            o.SetID(id);
            return true;
        });
    const Bytes bytes = SavedBlocks(*group);
    // Read as 12 bytes to follow, 1 member, a record of 4 bytes, and the identifier 5.
    EXPECT_EQ(bytes, Words({12, 1, 4, 5}));
    Object* loaded = New(Object::kTypeGroup);
    // Index 1 is the group's block; the read function above gives the loaded member its
    // identifier.
    EXPECT_TRUE(LoadFrom(*loaded->GetAttributesAt(1), bytes, 38));
    ASSERT_EQ(loaded->GetGroupAttributes()->GetSubObjectCount(), 1u);
    EXPECT_EQ(loaded->GetGroupAttributes()->GetSubObjectAt(0)->GetID(), 5u);
    // A count the section cannot hold is refused.
    EXPECT_FALSE(LoadFrom(*loaded->GetAttributesAt(1), Words({8, 1000, 0}), 38));
    // Empty entries are skipped.
    EXPECT_TRUE(LoadFrom(*loaded->GetAttributesAt(1), Words({12, 2, 0, 0}), 38));
    // Still the member from the first load. The refused section claimed 1000 entries with 4 bytes
    // left, and the two entries of length 0 created nothing.
    EXPECT_EQ(loaded->GetGroupAttributes()->GetSubObjectCount(), 1u);
    ObjectGroupAttributes::SetRecordIO(nullptr, nullptr);
    for (Object* o : {loaded, g}) o->Release();
    EXPECT_EQ(factory->GetUsedCount(), 0u);
}

TEST_F(ObjectLightTest, RangeFollowsTheScaleOfEveryAncestor) {
    Object* parent = New(Object::kTypeGroup);
    parent->GetTransform().SetScale(Vector3(3, 3, 3));
    Object* light = New(Object::kTypeLight);
    light->GetTransform().SetScale(Vector3(2, 2, 2));
    light->GetTransform().SetTranslation(Vector3(1, 0, 0), kParentSpace);
    parent->GetGroupAttributes()->AddSubObject(light, false);
    ObjectLightAttributes* l = light->GetLightAttributes();
    // The range was not set, so it starts at 1 and grows by both scales: 1 * 2 * 3 = 6.
    EXPECT_NEAR(l->GetRange(), 6.0f, 1e-5f);
    l->SetType(ObjectLightAttributes::kTypePoint);
    Box box;
    ASSERT_TRUE(l->ComputeBoundingBox(box));
    const Vector3 p = light->GetTransform().ComputeGlobalTranslation();
    // The box is a cube reaching one scaled range from the light's global position.
    EXPECT_NEAR(box.vMax.x - p.x, 6.0f, 1e-5f);
    EXPECT_NEAR(p.y - box.vMin.y, 6.0f, 1e-5f);
    l->SetType(ObjectLightAttributes::kTypeDirectional);
    EXPECT_FALSE(l->ComputeBoundingBox(box));
    EXPECT_EQ(box.vMax, Vector3());
    for (Object* o : {light, parent}) o->Release();
}

TEST_F(ObjectLightTest, SectionKeepsTheBitsOfItsKind) {
    Object* o = New(Object::kTypeLight);
    ObjectLightAttributes* l = o->GetLightAttributes();
    l->SetType(ObjectLightAttributes::kTypePoint);
    l->oColor = GFXColor(0x11223344u);
    l->iFlags = 0x23;  // dynamic: 0x20 goes
    EXPECT_EQ(SavedBlocks(*l), (Words({12, 1, 0x11223344u, 0x3})));
    // Saving also clears the bit in the light itself, not just in the written bytes.
    EXPECT_EQ(l->iFlags, 0x3u);
    l->iFlags = 0x26;  // static: 0x2 goes, the two values follow
    l->fStaticValue1 = 2.0f;
    const Bytes staticLight = SavedBlocks(*l);
    EXPECT_EQ(staticLight.size(), 4u + 20);
    // Bytes 12 to 15 hold the flags, behind the length, type and colour; 0x26 without 0x2 is 0x24.
    EXPECT_EQ(Bytes(staticLight.begin() + 12, staticLight.begin() + 16), Words({0x24}));

    // The same bytes are read under four record versions. At 24 and 38 the static value and the
    // 0x20 bit are taken; at 23 and 17 the bit is dropped, 0x24 to 0x04, fStaticValue1 keeps its
    // default of 1, and the load still succeeds.
    const struct {
        uint8_t version;
        uint32_t flags;
        float value1;
    } cases[] = {{38, 0x24, 2.0f}, {24, 0x24, 2.0f}, {23, 0x04, 1.0f}, {17, 0x04, 1.0f}};
    for (const auto& k : cases) {
        Object* r = New(Object::kTypeLight);
        EXPECT_TRUE(LoadFrom(*r->GetAttributesAt(2), staticLight, k.version));
        EXPECT_EQ(r->GetLightAttributes()->iFlags, k.flags) << int(k.version);
        EXPECT_EQ(r->GetLightAttributes()->fStaticValue1, k.value1) << int(k.version);
        EXPECT_EQ(r->GetLightAttributes()->oColor.GetValue(), 0x11223344u);
        r->Release();
    }
    // A version-17 record comes back active whatever it says.
    Object* old = New(Object::kTypeLight);
    // The record's flags are 0, so the active flag can only come from the load itself.
    EXPECT_TRUE(LoadFrom(*old->GetAttributesAt(2), Words({12, 1, 0, 0}), 17));
    EXPECT_EQ(old->GetLightAttributes()->iFlags, uint32_t(ObjectLightAttributes::kFlagActive));
    EXPECT_FALSE(LoadFrom(*old->GetAttributesAt(2), Bytes{1, 2}, 38));
    for (Object* x : {old, o}) x->Release();
}

TEST_F(ObjectOccluderTest, LocalBoxTrianglesAndSection) {
    Object* o = New(Object::kTypeOccluder);
    ObjectOccluderAttributes* occ = o->GetOccluderAttributes();
    Box box;
    EXPECT_FALSE(occ->ComputeBoundingBox(box));  // a new occluder: the zero box
    occ->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0));
    EXPECT_EQ(occ->GetLocalBoundingBox().vMax, Vector3());  // not until computed
    occ->ComputeLocalBoundingBox();
    EXPECT_EQ(occ->GetLocalBoundingBox().vMin, Vector3(0, 0, 0));
    EXPECT_EQ(occ->GetLocalBoundingBox().vMax, Vector3(1, 2, 0));
    o->GetTransform().SetTranslation(Vector3(5, 0, 0), kParentSpace);
    o->GetTransform().SetScale(Vector3(2, 2, 2));
    ASSERT_TRUE(occ->ComputeBoundingBox(box));
    // Scale comes before translation: the local corner (1, 2, 0) becomes (2, 4, 0) and then (7, 4,
    // 0), while the origin lands on (5, 0, 0).
    EXPECT_EQ(box.vMin, Vector3(5, 0, 0));
    EXPECT_EQ(box.vMax, Vector3(7, 4, 0));

    const Bytes bytes = SavedBlocks(*occ);
    // Length word, triangle count, then nine floats for the three corners.
    EXPECT_EQ(bytes.size(), 4u + 4 + 36);
    Object* r = New(Object::kTypeOccluder);
    EXPECT_TRUE(LoadFrom(*r->GetAttributesAt(6), bytes, 38));
    EXPECT_TRUE(LoadFrom(*r->GetAttributesAt(6), bytes, 38));  // appends
    EXPECT_EQ(r->GetOccluderAttributes()->GetTriangleCount(), 2u);
    // Loading works out the local box by itself; no separate call is needed, unlike after
    // AddTriangle.
    EXPECT_EQ(r->GetOccluderAttributes()->GetLocalBoundingBox().vMax, Vector3(1, 2, 0));

    // Counts beyond the section fail cleanly, reading nothing.
    Bytes lying = bytes;
    // Byte 4 is the low byte of the count, right after the length word. The section now claims 2
    // triangles, 72 bytes, but holds 36.
    lying[4] = 2;
    EXPECT_FALSE(LoadFrom(*r->GetAttributesAt(6), lying, 38));
    EXPECT_FALSE(LoadFrom(*r->GetAttributesAt(6), Words({4, 0xFFFFFFFFu}), 38));
    EXPECT_EQ(r->GetOccluderAttributes()->GetTriangleCount(), 2u);
    EXPECT_EQ(LogRecorder::Count("Corrupted occluder section"), 2);

    // Triangles all at the origin: a zero local box, so no extent.
    Object* flat = New(Object::kTypeOccluder);
    flat->GetOccluderAttributes()->AddTriangle(Vector3(), Vector3(), Vector3());
    flat->GetOccluderAttributes()->ComputeLocalBoundingBox();
    EXPECT_FALSE(flat->GetOccluderAttributes()->ComputeBoundingBox(box));

    EXPECT_TRUE(flat->GetOccluderAttributes()->Copy(o));
    // Copying replaces where loading appends: flat had one triangle and still has one, now with
    // the local box of o.
    EXPECT_EQ(flat->GetOccluderAttributes()->GetTriangleCount(), 1u);
    EXPECT_EQ(flat->GetOccluderAttributes()->GetLocalBoundingBox().vMax, Vector3(1, 2, 0));
    for (Object* x : {flat, r, o}) x->Release();
}

TEST_F(ObjectFixture, ColliderKeepsEachStaticGeometryOnce) {
    Object* o = New(Object::kTypeCollider);
    ObjectColliderAttributes* c = o->GetColliderAttributes();
    for (uint32_t id : {4u, 9u, 4u, 7u}) c->AddSceneStaticGeomID(id);
    ASSERT_EQ(c->GetSceneStaticGeomIDCount(), 3u);
    c->RemoveSceneStaticGeomID(9);
    c->RemoveSceneStaticGeomID(100);
    ASSERT_EQ(c->GetSceneStaticGeomIDCount(), 2u);
    EXPECT_EQ(c->GetSceneStaticGeomIDAt(1), 7u);
    const Bytes bytes = SavedBlocks(*c);
    // The identifiers are not saved: the section is a length word of 0 and nothing else, and
    // loading it succeeds. A copied collider, further down, starts without them too.
    EXPECT_EQ(bytes, Words({0}));
    EXPECT_TRUE(LoadFrom(*c, bytes, 38));
    Box box(Vector3(1, 1, 1), Vector3(1, 1, 1));
    EXPECT_TRUE(c->ComputeBoundingBox(box));
    // A collider returns true with a zero box, overwriting the caller's corners.
    EXPECT_EQ(box.vMax, Vector3());
    Object* copy = factory->CreateObject(o, 0);
    EXPECT_EQ(copy->GetColliderAttributes()->GetSceneStaticGeomIDCount(), 0u);
    for (Object* x : {copy, o}) x->Release();
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
