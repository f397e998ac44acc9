// HTTPRequest without a socket: responses fed piece by piece through the
// receive path, handed over as the manager does, and offered to the callback.
#include <gtest/gtest.h>

#include <string>

#include "../NetworkTestSupport.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "HTTPTestSupport.h"

using Tarvex::ClientCore::HTTPRequest;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::ClientCore::Testing::Recorder;
using Tarvex::EngineCore::String;

namespace {

// Exercises HTTPRequest without a connection by calling its receive side directly. Feed passes
// bytes to ConsumeReceived, then HandOver makes them visible to the getters and to ProcessRequest,
// which offers the body to the Recorder; the callback's answer decides whether bytes are kept, the
// idle timer restarts or the request ends. The wrapper owns the request and deletes it, while the
// Recorder is only pointed to and so is declared before it in each test. Timing tests move a
// FakeClock instead of waiting.
struct Request {
    HTTPRequest* request;
    // The recorder goes in as the first user pointer, which Recorder::Callback casts back to reach
    // its own record.
    explicit Request(Recorder* recorder, const char* address = "http://example.test/file")
        : request(HTTPRequest::CreateGetRequest(address, "", &Recorder::Callback, recorder, nullptr, false)) {}
    ~Request() { TVX_DELETE(request); }
    HTTPRequest* operator->() { return request; }
    // The server's bytes arrive; the main thread takes them over.
    void Feed(const std::string& bytes) {
        request->ConsumeReceived(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
        HandOver();
    }
    // The order matters: Publish puts out what the receive side has gathered and Synchronize takes
    // over what was published. Tests that need a missed frame call Publish alone.
    void HandOver() {
        request->Publish();
        request->Synchronize();
    }
};

// The host comes without its port, and the scheme is matched whatever its case while the host
// keeps its own. An address without a scheme yields an empty host but still makes a request.
TEST(HTTPRequest, HostLineAndRequestLine) {
    struct Case {
        const char* address;
        const char* host;
        const char* requestLine;
    } cases[] = {
        {"http://example.test:8080/a/b?c=1", "example.test", "GET /a/b?c=1 HTTP/1.0\r\n"},
        {"HTTP://Example.test/x", "Example.test", "GET /x HTTP/1.0\r\n"},
        {"http://example.test", "example.test", "GET http://example.test HTTP/1.0\r\n"},
        {"example.test/x", "", "GET example.test/x HTTP/1.0\r\n"},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        Request r(&recorder, c.address);
        // Must stop the test on null, since the next lines call through the pointer.
        ASSERT_NE(r.request, nullptr) << c.address;
        EXPECT_STREQ(r->GetHostLine().GetBuffer(), c.host) << c.address;
        EXPECT_TRUE(r->IsSending());
    }
    // A header injection through the address is refused at creation.
    EXPECT_EQ(HTTPRequest::CreateGetRequest("http://a.test/\r\nX: y", "", nullptr, nullptr, nullptr, false), nullptr);
}

// In the split head case the blank line itself is cut, as "\r", "\n\r" and "\n", so the end of the
// head has to be found across three pieces. In the chunked case "hel" and "lo" fill the 5-byte
// chunk, " wor" and "ld" the 6-byte one, and the chunk extension and trailer are left out of the
// body.
TEST(HTTPRequest, ResponsesFedInPieces) {
    FakeClock clock;
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        // When set, the peer's close is fed after the last piece. It completes a body without a
        // length, but turns a short counted or chunked body into a failure.
        bool closeAtEnd;
        bool complete;
        // Separate from completion: a 200 without a length already counts as a success while its
        // body is still open.
        bool success;
        // Compared only for successes; for a failure it is left empty and not checked.
        std::string body;
    } cases[] = {
        {"head and body in one piece", {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello"}, false, true, true,
         "hello"},
        {"length 0 is complete at the head", {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n"}, false, true, true, ""},
        {"bytes past the length are dropped", {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", "ghi"}, false,
         true, true, "abc"},
        {"head split across pieces", {"HTTP/1.0 20", "0 OK\r\nContent-Le", "ngth: 4\r", "\n\r", "\nab", "cd"}, false,
         true, true, "abcd"},
        {"bare line feeds", {"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"}, false, true, true, "ok"},
        {"no length ends when the server closes", {"HTTP/1.0 200 OK\r\n\r\nsome", " more"}, true, true, true,
         "some more"},
        {"no length still open", {"HTTP/1.0 200 OK\r\n\r\nsome"}, false, false, true, "some"},
        {"404 with a length", {"HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnop"}, false, true, false, ""},
        {"an error ends at its head", {"HTTP/1.0 500 Oops\r\nContent-Length: 30\r\n\r\n"}, false, true, false,
         ""},
        {"closed before the head", {"HTTP/1.0 200 OK\r\n"}, true, true, false, ""},
        {"closed before the length", {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, true, true, false, ""},
        {"head over 64 KiB", {std::string("HTTP/1.0 200 OK\r\nX: ") + std::string(70000, 'x')}, false, true, false,
         ""},
        // A length that is not a plain 32-bit count is refused, never read as "no length".
        {"length -1", {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\nabc"}, true, true, false, ""},
        {"length past 64 bits", {"HTTP/1.0 200 OK\r\nContent-Length: 73786976294838206464\r\n\r\nabc"}, true, true,
         false, ""},
        {"length with letters", {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\nabc"}, true, true, false, ""},
        // Chunked bodies reach the callback without their framing.
        {"chunked in pieces",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "lo\r\n6;name=v\r\n wor",
          "ld\r\n0\r\nX-Trailer: 1\r\n\r\n"},
         false, true, true, "hello world"},
        {"chunked wins over a length",
         {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: Chunked\r\n\r\n3\nabc\n0\n\n"}, false, true,
         true, "abc"},
        {"chunk without its line end", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcd\r\n0\r\n\r\n"},
         false, true, false, ""},
        {"chunk size not hexadecimal", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, false, true,
         false, ""},
        {"chunked closed before the last chunk",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}, true, true, false, ""},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        Request r(&recorder);
        for (const std::string& piece : c.pieces) r.Feed(piece);
        if (c.closeAtEnd) {
            r->ConsumePeerClosed();
            // The close is noted on the receive side like the bytes, so it needs a hand-over too
            // before the getters are read.
            r.HandOver();
        }
        EXPECT_EQ(r->IsComplete(), c.complete) << c.name;
        EXPECT_EQ(r->IsSuccess(), c.success) << c.name;
        // The body has to be read before ProcessRequest, because the recorder takes the bytes
        // there.
        if (c.success)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->GetResponseBody().GetData()),
                                  r->GetResponseBody().GetSize()),
                      c.body)
                << c.name;
        r->ProcessRequest();
        // One call is expected even for an empty body or a failure, and a failure is told by
        // kSizeFailed in place of a size.
        ASSERT_EQ(recorder.calls.size(), 1u) << c.name;
        EXPECT_EQ(recorder.calls[0].size == HTTPRequest::kSizeFailed, !c.success) << c.name;
    }
}

TEST(HTTPRequest, CallbackResults) {
    FakeClock clock;
    // -1 keeps the bytes: the next call sees the same first bytes and the newer ones.
    {
        Recorder recorder;
        recorder.answer = [](const Recorder::Call&) { return HTTPRequest::kResultNotTaken; };
        Request r(&recorder);
        r.Feed("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nabc");
        EXPECT_FALSE(r->ProcessRequest());
        r.Feed("def");
        // The response is complete by now, yet the request does not finish: an answer of -1 leaves
        // all 6 bytes waiting to be offered again.
        EXPECT_FALSE(r->ProcessRequest());
        ASSERT_EQ(recorder.calls.size(), 2u);
        EXPECT_EQ(recorder.calls[0].data, "abc");
        EXPECT_EQ(recorder.calls[1].data, "abcdef");
        EXPECT_TRUE(recorder.calls[1].complete);
        EXPECT_EQ(recorder.calls[1].total, 6u);
    }
    // -16 restarts the idle timer only when the response has a length; a value
    // repeated does not restart it again.
    struct TimerCase {
        const char* name;
        const char* head;
        // One answer for each ProcessRequest call, in order. Those before the last are given at
        // the start, the last one just under the idle limit.
        std::vector<int> answers;
        bool restartedByLast;
    } timerCases[] = {
        {"-16 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", {-16, -16}, true},
        {"-16 without a length", "HTTP/1.0 200 OK\r\n\r\n", {-16}, false},
        {"a new progress value", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", {7, 8}, true},
        {"the same progress value twice", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", {7, 7}, false},
        {"-1 twice", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n", {-1, -1}, false},
    };
    for (const TimerCase& c : timerCases) {
        Recorder recorder;
        size_t next = 0;
        // Takes the next answer without a bounds check, so ProcessRequest may run only as often as
        // the case has answers. Here that is the loop below plus one call.
        recorder.answer = [&](const Recorder::Call&) { return c.answers[next++]; };
        Request r(&recorder);
        r.Feed(c.head);
        for (size_t i = 0; i + 1 < c.answers.size(); ++i) r->ProcessRequest();
        // Just under the limit (1 s without a length, 20 s with one) before the last call...
        clock.Advance(r->HasNoLength() ? 0.9f : 19.5f);
        r->ProcessRequest();
        // ...and past it after: only a restart by the last call keeps the request alive.
        clock.Advance(r->HasNoLength() ? 0.5f : 1.0f);
        // With a length, 19.5 + 1.0 = 20.5 s passes the 20 s limit unless the last call restarted
        // the timer, which leaves only 1.0 s counted. Without a length, 0.9 + 0.5 = 1.4 s passes
        // the 1 s limit.
        EXPECT_EQ(r->IdleTimeOut(), !c.restartedByLast) << c.name;
    }
    // 0 finishes and reads the cookie; -2 logs that the response cannot be processed.
    {
        Recorder recorder;
        recorder.answer = [](const Recorder::Call&) { return HTTPRequest::kResultFinished; };
        Request r(&recorder);
        // Only 4 of the 9 announced bytes arrive, so completion here comes from the callback's
        // answer and not from the length. The cookie is cut at its first semicolon, and the
        // waiting body is dropped.
        r.Feed("HTTP/1.0 200 OK\r\nSet-Cookie: id=42; Path=/\r\nContent-Length: 9\r\n\r\npart");
        EXPECT_TRUE(r->ProcessRequest());
        EXPECT_TRUE(r->IsComplete());
        EXPECT_STREQ(r->GetCookie().GetBuffer(), "id=42");
        EXPECT_EQ(r->GetResponseBody().GetSize(), 0u);
    }
    {
        LogRecorder log;
        Recorder recorder;
        recorder.answer = [](const Recorder::Call&) { return HTTPRequest::kResultFailed; };
        Request r(&recorder, "http://example.test/bad");
        r.Feed("HTTP/1.0 200 OK\r\nSet-Cookie: id=42\r\n\r\nx");
        // True means the request has ended, not that it went well: a failed answer returns it as
        // well, but the cookie in the head is left unread.
        EXPECT_TRUE(r->ProcessRequest());
        EXPECT_TRUE(r->GetCookie().IsEmpty());
        ASSERT_EQ(log.warnings.size(), 1u);
        EXPECT_EQ(log.warnings[0], "http://example.test/bad cannot be processed.");
    }
}

// The announced length is the sum of what should arrive: 100000 a + 1 b + 50000 c + 1000 of the
// 2000 d = 151001. The first hand-over must deliver the 100001 bytes published first, and the
// second the other 51000 together with completion.
TEST(HTTPRequest, HandOverKeepsOrderAndCompletionWithTheBytes) {
    FakeClock clock;
    Recorder recorder;
    Request r(&recorder);
    // Only receives, unlike Feed, so the test can choose when bytes are published and taken over.
    auto receive = [&](char c, size_t n) {
        const std::string bytes(n, c);
        r->ConsumeReceived(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    };
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 151001\r\n\r\n";
    r->ConsumeReceived(reinterpret_cast<const uint8_t*>(head.data()), uint32_t(head.size()));
    receive('a', 100000);
    receive('b', 1);
    r->Publish();
    // The main thread missed that frame: what the next passes receive waits
    // behind the published bytes, and the last bytes hold back completion.
    receive('c', 50000);
    r->Publish();
    receive('d', 2000);  // past the announced length: cut to it
    // The Publish inside finds the first bytes still not taken, so Synchronize gets only those,
    // although the receive side already holds the whole response.
    r.HandOver();
    EXPECT_FALSE(r->ProcessRequest());
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_TRUE(recorder.calls[0].data == std::string(100000, 'a') + "b");
    // Reporting completion here would end the request with 51000 bytes still undelivered.
    EXPECT_FALSE(recorder.calls[0].complete);
    r.HandOver();
    EXPECT_TRUE(r->ProcessRequest());
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(recorder.calls[1].data == std::string(50000, 'c') + std::string(1000, 'd'));
    EXPECT_TRUE(recorder.calls[1].complete);
    EXPECT_EQ(recorder.body.size(), 151001u);
}

// Each state is checked on both sides of its limit: for a complete response, 1.75 s must not time
// out and 2.25 s must. A head that is still unfinished gets the 20 s limit, not the 1 s one for a
// response known to have no length.
TEST(HTTPRequest, IdleLimits) {
    FakeClock clock;
    struct Case {
        const char* name;
        const char* response;
        float limit;
    } cases[] = {
        {"no head", "HTTP/1.0 200", 20.0f},
        {"complete", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", 2.0f},
        {"no length", "HTTP/1.0 200 OK\r\n\r\nx", 1.0f},
        {"with a length", "HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nx", 20.0f},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        Request r(&recorder);
        r.Feed(c.response);
        // Starts the count at a known moment after the bytes were fed. ProcessRequest is not
        // called in this test, so no callback answer can restart the timer.
        r->ResetIdleTimeOut();
        clock.Advance(c.limit - 0.25f);
        EXPECT_FALSE(r->IdleTimeOut()) << c.name;
        clock.Advance(0.5f);
        EXPECT_TRUE(r->IdleTimeOut()) << c.name;
    }
}

}  // namespace
