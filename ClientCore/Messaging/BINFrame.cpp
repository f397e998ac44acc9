/*
 * Cuts a received byte stream into frames and sends each one where it belongs. A frame is found by
 * its magic, its header is read, and once its payload is complete the sender and the shape are
 * checked before the frame is queued, relayed or dropped. Split copies the local user's AI records
 * into a queue, while SplitInPlace can leave them in the caller's bytes and note their offsets.
 * Both report how many bytes are used up, and the caller presents the rest again with the next
 * data.
 */
#include "ClientCore/Messaging/BINFrame.h"

#include <string.h>

#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::BufferGrowth;
using EngineCore::Log;

// Shared by reading and writing on every connection. Changing it in mid-stream makes frames
// already buffered under the old magic unfindable.
uint8_t BINFrame::aMagic[kMagicSize] = {'Q', 'M', 'N', '3'};

namespace {
constexpr uint8_t kUserEventType = 17;
// Whether an AI frame's record may go on to other users: one whole, valid
// record of a type that users send each other. Receivers would refuse anything
// else, each with a warning of its own.
bool IsRelayable(const uint8_t* record, uint32_t size) {
    EngineCore::AIMessageRecord::View view;
    const char* reason = nullptr;
    // The size must match exactly, so a valid record followed by extra bytes is refused as well.
    if (!EngineCore::AIMessageRecord::Validate(record, size, view, reason) || view.totalSize != size) return false;
    return view.type == EngineCore::MessageManager::kAIMessageTypeUserEvent ||
           view.type == EngineCore::MessageManager::kAIMessageTypeSceneUsersEvent;
}
}  // namespace

void BINFrame::SetMagic(const char* magic) {
    // Takes the first kMagicSize bytes, so "ABCDEF" gives "ABCD"; a null or shorter text leaves
    // the current magic as it is.
    if (magic && std::strlen(magic) >= kMagicSize) std::memcpy(aMagic, magic, kMagicSize);
}

uint32_t BINFrame::FindMagic(const uint8_t* data, uint32_t size, uint32_t from) {
    // `from` is compared with `size` first, so the subtraction after it cannot wrap. The offset
    // returned counts from `data`, not from `from`.
    if (!data || from >= size || size - from < kMagicSize) return Buffer::kNotFound;
    const void* hit = ::memmem(data + from, size - from, aMagic, kMagicSize);
    return hit ? uint32_t(static_cast<const uint8_t*>(hit) - data) : Buffer::kNotFound;
}

// Does no bounds check: the caller must have kHeaderSize bytes at `data`. The kind is at byte 4,
// then come three 32-bit fields at 5, 9 and 13.
BINFrame::Header BINFrame::ReadHeader(const uint8_t* data) {
    Header header;
    header.kind = data[4];
    header.length = ReadU32(data + 5);
    header.user = ReadU32(data + 9);
    header.target = ReadU32(data + 13);
    return header;
}

// Writes the header alone, with the same offsets as ReadHeader; the caller has to add exactly
// `length` payload bytes after it.
bool BINFrame::WriteHeader(Buffer& out, uint8_t kind, uint32_t length, uint32_t user, uint32_t target) {
    uint8_t header[kHeaderSize];
    std::memcpy(header, aMagic, kMagicSize);
    header[4] = kind;
    WriteU32(header + 5, length);
    WriteU32(header + 9, user);
    WriteU32(header + 13, target);
    return out.AddData(kHeaderSize, header);
}

bool BINFrame::IsWellFormed(const Header& header, const uint8_t* payload) {
    switch (header.kind) {
        case kKindUserMessage:
        case kKindSceneMessage:
        case kKindAllMessage: {
            if (header.length < kMinAIRecord) return false;
            // A record starts with its size, low byte first, not counting these two bytes. Bytes
            // 0x2C 0x01 give 300, so the frame's length must be 302.
            const uint32_t record = uint32_t(payload[0]) | uint32_t(payload[1]) << 8;
            return record + 2 == header.length;
        }
        case kKindVoice:
            // The first test also covers overflow: a sum that wraps past 32 bits falls below
            // kVoiceHeaderSize and so cannot equal a length that passed.
            return header.length >= kVoiceHeaderSize && ReadU32(payload) + kVoiceHeaderSize == header.length;
        default:
            return true;
    }
}

void BINFrame::LogDrop(const Connection& connection, const char* reason, const Header& header) {
    static const char* const kFormat = "Multiplayer frame dropped (%s) : kind 0x%02X, length %u, sender %u.";
    if (connection.dropLog)
        connection.dropLog->WarningF(Log::kNetwork, kFormat, reason, unsigned(header.kind), unsigned(header.length),
                                     unsigned(header.user));
    else
        Log::WarningF(Log::kNetwork, kFormat, reason, unsigned(header.kind), unsigned(header.length),
                      unsigned(header.user));
}

void BINFrame::Route(const uint8_t* frame, uint8_t* writable, const Header& header, const Connection& connection,
                     const Queues& queues) {
    const uint32_t size = kHeaderSize + header.length;
    const uint8_t* payload = frame + kHeaderSize;
    if (connection.checkSender) {
        if (connection.boundUser == 0) {
            // A registration binds a buffer connection; a voice frame is kept for
            // the main thread, which binds a stream connection only to a user
            // it may carry.
            // A keep-alive is answered too: it is how a LAN search finds servers.
            const bool registration = header.kind == kKindSystem &&
                                      (header.target == kRegisterCode || header.target == kKeepAliveCode);
            if (!registration && header.kind != kKindVoice) {
                LogDrop(connection, "unregistered peer", header);
                return;
            }
        } else if (header.user != connection.boundUser) {
            LogDrop(connection, "forged sender", header);
            return;
        }
    }
    // Has to come before the switch, whose branches change bytes inside the payload and pass on
    // header.length bytes without looking at the record's own size again.
    if (!IsWellFormed(header, payload)) {
        LogDrop(connection, "malformed", header);
        return;
    }
    switch (header.kind) {
        case kKindSystem:
            // System and voice frames are queued whole, because their readers need the header; AI
            // records for the local user are queued without it.
            if (queues.system) BufferGrowth::Append(queues.system->GetBuffer(), size, frame);
            return;
        case kKindVoice:
            if (queues.stream) BufferGrowth::Append(*queues.stream, size, frame);
            return;
        case kKindUserMessage:
            if (header.target == connection.own) {
                // `writable` is set only when queues.aiInPlace is, so the list needs no test of
                // its own here.
                if (writable)
                    queues.aiInPlace->push_back({uint32_t(payload - writable), header.length});
                else if (queues.ai)
                    BufferGrowth::Append(queues.ai->GetBuffer(), header.length, payload);
            } else if (connection.server && connection.router) {
                if (!IsRelayable(payload, header.length)) {
                    LogDrop(connection, "malformed AI record", header);
                    return;
                }
                // The frame goes on with its original header, so the receiver sees the first
                // sender's user and not the server's.
                connection.router->RelayToUser(header.target, frame, size);
            }
            return;
        case kKindSceneMessage:
        case kKindAllMessage:
            if (header.target == connection.own) {
                if (writable) {
                    const uint32_t offset = uint32_t(payload - writable);
                    // A scene or all-users record that reaches its target is turned into a plain
                    // user event: byte 2 gets the type and bytes 3 to 6 the local user. In place,
                    // this changes the caller's receive buffer.
                    writable[offset + 2] = kUserEventType;
                    WriteU32(writable + offset + 3, connection.own);
                    queues.aiInPlace->push_back({offset, header.length});
                    return;
                }
                if (!queues.ai) return;
                Buffer& ai = queues.ai->GetBuffer();
                // The old size is where the new record will start. The data pointer is fetched
                // only after Append, since growing may move the buffer.
                const uint32_t base = ai.GetSize();
                if (!BufferGrowth::Append(ai, header.length, payload)) return;
                ai.GetData()[base + 2] = kUserEventType;
                WriteU32(ai.GetData() + base + 3, connection.own);
            } else if (connection.server && connection.router) {
                if (!IsRelayable(payload, header.length)) {
                    LogDrop(connection, "malformed AI record", header);
                    return;
                }
                connection.router->BroadcastAIMessages(header.user, frame, size);
            }
            return;
        default:
            return;  // unknown kinds are passed over
    }
}

BINFrame::SplitResult BINFrame::Split(const uint8_t* data, uint32_t size, const Connection& connection,
                                      const Queues& queues) {
    return SplitFrames(data, nullptr, size, connection, queues);
}

// The entries in aiInPlace are offsets into `data`, so the caller must read those records before
// it moves or discards the bytes. Without that list this works like Split and copies.
BINFrame::SplitResult BINFrame::SplitInPlace(uint8_t* data, uint32_t size, const Connection& connection,
                                             const Queues& queues) {
    return SplitFrames(data, queues.aiInPlace ? data : nullptr, size, connection, queues);
}

BINFrame::SplitResult BINFrame::SplitFrames(const uint8_t* data, uint8_t* writable, uint32_t size,
                                            const Connection& connection, const Queues& queues) {
    SplitResult result;
    if (!data || size == 0) return result;
    uint32_t position = 0;
    for (;;) {
        const uint32_t magic = FindMagic(data, size, position);
        if (magic == Buffer::kNotFound) {
            // Keep only what could be the start of a magic cut by the read.
            const uint32_t keep = kMagicSize - 1;
            // With 100 bytes, a search from 40 and a 4-byte magic, 97 are used up and the last 3
            // wait for the next read. With a search from 98 only 2 are left, and both are kept.
            result.consumed = size - position > keep ? size - keep : position;
            return result;
        }
        result.consumed = magic;  // bytes before a magic are garbage
        if (size - magic < kHeaderSize) return result;
        const Header header = ReadHeader(data + magic);
        // Tested before waiting for the payload, otherwise an impossible length would keep the
        // caller collecting bytes. It also bounds the length for the sums that follow.
        if (header.length > kMaxPayload) {
            // Once per connection, but peers can open connections for it: a
            // line a second for them all.
            static EngineCore::LogLimiter overLimit;
            Connection any;
            any.dropLog = &overLimit;
            LogDrop(any, "length over the limit", header);
            result.failed = true;
            return result;
        }
        if (size - magic - kHeaderSize < header.length) return result;  // waits for its payload
        // `writable` is `data` itself when records stay in place: a record's
        // place is its offset from it.
        Route(data + magic, writable, header, connection, queues);
        // Moves past the whole frame even when Route dropped it, so a refused frame does not hold
        // up the next one and a magic inside a payload is not taken for a frame. A magic at 10
        // with a 17-byte header and 20 payload bytes continues at 47.
        position = magic + kHeaderSize + header.length;
        result.consumed = position;
    }
}

}  // namespace ClientCore
}  // namespace Tarvex
