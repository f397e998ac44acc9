/*
 * Checks the ZLIB and UCL block coders against a shared set of sample inputs, with libucl as the
 * source of NRV2B blocks and as the reference decoder. The helpers turn the in/out size
 * convention, room going in and bytes produced coming out, into vectors that the tests can
 * compare. The fixture routes log warnings into gWarnings, so tests can assert that good blocks
 * stay silent and refused ones are explained. The last tests cover the forms that append to a
 * Buffer and the refusal of UCL compression.
 */
#include <gtest/gtest.h>
#include <ucl/ucl.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Log.h"

using namespace Tarvex::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;

struct LogLine {
    int32_t category;
    std::string text;
};
// A global because the callback is a plain function with no way to reach the fixture. SetUp
// empties it so that one test's warnings don't count in the next.
std::vector<LogLine> gWarnings;
void CatchWarning(int32_t category, const char* text) { gWarnings.push_back({category, text}); }

class CompressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gWarnings.clear();
        Log::SetWarningCallback(CatchWarning);
    }
    void TearDown() override { Log::SetWarningCallback(nullptr); }
};

// A linear congruential generator with a fixed seed gives the same bytes on each run, so a failure
// can be repeated. The top byte of the state is used because the low bits of such a generator have
// short periods.
Bytes Random(size_t n, uint32_t seed) {
    Bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

// Inputs that exercise literals, short and long matches, repeated offsets and
// offsets past 0xD00 (which lengthen matches by one).
std::vector<Bytes> SampleInputs() {
    // Tests pick inputs by index: 2 is the prose (40 * 80 = 3200 bytes), 3 random bytes, 4 zeros,
    // 5 the far repeat. A new input belongs at the end, or those indices shift.
    std::vector<Bytes> inputs;
    inputs.push_back({});
    inputs.push_back({'x'});
    const std::string text =
        "The file stream writes compressed blocks; the pack reader decompresses entries. ";
    Bytes prose;
    for (int i = 0; i < 40; ++i) prose.insert(prose.end(), text.begin(), text.end());
    inputs.push_back(prose);
    inputs.push_back(Random(5000, 7));
    inputs.push_back(Bytes(70000, 0));
    Bytes farRepeat = Random(6000, 3);  // a 6000-byte block seen again much later
    const Bytes noise = Random(4000, 9);
    const Bytes head(farRepeat);
    // The repeat starts 6000 + 4000 = 10000 bytes after the first copy, well past 0xD00 = 3328.
    // head is a copy taken beforehand because farRepeat itself grows here.
    farRepeat.insert(farRepeat.end(), noise.begin(), noise.end());
    farRepeat.insert(farRepeat.end(), head.begin(), head.end());
    inputs.push_back(farRepeat);
    Bytes mixed = Random(200000, 11);
    // Of each 900 bytes the first 300 become a pattern of period 7 and the other 600 stay random,
    // so the coder keeps switching between matches and literals.
    for (size_t i = 0; i < mixed.size(); ++i)
        if ((i / 300) % 3 == 0) mixed[i] = uint8_t(i % 7);
    inputs.push_back(mixed);
    return inputs;
}

// NRV2B blocks are made with libucl here; the engine only decodes them.
Bytes UCLCompress(const Bytes& input) {
    static const bool initialised = ucl_init() == UCL_E_OK;
    EXPECT_TRUE(initialised);
    // Room for input that doesn't shrink: a literal costs a flag bit on top of its eight bits,
    // hence the extra eighth.
    Bytes out(input.size() + input.size() / 8 + 256);
    ucl_uint size = ucl_uint(out.size());
    const int code = ucl_nrv2b_99_compress(input.data(), ucl_uint(input.size()), out.data(), &size,
                                           nullptr, 10, nullptr, nullptr);
    EXPECT_EQ(code, UCL_E_OK);
    out.resize(size);
    return out;
}

// ok is the decoder's verdict; bytes holds what it reported as produced, which the tests also
// inspect after a refusal.
struct Decoded {
    bool ok;
    Bytes bytes;
};

Decoded DecodeUCL(const Bytes& block, uint32_t room) {
    // Exact-size heap copies so that ASan sees any read or write out of bounds.
    Bytes source(block);
    Decoded d{false, Bytes(room)};
    uint32_t size = room;
    d.ok = Compressor::DecompressUCL(source.empty() ? nullptr : source.data(),
                                     uint32_t(source.size()), d.bytes.data(), &size);
    // A size above room would be padded with zeros by the resize below, so an overrun has to be
    // caught here.
    EXPECT_LE(size, room);
    d.bytes.resize(size);
    return d;
}

Decoded DecodeZLIB(const Bytes& block, uint32_t room) {
    Bytes source(block);
    Decoded d{false, Bytes(room)};
    uint32_t size = room;
    d.ok = Compressor::DecompressZLIB(source.data(), uint32_t(source.size()), d.bytes.data(), &size);
    EXPECT_LE(size, room);
    d.bytes.resize(size);
    return d;
}

Bytes ZLIBCompress(const Bytes& input) {
    Bytes out(Compressor::CompressBoundZLIB(uint32_t(input.size())));
    uint32_t size = uint32_t(out.size());
    EXPECT_TRUE(Compressor::CompressZLIB(input.data(), uint32_t(input.size()), out.data(), &size));
    out.resize(size);
    return out;
}

}  // namespace

TEST_F(CompressorTest, ZLIBRoundTripsAtBestLevel) {
    for (const Bytes& input : SampleInputs()) {
        const Bytes packed = ZLIBCompress(input);
        // Guards the two header reads; a zlib stream has at least a two-byte header and a
        // four-byte checksum.
        ASSERT_GE(packed.size(), 6u);
        EXPECT_EQ(packed[0], 0x78);
        EXPECT_EQ(packed[1], 0xDA);  // the header of level 9
        const Decoded back = DecodeZLIB(packed, uint32_t(input.size()));
        EXPECT_TRUE(back.ok);
        EXPECT_EQ(back.bytes, input);
    }
    EXPECT_TRUE(gWarnings.empty());
}

TEST_F(CompressorTest, ZLIBCompressionWithoutRoomFails) {
    const Bytes input = Random(1000, 5);
    Bytes out(100);
    uint32_t size = uint32_t(out.size());
    EXPECT_FALSE(Compressor::CompressZLIB(input.data(), uint32_t(input.size()), out.data(), &size));
    EXPECT_EQ(size, 0u);
}

TEST_F(CompressorTest, ZLIBRefusesDamagedShortAndOverlongBlocks) {
    const Bytes input = SampleInputs()[2];
    const Bytes packed = ZLIBCompress(input);
    const uint32_t room = uint32_t(input.size());

    // Too little room: refused, and the bytes that fitted are right.
    Decoded d = DecodeZLIB(packed, room - 1);
    EXPECT_FALSE(d.ok);
    // The range compared is what was produced, so this tests a prefix of the input and doesn't
    // demand a particular length.
    EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), input.begin()));

    // Every truncation is refused.
    for (size_t cut = 0; cut < packed.size(); ++cut) {
        EXPECT_FALSE(DecodeZLIB(Bytes(packed.begin(), packed.begin() + cut), room).ok) << cut;
    }

    // Bytes after the end of the stream are refused.
    Bytes trailing(packed);
    trailing.push_back(0);
    d = DecodeZLIB(trailing, room);
    EXPECT_FALSE(d.ok);
    // The output is complete even though the call fails, since the extra byte comes after the end
    // of the stream.
    EXPECT_EQ(d.bytes, input);

    // A flipped bit in the data or the checksum is refused.
    for (size_t at : {packed.size() / 2, packed.size() - 1}) {
        // The last byte belongs to the Adler-32 checksum that closes a zlib stream, so that flip
        // leaves the compressed data itself intact.
        Bytes damaged(packed);
        damaged[at] ^= 0x10;
        EXPECT_FALSE(DecodeZLIB(damaged, room).ok) << at;
    }
    ASSERT_FALSE(gWarnings.empty());
    EXPECT_EQ(gWarnings[0].category, Log::kLoadSave);
    EXPECT_NE(gWarnings[0].text.find("ZLIB"), std::string::npos);

    // More room than needed is fine: the size tells what was produced.
    d = DecodeZLIB(packed, room + 100);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, input);
}

TEST_F(CompressorTest, UCLDecodesLibraryBlocks) {
    for (const Bytes& input : SampleInputs()) {
        const Bytes packed = UCLCompress(input);
        const Decoded d = DecodeUCL(packed, uint32_t(input.size()));
        EXPECT_TRUE(d.ok) << input.size();
        EXPECT_EQ(d.bytes, input) << input.size();
    }
    EXPECT_TRUE(gWarnings.empty());
}

TEST_F(CompressorTest, UCLRefusesTooLittleRoomAndReportsWhatItProduced) {
    for (const Bytes& input : SampleInputs()) {
        if (input.empty()) continue;
        const Bytes packed = UCLCompress(input);
        for (uint32_t room : {uint32_t(input.size() - 1), uint32_t(input.size() / 2), 0u}) {
            const Decoded d = DecodeUCL(packed, room);
            EXPECT_FALSE(d.ok) << input.size() << " into " << room;
            EXPECT_TRUE(std::equal(d.bytes.begin(), d.bytes.end(), input.begin()));
        }
    }
    ASSERT_FALSE(gWarnings.empty());
    EXPECT_NE(gWarnings.back().text.find("not enough room"), std::string::npos);
}

TEST_F(CompressorTest, UCLRefusesTruncatedAndTrailingData) {
    const Bytes input = SampleInputs()[5];
    const Bytes packed = UCLCompress(input);
    const uint32_t room = uint32_t(input.size());
    // Steps by one up to 64 and then by growing strides, which keeps the number of decodes down on
    // this longer block.
    for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 64) {
        EXPECT_FALSE(DecodeUCL(Bytes(packed.begin(), packed.begin() + cut), room).ok) << cut;
    }
    Bytes trailing(packed);
    trailing.push_back(0xFF);
    const Decoded d = DecodeUCL(trailing, room);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.bytes, input);  // all of the block, then refused for what follows
    EXPECT_NE(gWarnings.back().text.find("bytes after its end"), std::string::npos);
}

TEST_F(CompressorTest, UCLAgreesWithTheLibraryOnDamagedBlocks) {
    // Flip bits and bytes of valid blocks: whatever the library's safe decoder
    // accepts, ours accepts with the same bytes, and whatever it refuses we refuse.
    const std::vector<Bytes> inputs = SampleInputs();
    uint32_t seed = 99;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        // Uses inputs 2 to 5; the empty and one-byte inputs and the large mixed one are left out.
        const Bytes& input = inputs[2 + round % 4];
        // Each input is compressed once; the rounds damage a copy, so the cached block stays
        // valid.
        static std::vector<Bytes> packedCache(inputs.size());
        Bytes& packed = packedCache[2 + round % 4];
        if (packed.empty()) packed = UCLCompress(input);
        Bytes damaged(packed);
        const int edits = 1 + int(next() % 3);
        // Flips one bit per edit, one to three edits in total. Two edits can hit the same bit and
        // cancel out, so a round may decode an intact block.
        for (int e = 0; e < edits; ++e) damaged[next() % damaged.size()] ^= uint8_t(1u << (next() % 8));
        const uint32_t room = uint32_t(input.size() + next() % 3);

        Bytes expected(room);
        ucl_uint expectedSize = room;
        const bool libraryOk = ucl_nrv2b_decompress_safe_8(damaged.data(), ucl_uint(damaged.size()),
                                                           expected.data(), &expectedSize,
                                                           nullptr) == UCL_E_OK;
        const Decoded d = DecodeUCL(damaged, room);
        // The fixed seed makes the round number enough to reproduce a mismatch. When both sides
        // refuse, their partial output isn't compared.
        ASSERT_EQ(d.ok, libraryOk) << "round " << round;
        if (libraryOk) {
            expected.resize(expectedSize);
            ASSERT_EQ(d.bytes, expected) << "round " << round;
            ++accepted;
        }
    }
    // Some damaged blocks still decode (a flipped literal); both sides must see them.
    EXPECT_GT(accepted, 100);
    EXPECT_LT(accepted, 1950);
}

TEST_F(CompressorTest, BufferFormsAppendExactlyTheExpectedBytes) {
    const Bytes input = SampleInputs()[2];
    const uint32_t n = uint32_t(input.size());
    Buffer packed;
    packed.AddData(3, "abc");  // what was there stays in front
    ASSERT_TRUE(Compressor::CompressZLIB(input.data(), n, packed));
    EXPECT_EQ(std::memcmp(packed.GetData(), "abc", 3), 0);
    const uint8_t* zlibBlock = packed.GetData() + 3;
    const uint32_t zlibSize = packed.GetSize() - 3;
    const Bytes ucl = UCLCompress(input);

    // expected is an exact demand: with n + 1 the block ends too early, with n - 1 it holds more
    // than may come out, and both must fail.
    struct Case {
        bool zlib;
        uint32_t expected;
        bool ok;
    } cases[] = {{true, n, true},        {true, n + 1, false}, {true, n - 1, false},
                 {false, n, true},       {false, n + 1, false}, {false, n - 1, false}};
    for (const Case& c : cases) {
        Buffer out;
        out.AddData(2, "xy");
        const bool ok = c.zlib ? Compressor::DecompressZLIB(zlibBlock, zlibSize, c.expected, out)
                               : Compressor::DecompressUCL(ucl.data(), uint32_t(ucl.size()),
                                                           c.expected, out);
        EXPECT_EQ(ok, c.ok) << c.zlib << " " << c.expected;
        if (ok) {
            ASSERT_EQ(out.GetSize(), n + 2);
            EXPECT_EQ(std::memcmp(out.GetData() + 2, input.data(), n), 0);
        } else {
            EXPECT_EQ(out.GetSize(), 2u);  // left as it was
        }
        EXPECT_EQ(std::memcmp(out.GetData(), "xy", 2), 0);
    }
    // The short block (more expected than it holds) is named in the log.
    bool namedShort = false;
    for (const LogLine& line : gWarnings)
        namedShort |= line.text.find("bytes instead of") != std::string::npos;
    EXPECT_TRUE(namedShort);

    // Empty blocks round-trip through empty buffers.
    Buffer empty, back;
    // A null source with length zero is valid input, and its block still carries the zlib header
    // and checksum.
    ASSERT_TRUE(Compressor::CompressZLIB(nullptr, 0, empty));
    EXPECT_TRUE(Compressor::DecompressZLIB(empty.GetData(), empty.GetSize(), 0, back));
    EXPECT_EQ(back.GetSize(), 0u);
}

TEST_F(CompressorTest, UCLCompressionIsRefused) {
    const uint8_t input[4] = {1, 2, 3, 4};
    uint8_t out[64];
    uint32_t size = sizeof out;
    EXPECT_FALSE(Compressor::CompressUCL(input, 4, out, &size));
    EXPECT_EQ(size, 0u);
    // Has to hold before gWarnings[0] is read; one refusal logs one warning.
    ASSERT_EQ(gWarnings.size(), 1u);
    EXPECT_EQ(gWarnings[0].category, 0);
    EXPECT_EQ(gWarnings[0].text, "UCL compression not supported anymore, use ZLIB instead...");
}
