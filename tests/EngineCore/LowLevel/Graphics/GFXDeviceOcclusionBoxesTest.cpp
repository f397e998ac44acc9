// A frame's occlusion boxes on the recording GL table: each box in its own
// query in order, the streams bound once per lock, the strip covering exactly
// the box's corners, the states every box draws with, boxes past one lock,
// and what draws nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Matrix44.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

using namespace TarvexTest;
using Tarvex::EngineCore::Box;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::EngineCore::Matrix44;
using Tarvex::EngineCore::Vector3;
using Tarvex::EngineCore::glDriver;

namespace {

class GFXDeviceOcclusionBoxesTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        device.GetCapsForUpdate().occlusionQueries = true;
        Matrix44 placed;
        placed.m[3][0] = 7.0f;  // the boxes are in world space: the model matrix must not apply
        device.SetModelMatrix(&placed, nullptr);
    }
    // n boxes of growing size along x, queries 100 + i.
    void Make(uint32_t n) {
        boxes.clear();
        queries.clear();
        for (uint32_t i = 0; i < n; ++i) {
            const float f = float(i);
            boxes.push_back(Box(Vector3(f, -1.0f, -2.0f - f), Vector3(f + 1.5f, 2.0f + f, 3.0f)));
            queries.push_back(100 + i);
        }
    }
    uint32_t DrawAll() {
        GLRecorder::ClearCalls();
        return device.DrawOcclusionBoxes(boxes.data(), queries.data(), uint32_t(boxes.size()));
    }
    Vector3 Position(uint32_t vertex) {
        const GFXVertexBuffer* vb = device.GetOcclusionBoxBuffer();
        Vector3 v;
        std::memcpy(&v, vb->GetSystemData() + vertex * vb->GetStride() + vb->GetOffset(GFXVertexBuffer::kPosition), 12);
        return v;
    }
    std::vector<Box> boxes;
    std::vector<uint32_t> queries;
};

TEST_F(GFXDeviceOcclusionBoxesTest, EachBoxInItsQueryWithOneStreamSetUp) {
    Make(3);
    ASSERT_EQ(DrawAll(), 3u);
    const double samples = GL_SAMPLES_PASSED_ARB;
    Calls expected;
    for (uint32_t i = 0; i < 3; ++i) {
        expected.push_back({"glBeginQueryARB", {samples, double(100 + i)}});
        expected.push_back({"glDrawArrays", {GL_TRIANGLE_STRIP, double(14 * i), 14}});
        expected.push_back({"glEndQueryARB", {samples}});
    }
    EXPECT_EQ(GLRecorder::CallsNamed({"glBeginQueryARB", "glDrawArrays", "glEndQueryARB"}), expected);
    EXPECT_EQ(GLRecorder::CallsNamed({"glVertexPointer"}).size(), 1u);
    EXPECT_TRUE(GLRecorder::CallsNamed({"glNormalPointer", "glTexCoordPointer", "glColorPointer"}).empty());
    // World space under the current view: the model matrix is the identity.
    const Calls loads = GLRecorder::CallsNamed({"glMultMatrixf"});
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back().args, Identity());

    // No writes, both faces, nothing blended, tested, fogged, lit or textured.
    EXPECT_EQ(context.depthWriteEnable, 0u);
    EXPECT_EQ(context.cullEnable, 0u);
    EXPECT_EQ(context.blendEnable, 0u);
    EXPECT_EQ(context.alphaTestEnable, 0u);
    EXPECT_EQ(context.fogEnable, 0u);
    EXPECT_EQ(context.lightingEnable, 0u);
    EXPECT_EQ(context.polygonOffsetEnable, 0u);
    EXPECT_EQ(context.fillMode, uint32_t(GFXDeviceContext::kFillSolid));
    EXPECT_EQ(context.stages[0].texture, 0u);
    EXPECT_EQ(context.vertexProgram, 0u);
    EXPECT_EQ(context.fragmentProgram, 0u);
}

TEST_F(GFXDeviceOcclusionBoxesTest, TheStripCoversTheBoxCorners) {
    Make(2);
    ASSERT_EQ(DrawAll(), 2u);
    for (uint32_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        // Every vertex is a corner, and all eight corners are used.
        std::set<std::tuple<float, float, float>> corners;
        for (uint32_t v = 0; v < 14; ++v) {
            const Vector3 p = Position(14 * b + v);
            EXPECT_TRUE(p.x == boxes[b].vMin.x || p.x == boxes[b].vMax.x) << v;
            EXPECT_TRUE(p.y == boxes[b].vMin.y || p.y == boxes[b].vMax.y) << v;
            EXPECT_TRUE(p.z == boxes[b].vMin.z || p.z == boxes[b].vMax.z) << v;
            corners.insert({p.x, p.y, p.z});
        }
        EXPECT_EQ(corners.size(), 8u);
    }
}

TEST_F(GFXDeviceOcclusionBoxesTest, MoreBoxesThanOneLockHolds) {
    const uint32_t perLock = GFXDevice::kOcclusionBoxesPerLock;
    Make(perLock + 3);
    ASSERT_EQ(DrawAll(), perLock + 3);
    const Calls begins = GLRecorder::CallsNamed({"glBeginQueryARB"});
    ASSERT_EQ(begins.size(), size_t(perLock + 3));
    for (uint32_t i = 0; i < begins.size(); ++i) EXPECT_EQ(begins[i].args[1], double(100 + i)) << i;
    // The second lock starts over at vertex 0 with the boxes after the first lock.
    const Calls draws = GLRecorder::CallsNamed({"glDrawArrays"});
    EXPECT_EQ(draws[perLock].args[1], 0.0);
    EXPECT_EQ(Position(0).x, boxes[perLock].vMin.x);
    EXPECT_EQ(GLRecorder::CallsNamed({"glVertexPointer"}).size(), 2u);
}

TEST_F(GFXDeviceOcclusionBoxesTest, WhatDrawsNothing) {
    Make(2);
    struct Case {
        const char* what;
        bool noContext, noBegin, empty;
    };
    const Case cases[] = {
        {"no current context", true, false, false},
        {"no query entries", false, true, false},
        {"no boxes", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto begin = glDriver.glBeginQueryARB;
        if (c.noContext) Tarvex::EngineCore::pCurrentGFXDeviceContext = nullptr;
        if (c.noBegin) glDriver.glBeginQueryARB = nullptr;
        GLRecorder::ClearCalls();
        EXPECT_EQ(device.DrawOcclusionBoxes(boxes.data(), queries.data(), c.empty ? 0 : 2), 0u);
        EXPECT_TRUE(GLRecorder::CallsNamed({"glBeginQueryARB", "glDrawArrays"}).empty());
        glDriver.glBeginQueryARB = begin;
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
    }
}

}  // namespace
