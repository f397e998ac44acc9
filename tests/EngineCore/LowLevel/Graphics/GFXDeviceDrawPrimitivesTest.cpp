// The final call of every draw, on the recording GL table: which GL draw the
// bound sources, the primitive type and the dynamic batches make, and the
// draws that are skipped with a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Graphics/RecordingHardwareObjects.h"
#include "Support/LogLines.h"

using namespace TarvexTest;
using Tarvex::EngineCore::GFXHardwareObjects;
using Tarvex::EngineCore::GFXIndexBuffer;
using Tarvex::EngineCore::GFXVertexBuffer;
using Tarvex::Testing::LogLines;

namespace {

// Sets vertex and index sources, a primitive type and batch ranges on the device, then compares
// the GL draw calls that come out. The fixture owns one buffer of ten vertices and at most one
// index buffer, and the expected ranges and refusals are built around that ten. Tests change the
// device first and then call Draws(), which returns just the draw calls of that one draw. Captured
// log lines tell a draw skipped with a warning from one skipped in silence.
constexpr uint8_t kPositionFormat = 1;  // positions only

class DrawPrimitivesTest : public GFXDeviceContextTest {
protected:
    void SetUp() override {
        GFXDeviceContextTest::SetUp();
        Tarvex::EngineCore::pCurrentGFXDeviceContext = &context;
        // A failure here skips the test body but still runs TearDown, which is why the buffers are
        // checked for null there.
        ASSERT_TRUE(GFXVertexBuffer::Create(kPositionFormat, 1, 10, &vertices));
        device.SetVertexSource(vertices);
    }
    void TearDown() override {
        // The device lets go of both sources before they are released, so that it is not left
        // pointing at a freed buffer.
        device.SetVertexSource(nullptr);
        device.SetIndexSource(nullptr);
        if (vertices) vertices->Release();
        if (indices) indices->Release();
        GFXHardwareObjects::SetCurrent(nullptr);
        GFXDeviceContextTest::TearDown();
    }
    // The indices {values} of `size` bytes each, static (recomputed range).
    void MakeIndices(uint8_t size, std::initializer_list<uint32_t> values) {
        if (indices) indices->Release();
        ASSERT_TRUE(GFXIndexBuffer::Create(size, GFXIndexBuffer::kUsageStatic, uint32_t(values.size()), &indices));
        // A size such as 1 still gets a buffer and becomes the index source, but nothing is
        // written to it. The refusal under test belongs to the draw, not to the creation.
        if (size == 2 || size == 4) {
            ASSERT_TRUE(indices->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone));
            uint32_t i = 0;
            for (uint32_t v : values) {
                if (size == 2)
                    reinterpret_cast<uint16_t*>(indices->GetLockedData())[i++] = uint16_t(v);
                else
                    reinterpret_cast<uint32_t*>(indices->GetLockedData())[i++] = v;
            }
            // The index range comes from the written values once the lock ends: {5, 3, 9} gives 3
            // to 9, which the range draw then passes to GL.
            indices->Unlock();
        }
        device.SetIndexSource(indices);
    }
    // Clears the recorder first, so the result holds this draw alone. State and bind calls are
    // filtered out of the result but stay recorded, and a test can still ask for them afterwards.
    // An empty result means that nothing was drawn.
    Calls Draws() {
        GLRecorder::ClearCalls();
        device.DrawPrimitives();
        return GLRecorder::CallsNamed({"glDrawArrays", "glDrawElements", "glDrawRangeElementsEXT"});
    }

    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    LogLines log;
};

// Recorded arguments are doubles, so an address must be converted the same way before it can be
// compared.
double PrimitivePtr(const void* p) { return double(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

TEST_F(DrawPrimitivesTest, NonIndexedDrawsTakeTheFirstActiveBatch) {
    struct Case {
        const char* name;
        uint32_t type;
        std::function<void(GFXDevice&)> set;
        Calls expected;
    };
    // A batch is given as first vertex and end, with the end not included: 4 to 8 becomes first 4,
    // count 4. Without an active batch the draw covers all ten vertices.
    const std::vector<Case> cases = {
        {"whole used range", 0, [](GFXDevice&) {}, {{"glDrawArrays", {GL_TRIANGLES, 0, 10}}}},
        {"strip", 1, [](GFXDevice&) {}, {{"glDrawArrays", {GL_TRIANGLE_STRIP, 0, 10}}}},
        {"fan", 2, [](GFXDevice&) {}, {{"glDrawArrays", {GL_TRIANGLE_FAN, 0, 10}}}},
        {"lines", 3, [](GFXDevice&) {}, {{"glDrawArrays", {GL_LINES, 0, 10}}}},
        {"line strip", 4, [](GFXDevice&) {}, {{"glDrawArrays", {GL_LINE_STRIP, 0, 10}}}},
        {"quads", 5, [](GFXDevice&) {}, {{"glDrawArrays", {GL_QUADS, 0, 10}}}},
        {"particle batch, exactly its range", 5,
         [](GFXDevice& d) { d.SetBatch(GFXDevice::kBatchParticle, true, 4, 8); },
         {{"glDrawArrays", {GL_QUADS, 4, 4}}}},
        {"2D batch before the particle one", 0,
         [](GFXDevice& d) {
             // The particle batch is set first and the 2D one still wins, so the choice follows
             // the batches' fixed order and not the order of the calls. 1 to 4 gives three
             // vertices from 1.
             d.SetBatch(GFXDevice::kBatchParticle, true, 4, 8);
             d.SetBatch(GFXDevice::kBatch2D, true, 1, 4);
         },
         {{"glDrawArrays", {GL_TRIANGLES, 1, 3}}}},
        {"effect pass draws the 2D range", 1,
         [](GFXDevice& d) {
             // The batch is left inactive on purpose: in effect mode its range, 6 to 10, is drawn
             // all the same.
             d.SetBatch(GFXDevice::kBatch2D, false, 6, 10);
             d.SetSfxMode(true);
         },
         {{"glDrawArrays", {GL_TRIANGLE_STRIP, 6, 4}}}},
        {"curve batch", 4, [](GFXDevice& d) { d.SetBatch(GFXDevice::kBatchCurve, true, 0, 2); },
         {{"glDrawArrays", {GL_LINE_STRIP, 0, 2}}}},
        {"an inactive batch is ignored", 0, [](GFXDevice& d) { d.SetBatch(GFXDevice::kBatchGrass, false, 3, 5); },
         {{"glDrawArrays", {GL_TRIANGLES, 0, 10}}}},
        {"an empty batch draws nothing", 0, [](GFXDevice& d) { d.SetBatch(GFXDevice::kBatchTrail, true, 5, 5); },
         {}},
    };
    for (const Case& c : cases) {
        // The first active batch wins, so one left over from an earlier case could hide the batch
        // this case sets. Effect mode is reset for the same reason, and the case's own changes
        // come last.
        for (uint32_t b = 0; b < GFXDevice::kBatchCount; ++b) device.SetBatch(b, false, 0, 0);
        device.SetSfxMode(false);
        device.SetPrimitiveType(c.type);
        c.set(device);
        EXPECT_EQ(Draws(), c.expected) << c.name;
    }
    // Covers the log of all the cases together, including the empty batch: 5 to 5 is skipped
    // without a warning, unlike a batch that ends before it starts.
    for (const std::string& line : LogLines::Lines()) EXPECT_EQ(line.find("Draw skipped"), std::string::npos) << line;
}

TEST_F(DrawPrimitivesTest, IndexedDrawsUseTheDeviceBufferOrTheSystemCopy) {
    // System copy: drawn from its address, with its range.
    MakeIndices(2, {5, 3, 9});
    Calls draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], GLCall("glDrawRangeElementsEXT",
                               {GL_TRIANGLES, 3, 9, 3, GL_UNSIGNED_SHORT, PrimitivePtr(indices->GetSystemData())}));

    // Device buffer: drawn from offset 0 of the bound element buffer.
    Tarvex::EngineCore::Testing::RecordingHardwareObjects hardware;
    // Set before the indices are made, because the new buffer has to get its device handle from
    // these hardware objects.
    GFXHardwareObjects::SetCurrent(&hardware);
    MakeIndices(4, {0, 1, 2, 2, 1, 3});
    ASSERT_NE(indices->GetDeviceHandle(), 0u);
    draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], GLCall("glDrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_INT, 0}));
    const Calls binds = GLRecorder::CallsNamed({"glBindBufferARB"});
    // Offset 0 means the start of the buffer only while that buffer is bound. The bind is searched
    // for among all those of the draw, since other buffers may be bound too.
    EXPECT_NE(std::find(binds.begin(), binds.end(),
                        GLCall("glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, double(indices->GetDeviceHandle())})),
              binds.end());
}

TEST_F(DrawPrimitivesTest, RefusedDrawsWarnAndDrawNothing) {
    struct Case {
        const char* name;
        std::function<void()> set;
        const char* warning;  // null: nothing logged
    };
    // Each case spoils one thing in a setup that would otherwise draw. The limits are tight: with
    // ten vertices index 9 is the last valid one, so 10 is refused, and a batch may end at 10 but
    // not at 12.
    const std::vector<Case> cases = {
        {"primitive type 6", [this] { device.SetPrimitiveType(6); },
         "Unsupported Primitive Type"},
        {"index size 1", [this] { MakeIndices(1, {0, 1, 2}); }, "Bad Index Size"},
        {"no vertex source", [this] { device.SetVertexSource(nullptr); }, nullptr},
        {"a vertex range past the source", [this] {
             device.SetBatch(GFXDevice::kBatchParticle, true, 8, 12);
         }, "Draw skipped: vertices 8 to 12 past the 10 of their source"},
        {"a batch ending before it starts", [this] {
             // The bounds are unsigned, so a plain 2 - 8 would wrap to a count of 4294967290.
             device.SetBatch(GFXDevice::kBatchGrass, true, 8, 2);
         }, "Draw skipped"},
        {"an index at the vertex count", [this] { MakeIndices(2, {0, 10, 1}); },
         "Draw skipped: index 10 past the 10 vertices of its source"},
    };
    for (const Case& c : cases) {
        // Puts back the source, type and batches that the case before may have changed, so that
        // each refusal has a single cause.
        device.SetVertexSource(vertices);
        device.SetIndexSource(nullptr);
        device.SetPrimitiveType(0);
        for (uint32_t b = 0; b < GFXDevice::kBatchCount; ++b) device.SetBatch(b, false, 0, 0);
        c.set();
        // Cleared after the setup, so that a line logged while making buffers is not counted as
        // the draw's warning.
        LogLines::Clear();
        EXPECT_EQ(Draws(), Calls()) << c.name;
        // One warning a draw is expected, no more. A missing vertex source must log nothing at
        // all.
        if (c.warning)
            EXPECT_EQ(LogLines::Count(c.warning), 1) << c.name;
        else
            EXPECT_EQ(LogLines::Lines().size(), 0u) << c.name;
    }
    // A dynamic buffer whose range was never recomputed draws (largest index unknown).
    Tarvex::EngineCore::GFXIndexBuffer* dynamic = nullptr;
    // Never locked, so no index range is known. The check against the vertex count must let it
    // through and not treat the unknown maximum as too large.
    ASSERT_TRUE(GFXIndexBuffer::Create(2, GFXIndexBuffer::kUsageDynamic, 3, &dynamic));
    device.SetIndexSource(dynamic);
    device.SetPrimitiveType(0);
    EXPECT_EQ(Draws().size(), 1u);
    device.SetIndexSource(nullptr);
    dynamic->Release();
}
