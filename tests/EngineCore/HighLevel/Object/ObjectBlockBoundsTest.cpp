// Bounding boxes of the shape, effects and sensor blocks, as one table: each
// case builds one object and says what its block must answer.
#include <functional>
#include <string>

#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "tests/EngineCore/HighLevel/Object/ObjectGraphicsDoubles.h"
#include "tests/EngineCore/HighLevel/Object/ObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace ObjectTesting {
namespace {

using namespace Doubles;

// Holds the one mesh that the table's shape cases share, so that it outlives each case's object.
class ObjectBlockBoundsTest : public ObjectFixture {
protected:
    // The mesh stays null until the test creates it, hence the check. It is released before the
    // base fixture shuts down.
    void TearDown() override {
        if (mesh) mesh->Release();
        ObjectFixture::TearDown();
    }
    // As a member it exists before SetUp and until after TearDown, so the doubles are in place for
    // the whole life of the objects.
    UseDoubles doubles;
    TestMesh* mesh = nullptr;
};

// SetAxisAngle is given radians, so 45 degrees are passed as about 0.785.
Quaternion TurnY(float degrees) {
    Quaternion q;
    q.SetAxisAngle(Vector3(0, 1, 0), degrees * 3.14159265f / 180.0f);
    return q;
}

// Each case gives the object's type, a setup step, the expected return value and the expected box.
// Positions, turns and scales are chosen so that a wrong order or a missed transform changes the
// numbers.
TEST_F(ObjectBlockBoundsTest, BlockBoxes) {
    // The box is filled with this before each call. A block that returns false and leaves its
    // argument alone shows these values again, whereas the shape block without content is expected
    // to reset the box to Box().
    const Box kUntouched(Vector3(-7, -7, -7), Vector3(7, 7, 7));
    const Box kUnit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // A corner at (1, 1) in the XZ plane lies sqrt(2) from the Y axis, so a turn of 45 degrees
    // puts it on an axis at that distance.
    const float r2 = 1.41421356f;
    mesh = new TestMesh("Box");
    mesh->box = kUnit;
    struct Case {
        const char* name;
        uint32_t type;
        std::function<void(Object*)> setup;
        bool result;
        Box box;
    };
    auto shapeOf = [](Object* o) { return o->GetShapeAttributes(); };
    auto sensorsOf = [](Object* o) { return o->GetSensorAttributes(); };
    // Every shape other than a box gets the sphere, cylinders included. The index is returned so
    // that a case can change the sensor afterwards.
    auto addSensor = [](Object* o, uint8_t shape, const Sphere& sphere, const Box& box) {
        ObjectSensorAttributes* s = o->GetSensorAttributes();
        uint32_t i = 0;
        EXPECT_TRUE(s->CreateSensor(i));
        s->SetSensorShapeTypeAt(i, shape);
        if (shape == kObjectSensorShapeBox)
            s->SetSensorLocalBoxAt(i, box);
        else
            s->SetSensorLocalSphereAt(i, sphere);
        return i;
    };
    const Case cases[] = {
        {"shape without mesh or curve", Object::kTypeShape, [](Object*) {}, false, Box()},
        {"unit mesh box turned 45 degrees about Y", Object::kTypeShape,
         [&](Object* o) {
             // The box is rebuilt from the turned corners: x and z grow from 1 to 1.414 while y
             // stays at 1.
             o->GetTransform().SetRotation(TurnY(45), kParentSpace);
             shapeOf(o)->CreateMeshInstance(mesh);
         },
         true, Box(Vector3(-r2, -1, -r2), Vector3(r2, 1, r2))},
        {"curve only, every point at negative x", Object::kTypeShape,
         [&](Object* o) {
             // The largest x must be -1. A box grown from the origin instead of from the first
             // point would wrongly reach 0.
             GFXCurve* c = shapeOf(o)->AddCurve();
             c->AddPoint(Vector3(-3, 1, 0));
             c->AddPoint(Vector3(-1, 2, 5));
         },
         true, Box(Vector3(-3, 1, 0), Vector3(-1, 2, 5))},
        {"a curve without points counts as the origin", Object::kTypeShape,
         [&](Object* o) {
             // The empty curve stands for the local point (0, 0, 0), which the translation moves
             // to (10, 0, 0); the result is a box without size, yet the call returns true.
             o->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
             shapeOf(o)->AddCurve();
         },
         true, Box(Vector3(10, 0, 0), Vector3(10, 0, 0))},
        {"skinned instance with a zero joint box", Object::kTypeShape,
         [&](Object* o) {
             shapeOf(o)->CreateMeshInstance(mesh);
             // Only the skinned flag is set, so the joint box stays zero and the mesh box must
             // still decide the result.
             static_cast<TestMeshInstance*>(shapeOf(o)->GetMeshInstance())->skinned = true;
         },
         true, kUnit},
        {"skinned instance whose joints reach outside the mesh", Object::kTypeShape,
         [&](Object* o) {
             shapeOf(o)->CreateMeshInstance(mesh);
             auto* i = static_cast<TestMeshInstance*>(shapeOf(o)->GetMeshInstance());
             i->skinned = true;
             // The joints add only their reach of 4 on y; the other five sides still come from the
             // unit mesh.
             i->skin.joints = Box(Vector3(0, 0, 0), Vector3(0, 4, 0));
         },
         true, Box(Vector3(-1, -1, -1), Vector3(1, 4, 1))},
        {"effects without emitter or trail", Object::kTypeSfx, [](Object*) {}, false, kUntouched},
        {"emitter without particles: its translated point", Object::kTypeSfx,
         [](Object* o) {
             o->GetTransform().SetTranslation(Vector3(10, 0, 0), kParentSpace);
             // The emitter's own offset is added to the object's position: (10, 0, 0) + (1, 2, 3)
             // = (11, 2, 3).
             o->GetSfxAttributes()->CreateParticleEmitter(nullptr)->vTranslation = Vector3(1, 2, 3);
         },
         true, Box(Vector3(11, 2, 3), Vector3(11, 2, 3))},
        {"emitter showing particles adds their global box", Object::kTypeSfx,
         [](Object* o) {
             ObjectParticleEmitter* e = o->GetSfxAttributes()->CreateParticleEmitter(nullptr);
             // With particles on display the box joins the emitter's point, here the origin, and
             // the particles' box: y runs from 0 to 6, not from 5 to 6.
             e->iDisplayedParticleCount = 3;
             e->oParticlesBox = Box(Vector3(0, 5, 0), Vector3(1, 6, 1));
         },
         true, Box(Vector3(0, 0, 0), Vector3(1, 6, 1))},
        {"trail anchors", Object::kTypeSfx,
         [](Object* o) {
             // Scaling by 2 turns the anchors into (0, 2, 0) and (2, -2, 0), and the box spans
             // those two points.
             o->GetTransform().SetScale(Vector3(2, 2, 2));
             ObjectPolygonTrail* t = o->GetSfxAttributes()->CreatePolygonTrail(nullptr);
             t->avAnchors[0] = Vector3(0, 1, 0);
             t->avAnchors[1] = Vector3(1, -1, 0);
         },
         true, Box(Vector3(0, -2, 0), Vector3(2, 2, 0))},
        {"sensor sphere at scale (2,2,2)", Object::kTypeSensor,
         [&](Object* o) {
             // The centre becomes 5 + 2 * 1 = 7 on x and the radius 2, so x runs from 5 to 9.
             o->GetTransform().SetTranslation(Vector3(5, 0, 0), kParentSpace);
             o->GetTransform().SetScale(Vector3(2, 2, 2));
             addSensor(o, kObjectSensorShapeSphere, Sphere(Vector3(1, 0, 0), 1), Box());
         },
         true, Box(Vector3(5, -2, -2), Vector3(9, 2, 2))},
        {"sensor sphere at scale (1,2,3): radius 2", Object::kTypeSensor,
         [&](Object* o) {
             // An uneven scale still leaves a sphere: the radius is 2 on all axes, neither the
             // smallest factor 1 nor the largest 3. The centre stays at x = 1, which gives -1 to
             // 3.
             o->GetTransform().SetScale(Vector3(1, 2, 3));
             addSensor(o, kObjectSensorShapeSphere, Sphere(Vector3(1, 0, 0), 1), Box());
         },
         true, Box(Vector3(-1, -2, -2), Vector3(3, 2, 2))},
        {"box sensor turned 45 degrees about Y", Object::kTypeSensor,
         [&](Object* o) {
             // The turn widens x and z to 1.414, and the move shifts y from -1..1 to 4..6.
             o->GetTransform().SetTranslation(Vector3(0, 5, 0), kParentSpace);
             o->GetTransform().SetRotation(TurnY(45), kParentSpace);
             addSensor(o, kObjectSensorShapeBox, Sphere(), kUnit);
         },
         true, Box(Vector3(-r2, 4, -r2), Vector3(r2, 6, r2))},
        {"inactive sensors still count", Object::kTypeSensor,
         [&](Object* o) {
             const uint32_t i = addSensor(o, kObjectSensorShapeSphere, Sphere(Vector3(), 1), Box());
             sensorsOf(o)->SetSensorActiveAt(i, false);
         },
         true, kUnit},
        {"cylinder sensors only", Object::kTypeSensor,
         [&](Object* o) {
             // Cylinders add nothing to the box, so a block with only such sensors answers false,
             // as if it had none.
             addSensor(o, kObjectSensorShapeCylinder, Sphere(Vector3(), 1), Box());
             addSensor(o, kObjectSensorShapeCylinder, Sphere(Vector3(), 1), Box());
         },
         false, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object* o = New(c.type);
        c.setup(o);
        // Must follow the setup, which changes the transform, and come before the box is computed
        // from it.
        o->GetTransform().Update();
        // Each type here is a single bit, and the number of zero bits below it is the block's
        // index: a type of 8 would give 3. The builtin is undefined for 0, so a case needs a real
        // type.
        const ObjectAttributes* block = o->GetAttributesAt(__builtin_ctz(c.type));
        ASSERT_NE(block, nullptr);
        Box box = kUntouched;
        EXPECT_EQ(block->ComputeBoundingBox(box), c.result);
        for (int axis = 0; axis < 3; ++axis) {
            // The turned cases go through float sine and cosine, so exact equality would be too
            // strict.
            EXPECT_NEAR(box.vMin[axis], c.box.vMin[axis], 1e-4f) << "axis " << axis;
            EXPECT_NEAR(box.vMax[axis], c.box.vMax[axis], 1e-4f) << "axis " << axis;
        }
        o->Release();
    }
}

}  // namespace
}  // namespace ObjectTesting
}  // namespace EngineCore
}  // namespace Tarvex
