// Appending with doubling growth: a pipe read to its end (the tools' standard
// input) and many small appends cost about 4x for a 4x input, where growing to
// the exact size copied everything at every step; bytes of the buffer itself
// survive their own append.
#include "EngineCore/LowLevel/Core/BufferGrowth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/Support/GrowthRatio.h"

using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::BufferGrowth;

namespace {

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
    // The growth, timed on a file read as a stream (a pipe's pace is its writer's).
    auto readStream = [&](size_t pieces) {
        std::FILE* file = std::tmpfile();
        if (!file) return 0.0;
        for (size_t i = 0; i < pieces; ++i) std::fwrite(piece.data(), 1, piece.size(), file);
        std::rewind(file);
        Buffer data;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = BufferGrowth::AppendStream(data, file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fclose(file);
        EXPECT_TRUE(ok);
        EXPECT_EQ(data.GetSize(), pieces * piece.size());
        return seconds;
    };
    // Linear growth gives about 4, a copy of everything per append about 16: the
    // bound leaves room for a machine busy with other work (allocations and page
    // faults of the larger size are what a loaded machine slows most).
    constexpr double kLinearBound = 8.0;
    EXPECT_LT(Tarvex::Testing::GrowthRatio(readStream, 2048), kLinearBound);  // 8 MiB, then 32 MiB
    const double appended = Tarvex::Testing::GrowthRatio(
        [&](size_t pieces) {
            Buffer data;
            for (size_t i = 0; i < pieces; ++i) BufferGrowth::Append(data, uint32_t(piece.size()), piece.data());
            EXPECT_EQ(data.GetSize(), pieces * piece.size());
            return -1.0;
        },
        2048);
    EXPECT_LT(appended, kLinearBound);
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
