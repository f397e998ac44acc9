// The HTTP worker beside the main thread (also run under ThreadSanitizer): a
// stuck name lookup never holds up a frame, requests cancelled and reset at
// random leave neither races nor leaks, and blocks a callback takes away are
// never touched by the worker again.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ClientCore/Network/NetworkHost.h"
#include "HTTPTestSupport.h"

using Tarvex::ClientCore::HTTPRequest;
using Tarvex::ClientCore::NetworkHost;
using Tarvex::EngineCore::Buffer;
using Tarvex::ClientCore::Testing::HTTPClient;
using Tarvex::ClientCore::Testing::Recorder;
using Tarvex::ClientCore::Testing::SharedServer;
using Tarvex::ClientCore::Testing::WriteServedFile;

namespace {

// A resolver whose answer for "stuck.test" waits for the test to open a latch.
std::atomic<bool> gLatchOpen{false};
std::atomic<int> gLookupsWaiting{0};

bool LatchedResolver(const char* name, uint32_t* address) {
    if (std::string(name) != "stuck.test") return false;
    ++gLookupsWaiting;
    while (!gLatchOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    --gLookupsWaiting;
    *address = 0x7F000001u;
    return true;
}

struct LatchedResolverScope {
    LatchedResolverScope() {
        gLatchOpen = false;
        NetworkHost::SetResolver(&LatchedResolver);
    }
    ~LatchedResolverScope() {
        gLatchOpen = true;
        NetworkHost::SetResolver(nullptr);
    }
};

TEST(HTTPConnectionManagerThreaded, StuckLookupNeverHoldsAFrame) {
    WriteServedFile("small.bin", 100);
    auto& server = SharedServer();
    ASSERT_NE(server.GetPort(), 0);
    const std::string url = "http://stuck.test:" + std::to_string(server.GetPort()) + "/static/small.bin";
    LatchedResolverScope resolver;
    HTTPClient client;
    Recorder recorder;
    client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
    client.RunUntil([] { return gLookupsWaiting.load() == 1; });
    ASSERT_EQ(gLookupsWaiting.load(), 1);
    // The worker is stuck in the lookup: every frame still returns.
    for (int frame = 0; frame < 200; ++frame) client.http->RunOneFrame();
    EXPECT_EQ(gLookupsWaiting.load(), 1);
    EXPECT_FALSE(recorder.done);
    gLatchOpen = true;
    client.RunUntil([&] { return recorder.done; });
    EXPECT_TRUE(recorder.done);
    EXPECT_FALSE(recorder.failed);
    EXPECT_EQ(recorder.body.size(), 100u);
}

// A block callback that takes the blocks it is offered, leaving in their place
// an empty block of its own (alternately none and a small one); a busy one
// refuses each block once (-16) before it takes it, as a taker whose writer
// is busy does.
struct BlockTaker {
    bool busy = false;
    std::vector<Buffer> taken;
    int offers = 0;
    int refusals = 0;
    const uint8_t* refused = nullptr;  // the block last refused, offered again next
    bool done = false;
    bool failed = false;

    static int Callback(const char* data, unsigned long size, unsigned long, bool complete, const char*, void* user1,
                        void*, Buffer* block) {
        BlockTaker* self = static_cast<BlockTaker*>(user1);
        if (size == HTTPRequest::kSizeFailed) {
            self->failed = self->done = true;
            return 0;
        }
        if (block) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(data), block->GetData());
            EXPECT_EQ(size, block->GetSize());
            if (self->refused) EXPECT_EQ(block->GetData(), self->refused);
            self->refused = nullptr;
            if (self->busy && int(self->taken.size()) >= self->refusals) {
                ++self->refusals;
                self->refused = block->GetData();
                return HTTPRequest::kResultWait;
            }
            Buffer left;
            if (++self->offers % 2 == 0) left.Reserve(64 * 1024);
            self->taken.emplace_back();
            self->taken.back().Swap(*block);
            block->Swap(left);
        } else {
            EXPECT_EQ(size, 0u);
        }
        if (complete) self->done = true;
        return complete ? 0 : self->offers + 3;
    }
    std::string Body() const {
        std::string body;
        for (const Buffer& b : taken) body.append(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
        return body;
    }
};

TEST(HTTPConnectionManagerThreaded, TakenBlocksStayWithTheirTaker) {
    // The bytes are read back once the exchange is over: a worker that went on
    // filling a block it had handed over would change them (or race here).
    const std::string file = WriteServedFile("taken.bin", 6u << 20);
    auto& server = SharedServer();
    const struct {
        const char* path;
        bool busy;
    } cases[] = {{"/static/taken.bin", false},
                 {"/static/taken.bin", true},
                 {"/nolength/taken.bin", true},
                 {"/missing", false}};
    for (const auto& c : cases) {
        const char* path = c.path;
        SCOPED_TRACE(std::string(path) + (c.busy ? " busy" : ""));
        HTTPClient client;
        BlockTaker taker;
        taker.busy = c.busy;
        client.http->SendGetForBlocks(server.Url(path).c_str(), "", &BlockTaker::Callback, &taker, nullptr);
        client.RunUntil([&] { return taker.done && client.Idle(); });
        ASSERT_TRUE(taker.done);
        const bool missing = std::string(path) == "/missing";
        EXPECT_EQ(taker.failed, missing);
        EXPECT_TRUE(taker.Body() == (missing ? std::string() : file)) << taker.Body().size() << " bytes";
    }
}

TEST(HTTPConnectionManagerThreaded, ResetDuringAStuckLookup) {
    auto& server = SharedServer();
    const std::string url = "http://stuck.test:" + std::to_string(server.GetPort()) + "/static/small.bin";
    LatchedResolverScope resolver;
    HTTPClient client;
    Recorder recorder;
    client.http->SendGetMessage(url.c_str(), "", &Recorder::Callback, &recorder, nullptr);
    client.RunUntil([] { return gLookupsWaiting.load() == 1; });
    ASSERT_EQ(gLookupsWaiting.load(), 1);
    const size_t calls = recorder.calls.size();
    client.http->Reset(false);  // returns at once; the worker drops the request when its lookup ends
    EXPECT_TRUE(client.Idle());
    gLatchOpen = true;
    client.RunUntil([] { return gLookupsWaiting.load() == 0; });
    client.RunUntil([] { return false; }, 0.1);
    EXPECT_EQ(recorder.calls.size(), calls);
}

TEST(HTTPConnectionManagerThreaded, RandomCancellationAndReset) {
    WriteServedFile("medium.bin", 20000);
    auto& server = SharedServer();
    ASSERT_NE(server.GetPort(), 0);
    HTTPClient client;
    client.http->SetChannelLimit(4);
    std::mt19937 random(1234);
    constexpr int kRequests = 100;
    std::vector<Recorder> recorders(kRequests);
    // What the main thread can see of the exchanges: the bytes and ends the
    // callbacks took (they are called every frame, bytes or not) and where the
    // requests are.
    const auto observed = [&] {
        size_t bytes = 0, ended = 0;
        for (const Recorder& r : recorders) {
            bytes += r.body.size();
            ended += r.done ? 1 : 0;
        }
        return std::make_tuple(bytes, ended, client.http->GetRequestInQueueCount(),
                               client.http->GetRequestInProgressCount());
    };
    // Requests, cancels and resets are dealt once per step the exchanges take,
    // not once per frame: a worker that a loaded machine slows down meets as
    // many of them per request as a fast one, so some requests always get
    // through. Frames keep running in between, at random intervals.
    auto seen = observed();
    auto lastStep = std::chrono::steady_clock::now();
    int sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sent < kRequests || !client.Idle()) && std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        const auto state = observed();
        if (state != seen || client.Idle() || now - lastStep > std::chrono::seconds(1)) {
            seen = state;
            lastStep = now;
            if (sent < kRequests && random() % 3 == 0) {
                const char* path = (random() % 4 == 0) ? "/nolength/medium.bin" : "/static/medium.bin";
                client.http->SendGetMessage(server.Url(path).c_str(), "", &Recorder::Callback, &recorders[sent],
                                            nullptr);
                ++sent;
            }
            const uint32_t dice = random() % 100;
            if (dice < 4) client.http->CancelHTTPConnection(int(random() % 4));
            if (dice == 99) client.http->Reset(random() % 2 == 0);
        }
        client.http->RunOneFrame();
        if (random() % 2) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    }
    EXPECT_EQ(sent, kRequests);
    EXPECT_TRUE(client.Idle());
    int finished = 0;
    for (const Recorder& r : recorders) {
        if (r.done && !r.failed) {
            ++finished;
            EXPECT_EQ(r.body.size(), 20000u);
        }
    }
    EXPECT_GT(finished, 0);
}

}  // namespace
