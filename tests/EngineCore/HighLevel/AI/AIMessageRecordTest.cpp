/*
 * Checks the byte layout of AI message records from both sides: what the writer produces, and what
 * the validator, header reader and argument reader accept. RecordBytes assembles records by hand,
 * so an error in the writer cannot hide behind the same error in a reader. Validate or ReadHeader
 * fills a View, from which an ArgumentReader takes the arguments in order, the handler name first.
 * Object arguments travel as tokens from the process-wide AIObjectTokens table, which the token
 * test resets at its start and end.
 */
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Bytes = std::vector<uint8_t>;

// A record assembled field by field, independently of the writer.
struct RecordBytes {
    Bytes body;  // everything after the length field
    // Returns the builder itself, as the other appenders do, so a record reads as one chain in
    // field order.
    RecordBytes& U8(uint8_t v) {
        body.push_back(v);
        return *this;
    }
    // Writes the low byte first whatever the host's byte order: 70000 (0x11170) becomes 0x70,
    // 0x11, 0x01, 0x00.
    RecordBytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // The stored length includes the closing zero: "M" becomes 2, 0, 0, 0, 'M', 0.
    RecordBytes& Text(const char* s) {
        const uint32_t n = uint32_t(std::strlen(s)) + 1;
        U32(n);
        body.insert(body.end(), s, s + n);
        return *this;
    }
    RecordBytes& StringArg(const char* s) { return U8(9).Text(s); }
    // Puts the 16-bit length in front, low byte first and not counting its own two bytes. The body
    // must stay below 65536 bytes, or the length would wrap.
    Bytes Done() const {
        Bytes r{uint8_t(body.size()), uint8_t(body.size() >> 8)};
        r.insert(r.end(), body.begin(), body.end());
        return r;
    }
};

TEST(AIMessageRecord, WritesTheEventFixtureByteForByte) {
    // Handler "onHit" (5 bytes), arguments 2.5 and true, model "Enemy" (5 bytes),
    // object 7 in scene 3.
    const uint8_t args[] = {9, 6, 0, 0, 0, 'o', 'n', 'H', 'i', 't', 0,
                            8, 0x00, 0x00, 0x20, 0x40,  // 2.5f
                            1, 1};
    // The 38 is type 1, scene and object 8, name length 4, "Enemy" with its zero 6, argument count
    // 1 and arguments 18. The name length is passed without the zero, and the two length bytes
    // come on top, giving 40.
    const uint64_t length = AIMessageRecord::ComputeLength(1, 5, sizeof args);
    ASSERT_EQ(length, 38u);
    Bytes record(2 + length);
    AIMessageRecord::Write(record.data(), uint32_t(length), 1, 3, 7, "Enemy", 5, 3, args, sizeof args);
    const Bytes expected = {38, 0, 1, 3, 0, 0, 0, 7, 0, 0, 0, 6, 0, 0, 0, 'E', 'n', 'e', 'm', 'y', 0, 3,
                            9,  6, 0, 0, 0, 'o', 'n', 'H', 'i', 't', 0, 8, 0x00, 0x00, 0x20, 0x40, 1, 1};
    EXPECT_EQ(record.size(), 40u);
    EXPECT_EQ(record, expected);

    // The same event for user 9 (type 17): 4-byte target, length 34.
    EXPECT_EQ(AIMessageRecord::ComputeLength(17, 5, sizeof args), 34u);
    Bytes user(2 + 34);
    // The second target is passed as 0 and takes no space in a type 17 record.
    AIMessageRecord::Write(user.data(), 34, 17, 9, 0, "Enemy", 5, 3, args, sizeof args);
    EXPECT_EQ(user[0], 34);
    EXPECT_EQ(user[2], 17);
    EXPECT_EQ(user[3], 9);
    EXPECT_EQ(user[7], 6);  // the name length follows the 4-byte target

    AIMessageRecord::View view;
    const char* reason = nullptr;
    ASSERT_TRUE(AIMessageRecord::Validate(record.data(), uint32_t(record.size()), view, reason)) << reason;
    EXPECT_EQ(view.totalSize, 40u);
    EXPECT_EQ(view.target0, 3u);
    EXPECT_EQ(view.target1, 7u);
    EXPECT_STREQ(view.modelName, "Enemy");
    EXPECT_EQ(view.argumentCount, 3);
}

// Reads back tags 1 to 9 with values at the edges of their types, such as int16 -32768, where a
// wrong sign or width would give another number.
TEST(AIMessageRecord, DecodesEveryArgumentTag) {
    RecordBytes r;
    // The count of 10 includes the handler name, which is itself an argument with tag 9.
    r.U8(17).U32(1).Text("M").U8(10).StringArg("h");
    r.U8(1).U8(2);                                     // boolean: any non-zero byte
    r.U8(2).U8(0xFF);                                  // int8 -1
    r.U8(3).U8(0xFF);                                  // uint8 255
    r.U8(4).U8(0x00).U8(0x80);                         // int16 -32768
    r.U8(5).U8(0xFF).U8(0xFF);                         // uint16 65535
    r.U8(6).U32(0xFFFFFFFEu);                          // int32 -2
    r.U8(7).U32(70000);                                // uint32
    r.U8(8).U32(0x3FC00000u);                          // 1.5f
    // The length 4 covers the inner zero and "b" as well. An argument may hold such a zero, while
    // a model name may not.
    r.U8(9).U32(4).U8('a').U8(0).U8('b').U8(0);        // text ends at the first zero
    const Bytes bytes = r.Done();
    AIMessageRecord::View view;
    const char* reason = nullptr;
    ASSERT_TRUE(AIMessageRecord::Validate(bytes.data(), uint32_t(bytes.size()), view, reason)) << reason;
    AIMessageRecord::ArgumentReader reader(view);
    const char* name;
    uint32_t length;
    // NextString takes the handler name off the front, so the Next calls below start at the
    // boolean.
    ASSERT_TRUE(reader.NextString(name, length));
    EXPECT_STREQ(name, "h");
    AIVariable v;
    ASSERT_TRUE(reader.Next(v));
    EXPECT_TRUE(v.GetBooleanValue());
    // A float holds all of these exactly, so they can be compared with plain equality.
    const float numbers[] = {-1.0f, 255.0f, -32768.0f, 65535.0f, -2.0f, 70000.0f, 1.5f};
    for (float expected : numbers) {
        ASSERT_TRUE(reader.Next(v));
        ASSERT_EQ(v.GetType(), AIVariable::kTypeNumber);
        EXPECT_EQ(v.GetNumberValue(), expected);
    }
    ASSERT_TRUE(reader.Next(v));
    EXPECT_STREQ(v.GetStringValue().GetBuffer(), "a");
    // All ten arguments are used up, so the reader reports the end.
    EXPECT_FALSE(reader.Next(v));
}

// The cases depart from a well-formed record, mostly in a single field, so that one check at a
// time has to catch them.
TEST(AIMessageRecord, RefusesMalformedRecordsFromOutside) {
    const Bytes good = RecordBytes().U8(17).U32(1).Text("M").U8(1).StringArg("h").Done();
    const std::string longName(255, 'n');
    struct Case {
        const char* what;
        Bytes bytes;
        // A refused record whose length field fits the buffer still reports its total size, so a
        // reader can step over it to the next one; otherwise the size is 0.
        bool framed;  // the length field still lets the reader skip it
    };
    const Case cases[] = {
        {"truncated", Bytes(good.begin(), good.end() - 1), false},
        {"too short for a header", Bytes{1, 0, 17}, true},
        {"no length field", Bytes{1}, false},
        {"unknown type", RecordBytes().U8(3).U32(1).U32(0).Text("M").U8(1).StringArg("h").Done(), true},
        {"name length past the end", RecordBytes().U8(17).U32(1).U32(99).U8('M').U8(0).U8(1).Done(), true},
        {"name not terminated", RecordBytes().U8(17).U32(1).U32(1).U8('M').U8(1).StringArg("h").Done(), true},
        {"name with an inner zero", RecordBytes().U8(17).U32(1).U32(3).U8('M').U8(0).U8(0).U8(1).StringArg("h").Done(), true},
        {"model name of 255 bytes", RecordBytes().U8(17).U32(1).Text(longName.c_str()).U8(1).StringArg("h").Done(), true},
        {"handler name of 255 bytes", RecordBytes().U8(17).U32(1).Text("M").U8(1).StringArg(longName.c_str()).Done(), true},
        {"no arguments", RecordBytes().U8(17).U32(1).Text("M").U8(0).Done(), true},
        {"first argument not a string", RecordBytes().U8(17).U32(1).Text("M").U8(1).U8(8).U32(0).Done(), true},
        {"tag 0", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").U8(0).Done(), true},
        {"tag 11", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").U8(11).U32(0).Done(), true},
        {"count above the arguments", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").Done(), true},
        {"bytes after the arguments", RecordBytes().U8(17).U32(1).Text("M").U8(1).StringArg("h").U8(0).Done(), true},
        {"string length past the end", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").U8(9).U32(50).Done(), true},
        {"string without its zero", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").U8(9).U32(1).U8('x').Done(), true},
        {"short fixed value", RecordBytes().U8(17).U32(1).Text("M").U8(2).StringArg("h").U8(6).U8(0).Done(), true},
    };
    AIMessageRecord::View view;
    const char* reason = nullptr;
    // This leaves view.totalSize at 21. The truncated case that follows expects 0, so Validate has
    // to reset the view and not just leave it alone on failure.
    ASSERT_TRUE(AIMessageRecord::Validate(good.data(), uint32_t(good.size()), view, reason));
    for (const Case& c : cases) {
        EXPECT_FALSE(AIMessageRecord::Validate(c.bytes.data(), uint32_t(c.bytes.size()), view, reason)) << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
        EXPECT_EQ(view.totalSize != 0, c.framed) << c.what;
    }
    // A 254-byte name is the longest accepted.
    const std::string longest(254, 'n');
    // The body is 525 bytes long, so the length field is 13, 2 and its high byte matters too.
    const Bytes edge = RecordBytes().U8(34).U32(5).Text(longest.c_str()).U8(1).StringArg(longest.c_str()).Done();
    EXPECT_TRUE(AIMessageRecord::Validate(edge.data(), uint32_t(edge.size()), view, reason)) << reason;
}

// A token stays the same for an object until that object is forgotten; from then on it resolves to
// null, and the object gets a different token if asked for again.
TEST(AIMessageRecord, ObjectArgumentsAreTokensThatCanBeCleared) {
    // The table is shared by the whole process, so entries from earlier tests are dropped first.
    AIObjectTokens::Reset();
    // Two locals alive at the same time have different addresses, which is all the test needs to
    // tell the objects apart.
    int a, b;
    const Object* first = reinterpret_cast<const Object*>(&a);
    const Object* second = reinterpret_cast<const Object*>(&b);
    const uint32_t tokenA = AIObjectTokens::GetToken(first);
    const uint32_t tokenB = AIObjectTokens::GetToken(second);
    EXPECT_NE(tokenA, 0u);
    EXPECT_NE(tokenA, tokenB);
    EXPECT_EQ(AIObjectTokens::GetToken(first), tokenA);
    EXPECT_EQ(AIObjectTokens::GetToken(nullptr), 0u);
    EXPECT_EQ(AIObjectTokens::Resolve(tokenA), first);
    AIObjectTokens::ForgetObject(first);
    EXPECT_EQ(AIObjectTokens::Resolve(tokenA), nullptr);
    EXPECT_EQ(AIObjectTokens::Resolve(tokenB), second);
    EXPECT_NE(AIObjectTokens::GetToken(first), tokenA);  // a fresh token, not the old one

    // The same token appears twice, so clearing only the first match would be noticed.
    Bytes bytes = RecordBytes().U8(1).U32(3).U32(4).Text("M").U8(3).StringArg("h").U8(10).U32(tokenB).U8(10).U32(tokenB).Done();
    AIMessageRecord::View view;
    ASSERT_TRUE(AIMessageRecord::ReadHeader(bytes.data(), uint32_t(bytes.size()), view));
    AIMessageRecord::ClearObjectReferences(bytes.data(), view);
    // Only the four token bytes become zero; tags, count and lengths stay, so the record keeps its
    // size and framing.
    const Bytes cleared = RecordBytes().U8(1).U32(3).U32(4).Text("M").U8(3).StringArg("h").U8(10).U32(0).U8(10).U32(0).Done();
    EXPECT_EQ(bytes, cleared);
    // Leaves no addresses of this test's locals in the shared table.
    AIObjectTokens::Reset();
    EXPECT_EQ(AIObjectTokens::GetCount(), 0u);
}

// Random bytes, and random damage to good records, through every reader.
TEST(AIMessageRecord, RandomBuffersAreReadSafely) {
    // The fixed seed gives the same buffers on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    // Includes an object argument, so that ClearObjectReferences has something to overwrite in
    // lightly damaged records.
    const Bytes good = RecordBytes().U8(1).U32(3).U32(7).Text("Enemy").U8(4).StringArg("onHit").U8(8).U32(0).U8(1).U8(1).U8(10).U32(5).Done();
    AIVariable value;
    for (int round = 0; round < 100000; ++round) {
        Bytes bytes;
        // Odd rounds use 0 to 63 random bytes. Even rounds change one to three bytes of the good
        // record and cut it at a random length, which may also be its full one, to get past the
        // first checks more often.
        if (round % 2) {
            bytes.resize(random() % 64);
            for (uint8_t& b : bytes) b = uint8_t(random());
        } else {
            bytes = good;
            for (int k = 1 + random() % 3; k > 0; --k) bytes[random() % bytes.size()] = uint8_t(random());
            bytes.resize(random() % (bytes.size() + 1));
        }
        // Exact-size heap copy so that any overread is caught.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
        AIMessageRecord::View view;
        const char* reason;
        // The result is ignored: either answer is fine here, as long as the call stays inside the
        // buffer.
        AIMessageRecord::Validate(data.get(), uint32_t(bytes.size()), view, reason);
        // Only the header has to be readable, so the argument reader and the clearing also run on
        // records that Validate refused.
        if (AIMessageRecord::ReadHeader(data.get(), uint32_t(bytes.size()), view)) {
            AIMessageRecord::ArgumentReader reader(view);
            // Next has to return false at damaged arguments as well as at the end, or this loop
            // would not stop.
            while (reader.Next(value)) {
            }
            AIMessageRecord::ClearObjectReferences(data.get(), view);
        }
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
