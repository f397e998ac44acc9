// The client's per-byte network paths beside their plain references:
// - NetworkRequestInput::Receive (a size query, then recv into a buffer kept with
//   64 KiB free) beside a bare recv loop into a doubling std::vector, over a local
//   socket pair so the network itself stays out of the figures. Both keep their
//   storage between downloads: a fresh block's page faults are the system's cost
//   and depend on the allocator's history, not on this code;
// - splitting a response and reading its head beside memmem and a copy.
// Goals: Receive pays one system call more per read than the reference (the size
// query that lets it answer 0 without recv), so at least 0.4 of its throughput
// on 16 KiB pieces; splitting at least 0.9 of the reference on large bodies, where
// the copy of the body is the cost (a small head costs its few String blocks).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "bench/BenchRatios.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::NetworkRequestInput;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

constexpr size_t kNetPiece = 16384;
constexpr size_t kNetDownload = 4 << 20;

// Runs `receive` over a 4 MiB download sent in 16 KiB pieces through a socket pair.
template <typename Receive, typename Reset>
void Download(benchmark::State& state, Receive receive, Reset reset) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const std::vector<char> piece(kNetPiece, 'x');
    for (auto _ : state) {
        reset();
        for (size_t sent = 0; sent < kNetDownload; sent += kNetPiece) {
            if (write(pair[1], piece.data(), kNetPiece) != ssize_t(kNetPiece)) state.SkipWithError("write");
            size_t got = 0;
            while (got < kNetPiece) got += size_t(receive(pair[0]));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kNetDownload));
    close(pair[0]);
    close(pair[1]);
}

void BM_NetworkReceive(benchmark::State& state) {
    NetworkRequestInput input;
    Buffer buffer;
    Download(
        state,
        [&](int socket) {
            input.SetSocket(socket);
            const int32_t got = input.Receive(buffer);
            return got > 0 ? got : 0;
        },
        [&] { buffer.SetDataSize(0); });
}

void BM_NetworkReceiveReference(benchmark::State& state) {
    std::vector<char> data;
    size_t size = 0;
    Download(
        state,
        [&](int socket) {
            if (data.size() - size < kNetPiece) data.resize(std::max(data.size() * 2, size + kNetPiece));
            const ssize_t got = recv(socket, data.data() + size, data.size() - size, 0);
            size += size_t(got > 0 ? got : 0);
            return got > 0 ? got : 0;
        },
        [&] { size = 0; });
}

std::string Response(size_t bodySize) {
    return "HTTP/1.0 200 OK\r\nServer: bench\r\nContent-Type: application/octet-stream\r\n"
           "Set-Cookie: sid=abc; path=/\r\nContent-Length: " +
           std::to_string(bodySize) + "\r\n\r\n" + std::string(bodySize, 'b');
}

void BM_HTTPSplitAndParse(benchmark::State& state) {
    const std::string text = Response(size_t(state.range(0)));
    Buffer received;
    received.AddData(uint32_t(text.size()), text.data());
    String head;
    Buffer body;
    for (auto _ : state) {
        MessageBuilder::SplitHTTPMessage(received, &head, &body);
        bool success = false;
        uint32_t length = 0;
        MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldSuccess, &success);
        MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldLength, &length);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(body.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_HTTPSplitAndParseReference(benchmark::State& state) {
    const std::string text = Response(size_t(state.range(0)));
    std::string head;
    std::vector<char> body;
    for (auto _ : state) {
        const void* end = memmem(text.data(), text.size(), "\r\n\r\n", 4);
        const size_t headSize = size_t(static_cast<const char*>(end) - text.data()) + 4;
        head.assign(text.data(), headSize);
        body.assign(text.data() + headSize, text.data() + text.size());
        const char* length = std::strstr(head.c_str(), "Content-Length:");
        benchmark::DoNotOptimize(std::strstr(head.c_str(), "200 OK"));
        benchmark::DoNotOptimize(length ? std::atoi(length + 15) : 0);
        benchmark::DoNotOptimize(body.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

}  // namespace

BENCHMARK(BM_NetworkReceive);
BENCHMARK(BM_NetworkReceiveReference);
BENCHMARK(BM_HTTPSplitAndParse)->Arg(256)->Arg(1 << 20);
BENCHMARK(BM_HTTPSplitAndParseReference)->Arg(256)->Arg(1 << 20);

// The ratio table's rows.
TVX_BENCH_ROW(AtLeast("BM_NetworkReceive", "BM_NetworkReceiveReference", 0.4));
TVX_BENCH_ROW(Figure("BM_HTTPSplitAndParse/256", "BM_HTTPSplitAndParseReference/256"));
TVX_BENCH_ROW(AtLeast("BM_HTTPSplitAndParse/1048576", "BM_HTTPSplitAndParseReference/1048576", 0.9));
