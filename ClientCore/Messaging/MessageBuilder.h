// MessageBuilder: builds and reads the client's network messages. This part is
// the text of HTTP/1.0 traffic: the requests (GET, form POST, multipart file
// POST), the header blocks handed to a host browser, and the reading of a
// response's head.
//
// Promises:
// - No request is built from a text that could inject headers: an address, host,
//   cookie or file name holding CR, LF or NUL makes the builder answer false and
//   leave its outputs as they were. A '"' in a file name is sent as %22.
// - Texts are appended to buffers without a terminating zero.
// - The parsers read only the bytes they are given and never fail loudly: a
//   missing or malformed field is a false result with the slot untouched.
// All functions are static, reentrant and take no lock.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {
class AIVariable;
class Game;
class GamePlayer;
class XMLNode;
}  // namespace EngineCore

namespace ClientCore {

class NetworkGameManager;
class NetworkManager;
class QVBINRequest;

// Reads a network configuration document (an HTTP data callback: data, size,
// total, done, head, user1, user2 = the NetworkManager). It URL-decodes and
// parses the text into the game manager's XML object, applies its servers
// ("N") and users ("U") to the network infos, the game manager and the game,
// and leaves the document there for the game manager's environment step.
// Results: -2 without a network or game manager or for a failed transfer (a
// pending network status then becomes 0), -16 until `done`, 0 when handled
// (or nothing to handle), `size` after a parse error (nothing applied; a
// document past the network manager's node budget is one). Main thread. A
// document too large to parse within a frame is parsed on the network
// manager's parse worker: -16 until it is done, when a later call with the same
// bytes applies it. Logs the byte count and what was applied, never the text
// (it carries session cookies).
int ProcessXML(const char* data, unsigned long size, unsigned long total, bool done, const char* head,
               void* user1, void* user2);
// ProcessXML of a whole text held in memory, parsed at once on this thread.
int ApplyXMLText(const char* data, unsigned long size, void* networkManager);

class MessageBuilder {
public:
    // Fields ParseHTTPMessage extracts, and the type its result slot points to.
    enum HTTPField : uint32_t {
        kHTTPFieldSuccess = 1,        // bool: the status code is 200
        kHTTPFieldCookie = 2,         // String: the first name=value of Set-Cookie
        kHTTPFieldLength = 4,         // uint32_t: Content-Length
        kHTTPFieldLastModified = 16,  // String: Last-Modified
        kHTTPFieldETag = 32,          // String: ETag without its quotes
        kHTTPFieldChunked = 64,       // bool: Transfer-Encoding is "chunked"
    };

    static constexpr const char* kMultipartBoundary = "BrenvikFile";
    static constexpr const char* kUserAgent = "Ulmix WebPlayer";

    // ---- Header blocks; `bareLineFeeds` ends their lines with "\n" instead of "\r\n" ----
    static bool PrepareHTTPHeader_Get(const EngineCore::String& cookie, bool bareLineFeeds,
                                      EngineCore::String* header);
    // Also appends the body's bytes to `requestBody`.
    static bool PrepareHTTPHeader_Post(const EngineCore::String& cookie, const EngineCore::Buffer& body,
                                       bool bareLineFeeds, EngineCore::String* header,
                                       EngineCore::Buffer* requestBody);
    // Appends the multipart body carrying the file to `requestBody` and announces
    // the request body's whole length.
    static bool PrepareHTTPHeader_FilePost(const EngineCore::String& cookie, const EngineCore::Buffer& fileData,
                                           const EngineCore::String& fileName, bool bareLineFeeds,
                                           EngineCore::String* header, EngineCore::Buffer* requestBody);

    // ---- Whole requests, appended to `message` ----
    static bool BuildHTTPMessage_Get(const EngineCore::String& address, const EngineCore::String& host,
                                     const EngineCore::String& header, EngineCore::Buffer* message);
    static bool BuildHTTPMessage_Post(const EngineCore::String& address, const EngineCore::String& host,
                                      const EngineCore::String& header, const EngineCore::Buffer& body,
                                      EngineCore::Buffer* message);

    // ---- Responses ----
    // Splits after the first "\r\n\r\n" (else "\n\n"): the head keeps the empty
    // line, the body gets every byte after it. False, both untouched, when
    // neither occurs.
    static bool SplitHTTPMessage(const EngineCore::Buffer& received, EngineCore::String* head,
                                 EngineCore::Buffer* body);
    // Reads one field of a head into `result` (see HTTPField for its type). The
    // success field answers for any non-empty head; the others are header lines
    // found by name at the start of a line, whatever its letter case. False for
    // an empty head, a null slot, an unknown field or a missing one.
    static bool ParseHTTPMessage(const EngineCore::String& head, HTTPField field, void* result);
    // The head's Content-Length: absent, a decimal count that fits 32 bits, or
    // anything else (a sign, other characters, a larger count): malformed.
    enum HTTPLength { kHTTPLengthAbsent, kHTTPLengthValid, kHTTPLengthMalformed };
    static HTTPLength ReadHTTPLength(const EngineCore::String& head, uint32_t* length);

    // Whether a text may go into a request line or a header (no CR, LF or NUL).
    static bool IsSafeHeaderText(const EngineCore::String& text);

    // ---- Multiplayer frames (layout and splitting: BINFrame) ----
    // Frames the AI record at `records`' cursor (type 17 as "M", 34 as "B") for
    // `target`, appending to `out`. Type 17: the cursor passes the record, true.
    // Type 34: the cursor stays, false. A null buffer answers true; a null output
    // skips the record. A record that does not lie wholly in the buffer, or of
    // another type, writes nothing and answers false with the cursor unchanged.
    static bool BuildAIMessage_BIN(EngineCore::CommandBuffer* records, uint32_t user, uint32_t target,
                                   EngineCore::Buffer* out);
    // Replaces `out` with one voice frame of the data (which may be `out` itself).
    static bool BuildAudioStream_BIN(const EngineCore::Buffer* voice, uint32_t user, uint32_t target,
                                     uint32_t format, EngineCore::Buffer* out);
    // Voice format word: frequency in bits 0-15, channels in bits 16-23.
    static uint32_t MakeAudioFormat(uint32_t frequency, uint32_t channels) {
        return (frequency & 0xFFFFu) | (channels & 0xFFu) << 16;
    }
    // Whether the record at the cursor goes to another user (type 17 not for
    // `id`) or a scene (type 34); `id` then receives the target. Cursor unchanged.
    static bool IsDistantAIMetaMessage(const EngineCore::CommandBuffer* records, uint32_t& id);
    // For a type 17 record at the cursor: key = model name + handler name,
    // `argumentCount` its count; returns the position past the handler name, 0
    // for anything else or a record whose names do not lie inside it.
    static uint32_t GetEventName(const EngineCore::CommandBuffer* records, EngineCore::String& key,
                                 uint8_t& argumentCount);
    // Appends the unread bytes of `source` to `destination`; false for a null source.
    static bool GetBINCommand(const EngineCore::CommandBuffer* source, EngineCore::CommandBuffer* destination);

    // ---- System messages: frames of kind "S" whose target is the command code ----
    enum ServerCommandCode : uint32_t {
        kJoinSession = 1,
        kLeaveSession = 2,
        kRegister = 4,
        kSceneChanged = 16,
        kSceneLeft = 32,
        kSoundDiffusionList = 64,
        kKeepAlive = 256,
        kKeepAliveAnswer = 512,
        kServerReset = 1024,
    };
    // Appends the message `code` about `user` to `out` (a client's JoinSession
    // and LeaveSession are followed by its Register). False, writing nothing,
    // without a game manager, network manager or connection manager; true, also
    // when there is nothing to write (an unknown code, no session name, no
    // current player for a diffusion list).
    static bool BuildServerMessage_BIN(NetworkGameManager* gameManager, uint32_t user, uint32_t code,
                                       EngineCore::Buffer* out);
    // Main thread: handles every complete "S" frame from the queue's cursor and
    // removes what it consumed. `from` is the connection the queue belongs to:
    // on a server, a peer's frame about another user than the one the
    // connection is bound to is refused with a log line. Returns the user a
    // registration made known, else -1 (also without a network, game or
    // connection manager).
    static int32_t ProcessSystem(EngineCore::CommandBuffer* queue, NetworkManager* networkManager,
                                 QVBINRequest* from = nullptr);
    // Main thread: hands the queue's records to the game's message manager and
    // empties it; without a game the queue keeps them for a later call.
    static void ProcessAIMessages(EngineCore::CommandBuffer* queue, NetworkManager* networkManager);
    // Main thread: hands `size` bytes of records to the game's message manager
    // where they are (no copy on the way); false without a game to take them.
    static bool ProcessAIMessages(const uint8_t* records, uint32_t size, NetworkManager* networkManager);
    // Main thread: delivers the queue's complete voice frames to their senders'
    // game users (a server relays them along each sender's diffusion list and
    // hears a frame only when listed) and removes them; an incomplete frame
    // waits. On a server, a peer connection not yet bound is bound by its first
    // frame as the sender's stream connection when the connection manager
    // allows it, and its frames are refused otherwise; a bound one only carries
    // its user's voice. Returns the last sender read, -1 for none (also without
    // a network or game manager).
    static int32_t ProcessStream(EngineCore::Buffer* queue, NetworkManager* networkManager,
                                 QVBINRequest* from = nullptr);

    // ---- Network configuration document (MessageBuilder_NetworkConfig.cpp) ----
    using XMLCallback = int (*)(const char* data, unsigned long size, unsigned long total, bool done,
                                const char* head, void* user1, void* user2);
    // ProcessXML, for requests whose answer is a configuration document.
    static XMLCallback GetXMLCallback();
    // Runs ProcessXML on a whole text held in memory; answers whether its result
    // was not 0, that is true after a parse error or a refusal and false once
    // the document was handled (NetworkManager::ApplyNetworkConfiguration
    // answers the other way round).
    static bool RunXML(const EngineCore::String& text, void* networkManager);

    // ---- Player environment documents (MessageBuilder_Environment.cpp) ----
    // Appends one "V" element: type, name (when not empty), value; tables nest.
    // Names and string values are written with the five XML entities.
    static void AiVariableValueToXML(const EngineCore::AIVariable& variable, const EngineCore::String& name,
                                     EngineCore::Buffer* buffer);
    // Appends the "VE" element of the player's whole environment; false,
    // writing nothing, without a player or a buffer.
    static bool BuildGamePlayerEnvironmentSave_XML(const EngineCore::GamePlayer* player,
                                                   const EngineCore::String& environment,
                                                   EngineCore::Buffer* buffer);
    // The same with only the variables named `variable`, or matching it when it
    // holds a "*".
    static bool BuildGamePlayerEnvironmentVariableSave_XML(const EngineCore::GamePlayer* player,
                                                           const EngineCore::String& environment,
                                                           const EngineCore::String& variable,
                                                           EngineCore::Buffer* buffer);
    // Reads one "V"/"Var" element into `variable` (unchanged for an unknown
    // type or another element) and returns its name (empty when none). Tables
    // deeper than AIVariable::kMaxLoadDepth read as nil, with a warning.
    static EngineCore::String XMLToAiVariableValue(EngineCore::AIVariable* variable,
                                                   const EngineCore::XMLNode* element);
    // Installs a "VE" element into the game's player with the user id it names;
    // false, changing nothing, without element, game, id or such a player.
    static bool GamePlayerEnvironmentLoad(const EngineCore::XMLNode* element, EngineCore::Game* game);
    // Sets the variables on the player as SetEnvironmentVariable one by one
    // would (a repeated name keeps its last value), each given `status` when
    // `setStatus`: the names the player lacks go in as one batch, so the cost
    // is n log n whatever their order.
    static void SetEnvironmentVariables(EngineCore::GamePlayer& player,
                                        const EngineCore::Array<EngineCore::String>& names,
                                        const EngineCore::Array<EngineCore::AIVariable>& values, bool setStatus,
                                        uint16_t status);
    // A user number read as a 32-bit strtoul reads it (decimal; a leading "-"
    // negates modulo 2^32); a value beyond 32 bits gives all bits set.
    static uint32_t ParseUserID(const char* text);

private:
    MessageBuilder() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
