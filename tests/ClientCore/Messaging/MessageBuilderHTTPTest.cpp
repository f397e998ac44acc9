/*
 * Checks how HTTP requests are put together and how replies are taken apart. On the sending side a
 * Prepare call turns cookie and body into a header block, and a Build call then puts the request
 * line before it and the blank line and body after it, so Prepare has to run first. On the
 * receiving side a reply is split at its blank line, and single fields are read from a head of
 * that form. Results are compared as whole byte strings, and outputs are filled beforehand where a
 * refused call must leave them alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Messaging/MessageBuilder.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

// The size is passed explicitly because the multipart test sends zero bytes, at which a plain C
// string would end.
std::string HTTPText(const Buffer& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()); }
std::string HTTPText(const String& s) { return std::string(s.GetBuffer(), s.GetCharCount()); }
Buffer HTTPBytes(const std::string& s) {
    Buffer b;
    b.AddData(uint32_t(s.size()), s.data());
    return b;
}
// Appends character by character: going through c_str() would end at the first zero byte and turn
// "a\0b" into a harmless "a".
String Str(const std::string& s) {
    String text;
    for (char c : s) text += c;
    return text;
}

// Begins with a space because it directly follows the address in the request line. Its line ends
// stay CRLF even when the header block uses bare line feeds.
const std::string kRequestStart = " HTTP/1.0\r\nHost: h.test\r\nUser-Agent: Ulmix WebPlayer\r\n";
const std::string kFormType = "Content-Type: application/x-www-form-urlencoded";

TEST(MessageBuilderHTTP, GetRequests) {
    struct Case {
        const char* cookie;
        bool bareLineFeeds;
        const char* address;
        std::string expected;
    } cases[] = {
        {"", false, "http://h.test/a/b.xml?x=1",
         "GET /a/b.xml?x=1" + kRequestStart + kFormType + "\r\nConnection: close\r\n\r\n"},
        {"sid=42", false, "http://h.test/a",
         "GET /a" + kRequestStart + kFormType + "\r\nConnection: close\r\nCookie: sid=42;\r\n\r\n"},
        // The flag changes the header block's lines only.
        {"sid=42", true, "http://h.test/a",
         "GET /a" + kRequestStart + kFormType + "\nConnection: close\nCookie: sid=42;\n\r\n"},
        // No "/" after the scheme: the address goes whole.
        {"", false, "http://h.test", "GET http://h.test" + kRequestStart + kFormType + "\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        String header;
        // An empty cookie yields no Cookie line at all; "sid=42" comes out as "Cookie: sid=42;"
        // with a semicolon added.
        ASSERT_TRUE(MessageBuilder::PrepareHTTPHeader_Get(c.cookie, c.bareLineFeeds, &header));
        Buffer message;
        // The header block carries no blank line of its own; this call adds it, as CRLF, which is
        // why the bare line feed case ends in "\n\r\n".
        ASSERT_TRUE(MessageBuilder::BuildHTTPMessage_Get(c.address, "h.test", header, &message));
        EXPECT_EQ(HTTPText(message), c.expected) << c.address;
    }
    String header;
    // Address and host are valid here, so the null output is the only reason to fail.
    EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get("http://h.test/", "h.test", header, nullptr));
}

TEST(MessageBuilderHTTP, FormPosts) {
    // "name=value&a" must announce Content-Length: 12. The empty body must still announce a
    // length, 0, rather than drop the line.
    for (const std::string& body : {std::string("name=value&a"), std::string()}) {
        String header;
        Buffer requestBody;
        ASSERT_TRUE(MessageBuilder::PrepareHTTPHeader_Post("k=v", HTTPBytes(body), false, &header, &requestBody));
        EXPECT_EQ(HTTPText(requestBody), body);
        Buffer message;
        ASSERT_TRUE(MessageBuilder::BuildHTTPMessage_Post("http://h.test/post.php", "h.test", header, requestBody,
                                                          &message));
        EXPECT_EQ(HTTPText(message), "POST /post.php" + kRequestStart + kFormType +
                                     "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                                     "\r\nCookie: k=v;\r\n\r\n" + body);
    }
}

TEST(MessageBuilderHTTP, MultipartFilePost) {
    for (bool bareLineFeeds : {false, true}) {
        const std::string eol = bareLineFeeds ? "\n" : "\r\n";
        // The length 8 is needed because the data starts with a zero byte. The CRLF inside belongs
        // to the file and must survive unchanged in both line end modes.
        const std::string data("\x00\x01\r\nbin\xff", 8);
        String header;
        Buffer requestBody;
        // The quotes in the file name must come out as %22, since a raw quote would end the quoted
        // filename value early.
        ASSERT_TRUE(MessageBuilder::PrepareHTTPHeader_FilePost("", HTTPBytes(data), "my \"save\".xml", bareLineFeeds,
                                                               &header, &requestBody));
        const std::string body = "--BrenvikFile" + eol +
                                 "Content-Disposition: form-data; name=\"QVFile\"; filename=\"my %22save%22.xml\"" +
                                 eol + "Content-Type: application/octet-stream" + eol +
                                 "Content-Transfer-Encoding: binary" + eol + eol + data + eol + "--BrenvikFile--" + eol;
        EXPECT_EQ(HTTPText(requestBody), body);
        // Content-Length covers the whole multipart body, boundaries and part headers included,
        // not just the 8 data bytes. The body has seven line ends outside the data, so with bare
        // line feeds the number is 7 lower.
        EXPECT_EQ(HTTPText(header), "Content-Type: multipart/form-data; boundary=BrenvikFile" + eol +
                                    "Connection: close" + eol + "Content-Length: " + std::to_string(body.size()) + eol);
    }
}

TEST(MessageBuilderHTTP, HeaderInjectionIsRefused) {
    // A CR or LF, alone or paired, could end a header line early and start another. The zero byte
    // needs the explicit length 3 to stay in the text.
    const std::string bad[] = {"a\r\nX-Evil: 1", "a\nb", std::string("a\0b", 3), "a\rb"};
    for (const std::string& text : bad) {
        const String unsafe = Str(text);
        String header("kept");
        Buffer body = HTTPBytes("kept");
        Buffer message = HTTPBytes("kept");
        EXPECT_FALSE(MessageBuilder::PrepareHTTPHeader_Get(unsafe, false, &header));
        // The other arguments are valid, so the refusal can only come from the cookie.
        EXPECT_FALSE(MessageBuilder::PrepareHTTPHeader_Post(unsafe, HTTPBytes("x=1"), false, &header, &body));
        EXPECT_FALSE(MessageBuilder::PrepareHTTPHeader_FilePost(unsafe, HTTPBytes("x"), "f", false, &header, &body));
        // Same call with the bad text as the file name, which ends up in a header line of the
        // part.
        EXPECT_FALSE(MessageBuilder::PrepareHTTPHeader_FilePost("", HTTPBytes("x"), unsafe, false, &header, &body));
        // The address and the host are tried separately, since both go into the lines at the start
        // of the request.
        EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get(Str("http://h/" + text), "h", "", &message));
        EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get("http://h/", unsafe, "", &message));
        EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Post(Str("http://h/" + text), "h", "", body, &message));
        EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Post("http://h/", unsafe, "", body, &message));
        // Nothing was written.
        EXPECT_EQ(HTTPText(header), "kept");
        EXPECT_EQ(HTTPText(body), "kept");
        EXPECT_EQ(HTTPText(message), "kept");
    }
}

// The cut comes after the first blank line, which stays with the head, so a later "\n\n" remains
// in the body. A head ending in a single line end has no blank line yet and is not split.
TEST(MessageBuilderHTTP, SplitHeadAndBody) {
    struct Case {
        std::string received;
        bool split;
        std::string head, body;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\n\nmore", true, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", "body\n\nmore"},
        {"HTTP/1.0 200 OK\nA: b\n\nbody", true, "HTTP/1.0 200 OK\nA: b\n\n", "body"},
        {"HTTP/1.0 200 OK\r\n\r\n", true, "HTTP/1.0 200 OK\r\n\r\n", ""},
        {"HTTP/1.0 200 OK\r\nA: b\r\n", false, "old", "old"},
        {"", false, "old", "old"},
    };
    for (const Case& c : cases) {
        // The old values show that a failed split touches neither output.
        String head("old");
        Buffer body = HTTPBytes("old");
        EXPECT_EQ(MessageBuilder::SplitHTTPMessage(HTTPBytes(c.received), &head, &body), c.split) << c.received;
        EXPECT_EQ(HTTPText(head), c.head) << c.received;
        EXPECT_EQ(HTTPText(body), c.body) << c.received;
    }
}

TEST(MessageBuilderHTTP, ParseHead) {
    // X-Content-Length stands before the real field to catch a search that matches part of a name.
    // The real one is in lower case with two spaces before its value, and must still be read as
    // 1024.
    const std::string head =
        "HTTP/1.1 200 OK\r\n"
        "X-Content-Length: 7\r\n"
        "content-length:  1024\r\n"
        "Set-Cookie: sid=abc; path=/\r\n"
        "ETag: \"x1\"\r\n"
        "Last-Modified: Tue, 01 Jan 2008 10:00:00 GMT\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    bool success = false;
    // The slot's type has to match the field: bool for success and chunked, uint32_t for the
    // length, String for the texts.
    ASSERT_TRUE(MessageBuilder::ParseHTTPMessage(head.c_str(), MessageBuilder::kHTTPFieldSuccess, &success));
    EXPECT_TRUE(success);
    uint32_t length = 0;
    ASSERT_TRUE(MessageBuilder::ParseHTTPMessage(head.c_str(), MessageBuilder::kHTTPFieldLength, &length));
    EXPECT_EQ(length, 1024u);
    struct Case {
        MessageBuilder::HTTPField field;
        const char* value;
    } texts[] = {
        {MessageBuilder::kHTTPFieldCookie, "sid=abc"},
        {MessageBuilder::kHTTPFieldETag, "x1"},
        {MessageBuilder::kHTTPFieldLastModified, "Tue, 01 Jan 2008 10:00:00 GMT"},
    };
    // The cookie value stops at the semicolon, dropping "path=/", and the ETag loses its quotes,
    // while the date keeps its comma and colons.
    for (const Case& c : texts) {
        String value;
        ASSERT_TRUE(MessageBuilder::ParseHTTPMessage(head.c_str(), c.field, &value)) << c.value;
        EXPECT_EQ(HTTPText(value), c.value);
    }
    bool chunked = false;
    ASSERT_TRUE(MessageBuilder::ParseHTTPMessage(head.c_str(), MessageBuilder::kHTTPFieldChunked, &chunked));
    EXPECT_TRUE(chunked);

    // Failures leave the slot as it was.
    length = 77;
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage("HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\n\r\n",
                                                  MessageBuilder::kHTTPFieldLength, &length));
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage("HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n",
                                                  MessageBuilder::kHTTPFieldLength, &length));
    // 99999999999 is above 4294967295, the largest uint32_t, and must be refused rather than
    // wrapped to a smaller length.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage("HTTP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
                                                  MessageBuilder::kHTTPFieldLength, &length));
    EXPECT_EQ(length, 77u);
    // An empty head is a failure of the call, unlike a 404 head, which is read and gives false in
    // the slot.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage("", MessageBuilder::kHTTPFieldSuccess, &success));
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(head.c_str(), MessageBuilder::kHTTPFieldLength, nullptr));
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage(head.c_str(), MessageBuilder::HTTPField(8), &length));
}

// Only the code in the status line counts. The reason text may differ or be absent, "2000" is not
// 200, a 200 in a later header is ignored, and the line must begin as an HTTP status line.
TEST(MessageBuilderHTTP, SuccessIsTheStatusCode) {
    struct Case {
        const char* head;
        bool success;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", true},
        {"HTTP/1.0 200 Fine\r\n\r\n", true},
        {"HTTP/1.0 200\r\n\r\n", true},
        {"HTTP/1.0 404 Not Found\r\n\r\n", false},
        {"HTTP/1.0 404 Not Found\r\nX-Note: 200 OK\r\n\r\n", false},
        {"HTTP/1.0 2000 OK\r\n\r\n", false},
        {"garbage 200 OK\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected answer, so a call that returns true without
        // writing the slot is caught.
        bool success = !c.success;
        ASSERT_TRUE(MessageBuilder::ParseHTTPMessage(c.head, MessageBuilder::kHTTPFieldSuccess, &success));
        EXPECT_EQ(success, c.success) << c.head;
    }
}

}  // namespace
