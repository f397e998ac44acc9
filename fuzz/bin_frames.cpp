// Feeds arbitrary bytes to the multiplayer frame splitter as a peer could send
// them, cut into reads of varying sizes, on a client, on a server and on a
// server connection bound to a user; routes every frame into queues and a router
// that checks each relay is a whole frame. The first input byte seeds the cuts.
// Each read is also split in place: its records, where they lie, must be the
// very bytes the copying split delivers, inside what it consumed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::BINFrame;
using Tarvex::ClientCore::BINFrameRouter;
using Tarvex::ClientCore::MessageBuilder;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::CommandBuffer;
using Tarvex::EngineCore::String;

namespace {

class CheckingRouter : public BINFrameRouter {
public:
    void RelayToUser(uint32_t, const uint8_t* frame, uint32_t size) override { Check(frame, size); }
    void BroadcastAIMessages(uint32_t, const uint8_t* frame, uint32_t size) override { Check(frame, size); }

private:
    static void Check(const uint8_t* frame, uint32_t size) {
        if (size < BINFrame::kHeaderSize || BINFrame::ReadU32(frame + 5) + BINFrame::kHeaderSize != size)
            __builtin_trap();
    }
};

void RunSide(const uint8_t* data, size_t size, uint32_t seed, bool server, uint32_t bound) {
    CommandBuffer ai, system;
    Buffer stream, working, inPlace;
    BINFrame::RecordSpans spans;
    CheckingRouter router;
    Tarvex::EngineCore::LogLimiter dropLog;
    BINFrame::Connection connection;
    connection.own = 5;
    connection.server = server;
    connection.checkSender = bound != 0xFFFFFFFFu;
    connection.boundUser = connection.checkSender ? bound : 0;
    connection.router = &router;
    connection.dropLog = &dropLog;
    for (size_t position = 0; position < size;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(size - position, 1 + (seed >> 16) % 64);
        working.AddData(uint32_t(piece), data + position);
        position += piece;
        inPlace.SetDataSize(0);
        inPlace.AddData(working.GetSize(), working.GetData());
        const uint32_t before = ai.GetSize();
        const BINFrame::SplitResult r =
            BINFrame::Split(working.GetData(), working.GetSize(), connection, {&ai, &system, &stream});
        if (r.consumed > working.GetSize()) __builtin_trap();
        spans.clear();
        BINFrame::Queues places;
        places.aiInPlace = &spans;
        const BINFrame::SplitResult p = BINFrame::SplitInPlace(inPlace.GetData(), inPlace.GetSize(), connection, places);
        if (p.consumed != r.consumed || p.failed != r.failed) __builtin_trap();
        uint32_t copied = before, end = 0;
        for (const BINFrame::RecordSpan& span : spans) {
            if (span.offset < end || span.size > r.consumed || span.offset > r.consumed - span.size ||
                span.size > ai.GetSize() - copied ||
                std::memcmp(inPlace.GetData() + span.offset, ai.GetBuffer().GetData() + copied, span.size) != 0)
                __builtin_trap();
            end = span.offset + span.size;
            copied += span.size;
        }
        if (copied != ai.GetSize()) __builtin_trap();
        if (r.failed) return;
        working.RemoveLeft(r.consumed);
        if (working.GetSize() > BINFrame::kMaxPayload + BINFrame::kHeaderSize + 3) __builtin_trap();
    }
    // Every AI record delivered reads back safely.
    while (ai.GetReadPosition() < ai.GetSize()) {
        String key;
        uint8_t count = 0;
        uint32_t id = 5;
        MessageBuilder::IsDistantAIMetaMessage(&ai, id);
        MessageBuilder::GetEventName(&ai, key, count);
        const uint32_t before = ai.GetReadPosition();
        if (!MessageBuilder::BuildAIMessage_BIN(&ai, 5, 7, nullptr) || ai.GetReadPosition() == before) break;
    }
}

}  // namespace

TVX_FUZZ_TARGET(bin_frames) {
    if (size == 0) return 0;
    const uint32_t seed = data[0] * 2654435761u;
    RunSide(data + 1, size - 1, seed, false, 0xFFFFFFFFu);
    RunSide(data + 1, size - 1, seed, true, 0xFFFFFFFFu);
    RunSide(data + 1, size - 1, seed, true, 0);
    RunSide(data + 1, size - 1, seed, true, 6);
    return 0;
}
