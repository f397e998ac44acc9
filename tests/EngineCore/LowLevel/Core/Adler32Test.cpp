#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "EngineCore/LowLevel/Core/Adler32.h"

using namespace Tarvex::EngineCore;

namespace {

std::vector<uint8_t> Pseudo(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

}  // namespace

TEST(Adler32, MatchesZlibAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = Pseudo(6000 + 32, 99);
    for (size_t offset : {0, 1, 7, 31}) {
        for (size_t length = 0; length <= 6000; length += length < 300 ? 1 : 37) {
            const uint8_t* p = data.data() + offset;
            ASSERT_EQ(Adler32::Update(Adler32::kStart, p, length), uint32_t(adler32(1, p, uInt(length))))
                << "offset " << offset << " length " << length;
        }
    }
    EXPECT_EQ(Adler32::Update(Adler32::kStart, nullptr, 0), 1u);
}

// The sums are reduced once per run of a few thousand bytes: all-0xFF input
// from sums just under the modulus is where they would overflow first, and a
// run split anywhere must give what the whole run gives.
TEST(Adler32, LargeRunsSplitsAndExtremeBytes) {
    const std::vector<uint8_t> noise = Pseudo(200000, 5);
    const std::vector<uint8_t> ones(200000, 0xFF);
    for (const std::vector<uint8_t>* data : {&noise, &ones}) {
        for (uint32_t start : {1u, 0xFFF0FFF0u, 0x0001FFF0u}) {
            const uint32_t whole = uint32_t(adler32(start, data->data(), uInt(data->size())));
            EXPECT_EQ(Adler32::Update(start, data->data(), data->size()), whole) << start;
            for (size_t split : {size_t(1), size_t(63), size_t(5552), size_t(5553), size_t(100001)}) {
                const uint32_t first = Adler32::Update(start, data->data(), split);
                EXPECT_EQ(Adler32::Update(first, data->data() + split, data->size() - split), whole)
                    << start << " split " << split;
            }
        }
    }
}
