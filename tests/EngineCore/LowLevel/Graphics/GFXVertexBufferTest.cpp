// Vertex buffers against the recording device: the format table, locks and what
// they upload, resizing, the record (fixtures written by
// tests/data/vertexbuffer/make_records.py) and the vertex processing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;
using VB = GFXVertexBuffer;

// Holds one buffer reference for a scope, either sized at once or empty and ready for Load.
// Release is skipped if creation left the pointer null.
struct VertexBufferHolder {
    VB* b = nullptr;
    VertexBufferHolder(uint8_t format, uint32_t count, uint8_t usage = 0) {
        EXPECT_TRUE(VB::Create(format, usage, count, &b));
    }
    VertexBufferHolder() { EXPECT_TRUE(VB::CreateEmpty(&b)); }
    ~VertexBufferHolder() {
        if (b) b->Release();
    }
    VB* operator->() { return b; }
};

// Reads a whole record in binary mode. A missing file gives an empty vector and no error, so tests
// that expect a refusal check for emptiness first; otherwise a lost fixture would pass as a
// damaged one.
std::vector<uint8_t> Fixture(const char* name) {
    std::ifstream in(std::string(TVX_SOURCE_DIR) + "/tests/data/vertexbuffer/" + name,
                     std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An offset of -1 marks a component the format lacks. Format 2 adds up as 12 + 12 + 8 + 4 + 4 =
// 40. Columns follow the component order and not the memory order: in format 6 the colour at 12
// comes before uv0 at 16.
TEST(GFXVertexBufferFormats, StridesAndOffsets) {
    // stride, then position, normal, uv0, uv1, uv2, colour, weights, joints, tangent
    const int table[16][10] = {
        {0, -1, -1, -1, -1, -1, -1, -1, -1, -1},  {32, 0, 12, 24, -1, -1, -1, -1, -1, -1},
        {40, 0, 12, 24, -1, -1, -1, 32, 36, -1},  {4, -1, -1, -1, -1, -1, 0, -1, -1, -1},
        {16, -1, -1, -1, -1, -1, -1, -1, -1, 0},  {16, 0, -1, -1, -1, -1, 12, -1, -1, -1},
        {24, 0, -1, 16, -1, -1, 12, -1, -1, -1},  {8, -1, -1, 0, -1, -1, -1, -1, -1, -1},
        {44, 0, 12, 28, 36, -1, 24, -1, -1, -1},  {40, 0, 12, 24, 32, -1, -1, -1, -1, -1},
        {48, 0, 12, 24, 32, -1, -1, 40, 44, -1},  {52, 0, 12, 28, 36, 44, 24, -1, -1, -1},
        {44, 0, 12, 28, -1, -1, 24, 36, 40, -1},  {52, 0, 12, 28, 36, -1, 24, 44, 48, -1},
        {60, 0, 12, 28, 36, 44, 24, 52, 56, -1},  {36, 0, 12, 28, -1, -1, 24, -1, -1, -1},
    };
    RecordingHardwareObjects device;
    for (int f = 0; f <= 16; ++f) {
        SCOPED_TRACE(testing::Message() << "format " << f);
        // Format 16 lies past the last entry and is expected to behave like format 0, with no
        // stride and no components.
        const int* row = table[f < 16 ? f : 0];
        VertexBufferHolder buf(uint8_t(f), 10);
        EXPECT_EQ(buf->GetStride(), row[0]);
        // Column 0 holds the stride, hence the shift by one.
        for (int c = 0; c < VB::kComponentCount; ++c)
            EXPECT_EQ(buf->GetOffset(VB::Component(c)), row[c + 1]) << "component " << c;
        EXPECT_EQ(buf->GetVertexCount(), 10u);
        EXPECT_EQ(buf->GetUsedVertexCount(), 10u);
        // With a stride of 0 there are no bytes to hold, so no system copy exists, yet the vertex
        // count given at creation is still reported.
        if (row[0] == 0) {
            EXPECT_EQ(buf->GetSystemData(), nullptr);
            continue;
        }
        // A new buffer must start zero-filled; the flip test further down relies on this for the
        // formats it leaves alone.
        const std::vector<uint8_t> zeros(size_t(row[0]) * 10, 0);
        EXPECT_EQ(std::memcmp(buf->GetSystemData(), zeros.data(), zeros.size()), 0);
        EXPECT_EQ(device.calls.back().name, "CreateVertexBuffer");
        EXPECT_EQ(device.calls.back().size, uint32_t(row[0]) * 10);
    }
    EXPECT_TRUE(device.live.empty());
}

// The system copy is edited between Lock and Unlock, and Unlock sends just the locked bytes.
// Format 14 has a stride of 60, so 4 vertices from vertex 4 make an upload of 240 bytes at offset
// 240.
TEST(GFXVertexBufferLock, UploadsExactlyTheLockedRange) {
    RecordingHardwareObjects device;
    VertexBufferHolder buf(14, 10);
    const uint32_t s = buf->GetStride();
    device.calls.clear();

    ASSERT_TRUE(buf->Lock(VB::kLockWrite, 4, 4, VB::kLockOptionNoOverwrite));
    EXPECT_EQ(buf->GetLockedData(), buf->GetSystemData() + 4 * s);
    std::memset(buf->GetLockedData(), 0xAB, 4 * s);
    EXPECT_TRUE(buf->Unlock());
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].offset, 4 * s);
    EXPECT_EQ(device.calls[0].size, 4 * s);
    EXPECT_EQ(device.calls[0].option, VB::kLockOptionNoOverwrite);
    EXPECT_EQ(device.calls[0].bytes, std::vector<uint8_t>(4 * s, 0xAB));
    EXPECT_FALSE(buf->IsLocked());

    device.calls.clear();
    // First 0 with count 0 locks the whole buffer, 600 bytes here. Unlock returns whether
    // something was uploaded, so false is the normal answer after a read lock.
    ASSERT_TRUE(buf->Lock(VB::kLockRead, 0, 0, 0));
    EXPECT_EQ(buf->GetLockedSize(), 10 * s);
    EXPECT_FALSE(buf->Unlock());
    EXPECT_TRUE(device.calls.empty());

    // Past the end: refused, nothing handed out.
    RecordedLog log;
    // 8 + 3 = 11 goes past the 10 vertices.
    EXPECT_FALSE(buf->Lock(VB::kLockWrite, 8, 3, 0));
    EXPECT_EQ(buf->GetLockedData(), nullptr);
    // In 32 bits this sum wraps round to 1, which would look like a valid end. The range check
    // must not rely on the plain sum.
    EXPECT_FALSE(buf->Lock(VB::kLockWrite, 0xFFFFFFFFu, 2, 0));
    // A count of 0 means the whole buffer only when it starts at vertex 0.
    EXPECT_FALSE(buf->Lock(VB::kLockWrite, 1, 0, 0));
    // The message belongs to buffers with no vertices. Range errors must not produce it, and the
    // same log is used again below to see it appear.
    EXPECT_FALSE(log.Contains("Locking an empty vertex buffer"));

    VertexBufferHolder empty(1, 0);
    EXPECT_FALSE(empty->Lock(VB::kLockWrite, 0, 0, 0));
    EXPECT_TRUE(log.Contains("Locking an empty vertex buffer"));
}

// When the device gives no buffer, the handle is 0 but locking still works on the system copy.
// Unlock returns false because nothing was uploaded, and the write is kept.
TEST(GFXVertexBufferLock, WithoutDeviceBufferWorksFromTheSystemCopy) {
    RecordingHardwareObjects device;
    device.refuseVertexBuffers = true;
    VertexBufferHolder buf(5, 3, VB::kUsageDynamic);
    EXPECT_EQ(buf->GetDeviceHandle(), 0u);
    ASSERT_TRUE(buf->Lock(VB::kLockWrite, 0, 0, 0));
    buf->GetLockedData()[0] = 7;
    EXPECT_FALSE(buf->Unlock());
    EXPECT_EQ(buf->GetSystemData()[0], 7);
    EXPECT_TRUE(device.calls.empty());
}

// Format 7 has a stride of 8, so shrinking to 4 vertices keeps 32 bytes. Growing back to 10 must
// give zeros from byte 32 on, and not the values that were there before the shrink.
TEST(GFXVertexBufferResize, KeepsLeadingVerticesAndZeroFills) {
    RecordingHardwareObjects device;
    VertexBufferHolder buf(7, 10);
    ASSERT_TRUE(buf->Lock(VB::kLockWrite, 0, 0, 0));
    // Values run from 1 to 80, so none of the written bytes is 0 and cleared bytes can be told
    // from kept ones.
    for (uint32_t i = 0; i < 80; ++i) buf->GetLockedData()[i] = uint8_t(i + 1);
    buf->Unlock();
    ASSERT_TRUE(buf->Resize(4));
    ASSERT_TRUE(buf->Resize(10));
    EXPECT_EQ(buf->GetVertexCount(), 10u);
    EXPECT_EQ(buf->GetUsedVertexCount(), 10u);
    for (uint32_t i = 0; i < 80; ++i) EXPECT_EQ(buf->GetSystemData()[i], i < 32 ? i + 1 : 0) << i;
    // The device copy was written with the same bytes.
    EXPECT_EQ(device.calls.back().name, "UpdateVertexBuffer");
    // The update covers all 80 bytes, kept and cleared alike, so the device copy does not depend
    // on what the resized buffer held.
    EXPECT_EQ(device.calls.back().size, 80u);
    EXPECT_EQ(std::memcmp(device.calls.back().bytes.data(), buf->GetSystemData(), 80), 0);
    // Resizing to 0 is a valid request that gives up both the system copy and the device buffer.
    ASSERT_TRUE(buf->Resize(0));
    EXPECT_EQ(buf->GetSystemData(), nullptr);
    EXPECT_EQ(buf->GetVertexCount(), 0u);
    EXPECT_EQ(device.live.size(), 0u);
}

// ---------------------------------------------------------------- records

std::vector<uint8_t> SaveToBytes(VB* buf, bool* ok) {
    File out;
    EXPECT_TRUE(out.OpenForSaveInMemory(true));
    *ok = buf->Save(out);
    // The stream belongs to the file, so its bytes are copied out before Close.
    const Buffer& s = out.GetStream();
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetSize());
    out.Close();
    return bytes;
}

// Returns false both when the memory file can't be opened and when Load refuses the record.
bool LoadFromBytes(VB* buf, const std::vector<uint8_t>& bytes) {
    File in;
    if (!in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true)) return false;
    return buf->Load(in);
}

// Loads a stored record and saves it again; the output must equal the input byte for byte. This
// ties the writer to the stored layout, so a change made to both Save and Load alike would still
// be caught.
TEST(GFXVertexBufferRecord, EveryFormatRoundTrips) {
    RecordingHardwareObjects device;
    for (int f = 1; f <= 15; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "format%02d.bin", f);
        SCOPED_TRACE(name);
        const std::vector<uint8_t> record = Fixture(name);
        ASSERT_FALSE(record.empty());
        // Starts empty, so the format, count and weight limit checked below can only have come
        // from the record.
        VertexBufferHolder buf;
        ASSERT_TRUE(LoadFromBytes(buf.b, record));
        EXPECT_EQ(buf->GetVertexFormat(), f);
        EXPECT_EQ(buf->GetVertexCount(), 3u);
        EXPECT_EQ(buf->GetUsedVertexCount(), 3u);
        if (VB::IsSkinnedFormat(uint8_t(f))) EXPECT_EQ(buf->GetSkinningMaxWeights(), 3);
        bool ok = false;
        EXPECT_EQ(SaveToBytes(buf.b, &ok), record);
        EXPECT_TRUE(ok);
    }
}

TEST(GFXVertexBufferRecord, OlderFormsAndEmptyBuffers) {
    RecordingHardwareObjects device;
    {
        VertexBufferHolder buf;
        // In the format table a stride of 4 belongs to format 3 alone, which holds a single colour
        // at offset 0.
        ASSERT_TRUE(LoadFromBytes(buf.b, Fixture("old_stride4.bin")));
        EXPECT_EQ(buf->GetVertexFormat(), 3);
        EXPECT_EQ(buf->GetStride(), 4);
        EXPECT_EQ(buf->GetOffset(VB::kColor), 0);
    }
    {
        VertexBufferHolder buf;
        ASSERT_TRUE(LoadFromBytes(buf.b, Fixture("old_format1.bin")));
        EXPECT_EQ(buf->GetVertexFormat(), 1);
        EXPECT_EQ(buf->GetVertexCount(), 2u);
    }
    {
        // An empty buffer saves as a record of 0 vertices that loads back.
        VertexBufferHolder buf(1, 0);
        bool ok = false;
        const std::vector<uint8_t> bytes = SaveToBytes(buf.b, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(bytes, Fixture("empty.bin"));
        VertexBufferHolder back;
        ASSERT_TRUE(LoadFromBytes(back.b, bytes));
        EXPECT_EQ(back->GetVertexCount(), 0u);
        EXPECT_EQ(back->GetVertexFormat(), 1);
        VertexBufferHolder fromFixture;
        EXPECT_TRUE(LoadFromBytes(fromFixture.b, Fixture("empty.bin")));
    }
}

// A damaged record must be refused before a device buffer is made, must leave the target empty and
// must log something; the wording is not checked.
TEST(GFXVertexBufferRecord, DamagedRecordsAreRefusedWithoutLargeAllocations) {
    RecordingHardwareObjects device;
    const char* names[] = {"bad_stride.bin", "cut.bin", "huge_count.bin", "short_header.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> record = Fixture(name);
        ASSERT_FALSE(record.empty());
        // Taken before the buffer exists, so the limit of 65536 bytes covers the empty buffer
        // object as well as what the failed load leaves allocated.
        const int64_t before = Memory::GetAllocSize();
        VertexBufferHolder buf;
        RecordedLog log;
        EXPECT_FALSE(LoadFromBytes(buf.b, record));
        EXPECT_FALSE(RecordedLog::Lines().empty());
        EXPECT_EQ(buf->GetVertexCount(), 0u);
        EXPECT_EQ(buf->GetSystemData(), nullptr);
        EXPECT_LT(Memory::GetAllocSize() - before, 1 << 16);
        EXPECT_TRUE(device.Named("CreateVertexBuffer").empty());
    }
}

// ---------------------------------------------------------------- processing

void WriteVertex(VB* buf, uint32_t i, VB::Component c, const void* bytes, size_t n) {
    // Goes through a lock of one vertex, so each call also uploads one stride and shows up in the
    // device calls. The format must have the component, since a missing one has an offset of -1.
    ASSERT_TRUE(buf->Lock(VB::kLockWrite, i, 1, 0));
    std::memcpy(buf->GetLockedData() + buf->GetOffset(c), bytes, n);
    buf->Unlock();
}

// Reads the system copy directly, with no lock and no device call. The component must exist in the
// format here too.
std::vector<uint8_t> ReadBytes(VB* buf, uint32_t i, VB::Component c, size_t n) {
    const uint8_t* at = buf->GetSystemData() + i * buf->GetStride() + buf->GetOffset(c);
    return std::vector<uint8_t>(at, at + n);
}

TEST(GFXVertexProcessing, SkinningOptimisation) {
    RecordingHardwareObjects device;
    {
        VertexBufferHolder buf(2, 1);
        // Weights are sorted from high to low and each joint index moves with its weight: 200
        // brings 2, 45 brings 4, 10 brings 1 and 0 brings 3. Three weights are not zero, so the
        // maximum becomes 3.
        const uint8_t w[4] = {10, 200, 0, 45}, j[4] = {1, 2, 3, 4};
        WriteVertex(buf.b, 0, VB::kWeights, w, 4);
        WriteVertex(buf.b, 0, VB::kJointIndices, j, 4);
        // Drops the uploads made by WriteVertex, so that the single update of 40 bytes can be put
        // down to the optimisation.
        device.calls.clear();
        buf->OptimizeSkinningData();
        EXPECT_EQ(ReadBytes(buf.b, 0, VB::kWeights, 4), std::vector<uint8_t>({200, 45, 10, 0}));
        EXPECT_EQ(ReadBytes(buf.b, 0, VB::kJointIndices, 4), std::vector<uint8_t>({2, 4, 1, 3}));
        EXPECT_EQ(buf->GetSkinningMaxWeights(), 3);
        ASSERT_EQ(device.Named("UpdateVertexBuffer").size(), 1u);
        EXPECT_EQ(device.Named("UpdateVertexBuffer")[0]->size, 40u);
    }
    {
        VertexBufferHolder buf(14, 2);
        // Already in order. The three equal zero weights must keep their places, or the joint
        // indices 8, 9 and 5 would be shuffled for nothing.
        const uint8_t w[4] = {255, 0, 0, 0}, j[4] = {7, 8, 9, 5};
        for (uint32_t i = 0; i < 2; ++i) {
            WriteVertex(buf.b, i, VB::kWeights, w, 4);
            WriteVertex(buf.b, i, VB::kJointIndices, j, 4);
        }
        RecordedLog log;
        buf->OptimizeSkinningData();
        EXPECT_EQ(ReadBytes(buf.b, 1, VB::kJointIndices, 4), std::vector<uint8_t>({7, 8, 9, 5}));
        EXPECT_EQ(buf->GetSkinningMaxWeights(), 1);
        EXPECT_TRUE(log.Contains("Optimizing skinning data..."));
        EXPECT_TRUE(log.Contains("Done (1)."));
    }
    {
        VertexBufferHolder buf(2, 1);
        // The maximum is the position of the last weight in use and not the number of them: one
        // weight in the third slot gives 3. A format without weights reports 4.
        const uint8_t w[4] = {0, 0, 5, 0};
        WriteVertex(buf.b, 0, VB::kWeights, w, 4);
        buf->CalculateSkinningMaxWeights();
        EXPECT_EQ(buf->GetSkinningMaxWeights(), 3);
        VertexBufferHolder plain(1, 1);
        plain->CalculateSkinningMaxWeights();
        EXPECT_EQ(plain->GetSkinningMaxWeights(), 4);
    }
}

TEST(GFXVertexProcessing, FixedPoint) {
    // Values are scaled by 65536, so 1.5 becomes 98304. Conversion cuts toward zero: -0.00001
    // scales to about -0.66 and gives 0, where rounding would give -1. 40000 would scale to
    // 2621440000, beyond 32 bits signed, so it is held at the limit; NaN becomes 0.
    const struct {
        float in;
        int32_t fixed;
    } cases[] = {{1.5f, 98304}, {-0.00001f, 0}, {-1.5f, -98304}, {40000.0f, 2147483647},
                 {-40000.0f, -2147483647 - 1}, {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 2147483647}};
    for (const auto& c : cases) EXPECT_EQ(VB::FloatToFixed(c.in), c.fixed) << c.in;
    EXPECT_EQ(VB::FixedToFloat(98304), 1.5f);

    RecordingHardwareObjects device;
    VertexBufferHolder buf(6, 2);
    // These values are exact in steps of 1/65536, so converting there and back restores the
    // original bytes. Others would lose their lower digits.
    const float pos[3] = {1.5f, -2.25f, 3.0f}, uv[2] = {0.5f, 0.75f};
    const uint8_t colour[4] = {1, 2, 3, 4};
    WriteVertex(buf.b, 1, VB::kPosition, pos, 12);
    WriteVertex(buf.b, 1, VB::kTexCoord0, uv, 8);
    WriteVertex(buf.b, 1, VB::kColor, colour, 4);
    const std::vector<uint8_t> original(buf->GetSystemData(), buf->GetSystemData() + 48);
    buf->SetUseFixedPointValues(true);
    EXPECT_TRUE(buf->UsesFixedPoint());
    int32_t x;
    // Format 6 has a stride of 24, so this is the x of vertex 1.
    std::memcpy(&x, buf->GetSystemData() + 24, 4);
    EXPECT_EQ(x, 98304);
    // The colour lies between the position and the texture coordinates, and its four bytes must be
    // skipped, not treated as a float.
    EXPECT_EQ(ReadBytes(buf.b, 1, VB::kColor, 4), std::vector<uint8_t>({1, 2, 3, 4}));
    device.calls.clear();
    buf->SetUseFixedPointValues(true);  // already in state: nothing happens
    EXPECT_TRUE(device.calls.empty());
    buf->SetUseFixedPointValues(false);
    EXPECT_FALSE(buf->UsesFixedPoint());
    EXPECT_EQ(std::vector<uint8_t>(buf->GetSystemData(), buf->GetSystemData() + 48), original);

    // Format 8 has no converted words: the flag changes, the bytes do not.
    VertexBufferHolder eight(8, 1);
    const float one = 1.0f;
    WriteVertex(eight.b, 0, VB::kPosition, &one, 4);
    eight->SetUseFixedPointValues(true);
    EXPECT_TRUE(eight->UsesFixedPoint());
    float stored;
    std::memcpy(&stored, eight->GetSystemData(), 4);
    EXPECT_EQ(stored, 1.0f);

    // Format 4 converts all four words.
    VertexBufferHolder tangent(4, 1);
    const float t[4] = {1.0f, 0.5f, -0.25f, -1.0f};
    WriteVertex(tangent.b, 0, VB::kTangent, t, 16);
    tangent->SetUseFixedPointValues(true);
    int32_t words[4];
    std::memcpy(words, tangent->GetSystemData(), 16);
    // -0.25 * 65536 = -16384, and the fourth word, -1.0, becomes -65536.
    EXPECT_EQ(words[2], -16384);
    EXPECT_EQ(words[3], -65536);
}

TEST(GFXVertexProcessing, ColourAnalysis) {
    RecordingHardwareObjects device;
    // Colour is reported when red, green or blue is not 0, and alpha when the fourth byte is not
    // 255. Opaque black therefore counts as neither, and a fully clear black as alpha only.
    const struct {
        uint8_t c[4];
        bool colour, alpha;
    } cases[] = {{{0, 0, 0, 255}, false, false},
                 {{0, 0, 1, 255}, true, false},
                 {{255, 255, 255, 254}, true, true},
                 {{0, 0, 0, 0}, false, true}};
    for (const auto& c : cases) {
        VertexBufferHolder buf(3, 4);
        const uint8_t black[4] = {0, 0, 0, 255};
        // Only the third of four vertices carries the tested value, so looking at the first vertex
        // alone would miss it.
        for (uint32_t i = 0; i < 4; ++i) WriteVertex(buf.b, i, VB::kColor, i == 2 ? c.c : black, 4);
        device.calls.clear();
        // Both start as true, so a false result must have been written by the call.
        bool colour = true, alpha = true;
        buf->AnalyzeColorValues(colour, alpha);
        EXPECT_EQ(colour, c.colour);
        EXPECT_EQ(alpha, c.alpha);
        EXPECT_TRUE(device.calls.empty());  // read only
    }
    // Format 1 has no colour component, and both answers must still be set, to false.
    VertexBufferHolder other(1, 1);
    bool colour = true, alpha = true;
    other->AnalyzeColorValues(colour, alpha);
    EXPECT_FALSE(colour);
    EXPECT_FALSE(alpha);
}

TEST(GFXVertexProcessing, FlipTexCoords) {
    RecordingHardwareObjects device;
    for (int f = 1; f <= 15; ++f) {
        SCOPED_TRACE(testing::Message() << "format " << f);
        VertexBufferHolder buf(uint8_t(f), 1);
        const bool flips = VB::HasTexCoord0Format(uint8_t(f));
        // Formats 3, 4 and 5 have no first texture coordinate and are left alone.
        EXPECT_EQ(flips, f == 1 || f == 2 || f >= 6);
        if (!flips) {
            // The bytes are all zero here, so a flip made by mistake would store 1 - 0 = 1.0 and
            // be noticed.
            std::vector<uint8_t> before(buf->GetSystemData(), buf->GetSystemData() + buf->GetStride());
            buf->FlipTexCoords(true, true);
            EXPECT_EQ(std::vector<uint8_t>(buf->GetSystemData(), buf->GetSystemData() + buf->GetStride()),
                      before);
            continue;
        }
        const float uv[2] = {0.25f, 0.75f};
        WriteVertex(buf.b, 0, VB::kTexCoord0, uv, 8);
        // The first flag flips u and the second v, each as 1 minus the value: u goes from 0.25 to
        // 0.75 while v stays at 0.75.
        buf->FlipTexCoords(true, false);
        float out[2];
        std::memcpy(out, buf->GetSystemData() + buf->GetOffset(VB::kTexCoord0), 8);
        EXPECT_EQ(out[0], 0.75f);
        EXPECT_EQ(out[1], 0.75f);
        // Written again because flipping is its own inverse: a second flip on the changed data
        // would bring u back to 0.25.
        WriteVertex(buf.b, 0, VB::kTexCoord0, uv, 8);
        buf->FlipTexCoords(true, true);
        std::memcpy(out, buf->GetSystemData() + buf->GetOffset(VB::kTexCoord0), 8);
        EXPECT_EQ(out[0], 0.75f);
        EXPECT_EQ(out[1], 0.25f);
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
