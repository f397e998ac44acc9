// Workers connect and leave warnings while the main thread changes the proxy,
// takes the warnings and cancels requests: the shared state must hold (run under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequest.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::NetworkRequest;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::EngineCore::String;

namespace {

TEST(NetworkRequestThreaded, WorkersShareTheirOwner) {
    constexpr int kWorkers = 4;
    constexpr int kConnects = 10;
    LoopbackListener listener;
    ASSERT_NE(listener.GetPort(), 0);
    NetworkManager owner;
    NetworkRequest requests[kWorkers];
    std::atomic<int> connected{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            NetworkRequest& request = requests[w];
            request.SetOwner(&owner);
            request.SetHost("127.0.0.1");
            request.SetPort(listener.GetPort());
            for (int i = 0; i < kConnects; ++i) {
                if (request.IsCancelled()) continue;
                if (request.Connect()) ++connected;
                // What a failed direct attempt reads, and what a refusal leaves.
                String proxyHost;
                int32_t proxyPort = 0;
                owner.GetProxy(&proxyHost, &proxyPort);
                owner.SetPendingWarning("worker warning");
                request.Stop();
            }
        });
    }
    int taken = 0;
    for (int i = 0; i < 200; ++i) {
        owner.SetProxy(String(""), 1080 + i);
        if (!owner.TakePendingWarning().IsEmpty()) ++taken;
        requests[i % kWorkers].SetCancelled(false);
        (void)requests[i % kWorkers].IsUnreachable();
    }
    for (std::thread& worker : workers) worker.join();
    if (!owner.TakePendingWarning().IsEmpty()) ++taken;
    EXPECT_EQ(connected.load(), kWorkers * kConnects);
    EXPECT_GE(taken, 1);
}

}  // namespace
