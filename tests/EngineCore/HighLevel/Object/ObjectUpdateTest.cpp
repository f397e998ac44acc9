// Object::Update over a group hierarchy, watched through recording blocks: who
// is recomputed, who reacts, and in which order.
#include <string>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using ObjectUpdateTest = ObjectFixture;

// The trace without the creations and with only the events named.
Strings Events(const char* a, const char* b = nullptr) {
    // Matching is by substring, so "OnObjectUpdate" collects that event from the blocks of all
    // kinds. Entries keep their order in the trace, which lets callers compare whole sequences.
    Strings out;
    for (const std::string& e : BlockTrace())
        if (e.find(a) != std::string::npos || (b && e.find(b) != std::string::npos)) out.push_back(e);
    return out;
}

// A group (with a recording shape block) of three members, each with a
// recording block of its own kind: camera, light, occluder.
struct Hierarchy {
    Object* group;
    Object* members[3];
};

// Starts each test from a settled hierarchy and an empty trace, so the entries a test reads are
// those its own changes caused. The members are reached through h.members but live as long as the
// group does.
class ObjectUpdateHierarchyTest : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        UseRecordingBlocks(Object::kTypeCamera | Object::kTypeLight | Object::kTypeShape | Object::kTypeOccluder);
        h.group = New(Object::kTypeGroup | Object::kTypeShape);
        const uint32_t kinds[3] = {Object::kTypeCamera, Object::kTypeLight, Object::kTypeOccluder};
        for (int i = 0; i < 3; ++i) {
            h.members[i] = New(kinds[i]);
            h.group->GetGroupAttributes()->AddSubObject(h.members[i], false);
            h.members[i]->Release();  // the group keeps them
        }
        // Brings the group and its members up to date once. The entries from creation and from
        // this update are then dropped, otherwise they would mix with those of the test.
        h.group->Update(true);
        BlockTrace().clear();
    }
    void TearDown() override {
        // One release is enough for all four objects, since SetUp already gave up its references
        // to the members.
        h.group->Release();
        ObjectFixture::TearDown();
    }
    Hierarchy h;
};

TEST_F(ObjectUpdateTest, AnUpToDateObjectIsNotTouched) {
    UseRecordingBlocks(Object::kTypeShape);
    Object* o = New(Object::kTypeShape);
    o->Update(true);
    BlockTrace().clear();
    EXPECT_FALSE(o->Update(false));
    EXPECT_TRUE(BlockTrace().empty());
    o->Release();
}

TEST_F(ObjectUpdateTest, BoundsMarkedOutOfDateAreRecomputedWithoutReactions) {
    UseRecordingBlocks(Object::kTypeShape);
    Object* o = New(Object::kTypeShape);
    o->Update(true);
    BlockTrace().clear();
    o->SetRuntimeState(o->GetRuntimeState() | Object::kStateBoundsOutOfDate);
    // The result tells whether the object reacted, not whether work was done: here it is false
    // although the box is recomputed.
    EXPECT_FALSE(o->Update(false));
    EXPECT_EQ(BlockTrace(), Strings{"shape.ComputeBoundingBox"});
    // The update has to clear the mark itself, or the box would be recomputed on each later call.
    EXPECT_EQ(o->GetRuntimeState() & Object::kStateBoundsOutOfDate, 0u);
    o->Release();
}

TEST_F(ObjectUpdateTest, AMovedObjectReactsThenRecomputesItsBounds) {
    UseRecordingBlocks(Object::kTypeShape);
    Object* o = New(Object::kTypeShape);
    o->Update(true);
    BlockTrace().clear();
    o->GetTransform().SetTranslation(Vector3(1, 2, 3), kParentSpace);
    EXPECT_TRUE(o->Update(false));
    // The reaction comes first, so a block that changes its shape in OnObjectUpdate still gets a
    // box that fits.
    EXPECT_EQ(BlockTrace(), (Strings{"shape.OnObjectUpdate", "shape.ComputeBoundingBox"}));
    EXPECT_TRUE(o->GetTransform().IsUpToDate());
    o->Release();
}

TEST_F(ObjectUpdateHierarchyTest, ForceUpdatesEveryMemberBeforeTheGroup) {
    for (Object* m : h.members) m->GetTransform().SetDirty();
    h.group->GetTransform().SetDirty();
    EXPECT_TRUE(h.group->Update(true));
    // Members react in the order SetUp added them (camera, light, occluder), and the group's own
    // shape block comes last.
    EXPECT_EQ(Events("OnObjectUpdate"), (Strings{"camera.OnObjectUpdate", "light.OnObjectUpdate",
                                                 "occluder.OnObjectUpdate", "shape.OnObjectUpdate"}));
    EXPECT_TRUE(h.group->GetTransform().IsUpToDate());
    for (Object* m : h.members) EXPECT_TRUE(m->GetTransform().IsUpToDate());
    // Each member's bounds come before the group's.
    const Strings boxes = Events("ComputeBoundingBox");
    // The camera leaves no entry here: it reacts to the update, but its block records no box
    // computation.
    EXPECT_EQ(boxes, (Strings{"light.ComputeBoundingBox", "occluder.ComputeBoundingBox", "shape.ComputeBoundingBox"}));
}

TEST_F(ObjectUpdateHierarchyTest, ForcedMembersFollowTheGroupsMove) {
    h.group->GetTransform().SetTranslation(Vector3(0, 10, 0), kParentSpace);
    EXPECT_TRUE(h.group->Update(false));
    // Four reactions are the three members plus the group, though the move marked the group alone
    // and the update was not forced.
    EXPECT_EQ(Events("OnObjectUpdate").size(), 4u);
    // Member 1 is the light. It has no offset of its own, so its global translation is exactly the
    // group's.
    EXPECT_EQ(h.members[1]->GetTransform().GetGlobalMatrix().GetRow3(3), Vector3(0, 10, 0));
}

TEST_F(ObjectUpdateHierarchyTest, OnlyTheMarkedMemberAndItsGroupReact) {
    h.members[1]->GetTransform().SetTranslation(Vector3(4, 0, 0), kParentSpace);
    EXPECT_TRUE(h.group->Update(false));
    // The light's move spreads upwards to the group but not sideways: the camera and the occluder
    // stay silent.
    EXPECT_EQ(Events("OnObjectUpdate"), (Strings{"light.OnObjectUpdate", "shape.OnObjectUpdate"}));
    // Nothing left to do.
    BlockTrace().clear();
    EXPECT_FALSE(h.group->Update(false));
    EXPECT_TRUE(BlockTrace().empty());
}

TEST_F(ObjectUpdateHierarchyTest, AMemberWithLiveBoundsDoesNotMakeItsGroupReact) {
    h.members[2]->SetRuntimeState(h.members[2]->GetRuntimeState() | Object::kStateBoundsOutOfDate);
    EXPECT_FALSE(h.group->Update(false));
    // Comparing the whole trace also shows that the group's own box is not recomputed, as there is
    // no "shape.ComputeBoundingBox" entry.
    EXPECT_EQ(BlockTrace(), Strings{"occluder.ComputeBoundingBox"});
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
