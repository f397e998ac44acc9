// The chunked decoder on its own: the same content whatever the cutting of its
// input, and every kind of malformed framing failing for good.
#include "ClientCore/Network/HTTP/HTTPChunkedDecoder.h"

#include <gtest/gtest.h>

#include <string>

using Tarvex::ClientCore::HTTPChunkedDecoder;
using Tarvex::EngineCore::Buffer;

namespace {

// What a run leaves behind. The two flags are separate because input that stops early is neither
// failed nor done: the row "5\r\nhel" gives ok true and done false.
struct Outcome {
    bool ok, done;
    std::string content;
};

// Feeds the input in pieces of the given size to a fresh decoder, stops at the first refusal and
// returns the content gathered up to then.
Outcome Decode(const std::string& input, size_t piece) {
    HTTPChunkedDecoder decoder;
    Buffer out;
    bool ok = true;
    for (size_t at = 0; at < input.size() && ok; at += piece) {
        // The last piece may be shorter; a piece size above the input's length passes it all in
        // one call.
        const size_t n = std::min(piece, input.size() - at);
        ok = decoder.Feed(reinterpret_cast<const uint8_t*>(input.data() + at), uint32_t(n), out);
    }
    // Both the returned value and the decoder's own flag must report success.
    return {ok && !decoder.HasFailed(), decoder.IsDone(),
            std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize())};
}

TEST(HTTPChunkedDecoder, ContentWhateverTheCutting) {
    struct Case {
        const char* name;
        std::string input;
        bool ok, done;
        // Content decoded before a failure stays in the output: a size of 2 followed by "abc"
        // gives "ab" and then fails on the c.
        std::string content;
    } cases[] = {
        {"two chunks and the end", "4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n", true, true, "Wikipedia"},
        {"hex sizes, both cases, leading zeros", "0000A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n", true, true,
         "0123456789abcdefghijk"},
        {"extensions and a trailer", "3;a=b;c\r\nxyz\r\n0;last\r\nT: 1\r\nU: 2\r\n\r\n", true, true, "xyz"},
        {"bare line feeds", "2\nhi\n0\n\n", true, true, "hi"},
        {"bytes after the end are ignored", "1\r\nz\r\n0\r\n\r\nGARBAGE", true, true, "z"},
        {"not finished yet", "5\r\nhel", true, false, "hel"},
        {"empty size line", "\r\nabc", false, false, ""},
        {"size not hexadecimal", "g\r\n", false, false, ""},
        {"size past 32 bits", "100000000\r\n", false, false, ""},
        {"content longer than its size", "2\r\nabc\r\n", false, false, "ab"},
        {"CR without LF after the content", "2\r\nab\rX", false, false, "ab"},
        {"size line too long", "1;" + std::string(HTTPChunkedDecoder::kMaximumLine, 'x') + "\r\n", false, false,
         ""},
        {"trailer too long", "0\r\n" + std::string(HTTPChunkedDecoder::kMaximumTrailer + 1, 'x'), false, false, ""},
    };
    for (const Case& c : cases) {
        // Pieces of 1 split the input at every byte, between CR and LF too; 2 and 7 cut at other
        // places, and the last size makes no cut.
        for (size_t piece : {size_t(1), size_t(2), size_t(7), c.input.size() + 1}) {
            const Outcome o = Decode(c.input, piece);
            EXPECT_EQ(o.ok, c.ok) << c.name << " in pieces of " << piece;
            EXPECT_EQ(o.done, c.done) << c.name << " in pieces of " << piece;
            EXPECT_EQ(o.content, c.content) << c.name << " in pieces of " << piece;
        }
    }
}

TEST(HTTPChunkedDecoder, FailureIsFinal) {
    HTTPChunkedDecoder decoder;
    Buffer out;
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>("x"), 1, out));
    // These 11 bytes are a valid message with one chunk. They are refused because the decoder
    // failed on the "x" before, and nothing reaches the output.
    EXPECT_FALSE(decoder.Feed(reinterpret_cast<const uint8_t*>("1\r\na\r\n0\r\n\r\n"), 11, out));
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_EQ(out.GetSize(), 0u);
}

}  // namespace
