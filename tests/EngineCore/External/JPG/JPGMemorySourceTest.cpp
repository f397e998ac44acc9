/*
 * Checks a libjpeg source manager that reads from a caller's buffer: what it installs in the
 * decompressor and how its skip and refill callbacks move the read position. No image is decoded.
 * The callbacks are called directly on a real decompressor, so the five buffer bytes need not form
 * a valid stream.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>

#include "EngineCore/External/JPG/JPGMemorySource.h"

using namespace Tarvex::EngineCore;

namespace {

void Quiet(j_common_ptr, int) {}

// A decompressor with a quiet error manager, for calling the source's callbacks.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    Decompressor() {
        // Must be set before the create call, which reports its own failures through it.
        cinfo.err = jpeg_std_error(&err);
        err.emit_message = Quiet;
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

TEST(JPGMemorySource, InstallsOverTheBufferAndRefusesNulls) {
    Decompressor d;
    JPGMemorySource source;
    const uint8_t buffer[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(jpeg_memory_src(nullptr, &source, buffer, 5));
    EXPECT_FALSE(jpeg_memory_src(&d.cinfo, nullptr, buffer, 5));
    EXPECT_FALSE(jpeg_memory_src(&d.cinfo, &source, nullptr, 5));
    EXPECT_EQ(d.cinfo.src, nullptr);
    ASSERT_TRUE(jpeg_memory_src(&d.cinfo, &source, buffer, 5));
    EXPECT_EQ(d.cinfo.src, &source.base);
    EXPECT_EQ(source.base.next_input_byte, buffer);
    EXPECT_EQ(source.base.bytes_in_buffer, 5u);
    EXPECT_FALSE(source.ranOut);
}

TEST(JPGMemorySource, SkipStopsAtTheEndAndRefillGivesAnEndMarker) {
    Decompressor d;
    JPGMemorySource source;
    const uint8_t buffer[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(jpeg_memory_src(&d.cinfo, &source, buffer, 5));
    // The steps share one source, so each starts where the last ended: 3 leaves 2 bytes, 100 is
    // cut to those 2, and a skip at the end stays there.
    struct Step {
        long skip;
        size_t left;
    } steps[] = {{0, 5}, {-3, 5}, {3, 2}, {100, 0}, {1, 0}};
    for (const Step& s : steps) {
        source.base.skip_input_data(&d.cinfo, s.skip);
        EXPECT_EQ(source.base.bytes_in_buffer, s.left) << s.skip;
        // Pointer and count must move together: with 2 bytes left, the pointer is at buffer + 3.
        EXPECT_EQ(source.base.next_input_byte, buffer + 5 - s.left) << s.skip;
    }
    EXPECT_FALSE(source.ranOut);
    // Asked for more: a fake end-of-image marker, never bytes past the buffer.
    EXPECT_TRUE(source.base.fill_input_buffer(&d.cinfo));
    EXPECT_TRUE(source.ranOut);
    ASSERT_EQ(source.base.bytes_in_buffer, 2u);
    EXPECT_EQ(source.base.next_input_byte[0], 0xFF);
    EXPECT_EQ(source.base.next_input_byte[1], JPEG_EOI);
}
