/*
 * Runs draw calls through a device context whose GL functions are recorded, and compares the
 * recorded calls with lists written out by hand. A test first sets streams, textures, programs or
 * parameters on the shared context, then clears the recorder so that setup leaves no trace, and
 * then draws or calls SetupShaders. Some tests compare the complete log, which also proves that no
 * extra call was sent; others filter it by name to look at one concern. The lists fix the order
 * too: arrays are bound and enabled, programs follow, then comes the draw, and the teardown runs
 * after it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXDeviceContextTestSupport.h"

using namespace TarvexTest;
using Tarvex::EngineCore::glDriver;
using C = GFXDeviceContext;

namespace {

// The recorder keeps call arguments as doubles, so a client pointer is compared by its numeric
// address. A double holds integers up to 2^53 exactly.
double DrawPtr(const void* p) { return double(reinterpret_cast<uintptr_t>(p)); }

// Three vertices of three floats, which is why the streams below use a stride of 12 bytes.
const float kPositions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// The three coordinate sets hold the same zeros; their distinct addresses are what tells them
// apart in the recorded glTexCoordPointer calls.
const float kFirstSet[6] = {};
const float kSecondSet[6] = {};
const float kLightMapSet[6] = {};

}  // namespace

// A stream in client memory needs buffer 0 bound before glVertexPointer, because GL would
// otherwise read the address as an offset into the bound buffer. Comparing the full log shows that
// no other array is touched.
TEST_F(GFXDeviceContextTest, PositionsOnlyDrawBindsAndUnbindsTheVertexArrayAlone) {
    context.SetStreamPointer(C::kStreamPosition, kPositions, 12, 0);
    GLRecorder::ClearCalls();
    context.DrawPrimitive(GL_TRIANGLES, 0, 3);
    const Calls expected = {
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glVertexPointer", {3, GL_FLOAT, 12, DrawPtr(kPositions)}},
        {"glEnableClientState", {GL_VERTEX_ARRAY}},
        {"glDrawArrays", {GL_TRIANGLES, 0, 3}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glDisableClientState", {GL_VERTEX_ARRAY}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
}

// Positions and normals share buffer 12 with a 32-byte stride, the normal starting 12 bytes in,
// right after the three position floats. The position array is set up last although its stream was
// set first, so the buffer bindings run 12, 13, 12. Buffer 0 comes back after the draw, just
// before the vertex array is disabled.
TEST_F(GFXDeviceContextTest, BufferStreamsPassTheirOffsetAsTheAddress) {
    context.SetStreamBuffer(C::kStreamPosition, 12, 32, 0);
    context.SetStreamBuffer(C::kStreamNormal, 12, 32, 12);
    context.SetStreamBuffer(C::kStreamColor, 13, 4, 0);
    GLRecorder::ClearCalls();
    context.DrawPrimitive(GL_TRIANGLE_STRIP, 2, 4);
    const Calls expected = {
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 12}},
        {"glNormalPointer", {GL_FLOAT, 32, 12}},
        {"glEnableClientState", {GL_NORMAL_ARRAY}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 13}},
        {"glColorPointer", {4, GL_UNSIGNED_BYTE, 4, 0}},
        {"glEnableClientState", {GL_COLOR_ARRAY}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 12}},
        {"glVertexPointer", {3, GL_FLOAT, 32, 0}},
        {"glEnableClientState", {GL_VERTEX_ARRAY}},
        {"glDrawArrays", {GL_TRIANGLE_STRIP, 2, 4}},
        {"glDisableClientState", {GL_NORMAL_ARRAY}},
        {"glDisableClientState", {GL_COLOR_ARRAY}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glDisableClientState", {GL_VERTEX_ARRAY}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
}

// Texture units are filled from unit 0 upwards until the first stage without a texture. A light
// map set takes unit 0 and pushes the ordinary sets up by one; without it the two sets alternate,
// so unit 2 gets the first set again.
TEST_F(GFXDeviceContextTest, TextureCoordinateSetsFollowTheTexturedStages) {
    struct Case {
        const char* label;
        bool lightMap;
        uint32_t texturedStages;  // bit s: stage s has a texture
        std::vector<const float*> units;  // the set each visited unit gets
    };
    // The masks read from bit 0: 0x7 textures stages 0 to 2, 0x5 stages 0 and 2, 0x6 stages 1 and
    // 2. In the last two, a textured stage behind the gap gets no coordinates.
    const Case cases[] = {
        {"lightmap and three stages", true, 0x7, {kLightMapSet, kFirstSet, kSecondSet}},
        {"three stages without the lightmap", false, 0x7, {kFirstSet, kSecondSet, kFirstSet}},
        {"stage 1 without a texture stops at unit 0", false, 0x5, {kFirstSet}},
        {"stage 0 without a texture binds no set", false, 0x6, {}},
    };
    // The fixture allows two units, too few for three textured stages. With four, the walk ends at
    // the untextured stage 3 and not at the unit limit.
    device.GetCapsForUpdate().maxTextureUnits = 4;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // The cases share one context. Without the reset, the light map stream of the first case
        // would still be set in the second, which expects none.
        context.Reset();
        context.SetStreamPointer(C::kStreamPosition, kPositions, 12, 0);
        context.SetStreamPointer(C::kStreamTexCoord0, kFirstSet, 8, 0);
        context.SetStreamPointer(C::kStreamTexCoord1, kSecondSet, 8, 0);
        if (k.lightMap) context.SetStreamPointer(C::kStreamLightMap, kLightMapSet, 8, 0);
        // Stage s gets texture name 10 + s, or 0 for no texture. Mask 0x5 gives the names 10, 0,
        // 12, 0.
        for (uint32_t s = 0; s < 4; ++s) context.SetStageTexture(s, (k.texturedStages >> s) & 1 ? 10 + s : 0, true, false);
        GLRecorder::ClearCalls();
        context.DrawPrimitive(GL_TRIANGLES, 0, 3);
        // Units are selected twice, once to set the pointer before the draw and once to disable
        // the array after it, both times in ascending order. Hence the complete setup list comes
        // before the close list.
        Calls setup, close;
        for (size_t u = 0; u < k.units.size(); ++u) {
            setup.push_back({"glClientActiveTextureARB", {double(GL_TEXTURE0 + u)}});
            setup.push_back({"glTexCoordPointer", {2, GL_FLOAT, 8, DrawPtr(k.units[u])}});
            close.push_back({"glClientActiveTextureARB", {double(GL_TEXTURE0 + u)}});
        }
        const Calls all = GLRecorder::CallsNamed({"glClientActiveTextureARB", "glTexCoordPointer"});
        EXPECT_EQ(all, Join({setup, close}));
        // One disable per coordinate unit, plus one for the vertex array: three units give four
        // calls.
        EXPECT_EQ(GLRecorder::CallsNamed({"glDisableClientState"}).size(), k.units.size() + 1);
    }
}

// The limits come from the fixture: 1000 for the vertex range and 3000 for the index count. A draw
// that fails one of the conditions falls back to glDrawElements and still happens.
TEST_F(GFXDeviceContextTest, RangedDrawOnlyForShortIndicesWithinTheDriverLimits) {
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    struct Case {
        const char* label;
        uint32_t count, type, minIndex, maxIndex;
        bool ranged;
    };
    // The range is measured as largest minus smallest index: 1005 - 5 = 1000 equals the limit and
    // passes, 1006 - 5 = 1001 does not. The count of 3001 is likewise one above its limit.
    const Case cases[] = {
        {"16-bit indices in range", 6, GL_UNSIGNED_SHORT, 0, 3, true},
        {"32-bit indices", 6, GL_UNSIGNED_INT, 0, 3, false},
        {"largest index not recorded", 6, GL_UNSIGNED_SHORT, 0, 0xFFFFFFFFu, false},
        {"more indices than the driver's limit", 3001, GL_UNSIGNED_SHORT, 0, 3, false},
        {"a vertex range wider than the limit", 6, GL_UNSIGNED_SHORT, 5, 1006, false},
        {"a vertex range just within the limit", 6, GL_UNSIGNED_SHORT, 5, 1005, true},
    };
    context.SetStreamPointer(C::kStreamPosition, kPositions, 12, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        GLRecorder::ClearCalls();
        context.DrawIndexedPrimitivePointer(GL_TRIANGLES, 4, k.count, k.type, kIndices, k.minIndex, k.maxIndex);
        // The second draw argument is a byte offset added to the index pointer, so 4 skips two
        // 16-bit indices.
        const double at = DrawPtr(kIndices) + 4;
        const Calls draws = GLRecorder::CallsNamed({"glDrawRangeElementsEXT", "glDrawElements"});
        if (k.ranged)
            EXPECT_EQ(draws, Calls({{"glDrawRangeElementsEXT", {GL_TRIANGLES, double(k.minIndex), double(k.maxIndex),
                                                               double(k.count), GL_UNSIGNED_SHORT, at}}}));
        else
            EXPECT_EQ(draws, Calls({{"glDrawElements", {GL_TRIANGLES, double(k.count), double(k.type), at}}}));
    }
}

// The element buffer is bound after the arrays are set up and released straight after the draw,
// before the arrays are torn down. With it bound, the index argument is a byte offset, here 0, and
// not an address.
TEST_F(GFXDeviceContextTest, IndexBufferDrawBindsTheElementBufferAroundTheDraw) {
    context.SetStreamBuffer(C::kStreamPosition, 12, 12, 0);
    GLRecorder::ClearCalls();
    context.DrawIndexedPrimitiveBuffer(GL_TRIANGLES, 0, 6, GL_UNSIGNED_INT, 21, 0, 3);
    const Calls expected = {
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 12}},
        {"glVertexPointer", {3, GL_FLOAT, 12, 0}},
        {"glEnableClientState", {GL_VERTEX_ARRAY}},
        {"glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, 21}},
        {"glDrawElements", {GL_TRIANGLES, 6, GL_UNSIGNED_INT, 0}},
        {"glBindBufferARB", {GL_ELEMENT_ARRAY_BUFFER_ARB, 0}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glDisableClientState", {GL_VERTEX_ARRAY}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
}

// Setting a parameter widens one pending range: 7 gives [7, 8), then 3 gives [3, 8). The upload
// sends that whole range in one call, five parameters of four floats.
TEST_F(GFXDeviceContextTest, ChangedProgramParametersUploadAsOneRange) {
    context.vertexProgram = 5;
    context.SetVertexParam(7, {7, 7, 7, 7});
    context.SetVertexParam(3, {3, 3, 3, 3});
    // Writing the array directly does not mark anything. These values reach GL because they lie
    // between the two marked parameters.
    for (uint32_t k = 4; k < 7; ++k) context.vertexParams[k] = {float(k), 0, 0, 0};
    GLRecorder::ClearCalls();
    context.SetupShaders();
    const Calls expected = {
        {"glEnable", {GL_VERTEX_PROGRAM_ARB}},
        {"glBindProgramARB", {GL_VERTEX_PROGRAM_ARB, 5}},
        {"glProgramLocalParameters4fvEXT",
         {GL_VERTEX_PROGRAM_ARB, 3, 5, 3, 3, 3, 3, 4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 7, 7, 7}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
    // The upload empties the range again: first returns to kNoParam and end to 0.
    EXPECT_EQ(context.vertexParamFirst, C::kNoParam);
    EXPECT_EQ(context.vertexParamEnd, 0u);

    // Nothing changed since: the next bind uploads nothing.
    GLRecorder::ClearCalls();
    context.SetupShaders();
    EXPECT_TRUE(GLRecorder::CallsNamed({"glProgramLocalParameters4fvEXT"}).empty());
}

TEST_F(GFXDeviceContextTest, WithoutBatchedParametersEachChangedParameterIsOneCall) {
    // A null entry point makes the context send the same range parameter by parameter.
    glDriver.glProgramLocalParameters4fvEXT = nullptr;
    context.fragmentProgram = 8;
    context.SetFragmentParam(3, {1, 2, 3, 4});
    context.SetFragmentParam(7, {5, 6, 7, 8});
    GLRecorder::ClearCalls();
    context.SetupShaders();
    const Calls uploads = GLRecorder::CallsNamed({"glProgramLocalParameter4fvARB"});
    ASSERT_EQ(uploads.size(), 5u);
    // Parameters 4 to 6 were never set but lie between 3 and 7, so they are sent too. The second
    // argument of each call is the parameter index.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(uploads[i].args[1], 3.0 + i);
    EXPECT_EQ(uploads[0].args, std::vector<double>({GL_FRAGMENT_PROGRAM_ARB, 3, 1, 2, 3, 4}));
}

// With no program bound there is nothing to upload to, so SetupShaders sends no call and the range
// [2, 3) stays pending for a later bind.
TEST_F(GFXDeviceContextTest, ParametersWaitForAProgramToBeBound) {
    context.SetVertexParam(2, {1, 1, 1, 1});
    GLRecorder::ClearCalls();
    context.SetupShaders();
    EXPECT_TRUE(GLRecorder::Calls().empty());
    EXPECT_EQ(context.vertexParamFirst, 2u);
    EXPECT_EQ(context.vertexParamEnd, 3u);
}

// The program is enabled and bound after the arrays, and unbound and disabled before they are torn
// down. The full comparison also shows that no vertex program call is made.
TEST_F(GFXDeviceContextTest, FragmentProgramWithoutVertexProgramBindsItAlone) {
    context.SetStreamPointer(C::kStreamPosition, kPositions, 12, 0);
    context.fragmentProgram = 9;
    GLRecorder::ClearCalls();
    context.DrawPrimitive(GL_QUADS, 0, 4);
    const Calls expected = {
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glVertexPointer", {3, GL_FLOAT, 12, DrawPtr(kPositions)}},
        {"glEnableClientState", {GL_VERTEX_ARRAY}},
        {"glEnable", {GL_FRAGMENT_PROGRAM_ARB}},
        {"glBindProgramARB", {GL_FRAGMENT_PROGRAM_ARB, 9}},
        {"glDrawArrays", {GL_QUADS, 0, 4}},
        {"glBindProgramARB", {GL_FRAGMENT_PROGRAM_ARB, 0}},
        {"glDisable", {GL_FRAGMENT_PROGRAM_ARB}},
        {"glBindBufferARB", {GL_ARRAY_BUFFER_ARB, 0}},
        {"glDisableClientState", {GL_VERTEX_ARRAY}},
    };
    EXPECT_EQ(GLRecorder::Calls(), expected);
}

// Weights use attribute 1, tangents 6 and indices 5, set up and disabled in that order. Weights
// are normalized, so byte 255 reads as 1.0; indices are not, so byte 3 stays 3.
TEST_F(GFXDeviceContextTest, SkinningAndTangentStreamsUseGenericAttributes) {
    static const uint8_t kBytes[16] = {};
    static const float kTangents[16] = {};
    context.SetStreamPointer(C::kStreamWeights, kBytes, 4, 0);
    context.SetStreamPointer(C::kStreamIndices, kBytes, 4, 0);
    context.SetStreamPointer(C::kStreamTangent, kTangents, 16, 0);
    GLRecorder::ClearCalls();
    context.DrawPrimitive(GL_TRIANGLES, 0, 3);
    const Calls attributes = GLRecorder::CallsNamed(
        {"glVertexAttribPointerARB", "glEnableVertexAttribArrayARB", "glDisableVertexAttribArrayARB"});
    const Calls expected = {
        {"glVertexAttribPointerARB", {1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 4, DrawPtr(kBytes)}},
        {"glEnableVertexAttribArrayARB", {1}},
        {"glVertexAttribPointerARB", {6, 4, GL_FLOAT, GL_FALSE, 16, DrawPtr(kTangents)}},
        {"glEnableVertexAttribArrayARB", {6}},
        {"glVertexAttribPointerARB", {5, 4, GL_UNSIGNED_BYTE, GL_FALSE, 4, DrawPtr(kBytes)}},
        {"glEnableVertexAttribArrayARB", {5}},
        {"glDisableVertexAttribArrayARB", {1}},
        {"glDisableVertexAttribArrayARB", {6}},
        {"glDisableVertexAttribArrayARB", {5}},
    };
    EXPECT_EQ(attributes, expected);
}
