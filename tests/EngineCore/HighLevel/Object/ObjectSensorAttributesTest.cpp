// The sensor block: records, shapes in global space, object updates after the
// operations that change extents, indices past the count and hostile counts.
#include <cstring>
#include <vector>

#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"
#include "tests/Support/MemoryCounters.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using Bytes = std::vector<uint8_t>;
using ObjectSensorTest = ObjectFixture;

// SetAxisAngle takes radians, so the angle is converted first: 90 degrees become about 1.5708.
Quaternion Turn(const Vector3& axis, float degrees) {
    Quaternion q;
    q.SetAxisAngle(axis, degrees * 3.14159265f / 180.0f);
    return q;
}

// Rotated and scaled vectors carry float rounding, so each component is compared within 1e-4 and
// not for equality.
void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Counts object updates through a recording camera block, which leaves one trace entry for each.
// The result is a running total, so successive checks in a test build on each other. It needs
// UseRecordingBlocks before the object is made.
int Updates() {
    int n = 0;
    for (const std::string& e : BlockTrace()) n += e == "camera.OnObjectUpdate";
    return n;
}

TEST_F(ObjectSensorTest, NewSensorsAndSharedVectors) {
    Object* o = New(Object::kTypeSensor);
    ObjectSensorAttributes* s = o->GetSensorAttributes();
    // 99 is not a valid result here, so reading 0 afterwards shows that CreateSensor wrote the new
    // index.
    uint32_t i = 99;
    ASSERT_TRUE(s->CreateSensor(i));
    EXPECT_EQ(i, 0u);
    const ObjectSensor& n = *s->GetSensorAt(0);
    EXPECT_TRUE(n.IsActive());
    EXPECT_EQ(n.iID, 0);
    EXPECT_EQ(n.iType, 2);
    EXPECT_EQ(n.iShapeType, kObjectSensorShapeSphere);
    EXPECT_EQ(n.vFirst, Vector3());
    EXPECT_EQ(n.fRadius, 1.0f);
    // Sphere centre and box minimum share `vFirst`, so the later call wins: setting the box moves
    // the centre from (1, 1, 1) to (-2, -2, -2). The radius has a place of its own and stays 3.
    s->SetSensorLocalSphereAt(0, Sphere(Vector3(1, 1, 1), 3));
    s->SetSensorLocalBoxAt(0, Box(Vector3(-2, -2, -2), Vector3(2, 2, 2)));
    EXPECT_EQ(s->GetSensorLocalSphereAt(0).vCenter, Vector3(-2, -2, -2));  // the box's minimum
    EXPECT_EQ(s->GetSensorLocalSphereAt(0).fRadius, 3.0f);
    // The scale is applied per axis to both corners: a minimum of -2 on each axis becomes -2, -4
    // and -6. The object is not updated in between.
    o->GetTransform().SetScale(Vector3(1, 2, 3));
    const Box scaled = s->GetSensorLocalBoxScaledAt(0);
    EXPECT_EQ(scaled.vMin, Vector3(-2, -4, -6));
    EXPECT_EQ(scaled.vMax, Vector3(2, 4, 6));
    o->Release();
}

TEST_F(ObjectSensorTest, GlobalSphereAndCylinder) {
    Object* parent = New(Object::kTypeGroup);
    Object* o = New(Object::kTypeSensor);
    parent->GetGroupAttributes()->AddSubObject(o, false);
    parent->GetTransform().SetTranslation(Vector3(0, 10, 0), kParentSpace);
    o->GetTransform().SetTranslation(Vector3(5, 0, 0), kParentSpace);
    o->GetTransform().SetRotation(Turn(Vector3(0, 1, 0), 90), kParentSpace);
    o->GetTransform().SetScale(Vector3(2, 2, 2));
    // Only the parent gets an Update call here; the sensor's object is brought along as its
    // sub-object.
    parent->Update(true);
    ObjectSensorAttributes* s = o->GetSensorAttributes();
    uint32_t i;
    s->CreateSensor(i);
    s->SetSensorLocalSphereAt(i, Sphere(Vector3(1, 0, 0), 1));
    const Sphere g = s->GetSensorSphereAt(i);
    // The local radius 1 times the uniform scale 2.
    EXPECT_NEAR(g.fRadius, 2.0f, 1e-6f);
    Vector3 expected(1, 0, 0);
    o->GetTransform().LocalToGlobal(expected, true, true, true, true);  // twice the rotated offset, placed
    ExpectNear(g.vCenter, expected);
    // The whole height comes from the parent: the offset has no y, turning about the Y axis adds
    // none, and the object's own translation is (5, 0, 0).
    EXPECT_NEAR(g.vCenter.y, 10.0f, 1e-4f);
    // The cylinder ignores the index and the sensor, and the parent: the
    // object's own Z axis through its own translation.
    s->CreateSensor(i);
    const Cylinder c0 = s->GetSensorCylinderAt(0);
    const Cylinder c1 = s->GetSensorCylinderAt(1);
    ExpectNear(c0.vPointA, c1.vPointA);
    // The expected axis is taken from the transform itself, so the test does not depend on which
    // way a positive angle turns. The parent's height of 10 must not show in either end point.
    Vector3 axis(0, 0, 1);
    o->GetTransform().LocalToParent(axis, false, true, false, false);
    ExpectNear(c0.vPointA, Vector3(5, 0, 0) - axis);
    ExpectNear(c0.vPointB, Vector3(5, 0, 0) + axis);
    EXPECT_EQ(c0.fRadius, 2.0f);
    o->Release();
    parent->Release();
}

TEST_F(ObjectSensorTest, WhichOperationsUpdateTheObject) {
    // Has to come before the object is made, so that its camera block is the recording kind that
    // `Updates` relies on.
    UseRecordingBlocks(Object::kTypeCamera);
    Object* o = New(Object::kTypeSensor | Object::kTypeCamera);
    ObjectSensorAttributes* s = o->GetSensorAttributes();
    uint32_t i;
    s->CreateSensor(i);
    s->SetSensorIDAt(i, 9);
    s->SetSensorTypeAt(i, 4);
    s->SetSensorActiveAt(i, false);
    // Identifier, type and active state do not alter the sensor's extent, so none of them costs an
    // update. Creating the sensor did not cause one either.
    EXPECT_EQ(Updates(), 0);
    s->SetSensorShapeTypeAt(i, kObjectSensorShapeBox);
    s->SetSensorLocalSphereAt(i, Sphere(Vector3(), 2));
    s->SetSensorLocalBoxAt(i, Box());
    EXPECT_EQ(Updates(), 3);
    s->DestroySensorAt(5);  // past the count: nothing removed, still updated
    EXPECT_EQ(s->GetSensorCount(), 1u);
    EXPECT_EQ(Updates(), 4);
    // Two sensors are held now. Their removal takes the total from 4 to 6, which also shows that
    // this creation added no update.
    s->CreateSensor(i);
    s->DestroyAllSensors();  // one update per removal
    EXPECT_EQ(Updates(), 6);
    s->DestroyAllSensors();  // empty: no update
    EXPECT_EQ(Updates(), 6);
    o->Release();
}

TEST_F(ObjectSensorTest, IndicesPastTheCountTouchNothing) {
    Object* o = New(Object::kTypeSensor);
    ObjectSensorAttributes* s = o->GetSensorAttributes();
    uint32_t i;
    s->CreateSensor(i);
    const ObjectSensor before = *s->GetSensorAt(0);
    // 1 equals the count and is the first index out of range. The largest value catches a bounds
    // test that adds one to the index, since that sum would wrap round to 0.
    for (uint32_t bad : {1u, 1000u, 0xFFFFFFFFu}) {
        s->SetSensorIDAt(bad, 5);
        s->SetSensorTypeAt(bad, 5);
        s->SetSensorActiveAt(bad, false);
        s->SetSensorShapeTypeAt(bad, 2);
        s->SetSensorLocalSphereAt(bad, Sphere(Vector3(1, 1, 1), 5));
        s->SetSensorLocalBoxAt(bad, Box(Vector3(1, 1, 1), Vector3(2, 2, 2)));
        // The getters that return by value answer with zeroed shapes, while the one returning a
        // pointer answers null. Callers have to expect both.
        EXPECT_EQ(s->GetSensorSphereAt(bad).fRadius, 0.0f);
        EXPECT_EQ(s->GetSensorLocalSphereAt(bad).fRadius, 0.0f);
        EXPECT_EQ(s->GetSensorLocalBoxScaledAt(bad).vMax, Vector3());
        EXPECT_EQ(s->GetSensorAt(bad), nullptr);
    }
    EXPECT_EQ(s->GetSensorCount(), 1u);
    // A byte comparison with the copy taken earlier shows a stray write to any field of the one
    // real sensor.
    EXPECT_EQ(0, std::memcmp(&before, s->GetSensorAt(0), sizeof(ObjectSensor)));
    o->Release();
}

TEST_F(ObjectSensorTest, AnInactiveSensorReloadsActiveAndLoadAppends) {
    // A block can stand on its own, without an owning object, for creating, saving and loading.
    ObjectSensorAttributes s;
    uint32_t i;
    s.CreateSensor(i);
    s.SetSensorActiveAt(i, false);
    s.SetSensorIDAt(i, 42);
    File out;
    out.OpenForSaveInMemory(true);
    ASSERT_TRUE(s.Save(out));
    const Bytes bytes(out.GetStream().GetData(), out.GetStream().GetData() + out.GetSize());
    // Size word, sensor count and one 32-byte record. The record therefore starts at offset 8.
    ASSERT_EQ(bytes.size(), 4u + 4u + 32u);
    EXPECT_EQ(bytes[8], 0);   // the flags' place
    EXPECT_EQ(bytes[9], 42);  // the identifier
    File in;
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    ASSERT_TRUE(s.Load(in, 38));
    // Load adds to what is there, so a caller wanting just the file's sensors must start from an
    // empty block. The active state does not survive the trip: the held sensor stays inactive
    // while its reloaded twin is active.
    ASSERT_EQ(s.GetSensorCount(), 2u);  // appended to the one held
    EXPECT_FALSE(s.GetSensorAt(0)->IsActive());
    EXPECT_TRUE(s.GetSensorAt(1)->IsActive());
    EXPECT_EQ(s.GetSensorAt(1)->iID, 42);
}

TEST_F(ObjectSensorTest, CopyReplacesTheSensorsWithTheirFlags) {
    Object* a = New(Object::kTypeSensor);
    Object* b = New(Object::kTypeSensor);
    uint32_t i;
    a->GetSensorAttributes()->CreateSensor(i);
    a->GetSensorAttributes()->SetSensorActiveAt(i, false);
    for (int k = 0; k < 3; ++k) b->GetSensorAttributes()->CreateSensor(i);
    EXPECT_TRUE(b->GetSensorAttributes()->Copy(a));
    // One sensor and not four: Copy drops the three held before, unlike Load. The inactive state
    // is carried over, which saving does not do.
    ASSERT_EQ(b->GetSensorAttributes()->GetSensorCount(), 1u);
    EXPECT_FALSE(b->GetSensorAttributes()->GetSensorAt(0)->IsActive());
    a->Release();
    b->Release();
}

TEST_F(ObjectSensorTest, HostileCountsFailCleanly) {
    struct Case {
        const char* name;
        Bytes section;
        uint8_t version;
        bool warned;  // a section that cannot even be entered fails quietly
    };
    // The first body has room for its count and nothing else. The second holds 4 + 31 = 35 bytes
    // where one sensor needs 36. The third claims 0x0100 = 256 bytes and has 4, so it fails before
    // any count is read, hence without a warning.
    const Case cases[] = {
        {"count 0xFFFFFFFF", {4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 38, true},
        {"one sensor short of its 32 bytes", {35, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         38, true},
        {"section larger than the data", {0x00, 0x01, 0, 0, 1, 0, 0, 0}, 38, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder::Clear();
        // Taken outside the inner scope and compared after the block and the file are gone, so
        // memory kept by a failed load would show up.
        const ::Tarvex::Testing::MemoryCounters before;
        {
            ObjectSensorAttributes s;
            File in;
            in.OpenForLoadFromMemory(c.section.data(), uint32_t(c.section.size()), true);
            EXPECT_FALSE(s.Load(in, c.version));
            EXPECT_EQ(s.GetSensorCount(), 0u);
            in.Close();
        }
        before.ExpectUnchanged();
        EXPECT_EQ(LogRecorder::Count("Corrupted sensor section"), c.warned ? 1 : 0);
    }
}

TEST_F(ObjectSensorTest, OldStringsThatRunPastTheSectionStopTheRead) {
    // Version 15: one sensor, then a string claiming 200 bytes that are not there.
    Bytes section = {1, 0, 0, 0, 0, 7, 2, 1};
    // Pads the started record with zeros: 4 bytes of count plus one full 32-byte sensor. The
    // string length of 200 that follows has no characters behind it.
    section.resize(4 + 32, 0);
    for (uint8_t b : {200, 0, 0, 0}) section.push_back(b);
    Bytes bytes = {uint8_t(section.size()), 0, 0, 0};
    bytes.insert(bytes.end(), section.begin(), section.end());
    ObjectSensorAttributes s;
    File in;
    in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
    EXPECT_TRUE(s.Load(in, 15));
    // The sensor's record was complete, yet it is not kept when the string after it cannot be
    // read. The load still reports success and leaves the position at the section's end, so
    // whatever follows could be read.
    EXPECT_EQ(s.GetSensorCount(), 0u);
    EXPECT_EQ(in.GetPosition(), bytes.size());
}

TEST_F(ObjectSensorTest, ASensorThatCannotBeStoredChangesNothing) {
    ObjectSensorAttributes s;
    uint32_t i = 77;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(s.CreateSensor(i));
    // From here the next allocation fails. Four sensors are held, and the fifth is the one that
    // needs more room.
    Memory::SetFailAfter(0);
    // The creations above overwrote the index, so the marker is set again to show that a failing
    // call leaves the output alone.
    i = 77;
    EXPECT_FALSE(s.CreateSensor(i));
    // Allocations are allowed again before the checks, so that the checks themselves cannot run
    // into the failure.
    Memory::SetFailAfter(-1);
    EXPECT_EQ(i, 77u);
    EXPECT_EQ(s.GetSensorCount(), 4u);
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
