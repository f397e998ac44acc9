// The debug grid and points through the recording GL table: which segments
// are drawn in which colour, the ground plane, point lists of any stride, and
// the cache left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EngineCore/LowLevel/Core/Vector3.h"
#include "GFXDeviceContextTestSupport.h"

using namespace TarvexTest;
using Tarvex::EngineCore::Vector3;
using C = GFXDeviceContext;

namespace {

// Checks debug drawing by the GL calls it leaves in the recorder, not by pixels. The grid test
// turns the recorded colour and vertex calls back into coloured segments, then judges each one by
// its place in the list, so the order in which the grid is drawn is part of what is tested. The
// point test compares the recorded calls directly. Both then look at the context's cached state,
// and each case clears the recorder before it draws.
struct DebugSegment {
    double color[4];
    double a[3], b[3];
};

// The lines of the last grid: each pair of vertices with the colour sent
// before it.
std::vector<DebugSegment> GridSegments() {
    std::vector<DebugSegment> out;
    // Kept across segments, because a GL colour stays current until the next glColor4f: several
    // lines may follow one colour call.
    double color[4] = {};
    std::vector<GLCall> vertices;
    for (const GLCall& c : GLRecorder::CallsNamed({"glColor4f", "glVertex3f"})) {
        if (c.name == "glColor4f") {
            for (int k = 0; k < 4; ++k) color[k] = c.args[k];
            continue;
        }
        vertices.push_back(c);
        if (vertices.size() == 2) {
            DebugSegment s;
            for (int k = 0; k < 4; ++k) s.color[k] = color[k];
            for (int k = 0; k < 3; ++k) s.a[k] = vertices[0].args[k], s.b[k] = vertices[1].args[k];
            out.push_back(s);
            vertices.clear();
        }
    }
    return out;
}

// The colour channels get a tolerance because the recorded values may have passed through float.
// It is far smaller than the gap between the two greys, 76/255 = 0.298 and 102/255 = 0.4. Alpha
// must be exactly 1.
bool IsColor(const DebugSegment& s, double r, double g, double b) {
    return std::fabs(s.color[0] - r) < 1e-6 && std::fabs(s.color[1] - g) < 1e-6 && std::fabs(s.color[2] - b) < 1e-6 &&
           s.color[3] == 1.0;
}
constexpr double kMajor = 0x4C / 255.0, kMinor = 0x66 / 255.0;

class GFXDeviceDebugDrawTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        // Gives stage 1 a texture, so that finding 0 there after the first grid shows that the
        // grid took it off.
        context.SetStageTexture(1, 42, false, false);
        context.ApplyChanges();
        GLRecorder::ClearCalls();
    }
};

TEST_F(GFXDeviceDebugDrawTest, GridLinesAxesAndColours) {
    struct Case {
        uint32_t lines;
        bool colouredAxes;
        size_t segments;
    };
    // Each distance from the origin gives eight segments. The axes add four, or five when
    // coloured, so 25 lines make 205 or 204. Zero lines leave the axes alone, and 25 lines pass
    // the major lines at 10 and 20.
    for (const Case& c : {Case{0, true, 5}, Case{0, false, 4}, Case{25, true, 25 * 8 + 5}, Case{25, false, 25 * 8 + 4}}) {
        GLRecorder::ClearCalls();
        ASSERT_TRUE(device.DrawGrid(2.0f, c.lines, c.colouredAxes));
        // The whole grid has to go out in one glBegin, whatever the number of lines and colours.
        EXPECT_EQ(GLRecorder::CallsNamed({"glBegin"}), Calls({{"glBegin", {GL_LINES}}}));
        const std::vector<DebugSegment> segments = GridSegments();
        ASSERT_EQ(segments.size(), c.segments) << c.lines;
        const double extent = c.lines * 2.0;
        int offPlane = 0;
        for (size_t i = 0; i < segments.size(); ++i) {
            const DebugSegment& s = segments[i];
            offPlane += s.a[1] != 0 || s.b[1] != 0;
            if (i < c.lines * 8) {
                const uint32_t j = uint32_t(i / 8) + 1;
                const double d = j * 2.0;
                EXPECT_TRUE(IsColor(s, j % 10 == 0 ? kMajor : kMinor, j % 10 == 0 ? kMajor : kMinor,
                                    j % 10 == 0 ? kMajor : kMinor))
                    << "line " << j;
                // Every line runs from an axis to the edge at distance d.
                EXPECT_TRUE((std::fabs(s.a[0]) == d && std::fabs(s.b[0]) == d && s.a[2] == 0 &&
                             std::fabs(s.b[2]) == extent) ||
                            (std::fabs(s.a[2]) == d && std::fabs(s.b[2]) == d && s.a[0] == 0 &&
                             std::fabs(s.b[0]) == extent))
                    << "line " << j;
            } else {
                // The axes: never in the minor colour, all from the origin.
                EXPECT_FALSE(IsColor(s, kMinor, kMinor, kMinor));
                EXPECT_EQ(s.a[0] + s.a[1] + s.a[2], 0.0);
            }
        }
        // Only the Y axis leaves the plane (and has no length without lines).
        EXPECT_EQ(offPlane, c.colouredAxes && c.lines > 0 ? 1 : 0) << c.lines;
        if (c.colouredAxes) {
            const size_t axes = c.lines * 8;
            EXPECT_TRUE(IsColor(segments[axes + 2], 1, 0, 0));
            EXPECT_TRUE(IsColor(segments[axes + 3], 0, 1, 0));
            EXPECT_EQ(segments[axes + 3].b[1], extent);
            EXPECT_TRUE(IsColor(segments[axes + 4], 0, 0, 1));
        }
        // The cache learns that glColor4f changed the current colour.
        EXPECT_EQ(context.currentColor.GetValue(), 0u);
        EXPECT_NE(context.dirtyStates & C::kDirtyCurrentColor, 0u);
        EXPECT_EQ(context.colorMaterialEnable, 1u);
        EXPECT_EQ(context.stages[1].texture, 0u);
        // Sends the pending state before the next case, so that the dirty bit checked there comes
        // from that case's own grid.
        context.ApplyChanges();
    }
}

TEST_F(GFXDeviceDebugDrawTest, PointsOfAnyStride) {
    const Vector3 packed[3] = {Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9)};
    // Sixteen bytes a point. If the stride were ignored and 12 used, the second point would take
    // the tag's bits as its x.
    struct Padded {
        float xyz[3];
        uint32_t tag;
    };
    const Padded padded[2] = {{{1, 1, 1}, 7}, {{2, 2, 2}, 7}};
    struct Case {
        const void* points;
        uint32_t count, stride;
        std::vector<std::vector<double>> vertices;
    };
    const Case cases[] = {
        {packed, 3, 12, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {padded, 2, sizeof(Padded), {{1, 1, 1}, {2, 2, 2}}},
        {packed, 0, 12, {}},
    };
    for (const Case& c : cases) {
        GLRecorder::ClearCalls();
        ASSERT_TRUE(device.DrawPoints(c.points, c.count, c.stride, GFXColor(255, 0, 255, 255), 5));
        // The size is set before glBegin and put back to 1 after glEnd, as GL allows no
        // glPointSize between the two. A count of 0 still makes the empty begin and end pair.
        Calls expected = {{"glPointSize", {5}}, {"glBegin", {GL_POINTS}}};
        for (const auto& v : c.vertices) expected.push_back({"glVertex3f", v});
        expected.push_back({"glEnd"});
        expected.push_back({"glPointSize", {1}});
        EXPECT_EQ(GLRecorder::CallsNamed({"glPointSize", "glBegin", "glVertex3f", "glEnd"}), expected) << c.count;
        // Red is the highest byte and alpha the lowest, so (255, 0, 255, 255) reads 0xFF00FFFF.
        EXPECT_EQ(context.currentColor.GetValue(), 0xFF00FFFFu);
        EXPECT_EQ(context.depthTestEnable, 1u);
        EXPECT_EQ(context.lightingEnable, 0u);
        EXPECT_EQ(context.blendEnable, 0u);
    }
}

}  // namespace
