// The debug draw queue: where each query lands, the model matrices that map
// the unit meshes onto it (object ends resolved when drawn, gone objects
// skipped), the value texts, copied texts and the bound on each queue.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "EngineCore/EditionLevel/Renderer/RendererDrawQueue.h"
#include "tests/EngineCore/HighLevel/Scene/SceneTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Query = RendererDrawQueue::DrawQuery;
using Testing::LogRecorder;
const GFXColor kRed(0xFF000040u);

void ExpectRow(const Matrix44& m, int row, float x, float y, float z) {
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << row;
}

class RendererDrawQueueTest : public SceneTesting::SceneFixture {
protected:
    Object* Placed(const Vector3& p) {
        Object* o = factory->CreateObject(uint32_t(0), 0);
        o->GetTransform().SetTranslation(p, kGlobalSpace);
        return o;
    }
    RendererDrawQueue queue;
};

TEST_F(RendererDrawQueueTest, QueriesLandInTheirQueue) {
    queue.QueryDraw2DText("first", Vector2(0, 0), 0.1f, kRed);
    queue.QueryDraw3DLine(Vector3(1, 2, 3), Vector3(4, 6, 3), kRed);
    queue.QueryDraw3DFace(Vector3(), Vector3(1, 0, 0), Vector3(0, 1, 0), kRed);
    queue.QueryDraw3DAABox(Vector3(), Vector3(1, 1, 1), kRed);
    queue.QueryDraw2DRectangle(Vector2(-1, -1), Vector2(1, 1), kRed);
    queue.QueryDraw2DValueU32(7, Vector2(), 0.1f, kRed);
    ASSERT_EQ(queue.Get3DCount(), 3u);  // 3D first whatever the order of queueing
    ASSERT_EQ(queue.Get2DCount(), 3u);
    EXPECT_EQ(queue.Get3DAt(0).iKind, uint32_t(RendererDrawQueue::kLine));
    EXPECT_EQ(queue.Get3DAt(0).oColor, kRed);
    EXPECT_EQ(queue.Get3DAt(1).iKind, uint32_t(RendererDrawQueue::kFace));
    EXPECT_EQ(queue.Get2DAt(0).iKind, uint32_t(RendererDrawQueue::kText));
    EXPECT_EQ(queue.Get2DAt(1).iKind, uint32_t(RendererDrawQueue::kRectangle));
    Matrix44 m;
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(1), m));  // a face draws nothing
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get2DAt(1), m));
    queue.Clear();
    EXPECT_EQ(queue.Get3DCount() + queue.Get2DCount(), 0u);
}

TEST_F(RendererDrawQueueTest, ModelMatricesMapTheUnitMeshes) {
    Matrix44 m;
    // Line (1, 2, 3)-(4, 6, 3): rows scaled 3, 4, 0, translation (1, 2, 3).
    queue.QueryDraw3DLine(Vector3(1, 2, 3), Vector3(4, 6, 3), kRed);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(0), m));
    ExpectRow(m, 0, 3, 0, 0);
    ExpectRow(m, 1, 0, 4, 0);
    ExpectRow(m, 2, 0, 0, 0);
    ExpectRow(m, 3, 1, 2, 3);
    // Equal ends: nothing drawn (the record is still there to be consumed).
    queue.QueryDraw3DLine(Vector3(1, 1, 1), Vector3(1, 1, 1), kRed);
    queue.QueryDraw3DCylinder(Vector3(2, 2, 2), Vector3(2, 2, 2), 1.0f, kRed);
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(1), m));
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(2), m));
    // Circle with normal (0, 1, 0): up (0, 0, 1), rows scaled by the radius.
    queue.QueryDraw3DCircle(Vector3(5, 0, 0), Vector3(0, 2, 0), 3.0f, kRed);
    const Query& circle = queue.Get3DAt(3);
    EXPECT_EQ(circle.vB.y, 1.0f);  // normalised when queued
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(circle, m));
    ExpectRow(m, 2, 0, 3, 0);  // the normal, scaled
    ExpectRow(m, 1, 0, 0, 3);  // the up vector (0, 0, 1), scaled
    ExpectRow(m, 3, 5, 0, 0);
    // A zero normal gives no plane: nothing drawn.
    queue.QueryDraw3DCircle(Vector3(), Vector3(), 1.0f, kRed);
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(4), m));
    // Sphere, cylinder along X, box.
    queue.QueryDraw3DSphere(Vector3(1, 1, 1), 2.0f, kRed);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(5), m));
    ExpectRow(m, 0, 2, 0, 0);
    ExpectRow(m, 3, 1, 1, 1);
    queue.QueryDraw3DCylinder(Vector3(0, 0, 0), Vector3(4, 0, 0), 0.5f, kRed);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(6), m));
    ExpectRow(m, 2, 4, 0, 0);  // the axis, scaled by the length
    EXPECT_NEAR(Vector3(m.m[0][0], m.m[0][1], m.m[0][2]).GetLength(), 0.5f, 1e-5f);
    queue.QueryDraw3DAABoxCorners(Vector3(-1, 0, 2), Vector3(3, 1, 4), kRed);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(7), m));
    ExpectRow(m, 0, 4, 0, 0);
    ExpectRow(m, 1, 0, 1, 0);
    ExpectRow(m, 2, 0, 0, 2);
    ExpectRow(m, 3, 1, 0.5f, 3);
}

TEST_F(RendererDrawQueueTest, ObjectEndsAreReadWhenDrawn) {
    Object* target = Placed(Vector3(1, 0, 0));
    Object* gone = Placed(Vector3(9, 9, 9));
    queue.QueryDraw3DLine(Vector3(0, 0, 0), target, kRed);
    queue.QueryDraw3DSphere(target, 1.0f, kRed);
    queue.QueryDraw3DLine(gone, Vector3(0, 0, 0), kRed);
    queue.QueryDraw3DCylinder(gone, target, 1.0f, kRed);
    // Moved after queueing: drawn at its new place.
    target->GetTransform().SetTranslation(Vector3(2, 3, 4), kGlobalSpace);
    Matrix44 m;
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(0), m));
    ExpectRow(m, 0, 2, 0, 0);
    ExpectRow(m, 1, 0, 3, 0);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(1), m));
    ExpectRow(m, 3, 2, 3, 4);
    // Destroyed: its records are skipped (ASan would catch a read).
    gone->Release();
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(2), m));
    EXPECT_FALSE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(3), m));
    // A null object reads as the origin.
    queue.QueryDraw3DLine(static_cast<const Object*>(nullptr), Vector3(1, 0, 0), kRed);
    ASSERT_TRUE(RendererDrawQueue::ComputeModelMatrix(queue.Get3DAt(4), m));
    ExpectRow(m, 3, 0, 0, 0);
    target->Release();
}

TEST_F(RendererDrawQueueTest, TextsAndValues) {
    char buffer[RendererDrawQueue::kTextBufferSize];
    struct Case {
        void (*queue)(RendererDrawQueue&);
        const char* text;
    };
    const Case cases[] = {
        {[](RendererDrawQueue& q) { q.QueryDraw2DValueFloat(3.14159f, Vector2(), 0.05f, kRed); }, "3.14"},
        {[](RendererDrawQueue& q) { q.QueryDraw2DValueVector2(Vector2(1, 2), Vector2(), 0.05f, kRed); }, "[1.00,2.00]"},
        {[](RendererDrawQueue& q) { q.QueryDraw2DValueU32(0xFFFFFFFFu, Vector2(), 0.05f, kRed); }, "4294967295"},
        {[](RendererDrawQueue& q) { q.QueryDraw2DValueS32(-5, Vector2(), 0.05f, kRed); }, "-5"},
        {[](RendererDrawQueue& q) { q.QueryDraw2DValueVector3(Vector3(1, -2, 0.5f), Vector2(), 0.05f, kRed); },
         "[1.00,-2.00,0.50]"},
        {[](RendererDrawQueue& q) { q.QueryDraw2DRectangle(Vector2(), Vector2(1, 1), kRed); }, ""},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        cases[i].queue(queue);
        EXPECT_STREQ(queue.MakeText(queue.Get2DAt(i), buffer), cases[i].text) << i;
    }
    // FLT_MAX components: cut to the buffer, never past it.
    queue.QueryDraw2DValueVector3(Vector3(FLT_MAX, -FLT_MAX, FLT_MAX), Vector2(), 0.05f, kRed);
    const char* cut = queue.MakeText(queue.Get2DAt(queue.Get2DCount() - 1), buffer);
    EXPECT_EQ(std::strlen(cut), RendererDrawQueue::kTextBufferSize - 1);
    // A text is copied: the caller's string may change at once.
    std::string tag = "door";
    queue.QueryDraw2DText(tag.c_str(), Vector2(0, -0.75f), 0.05f, kRed);
    queue.QueryDraw2DText(nullptr, Vector2(), 0.05f, kRed);
    tag = "window, a longer name";
    const Query& text = queue.Get2DAt(queue.Get2DCount() - 2);
    EXPECT_STREQ(queue.MakeText(text, buffer), "door");
    EXPECT_EQ(text.vA.y, -0.75f);
    EXPECT_EQ(text.fSize, 0.05f);
    EXPECT_STREQ(queue.MakeText(queue.Get2DAt(queue.Get2DCount() - 1), buffer), "");
}

TEST_F(RendererDrawQueueTest, EachQueueIsBounded) {
    LogRecorder::Clear();
    for (uint32_t i = 0; i < 70000; ++i) queue.QueryDraw3DLine(Vector3(), Vector3(1, 1, 1), kRed);
    for (uint32_t i = 0; i < 70000; ++i) queue.QueryDraw2DText("x", Vector2(), 0.1f, kRed);
    EXPECT_EQ(queue.Get3DCount(), RendererDrawQueue::kMaxQueries);
    EXPECT_EQ(queue.Get2DCount(), RendererDrawQueue::kMaxQueries);
    EXPECT_EQ(LogRecorder::Count("Debug draw queue full"), 1);
    char buffer[RendererDrawQueue::kTextBufferSize];
    EXPECT_STREQ(queue.MakeText(queue.Get2DAt(RendererDrawQueue::kMaxQueries - 1), buffer), "x");
    // After the frame drew them, a new overflow warns again.
    queue.Clear();
    for (uint32_t i = 0; i <= RendererDrawQueue::kMaxQueries; ++i) queue.QueryDraw2DValueS32(1, Vector2(), 0, kRed);
    EXPECT_EQ(LogRecorder::Count("Debug draw queue full"), 2);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
