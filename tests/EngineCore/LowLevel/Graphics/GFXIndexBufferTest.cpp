// Index buffers against the recording device: the record (current and older
// forms, refused sizes and counts), locks, the minimum and maximum index, what
// reaches the device, and the narrowing to 16-bit indices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "RecordingHardwareObjects.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;
using IB = GFXIndexBuffer;

// Holds one reference and gives it back at scope end, so a test that leaves early through a failed
// ASSERT still releases its buffer. Pass the raw b to helpers, because a copied holder would
// release the same reference twice.
struct BufferHolder {
    IB* b = nullptr;
    BufferHolder(uint8_t size, uint32_t count, uint8_t usage = IB::kUsageStatic) {
        EXPECT_TRUE(IB::Create(size, usage, count, &b));
    }
    // Gives a buffer with no indices, the starting point for the load tests. Its index size is 4
    // until a record sets another.
    BufferHolder() { EXPECT_TRUE(IB::CreateEmpty(&b)); }
    ~BufferHolder() {
        if (b) b->Release();
    }
    IB* operator->() { return b; }
};

// Writes through a lock of the whole buffer, so the Unlock also uploads the data and, for a static
// buffer, recomputes the index range. T must match the index size, and values must not be longer
// than the buffer, since the copy length comes from values alone. A failed ASSERT here leaves this
// helper but not the calling test.
template <typename T>
void Fill(IB* buf, const std::vector<T>& values) {
    ASSERT_EQ(buf->GetIndexSize(), sizeof(T));
    ASSERT_TRUE(buf->Lock(IB::kLockWrite, 0, 0, IB::kLockOptionNone));
    std::memcpy(buf->GetLockedData(), values.data(), values.size() * sizeof(T));
    buf->Unlock();
}

// Widens both index sizes to 32 bits so one expected list can serve 2-byte and 4-byte buffers. A
// buffer without a system copy gives an empty list.
std::vector<uint32_t> Indices(IB* buf) {
    std::vector<uint32_t> out;
    const uint8_t* p = buf->GetSystemData();
    for (uint32_t i = 0; p && i < buf->GetIndexCount(); ++i) {
        if (buf->GetIndexSize() == 2) {
            uint16_t v;
            // The system copy is a plain byte pointer, so memcpy reads the index without relying
            // on alignment.
            std::memcpy(&v, p + 2 * i, 2);
            out.push_back(v);
        } else {
            uint32_t v;
            std::memcpy(&v, p + 4 * i, 4);
            out.push_back(v);
        }
    }
    return out;
}

// Copies the stream out before Close, so the result does not depend on the file any more. The
// outcome of Save goes to ok, which lets the caller compare the bytes even after a failure.
std::vector<uint8_t> SaveToBytes(IB* buf, bool* ok) {
    File out;
    EXPECT_TRUE(out.OpenForSaveInMemory(true));
    *ok = buf->Save(out);
    const Buffer& s = out.GetStream();
    std::vector<uint8_t> bytes(s.GetData(), s.GetData() + s.GetSize());
    out.Close();
    return bytes;
}

// Returns false both when the bytes cannot be opened and when Load refuses them, so tests that
// care about the reason look at the log as well.
bool LoadFromBytes(IB* buf, const std::vector<uint8_t>& bytes) {
    File in;
    if (!in.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true)) return false;
    return buf->Load(in);
}

// ---------------------------------------------------------------- records

TEST(GFXIndexBufferRecord, SaveWritesTheCurrentForm) {
    RecordingHardwareObjects device;
    // A current record is four 0xFF bytes, a 0x01 byte, the count in four bytes, the index size in
    // one byte and then the indices, all low byte first. For example 70000 is 0x11170 and is
    // stored as 70 11 01 00.
    struct Case {
        const char* name;
        uint8_t size;
        std::vector<uint32_t> values;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"empty", 4, {}, {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0x04}},
        {"2-byte {5, 3, 9}", 2, {5, 3, 9},
         {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x03, 0, 0, 0, 0x02, 0x05, 0, 0x03, 0, 0x09, 0}},
        {"4-byte {70000, 1}", 4, {70000, 1},
         {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0, 0, 0, 0x04, 0x70, 0x11, 0x01, 0, 0x01, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BufferHolder buf(c.size, uint32_t(c.values.size()));
        // The table keeps 32-bit values, but Fill insists that the element size equals the index
        // size, so 2-byte cases are narrowed first. Empty cases skip Fill because an empty buffer
        // cannot be locked.
        if (c.size == 2) {
            std::vector<uint16_t> narrow(c.values.begin(), c.values.end());
            if (!narrow.empty()) Fill(buf.b, narrow);
        } else if (!c.values.empty()) {
            Fill(buf.b, c.values);
        }
        bool ok = false;
        EXPECT_EQ(SaveToBytes(buf.b, &ok), c.record);
        EXPECT_TRUE(ok);
        EXPECT_FALSE(buf->IsLocked());

        // Loads the expected bytes rather than the saved ones, so an error shared by Save and Load
        // cannot cancel itself out.
        BufferHolder back;
        ASSERT_TRUE(LoadFromBytes(back.b, c.record));
        EXPECT_EQ(back->GetIndexSize(), c.size);
        EXPECT_EQ(back->GetIndexCount(), c.values.size());
        EXPECT_EQ(back->GetDrawCount(), c.values.size());
        EXPECT_EQ(Indices(back.b), c.values);
    }
}

TEST(GFXIndexBufferRecord, LoadTable) {
    // The older form starts directly with the count, so a first word of 0xFFFFFFFF is what tells
    // the current form apart. In the huge-count case 0x40000000 indices of 4 bytes need 4294967296
    // bytes, which is 2 to the power 32. A 32-bit product would be 0 and seem to fit in the 10
    // bytes left.
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
        bool ok;
        uint8_t size;
        std::vector<uint32_t> values;
        const char* warning;  // a line the log must hold, or null
    };
    const Case cases[] = {
        {"older form, three 2-byte indices", {0x03, 0, 0, 0, 0x02, 0x05, 0, 0x03, 0, 0x09, 0},
         true, 2, {5, 3, 9}, nullptr},
        {"older form, one 4-byte index", {0x01, 0, 0, 0, 0x04, 0x78, 0x56, 0x34, 0x12}, true, 4,
         {0x12345678}, nullptr},
        {"current form, count 0", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0, 0x02}, true, 2, {},
         nullptr},
        {"older form, count 0", {0, 0, 0, 0, 0x04}, true, 4, {}, nullptr},
        {"index size 1", {0x02, 0, 0, 0, 0x01, 0x05, 0x06}, false, 0, {},
         "Index buffer record has index size 1 (2 or 4 expected)"},
        {"index size 3", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0, 0, 0, 0x03, 1, 2, 3}, false, 0,
         {}, "Index buffer record has index size 3 (2 or 4 expected)"},
        {"index size 8", {0x01, 0, 0, 0, 0x08, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0, {},
         "Index buffer record has index size 8 (2 or 4 expected)"},
        {"huge count, 10 bytes left",
         {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0x40, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         false, 0, {},
         "Index buffer record of 1073741824 indices needs 4294967296 bytes, the file has 10"},
        {"one byte short", {0x02, 0, 0, 0, 0x02, 0x05, 0, 0x03}, false, 0, {},
         "Index buffer record of 2 indices needs 4 bytes, the file has 3"},
        {"cut header", {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02}, false, 0, {},
         "Index buffer record is cut short"},
        {"nothing", {0x01}, false, 0, {}, "Index buffer record is cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHardwareObjects device;
        RecordedLog log;
        BufferHolder buf;
        // Counted after the holder has created its buffer, so that allocation does not show up as
        // one made by the load.
        const int64_t allocsBefore = Memory::GetAllocCount();
        EXPECT_EQ(LoadFromBytes(buf.b, c.record), c.ok);
        if (c.warning) EXPECT_TRUE(log.Contains(c.warning));
        if (c.ok) {
            EXPECT_EQ(buf->GetIndexSize(), c.size);
            EXPECT_EQ(Indices(buf.b), c.values);
            EXPECT_EQ(buf->GetDrawCount(), c.values.size());
        } else {
            // A refused record must leave an empty buffer behind, not one with a count and no
            // data.
            EXPECT_EQ(buf->GetIndexCount(), 0u);
        }
        // Refused records have no values in the table either, so they are held to the same rule as
        // the records with count 0.
        if (c.values.empty()) {
            // Nothing allocated: no system copy and no device buffer.
            EXPECT_EQ(Memory::GetAllocCount(), allocsBefore);
            EXPECT_EQ(buf->GetSystemData(), nullptr);
            EXPECT_EQ(buf->GetDeviceHandle(), 0u);
            EXPECT_TRUE(device.calls.empty());
        }
    }
}

TEST(GFXIndexBufferRecord, LoadReplacesWhatTheBufferHeld) {
    RecordingHardwareObjects device;
    // Starts with 100 indices of 4 bytes and loads two of 2 bytes, so size and count both change
    // and the old device buffer cannot be reused unnoticed.
    BufferHolder buf(4, 100);
    const uint32_t oldHandle = buf->GetDeviceHandle();
    ASSERT_NE(oldHandle, 0u);
    ASSERT_TRUE(LoadFromBytes(buf.b, {0x02, 0, 0, 0, 0x02, 0x07, 0, 0x08, 0}));
    EXPECT_EQ(device.live.count(oldHandle), 0u);
    EXPECT_EQ(device.live.size(), 1u);
    // The load's unlock uploads the whole buffer and sets the range.
    ASSERT_FALSE(device.Named("UpdateIndexBuffer").empty());
    const auto* up = device.Named("UpdateIndexBuffer").back();
    EXPECT_EQ(up->size, 4u);
    EXPECT_EQ(up->bytes, (std::vector<uint8_t>{0x07, 0, 0x08, 0}));
    EXPECT_EQ(buf->GetMinIndex(), 7u);
    EXPECT_EQ(buf->GetMaxIndex(), 8u);
}

// ---------------------------------------------------------------- behaviour

TEST(GFXIndexBuffer, LocksAndWhatTheyUpload) {
    RecordingHardwareObjects device;
    BufferHolder buf(2, 4);
    ASSERT_EQ(device.Named("CreateIndexBuffer").size(), 1u);
    EXPECT_EQ(device.Named("CreateIndexBuffer")[0]->size, 8u);
    EXPECT_EQ(device.Named("CreateIndexBuffer")[0]->format, 2);

    // Lock (0, 0) is the whole buffer.
    ASSERT_TRUE(buf->Lock(IB::kLockWrite, 0, 0, IB::kLockOptionNone));
    EXPECT_EQ(buf->GetLockedOffset(), 0u);
    EXPECT_EQ(buf->GetLockedSize(), 8u);
    // The lock hands out the system copy itself. Writes land there at once and reach the device at
    // Unlock.
    EXPECT_EQ(buf->GetLockedData(), buf->GetSystemData());
    buf->Unlock();

    // A partial write lock uploads its own range.
    device.calls.clear();
    // Lock counts in indices while the offsets and sizes it reports are in bytes: first 2 and
    // count 2 in a 2-byte buffer give offset 4 and size 4.
    ASSERT_TRUE(buf->Lock(IB::kLockWrite, 2, 2, IB::kLockOptionDiscard));
    EXPECT_EQ(buf->GetLockedOffset(), 4u);
    const uint16_t two[2] = {11, 12};
    std::memcpy(buf->GetLockedData(), two, 4);
    buf->Unlock();
    ASSERT_EQ(device.Named("UpdateIndexBuffer").size(), 1u);
    EXPECT_EQ(device.Named("UpdateIndexBuffer")[0]->offset, 4u);
    EXPECT_EQ(device.Named("UpdateIndexBuffer")[0]->size, 4u);
    EXPECT_EQ(device.Named("UpdateIndexBuffer")[0]->option, IB::kLockOptionDiscard);
    EXPECT_FALSE(buf->IsLocked());
    EXPECT_EQ(buf->GetLockedSize(), 0u);

    // Ranges past the end are refused and leave no lock.
    struct Past {
        uint32_t first, count;
    };
    // {3, 2} would end at 5 of 4 indices, and {4, 0} starts at the very end. The last two wrap in
    // 32 bits: 0xFFFFFFFF + 2 is 1 and 1 + 0xFFFFFFFF is 0, so a check on the plain sum would let
    // them through.
    for (Past p : {Past{3, 2}, Past{4, 0}, Past{0xFFFFFFFFu, 2}, Past{1, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(p.first);
        RecordedLog log;
        device.calls.clear();
        EXPECT_FALSE(buf->Lock(IB::kLockWrite, p.first, p.count, IB::kLockOptionNone));
        EXPECT_EQ(buf->GetLockedData(), nullptr);
        EXPECT_FALSE(buf->IsLocked());
        // An Unlock after a refused lock must do nothing, which the empty call list shows.
        buf->Unlock();
        EXPECT_TRUE(device.calls.empty());
        EXPECT_FALSE(log.Lines().empty());
    }

    // An empty buffer warns and gives no lock.
    {
        RecordedLog log;
        BufferHolder empty;
        EXPECT_FALSE(empty->Lock(IB::kLockRead, 0, 0, IB::kLockOptionNone));
        EXPECT_TRUE(log.Contains("Locking an empty index buffer"));
    }

    // Destruction returns the device buffer.
    buf.b->Release();
    buf.b = nullptr;
    EXPECT_TRUE(device.live.empty());
}

TEST(GFXIndexBuffer, MinimumAndMaximum) {
    RecordingHardwareObjects device;
    const std::vector<uint16_t> values = {5, 3, 9};

    // Before a range has been computed the buffer reports 0 to 0xFFFFFFFF, the widest span, so no
    // index is wrongly ruled out.
    BufferHolder fresh(2, 3);
    EXPECT_EQ(fresh->GetMinIndex(), 0u);
    EXPECT_EQ(fresh->GetMaxIndex(), 0xFFFFFFFFu);

    BufferHolder stat(2, 3, IB::kUsageStatic);
    Fill(stat.b, values);
    EXPECT_EQ(stat->GetMinIndex(), 3u);
    EXPECT_EQ(stat->GetMaxIndex(), 9u);

    // A read-only lock uploads nothing and keeps the range even if the bytes change.
    device.calls.clear();
    ASSERT_TRUE(stat->Lock(IB::kLockRead, 0, 0, IB::kLockOptionNone));
    // Writes through a read lock on purpose. The first index goes from 5 to 1, so a recomputed
    // minimum would be 1 instead of 3.
    stat->GetLockedData()[0] = 1;
    stat->Unlock();
    EXPECT_TRUE(device.Named("UpdateIndexBuffer").empty());
    EXPECT_EQ(stat->GetMinIndex(), 3u);

    // A partial lock recomputes over every index.
    BufferHolder four(4, 4, IB::kUsageStatic);
    Fill(four.b, std::vector<uint32_t>{40, 2, 30, 20});
    ASSERT_TRUE(four->Lock(IB::kLockWrite, 2, 2, IB::kLockOptionNone));
    // The buffer becomes {40, 2, 7, 8}. A range taken from the written half alone would be 7 to 8
    // instead of 2 to 40.
    const uint32_t repl[2] = {7, 8};
    std::memcpy(four->GetLockedData(), repl, 8);
    four->Unlock();
    EXPECT_EQ(four->GetMinIndex(), 2u);
    EXPECT_EQ(four->GetMaxIndex(), 40u);

    // A dynamic buffer keeps its range unless asked.
    BufferHolder dyn(2, 3, IB::kUsageDynamic);
    Fill(dyn.b, values);
    EXPECT_EQ(dyn->GetMinIndex(), 0u);
    EXPECT_EQ(dyn->GetMaxIndex(), 0xFFFFFFFFu);
    ASSERT_TRUE(dyn->Lock(IB::kLockWrite, 0, 0, IB::kLockOptionNone));
    // Passing true asks for the scan, which covers what the earlier Fill left there although this
    // lock wrote nothing.
    dyn->Unlock(true);
    EXPECT_EQ(dyn->GetMinIndex(), 3u);
    EXPECT_EQ(dyn->GetMaxIndex(), 9u);

    // A static buffer unlocked with false keeps its range too.
    ASSERT_TRUE(stat->Lock(IB::kLockWrite, 0, 0, IB::kLockOptionNone));
    std::memcpy(stat->GetLockedData(), values.data(), 6);
    // Makes the first index 200, so the maximum would rise from 9 to 200 if the range were
    // recomputed.
    stat->GetLockedData()[0] = 200;
    stat->Unlock(false);
    EXPECT_EQ(stat->GetMaxIndex(), 9u);
}

// The range of 16-bit indices at the ends of their type, in counts that do
// and do not fill whole vectors, with the extreme first, inside and last.
TEST(GFXIndexBuffer, RangeOfShortIndices) {
    RecordingHardwareObjects device;
    // 37 is not a multiple of 8 or 16, so a loop over vectors leaves a tail, and the last element
    // falls in it. Putting 0 there removes 1036, which is why the "zero last" case has 1035 as its
    // maximum.
    std::vector<uint16_t> ramp(37);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(1000 + i);
    std::vector<uint16_t> low = ramp, high = ramp;
    low[36] = 0;
    high[17] = 0xFFFF;
    // 0xFFFF read as a signed 16-bit value is -1, so the cases at the top of the type would fail
    // under a signed comparison.
    const struct {
        const char* name;
        std::vector<uint16_t> values;
        uint32_t lo, hi;
    } cases[] = {
        {"one index", {42}, 42, 42},
        {"the type's ends", {0xFFFF, 0}, 0, 0xFFFF},
        {"all at the top", std::vector<uint16_t>(16, 0xFFFF), 0xFFFF, 0xFFFF},
        {"a ramp past a whole vector", ramp, 1000, 1036},
        {"zero last", low, 0, 1035},
        {"top inside", high, 1000, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BufferHolder buf(2, uint32_t(c.values.size()), IB::kUsageStatic);
        Fill(buf.b, c.values);
        EXPECT_EQ(buf->GetMinIndex(), c.lo);
        EXPECT_EQ(buf->GetMaxIndex(), c.hi);
    }
}

TEST(GFXIndexBuffer, OptimizeNarrowsOnlyWhatFits) {
    struct Case {
        const char* name;
        std::vector<uint32_t> values;
        bool failAllocation;
        uint8_t expectedSize;
    };
    // 65535 is the largest value 16 bits can hold. A single 65536 must keep the whole buffer at 4
    // bytes, since the indices share one size.
    const Case cases[] = {
        {"fits", {0, 65535, 7}, false, 2},
        {"65536 stays wide", {0, 65536, 7}, false, 4},
        {"allocation failure keeps the wide copy", {0, 65535, 7}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHardwareObjects device;
        BufferHolder buf(4, uint32_t(c.values.size()));
        Fill(buf.b, c.values);
        const uint32_t oldHandle = buf->GetDeviceHandle();
        device.calls.clear();
        // The allocation failure is armed for Optimize alone and lifted by -1 straight after, so
        // that the checks and the next case allocate normally.
        if (c.failAllocation) Memory::SetFailAfter(0);
        buf->Optimize();
        Memory::SetFailAfter(-1);
        EXPECT_EQ(buf->GetIndexSize(), c.expectedSize);
        EXPECT_EQ(Indices(buf.b), c.values);
        EXPECT_EQ(buf->GetIndexCount(), c.values.size());
        if (c.expectedSize == 2) {
            // Narrowing replaces the device buffer: the old handle is gone, a new one of 3 * 2 = 6
            // bytes is created, and one upload fills it.
            EXPECT_EQ(device.live.count(oldHandle), 0u);
            ASSERT_EQ(device.Named("CreateIndexBuffer").size(), 1u);
            EXPECT_EQ(device.Named("CreateIndexBuffer")[0]->size, 6u);
            ASSERT_EQ(device.Named("UpdateIndexBuffer").size(), 1u);
            EXPECT_EQ(device.Named("UpdateIndexBuffer")[0]->bytes,
                      (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 7, 0}));
            EXPECT_EQ(buf->GetMinIndex(), 0u);
            EXPECT_EQ(buf->GetMaxIndex(), 65535u);
        } else {
            // When the buffer stays wide the device must not be touched at all, and the old handle
            // stays valid.
            EXPECT_TRUE(device.calls.empty());
            EXPECT_EQ(buf->GetDeviceHandle(), oldHandle);
        }
    }
    // Narrow, empty and copy-less buffers are left alone.
    RecordingHardwareObjects device;
    BufferHolder narrow(2, 2);
    narrow->Optimize();
    EXPECT_EQ(narrow->GetIndexSize(), 2);
    BufferHolder empty;
    empty->Optimize();
    EXPECT_EQ(empty->GetIndexSize(), 4);
    EXPECT_FALSE(narrow->CopyRange(empty.b, 0, 0, 1));
}

TEST(GFXIndexBuffer, WithoutADeviceBufferTheSystemCopyServes) {
    {
        RecordingHardwareObjects device;
        // Set before the buffer is created, because the refusal has to hit the creation of its
        // device buffer.
        device.refuseIndexBuffers = true;
        BufferHolder buf(2, 3);
        EXPECT_EQ(buf->GetDeviceHandle(), 0u);
        Fill(buf.b, std::vector<uint16_t>{1, 2, 3});
        EXPECT_EQ(buf->GetMaxIndex(), 3u);
        // With no device buffer to fill, the update must report false and make no device call.
        EXPECT_FALSE(buf->UpdateDeviceData());
        EXPECT_TRUE(device.calls.empty());
    }
    // No device at all.
    BufferHolder buf(4, 2);
    EXPECT_EQ(buf->GetDeviceHandle(), 0u);
    EXPECT_FALSE(buf->AllocDeviceData());
    Fill(buf.b, std::vector<uint32_t>{9, 4});
    EXPECT_EQ(buf->GetMinIndex(), 4u);
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
