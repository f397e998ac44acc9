/*
 * Drives NetworkRequest over real loopback sockets: connecting in one call or in two steps,
 * sending and receiving through its output and input objects, and listening as a host. The input
 * and output work on the socket of their request, so the tests check that all three agree after a
 * connect and after a stop. Transfer tests start from a ConnectedPair, whose peer end is used with
 * plain socket calls to send, read, close or reset. Names are resolved by a FakeResolver, which
 * also counts the lookups.
 */
#include "ClientCore/Network/NetworkRequest.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "NetworkTestSupport.h"

using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::NetworkRequest;
using Tarvex::ClientCore::NetworkRequestInput;
using Tarvex::ClientCore::NetworkRequestOutput;
using Tarvex::ClientCore::Testing::ClosedLoopbackPort;
using Tarvex::ClientCore::Testing::FakeResolver;
using Tarvex::ClientCore::Testing::LogRecorder;
using Tarvex::ClientCore::Testing::LoopbackListener;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

// A request connected to a fresh loopback listener, and the accepted peer.
struct ConnectedPair {
    // Declared before the request, so it is destroyed after it and its port is known when the
    // constructor body runs.
    LoopbackListener listener;
    NetworkRequest request;
    int peer = -1;
    ConnectedPair() {
        request.SetHost("127.0.0.1");
        request.SetPort(listener.GetPort());
        // On a failed connect or accept the peer stays -1, so a test must check it before use.
        if (request.Connect()) peer = listener.Accept();
    }
    ~ConnectedPair() {
        // A test that closes the peer itself must set it to -1, or the same descriptor number
        // would be closed twice and might by then belong to another socket.
        if (peer >= 0) close(peer);
    }
};

TEST(NetworkRequestConnect, MissingHostOrPortOpensNoSocket) {
    struct Case {
        const char* host;
        uint16_t port;
    } cases[] = {{"", 80}, {"127.0.0.1", 0}};
    // The table is empty but calls are still counted, so a count of 0 at the end shows that both
    // cases failed before any lookup.
    FakeResolver resolver({});
    for (const Case& c : cases) {
        NetworkRequest request;
        request.SetHost(c.host);
        request.SetPort(c.port);
        EXPECT_FALSE(request.Connect()) << c.host;
        EXPECT_TRUE(request.IsUnreachable());
        EXPECT_EQ(request.GetSocket(), -1);
        EXPECT_EQ(request.GetInput()->GetSocket(), -1);
        EXPECT_FALSE(request.InitAddress(false));
    }
    EXPECT_EQ(resolver.GetCalls(), 0);
}

TEST(NetworkRequestConnect, DottedHostIsNeverLookedUpAndNamesAre) {
    LoopbackListener listener;
    FakeResolver resolver({{"peer.test", 0x7F000001u}});
    NetworkRequest request;
    request.SetHost("127.0.0.1");
    request.SetPort(listener.GetPort());
    ASSERT_TRUE(request.Connect());
    EXPECT_EQ(resolver.GetCalls(), 0);
    EXPECT_FALSE(request.IsUnreachable());
    EXPECT_NE(request.GetSocket(), -1);
    EXPECT_EQ(request.GetInput()->GetSocket(), request.GetSocket());
    EXPECT_EQ(request.GetOutput()->GetSocket(), request.GetSocket());

    // A name goes through the resolver, once per resolution.
    request.SetHost("peer.test");
    ASSERT_TRUE(request.Reconnect());
    // The dotted connect made no lookup, so this one call belongs to the reconnect.
    EXPECT_EQ(resolver.GetCalls(), 1);
    request.Stop();
    EXPECT_EQ(request.GetSocket(), -1);
    EXPECT_EQ(request.GetOutput()->GetSocket(), -1);
    request.Disconnect();  // closing a closed request changes nothing
    EXPECT_EQ(request.GetSocket(), -1);
}

TEST(NetworkRequestConnect, RefusedPeerWithoutProxyIsUnreachableUnlessTheHostWakesUp) {
    const uint16_t closed = ClosedLoopbackPort();
    NetworkManager owner;
    NetworkRequest request;
    // The owner is what a failing request asks to wake the connection; with no callback registered
    // yet the answer is no, and the host counts as unreachable.
    request.SetOwner(&owner);
    request.SetHost("127.0.0.1");
    request.SetPort(closed);
    EXPECT_FALSE(request.Connect());
    EXPECT_TRUE(request.IsUnreachable());
    EXPECT_EQ(request.GetSocket(), -1);

    // The connect still fails with this callback, but its true answer keeps the request from being
    // marked unreachable.
    owner.SetNetwork_WakeUpConnectionCallback([](void*) { return true; }, nullptr);
    EXPECT_FALSE(request.Connect());
    EXPECT_FALSE(request.IsUnreachable());  // worth another attempt

    // An unknown name fails the same way, without a socket.
    FakeResolver resolver({});
    request.SetHost("nowhere.test");
    EXPECT_FALSE(request.Connect());
    // The resolver was replaced after the dotted attempts, so the count covers just the unknown
    // name.
    EXPECT_EQ(resolver.GetCalls(), 1);
}

TEST(NetworkRequestConnect, TwoStepConnectNeverBlocks) {
    LoopbackListener listener;
    NetworkRequest request;
    request.SetHost("127.0.0.1");
    request.SetPort(listener.GetPort());
    ASSERT_TRUE(request.StartConnect());
    NetworkRequest::ConnectResult result = NetworkRequest::kConnectPending;
    // The bounded number of steps makes a connect that never completes fail the test and not hang
    // it.
    for (int step = 0; step < 200 && result == NetworkRequest::kConnectPending; ++step)
        result = request.FinishConnect(10);
    EXPECT_EQ(result, NetworkRequest::kConnectDone);
    // Asking again after the connect is done gives the same answer.
    EXPECT_EQ(request.FinishConnect(0), NetworkRequest::kConnectDone);
    EXPECT_TRUE(request.IsConnected());

    request.SetPort(ClosedLoopbackPort());
    // A refusal on loopback may show at once in StartConnect or later in FinishConnect, so both
    // are accepted here.
    ASSERT_TRUE(request.StartConnect() || request.IsUnreachable());
    // The result still holds kConnectDone from the first connect, so a loop that ran only while
    // pending would not start. FinishConnect must report the failure even when StartConnect
    // already met it.
    for (int step = 0; step < 200 && result != NetworkRequest::kConnectFailed; ++step)
        result = request.FinishConnect(10);
    EXPECT_EQ(result, NetworkRequest::kConnectFailed);
    EXPECT_TRUE(request.IsUnreachable());
    EXPECT_EQ(request.GetSocket(), -1);
}

TEST(NetworkRequestTransfer, SendsInPiecesOfAtMost16KiB) {
    ConnectedPair pair;
    ASSERT_GE(pair.peer, 0);
    Buffer data;
    // 40000 bytes need at least three pieces: 16384 + 16384 + 7232.
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    data.AddData(uint32_t(bytes.size()), bytes.data());

    Buffer empty;
    // Nothing to send is 0, not an error.
    EXPECT_EQ(pair.request.GetOutput()->Send(empty), 0);

    std::vector<uint8_t> received;
    std::vector<int32_t> pieces;
    // Sending and reading take turns on one thread: if all the data were sent first, the socket
    // buffers could fill up with nobody emptying them. The limit on rounds ends the loop if data
    // gets lost.
    for (int round = 0; round < 1000 && (data.GetSize() > 0 || received.size() < bytes.size()); ++round) {
        if (data.GetSize() > 0 && pair.request.WaitForWrite(10)) {
            const int32_t sent = pair.request.GetOutput()->Send(data);
            if (sent > 0) {
                pieces.push_back(sent);
                // Send leaves the buffer as it is, so the caller removes what was sent, or the
                // next piece would repeat it.
                data.RemoveLeft(uint32_t(sent));
            }
        }
        uint8_t chunk[8192];
        // MSG_DONTWAIT keeps a round in which nothing has arrived from blocking the sends.
        const ssize_t got = recv(pair.peer, chunk, sizeof(chunk), MSG_DONTWAIT);
        if (got > 0) received.insert(received.end(), chunk, chunk + got);
    }
    EXPECT_EQ(received, bytes);
    ASSERT_GE(pieces.size(), 3u);
    for (int32_t piece : pieces) EXPECT_LE(piece, 16384);
    EXPECT_FALSE(pair.request.GetOutput()->HasFailed());
}

TEST(NetworkRequestTransfer, ReceiveReadsOnlyWhatIsWaiting) {
    ConnectedPair pair;
    ASSERT_GE(pair.peer, 0);
    NetworkRequestInput* input = pair.request.GetInput();
    Buffer buffer;
    // Nothing waiting: 0, and recv is not called, so the buffer gets no storage.
    EXPECT_EQ(input->Receive(buffer), 0);
    EXPECT_EQ(buffer.GetCapacity(), 0u);

    // A buffer with no room left still reads (room is made first).
    const char head[] = "abc";
    buffer.AddData(3, head);
    buffer.FreeExtra();
    // Makes sure the buffer is really full, so that the read cannot pass by using spare room.
    ASSERT_EQ(buffer.GetCapacity(), buffer.GetSize());
    ASSERT_EQ(send(pair.peer, "hello", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(pair.request.WaitForRead(2000));
    int32_t total = 0;
    // TCP may deliver the five bytes in parts, so they are added up over several reads.
    for (int i = 0; i < 100 && total < 5; ++i) {
        const int32_t got = input->Receive(buffer);
        ASSERT_GE(got, 0);
        total += got;
        if (total < 5) pair.request.WaitForRead(10);
    }
    EXPECT_EQ(total, 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize()), "abchello");
    // Room for at least kMinimumFreeSpace bytes is made before a read, and the five received bytes
    // then take their share of it.
    EXPECT_GE(buffer.GetCapacity() - buffer.GetSize(), NetworkRequestInput::kMinimumFreeSpace - 5);
}

// The read after a poll answers as Receive does in every state of the peer,
// though it asks for the waiting size only when recv fails: 0 for nothing
// waiting and for a peer that closed or reset the connection (the worker
// tells a gone peer by a readable socket that gives 0), the bytes within
// the limit, -1 and failed without a socket.
TEST(NetworkRequestTransfer, ReceiveReadyAnswersAsReceive) {
    struct Case {
        const char* name;
        void (*peer)(int& peer);  // what the peer does before the two reads
        int32_t first, second;
        bool failed;
    } cases[] = {
        {"nothing waiting", [](int&) {}, 0, 0, false},
        {"five bytes, read three at a time", [](int& peer) { send(peer, "hello", 5, MSG_NOSIGNAL); }, 3, 2, false},
        {"peer closed",
         [](int& peer) {
             close(peer);
             peer = -1;
         },
         0, 0, false},
        {"peer reset",
         [](int& peer) {
             // Lingering switched on with a time of zero makes close send a reset in place of the
             // normal end of the connection.
             const linger reset{1, 0};
             setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
             close(peer);
             peer = -1;
         },
         0, 0, false},
    };
    using Read = int32_t (NetworkRequestInput::*)(Buffer&, uint32_t);
    const Read reads[] = {&NetworkRequestInput::Receive, &NetworkRequestInput::ReceiveReady};
    for (const Case& c : cases)
        for (Read read : reads) {
            SCOPED_TRACE(std::string(c.name) + (read == reads[0] ? ", Receive" : ", ReceiveReady"));
            // A new pair for each read function, because the peer's action uses up the connection
            // or its data.
            ConnectedPair pair;
            ASSERT_GE(pair.peer, 0);
            c.peer(pair.peer);
            // Waits only where something will arrive: bytes, or the end of the connection, told by
            // the peer being -1. With nothing coming the wait would run out and fail the case.
            if (c.first != 0 || pair.peer == -1) ASSERT_TRUE(pair.request.WaitForRead(2000));
            NetworkRequestInput* input = pair.request.GetInput();
            Buffer buffer;
            // The limit of 3 splits "hello" into 3 and 2 bytes; a second read of a closed or reset
            // connection gives 0 again.
            EXPECT_EQ((input->*read)(buffer, 3), c.first);
            EXPECT_EQ((input->*read)(buffer, 3), c.second);
            EXPECT_EQ(buffer.GetSize(), uint32_t(c.first + c.second));
            EXPECT_EQ(input->HasFailed(), c.failed);
        }
    NetworkRequest closedRequest;
    Buffer data;
    EXPECT_EQ(closedRequest.GetInput()->ReceiveReady(data), -1);
    EXPECT_TRUE(closedRequest.GetInput()->HasFailed());
}

TEST(NetworkRequestTransfer, ClosedRequestOrPeerFailsWithoutSignal) {
    NetworkRequest closedRequest;
    Buffer data;
    data.AddData(4, "ping");
    EXPECT_EQ(closedRequest.GetOutput()->Send(data), -1);
    EXPECT_TRUE(closedRequest.GetOutput()->HasFailed());
    EXPECT_EQ(closedRequest.GetInput()->Receive(data), -1);
    EXPECT_TRUE(closedRequest.GetInput()->HasFailed());

    // A peer that closed: the first sends may still be accepted by the system;
    // a later one fails with an error (a SIGPIPE would end this test binary).
    ConnectedPair pair;
    ASSERT_GE(pair.peer, 0);
    close(pair.peer);
    pair.peer = -1;
    int32_t result = 0;
    // The data is never removed, so the same four bytes go out on each turn until a send fails.
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = pair.request.GetOutput()->Send(data);
        if (result >= 0) pair.request.WaitForRead(10);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(pair.request.GetOutput()->HasFailed());
}

TEST(NetworkRequestHost, CreateHostRefusesPortZeroAndAListenerAccepts) {
    LogRecorder log;
    NetworkRequest listener;
    EXPECT_FALSE(listener.CreateHost(0, 0x7F000001u));
    EXPECT_EQ(listener.GetSocket(), -1);
    ASSERT_EQ(log.warnings.size(), 1u);
    // The text is compared exactly, including the two spaces before the colon.
    EXPECT_EQ(log.warnings[0], "Cannot create listener  : invalid port.");

    // CreateHost refuses port 0, so the system cannot choose the port there; a free one is looked
    // up first.
    const uint16_t port = ClosedLoopbackPort();
    ASSERT_TRUE(listener.CreateHost(port, 0x7F000001u));
    EXPECT_EQ(listener.GetPort(), port);
    EXPECT_FALSE(listener.GetHost().IsEmpty());
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages.back(), "Server created on port " + std::to_string(port) + ".");

    NetworkRequest client;
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    // The system completes the connection for a listening socket, so this succeeds before anything
    // is accepted.
    ASSERT_TRUE(client.Connect());
    // A listening socket turns readable when a connection waits, so the accept below does not
    // block.
    ASSERT_TRUE(listener.WaitForRead(2000));
    const int accepted = accept4(listener.GetSocket(), nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) close(accepted);

    // A second listener on the same port is refused with the bind warning.
    NetworkRequest second;
    EXPECT_FALSE(second.CreateHost(port, 0x7F000001u));
    // The first listener still holds the port. The error code is the system's, so only the text
    // before it is compared.
    EXPECT_NE(log.warnings.back().find("Cannot bind listener (error code : "), std::string::npos);
}

}  // namespace
