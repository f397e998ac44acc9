/*
 * Checks the CRC-32 code against known values and against zlib's own crc32 and table. Compute
 * exists for a C string and for a length with data, and Update carries a running value from one
 * block to the next; the tests hold them to the same results over many lengths, alignments and
 * split points.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Crc32.h"

using namespace Tarvex::EngineCore;

TEST(Crc32, KnownValuesAndEmptyInputs) {
    struct Case {
        const char* text;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},  // the CRC-32/ISO-HDLC check value
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Crc32::Compute(c.text), c.crc) << c.text;
        EXPECT_EQ(Crc32::Compute(uint32_t(std::strlen(c.text)), c.text), c.crc) << c.text;
    }
    // A null C string counts as empty, and the CRC of nothing is 0.
    EXPECT_EQ(Crc32::Compute(nullptr), 0u);
    EXPECT_EQ(Crc32::Compute(0, nullptr), 0u);
}

TEST(Crc32, TableIsTheReflectedCrc32Table) {
    const z_crc_t* reference = get_crc_table();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Crc32::aCrc32Table[i], reference[i]) << i;
    Crc32::Init();  // harmless, and nothing changes
    EXPECT_EQ(Crc32::aCrc32Table[128], reference[128]);
}

TEST(Crc32, CStringFormEqualsLengthForm) {
    // Long enough to cross into the wide kernel of the length form.
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text.push_back(char('A' + i % 26));
        // The C-string form stops at the terminator, so the text holds letters with no zero byte
        // inside.
        ASSERT_EQ(Crc32::Compute(text.c_str()), Crc32::Compute(uint32_t(text.size()), text.data()))
            << text.size();
    }
}

TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
    // Eight spare bytes let the longest run start at offset 7: 7 + 4096 = 4103, within 4104.
    std::vector<uint8_t> data(4096 + 8);
    uint32_t seed = 12345;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    for (uint32_t offset = 0; offset < 8; ++offset) {
        const uint8_t* p = data.data() + offset;
        for (uint32_t length = 0; length <= 4096; ++length) {
            const uint32_t expected = uint32_t(crc32(0, p, length));
            ASSERT_EQ(Crc32::Compute(length, p), expected) << "offset " << offset << " length " << length;
        }
    }
}

TEST(Crc32, UpdateGoesOnAcrossSplitsOfLargeRuns) {
    std::vector<uint8_t> data(300000);
    uint32_t seed = 777;
    for (uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    const uint32_t whole = uint32_t(crc32(0, data.data(), uInt(data.size())));
    EXPECT_EQ(Crc32::Compute(uint32_t(data.size()), data.data()), whole);
    // Splits at lengths the wide kernel handles differently: under 64, odd
    // tails, whole 64-byte steps.
    const size_t splits[] = {0, 1, 15, 63, 64, 65, 127, 4096, 65537, 299999, 300000};
    for (size_t split : splits) {
        // The returned value is final and also the start for the next call: for split 63 the
        // second call covers the other 299937 bytes. Splits 0 and 300000 leave one side empty,
        // which must pass the value through unchanged.
        const uint32_t first = Crc32::Update(0, data.data(), split);
        ASSERT_EQ(first, uint32_t(crc32(0, data.data(), uInt(split)))) << split;
        EXPECT_EQ(Crc32::Update(first, data.data() + split, data.size() - split), whole) << split;
    }
    EXPECT_EQ(Crc32::Update(0x12345678u, nullptr, 0), 0x12345678u);
}
