// The editor's object overlays read from the records they queue: reflector
// rectangles, occluder triangles, projector frusta (with corners that do not
// solve), selected bounds, rigid bodies and joints, skeletons (bones, names
// behind the camera, a parent index past the joints), tags, the paint brush,
// navigation paths and the measuring line; the collider ghost from the
// device calls; and where Draw runs the passes.
#include <cmath>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Scene/SceneNavigationManager.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXSkinningData.h"
#include "tests/EngineCore/EditionLevel/Renderer/EditionObjectTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using OverlayTesting::Near;
using QueueKind = RendererDrawQueue::Kind;

// Most tests call one Draw method and read back the records it leaves in the overlay's queue, with
// Lines and Queued3D for the 3D part and Texts for the 2D part. Nothing empties the queue between
// direct calls in a test, so a later step filters by a colour not used before or compares the
// count with one taken beforehand. Only the collider test and the last test run a whole frame.
class RendererEditionObjectsTest : public OverlayTesting::ObjectOverlayFixture {
protected:
    // A shape whose mesh has a skeleton of `joints` joints in a chain (joint
    // i's parent is i - 1), joint i at (0, i, 0) in the object's space.
    GFXSkinningData* Skinned(Object*& object, uint32_t joints, const Vector3& at = Vector3(0, 0, -10)) {
        GFXSkeleton* skeleton = nullptr;
        EXPECT_TRUE(GFXSkeleton::Create(&skeleton));
        owned.push_back(skeleton);
        for (uint32_t i = 0; i < joints; ++i) {
            String name;
            // Names are j0, j1 and so on. The skeleton sorts its joints by name key, so a joint's
            // index need not be the order it was added in; that is why positions and parents are
            // set by index further down.
            EXPECT_TRUE(skeleton->AddEmptyJoint(name.Format("j%u", i)));
        }
        GFXMesh* mesh = BoxMesh();
        // The skeleton has to be on the mesh before Shape builds the instance, since the
        // instance's skinning data is read right after.
        mesh->SetSkeleton(skeleton);
        object = Shape(mesh, at);
        // The cast gives null when the instance is of another class. That ends in a failed EXPECT
        // and a null return, which callers must check before touching a joint.
        auto* instance = dynamic_cast<GFXMeshInstance*>(object->GetShapeAttributes()->GetMeshInstance());
        GFXSkinningData* data = instance ? instance->GetGFXSkinningData() : nullptr;
        EXPECT_NE(data, nullptr);
        if (!data) return nullptr;
        EXPECT_EQ(data->GetJointCount(), joints);
        for (uint32_t i = 0; i < data->GetJointCount(); ++i) {
            data->GetJointAt(i).vTranslation = Vector3(0, float(i), 0);
            // Parents are stored in a byte, so a chain must be short enough for i - 1 to fit.
            // Joint 0 is the root and gets the no-parent value instead of an index.
            data->GetJointAt(i).iParent = i ? uint8_t(i - 1) : GFXSkinningData::kNoParent;
        }
        return data;
    }
    // Snapshots of the 3D queue taken by a prepare-draw callback, after the
    // gizmo and selection steps of a frame and before the queue is drawn.
    static void Snapshot(RendererEditionManager* manager, void* user) {
        // `user` is the fixture pointer passed at registration; the callback is static and has no
        // other way to reach the test.
        auto* self = static_cast<RendererEditionObjectsTest*>(user);
        // Each call replaces the previous snapshot, so after several frames only the last one is
        // left.
        self->snapshot = self->Lines();
        (void)manager;
    }
    // Lines of all colours, empty until a frame has run with Snapshot registered.
    std::vector<Query> snapshot;
};

TEST_F(RendererEditionObjectsTest, ReflectorsOutlineTheirScaledRectangle) {
    Object* o = Make(Object::kTypeReflector);
    o->GetTransform().SetScale(Vector3(2, 3, 1));
    o->Update(true);
    EXPECT_TRUE(overlay->DrawReflectorObject(camera, o));
    // Local corners (±2, ±3, 0), then the global matrix scales them again.
    const std::vector<Query> lines = Lines(0x2020FF80u);
    ASSERT_EQ(lines.size(), 4u);
    // The scale counts twice: 2 * 2 = 4 across and 3 * 3 = 9 up, at the object's depth of -10. The
    // order matters too, because the loop below expects each line to run from one corner to the
    // next and the last to return to corner 0.
    const Vector3 corners[4] = {{-4, -9, -10}, {-4, 9, -10}, {4, 9, -10}, {4, -9, -10}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(Near(lines[i].vA, corners[i])) << i;
        EXPECT_TRUE(Near(lines[i].vB, corners[(i + 1) % 4])) << i;
    }
    Select(o);
    overlay->DrawReflectorObject(camera, o);
    // Selection changes only the alpha, from 80 to FF, so this filter picks out the second draw
    // while the first four lines are still queued.
    EXPECT_EQ(Lines(0x2020FFFFu).size(), 4u);
}

TEST_F(RendererEditionObjectsTest, OccludersOutlineEachTriangle) {
    Object* empty = Make(Object::kTypeOccluder);
    overlay->DrawOccluderObject(empty);
    // An occluder without triangles is valid input and queues nothing.
    EXPECT_TRUE(Lines().empty());
    Object* o = Make(Object::kTypeOccluder);
    ObjectOccluderAttributes* occluder = o->GetOccluderAttributes();
    ASSERT_TRUE(occluder->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)));
    ASSERT_TRUE(occluder->AddTriangle(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1)));
    overlay->DrawOccluderObject(o);
    const std::vector<Query> lines = Lines(0x640064FFu);
    // Three edges for each of two triangles. The edge from (0, 0, 0) to (0, 1, 0) belongs to both
    // and is queued twice, not merged.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(Near(lines[0].vB, Vector3(1, 0, -10)));  // first to second, in world space
    EXPECT_TRUE(Near(lines[2].vB, Vector3(0, 1, -10)));  // first to third
}

TEST_F(RendererEditionObjectsTest, ProjectorFrustaLeaveOutEdgesOfUnsolvedCorners) {
    Object* o = Make(Object::kTypeProjector);
    ObjectProjectorAttributes* projector = o->GetProjectorAttributes();
    projector->SetPerspFov(0.5f);
    projector->SetClipMax(5.0f);
    o->Update(true);
    overlay->DrawProjectorObject(o);
    const std::vector<Query> regular = Lines(0x20FF2080u);
    // Four edges around each end and four joining the ends.
    ASSERT_EQ(regular.size(), 12u);
    // Each corner ends three edges.
    Vector3 corner;
    for (uint32_t i = 0; i < ObjectProjectorAttributes::kCornerCount; ++i) {
        ASSERT_TRUE(projector->ComputeCorner(i, corner));
        size_t ends = 0;
        // Near gives a bool, so each line adds 0, 1 or 2. Over the whole frustum 12 edges have 24
        // ends, which is 3 for each of the 8 corners.
        for (const Query& q : regular) ends += Near(q.vA, corner, 1e-3f) + Near(q.vB, corner, 1e-3f);
        EXPECT_EQ(ends, 3u) << i;
    }

    // A quarter turn from the axis to the top plane lays the side planes
    // flat, parallel to the end planes: corners on them have no solution, and
    // no edge may reach them.
    Object* flat = Make(Object::kTypeProjector);
    flat->GetProjectorAttributes()->SetPerspFov(1.5707964f);
    flat->Update(true);
    uint32_t solved = 0;
    bool isSolved[8];
    // The inner assignment records whether corner i was solved, and the same value is added to the
    // count.
    for (uint32_t i = 0; i < 8; ++i) solved += isSolved[i] = flat->GetProjectorAttributes()->ComputeCorner(i, corner);
    // If every corner were solved, the rest would only repeat the regular case, so the test stops
    // here.
    ASSERT_LT(solved, 8u);
    uint32_t expected = 0;
    // Corners 0 to 3 go around one end and 4 to 7 around the other, with i facing i + 4. An edge
    // is expected only when both its corners are solved, so one unsolved corner takes away the
    // three edges that meet there.
    for (uint32_t i = 0; i < 4; ++i)
        expected += (isSolved[i] && isSolved[(i + 1) % 4]) + (isSolved[4 + i] && isSolved[4 + (i + 1) % 4]) +
                    (isSolved[i] && isSolved[i + 4]);
    // The 12 lines of the regular frustum are still queued, so only the increase counts.
    const size_t before = Lines().size();
    overlay->DrawProjectorObject(flat);
    EXPECT_EQ(Lines().size() - before, expected);
}

TEST_F(RendererEditionObjectsTest, RigidBodiesShowTheirShapeRestAndJoints) {
    Object* plain = Make(Object::kTypeNone);
    overlay->DrawObjectRigidBody(plain);  // no controller
    EXPECT_EQ(overlay->GetQueue().Get3DCount(), 0u);

    Object* ball = Make(Object::kTypeNone);
    ASSERT_TRUE(ball->CreateDYNController());
    DYNController* body = ball->GetDYNController();
    body->CreateSphereBody(0.5f);
    body->vBodyOffset = Vector3(0, 1, 0);
    ball->GetTransform().SetScale(Vector3(4, 4, 4));  // the body is not scaled
    ball->Update(true);
    overlay->DrawObjectRigidBody(ball);
    body->iDynamicsFlags |= DYNControllerBase::kFlagIdle;
    // The same ball is drawn once moving and once idle. The colour turns from green to red, which
    // lets both records be told apart in one queue.
    overlay->DrawObjectRigidBody(ball);
    const std::vector<Query> moving = Queued3D(QueueKind::kSphere, 0x40FF4088u);
    const std::vector<Query> resting = Queued3D(QueueKind::kSphere, 0xFF404088u);
    ASSERT_EQ(moving.size(), 1u);
    ASSERT_EQ(resting.size(), 1u);
    // The body offset is added without the object's scale: y is 1 and not 4, and the radius below
    // stays 0.5 and does not become 2.
    EXPECT_TRUE(Near(moving[0].vA, Vector3(0, 1, -10)));
    EXPECT_FLOAT_EQ(moving[0].fSize, 0.5f);

    Object* box = Make(Object::kTypeNone, Vector3(5, 0, -10));
    ASSERT_TRUE(box->CreateDYNController());
    box->GetDYNController()->CreateBoxBody(Vector3(2, 2, 2));
    ASSERT_TRUE(box->GetDYNController()->CreateHingeJoint(1, nullptr));
    overlay->DrawObjectRigidBody(box);
    // Exactly 12 also proves that a plain hinge joint is passed over without stopping the box from
    // being drawn.
    EXPECT_EQ(Lines(0x40FF40FFu).size(), 12u);  // the box; the hinge adds nothing
}

TEST_F(RendererEditionObjectsTest, BallAndHingeTwoJointsShowTheirAnchors) {
    Object* a = Make(Object::kTypeNone);
    Object* b = Make(Object::kTypeNone, Vector3(4, 0, -10));
    ASSERT_TRUE(a->CreateDYNController());
    DYNController* body = a->GetDYNController();
    body->CreateSphereBody(0.1f);
    ASSERT_TRUE(body->CreateBallJoint(1, b));
    body->SetBallJointAnchor(1, Vector3(2, 0, 0));
    overlay->DrawObjectRigidBody(a);
    const std::vector<Query> ball = Lines(0x40FF40FFu);
    // One line from the first object to the anchor and one from the anchor to the second object.
    // The anchor (2, 0, 0) lands at (2, 0, -10), relative to the object that owns the joint.
    ASSERT_EQ(ball.size(), 2u);
    EXPECT_TRUE(Near(ball[0].vA, Vector3(0, 0, -10)));
    EXPECT_TRUE(Near(ball[0].vB, Vector3(2, 0, -10)));
    EXPECT_TRUE(Near(ball[1].vA, Vector3(2, 0, -10)));
    EXPECT_TRUE(Near(ball[1].vB, Vector3(4, 0, -10)));

    Object* c = Make(Object::kTypeOccluder, Vector3(0, 5, -10));
    ASSERT_TRUE(c->GetOccluderAttributes()->AddTriangle(Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(0, 4, 0)));
    c->Update(true);
    const Box& bounds = c->GetBoundingBox();
    // The hinge's marks are sized from the diagonal of the object's bounds, read here instead of
    // assumed. A tight 3 by 4 box would have a diagonal of 5, giving a sphere of radius 0.125 and
    // axes about 0.83 long.
    const float l = (bounds.vMax - bounds.vMin).GetLength();
    ASSERT_GT(l, 0.0f);
    ASSERT_TRUE(c->CreateDYNController());
    DYNController* hinge = c->GetDYNController();
    // A body with no size still queues its 12 edges, all of zero length, and they are counted
    // below.
    hinge->CreateBoxBody(Vector3(0, 0, 0));
    ASSERT_TRUE(hinge->CreateHinge2Joint(2, nullptr));
    hinge->SetHinge2JointAnchor(2, Vector3(1, 0, 0));
    hinge->SetHinge2JointAxis1(2, Vector3(0, 1, 0));
    hinge->SetHinge2JointAxis2(2, Vector3(1, 0, 0));
    // The ball joint's two lines have this same colour and are still queued, so they must be taken
    // off the later count.
    const size_t before = Lines(0x40FF40FFu).size();
    overlay->DrawObjectRigidBody(c);
    const std::vector<Query> spheres = Queued3D(QueueKind::kSphere, 0x40FF40FFu);
    // The ball body drawn earlier has alpha 88, so this filter finds only the hinge's anchor.
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_TRUE(Near(spheres[0].vA, Vector3(1, 5, -10)));
    EXPECT_NEAR(spheres[0].fSize, 0.025f * l, 1e-5f);
    const std::vector<Query> lines = Lines(0x40FF40FFu);
    ASSERT_EQ(lines.size() - before, 12u + 2u);  // the (flat) box, then the two axes
    // The two axes are the last lines queued, the first axis before the second, so they are read
    // from the back of the list.
    EXPECT_TRUE(Near(lines.back().vB - lines.back().vA, Vector3(l / 6.0f, 0, 0)));
    EXPECT_TRUE(Near(lines[lines.size() - 2].vB - lines[lines.size() - 2].vA, Vector3(0, l / 6.0f, 0)));
}

TEST_F(RendererEditionObjectsTest, SkeletonsDrawBonesNamesAndAxes) {
    Object* o = nullptr;
    GFXSkinningData* data = Skinned(o, 3);
    ASSERT_NE(data, nullptr);
    editor->SetDisplayFilter(SceneEditionManager::kShowSkeletons);
    overlay->DrawObjectSkeleton(o);
    const std::vector<Query> bones = Lines(0xFF00FFFFu);
    ASSERT_EQ(bones.size(), 2u);  // the root has none
    EXPECT_TRUE(Near(bones[0].vA, Vector3(0, 1, -10)));
    // A bone runs from the joint to its parent: joint 1 at y = 1 down to joint 0 at y = 0, both
    // moved to z = -10 with the object.
    EXPECT_TRUE(Near(bones[0].vB, Vector3(0, 0, -10)));
    EXPECT_TRUE(Texts().empty());

    // Names and axes: joint 2 moved behind the camera gets neither.
    data->GetJointAt(2).vTranslation = Vector3(0, 0, 20);
    editor->SetDisplayFilter(SceneEditionManager::kShowSkeletonsAlt);
    const size_t before = Lines().size();
    overlay->DrawObjectSkeleton(o);
    const GFXSkeleton& skeleton = *data->GetSkeleton();  // joints sorted by name key
    EXPECT_EQ(Texts(), std::vector<std::string>({skeleton.GetJointAt(0).sName.GetBuffer(),
                                                 skeleton.GetJointAt(1).sName.GetBuffer()}));
    // Three axis lines for each of the two joints still in view. The increase has no room for
    // bones, so this display mode draws none.
    EXPECT_EQ(Lines().size() - before, 6u);
    // The axes keep their size on screen: 0.1 at unit distance.
    const float a = overlay->ComputeGlobalSize(camera, Vector3(0, 0, -10), 0.1f);
    // The wanted size times the view height at unit distance times the distance of 10.
    EXPECT_NEAR(a, 0.1f * camera->GetCameraAttributes()->fUnitDistanceViewHeight * 10.0f, 1e-4f);
    const Query x = Lines(0xFF0000FFu).at(0);
    EXPECT_TRUE(Near(x.vB - x.vA, Vector3(a, 0, 0)));
    EXPECT_EQ(overlay->GetQueue().Get2DAt(0).fSize, 0.03f);
}

TEST_F(RendererEditionObjectsTest, AParentIndexPastTheJointsIsNoParent) {
    Object* o = nullptr;
    GFXSkinningData* data = Skinned(o, 3);
    ASSERT_NE(data, nullptr);
    data->GetJointAt(2).iParent = 200;  // ASan: no read past the three joints
    editor->SetDisplayFilter(SceneEditionManager::kShowSkeletons);
    overlay->DrawObjectSkeleton(o);
    // Joint 2 now counts as a root, which leaves only the bone from joint 1 to joint 0.
    EXPECT_EQ(Lines(0xFF00FFFFu).size(), 1u);
    // Not skinned, or no shape at all: nothing.
    overlay->DrawObjectSkeleton(Shape(BoxMesh()));
    overlay->DrawObjectSkeleton(Make(Object::kTypeNone));
    // Still the one bone from before: neither of the last two objects added a line.
    EXPECT_EQ(Lines().size(), 1u);
}

TEST_F(RendererEditionObjectsTest, TagsShowInsideTheViewOnly) {
    Object* inside = Make(Object::kTypeNone);
    Object* behind = Make(Object::kTypeNone, Vector3(0, 0, 10));
    ASSERT_TRUE(scene->AddObjectTag("front", inside->GetID()));
    ASSERT_TRUE(scene->AddObjectTag("back", behind->GetID()));
    overlay->DrawObjectTags(scene);
    ASSERT_EQ(Texts(), std::vector<std::string>({"front"}));
    const Query& q = overlay->GetQueue().Get2DAt(0);
    EXPECT_EQ(q.fSize, 0.03f);
    EXPECT_EQ(q.oColor.GetValue(), 0xFFFFFFFFu);
    // The object lies straight ahead of the camera, so its tag is centred at x = 0.
    EXPECT_NEAR(q.vA.x, 0.0f, 1e-5f);
}

TEST_F(RendererEditionObjectsTest, PaintBrushByMode) {
    struct Case {
        uint32_t mode;
        size_t spheres, circles, lines;
    };
    // Each case is a mode and the spheres, circles and lines it should add. Mode 1 shows a ball
    // and a circle, modes 2 and 4 show the outer ring as lines, and modes 5 and 9 show nothing.
    for (const Case& c : {Case{1, 1, 1, 0}, Case{2, 0, 0, 8}, Case{4, 0, 0, 8}, Case{5, 0, 0, 0}, Case{9, 0, 0, 0}}) {
        OverlayTesting::CallRecorder unused;
        editor->SetPaintMode(c.mode);
        editor->SetPaintBrushSize(2.0f);
        // Vertices add up over calls, so without clearing both circles a later mode would draw the
        // points of the earlier ones as well.
        editor->ClearPaintBrushInnerCircleVertices();
        editor->ClearPaintBrushOuterCircleVertices();
        for (int i = 0; i < 2; ++i) editor->AddPaintBrushInnerCircleVertex(Vector3(float(i), 0, 0));
        // Eight points give eight lines only when the ring is closed; an open strip would give
        // seven. The two inner points add no lines of their own.
        for (int i = 0; i < 8; ++i) editor->AddPaintBrushOuterCircleVertex(Vector3(float(i), 1, 0));
        const size_t s0 = Queued3D(QueueKind::kSphere, 0x80802244u).size(), c0 = Queued3D(QueueKind::kCircle).size(),
                     l0 = Lines().size();
        overlay->DrawPaintTool(scene);
        EXPECT_EQ(Queued3D(QueueKind::kSphere, 0x80802244u).size() - s0, c.spheres) << c.mode;
        EXPECT_EQ(Queued3D(QueueKind::kCircle, 0x808022FFu).size() - c0, c.circles) << c.mode;
        const std::vector<Query> lines = Lines();
        ASSERT_EQ(lines.size() - l0, c.lines) << c.mode;
        if (c.lines) EXPECT_TRUE(Near(lines.back().vB, Vector3(0, 1, 0)));  // the ring closes
    }
}

TEST_F(RendererEditionObjectsTest, NavigationPathsFollowTheirNodes) {
    SceneNavigationManager& nav = *scene->GetNavigationManager();
    nav.Clear();
    // The nodes rise by 0.1 each, so the heights along the drawn path can be checked.
    for (int i = 0; i < 5; ++i) nav.AddNode(Vector3(float(i), 0.1f * float(i), -10.0f));
    ASSERT_TRUE(nav.Remesh());
    auto walk = [this](uint32_t to) {
        Object* walker = Make(Object::kTypeNone);
        EXPECT_TRUE(walker->CreateNAVController());
        NAVController* c = walker->GetNAVController();
        // The path is searched from the current node to the target, so both must be set before the
        // path-finding step runs.
        c->SetCurrentNode(0);
        EXPECT_TRUE(c->SetTargetNode(to));
        c->RunOneFramePathFinding(0.0f);  // finds the path, does not move
        return walker;
    };
    Object* walker = walk(4);
    const NAVController* c = walker->GetNAVController();
    const uint32_t n = c->GetPath().GetCount();
    ASSERT_GE(n, 2u);

    overlay->DrawObjectNavPath(walker, scene);  // display bit clear
    // The walker already has a path here, so the empty result comes from the display bit alone.
    EXPECT_TRUE(Lines().empty());
    editor->SetDisplayFilter(SceneEditionManager::kShowNavigation);
    overlay->DrawObjectNavPath(walker, scene);
    const std::vector<Query> lines = Lines(0xFF00FFFFu);
    // Each leg between two path nodes is cut into 5 segments, so n nodes give 5 * (n - 1) lines.
    ASSERT_EQ(lines.size(), 5u * (n - 1));
    // The curve goes through each node; heights are straight between them.
    const Vector3 first = nav.GetNode(c->GetPath()[0])->vPosition, second = nav.GetNode(c->GetPath()[1])->vPosition;
    EXPECT_TRUE(Near(lines[0].vA, first));
    EXPECT_TRUE(Near(lines[4].vB, second));
    // The second segment starts a fifth of the way along the first leg. Between heights 0 and 0.1
    // that would be 0.02.
    EXPECT_NEAR(lines[1].vA.y, first.y + (second.y - first.y) * 0.2f, 1e-5f);
    // Each segment starts where the one before it ended, across the nodes too, so the path has no
    // gaps.
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(Near(lines[i].vA, lines[i - 1].vB)) << i;

    // A single-node path draws nothing; neither does an object without a controller.
    Object* near = walk(1);
    // Walking from node 0 to node 1 leaves a single node in the path, which makes no leg: 5 * (1 -
    // 1) = 0 lines.
    ASSERT_EQ(near->GetNAVController()->GetPath().GetCount(), 1u);
    const size_t before = Lines().size();
    overlay->DrawObjectNavPath(near, scene);
    overlay->DrawObjectNavPath(Make(Object::kTypeNone), scene);
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(RendererEditionObjectsTest, TheMeasureLineShowsItsLengthWhateverTheSelectionFilter) {
    editor->SetMeasureDistanceStart(Vector3(1, 2, 3));
    editor->SetMeasureDistanceEnd(Vector3(4, 6, 3));
    overlay->DrawMeasureDistance(scene);
    EXPECT_TRUE(Lines().empty());  // mode 0
    editor->SetMeasureMode(SceneEditionManager::kMeasureDistance);
    // The line is drawn once with no selection bit set and once with all of them, hence the two
    // lines and two texts expected below.
    for (uint32_t filter : {0u, 0xFFFFFFFFu}) {
        editor->SetSelectionFilter(filter);
        overlay->DrawMeasureDistance(scene);
    }
    ASSERT_EQ(Lines(0x808022FFu).size(), 2u);
    const RendererDrawQueue& q = overlay->GetQueue();
    ASSERT_EQ(q.Get2DCount(), 2u);
    char buffer[RendererDrawQueue::kTextBufferSize];
    // The points differ by (3, 4, 0), so the length is sqrt(9 + 16) = 5, written with two
    // decimals.
    EXPECT_STREQ(q.MakeText(q.Get2DAt(0), buffer), "5.00");
    EXPECT_EQ(q.Get2DAt(0).vA.y, -0.75f);
    EXPECT_EQ(q.Get2DAt(0).fSize, 0.05f);
}

TEST_F(RendererEditionObjectsTest, CollidersDrawAsLitGhostsInTheView) {
    GFXMesh* mesh = BoxMesh();
    for (const Vector3& at : {Vector3(0, 0, -10), Vector3(0, 0, 50)}) {  // in view; behind the camera
        // The two type bits are combined because the collider takes its mesh from the shape
        // attributes.
        Object* o = Make(Object::kTypeShape | Object::kTypeCollider, at);
        ASSERT_TRUE(o->GetShapeAttributes()->CreateMeshInstance(mesh));
        o->Update(true);
    }
    overlay->DrawColliderObjects(camera, scene);  // display bit clear
    EXPECT_TRUE(calls.Of(GFXDrawCall::kDraw).empty());
    editor->SetDisplayFilter(SceneEditionManager::kShowColliders);
    ASSERT_TRUE(Frame());  // the default light needs the frame's scene
    const std::vector<OverlayTesting::Call> draws = calls.Of(GFXDrawCall::kDraw);
    // This counts the draws of the whole frame, so the collider behind the camera was left out and
    // no other pass drew either object's mesh.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].diffuse, 0x804040FFu);
    EXPECT_EQ(draws[0].ambient, 0x302020FFu);
    // One directional light shades the ghost, unlike the helper gizmos, which are drawn with none.
    EXPECT_EQ(draws[0].dirLights, 1u);
    EXPECT_FALSE(draws[0].depthWrite);
    EXPECT_NEAR(draws[0].model.m[3][2], -10.0f, 1e-5f);
}

TEST_F(RendererEditionObjectsTest, TheFrameRunsThePassesForTheSelection) {
    Object* reflector = Make(Object::kTypeReflector);
    Object* occluder = Make(Object::kTypeOccluder);
    ASSERT_TRUE(occluder->GetOccluderAttributes()->AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)));
    occluder->Update(true);
    ASSERT_TRUE(occluder->CreateDYNController());
    occluder->GetDYNController()->CreateBoxBody(Vector3(1, 1, 1));
    // Only the occluder is selected. That gives it the selected colour FF00FFFF in place of
    // 640064FF, while the reflector keeps its unselected alpha of 80.
    editor->ToggleObjectSelection(occluder);
    ASSERT_TRUE(editor->IsObjectSelected(occluder));
    editor->SetDisplayFilter(SceneEditionManager::kShowReflectors | SceneEditionManager::kShowOccluders |
                             SceneEditionManager::kShowBounds | SceneEditionManager::kShowTags);
    // Tags (step 10) and the measure line (step 12) come after the callbacks
    // and show as texts of the same frame.
    UseFont();
    ASSERT_TRUE(scene->AddObjectTag("mirror", reflector->GetID()));
    editor->SetMeasureMode(SceneEditionManager::kMeasureDistance);
    // The start point is left at its default; the length 2.00 expected below is the distance from
    // the origin to (0, 2, 0).
    editor->SetMeasureDistanceEnd(Vector3(0, 2, 0));
    overlay->RegisterPrepareDrawCallback(&Snapshot, this, 0);
    ASSERT_TRUE(Frame());
    // The callback holds a raw pointer to this test, so it is taken off again as soon as the frame
    // is done.
    overlay->UnregisterPrepareDrawCallback(&Snapshot, this);
    auto count = [this](uint32_t color) {
        size_t n = 0;
        for (const Query& q : snapshot) n += q.oColor.GetValue() == color;
        return n;
    };
    EXPECT_EQ(count(0x2020FF80u), 4u);   // the reflector (step 4)
    EXPECT_EQ(count(0xFF00FFFFu), 3u);   // the selected occluder (step 7)
    EXPECT_EQ(count(0x008080FFu), 12u);  // its bounds (step 8)
    EXPECT_EQ(count(0x40FF40FFu), 12u);  // its moving box body (step 8)
    // The total of 31 equals the four groups above, so no line of another colour was queued before
    // the callback ran.
    EXPECT_EQ(snapshot.size(), 4u + 3u + 12u + 12u);  // nothing of steps 10 and 12 yet
    // The order matters as well: the tag is written before the measured length.
    EXPECT_EQ(calls.Texts(), std::vector<std::string>({"mirror", "2.00"}));
    // The bounding sphere's rings draw at once in opaque blue.
    EXPECT_EQ(calls.DrawsIn(0x000080FFu).size(), 3u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
