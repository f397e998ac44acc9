/*
 * Runs a small scene frame by frame and checks which AI handlers run, in what order, and which
 * sensor contacts get queued. Model scripts log to a shared trace; Frame() clears it, runs one
 * frame and returns the log, so most handler tests compare whole ordered lists. Contacts reach no
 * handler during the frame that finds them: they wait as packed records in the game's message
 * queue, where QueuedSensorEvents reads them. Objects must be moved, then updated, before the
 * frame that should see them at their new place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <tuple>

#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {
namespace {

// One queued "onSensorCollision": target object, own sensor, other object's
// token, other sensor.
using SensorEvent = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

// Walks the queue's raw bytes record by record, stepping by the size each header gives. Nothing is
// consumed or delivered, so a test that runs several cases has to reset the message manager
// between them or earlier events are counted again.
std::vector<SensorEvent> QueuedSensorEvents(const MessageManager& messages) {
    std::vector<SensorEvent> out;
    const Buffer& bytes = messages.GetImmediateQueue().GetBuffer();
    uint32_t at = 0;
    while (at < bytes.GetSize()) {
        AIMessageRecord::View view;
        // Without a readable header there is no record size to step by, so the walk ends here and
        // returns what it has found so far.
        if (!AIMessageRecord::ReadHeader(bytes.GetData() + at, bytes.GetSize() - at, view)) break;
        AIMessageRecord::ArgumentReader reader(view);
        const char* name;
        uint32_t length;
        // Zeroed because a record with too few arguments ends the loop below early; it is still
        // added, with zeros in the remaining places, and so shows up as a wrong event instead of
        // disappearing.
        uint32_t values[3] = {};
        // The handler's name is the record's first string. Reading it leaves the reader at the
        // first argument; records for other handlers are just stepped over.
        if (reader.NextString(name, length) && std::string(name, length) == "onSensorCollision") {
            for (uint32_t& v : values) {
                uint8_t tag;
                const uint8_t* value;
                uint32_t size;
                if (!reader.Skip(&tag, &value, &size)) break;
                // Numbers travel as floats, so sensor ID 7 arrives as 7.0f and is turned back into
                // 7. Other kinds, such as the object token, are taken as their first four bytes
                // unchanged. memcpy is used because a value may lie at an unaligned address.
                if (tag == AIMessageRecord::kTagFloat) {
                    float f;
                    std::memcpy(&f, value, 4);
                    v = uint32_t(f);
                } else {
                    std::memcpy(&v, value, 4);
                }
            }
            out.emplace_back(view.target1, values[0], values[1], values[2]);
        }
        at += view.totalSize;
    }
    return out;
}

class SceneFrameTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        scene = scenes->GetScene("Frame");
        game = &Game(scene);
    }
    // The scene is released before the models, as its objects' controllers run them; the base
    // fixture's own state goes last.
    void TearDown() override {
        scene->Release();
        models.clear();
        SceneFixture::TearDown();
    }
    // A model `name` whose built-in handlers log "<name>.<handler>", and
    // whose onSensorCollision logs its arguments.
    AIModel* Model(const std::string& name) {
        ModelPtr m = NewModel(name.c_str());
        for (const char* h : {"onActivate", "onDeactivate", "onEnterFrame"})
            AddHandler(m.get(), h,
                       ("function " + name + "." + h + "() test.log('" + name + "." + h + "') end").c_str());
        // Logs only the type of `other`, since its value is not predictable, while both sensor IDs
        // are logged in full: "S.sensor(7,userdata,9)".
        AddHandler(m.get(), "onSensorCollision",
                   ("function " + name + ".onSensorCollision(own, other, otherID) test.log('" + name +
                    ".sensor(' .. tostring(own) .. ',' .. type(other) .. ',' .. tostring(otherID) .. ')') end")
                       .c_str());
        // The fixture keeps the model alive until TearDown. The raw pointer returned stays good
        // when the vector grows, because only the owning pointers move, not the models.
        models.push_back(std::move(m));
        return models.back().get();
    }
    // An object at `at` running model `name`.
    Object* Probe(const std::string& name, const Vector3& at, uint32_t flags = 0) {
        // The object comes back already initialized and with an empty trace, so its first
        // onActivate never shows in a test's expected log. Clearing also drops whatever was logged
        // before the call.
        Object* o = Add(scene);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        o->SetFlags(o->GetFlags() | flags);
        o->CreateAIController();
        o->GetAIController()->AddAIInstance(Model(name))->Initialize();  // its first onActivate
        o->Update(true);
        Trace().clear();
        return o;
    }
    // Only builds the camera; the test must still pass it to SetActiveCamera. Nothing is rendered
    // here, so the matrices that give the camera its view are computed by hand.
    Object* Camera(const Vector3& at) {
        Object* c = Add(scene, Object::kTypeCamera);
        c->GetTransform().SetTranslation(at, kGlobalSpace);
        c->Update(true);
        c->GetCameraAttributes()->ComputeMatrices(1.0f, 0);
        return c;
    }
    std::vector<std::string> Frame(float dt = 0.02f) {
        Trace().clear();
        scene->RunOneFrame(dt);
        return Trace();
    }
    // Looks at the one bit only, so other runtime state bits may be set as well.
    static bool Active(const Object* o) { return (o->GetRuntimeState() & Object::kStateActive) != 0; }

    Scene* scene = nullptr;
    SceneGame* game = nullptr;
    std::vector<ModelPtr> models;
};

TEST_F(SceneFrameTest, PausedSceneRunsNothing) {
    Object* a = Probe("A", Vector3(0, 0, 0));
    scene->SetPaused(true);
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(Active(a));
    scene->SetPaused(false);
    // No onActivate comes first: pausing left the object active, so it simply carries on.
    EXPECT_EQ(Frame(), std::vector<std::string>{"A.onEnterFrame"});
}

TEST_F(SceneFrameTest, WithoutCameraEveryObjectRunsActiveWithoutOnActivate) {
    Object* a = Probe("A", Vector3(0, 0, 0), Object::kFlagDistanceActivation);
    Object* b = Probe("B", Vector3(5000, 0, 0), Object::kFlagDistanceActivation);
    // B starts inactive and far away with distance activation on. Having no active camera, the
    // frame measures no distance: it sets B's bit and runs it, and the exact log below shows that
    // no onActivate was called.
    b->SetRuntimeState(0);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"A.onEnterFrame", "B.onEnterFrame"}));
    EXPECT_TRUE(Active(a));
    EXPECT_TRUE(Active(b));
}

// A handler that changes its own object's instances in the middle of the
// walk: the frame goes on as the controller's own loop goes on (an instance
// added behind it runs at once; one that takes a removed first instance's
// place waits for the next frame), the next frame runs the list it left, and
// the object's packed entry follows every change.
TEST_F(SceneFrameTest, HandlersEditingTheirOwnInstancesRunOnAsTheControllerLoopWould) {
    using Strings = std::vector<std::string>;
    // `first` and `next` list what the edited object logs in two successive frames; the loop
    // appends the line of the object behind it. `instancesLeft` is checked after the second frame.
    struct Case {
        const char* edit;
        Strings first;
        Strings next;
        uint32_t instancesLeft;
    };
    // An instance's first turn runs onActivate instead of onEnterFrame. With "add", Other lands at
    // index 1, which the walk still reaches, so it activates in the same frame. With "replace",
    // Other takes index 0, which the walk has already passed, so it activates one frame later.
    const Case cases[] = {
        {"add", {"Editor.onEnterFrame", "Other.onActivate"}, {"Editor.onEnterFrame", "Other.onEnterFrame"}, 2},
        {"remove", {"Editor.onEnterFrame"}, {}, 0},
        {"replace", {"Editor.onEnterFrame"}, {"Other.onActivate"}, 1},
        {"add and remove", {"Editor.onEnterFrame"}, {"Editor.onEnterFrame"}, 1},
        {"none", {"Editor.onEnterFrame"}, {"Editor.onEnterFrame"}, 1},
    };
    // The edit the handler makes once, on the object it runs on.
    static Object* target;
    static AIModel* other;
    static const char* edit;
    other = Model("Other");
    ModelPtr editor = NewModel("Editor");
    AddHandler(editor.get(), "onEnterFrame", "function Editor.onEnterFrame() test.log('Editor.onEnterFrame') edit() end");
    // Lua takes a plain function pointer, so this lambda cannot capture anything and works through
    // the statics above.
    lua_register(game->stack.GetLuaState(), "edit", [](lua_State*) {
        AIController* c = target->GetAIController();
        const std::string what = edit ? edit : "none";
        // Cleared before the edit is made, so the handler's run in the second frame finds null and
        // changes nothing.
        edit = nullptr;
        if (what == "add" || what == "add and remove") c->AddAIInstance(other);
        if (what == "add and remove") c->RemoveAIInstance(other);
        if (what == "remove" || what == "replace") c->RemoveAIInstanceAt(0);
        if (what == "replace") c->AddAIInstance(other);
        return 0;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        target = Add(scene);
        target->CreateAIController();
        // Initialized up front so that the first frame goes straight to onEnterFrame, where the
        // edit happens.
        target->GetAIController()->AddAIInstance(editor.get())->Initialize();
        // Stands behind the edited object to show that the walk over the scene goes on to the next
        // object whatever the edit did.
        Object* after = Probe("After", Vector3(0, 0, 0));
        edit = c.edit;
        Strings first = c.first;
        first.push_back("After.onEnterFrame");
        EXPECT_EQ(Frame(), first);
        Strings next = c.next;
        next.push_back("After.onEnterFrame");
        EXPECT_EQ(Frame(), next);
        EXPECT_EQ(target->GetAIController()->GetAIInstanceCount(), c.instancesLeft);
        for (uint32_t i = 0; i < scene->GetObjectCount(); ++i)
            EXPECT_TRUE(scene->GetObjectArrays().Matches(i, scene->GetObjectAt(i))) << i;
        // Both objects go before the next case, or their handlers would add lines to its log.
        scene->RemoveObject(target);
        scene->RemoveObject(after);
    }
}

TEST_F(SceneFrameTest, DistanceActivationIsStrict) {
    Object* camera = Camera(Vector3(0, 0, 0));
    scene->SetActiveCamera(camera);
    Object* edge = Probe("E", Vector3(10, 0, 0), Object::kFlagDistanceActivation);
    Object* inside = Probe("I", Vector3(9.99f, 0, 0), Object::kFlagDistanceActivation);
    // With a limit of 10, the object at exactly 10 is out and the one at 9.99 is in: only a
    // distance below the limit activates.
    edge->fActivationDistance = inside->fActivationDistance = 10.0f;
    // Created active: the edge object is deactivated, the inner one runs.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"E.onDeactivate", "I.onEnterFrame"}));
    EXPECT_FALSE(Active(edge));
    // Coming in range: activated, then run.
    edge->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
    edge->Update(true);
    EXPECT_EQ(Frame(), (std::vector<std::string>{"E.onActivate", "E.onEnterFrame", "I.onEnterFrame"}));
}

// Both objects are 10 units from the camera and differ only in side. An unrotated camera looks
// along negative Z, so the one at -10 is in view.
TEST_F(SceneFrameTest, FrustumActivationNeedsTheView) {
    Object* camera = Camera(Vector3(0, 0, 0));
    scene->SetActiveCamera(camera);
    Object* ahead = Probe("F", Vector3(0, 0, -10), Object::kFlagFrustumActivation | Object::kFlagDistanceActivation);
    Object* behind = Probe("B", Vector3(0, 0, 10), Object::kFlagFrustumActivation | Object::kFlagDistanceActivation);
    Frame();
    EXPECT_TRUE(Active(ahead));
    EXPECT_FALSE(Active(behind));  // within its 100 m, but out of view
}

TEST_F(SceneFrameTest, CameraRunsEveryFrameAndKeepsItsBit) {
    Object* camera = Camera(Vector3(0, 0, 0));
    camera->CreateAIController();
    camera->GetAIController()->AddAIInstance(Model("Cam"))->Initialize();
    // With its active bit cleared, the camera in use must still run its handler, and the frame
    // must not set the bit.
    camera->SetRuntimeState(0);
    scene->SetActiveCamera(camera);
    EXPECT_EQ(camera->GetRefCount(), 2u);
    EXPECT_EQ(Frame(), std::vector<std::string>{"Cam.onEnterFrame"});
    EXPECT_FALSE(Active(camera));
}

// An object queued for destruction is skipped with and without an active camera: no handler runs,
// its sensor stays out of the scene's sensor list, and its state is not rewritten, unlike the
// inactive object in the test without a camera above.
TEST_F(SceneFrameTest, PassedByObjectsAreLeftAlone) {
    Object* passed = AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(1, 1.0f)}, Model("P"));
    passed->SetRuntimeState(Object::kStateQueuedForDestruction);
    EXPECT_TRUE(Frame().empty());
    EXPECT_TRUE(scene->GetSensorList().IsEmpty());
    Object* camera = Camera(Vector3(0, 0, 0));
    scene->SetActiveCamera(camera);
    EXPECT_TRUE(Frame().empty());
    EXPECT_EQ(passed->GetRuntimeState(), uint32_t(Object::kStateQueuedForDestruction));
}

TEST_F(SceneFrameTest, NewCameraSettlesClippingOfShownKindsAtOnce) {
    Object* far = Add(scene, Object::kTypeShape);
    Object* near = Add(scene, Object::kTypeShape);
    Object* sensor = Add(scene, Object::kTypeSensor);
    for (Object* o : {far, near, sensor}) o->SetFlags(o->GetFlags() | Object::kFlagDistanceClipping);
    far->GetTransform().SetTranslation(Vector3(500, 0, 0), kGlobalSpace);
    far->Update(true);
    // Starts fully shown, so that the drop to 0 below can only come from the new camera.
    far->fClippingOpacity = 1.0f;
    // No frame is run in this test: SetActiveCamera itself has to bring the opacities to their end
    // values.
    scene->SetActiveCamera(Camera(Vector3(0, 0, 0)));
    EXPECT_EQ(far->fClippingOpacity, 0.0f);   // faded out, not over its fade time
    EXPECT_EQ(near->fClippingOpacity, 1.0f);  // faded in at once
    EXPECT_EQ(sensor->fClippingOpacity, 0.0f);  // a sensor object is not a shown kind
    EXPECT_EQ(far->fClippingFadeTimer, -far->fClippingFadeTime);
}

TEST_F(SceneFrameTest, DeactivateAll) {
    Object* a = Probe("A", Vector3(0, 0, 0));
    Trace().clear();
    // Calls the handlers directly, without waiting for a frame.
    scene->DeactivateAllObjects();
    EXPECT_EQ(Trace(), std::vector<std::string>{"A.onDeactivate"});
    EXPECT_FALSE(Active(a));
}

// ---- Sensors ----

TEST_F(SceneFrameTest, SensorShapeContacts) {
    struct Case {
        const char* what;
        ObjectSensor first;
        Vector3 at;
        ObjectSensor second;
        size_t events;  // both have AI: two per contact
    };
    // Sphere against sphere is strict: a distance of 2 with radii 1 + 1 is no contact, 1.9 is.
    // Sphere against box includes touching: a box centred at x = 2 has its face at x = 1, just
    // where the sphere ends, and counts; moved to 2.01 it does not. The boxes overlap by 0.5 along
    // X at an offset of 1.5 and leave a gap of 0.5 at 2.5.
    const Case cases[] = {
        {"spheres just touching", SphereSensor(1, 1.0f), Vector3(2, 0, 0), SphereSensor(2, 1.0f), 0},
        {"spheres overlapping", SphereSensor(1, 1.0f), Vector3(1.9f, 0, 0), SphereSensor(2, 1.0f), 2},
        {"sphere on a box face", SphereSensor(1, 1.0f), Vector3(2, 0, 0),
         BoxSensor(2, Vector3(-1, -1, -1), Vector3(1, 1, 1)), 2},
        {"sphere off a box", SphereSensor(1, 1.0f), Vector3(2.01f, 0, 0),
         BoxSensor(2, Vector3(-1, -1, -1), Vector3(1, 1, 1)), 0},
        {"boxes meeting", BoxSensor(1, Vector3(-1, -1, -1), Vector3(1, 1, 1)), Vector3(1.5f, 0.5f, 0),
         BoxSensor(2, Vector3(-1, -1, -1), Vector3(1, 1, 1)), 2},
        {"boxes apart", BoxSensor(1, Vector3(-1, -1, -1), Vector3(1, 1, 1)), Vector3(2.5f, 0, 0),
         BoxSensor(2, Vector3(-1, -1, -1), Vector3(1, 1, 1)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Objects and queued messages are both cleared, or contacts from the previous case would
        // be counted in this one.
        scene->RemoveAllObjects();
        game->messages.Reset();
        AddSensorObject(scene, Vector3(0, 0, 0), {c.first}, Model("S"));
        AddSensorObject(scene, c.at, {c.second}, Model("T"));
        Frame();
        EXPECT_EQ(QueuedSensorEvents(game->messages).size(), c.events);
    }
}

TEST_F(SceneFrameTest, RotatedBoxesMeetThroughTheOrientedTest) {
    const Box unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    AddSensorObject(scene, Vector3(0, 0, 0), {BoxSensor(1, unit.vMin, unit.vMax)}, Model("S"));
    // Turned 45 degrees about Y: its corner reaches 1.414 towards the first box.
    Object* turned = AddSensorObject(scene, Vector3(2.3f, 0, 0), {BoxSensor(2, unit.vMin, unit.vMax)}, Model("T"));
    Quaternion q;
    // The angle is in radians. Turned, the box reaches from 2.3 back to about 0.89, inside the
    // first box's face at 1; unturned it would end at 1.3 and miss.
    q.SetAxisAngle(Vector3(0, 1, 0), 0.78539816f);
    turned->GetTransform().SetRotation(q, kGlobalSpace);
    turned->Update(true);
    Frame();
    EXPECT_EQ(QueuedSensorEvents(game->messages).size(), 2u);
}

// The spheres overlap plainly, with radii 2 + 2 at distance 1, but neither object has a controller
// that could receive an event.
TEST_F(SceneFrameTest, ObjectsWithoutAIAreNeverTested) {
    AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(1, 2.0f)}, nullptr);
    AddSensorObject(scene, Vector3(1, 0, 0), {SphereSensor(2, 2.0f)}, nullptr);
    Frame();
    EXPECT_TRUE(QueuedSensorEvents(game->messages).empty());
}

// Only `a` has AI, so only `a` is a target: its two sensors against the two usable ones of `b`
// make four events. An object without AI is still reported as the other side.
TEST_F(SceneFrameTest, TwoByTwoSensorsGiveFourEventsPerInstance) {
    AIModel* s = Model("S");
    Object* a = AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(1, 2.0f), SphereSensor(2, 2.0f)}, s);
    Object* b = AddSensorObject(scene, Vector3(1, 0, 0), {SphereSensor(3, 2.0f), SphereSensor(4, 2.0f)}, nullptr);
    // An inactive sensor and one of another type take no part.
    uint32_t index;
    b->GetSensorAttributes()->CreateSensor(index);
    b->GetSensorAttributes()->SetSensorActiveAt(index, false);
    b->GetSensorAttributes()->CreateSensor(index);
    b->GetSensorAttributes()->SetSensorTypeAt(index, 1);
    Frame();
    const uint32_t tb = AIObjectTokens::GetToken(b);
    std::vector<SensorEvent> events = QueuedSensorEvents(game->messages);
    // Sorted because the test fixes which events are queued, not their order; tuples compare field
    // by field.
    std::sort(events.begin(), events.end());
    const std::vector<SensorEvent> expected = {
        {a->GetID(), 1, tb, 3}, {a->GetID(), 1, tb, 4}, {a->GetID(), 2, tb, 3}, {a->GetID(), 2, tb, 4}};
    EXPECT_EQ(events, expected);
}

TEST_F(SceneFrameTest, HandlersReceiveContactsInTheNextFrame) {
    AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(7, 1.0f)}, Model("S"));
    AddSensorObject(scene, Vector3(1, 0, 0), {SphereSensor(9, 1.0f)}, Model("T"));
    // The contact is found in this frame, but no sensor handler may run yet.
    for (const std::string& line : Frame()) EXPECT_EQ(line.find("sensor"), std::string::npos);
    // The game delivers its queue at the start of the next frame.
    Trace().clear();
    game->messages.FlushAIMessages();
    // Each side gets its own sensor's ID first, so the two calls carry 7 and 9 in opposite order.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"S.sensor(7,userdata,9)", "T.sensor(9,userdata,7)"}));
}

TEST_F(SceneFrameTest, NoGameOrNoMessageManagerMeansNoSensorTests) {
    AddSensorObject(scene, Vector3(0, 0, 0), {SphereSensor(1, 1.0f)}, Model("S"));
    AddSensorObject(scene, Vector3(1, 0, 0), {SphereSensor(2, 1.0f)}, Model("T"));
    // Turned off for this one frame only. The spheres do overlap, so the empty queue shows that
    // the frame skipped the sensor work.
    game->bHasMessages = false;
    Frame();
    game->bHasMessages = true;
    EXPECT_TRUE(QueuedSensorEvents(game->messages).empty());
}

// A sort needs a strict order. With a plain `<`, NaN would seem equal to every number while 1 and
// 2 still differ, which is not a consistent order. Placing NaN after all numbers, and equal to
// itself, makes it one.
TEST_F(SceneFrameTest, SortKeysAreStrictWithNaNLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Scene::SensorKeyBefore(1.0f, 2.0f));
    EXPECT_FALSE(Scene::SensorKeyBefore(2.0f, 2.0f));
    EXPECT_FALSE(Scene::SensorKeyBefore(2.0f, 1.0f));
    EXPECT_TRUE(Scene::SensorKeyBefore(1e30f, nan));
    EXPECT_FALSE(Scene::SensorKeyBefore(nan, 1.0f));
    EXPECT_FALSE(Scene::SensorKeyBefore(nan, nan));
}

// Compares the scene's result with a plain check of all pairs over 500 random objects. The seed is
// fixed so that a failure can be repeated with the same build. Another standard library may
// produce other positions, which does no harm, as the reference is computed from the objects
// themselves.
TEST_F(SceneFrameTest, SweepFindsExactlyTheAllPairsContacts) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> place(-40.0f, 40.0f), radius(0.3f, 4.0f);
    AIModel* model = Model("S");
    std::vector<Object*> objects;
    for (int i = 0; i < 500; ++i) {
        std::vector<ObjectSensor> sensors;
        const int count = 1 + int(random() % 2);
        for (int k = 0; k < count; ++k)
            sensors.push_back(SphereSensor(uint8_t(k + 1), radius(random),
                                           Vector3(radius(random) - 2, radius(random) - 2, 0)));
        const Vector3 at(place(random), place(random), place(random));
        // About two objects in three get AI, so pairs with both, one and neither side listening
        // all come up.
        objects.push_back(AddSensorObject(scene, at, sensors, random() % 3 ? model : nullptr));
    }
    Frame();
    std::vector<SensorEvent> sweep = QueuedSensorEvents(game->messages);

    std::vector<SensorEvent> reference;
    // Boxes meet if, on each axis, their centres are no further apart than half their summed
    // sizes; touching counts. For 0..2 and 2..4 the centres are 2 apart and the half sum is 2, so
    // they meet. The negated `<=` makes a NaN bound count as apart.
    auto boxes = [](const Box& a, const Box& b) {
        for (int axis = 0; axis < 3; ++axis)
            if (!(std::fabs((a.vMin[axis] + a.vMax[axis]) - (b.vMin[axis] + b.vMax[axis])) * 0.5f <=
                  (std::fabs(a.vMax[axis] - a.vMin[axis]) + std::fabs(b.vMax[axis] - b.vMin[axis])) * 0.5f))
                return false;
        return true;
    };
    for (size_t i = 0; i < objects.size(); ++i)
        for (size_t j = i + 1; j < objects.size(); ++j) {
            Object* a = objects[i];
            Object* b = objects[j];
            if (!a->GetAIController() && !b->GetAIController()) continue;
            // Part of the expected result: a sphere contact counts only if the objects' bounding
            // boxes meet too.
            if (!boxes(a->GetBoundingBox(), b->GetBoundingBox())) continue;
            const ObjectSensorAttributes* sa = a->GetSensorAttributes();
            const ObjectSensorAttributes* sb = b->GetSensorAttributes();
            for (uint32_t s = 0; s < sa->GetSensorCount(); ++s)
                for (uint32_t t = 0; t < sb->GetSensorCount(); ++t) {
                    const Sphere p = sa->GetSensorSphereAt(s), q = sb->GetSensorSphereAt(t);
                    const float r = p.fRadius + q.fRadius;
                    // Comparing squares avoids a square root and keeps the strict rule that
                    // spheres just touching do not meet.
                    if (!((p.vCenter - q.vCenter).GetSquaredLength() < r * r)) continue;
                    const uint32_t ids = sa->GetSensorAt(s)->iID, idt = sb->GetSensorAt(t)->iID;
                    if (a->GetAIController()) reference.emplace_back(a->GetID(), ids, AIObjectTokens::GetToken(b), idt);
                    // The same contact seen from the other side, with target, sensors and token
                    // swapped; each side is reported only if it has a controller.
                    if (b->GetAIController()) reference.emplace_back(b->GetID(), idt, AIObjectTokens::GetToken(a), ids);
                }
        }
    std::sort(sweep.begin(), sweep.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_GT(reference.size(), 20u);  // the case means something
    EXPECT_EQ(sweep, reference);
}


// An activation handler that removes an object before its own moves it down
// the table: its frame is still its own, not that of the object now at its
// old position.
TEST_F(SceneFrameTest, ActivationThatRemovesAnEarlierObjectStillRunsItsOwnFrame) {
    static Scene* owner;
    static Object* dropped;
    owner = scene;
    // Distance activation needs an active camera; without one, Y would run at once and never get
    // its onActivate.
    scene->SetActiveCamera(Camera(Vector3(0, 0, 0)));
    dropped = Probe("X", Vector3(0, 0, 0));
    ModelPtr dropper = NewModel("Y");
    AddHandler(dropper.get(), "onActivate", "function Y.onActivate() test.log('Y.onActivate') drop() end");
    AddHandler(dropper.get(), "onEnterFrame", "function Y.onEnterFrame() test.log('Y.onEnterFrame') end");
    lua_register(game->stack.GetLuaState(), "drop", [](lua_State*) {
        // Removes X only the first time; the pointer is then cleared, so a later activation would
        // do nothing.
        if (dropped) owner->RemoveObject(dropped);
        dropped = nullptr;
        return 0;
    });
    Object* y = Add(scene);
    y->GetTransform().SetTranslation(Vector3(50, 0, 0), kGlobalSpace);
    y->SetFlags(y->GetFlags() | Object::kFlagDistanceActivation);
    y->fActivationDistance = 10.0f;
    y->CreateAIController();
    y->GetAIController()->AddAIInstance(dropper.get());
    y->Update(true);
    // Added last, so it follows Y in the table and moves down with it when X is removed.
    Probe("Z", Vector3(0, 0, 0));
    Frame();  // out of range: deactivated
    // Now 5 from the camera with a limit of 10, Y activates in the next frame. The table holds
    // camera, X, Y, Z; removing X while Y, at index 2, is being handled puts Y at 1 and Z at 2. A
    // frame that looked up index 2 again would run Z in Y's place.
    y->GetTransform().SetTranslation(Vector3(5, 0, 0), kGlobalSpace);
    y->Update(true);
    // Z is then where Y was, and the walk has passed it: its turn is the next frame's.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"X.onEnterFrame", "Y.onActivate", "Y.onEnterFrame"}));
    // Y is still active and gets no second onActivate, X is gone, and Z has its turn again.
    EXPECT_EQ(Frame(), (std::vector<std::string>{"Y.onEnterFrame", "Z.onEnterFrame"}));
}

}  // namespace
}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
