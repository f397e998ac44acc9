/*
 * Runs libjpeg with its memory manager switched to the engine's allocator and checks that the
 * output matches the library's own manager, that engine blocks are returned even when the codec
 * fails, and that max_memory_to_use is honoured. Encode and Decode do a whole run with or without
 * the switch, and counter snapshots taken around them show whether anything was kept. The switch
 * comes right after the codec is created, before it asks for working memory. The simulated
 * allocation failure is global state, so the tests set it back to -1 as soon as the failing call
 * is over.
 */
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "EngineCore/External/JPG/JPGMemoryWrapper.h"
#include "EngineCore/LowLevel/Core/Memory.h"

using namespace Tarvex::EngineCore;

namespace {

using Bytes = std::vector<uint8_t>;

// The member initializers read the live totals, so constructing one takes a snapshot. `Counters()
// == before` therefore compares the present state with an earlier one, and holds only if
// everything allocated in between was released.
struct Counters {
    int64_t count = Memory::GetAllocCount();
    int64_t size = Memory::GetAllocSize();
    bool operator==(const Counters& o) const { return count == o.count && size == o.size; }
};

// `pub` must stay the first member: the library knows only the jpeg_error_mgr pointer, and
// ErrorExit casts it back to the whole struct to reach `jump`.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control jumps to the setjmp of the function
// driving the codec. That function's frame must still be active.
void ErrorExit(j_common_ptr codec) { longjmp(reinterpret_cast<ErrorManager*>(codec->err)->jump, 1); }
void WrapperQuiet(j_common_ptr, int) {}

struct CodecRun {
    bool ok = false;
    Bytes bytes;          // the compressed stream or the decoded pixels
    int64_t blocksDuring = 0;  // counted blocks while the codec was at work
};

// Builds packed RGB rows with a horizontal ramp in red, a vertical ramp in green and a fine XOR
// pattern in blue. The ramps round down and stay below 255: at width 203, x = 101 gives 126 and
// the last column gives 253.
Bytes Image(int width, int height) {
    Bytes pixels(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * width + x) * 3];
            p[0] = uint8_t(x * 255 / width);
            p[1] = uint8_t(y * 255 / height);
            p[2] = uint8_t((x ^ y) & 0xFF);
        }
    return pixels;
}

// Compresses the pixels into memory. A codec error lands in the setjmp branch, which destroys the
// codec and returns a run with `ok` false and no bytes.
CodecRun Encode(const Bytes& pixels, int width, int height, bool progressive, bool engineMemory) {
    CodecRun run;
    jpeg_compress_struct codec;
    ErrorManager errors;
    codec.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    // The raw size plus 4096, so that the library need not replace the buffer with a larger one of
    // its own. For 203 x 117 pixels that is 71253 + 4096 = 75349 bytes.
    Bytes out(pixels.size() + 4096);
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&codec);
        return run;
    }
    jpeg_create_compress(&codec);
    if (engineMemory) {
        EXPECT_TRUE(JPGMemoryWrapper_UseEngineMemory(reinterpret_cast<j_common_ptr>(&codec)));
    }
    // `size` is the room available on entry. When compression finishes, the library stores the
    // length of the stream there, and `out` is cut to it below.
    jpeg_mem_dest(&codec, &buffer, &size);
    codec.image_width = width;
    codec.image_height = height;
    codec.input_components = 3;
    codec.in_color_space = JCS_RGB;
    jpeg_set_defaults(&codec);
    jpeg_set_quality(&codec, 85, TRUE);
    if (progressive) jpeg_simple_progression(&codec);
    jpeg_start_compress(&codec, TRUE);
    // Sampled while the codec still holds its working buffers, since after the destroy call the
    // count is back where it began.
    run.blocksDuring = Memory::GetAllocCount();
    while (codec.next_scanline < codec.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(codec.next_scanline) * width * 3]);
        jpeg_write_scanlines(&codec, &row, 1);
    }
    jpeg_finish_compress(&codec);
    jpeg_destroy_compress(&codec);
    EXPECT_EQ(buffer, out.data());  // the room given was enough
    out.resize(size);
    run.bytes = out;
    run.ok = true;
    return run;
}

// Decompresses to RGB. Lack of memory can show up in two ways, both giving `ok` false: the switch
// of managers is refused, or a later request inside the codec ends in ErrorExit.
CodecRun Decode(const Bytes& stream, bool engineMemory) {
    CodecRun run;
    jpeg_decompress_struct codec;
    ErrorManager errors;
    codec.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = WrapperQuiet;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&codec);
        return run;
    }
    jpeg_create_decompress(&codec);
    // Refused only when memory is short: the codec is then given up.
    if (engineMemory && !JPGMemoryWrapper_UseEngineMemory(reinterpret_cast<j_common_ptr>(&codec))) {
        jpeg_destroy_decompress(&codec);
        return run;
    }
    // The source reads straight from `stream`, which must outlive the decoding.
    jpeg_mem_src(&codec, stream.data(), stream.size());
    jpeg_read_header(&codec, TRUE);
    // Reading the header picks a default output format, so the choice must come after it and
    // before the start call, which fixes the output layout.
    codec.out_color_space = JCS_RGB;
    jpeg_start_decompress(&codec);
    run.blocksDuring = Memory::GetAllocCount();
    // The output dimensions are final only after the start call. An RGB image 203 pixels wide has
    // a stride of 609 bytes, and 117 such rows make 71253.
    const size_t stride = size_t(codec.output_width) * codec.output_components;
    run.bytes.resize(stride * codec.output_height);
    while (codec.output_scanline < codec.output_height) {
        JSAMPROW row = &run.bytes[codec.output_scanline * stride];
        jpeg_read_scanlines(&codec, &row, 1);
    }
    jpeg_finish_decompress(&codec);
    jpeg_destroy_decompress(&codec);
    run.ok = true;
    return run;
}

}  // namespace

TEST(JPGMemoryWrapper, MallocCountsUnderTheHeap) {
    const Counters before;
    EXPECT_EQ(JPGMemoryWrapper_malloc(0), nullptr);
    EXPECT_TRUE(Counters() == before);
    void* block = JPGMemoryWrapper_malloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Memory::GetAllocCount(), before.count + 1);
    // The counted size includes the prefix the heap puts on a block, not just the 100 bytes asked
    // for.
    EXPECT_EQ(Memory::GetAllocSize(), before.size + int64_t(Memory::kPrefixSize + 100));
    JPGMemoryWrapper_free(block);
    JPGMemoryWrapper_free(nullptr);
    EXPECT_TRUE(Counters() == before);
    // The argument is how many more allocations may succeed, so 0 refuses the very next one and -1
    // turns the failure off.
    Memory::SetFailAfter(0);
    EXPECT_EQ(JPGMemoryWrapper_malloc(10), nullptr);
    Memory::SetFailAfter(-1);
}

TEST(JPGMemoryWrapper, CodecWorkMemoryIsCountedAndReturned) {
    // Odd sizes leave partial blocks and rows; progressive mode uses virtual arrays.
    const int width = 203, height = 117;
    const Bytes pixels = Image(width, height);
    for (bool progressive : {false, true}) {
        const Counters before;
        const CodecRun library = Encode(pixels, width, height, progressive, false);
        const CodecRun engine = Encode(pixels, width, height, progressive, true);
        ASSERT_TRUE(library.ok && engine.ok);
        EXPECT_EQ(engine.bytes, library.bytes) << progressive;
        // Without this check the balance below would prove little: a switch that did nothing would
        // leave the counters unchanged too.
        EXPECT_GT(engine.blocksDuring, before.count + 10);
        EXPECT_TRUE(Counters() == before);

        const CodecRun plain = Decode(library.bytes, false);
        const CodecRun counted = Decode(library.bytes, true);
        ASSERT_TRUE(plain.ok && counted.ok);
        EXPECT_EQ(counted.bytes, plain.bytes) << progressive;
        EXPECT_EQ(counted.bytes.size(), pixels.size());
        EXPECT_GT(counted.blocksDuring, before.count + 10);
        EXPECT_TRUE(Counters() == before);
    }
}

TEST(JPGMemoryWrapper, FailuresInsideTheCodecReturnEverything) {
    const int width = 64, height = 48;
    const CodecRun good = Encode(Image(width, height), width, height, true, true);
    ASSERT_TRUE(good.ok);
    const Counters before;

    // Memory running out at every point of a progressive decode.
    int refused = 0;
    // Budgets run from 0 to 198 in steps of 3, which moves the point of failure through the
    // decode. A large enough budget may let it finish, so only some runs are required to fail.
    for (int64_t budget = 0; budget < 200; budget += 3) {
        Memory::SetFailAfter(budget);
        const CodecRun run = Decode(good.bytes, true);
        Memory::SetFailAfter(-1);
        refused += !run.ok;
        EXPECT_TRUE(Counters() == before) << budget;
    }
    EXPECT_GT(refused, 0);

    // Damaged streams, whatever the codec makes of them.
    uint32_t seed = 4;
    for (int round = 0; round < 300; ++round) {
        Bytes damaged(good.bytes);
        for (int e = 0; e < 4; ++e) {
            // A fixed seed gives the same damage on each run; unsigned overflow wraps by
            // definition. The first step turns 4 into 119106029, which writes the value 7 at index
            // 465257 modulo the stream size.
            seed = seed * 1103515245u + 12345u;
            damaged[(seed >> 8) % damaged.size()] = uint8_t(seed >> 24);
        }
        // The result is ignored, because a damaged stream may either decode or be refused. Only
        // the returned memory matters.
        Decode(damaged, true);
        EXPECT_TRUE(Counters() == before) << round;
    }
}

TEST(JPGMemoryWrapper, SwappingTwiceKeepsOneManager) {
    const Counters before;
    jpeg_decompress_struct codec;
    jpeg_error_mgr errors;
    codec.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&codec);
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&codec);
    ASSERT_TRUE(JPGMemoryWrapper_UseEngineMemory(common));
    const Counters swapped;
    // The switch itself costs one block. A second switch must report success without taking
    // another, and destroying the codec gives the block back.
    EXPECT_EQ(swapped.count, before.count + 1);
    EXPECT_TRUE(JPGMemoryWrapper_UseEngineMemory(common));
    EXPECT_TRUE(Counters() == swapped);
    jpeg_destroy_decompress(&codec);
    EXPECT_TRUE(Counters() == before);
    EXPECT_FALSE(JPGMemoryWrapper_UseEngineMemory(nullptr));
}

namespace {

constexpr long kCap = 1 << 20;

struct CapOutcome {
    int error = 0;              // the codec's message code, 0 when it went through
    int64_t blocksTaken = 0;    // counted blocks taken by the body up to its end or refusal
};

// Runs `body` on a decompressor that allocates through the engine under `cap`.
template <typename Body>
CapOutcome WithCap(long cap, Body body) {
    CapOutcome outcome;
    jpeg_decompress_struct codec;
    ErrorManager errors;
    codec.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ErrorExit;
    jpeg_create_decompress(&codec);
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&codec);
    EXPECT_TRUE(JPGMemoryWrapper_UseEngineMemory(common));
    // The limit is a field of the memory manager, so it is set after the switch, on the manager
    // that will serve the requests.
    codec.mem->max_memory_to_use = cap;
    // Taken after the switch, so the manager's own block is not counted as taken by the body.
    const int64_t start = Memory::GetAllocCount();
    if (setjmp(errors.jump)) {
        outcome.error = errors.pub.msg_code;
    } else {
        body(common);
    }
    // Measured before the codec is destroyed, so blocks obtained ahead of a refusal still show.
    outcome.blocksTaken = Memory::GetAllocCount() - start;
    jpeg_destroy_decompress(&codec);
    return outcome;
}

void AllocImage(j_common_ptr codec, size_t bytes) {
    codec->mem->alloc_large(codec, JPOOL_IMAGE, bytes);
}

// Two whole-image coefficient arrays of `rows` × 64 blocks (8 KiB a row), made real.
void VirtualArrays(j_common_ptr codec, JDIMENSION rows) {
    // A row is 64 blocks of 64 two-byte coefficients, 8192 bytes. The request only registers the
    // array; its storage is taken when the arrays are realized.
    codec->mem->request_virt_barray(codec, JPOOL_IMAGE, TRUE, 64, rows, 1);
    codec->mem->request_virt_barray(codec, JPOOL_IMAGE, TRUE, 64, rows, 1);
    codec->mem->realize_virt_arrays(codec);
}

}  // namespace

TEST(JPGMemoryWrapper, EngineManagerHonoursTheCodecsMemoryCap) {
    struct Case {
        const char* name;
        long cap;
        void (*body)(j_common_ptr);
        int error;
        int64_t blocksTaken;  // -1: not checked
    };
    // The sample rows need 4096 * 300 = 1228800 bytes, over the 1048576 allowed. The virtual
    // arrays take 320 KiB each at 40 rows, 640 KiB together, which fits. At 100 rows each takes
    // 800 KiB, so only their sum is too much, and the limit has to be checked against both before
    // either is made. A cap of 0 means no limit.
    const Case cases[] = {
        {"within the cap", kCap, [](j_common_ptr c) { AllocImage(c, kCap / 2); }, 0, 1},
        {"one request past it", kCap, [](j_common_ptr c) { AllocImage(c, kCap + 1); },
         JERR_OUT_OF_MEMORY, 0},
        {"the total past it", kCap,
         [](j_common_ptr c) {
             // Each request is 629145 bytes and fits alone, but two make 1258290. They are in
             // different pools, so the limit covers the pools together.
             c->mem->alloc_small(c, JPOOL_PERMANENT, kCap * 3 / 5);
             AllocImage(c, kCap * 3 / 5);
         },
         JERR_OUT_OF_MEMORY, 1},
        {"freed room is room again", kCap,
         [](j_common_ptr c) {
             // The same two sizes pass here because the first is freed in between, which must
             // lower the manager's running total.
             AllocImage(c, kCap * 3 / 5);
             c->mem->free_pool(c, JPOOL_IMAGE);
             AllocImage(c, kCap * 3 / 5);
         },
         0, 1},
        {"sample rows count", kCap,
         [](j_common_ptr c) { c->mem->alloc_sarray(c, JPOOL_IMAGE, 4096, 300); },
         JERR_OUT_OF_MEMORY, 1},
        {"virtual arrays within it", kCap, [](j_common_ptr c) { VirtualArrays(c, 40); }, 0, 6},
        // Each array alone would fit: neither is made (only the two requests are).
        {"virtual arrays past it", kCap, [](j_common_ptr c) { VirtualArrays(c, 100); },
         JERR_OUT_OF_MEMORY, 2},
        {"no cap", 0, [](j_common_ptr c) { AllocImage(c, 8 * kCap); }, 0, 1},
    };
    const Counters before;
    for (const Case& c : cases) {
        const CapOutcome outcome = WithCap(c.cap, c.body);
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.blocksTaken, c.blocksTaken) << c.name;
        EXPECT_TRUE(Counters() == before) << c.name;
    }
}
