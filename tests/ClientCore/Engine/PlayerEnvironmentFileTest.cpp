// The saved player environment's bytes (checked against zlib's own inflate)
// and the names environment and player files may take.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

namespace Tarvex {
namespace ClientCore {
namespace {

using EngineCore::Buffer;
using Bytes = std::vector<uint8_t>;

Bytes Compressed(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

Bytes File(uint32_t stated, const Bytes& stream) {
    Bytes file{1, uint8_t(stated), uint8_t(stated >> 8), uint8_t(stated >> 16), uint8_t(stated >> 24)};
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

TEST(PlayerEnvironmentFileTest, EncodesTheLayoutZlibReadsBack) {
    const std::string text = "<VE i=\"0\" n=\"Save1\"><V t=\"1\" n=\"score\" >12.000000</V></VE>";
    Buffer file;
    ASSERT_TRUE(PlayerEnvironmentFile::Encode(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
                                              file));
    ASSERT_GT(file.GetSize(), 5u);
    const uint8_t* b = file.GetData();
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(uint32_t(b[1] | b[2] << 8 | b[3] << 16 | b[4] << 24), text.size());
    std::string inflated(text.size(), '\0');
    uLongf size = uLongf(inflated.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&inflated[0]), &size, b + 5, uLong(file.GetSize() - 5)), Z_OK);
    EXPECT_EQ(inflated, text);

    Buffer decoded;
    ASSERT_TRUE(PlayerEnvironmentFile::Decode(file.GetData(), file.GetSize(), decoded));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded.GetData()), decoded.GetSize()), text);

    // An empty text round-trips too.
    ASSERT_TRUE(PlayerEnvironmentFile::Encode(nullptr, 0, file));
    EXPECT_TRUE(PlayerEnvironmentFile::Decode(file.GetData(), file.GetSize(), decoded));
    EXPECT_EQ(decoded.GetSize(), 0u);
}

TEST(PlayerEnvironmentFileTest, RefusesDamagedFilesWithinTheCap) {
    const std::string text(300, 'v');
    const Bytes stream = Compressed(text);
    const Bytes truncated(stream.begin(), stream.begin() + stream.size() / 2);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"one byte", {1}},
        {"four bytes", {1, 4, 0, 0}},
        {"header only", {1, 0, 0, 0, 0}},
        {"all bits stated", File(0xFFFFFFFFu, stream)},
        {"over the cap", File(PlayerEnvironmentFile::kMaxTextSize + 1, stream)},
        {"more than the stream holds", File(60u << 20, stream)},
        {"stated smaller", File(uint32_t(text.size() - 1), stream)},
        {"stated larger", File(uint32_t(text.size() + 1), stream)},
        {"truncated stream", File(uint32_t(text.size()), truncated)},
        {"bytes after the stream", [&] {
             Bytes f = File(uint32_t(text.size()), stream);
             f.push_back(0);
             return f;
         }()},
    };
    for (const auto& c : cases) {
        Buffer decoded;
        EXPECT_FALSE(PlayerEnvironmentFile::Decode(c.file.data(), uint32_t(c.file.size()), decoded)) << c.name;
        EXPECT_EQ(decoded.GetSize(), 0u) << c.name;
        // Refused before any room is taken for the stated length.
        EXPECT_LT(decoded.GetCapacity(), 1u << 20) << c.name;
    }
    Buffer decoded;
    const Bytes good = File(uint32_t(text.size()), stream);
    EXPECT_TRUE(PlayerEnvironmentFile::Decode(good.data(), uint32_t(good.size()), decoded));
}

TEST(PlayerEnvironmentFileTest, NamesStayOneFileInsideTheFolder) {
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"Save1", true},
        {"my save-2.bak", true},
        {std::string(255, 'n'), true},
        {"../x", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {".hidden", false},
        {"", false},
        {std::string(300, 'n'), false},
        {std::string(256, 'n'), false},
        {"x\x01", false},
        {"x\ny", false},
        {"C:x", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) {
        EngineCore::String name;
        name.AddData(uint32_t(c.name.size()), c.name.data());
        if (c.name.size() == 3 && c.name[1] == '\0') {
            // A zero byte inside the name: built byte by byte.
            name = EngineCore::String("a");
            name += '\0';
            name += 'b';
        }
        EXPECT_EQ(PlayerEnvironmentFile::IsSafeName(name), c.safe) << c.name;
    }
    EXPECT_STREQ(PlayerEnvironmentFile::Printable(EngineCore::String("a\x01\nb\x9b")).GetBuffer(),
                 "a\\x01\\x0ab\\x9b");
}

// A refused name is shown in time proportional to its length, however long a
// script made it (one byte appended at a time copied the whole text each time).
TEST(PlayerEnvironmentFileTest, ARefusedNameIsShownInLinearTime) {
    const double growth = Tarvex::Testing::GrowthRatio(
        [](size_t n) {
            // Only the showing is timed: making the name is the test's.
            const EngineCore::String name(std::string(n, '\x01').c_str());
            const Tarvex::Testing::ThreadStopwatch stopwatch;
            const EngineCore::String shown = PlayerEnvironmentFile::Printable(name);
            const double seconds = stopwatch.Seconds();
            EXPECT_EQ(shown.GetCharCount(), 4 * n);  // "\x01" each
            return seconds;
        },
        30000);
    // Linear stays near 4 (the larger text leaves the core's cache), copying
    // the whole text on each byte goes far past 16: the bound sits between.
    EXPECT_LT(growth, 8.0);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Tarvex
