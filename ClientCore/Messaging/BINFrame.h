// BINFrame: the layout of a multiplayer frame and the bounded splitter that cuts
// received bytes into frames and routes each one.
//
// A frame is a 17-byte header (magic, kind letter, payload length L, sender,
// target; integers little-endian) followed by L payload bytes. Promises:
//  - nothing here reads outside the bytes it is given;
//  - L is capped at kMaxPayload: a larger one is a protocol failure of the
//    connection (reported, never waited for; its log line comes a line a
//    second at most for all connections);
//  - bytes without a magic are consumed except the last 3, so garbage never
//    piles up in a working buffer;
//  - AI frames need L >= 7 and record length + 2 == L; voice frames need
//    D + 8 == L; a frame failing a check is dropped with a log line, at most one
//    a second per connection (with the count of the others);
//  - a server relays an AI frame to other users only when its record is valid
//    and of a type users send each other (user event, scene users event);
//  - on a server, a connection bound to a user only passes frames sent by that
//    user, and an unbound one only passes a registration, a keep-alive or voice
//    (the main thread binds a stream connection by its first voice frame, or
//    drops it).
// The magic is set once when networking starts and read by every thread after.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"

namespace Tarvex {
namespace ClientCore {

class BINFrameRouter;

class BINFrame {
public:
    static constexpr uint32_t kHeaderSize = 17;
    static constexpr uint32_t kMagicSize = 4;
    static constexpr uint32_t kMaxPayload = 1024 * 1024;
    // Smallest AI record: length, type, target.
    static constexpr uint32_t kMinAIRecord = 7;
    static constexpr uint32_t kVoiceHeaderSize = 8;
    static constexpr uint8_t kRegisterCode = 4;
    static constexpr uint32_t kKeepAliveCode = 256;

    enum Kind : uint8_t {
        kKindUserMessage = 'M',
        kKindSceneMessage = 'B',
        kKindAllMessage = 'C',
        kKindVoice = 'N',
        kKindSystem = 'S',
    };

    struct Header {
        uint8_t kind = 0;
        uint32_t length = 0;
        uint32_t user = 0;
        uint32_t target = 0;
    };

    // Where one AI record lies in a split's bytes.
    struct RecordSpan {
        uint32_t offset = 0, size = 0;
    };
    using RecordSpans = std::vector<RecordSpan>;

    // Queues a split fills; a null queue drops what would go there. With
    // `aiInPlace` (SplitInPlace only) the AI records for this side stay where
    // they are: their places are appended there instead of the records to `ai`.
    struct Queues {
        EngineCore::CommandBuffer* ai = nullptr;
        EngineCore::CommandBuffer* system = nullptr;
        EngineCore::Buffer* stream = nullptr;
        RecordSpans* aiInPlace = nullptr;
    };

    // What a split needs to know about its connection.
    struct Connection {
        uint32_t own = 0;         // the local user
        bool server = false;      // the side relays for its peers
        bool checkSender = false; // a peer's connection on a server
        uint32_t boundUser = 0;   // the user the connection speaks for (0: none yet)
        BINFrameRouter* router = nullptr;  // relays; null drops them
        EngineCore::LogLimiter* dropLog = nullptr;  // the connection's drop lines; null: every one
    };

    struct SplitResult {
        uint32_t consumed = 0;
        bool failed = false;  // a declared length over the cap
    };

    // "QMN3" or "QMS3": the magic this side writes and accepts.
    static void SetMagic(const char* magic);
    static const uint8_t* GetMagic() { return aMagic; }

    // Offset of the magic at or after `from`, or Buffer::kNotFound.
    static uint32_t FindMagic(const uint8_t* data, uint32_t size, uint32_t from);
    // Reads the header at `data` (kHeaderSize bytes must be there).
    static Header ReadHeader(const uint8_t* data);
    // Appends a header.
    static bool WriteHeader(EngineCore::Buffer& out, uint8_t kind, uint32_t length, uint32_t user,
                            uint32_t target);

    static uint32_t ReadU32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    static void WriteU32(uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }

    // Whether the payload agrees with the kind's own sizes.
    static bool IsWellFormed(const Header& header, const uint8_t* payload);

    // Splits and routes the complete frames of [data, data + size).
    static SplitResult Split(const uint8_t* data, uint32_t size, const Connection& connection,
                             const Queues& queues);
    // The same, leaving AI records in `data` (queues.aiInPlace gets their
    // places, each a whole record inside the consumed bytes); a scene or
    // everyone record is turned into a user event there, as Split does in its copy.
    static SplitResult SplitInPlace(uint8_t* data, uint32_t size, const Connection& connection,
                                    const Queues& queues);

private:
    BINFrame() = delete;
    // `writable`: the split's bytes when records stay in place, else null.
    static SplitResult SplitFrames(const uint8_t* data, uint8_t* writable, uint32_t size,
                                   const Connection& connection, const Queues& queues);
    static void Route(const uint8_t* frame, uint8_t* writable, const Header& header, const Connection& connection,
                      const Queues& queues);
    static void LogDrop(const Connection& connection, const char* reason, const Header& header);

    static uint8_t aMagic[kMagicSize];
};

// The relays a server's splitter asks for; the connection manager implements it.
class BINFrameRouter {
public:
    virtual ~BINFrameRouter() = default;
    // An "M" frame for another user: to that user's buffer connection, unchanged.
    virtual void RelayToUser(uint32_t user, const uint8_t* frame, uint32_t size) = 0;
    // A "B" or "C" frame from `sender`: to the users of the scene its target names
    // ("B") or to everyone ("C"), except the sender, with the target rewritten.
    virtual void BroadcastAIMessages(uint32_t sender, const uint8_t* frame, uint32_t size) = 0;
};

}  // namespace ClientCore
}  // namespace Tarvex
