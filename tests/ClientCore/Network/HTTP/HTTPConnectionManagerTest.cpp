// The HTTP connection manager against the scripted loopback server: responses,
// time-outs on the test clock, dispatching, cookies, form values, refused
// schemes, host mode and the many-descriptor case.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "../NetworkTestSupport.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "HTTPTestSupport.h"
#include "tests/Support/GrowthRatio.h"
#include "tests/Support/ThreadStopwatch.h"

using Tarvex::ClientCore::HTTPConnectionManager;
using Tarvex::ClientCore::HTTPRequest;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::Testing::FakeClock;
using Tarvex::ClientCore::Testing::HTTPClient;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::ClientCore::Testing::PythonHTTPServer;
using Tarvex::ClientCore::Testing::SharedServer;
using Tarvex::ClientCore::Testing::Recorder;
using Tarvex::ClientCore::Testing::WriteServedFile;

namespace {

// The whole line must match, so a warning with further details after the text does not count.
bool HasWarning(const LogRecorder& log, const std::string& text) {
    for (const std::string& w : log.warnings)
        if (w == text) return true;
    return false;
}

TEST(HTTPConnectionManager, ServedResponses) {
    // The returned bytes are the content put on disk and serve as the expected body.
    const std::string file = WriteServedFile("big.bin", 300000);
    PythonHTTPServer& server = SharedServer();
    // Without a port the server did not start, and the rows below could not mean anything.
    ASSERT_NE(server.GetPort(), 0);
    struct Case {
        const char* path;
        bool failed;
        std::string body;
        // Whether a line with the address and " failed" is logged. It goes with the failing row
        // alone, so the successful ones must log no such line.
        bool logsFailure;
    } cases[] = {
        {"/static/big.bin", false, file, false},
        {"/nolength/big.bin", false, file, false},
        {"/empty", false, "", false},
        {"/missing", true, "", true},
        {"/slowhead", false, "hello", false},
        {"/extra", false, "hello", false},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        HTTPClient client;
        Recorder recorder;
        const std::string url = server.Url(c.path);
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
        // Waits for the manager to be idle as well as for the callback, so the request is finished
        // with before the log is read and the client destroyed.
        client.RunUntil([&] { return recorder.done && client.Idle(); });
        EXPECT_TRUE(recorder.done) << c.path;
        EXPECT_EQ(recorder.failed, c.failed) << c.path;
        // Compares with EXPECT_TRUE and prints a size, so a mismatch does not write 300,000 bytes
        // into the test's output.
        EXPECT_TRUE(recorder.body == c.body) << c.path << ": " << recorder.body.size() << " bytes";
        EXPECT_EQ(HasWarning(log, url + " failed"), c.logsFailure) << c.path;
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_TRUE(recorder.calls.back().complete || c.failed) << c.path;
    }
}

TEST(HTTPConnectionManager, ContentLengthZeroIsCompleteAtTheHead) {
    PythonHTTPServer& server = SharedServer();
    HTTPClient client;
    Recorder recorder;
    client.http->SendGetMessage(server.Url("/empty").c_str(), "", &Recorder::Callback, &recorder, nullptr);
    client.RunUntil([&] { return recorder.done; });
    ASSERT_TRUE(recorder.done);
    const Recorder::Call& last = recorder.calls.back();
    EXPECT_TRUE(last.complete);
    // A size of 0 is an empty body and differs from kSizeFailed, which reports a failure; the
    // complete flag confirms it.
    EXPECT_EQ(last.size, 0u);
    EXPECT_EQ(last.total, 0u);
    // The head is handed over even when no body follows.
    EXPECT_NE(last.head.find("Content-Length: 0"), std::string::npos);
}

TEST(HTTPConnectionManager, IdleEndsOnTheTestClock) {
    PythonHTTPServer& server = SharedServer();
    FakeClock clock;
    // No answer at all: the request fails after 20 s.
    {
        LogRecorder log;
        HTTPClient client;
        Recorder recorder;
        const std::string url = server.Url("/silent");
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
        // A condition that is never met makes RunUntil keep running frames for the given real
        // time.
        client.RunUntil([] { return false; }, 0.3);  // connected and sent, in real time
        // 19.5 s is just short of the 20 s limit; with the 1 s added below the clock stands at
        // 20.5 s, past it.
        clock.Advance(19.5f);
        client.RunUntil([] { return false; }, 0.05);
        EXPECT_FALSE(recorder.done);
        clock.Advance(1.0f);
        client.RunUntil([&] { return recorder.done; }, 2.0);
        EXPECT_TRUE(recorder.failed);
        EXPECT_TRUE(HasWarning(log, url + " timeout"));
    }
    // A body without a length ends 1 s after its last byte, complete and unlogged.
    {
        LogRecorder log;
        HTTPClient client;
        Recorder recorder;
        const std::string url = server.Url("/trickle");
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
        // Waits for the last byte before moving the clock, because the idle second is counted from
        // that byte.
        client.RunUntil([&] { return recorder.body == "abc"; });
        ASSERT_EQ(recorder.body, "abc");
        // 0.75 s is within the second allowed; adding 0.5 s gives 1.25 s, which ends the request.
        clock.Advance(0.75f);
        client.RunUntil([] { return false; }, 0.05);
        EXPECT_FALSE(recorder.done);
        clock.Advance(0.5f);
        client.RunUntil([&] { return recorder.done; }, 2.0);
        EXPECT_TRUE(recorder.done);
        // The same idle rule gives a failure when no answer came and a normal end when a body of
        // unknown length stopped.
        EXPECT_FALSE(recorder.failed);
        EXPECT_TRUE(recorder.calls.back().complete);
        EXPECT_FALSE(HasWarning(log, url + " timeout"));
    }
}

// Compares the beginning of each line, for warnings that go on with measured values. A line
// shorter than the text does not match.
bool HasWarningStarting(const LogRecorder& log, const std::string& text) {
    for (const std::string& w : log.warnings)
        if (w.compare(0, text.size(), text) == 0) return true;
    return false;
}

// A hostile server on the test's own thread: it answers a head, then one byte
// every 5 s of the test clock. The stall deadline ends the request although
// every byte restarts the idle timer, and the only channel goes to the next
// request.
TEST(HTTPConnectionManager, DrippingServerLosesItsChannel) {
    WriteServedFile("after-drip.bin", 100);
    PythonHTTPServer& server = SharedServer();
    FakeClock clock;
    LogRecorder log;
    LoopbackListener drip;
    HTTPClient client;
    // With one channel the second request cannot start until the dripping one has ended.
    client.http->SetChannelLimit(1);
    Recorder dripped, next;
    const std::string url = "http://127.0.0.1:" + std::to_string(drip.GetPort()) + "/drip";
    client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &dripped, nullptr);
    client.http->SendGetMessage(server.Url("/static/after-drip.bin").c_str(), "", &Recorder::Callback, &next, nullptr);
    client.RunUntil([] { return false; }, 0.1);
    // The test accepts the connection itself, so it decides when each byte leaves.
    const int peer = drip.Accept();
    ASSERT_GE(peer, 0);
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
    // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
    // otherwise SIGPIPE would end the test program.
    ASSERT_EQ(send(peer, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
    // The head must have arrived before the clock moves, so the drips are measured against a
    // request already receiving its body.
    client.RunUntil([&] { return !dripped.calls.empty() && !dripped.calls.back().head.empty(); });
    int drips = 0;
    // Twelve drips are 60 s on the test clock, a bound that ends the loop if the deadline never
    // comes.
    for (; drips < 12 && !dripped.done; ++drips) {
        clock.Advance(5.0f);
        if (send(peer, "x", 1, MSG_NOSIGNAL) != 1) break;
        const size_t before = dripped.body.size();
        // Waits until the byte has been counted or the request has ended. Moving the clock earlier
        // would let several drips fall into one step and change the number checked below.
        client.RunUntil([&] { return dripped.done || dripped.body.size() > before; }, 5.0);
    }
    close(peer);
    EXPECT_TRUE(dripped.failed);
    // Six drips make exactly 30 s, which is not past the limit; the seventh makes 35 s.
    EXPECT_EQ(drips, 7) << "ended after the first drip past 30 s";
    EXPECT_TRUE(HasWarningStarting(log, url + " failed: fewer than 1024 bytes in 30 s"));
    client.RunUntil([&] { return next.done; });
    EXPECT_TRUE(next.done);
    EXPECT_FALSE(next.failed);
    // The waiting request got the channel and its whole file.
    EXPECT_EQ(next.body.size(), 100u);
}

// A hostile server that passes the stall rule (1,100 bytes every 15 s of the
// test clock, of a body announced as 10^9 bytes): a document request fails at
// its overall deadline, a download once its average rate is below the
// minimum, each with a log line, and the only channel goes to the next request.
TEST(HTTPConnectionManager, CrawlingServerMeetsTheDeadlineAndTheMinimumRate) {
    WriteServedFile("after-crawl.bin", 100);
    PythonHTTPServer& server = SharedServer();
    struct Case {
        bool document;
        // The clock moves 15 s before each drip. Three drips make 45 s, past the 40 s after which
        // the rate counts; four make 60 s, past the document's 50 s.
        int drips;  // the drip after which the request has ended
        const char* warning;
    } cases[] = {
        {true, 4, " failed: the document is not complete after 50 s"},
        {false, 3, " failed: "},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        LogRecorder log;
        LoopbackListener crawl;
        HTTPClient client;
        client.http->SetChannelLimit(1);
        // Longer than the rate's 40 s, so the document row also shows that a document is not ended
        // by the rate rule at 45 s.
        client.http->SetDocumentSeconds(50.0f);
        // At least 512 bytes a second on average, judged once 40 s have passed. The crawling
        // server has sent 3,300 bytes in 45 s by then, about 73 a second.
        client.http->SetMinimumRate(512, 40.0f);
        Recorder crawled, next;
        // The custom answer turns the request into a document that waits for its end. The other
        // row keeps the recorder's default, which takes the bytes as they arrive.
        if (c.document)
            crawled.answer = [&](const Recorder::Call& call) {
                // A failure is reported through the size, so it must be recognised before the call
                // is treated as data. Without this branch done would stay false and the loop would
                // run to its bound.
                if (call.size == HTTPRequest::kSizeFailed) {
                    crawled.failed = crawled.done = true;
                    return 0;
                }
                return HTTPRequest::kResultWait;  // keeps the document until it is whole
            };
        const std::string url = "http://127.0.0.1:" + std::to_string(crawl.GetPort()) + "/crawl";
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &crawled, nullptr);
        client.http->SendGetMessage(server.Url("/static/after-crawl.bin").c_str(), "", &Recorder::Callback, &next,
                                    nullptr);
        client.RunUntil([] { return false; }, 0.1);
        const int peer = crawl.Accept();
        ASSERT_GE(peer, 0);
        const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 1000000000\r\n\r\n";
        ASSERT_EQ(send(peer, head.data(), head.size(), MSG_NOSIGNAL), ssize_t(head.size()));
        client.RunUntil([&] { return !crawled.calls.empty() && !crawled.calls.back().head.empty(); });
        // More than the 1,024 bytes that the stall rule asks for in 30 s, so that rule does not
        // end the request before the one under test.
        const std::string piece(1100, 'x');
        int drips = 0;
        for (; drips < 12 && !crawled.done; ++drips) {
            clock.Advance(15.0f);
            if (send(peer, piece.data(), piece.size(), MSG_NOSIGNAL) != ssize_t(piece.size())) break;
            // Gives up after 1 s of real time, because most drips do not end the request.
            client.RunUntil([&] { return crawled.done; }, 1.0);
        }
        close(peer);
        EXPECT_TRUE(crawled.failed) << c.document;
        // The number of drips tells which rule ended the request, as the two limits fall after
        // different drips.
        EXPECT_EQ(drips, c.drips) << c.document;
        EXPECT_TRUE(HasWarningStarting(log, url + c.warning)) << c.document;
        client.RunUntil([&] { return next.done; });
        EXPECT_TRUE(next.done && !next.failed) << c.document;
    }
}

// A callback that keeps every byte (a document read whole) fails past the
// memory limit; one that takes the bytes as they come (a download to disk)
// goes on to the end of the same answer.
TEST(HTTPConnectionManager, AnswersKeptInMemoryAreBounded) {
    // Larger than what can reach the main thread in one frame (the worker
    // holds 8 MiB at most), so the answer comes over at least two frames: an
    // answer that arrives whole in one frame is the callback's to judge.
    const std::string file = WriteServedFile("kept.bin", 20 << 20);
    PythonHTTPServer& server = SharedServer();
    const std::string url = server.Url("/static/kept.bin");
    {
        LogRecorder log;
        HTTPClient client;
        // 256 * 1024 = 262,144 bytes, the number quoted in the warning, against an answer of 20
        // MiB.
        client.http->SetMemoryLimit(256 * 1024);
        Recorder kept;
        kept.answer = [&](const Recorder::Call& call) {
            // The end and a failure are the two calls that settle the request; the size tells them
            // apart.
            if (call.size == HTTPRequest::kSizeFailed || call.complete) {
                kept.done = true;
                kept.failed = call.size == HTTPRequest::kSizeFailed;
                return HTTPRequest::kResultFinished;
            }
            // Tells the manager that nothing was taken, so it has to keep the bytes and they count
            // towards the limit.
            return HTTPRequest::kResultNotTaken;
        };
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &kept, nullptr);
        client.RunUntil([&] { return kept.done && client.Idle(); });
        EXPECT_TRUE(kept.failed);
        EXPECT_TRUE(
            HasWarning(log, url + " failed: the answer exceeds the 262144-byte limit for answers held in memory"));
    }
    {
        HTTPClient client;
        // The same limit as above. The recorder takes each piece here, so little is held at a time
        // and the size of the whole answer does not matter.
        client.http->SetMemoryLimit(256 * 1024);
        Recorder streamed;
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &streamed, nullptr);
        client.RunUntil([&] { return streamed.done && client.Idle(); });
        EXPECT_FALSE(streamed.failed);
        EXPECT_TRUE(streamed.body == file);
    }
}

TEST(HTTPConnectionManager, RecycledBuffersCarryNoBytesOver) {
    // Each file is one repeated byte, so a stale byte from an earlier download
    // shows wherever it lands; later bodies are shorter than the first, so they
    // go into its recycled blocks.
    auto serve = [](const char* name, size_t size, char fill) {
        // The fill character differs from file to file, so comparing bodies also shows which
        // download a wrong byte came from.
        const std::string bytes(size, fill);
        FILE* f = std::fopen((Tarvex::ClientCore::Testing::ServedFolder() + "/" + name).c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return bytes;
    };
    // The order matters: the largest body comes first, and a failure and an empty answer stand
    // among the shorter ones.
    struct Case {
        const char* path;
        std::string body;
        bool failed;
    } cases[] = {
        {"/static/recycle-a.bin", serve("recycle-a.bin", 1000000, 'a'), false},
        {"/missing", "", true},
        {"/static/recycle-b.bin", serve("recycle-b.bin", 300000, 'b'), false},
        {"/nolength/recycle-c.bin", serve("recycle-c.bin", 200000, 'c'), false},
        {"/empty", "", false},
    };
    PythonHTTPServer& server = SharedServer();
    FakeClock clock;
    HTTPClient client;
    for (const Case& c : cases) {
        Recorder recorder;
        client.http->SendGetMessage(server.Url(c.path).c_str(), "", &Recorder::Callback, &recorder, nullptr);
        // Each request is finished before the next starts, so its blocks have a chance to be
        // reused.
        client.RunUntil([&] { return recorder.done && client.Idle(); });
        EXPECT_EQ(recorder.failed, c.failed) << c.path;
        EXPECT_TRUE(recorder.body == c.body) << c.path << ": " << recorder.body.size() << " bytes";
        // A failure must hand over no data; bytes found here could only be left-overs.
        for (const Recorder::Call& call : recorder.calls)
            if (call.size == HTTPRequest::kSizeFailed) EXPECT_TRUE(call.data.empty()) << c.path;
        // A request the worker held at its end is destroyed by the worker.
        client.RunUntil([&] { return client.http->GetPooledBufferCount() >= 1; }, 2.0);
        // At least one block is kept for reuse, which shows that the later rows had something to
        // recycle.
        EXPECT_GE(client.http->GetPooledBufferCount(), 1u) << c.path;
    }
    // A quiet client gives the blocks back.
    client.http->RunOneFrame();
    // One second short of the idle limit the pool is still there; the further 2 s below take the
    // clock a second past it.
    clock.Advance(HTTPConnectionManager::kPoolIdleSeconds - 1.0f);
    client.http->RunOneFrame();
    EXPECT_GE(client.http->GetPooledBufferCount(), 1u);
    clock.Advance(2.0f);
    client.http->RunOneFrame();
    EXPECT_EQ(client.http->GetPooledBufferCount(), 0u);
}

TEST(HTTPConnectionManager, OneChannelDispatchesTwoFramesAfterAnEnd) {
    WriteServedFile("small.bin", 100);
    PythonHTTPServer& server = SharedServer();
    HTTPClient client;
    // A single channel makes the two requests strictly one after the other, so the frame in which
    // the second starts can be counted.
    client.http->SetChannelLimit(1);
    Recorder first, second;
    client.http->SendGetMessage(server.Url("/static/small.bin").c_str(), "", &Recorder::Callback, &first, nullptr);
    client.http->SendGetMessage(server.Url("/static/small.bin").c_str(), "", &Recorder::Callback, &second, nullptr);
    // Stops at the frame that ends the first request. The counts below depend on the exact frame,
    // so no extra condition may be added here.
    client.RunUntil([&] { return first.done; });
    ASSERT_TRUE(first.done);
    // The frame that ended the first request dispatched nothing; nor does the
    // next, which purges it; the one after dispatches the second.
    EXPECT_EQ(client.http->GetRequestInQueueCount(), 1u);
    client.http->RunOneFrame();
    EXPECT_EQ(client.http->GetRequestInQueueCount(), 1u);
    // The ended request has left the channel while the second is still in the queue: for this
    // frame nothing is in progress.
    EXPECT_EQ(client.http->GetRequestInProgressCount(), 0u);
    client.http->RunOneFrame();
    EXPECT_EQ(client.http->GetRequestInQueueCount(), 0u);
    EXPECT_EQ(client.http->GetRequestInProgressCount(), 1u);
    client.RunUntil([&] { return second.done; });
    EXPECT_TRUE(second.done);
    EXPECT_FALSE(second.failed);
}

TEST(HTTPConnectionManager, CookiesGoBackToTheSameHost) {
    PythonHTTPServer& server = SharedServer();
    HTTPClient client;
    auto get = [&](const char* path, const char* cookie) {
        Recorder recorder;
        client.http->SendGetMessage(server.Url(path).c_str(), cookie, &Recorder::Callback, &recorder, nullptr);
        // Being idle makes sure that the answer's cookie has been dealt with before the next
        // request is built.
        client.RunUntil([&] { return recorder.done && client.Idle(); });
        return recorder.body;
    };
    // Asked before any cookie was set, so what comes back later must stem from the answer to
    // /cookie.
    EXPECT_EQ(get("/echo-cookie", ""), "");
    EXPECT_EQ(get("/cookie", ""), "ok");
    // The stored cookie is sent without the caller asking for it, and a semicolon is added at its
    // end.
    EXPECT_EQ(get("/echo-cookie", ""), "session=abc123;");
    // A cookie given by the caller takes the place of the stored one; the two are not joined.
    EXPECT_EQ(get("/echo-cookie", "mine=1"), "mine=1;");
    // Stored per host, under the CRC-32 of the name without the port.
    NetworkManager::ServerInfos* entry =
        client.network.GetNetworkInfos()->oHTTPServers.GetValue(Tarvex::EngineCore::Crc32::Compute("127.0.0.1"));
    ASSERT_NE(entry, nullptr);
    // Kept without the semicolon, which is added on sending.
    EXPECT_STREQ(entry->sSession.GetBuffer(), "session=abc123");
}

TEST(HTTPConnectionManager, FormValuesArriveIntact) {
    PythonHTTPServer& server = SharedServer();
    HTTPClient client;
    // Contains the characters that separate form values and the ones that mark encoded bytes, so a
    // missing escape would split or change the value.
    client.http->AddPostValue("user", "a&b=c%+d", 0);
    client.http->AddPostValue("pass word", "\xc3\xa9 \xc3\xbc/?#", 64);
    // A value without a name is left out, as the server's reply shows. An empty value with a name,
    // added below, is sent.
    client.http->AddPostValue("", "ignored", 0);
    Tarvex::EngineCore::Buffer bytes;
    bytes.AddData(3, "\x01\x7f~");
    // Takes the bytes of a buffer, which may hold control characters such as 0x01.
    client.http->AddPostValue("raw", bytes, 0);
    client.http->AddPostValue("empty", "", 0);
    Recorder recorder;
    client.http->SendPostMessage(server.Url("/form").c_str(), "", &Recorder::Callback, &recorder, nullptr);
    // Sending takes the collected values with it, so the next form starts empty even before this
    // request has gone out.
    EXPECT_EQ(client.http->GetPostBuffer().GetSize(), 0u);
    client.RunUntil([&] { return recorder.done; });
    EXPECT_FALSE(recorder.failed);
    // The server returns the pairs it decoded in the order in which they were added.
    EXPECT_EQ(recorder.body,
              "[[\"user\", \"a&b=c%+d\"], [\"pass word\", \"\xc3\xa9 \xc3\xbc/?#\"], [\"raw\", \"\\u0001\x7f~\"], "
              "[\"empty\", \"\"]]");
}

TEST(HTTPConnectionManager, FormEncodingKeepsOnlyUnreservedBytes) {
    struct Case {
        // Letters, digits and - . _ ~ pass unchanged; other bytes become % and two capital hex
        // digits. A space gives %20 and not +, and a zero byte gives %00 and does not end the
        // text.
        std::string in, out;
    } cases[] = {
        {"AZaz09-._~", "AZaz09-._~"}, {"a b", "a%20b"},   {"&=+%", "%26%3D%2B%25"},
        {std::string("\0\xff", 2), "%00%FF"}, {"/?#[]@", "%2F%3F%23%5B%5D%40"},
    };
    for (const Case& c : cases) {
        Tarvex::EngineCore::Buffer out;
        HTTPConnectionManager::AppendFormEncoded(reinterpret_cast<const uint8_t*>(c.in.data()), uint32_t(c.in.size()),
                                                 out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), c.out);
    }
    HTTPClient client;
    // The form with one argument adds the text as it is. Encoding would turn = and & into three
    // bytes each and make 9 bytes of these 5.
    client.http->AddPostValue("a=b&c");
    EXPECT_EQ(client.http->GetPostBuffer().GetSize(), 5u);  // raw text stays raw
}

// A long value (a script's login of hundreds of kilobytes) is encoded in
// time linear in its length, and pieces of any length come out whole.
TEST(HTTPConnectionManager, LongFormValuesEncodeInLinearTime) {
    std::string mixed, expected;
    for (int i = 0; i < 3000; ++i) {
        // A space before every two letters breaks the text into short runs, so each run must be
        // copied whole between two escapes.
        mixed += (i % 3) ? 'a' : ' ';
        expected += (i % 3) ? "a" : "%20";
    }
    Tarvex::EngineCore::Buffer out;
    HTTPConnectionManager::AppendFormEncoded(reinterpret_cast<const uint8_t*>(mixed.data()), uint32_t(mixed.size()),
                                             out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()), expected);

    // The two extremes: a value in which no byte needs an escape and one in which each byte does.
    Tarvex::EngineCore::String login(std::string(5000, 'A').c_str()), password(std::string(5000, '#').c_str());
    HTTPConnectionManager http;
    http.AddPostValue(Tarvex::EngineCore::String("LOGIN"), login, 0);
    http.AddPostValue(Tarvex::EngineCore::String("PWD"), password, 0);
    // "LOGIN=" is 6 bytes and its value 5,000; "&PWD=" is 5, and each # becomes the three bytes
    // %23: 20,011 in all.
    EXPECT_EQ(http.GetPostBuffer().GetSize(), 6u + 5000 + 5 + 3 * 5000);

    // Timed over several values each, so that a few hundred microseconds of
    // the machine's noise do not decide the ratio.
    auto encode = [](size_t n) {
        // The value is made before the stopwatch starts, so building it is not part of the
        // measured time.
        const std::string value(n, 'A');
        const Tarvex::Testing::ThreadStopwatch stopwatch;
        for (int i = 0; i < 20; ++i) {
            Tarvex::EngineCore::Buffer encoded;
            HTTPConnectionManager::AppendFormEncoded(reinterpret_cast<const uint8_t*>(value.data()),
                                                     uint32_t(n), encoded);
            EXPECT_EQ(encoded.GetSize(), n);
        }
        return stopwatch.Seconds();
    };
    const double growth = Tarvex::Testing::GrowthRatio(encode, 20000, 3);
    EXPECT_LT(growth, 8.0);
}

TEST(HTTPConnectionManager, OnlyPlainHTTPGoesOut) {
    // A listener that should never be reached: the addresses below point at its port, so a request
    // that went out in spite of its scheme would show as a connection.
    LoopbackListener listener;
    ASSERT_NE(listener.GetPort(), 0);
    const std::string port = std::to_string(listener.GetPort());
    for (const char* scheme : {"https", "ftp", "file", "HTTPS"}) {
        LogRecorder log;
        HTTPClient client;
        Recorder recorder;
        const std::string url = std::string(scheme) + "://127.0.0.1:" + port + "/login?user=u&pass=p";
        client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
        EXPECT_TRUE(recorder.calls.empty()) << "callbacks run from the frame only";
        // The refusal is delivered by the first frame, as one failed call and one warning.
        client.http->RunOneFrame();
        ASSERT_EQ(recorder.calls.size(), 1u) << scheme;
        EXPECT_EQ(recorder.calls[0].size, HTTPRequest::kSizeFailed);
        ASSERT_EQ(log.warnings.size(), 1u);
        // The warning quotes the scheme as it was written, capitals included.
        EXPECT_NE(log.warnings[0].find(std::string("\"") + scheme + "\""), std::string::npos) << log.warnings[0];
        EXPECT_TRUE(client.Idle());
    }
    // Waits a little for a late connection; -1 means that none came for any of the four schemes.
    EXPECT_EQ(listener.Accept(300), -1);
}

// A host that performs HTTP itself: it records what it is handed and cancelled.
struct HostDouble {
    std::vector<std::string> gets, posts;
    std::vector<int> cancelled;
    // The manager calls plain functions, so the double travels as the user pointer and is cast
    // back. Returning true accepts the request.
    static bool Get(int, const char* address, const char*, void* user) {
        static_cast<HostDouble*>(user)->gets.push_back(address);
        return true;
    }
    static bool Post(int, const char* address, const char*, unsigned long, bool, const char*, void* user) {
        static_cast<HostDouble*>(user)->posts.push_back(address);
        return true;
    }
    // Records the channel number, since that is how the host identifies the transfer it should
    // stop.
    static bool Cancel(int channel, void* user) {
        static_cast<HostDouble*>(user)->cancelled.push_back(channel);
        return true;
    }
};

TEST(HTTPConnectionManager, ResetInHostMode) {
    FakeClock clock;
    for (bool notify : {false, true}) {
        HostDouble host;  // outlives the manager, which tells it of its channels on destruction
        HTTPClient client;
        client.http->SetHTTPGetCallbackEx(&HostDouble::Get, false, &host);
        client.http->SetHTTPPostCallbackEx(&HostDouble::Post, false, &host);
        client.http->SetHTTPCancelCallbackEx(&HostDouble::Cancel, &host);
        ASSERT_TRUE(client.http->IsHostMode());
        // Room for two of the three requests, so the reset meets both running and waiting ones.
        client.http->SetChannelLimit(2);
        Recorder recorder;
        client.http->SendGetMessage("http://host.test/a", "", &Recorder::Callback, &recorder, nullptr);
        // An empty form body goes to the host as a GET.
        client.http->SendPostMessage("http://host.test/b", "", &Recorder::Callback, &recorder, nullptr);
        client.http->AddPostValue("k", "v", 0);
        // This request has a form value and would go through Post, but both channels are taken.
        client.http->SendPostMessage("http://host.test/c", "", &Recorder::Callback, &recorder, nullptr);
        client.http->RunOneFrame();
        // After two frames a and b are with the host and c is still waiting.
        client.http->RunOneFrame();
        EXPECT_EQ(host.gets, (std::vector<std::string>{"http://host.test/a", "http://host.test/b"}));
        EXPECT_EQ(client.http->GetRequestInProgressCount(), 2u);
        EXPECT_EQ(client.http->GetRequestInQueueCount(), 1u);
        // Remembered so that a call made by the reset itself can be told from earlier ones.
        const size_t calls = recorder.calls.size();
        client.http->Reset(notify);
        EXPECT_EQ(recorder.calls.size(), calls) << "no data callback on reset";
        EXPECT_TRUE(client.Idle());
        // Channels 0 and 1 are cancelled when the host is to be told. The waiting request never
        // had a channel, so it causes no cancel.
        EXPECT_EQ(host.cancelled, notify ? (std::vector<int>{0, 1}) : std::vector<int>{});
        // The table starts again from the first dispatch.
        client.http->SendPostMessage("http://host.test/d", "", &Recorder::Callback, &recorder, nullptr);
        client.http->RunOneFrame();
        // One frame is enough to dispatch after the reset, and with no form value the request is a
        // GET again.
        EXPECT_EQ(host.gets.back(), "http://host.test/d");
        // The waiting request was dropped by the reset; had it survived, it would have been posted
        // by now.
        EXPECT_TRUE(host.posts.empty());
    }
}

// A host that reports a response in two pieces through the progress callback.
struct ProgressHost {
    int reports = 0;
    static bool Get(int, const char*, const char*, void*) { return true; }
    static bool Post(int, const char*, const char*, unsigned long, bool, const char*, void*) { return true; }
    // Fills in the caller's pointers on each report. The received size is that of the piece and
    // not a running sum: 3 both times, for a total of 6.
    static bool Progress(int, unsigned long* received, unsigned long* total, bool*, char** data, char** head,
                         void* user) {
        // Static, because the manager reads the text through the pointers after the function has
        // returned.
        static char kHead[] = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n";
        static char kFirst[] = "abc";
        static char kSecond[] = "def";
        ProgressHost* self = static_cast<ProgressHost*>(user);
        ++self->reports;
        *head = kHead;
        *total = 6;
        *received = 3;
        *data = self->reports == 1 ? kFirst : kSecond;
        return self->reports == 1;  // false: the host's transfer has ended
    }
};

TEST(HTTPConnectionManager, HostReportsProgress) {
    FakeClock clock;
    ProgressHost host;
    HTTPClient client;
    client.http->SetHTTPGetCallbackEx(&ProgressHost::Get, false, &host);
    client.http->SetHTTPPostCallbackEx(&ProgressHost::Post, false, &host);
    client.http->SetHTTPProgressCallbackEx(&ProgressHost::Progress, &host);
    Recorder recorder;
    client.http->SendGetMessage("http://host.test/a", "", &Recorder::Callback, &recorder, nullptr);
    // A bounded number of frames, so a transfer that never ends fails the test and does not hang
    // it.
    for (int frame = 0; frame < 5 && !recorder.done; ++frame) client.http->RunOneFrame();
    EXPECT_TRUE(recorder.done);
    EXPECT_FALSE(recorder.failed);
    EXPECT_EQ(recorder.body, "abcdef");
    // Returning false ends the polling: there is no third report.
    EXPECT_EQ(host.reports, 2);
    EXPECT_EQ(recorder.calls.back().total, 6u);
}

TEST(HTTPConnectionManager, WorksWithTwoThousandDescriptorsOpen) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Kept so that the process gets its own limit back for the tests that follow.
    const rlimit saved = limit;
    // 2,200 leaves 200 descriptors for sockets, files and the server next to the 2,000 opened
    // here.
    if (limit.rlim_cur < 2200) {
        // The soft limit can be raised up to the hard one without privileges. Where that is too
        // low the test cannot be set up and is skipped.
        if (limit.rlim_max < 2200) GTEST_SKIP() << "the hard descriptor limit is below 2200";
        limit.rlim_cur = 2200;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> descriptors;
    for (int i = 0; i < 2000; ++i) {
        // A new descriptor gets the lowest free number. With 2,000 taken, the client's sockets get
        // numbers above 1,024, the size of an fd_set, which select could not handle.
        const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        descriptors.push_back(fd);
    }
    // An open that failed part way shows here, and the loop below still closes those that
    // succeeded.
    EXPECT_EQ(descriptors.size(), 2000u);
    {
        WriteServedFile("small.bin", 100);
        PythonHTTPServer& server = SharedServer();
        HTTPClient client;
        Recorder recorder;
        client.http->SendGetMessage(server.Url("/static/small.bin").c_str(), "", &Recorder::Callback, &recorder,
                                    nullptr);
        client.RunUntil([&] { return recorder.done; });
        EXPECT_TRUE(recorder.done);
        EXPECT_FALSE(recorder.failed);
        EXPECT_EQ(recorder.body.size(), 100u);
    }
    for (int fd : descriptors) close(fd);
    // Comes after the descriptors are closed, so the process is back to its usual number of open
    // files when the lower limit returns.
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
