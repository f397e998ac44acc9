// The "group" and "light" packages from scripts: direct sub-objects by
// position, and a light's type, flags and colour; non-groups, non-lights and
// failing handles take the neutral results and log nothing.
#include <gtest/gtest.h>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectLightAttributes.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Scripts are run against a small scene built in C++, and what they return is compared with the
// state of the C++ objects. Each test starts the host first, creates its objects, then hands
// ExpectCases a table whose rows give a function, its arguments and its expected results. The rows
// work on the same live objects from top to bottom, so a setter row decides what the getter rows
// after it read. Script objects are numbered by creation order, so an extra object created earlier
// would shift the numbers in the rows.
class GroupLightPackageTest : public ScriptAPITestHost {};

TEST_F(GroupLightPackageTest, GroupListsDirectSubObjectsInOrder) {
    Start();
    Object* group = NewSceneObject(Object::kTypeGroup);  // host.object(1)
    Object* a = NewSceneObject(Object::kTypeGroup);      // 2
    Object* b = NewSceneObject();                        // 3
    Object* grandchild = NewSceneObject();               // 4
    // The nesting goes two levels deep on purpose: the grandchild hangs under a, so a count of 2
    // for the outer group shows that only direct sub-objects are counted.
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(a, false));
    ASSERT_TRUE(group->GetGroupAttributes()->AddSubObject(b, false));
    ASSERT_TRUE(a->GetGroupAttributes()->AddSubObject(grandchild, false));
    // A negative position reads as the first sub-object, while one past the end gives nil. The
    // string "1" is converted to the number 1 and finds b.
    ExpectCases(R"({
        {"group.getSubObjectCount", {host.object(1)}, {2}},
        {"group.getSubObjectCount", {host.object(2)}, {1}},
        {"group.getSubObjectCount", {host.object(3)}, {0}},
        {"group.getSubObjectCount", {NIL}, {0}},
        {"group.getSubObjectCount", {host.userdata(99)}, {0}},
        {"group.getSubObjectCount", {host.user()}, {0}},
        {"group.getSubObjectAt", {host.object(1), 0}, {HANDLE(2, host.object(2))}},
        {"group.getSubObjectAt", {host.object(1), 1}, {HANDLE(2, host.object(3))}},
        {"group.getSubObjectAt", {host.object(1), 2}, {NIL}},
        {"group.getSubObjectAt", {host.object(1), -1}, {HANDLE(2, host.object(2))}},
        {"group.getSubObjectAt", {host.object(1), "1"}, {HANDLE(2, host.object(3))}},
        {"group.getSubObjectAt", {host.object(3), 0}, {NIL}},
        {"group.getSubObjectAt", {host.full(), 0}, {NIL}},
    })");
    // The one before it taken away: found one place earlier.
    ASSERT_TRUE(group->GetGroupAttributes()->RemoveSubObject(a, false));
    ExpectCases(R"({
        {"group.getSubObjectCount", {host.object(1)}, {1}},
        {"group.getSubObjectAt", {host.object(1), 0}, {HANDLE(2, host.object(3))}},
    })");
    EXPECT_TRUE(LoggedLines().empty());
}

TEST_F(GroupLightPackageTest, LightTypeFlagsAndColour) {
    Start();
    Object* object = NewSceneObject(Object::kTypeLight);  // host.object(1)
    NewSceneObject();                                     // 2: not a light
    ObjectLightAttributes* light = object->GetLightAttributes();
    ASSERT_NE(light, nullptr);
    light->SetType(ObjectLightAttributes::kTypePoint);
    // None of the four bytes is FF, so an alpha of 255 further down can only have been written by
    // setColor.
    light->oColor = GFXColor(0x11223344u);
    // Channels are cut to whole bytes and wrap instead of clamping: 0.5 * 255 = 127.5 is stored as
    // 127, 1.5 * 255 = 382.5 becomes 382 - 256 = 126, and -0.1 * 255 = -25.5 becomes 256 - 25 =
    // 231. Reading multiplies the byte by 1/255 in single precision, hence the nested F32.
    ExpectCases(R"({
        {"light.getType", {host.object(1)}, {1}},
        {"light.getType", {host.object(2)}, {NIL}},
        {"light.getType", {NIL}, {NIL}},
        {"light.isDynamic", {host.object(1)}, {false}},
        {"light.isActive", {host.object(1)}, {false}},
        {"light.setActive", {host.object(1), true}, {}},
        {"light.isActive", {host.object(1)}, {true}},
        {"light.isDynamic", {host.object(1)}, {false}},
        {"light.setColor", {host.object(1), 1, 0.5, 0}, {}},
        {"light.getColor", {host.object(1)}, {1, F32(127 * F32(1 / 255)), 0}},
        {"light.setColor", {host.object(1), 1.5, -0.1, "1"}, {}},
        {"light.getColor", {host.object(1)}, {F32(126 * F32(1 / 255)), F32(231 * F32(1 / 255)), 1}},
        {"light.getColor", {host.object(2)}, {0, 0, 0}},
        {"light.setColor", {host.object(2), 0, 0, 0}, {}},
        {"light.setActive", {host.object(2), true}, {}},
        {"light.isActive", {host.object(2)}, {false}},
        {"light.isActive", {host.userdata(4294967297)}, {false}},
    })");
    EXPECT_EQ(light->oColor.GetAlpha(), 255u);
    // Comparing the whole word, not just one bit, shows that setActive leaves the other flags
    // alone.
    EXPECT_EQ(light->iFlags, uint32_t(ObjectLightAttributes::kFlagActive));
    // Runs after the flag check above, which needs the light still active.
    ExpectCases(R"({
        {"light.setActive", {host.object(1), false}, {}},
        {"light.isActive", {host.object(1)}, {false}},
    })");
    ASSERT_TRUE(Run("assert(light.kTypePoint == 1 and light.kTypeDirectional == 2)")) << lastError;
    EXPECT_TRUE(LoggedLines().empty());
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
