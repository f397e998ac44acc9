/*
 * Checks a store of named, typed values: its rules in memory, the exact bytes it saves, and what
 * it makes of sound and damaged files. The builders below assemble files byte by byte without
 * using the store, so the tests can compare them with what Save writes or feed them to Load and
 * LoadFromMemory. The first fixture gives each test its own temporary folder, and its helpers take
 * names relative to that folder. The second one adds file services, whose run mode and work path
 * decide whether a resource has a store and where its file lies.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "tests/EngineCore/LowLevel/Resource/ResourceTestSupport.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Bytes = std::vector<uint8_t>;
using Testing::LogRecorder;

// Little-endian fixture builders.
void Put32(Bytes& b, uint32_t v) {
    // The lowest byte goes first whatever the host's byte order: 0xDEADBEEF becomes EF BE AD DE.
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void PutString(Bytes& b, const std::string& s) {
    // The length counts the characters alone; no zero byte follows them in the file.
    Put32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
// The defaults give the whole file of an empty store: 4 + 3 bytes of tag, 1 of version and 4 of
// count make 12. PutSection does not update the count, so a caller passes the number of sections
// it will append, or a wrong one on purpose.
Bytes Header(const char* tag = "RqX", uint8_t version = 1, uint32_t count = 0) {
    Bytes b;
    PutString(b, tag);
    b.push_back(version);
    Put32(b, count);
    return b;
}
// A section: its size word, the name, the type, then `value`.
void PutSection(Bytes& b, const std::string& name, uint8_t type, const Bytes& value) {
    // The size word does not count itself. It covers the name's own length word, the name, the
    // type byte and the value: "a" with a one-byte value gives 4 + 1 + 1 + 1 = 7, and the section
    // takes 11 bytes in all.
    Put32(b, uint32_t(4 + name.size() + 1 + value.size()));
    PutString(b, name);
    b.push_back(type);
    b.insert(b.end(), value.begin(), value.end());
}

class EditionDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tvx-edf-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The closing slash lets the helpers append a bare file name.
        dir = std::string(pattern) + "/";
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }

    String PathOf(const char* name) const { return String((dir + name).c_str()); }
    // A file that cannot be opened gives no bytes, just as an empty file does.
    Bytes ReadFile(const char* name) const {
        Bytes out;
        FILE* f = std::fopen((dir + name).c_str(), "rb");
        if (!f) return out;
        // An int keeps EOF apart from the byte 0xFF; in a char the two could be confused and the
        // read would end early.
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
        return out;
    }
    // The assertion returns from the function it stands in, which is why this helper must return
    // void.
    void WriteFile(const char* name, const Bytes& bytes) const {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty vector may have a null data pointer, so nothing is written then; opening with
        // "wb" has already created the file with length zero.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    std::string dir;
    // Count is static, so the tests ask the class for the messages and never name this member.
    LogRecorder log;
};

TEST_F(EditionDataTest, SavedFilesAreByteExact) {
    EditionData empty;
    ASSERT_TRUE(empty.Save(PathOf("empty.edf")));
    EXPECT_EQ(ReadFile("empty.edf"), Header());
    EXPECT_EQ(ReadFile("empty.edf").size(), 12u);

    EditionData one;
    ASSERT_TRUE(one.AddEntry("a"));
    ASSERT_TRUE(one.SetEntryValueAsUInt8("a", 5));
    ASSERT_TRUE(one.Save(PathOf("one.edf")));
    Bytes expected = Header("RqX", 1, 1);
    PutSection(expected, "a", 2, {5});
    EXPECT_EQ(ReadFile("one.edf"), expected);
    EXPECT_EQ(expected.size(), 23u);
    EXPECT_EQ(expected[12], 7);  // the section's size word

    // Names are written shorter first, then by bytes.
    EditionData order;
    // Added in an order that is neither by length nor by bytes, so the saved order cannot be the
    // order of insertion.
    for (const char* n : {"bb", "a", "ab"}) ASSERT_TRUE(order.AddEntry(n));
    ASSERT_TRUE(order.Save(PathOf("order.edf")));
    Bytes ordered = Header("RqX", 1, 3);
    // An entry that was added but never set is saved with type 0 and no value bytes; the size word
    // for "a" is then 4 + 1 + 1 = 6.
    for (const char* n : {"a", "ab", "bb"}) PutSection(ordered, n, 0, {});
    EXPECT_EQ(ReadFile("order.edf"), ordered);
}

TEST_F(EditionDataTest, EveryTypeRoundTrips) {
    EditionData out;
    Array<String> strings;
    strings.Add("x");
    // An empty string inside an array must keep its place: the count read back below is 2.
    strings.Add("");
    Array<uint8_t> u8;
    u8.Add(1);
    u8.Add(255);
    Array<uint16_t> u16;
    u16.Add(65535);
    Array<uint32_t> u32;
    u32.Add(0xDEADBEEF);
    Array<int8_t> i8;
    i8.Add(-128);
    Array<int16_t> i16;
    i16.Add(-2);
    Array<int32_t> i32;
    i32.Add(-100000);
    Array<float> f32;
    f32.Add(1.5f);
    f32.Add(-0.25f);
    const char* names[] = {"s", "u8", "u16", "u32", "i8", "i16", "i32", "f", "as", "au8", "au16", "au32",
                           "ai8", "ai16", "ai32", "af"};
    // The entries come first because a setter fails on a name that is not there.
    for (const char* n : names) ASSERT_TRUE(out.AddEntry(n));
    ASSERT_TRUE(out.SetEntryValueAsString("s", "text"));
    ASSERT_TRUE(out.SetEntryValueAsUInt8("u8", 200));
    ASSERT_TRUE(out.SetEntryValueAsUInt16("u16", 60000));
    ASSERT_TRUE(out.SetEntryValueAsUInt32("u32", 4000000000u));
    ASSERT_TRUE(out.SetEntryValueAsInt8("i8", -7));
    ASSERT_TRUE(out.SetEntryValueAsInt16("i16", -300));
    ASSERT_TRUE(out.SetEntryValueAsInt32("i32", -70000));
    ASSERT_TRUE(out.SetEntryValueAsFloat32("f", 3.25f));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfString("as", strings));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfUInt8("au8", u8));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfUInt16("au16", u16));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfUInt32("au32", u32));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfInt8("ai8", i8));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfInt16("ai16", i16));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfInt32("ai32", i32));
    ASSERT_TRUE(out.SetEntryValueAsArrayOfFloat32("af", f32));
    ASSERT_TRUE(out.IsModified());
    ASSERT_TRUE(out.Save(PathOf("all.edf")));
    // A successful save clears the flag that AddEntry and the setters raised.
    EXPECT_FALSE(out.IsModified());

    EditionData in;
    ASSERT_TRUE(in.Load(PathOf("all.edf")));
    EXPECT_FALSE(in.IsModified());
    // Eight scalar types and eight array types, one entry for each.
    EXPECT_EQ(in.GetEntryCount(), 16u);
    String s;
    ASSERT_TRUE(in.GetEntryValueAsString("s", s));
    EXPECT_STREQ(s.GetBuffer(), "text");
    uint8_t vu8 = 0;
    uint16_t vu16 = 0;
    uint32_t vu32 = 0;
    int8_t vi8 = 0;
    int16_t vi16 = 0;
    int32_t vi32 = 0;
    float vf = 0;
    EXPECT_TRUE(in.GetEntryValueAsUInt8("u8", vu8) && vu8 == 200);
    EXPECT_TRUE(in.GetEntryValueAsUInt16("u16", vu16) && vu16 == 60000);
    EXPECT_TRUE(in.GetEntryValueAsUInt32("u32", vu32) && vu32 == 4000000000u);
    EXPECT_TRUE(in.GetEntryValueAsInt8("i8", vi8) && vi8 == -7);
    EXPECT_TRUE(in.GetEntryValueAsInt16("i16", vi16) && vi16 == -300);
    EXPECT_TRUE(in.GetEntryValueAsInt32("i32", vi32) && vi32 == -70000);
    // 3.25, like 1.5 and -0.25 in the array, is exact in binary, so comparing with == is sound.
    EXPECT_TRUE(in.GetEntryValueAsFloat32("f", vf) && vf == 3.25f);
    Array<String> as;
    ASSERT_TRUE(in.GetEntryValueAsArrayOfString("as", as));
    ASSERT_EQ(as.GetCount(), 2u);
    EXPECT_STREQ(as[0].GetBuffer(), "x");
    EXPECT_TRUE(as[1].IsEmpty());
    Array<int8_t> ai8;
    ASSERT_TRUE(in.GetEntryValueAsArrayOfInt8("ai8", ai8));
    ASSERT_EQ(ai8.GetCount(), 1u);
    EXPECT_EQ(ai8[0], -128);
    Array<float> af;
    ASSERT_TRUE(in.GetEntryValueAsArrayOfFloat32("af", af));
    ASSERT_EQ(af.GetCount(), 2u);
    EXPECT_EQ(af[1], -0.25f);
    // Saved again, the bytes are the same.
    ASSERT_TRUE(in.Save(PathOf("again.edf")));
    // This also covers the arrays not read back above, such as "au16" and "ai32": a value lost or
    // altered by the load would make the second file differ from the first.
    EXPECT_EQ(ReadFile("again.edf"), ReadFile("all.edf"));
}

// The flag follows the calls made, not a comparison of contents. Each SetModified(false) below
// clears it so that the next check sees the effect of the following call alone.
TEST_F(EditionDataTest, EntriesAndTheModifiedFlag) {
    EditionData d;
    EXPECT_FALSE(d.IsModified());
    EXPECT_TRUE(d.AddEntry("a"));
    EXPECT_TRUE(d.IsModified());
    d.SetModified(false);
    EXPECT_FALSE(d.AddEntry("a"));  // present: no change, flag untouched
    EXPECT_FALSE(d.IsModified());
    d.RemoveEntry("absent");  // absent: still flagged
    EXPECT_TRUE(d.IsModified());

    d.SetModified(false);
    EXPECT_FALSE(d.SetEntryValueAsUInt32("nope", 1));  // setters never create
    EXPECT_EQ(d.GetEntry("nope"), nullptr);
    EXPECT_FALSE(d.IsModified());
    // A value the store never held: a getter that fails must leave its output as it was.
    uint32_t untouched = 77;
    EXPECT_FALSE(d.GetEntryValueAsUInt32("nope", untouched));
    EXPECT_EQ(untouched, 77u);

    // The entry was unset and already read as 0, so the number a reader gets stays the same, yet
    // the setter raises the flag.
    EXPECT_TRUE(d.SetEntryValueAsUInt32("a", 0));  // flagged even when unchanged
    EXPECT_TRUE(d.IsModified());
    d.SetModified(false);
    d.RemoveAllEntries();
    EXPECT_TRUE(d.IsModified());
    d.SetModified(false);
    d.RemoveAllEntries();  // already empty: flag stays
    EXPECT_FALSE(d.IsModified());
}

TEST_F(EditionDataTest, TypesAreKeptAndCrossReadsFollowTheScalarRule) {
    EditionData d;
    for (const char* n : {"i16", "u8", "i32", "str", "arr", "unset"}) ASSERT_TRUE(d.AddEntry(n));
    d.SetEntryValueAsInt16("i16", -1);
    d.SetEntryValueAsUInt8("u8", 200);
    d.SetEntryValueAsInt32("i32", 0x3FC00000);  // the bits of 1.5f
    d.SetEntryValueAsString("str", "hello");
    Array<uint16_t> a16;
    a16.Add(7);
    d.SetEntryValueAsArrayOfUInt16("arr", a16);

    int32_t i32 = 0;
    // A scalar is read through its stored bits, widened without regard to sign: -1 as 16 bits is
    // 0xFFFF, which gives 65535 and not -1.
    EXPECT_TRUE(d.GetEntryValueAsInt32("i16", i32));
    EXPECT_EQ(i32, 65535);
    int8_t i8 = 0;
    // 200 is 0xC8; the same eight bits read as signed are 200 - 256 = -56.
    EXPECT_TRUE(d.GetEntryValueAsInt8("u8", i8));
    EXPECT_EQ(i8, -56);
    float f = 0;
    // The bits are reinterpreted, not converted; a conversion of the number would give about 1.07
    // billion.
    EXPECT_TRUE(d.GetEntryValueAsFloat32("i32", f));
    EXPECT_EQ(f, 1.5f);

    // Reads of another kind are refused and leave the output alone.
    uint8_t u8 = 9;
    EXPECT_FALSE(d.GetEntryValueAsUInt8("str", u8));
    EXPECT_FALSE(d.GetEntryValueAsUInt8("arr", u8));
    EXPECT_EQ(u8, 9);
    String s("keep");
    EXPECT_FALSE(d.GetEntryValueAsString("i16", s));
    EXPECT_FALSE(d.GetEntryValueAsString("arr", s));
    EXPECT_STREQ(s.GetBuffer(), "keep");
    Array<uint32_t> a32;
    // Arrays have no such cross reads: the element type must match exactly, even where each 16-bit
    // element would fit in 32 bits.
    EXPECT_FALSE(d.GetEntryValueAsArrayOfUInt32("arr", a32));
    EXPECT_FALSE(d.GetEntryValueAsArrayOfUInt32("u8", a32));
    Array<uint16_t> back;
    EXPECT_TRUE(d.GetEntryValueAsArrayOfUInt16("arr", back));
    EXPECT_EQ(back.GetCount(), 1u);

    // An entry never set reads as zero, empty and empty through every getter.
    uint32_t u32 = 5;
    EXPECT_TRUE(d.GetEntryValueAsUInt32("unset", u32));
    EXPECT_EQ(u32, 0u);
    // The string still holds "keep" here, so finding it empty shows that the getter replaced it.
    EXPECT_TRUE(d.GetEntryValueAsString("unset", s));
    EXPECT_TRUE(s.IsEmpty());
    // The array now holds two elements, so the count of 0 below can only come from the getter
    // emptying it.
    back.Add(1);
    EXPECT_TRUE(d.GetEntryValueAsArrayOfUInt16("unset", back));
    EXPECT_EQ(back.GetCount(), 0u);
    Array<String> strings;
    EXPECT_TRUE(d.GetEntryValueAsArrayOfString("unset", strings));
}

TEST_F(EditionDataTest, ChangingTypeReleasesTheValue) {
    // Taken before the inner scope opens. All that the test allocates dies with that scope, so a
    // replaced value that was not freed would show as a higher count at the end.
    const int64_t blocks = Memory::GetAllocCount();
    {
        EditionData d;
        ASSERT_TRUE(d.AddEntry("x"));
        Array<String> strings;
        strings.Add("one");
        strings.Add("two");
        d.SetEntryValueAsArrayOfString("x", strings);
        // Replaces an array of two strings by a plain number: the array and its strings must be
        // freed as the type changes.
        d.SetEntryValueAsFloat32("x", 2.0f);
        EXPECT_EQ(d.GetEntry("x")->GetType(), EditionData::kTypeFloat32);
        Array<String> none;
        EXPECT_FALSE(d.GetEntryValueAsArrayOfString("x", none));

        Array<uint8_t> first, second;
        first.Add(1);
        first.Add(2);
        first.Add(3);
        second.Add(9);
        d.SetEntryValueAsArrayOfUInt8("x", first);
        // The same type again, with a shorter array: the new value replaces the old one, so one
        // element remains and not four.
        d.SetEntryValueAsArrayOfUInt8("x", second);
        Array<uint8_t> got;
        ASSERT_TRUE(d.GetEntryValueAsArrayOfUInt8("x", got));
        ASSERT_EQ(got.GetCount(), 1u);
        EXPECT_EQ(got[0], 9);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
}

TEST_F(EditionDataTest, LoadingFixtures) {
    // "RqP" and version 7: loads, keeps kind 1, saves "RqP" again.
    Bytes rqp = Header("RqP", 7, 1);
    PutSection(rqp, "k", 4, {1, 0, 0, 0});
    WriteFile("rqp.edf", rqp);
    EditionData d;
    ASSERT_TRUE(d.Load(PathOf("rqp.edf")));
    EXPECT_EQ(d.GetHeaderKind(), 1);
    ASSERT_TRUE(d.Save(PathOf("rqp2.edf")));
    // The tag is kept, but the version is written as 1 although the file loaded had 7.
    Bytes resaved = Header("RqP", 1, 1);
    PutSection(resaved, "k", 4, {1, 0, 0, 0});
    EXPECT_EQ(ReadFile("rqp2.edf"), resaved);

    // The first of two sections of one name wins; an unassigned type gives a
    // type-0 entry and the next section still reads.
    Bytes mixed = Header("RqI", 1, 4);
    PutSection(mixed, "n", 2, {1});
    PutSection(mixed, "n", 2, {2});
    // Two value bytes under a type the store does not know; "z" after them must still be found.
    PutSection(mixed, "odd", 12, {0xAA, 0xBB});
    PutSection(mixed, "z", 3, {0x34, 0x12});
    WriteFile("mixed.edf", mixed);
    ASSERT_TRUE(d.Load(PathOf("mixed.edf")));
    // Four sections give "n", "odd" and "z". The "k" of the previous file is gone too, since a
    // load replaces what the store held.
    EXPECT_EQ(d.GetEntryCount(), 3u);
    uint8_t n = 0;
    EXPECT_TRUE(d.GetEntryValueAsUInt8("n", n));
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d.GetEntry("odd")->GetType(), 0);
    uint16_t z = 0;
    EXPECT_TRUE(d.GetEntryValueAsUInt16("z", z));
    EXPECT_EQ(z, 0x1234);
    EXPECT_FALSE(d.IsModified());

    // Refused files leave the store empty.
    WriteFile("zero.edf", {});
    WriteFile("tag.edf", Header("RqZ"));
    WriteFile("long.edf", Header("RqXX"));
    for (const char* name : {"missing.edf", "zero.edf", "tag.edf", "long.edf"}) {
        SCOPED_TRACE(name);
        // Adding succeeds in each round only because the refused load before it emptied the store;
        // a "stale" left over would make AddEntry return false.
        ASSERT_TRUE(d.AddEntry("stale"));
        d.SetModified(false);
        EXPECT_FALSE(d.Load(PathOf(name)));
        EXPECT_EQ(d.GetEntryCount(), 0u);
        EXPECT_TRUE(d.IsModified());  // it had entries before
    }
}

// Counts come from the file: they are bounded by what remains, never trusted.
TEST_F(EditionDataTest, DamagedCountsAreBounded) {
    // The header claims over four billion sections and four follow; the load must end with the
    // data and still succeed.
    Bytes huge = Header("RqX", 1, 0xFFFFFFFFu);
    PutSection(huge, "a", 2, {1});
    Bytes badArray;
    // At four bytes each these floats need exactly 2^32 bytes, which wraps to 0 in 32-bit
    // arithmetic: a size check done that way would let the count through.
    Put32(badArray, 0x40000000u);  // a billion floats
    PutSection(huge, "arr", 23, badArray);
    Bytes strings;
    Put32(strings, 3);
    PutString(strings, "ok");
    PutSection(huge, "strs", 16, strings);  // claims 3, holds 1
    // A sound section after the two damaged ones: reading it as 2 shows that a bad value does not
    // shift what follows.
    PutSection(huge, "b", 2, {2});
    EditionData d;
    ASSERT_TRUE(d.LoadFromMemory(huge.data(), uint32_t(huge.size())));
    EXPECT_EQ(d.GetEntryCount(), 4u);
    EXPECT_EQ(d.GetEntry("arr")->GetType(), 0);
    EXPECT_EQ(d.GetEntry("strs")->GetType(), 0);
    uint8_t b = 0;
    EXPECT_TRUE(d.GetEntryValueAsUInt8("b", b));
    EXPECT_EQ(b, 2);
    EXPECT_GE(LogRecorder::Count("damaged entry"), 2);

    // A truncated last section and garbage after the header do not overrun.
    Bytes cut = Header("RqX", 1, 2);
    PutSection(cut, "a", 4, {1, 2, 3, 4});
    // The section's size word still says 10 while 7 bytes remain after it: the name's length word,
    // "a", the type and one byte of the value. The header also promises a second section that is
    // not there.
    cut.resize(cut.size() - 3);
    ASSERT_TRUE(d.LoadFromMemory(cut.data(), uint32_t(cut.size())));
}

TEST_F(EditionDataTest, PathsAndWriteErrors) {
    EditionData d;
    EXPECT_FALSE(d.Save(String()));
    EXPECT_EQ(LogRecorder::Count("Trying to save an edition file with no file name"), 1);
    EXPECT_FALSE(d.Load(String()));
    EXPECT_EQ(LogRecorder::Count("Trying to load a edition file with an empty name"), 1);

    ASSERT_TRUE(d.AddEntry("a"));
    // The parent folder does not exist, so opening the file fails for root as well, which a
    // read-only folder would not ensure.
    const String unwritable((dir + "no/such/folder/x.edf").c_str());
    EXPECT_FALSE(d.Save(unwritable));
    EXPECT_EQ(LogRecorder::Count("Could not write file"), 1);
    EXPECT_TRUE(d.IsModified());  // nothing was saved
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::TestResource;

// A resource owns a store only in editor mode, and keeps it beside its file.
class ResourceEditionData : public EditionDataTest {
protected:
    void TearDown() override { EditionDataTest::TearDown(); }
    // Built with the fixture, before SetUp has chosen the folder, so a test must set the work path
    // itself.
    StandaloneFileServices services;  // the engine's run mode and work path
};

TEST_F(ResourceEditionData, SavedBesideTheResourceOnlyInTheEditor) {
    services.SetWorkPath(String(dir.c_str()));
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "Resources/AnimClips/Walk'").c_str()), 0);
    // The path comes from the resource's type and name: the folder AnimClips for the type, then
    // "Walk/Run" with the extension added.
    const std::string edf = "Resources/AnimClips/Walk/Run.edf";

    // Player: no store, nothing read or written.
    TestResource* player = new TestResource(Resource::kTypeAnimClip);
    player->SetName("Walk/Run");
    EXPECT_EQ(player->GetEditionData(), nullptr);
    EXPECT_FALSE(player->SaveEditionData());
    EXPECT_FALSE(player->LoadEditionData());
    player->Release();

    services.SetMode(FileServices::kModeEditor);
    TestResource* clip = new TestResource(Resource::kTypeAnimClip);
    clip->SetName("Walk/Run");
    ASSERT_NE(clip->GetEditionData(), nullptr);
    ASSERT_TRUE(clip->GetEditionData()->AddEntry("speed"));
    ASSERT_TRUE(clip->GetEditionData()->SetEntryValueAsFloat32("speed", 2.0f));
    ASSERT_TRUE(clip->SaveEditionData());
    EXPECT_FALSE(ReadFile(edf.c_str()).empty());

    // A second resource with the same name has the same path but its own store, so the 2.0 it
    // reports must have come from the file.
    TestResource* again = new TestResource(Resource::kTypeAnimClip);
    again->SetName("Walk/Run");
    ASSERT_TRUE(again->LoadEditionData());
    float speed = 0;
    EXPECT_TRUE(again->GetEditionData()->GetEntryValueAsFloat32("speed", speed));
    EXPECT_EQ(speed, 2.0f);

    // An empty store deletes the file instead of writing an empty one.
    clip->GetEditionData()->RemoveAllEntries();
    ASSERT_TRUE(clip->SaveEditionData());
    EXPECT_TRUE(ReadFile(edf.c_str()).empty());
    // The second resource still holds the entry it loaded earlier; the load fails because its file
    // is gone.
    EXPECT_FALSE(again->LoadEditionData());
    clip->Release();
    again->Release();
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
