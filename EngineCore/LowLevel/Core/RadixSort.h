// RadixSort: the stable sort by an unsigned number that the sorted tables,
// the string batch order and the pack index share, for records that carry
// their number in a `radix` member (the rest of the record rides along): a
// 64-bit radix takes up to eight passes, a 32-bit one up to four.
//
// A byte a pass, least significant first: each pass reads and writes the
// records in sequence, so the cost per record does not grow with the count;
// a byte that every record shares moves nothing and is skipped. Promises:
// stable (equal numbers keep their order); allocates nothing (the caller
// gives a spare buffer of the same length); not thread-safe per buffer.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace Tarvex {
namespace EngineCore {

// Sorts records[0, n) by `radix` through `spare` (room for n records) and
// returns the buffer that holds the sorted records: `records` or `spare`.
template <typename Record>
Record* RadixSortByRadix(Record* records, Record* spare, uint32_t n) {
    static_assert(std::is_unsigned<decltype(Record::radix)>::value, "the radix is an unsigned number");
    static constexpr uint32_t kPasses = sizeof(Record::radix);
    uint32_t counts[kPasses][256] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const auto radix = records[i].radix;
        for (uint32_t pass = 0; pass < kPasses; ++pass) ++counts[pass][(radix >> (8 * pass)) & 0xFF];
    }
    Record* from = records;
    Record* to = spare;
    for (uint32_t pass = 0; pass < kPasses && n != 0; ++pass) {
        uint32_t* bucket = counts[pass];
        const uint32_t shift = 8 * pass;
        if (bucket[(from[0].radix >> shift) & 0xFF] == n) continue;
        for (uint32_t b = 0, sum = 0; b < 256; ++b) {
            const uint32_t c = bucket[b];
            bucket[b] = sum;
            sum += c;
        }
        for (uint32_t i = 0; i < n; ++i) to[bucket[(from[i].radix >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// Calls visit(first, count) for each run of two or more records with equal
// `radix` in records[0, n).
template <typename Record, typename Visit>
void ForEachRadixTie(Record* records, uint32_t n, Visit visit) {
    for (uint32_t first = 0; first < n;) {
        uint32_t last = first + 1;
        while (last < n && records[last].radix == records[first].radix) ++last;
        if (last - first > 1) visit(records + first, last - first);
        first = last;
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
