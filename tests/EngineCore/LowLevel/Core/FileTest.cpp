/*
 * Checks File streams that work on memory, in binary and in text mode: the exact bytes written,
 * the values read back, and what short or damaged data gives. The round trips save into one File,
 * copy its content out with FileContent or Text, and open a second File on the copy. Reads beyond
 * the data do not stop the stream but give zeros or empty strings and raise an error flag, so a
 * chain of reads can be checked once at its end; ClearError or reopening resets it. Some tests
 * make allocations fail through Memory::SetFailAfter(0) and must restore them with -1.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"

using namespace Tarvex::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;

// Returns a copy, so the bytes outlive a Close or a reopening of the stream.
Bytes FileContent(const File& f) {
    const Buffer& b = f.GetStream();
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

// Takes the size from the buffer and not from a terminator, so a zero byte in the output would
// show up in a comparison.
std::string Text(const File& f) {
    const Buffer& b = f.GetStream();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// Tests pass temporaries here and read afterwards, which works only if the stream holds its own
// copy of the bytes.
void OpenBinary(File& f, const Bytes& bytes) {
    // A fatal assertion leaves just this helper, not the test that called it; the caller then
    // reads from a stream that did not open.
    ASSERT_TRUE(f.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true));
}

// By default a blank ends a string and blanks in front of it are skipped. The string tests pass
// other separators and turn the skipping off.
void OpenText(File& f, const std::string& text, const char* separators = " ",
              bool skip = true) {
    ASSERT_TRUE(f.OpenForLoadFromMemory(text.data(), uint32_t(text.size()), false, separators,
                                        skip));
}

// Keeps the stream's warnings out of the test output and counts them.
struct QuietWarnings {
    // Static because the warning callback is a plain function without captures and cannot reach an
    // object.
    static int& Count() {
        static int count = 0;
        return count;
    }
    // Starts from zero, so the count covers this object's lifetime. The destructor removes the
    // callback instead of restoring an earlier one, so two of these must not overlap.
    QuietWarnings() {
        Count() = 0;
        Log::SetWarningCallback([](int32_t, const char*) { ++Count(); });
    }
    ~QuietWarnings() { Log::SetWarningCallback(nullptr); }
};

}  // namespace

TEST(FileBinary, ValueEncodings) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    // Numbers are stored low byte first: -2 becomes FE FF, and 1.0f, which is 0x3F800000, becomes
    // 00 00 80 3F. A string is a 32-bit count and its characters without a terminator, so the
    // empty one is four zero bytes.
    f << uint8_t(0xAB) << char('z') << uint16_t(0x1234) << int16_t(-2) << uint32_t(0xDEADBEEF)
      << int32_t(-1) << 1.0f << String("abc") << String();
    EXPECT_EQ(FileContent(f), (Bytes{0xAB, 'z', 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xBE, 0xAD, 0xDE,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 3, 0, 0, 0, 'a',
                                 'b', 'c', 0, 0, 0, 0}));
    EXPECT_EQ(f.GetPosition(), f.GetSize());

    const Bytes bytes = FileContent(f);
    File r;
    OpenBinary(r, bytes);
    uint8_t u8;
    char c;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    int32_t i32;
    float fl;
    // Both start with text, so that reading the empty string is seen to replace the old value and
    // not just to leave it.
    String s1("old"), s2("old");
    r >> u8 >> c >> u16 >> i16 >> u32 >> i32 >> fl >> s1 >> s2;
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(c, 'z');
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i32, -1);
    EXPECT_EQ(fl, 1.0f);
    EXPECT_TRUE(s1 == "abc");
    EXPECT_TRUE(s2.IsEmpty());
    EXPECT_FALSE(r.HasError());
    EXPECT_EQ(r.GetPosition(), r.GetSize());
}

TEST(FileBinary, FileTimeIsEightShorts) {
    // The fields left unset are expected as zeros in the output.
    FileUtils::FileTime t;
    t.year = 2009;
    t.month = 0;
    t.dayOfWeek = 1;
    t.day = 5;
    t.hour = 13;
    t.second = 59;
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    f << t;
    // Sixteen bytes, two for each field: 2009 is 0x07D9, stored as D9 07. The day of the week
    // comes between the month and the day.
    EXPECT_EQ(FileContent(f), (Bytes{0xD9, 0x07, 0, 0, 1, 0, 5, 0, 13, 0, 0, 0, 59, 0, 0, 0}));
    // Reopened over its own bytes.
    ASSERT_TRUE(f.OpenForLoadFromMemory(f.GetStream().GetData(), f.GetSize(), true));
    // The load above was given the stream's own buffer as its source, so opening must not discard
    // the old data before it has taken the new.
    FileUtils::FileTime back;
    f >> back;
    EXPECT_EQ(FileUtils::CompareFileTime(t, back), 0);
    EXPECT_EQ(back.dayOfWeek, 1);
    EXPECT_FALSE(f.HasError());
}

TEST(FileBinary, MathsValues) {
    Wave w;
    w.iType = Wave::kSquare;
    w.iSpare8 = 7;
    w.iSpare16 = 0x0102;
    w.fBase = 1.0f;
    w.fAmplitude = 2.0f;
    w.fPhase = 0.0f;
    w.fFrequency = -1.0f;
    Quaternion q;  // identity: 0, 0, 0, 1
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    // Values follow each other without counts or padding: 8 + 12 + 16 + 20 bytes. The wave is a
    // type byte, a spare byte, a 16-bit spare and four floats, so 0x0102 shows up as 2, 1 after
    // the 3 and the 7.
    f << Vector2{1.0f, 2.0f} << Vector3{0.0f, -2.0f, 0.5f} << q << w;
    EXPECT_EQ(FileContent(f), (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40,                          // x, y
                                 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F,                // x, y, z
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,    // x y z w
                                 3, 7, 2, 1, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0,
                                 0x80, 0xBF}));
    const Bytes bytes = FileContent(f);
    File r;
    OpenBinary(r, bytes);
    Vector2 a;
    Vector3 b;
    Quaternion c;
    Wave d;
    r >> a >> b >> c >> d;
    EXPECT_EQ(b.z, 0.5f);
    EXPECT_EQ(c.w, 1.0f);
    EXPECT_EQ(d.iType, Wave::kSquare);
    EXPECT_EQ(d.iSpare16, 0x0102);
    EXPECT_EQ(d.fFrequency, -1.0f);
    EXPECT_EQ(r.GetPosition(), r.GetSize());
    EXPECT_FALSE(r.HasError());
}

TEST(FileBinary, ColourIsStoredAlphaBlueGreenRed) {
    const GFXColor colour(0x11, 0x22, 0x33, 0x44);  // red, green, blue, alpha
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    f << colour << GFXColor(0xFFFFFFFFu);
    EXPECT_EQ(FileContent(f), (Bytes{0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF}));
    const Bytes bytes = FileContent(f);
    File r;
    // Six of the eight bytes: the first colour is whole and the second has two bytes left.
    OpenBinary(r, Bytes(bytes.begin(), bytes.begin() + 6));  // the second one cut short
    GFXColor a, b(0x12345678u);
    r >> a >> b;
    EXPECT_EQ(a, colour);
    // `b` held a value before the read, so this shows that it was overwritten, and with zeros
    // rather than with the two bytes that were there.
    EXPECT_EQ(b, GFXColor());  // a cut colour reads as zeros
    EXPECT_TRUE(r.HasError());

    // Text mode writes the value as a 32-bit integer and reads it back the same way.
    File t;
    ASSERT_TRUE(t.OpenForSaveInMemory(false));
    t << colour << char(' ') << GFXColor(0xFF0000FFu);
    // The same value as in binary, 0x11223344, is 287454020 in decimal. 0xFF0000FF has its top bit
    // set and is written as the signed number -16776961, which reads back to the same 32 bits.
    EXPECT_EQ(Text(t), "287454020 -16776961");
    File tr;
    OpenText(tr, Text(t));
    tr >> a >> b;
    EXPECT_EQ(a, colour);
    EXPECT_EQ(b.GetValue(), 0xFF0000FFu);
    EXPECT_FALSE(tr.HasError());
}

TEST(FileText, VectorsHaveBlanksBetweenComponents) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(false));
    // Three decimals each, with a blank between components but none after the last, so whoever
    // writes the next value must add the separator.
    f << Vector3{1.0f, -2.5f, 0.125f} << char(';') << Vector2{3.0f, 4.0f};
    EXPECT_EQ(Text(f), "1.000 -2.500 0.125;3.000 4.000");
    File r;
    // The reader takes whole numbers such as "3" for floats too. A blank replaces the semicolon,
    // since a vector read skips blanks and not other separators.
    OpenText(r, "1.000 -2.500 0.125 3 4");
    Vector3 v;
    Vector2 w;
    r >> v >> w;
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 0.125f);
    EXPECT_EQ(w.y, 4.0f);
    EXPECT_FALSE(r.HasError());
}

TEST(FileBinary, WritesInsideTheDataOverwrite) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true, 64));
    f << uint32_t(0x11111111) << uint32_t(0x22222222);
    EXPECT_GE(f.GetStream().GetCapacity(), 64u);
    // Sections rewrite their size word in place; plain writes after it append.
    f.BeginWriteSection();
    f << uint8_t(1);
    f.EndWriteSection();
    // The size word at offset 8 was reserved when the section began and set to 1, the length of
    // its body, when it ended. The position then went back to the end, giving 8 + 4 + 1 = 13
    // bytes.
    EXPECT_EQ(FileContent(f), (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22, 1, 0, 0, 0, 1}));
}

TEST(FileBinary, ReadsPastTheEndYieldZerosAndFlag) {
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {{"empty", {}}, {"two bytes", {0xAA, 0xBB}}, {"at the end", {1, 2, 3, 4}}};
    for (const Case& k : cases) {
        File f;
        OpenBinary(f, k.data);
        // Only the last case has four bytes. They are read first, so that its failing read starts
        // exactly at the end.
        if (k.data.size() == 4) {
            uint32_t first;
            f >> first;
            ASSERT_FALSE(f.HasError());
        }
        const uint32_t start = f.GetPosition();
        uint32_t v = 7;
        f >> v;  // straddles or lies past the end
        // With two bytes present the result is still 0 and not 0xBBAA: a value that is not
        // complete is not given in part.
        EXPECT_EQ(v, 0u) << k.name;
        EXPECT_TRUE(f.HasError()) << k.name;
        // The position moves on by the full four bytes even past the end, so with two bytes of
        // data it stands at 4. Code that subtracts the position from the size has to allow for
        // this.
        EXPECT_EQ(f.GetPosition(), start + 4) << k.name;
        float fl = 3;
        f >> fl;
        EXPECT_EQ(fl, 0.0f) << k.name;
        uint8_t b = 9;
        f >> b;
        EXPECT_EQ(b, 0) << k.name;
    }
    // A closed stream reads like an empty one.
    File closed;
    uint16_t v = 5;
    closed >> v;
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(closed.HasError());
}

TEST(FileBinary, StringCounts) {
    struct Case {
        const char* name;
        Bytes data;
        // The longest text the caller accepts. A count equal to it passes and a greater one is
        // refused.
        uint32_t max;
        std::string expected;
        bool ok;
        // Where the stream stands after the read. A count above the bound stops at 4, right after
        // the count, with the characters not consumed. A count greater than what remains stops at
        // the end of the data, and 0xFFFFFFFF must not wrap the position around.
        uint32_t position;
    } cases[] = {
        {"fits", {3, 0, 0, 0, 'a', 'b', 'c'}, 100, "abc", true, 7},
        {"longer than what remains", {4, 0, 0, 0, 'a', 'b', 'c'}, 100, "", false, 7},
        {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0xFFFFFFFFu, "", false, 5},
        {"above the bound", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'}, 4, "", false, 4},
        {"at the bound", {4, 0, 0, 0, 'a', 'b', 'c', 'd'}, 4, "abcd", true, 8},
        {"truncated count", {3, 0}, 100, "", false, 4},
    };
    for (const Case& k : cases) {
        File f;
        OpenBinary(f, k.data);
        // Old text, so that a refused read is seen to leave an empty string and not the earlier
        // value.
        String s("previous");
        EXPECT_EQ(f.GetSecureString(s, k.max), k.ok) << k.name;
        EXPECT_TRUE(s == k.expected.c_str()) << k.name << ": " << s.GetBuffer();
        EXPECT_EQ(f.HasError(), !k.ok) << k.name;
        EXPECT_EQ(f.GetPosition(), k.position) << k.name;
    }
}

// Reading into an arena gives what operator>> gives (text, error, position),
// with the text's block cut from the arena when there is one to cut.
TEST(FileBinary, StringsReadIntoAnArenaReadAsTheOperatorReadsThem) {
    MemoryArena* arena = MemoryArena::Create();
    ASSERT_NE(arena, nullptr);
    struct Case {
        const char* name;
        Bytes data;
        // False where there is no text to store: a count of 0, a first byte of zero, which makes
        // the string empty, or data that ends too early.
        bool inArena;
    } cases[] = {
        {"fits", {3, 0, 0, 0, 'a', 'b', 'c', 9}, true},
        {"embedded zero", {3, 0, 0, 0, 'a', 0, 'c'}, true},
        {"zero first", {2, 0, 0, 0, 0, 'c'}, false},
        {"empty", {0, 0, 0, 0, 7}, false},
        {"longer than what remains", {4, 0, 0, 0, 'a', 'b', 'c'}, false},
        {"truncated count", {3, 0}, false},
    };
    for (const Case& k : cases) {
        File expected, f;
        OpenBinary(expected, k.data);
        OpenBinary(f, k.data);
        // The operator on a second stream over the same bytes sets the expected result, so this
        // test follows the operator if its rules change.
        String want("previous"), got("previous");
        expected >> want;
        f.ReadInArena(got, arena);
        EXPECT_EQ(got.GetLength(), want.GetLength()) << k.name;
        EXPECT_EQ(std::string(got.GetBuffer(), got.GetCharCount()), std::string(want.GetBuffer(), want.GetCharCount()))
            << k.name;
        EXPECT_EQ(f.HasError(), expected.HasError()) << k.name;
        EXPECT_EQ(f.GetPosition(), expected.GetPosition()) << k.name;
        // An empty string is asked about as null, which the arena must not claim as its own.
        EXPECT_EQ(arena->Owns(got.GetLength() ? got.GetBuffer() : nullptr), k.inArena) << k.name;
    }
    // The strings of each round have been destroyed, and their blocks must have gone back to the
    // arena with them.
    EXPECT_EQ(arena->GetLiveCount(), 0u);
    // Without an arena, and in text mode, the heap serves.
    const Bytes bytes{3, 0, 0, 0, 'a', 'b', 'c'};
    File f;
    OpenBinary(f, bytes);
    String s;
    f.ReadInArena(s, nullptr);
    EXPECT_TRUE(s == "abc");
    File t, text;
    OpenText(t, "word next");
    OpenText(text, "word next");
    String word;
    text >> word;
    t.ReadInArena(s, arena);
    EXPECT_TRUE(s == word) << s.GetBuffer();
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_FALSE(arena->Owns(s.GetBuffer()));
    // Comes last, when no string still holds a block from the arena: the loop's strings are gone
    // and `s` is on the heap.
    arena->Orphan();
}

TEST(FileBinary, StringsThatCannotBeAllocatedAreFlagged) {
    // Two strings of seven bytes each: "abc", then one with a count of 3 whose first character is
    // zero.
    const Bytes bytes{3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0, 0, 'x', 'y'};
    File f;
    OpenBinary(f, bytes);
    String s;
    Memory::SetFailAfter(0);
    f >> s;
    // Allocation is restored right after the read, so that the failure touches nothing but the
    // call under test.
    Memory::SetFailAfter(-1);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(f.HasError());
    // The text could not be stored but its bytes are passed all the same, 4 + 3, so the next read
    // finds the second string's count and not the letters "abc".
    EXPECT_EQ(f.GetPosition(), 7u);
    // A string whose first byte is zero reads as empty: no error for that.
    f.ClearError();
    f >> s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_FALSE(f.HasError());
    EXPECT_EQ(f.GetPosition(), 14u);

    File t;
    // Opened before allocations start to fail, so that the error can come only from reading the
    // word.
    OpenText(t, "word");
    Memory::SetFailAfter(0);
    t >> s;
    Memory::SetFailAfter(-1);
    EXPECT_TRUE(t.HasError());
}

TEST(FileBinary, RawBlocks) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    const uint16_t values[3] = {1, 2, 3};
    // Element size and count: 2 times 3 writes six bytes. The two calls after it, one with a null
    // source and one with size 0, must add nothing.
    f.WriteBuffer(values, 2, 3);
    f.WriteBuffer(nullptr, 2, 3);
    f.WriteBuffer(values, 0, 3);
    EXPECT_EQ(FileContent(f), (Bytes{1, 0, 2, 0, 3, 0}));

    const Bytes bytes = FileContent(f);
    File r;
    OpenBinary(r, bytes);
    uint16_t back[4] = {9, 9, 9, 9};
    EXPECT_TRUE(r.ReadBuffer(back, 2, 2));
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(r.GetPosition(), 4u);
    // Eight bytes are asked for and two remain. The 3 still arrives, the rest of the destination
    // is set to zero, and the position stops at 6, the end, unlike the number reads, which move
    // past it.
    EXPECT_FALSE(r.ReadBuffer(back, 2, 4));  // only 2 bytes left
    EXPECT_EQ(back[0], 3);
    EXPECT_EQ(back[1], 0);  // the missing rest is zeroed
    EXPECT_EQ(r.GetPosition(), 6u);
    EXPECT_TRUE(r.HasError());
    // 0x10000 times 0x10000 is 2^32, which is 0 in 32 bits. The product must be found too large
    // before the copy, as `back` has room for just eight bytes.
    EXPECT_FALSE(r.ReadBuffer(back, 0x10000, 0x10000));  // size past 32 bits
}

TEST(FileBinary, CompressedBlocks) {
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * i) >> 3);
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    // A marker byte on each side of the block shows that it can start at an odd offset and that
    // reading stops right behind it.
    f << uint8_t(0x55);
    ASSERT_TRUE(f.WriteCompressedBuffer(data.data(), 1, uint32_t(data.size())));
    f << uint8_t(0x66);
    const Bytes bytes = FileContent(f);

    // The block is a 32-bit size and a zlib stream that zlib itself inflates.
    uint32_t c;
    // Copied with memcpy because the size word starts at offset 1, where reading it through a
    // uint32_t pointer would be misaligned.
    std::memcpy(&c, &bytes[1], 4);
    // The stored size counts the compressed bytes alone, without its own four. The uncompressed
    // size is not in the block, so the reader must know it.
    ASSERT_EQ(bytes.size(), 1 + 4 + c + 1);
    std::vector<uint8_t> check(data.size());
    uLongf checkSize = uLongf(check.size());
    ASSERT_EQ(uncompress(check.data(), &checkSize, &bytes[5], c), Z_OK);
    EXPECT_EQ(check, data);

    File r;
    OpenBinary(r, bytes);
    uint8_t marker;
    std::vector<uint8_t> back(data.size());
    r >> marker;
    ASSERT_TRUE(r.ReadCompressedBuffer(back.data(), 1, uint32_t(back.size())));
    EXPECT_EQ(back, data);
    EXPECT_EQ(r.GetPosition(), 5 + c);  // right after the block
    r >> marker;
    EXPECT_EQ(marker, 0x66);
    EXPECT_FALSE(r.HasError());
}

TEST(FileBinary, DamagedCompressedBlocksAreReported) {
    QuietWarnings quiet;
    const uint8_t source[64] = {1, 2, 3};
    Bytes good;
    {
        File f;
        f.OpenForSaveInMemory(true);
        f.WriteCompressedBuffer(source, 1, sizeof source);
        good = FileContent(f);
    }
    Bytes corrupt = good;
    // Bytes 0 to 3 are the size word and 4 and 5 the zlib header, so this damages the compressed
    // data itself while the stored size stays right.
    corrupt[8] ^= 0xFF;
    Bytes truncated = good;
    // Three bytes fewer, while the size word still announces the full length.
    truncated.resize(good.size() - 3);
    struct Case {
        const char* name;
        Bytes data;
        // Bytes the caller expects. The good block holds 64, so 65 and 63 both fail: the content
        // must fill the destination exactly.
        uint32_t room;
    } cases[] = {
        {"size 0 (could not be compressed)", {0, 0, 0, 0}, 64},
        {"size past the end", truncated, 64},
        {"corrupt stream", corrupt, 64},
        {"shorter than the destination", good, 65},
        {"longer than the destination", good, 63},
        {"no size word", {1, 0}, 64},
    };
    for (const Case& k : cases) {
        File f;
        OpenBinary(f, k.data);
        uint8_t out[80];
        EXPECT_FALSE(f.ReadCompressedBuffer(out, 1, k.room)) << k.name;
        EXPECT_TRUE(f.HasError()) << k.name;
        // The position stays inside the data, except that reading the missing size word moves it
        // to 4 although there are two bytes.
        EXPECT_LE(f.GetPosition(), std::max<uint32_t>(f.GetSize(), 4)) << k.name;
    }
    // One of the six cases may pass without a warning, but none may pass without the error flag.
    EXPECT_GE(QuietWarnings::Count(), 5);
}

TEST(FileBinary, Sections) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    f.BeginWriteSection();  // outer
    f << uint16_t(0xAAAA);
    f.BeginWriteSection();  // inner, 6-byte body
    f << uint32_t(1) << uint16_t(2);
    EXPECT_TRUE(f.EndWriteSection());
    f << uint8_t(0xBB);
    EXPECT_TRUE(f.EndWriteSection());
    f << uint8_t(0xCC);  // follows the outer body
    // A section's size leaves out its own word but includes nested ones: 2 + 4 + 6 + 1 = 13 for
    // the outer body. The outer section ends at 4 + 13 = 17, where CC stands.
    EXPECT_EQ(FileContent(f), (Bytes{13, 0, 0, 0, 0xAA, 0xAA, 6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0xBB,
                                 0xCC}));

    const Bytes bytes = FileContent(f);
    File r;
    OpenBinary(r, bytes);
    EXPECT_EQ(r.GetSectionBytesLeft(), 18u);  // no section: the whole data
    r.BeginReadSection();
    EXPECT_EQ(r.GetCurrentSectionSize(), 13u);
    EXPECT_EQ(r.GetSectionBytesLeft(), 13u);
    uint16_t v;
    r >> v;
    r.BeginReadSection();
    EXPECT_EQ(r.GetCurrentSectionSize(), 6u);
    uint8_t partial;
    r >> partial;  // read only part of the inner body
    EXPECT_EQ(r.GetSectionBytesLeft(), 5u);
    // Ending a section jumps to its end whatever was read. One of the six inner bytes was taken,
    // so this skips five, from 11 to 16. Older readers can pass over fields they do not know this
    // way.
    EXPECT_TRUE(r.EndReadSection());
    EXPECT_EQ(r.GetSectionBytesLeft(), 1u);  // the outer body's last byte
    EXPECT_EQ(r.GetPosition(), 16u);
    EXPECT_TRUE(r.EndReadSection());
    EXPECT_EQ(r.GetPosition(), 17u);
    uint8_t last;
    r >> last;
    EXPECT_EQ(last, 0xCC);
    EXPECT_EQ(r.GetCurrentSectionSize(), 0u);
    EXPECT_FALSE(r.HasError());
}

TEST(FileBinary, HostileSectionSizesStayInsideTheData) {
    struct Case {
        const char* name;
        Bytes data;
        // Where ending the section must leave the stream: at the end of the data, even if the size
        // word claims more or is cut short.
        uint32_t end;
        // Bytes that may still be read in the section, counted from the real data. In the second
        // case 4 + 0xFFFFFFFD wraps to 1 in 32 bits, which would pass a plain comparison with the
        // size, so the sum must not be trusted.
        uint32_t left;
    } cases[] = {
        {"size past the end", {100, 0, 0, 0, 1, 2}, 6, 2},
        {"size that wraps 32 bits", {0xFD, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, 8, 4},
        {"no size word", {1}, 1, 0},
    };
    for (const Case& k : cases) {
        File f;
        OpenBinary(f, k.data);
        f.BeginReadSection();
        EXPECT_TRUE(f.HasError()) << k.name;
        // Bounded by the data, never by the hostile size.
        EXPECT_EQ(f.GetSectionBytesLeft(), k.left) << k.name;
        f.EndReadSection();
        EXPECT_EQ(f.GetPosition(), k.end) << k.name;
    }
}

TEST(FileText, Values) {
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(false));
    // Unsigned 32-bit values are written as signed, so 0xFFFFFFFF becomes -1, while the 16-bit
    // 65535 keeps its value. A zero character writes nothing, which is why "xy" follows directly.
    f << int32_t(-42) << char(' ') << uint32_t(0xFFFFFFFF) << char(' ') << 1.5f << char(' ')
      << uint16_t(65535) << char('\0') << String("xy");
    EXPECT_EQ(Text(f), "-42 -1 1.500 65535xy");

    File r;
    // A newline is skipped like a blank. The float stops at the x and leaves it in the stream,
    // where the one-byte read takes it as a character.
    OpenText(r, " 12\n-7 3.25x 99999999999 +5");
    int32_t a, b;
    float c;
    uint8_t x;
    uint32_t big;
    uint16_t plus;
    r >> a >> b >> c >> x >> big >> plus;
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -7);
    EXPECT_EQ(c, 3.25f);
    EXPECT_EQ(x, 'x');
    // 99999999999 less 23 times 2^32 is 1215752191, the value that is left.
    EXPECT_EQ(big, uint32_t(99999999999ull));  // wraps as the C conversion does
    EXPECT_EQ(plus, 5);
    EXPECT_FALSE(r.HasError());
    r >> x;  // at the end: 0xFF, position unchanged
    EXPECT_EQ(x, 0xFF);
    EXPECT_EQ(r.GetPosition(), r.GetSize());
}

TEST(FileText, NumbersAreParsedInsideTheData) {
    // The digits run up to the end of the data: nothing past it may be read.
    const char storage[] = "123456789";
    File r;
    // Three of the nine digits are handed over. A parser that ran on to the terminator would
    // return 123456789.
    ASSERT_TRUE(r.OpenForLoadFromMemory(storage, 3, false));
    int32_t v;
    r >> v;
    EXPECT_EQ(v, 123);
    EXPECT_EQ(r.GetPosition(), 3u);

    struct Case {
        const char* text;
        // Where a failed number leaves the stream. Blanks in front are consumed but a sign is not:
        // " +x" stops at 1, on the plus, and "-" stays at 0.
        uint32_t position;
    } bad[] = {{"", 0}, {"   ", 3}, {"abc", 0}, {"-", 0}, {" +x", 1}};
    for (const Case& k : bad) {
        File f;
        OpenText(f, k.text);
        int32_t i = 5;
        f >> i;
        EXPECT_EQ(i, 0) << k.text;
        EXPECT_TRUE(f.HasError()) << k.text;
        EXPECT_EQ(f.GetPosition(), k.position) << k.text;
        File g;
        OpenText(g, k.text);
        float fl = 5;
        g >> fl;
        EXPECT_EQ(fl, 0.0f) << k.text;
    }
}

TEST(FileText, Strings) {
    struct Case {
        const char* name;
        // In the 0xFF cases the literal is split in two, because "\xffcd" would be read as one
        // long hex escape.
        std::string text;
        const char* separators;
        // Whether separators in front of a string are passed over. In "a,b;;c" this drops the
        // second semicolon; without it, " ab" gives a string that is just the blank.
        bool skip;
        // One entry for each read in turn. A string keeps the separator that ended it, hence "ab "
        // with its blank, and an empty entry at the end of a list is a read at the end of the
        // data. A 0xFF met while skipping is consumed and gives an empty string.
        std::vector<std::string> expected;
    } cases[] = {
        {"blank separated", "  ab cd", " ", true, {"ab ", "cd", ""}},
        {"whole text", "line one\nline two", "", false, {"line one\nline two", ""}},
        {"separator first, no skip", " ab", " ", false, {" ", "ab", ""}},
        {"several separators", "a,b;;c", ",;", true, {"a,", "b;", "c"}},
        {"0xFF ends a string", "ab\xff" "cd", " ", true, {"ab\xff", "cd"}},
        {"0xFF while skipping", "  \xff" "cd", " ", true, {"", "cd"}},
    };
    for (const Case& k : cases) {
        File f;
        OpenText(f, k.text, k.separators, k.skip);
        for (const std::string& want : k.expected) {
            String s("previous");
            f >> s;
            EXPECT_EQ(std::string(s.GetBuffer()), want) << k.name;
        }
    }
}

TEST(FileStream, OpenAndClose) {
    // Taken outside the inner block, so that the final comparison also covers what the destructor
    // of `f` frees.
    const int64_t before = Memory::GetAllocCount();
    {
        File f;
        EXPECT_FALSE(f.IsOpen());
        f.Close();  // nothing to do
        const char data[] = "abcd";
        ASSERT_TRUE(f.OpenForLoadFromMemory(data, 4, true));
        EXPECT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.IsForLoad());
        // The four letters are taken as the section's size, which uses up the data. The read after
        // it therefore fails and raises the flag that reopening has to clear.
        f.BeginReadSection();
        uint32_t v;
        f >> v;
        EXPECT_TRUE(f.HasError());
        // Reopening starts afresh: position, flag and sections.
        ASSERT_TRUE(f.OpenForLoadFromMemory(data, 2, true));
        EXPECT_EQ(f.GetPosition(), 0u);
        EXPECT_FALSE(f.HasError());
        EXPECT_EQ(f.GetCurrentSectionSize(), 0u);
        EXPECT_EQ(f.GetSize(), 2u);
        ASSERT_TRUE(f.OpenForSaveInMemory(true));
        EXPECT_FALSE(f.IsForLoad());
        EXPECT_EQ(f.GetSize(), 0u);
        f << uint32_t(1);
        f.Close();
        EXPECT_FALSE(f.IsOpen());
        // Close gives the memory back and does not just set the size to 0.
        EXPECT_EQ(f.GetStream().GetCapacity(), 0u);
        // A reserve that cannot be had still opens.
        Memory::SetFailAfter(0);
        // The reserve of 1 MiB is only a hint. It fails here, the stream opens with no capacity,
        // and the write after it allocates what it needs.
        const bool opened = f.OpenForSaveInMemory(true, 1u << 20);
        Memory::SetFailAfter(-1);
        EXPECT_TRUE(opened);
        EXPECT_EQ(f.GetStream().GetCapacity(), 0u);
        f << uint32_t(1);
    }
    EXPECT_EQ(Memory::GetAllocCount(), before);
}

TEST(FileStream, FailedWritesAreFlagged) {
    QuietWarnings quiet;
    File f;
    ASSERT_TRUE(f.OpenForSaveInMemory(true));
    Memory::SetFailAfter(0);
    // Allocations fail for the number, the string and the compressed block alike.
    f << uint32_t(1) << String("abc");
    const bool compressed = f.WriteCompressedBuffer("abc", 1, 3);
    Memory::SetFailAfter(-1);
    EXPECT_FALSE(compressed);
    EXPECT_TRUE(f.HasError());
    // A failed write does not move the position or leave part of a value behind, unlike a failed
    // read, which does move on.
    EXPECT_EQ(f.GetPosition(), 0u);
    EXPECT_EQ(f.GetSize(), 0u);
}
