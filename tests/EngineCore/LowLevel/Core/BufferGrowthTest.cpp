// Appending with doubling growth: a pipe read to its end (the tools' standard
// input) and many small appends move about 4x the bytes for a 4x input, where
// growing to the exact size copied everything at every step (about 16x); bytes
// of the buffer itself survive their own append.
//
// What is counted is what the growth decides: the bytes appended and the bytes
// each move of the storage copies. Time is no measure of it here: in an
// optimised build, a run at these sizes takes the time of the memory (caches,
// and first touches of fresh pages, which the 4x input's larger blocks need and
// a virtual machine makes costly), not of the copies.
#include "EngineCore/LowLevel/Core/BufferGrowth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::BufferGrowth;

namespace {

// What appending `pieces` pieces moves: each piece, and the bytes held each
// time the storage grows (they are copied into the new storage).
uint64_t MovedByAppends(size_t pieces, const std::vector<uint8_t>& piece) {
    Buffer data;
    uint64_t moved = 0;
    for (size_t i = 0; i < pieces; ++i) {
        const uint32_t capacity = data.GetCapacity(), held = data.GetSize();
        EXPECT_TRUE(BufferGrowth::Append(data, uint32_t(piece.size()), piece.data()));
        if (data.GetCapacity() != capacity) moved += held;
        moved += piece.size();
    }
    EXPECT_EQ(data.GetSize(), pieces * piece.size());
    return moved;
}

// A stream of `left` bytes, made as it is read, that watches the buffer it is
// read into: when the storage has grown since the last read, the bytes it held
// were copied.
struct WatchedStream {
    const Buffer& data;
    uint64_t left;
    uint32_t capacity = 0;
    uint64_t moved = 0;

    void Notice() {
        if (data.GetCapacity() == capacity) return;
        moved += data.GetSize();
        capacity = data.GetCapacity();
    }
    static ssize_t Read(void* cookie, char* into, size_t size) {
        WatchedStream& s = *static_cast<WatchedStream*>(cookie);
        s.Notice();
        const size_t n = size_t(std::min<uint64_t>(size, s.left));
        std::memset(into, 0x5A, n);
        s.left -= n;
        s.moved += n;
        return ssize_t(n);
    }
};

uint64_t MovedByStream(uint64_t bytes) {
    Buffer data;
    WatchedStream stream{data, bytes};
    std::FILE* in = fopencookie(&stream, "rb", {&WatchedStream::Read, nullptr, nullptr, nullptr});
    EXPECT_NE(in, nullptr);
    if (!in) return 0;
    EXPECT_TRUE(BufferGrowth::AppendStream(data, in));
    stream.Notice();  // a growth after the last read
    std::fclose(in);
    EXPECT_EQ(data.GetSize(), bytes);
    return stream.moved;
}

TEST(BufferGrowth, StreamsAndSmallAppendsGrowLinearly) {
    const std::vector<uint8_t> piece(4096, 0x5A);
    // A pipe has no size to reserve from: everything arrives, in order.
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::thread writer([&] {
            for (int i = 0; i < 300; ++i)
                if (write(fds[1], piece.data(), piece.size()) != ssize_t(piece.size())) break;
            close(fds[1]);
        });
        std::FILE* in = fdopen(fds[0], "rb");
        Buffer data;
        EXPECT_TRUE(BufferGrowth::AppendStream(data, in));
        writer.join();
        std::fclose(in);
        EXPECT_EQ(data.GetSize(), 300 * piece.size());
    }
    // Linear growth moves 4x the bytes for a 4x input; a copy of everything
    // per append about 16x.
    constexpr double kLinearBound = 5.0;
    const double appended = double(MovedByAppends(1024, piece)) / double(MovedByAppends(256, piece));
    EXPECT_LT(appended, kLinearBound);
    const double streamed = double(MovedByStream(4 << 20)) / double(MovedByStream(1 << 20));  // 1 MiB, then 4 MiB
    EXPECT_LT(streamed, kLinearBound);
    Buffer none;
    EXPECT_FALSE(BufferGrowth::AppendStream(none, nullptr));
}

TEST(BufferGrowth, OwnBytesSurviveTheirAppend) {
    Buffer data;
    data.AddData(5, "hello");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(BufferGrowth::Append(data, 5, data.GetData()));
    ASSERT_EQ(data.GetSize(), 55u);
    for (uint32_t i = 0; i < data.GetSize(); i += 5)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.GetData()) + i, 5), "hello");
    EXPECT_TRUE(BufferGrowth::Append(data, 0, nullptr));
}

}  // namespace
