// CacheEvictor: writes a block larger than the processor's caches, so that a
// timed pass starts as a first pass does, with nothing of the pass before it
// still cached. Rows that compare two sizes of one load need it on both sides:
// the smaller side's file bytes and blocks otherwise stay in cache from one
// iteration to the next while the larger side's do not, and the ratio times
// the cache rather than the code. Call it with the timing paused; the block is
// taken when the evictor is made and given back when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

namespace TarvexBench {

class CacheEvictor {
public:
    // Well past the last-level cache of the machines the table is taken on:
    // on the reference machine the pack row stops changing from 256 MiB on.
    static constexpr size_t kBytes = size_t(256) << 20;

    CacheEvictor() : block(kBytes) {}
    // One write per cache line of the block.
    void Evict() {
        for (size_t i = 0; i < block.size(); i += 64) block[i] = uint8_t(block[i] + 1);
        benchmark::ClobberMemory();
    }

private:
    std::vector<uint8_t> block;
};

}  // namespace TarvexBench
