// MessageManager: a game's queue of AI messages.
//
// Scripts, the HUD, sensors, the host and the network queue events, state
// changes and variable values for the AI instances of objects and users. A
// message is sent (delivered by the next flush) or posted with a delay. Once per
// frame the game ages the delayed messages (UpdateAIPendingMessages) and then
// delivers the queue (FlushAIMessages): each record finds the first AI instance
// of its model on its target and, when that instance is enabled, calls a
// handler, changes the state or sets a variable.
//
// Records use AIMessageRecord's layout. Promises:
// - Records handed in from outside (SendAIMessageBuffer) are validated first;
//   the network may only send events to a user or to a scene's users; object
//   arguments arriving from outside read as "no object".
// - Messages queued while the queue is delivered are delivered in the same pass
//   up to kMaxNewMessagesPerFlush, the rest in the next flush.
// - Delayed messages are kept in ascending order of remaining delay; equal
//   delays keep their posting order.
// - The queues grow geometrically (their room doubles), so taking n bytes of
//   records costs O(n) whether they come one by one or in a batch. Once the
//   buffers have grown, queuing and delivering allocate nothing but the text of
//   string arguments.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"

namespace Tarvex {
namespace EngineCore {

class AIInstance;
class Object;
class String;

class MessageManager {
public:
    enum AIMessageType : uint8_t {
        kAIMessageTypeObjectEvent = 1,
        kAIMessageTypeObjectStateChange = 2,
        kAIMessageTypeObjectVariable = 4,
        kAIMessageTypeUserEvent = 17,
        kAIMessageTypeUserStateChange = 18,
        kAIMessageTypeUserVariable = 20,
        kAIMessageTypeSceneUsersEvent = 34,
    };
    // Where records handed to SendAIMessageBuffer come from.
    enum MessageSource : uint8_t {
        kSourceHost = 0,     // the host's own events: any of the seven types
        kSourceNetwork = 1,  // a remote peer: user and scene-users events only
    };
    // Offered each record before delivery; returns true when it took the record
    // (leaving the read cursor after it), false to have it delivered.
    using FlushCallback = bool (*)(CommandBuffer* queue, void* userData);

    static constexpr uint32_t kMaxArguments = 255;
    static constexpr uint32_t kMaxNewMessagesPerFlush = 64;

    MessageManager();
    ~MessageManager() = default;
    MessageManager(const MessageManager&) = delete;
    MessageManager& operator=(const MessageManager&) = delete;

    // Arguments of the message being built, in order; the first is the handler,
    // state or variable name. A 256th argument is dropped with a warning.
    void PushMessageArgument(bool value);
    void PushMessageArgument(float value);
    void PushMessageArgument(const char* value);  // null: the empty text
    void PushMessageArgument(const Object* value);

    // Builds a record from the pending arguments for the target (an Object for
    // types 0..15, a GamePlayer for user types, a Scene for type 34) and queues
    // it. False, with a warning, when the record would not fit its 16-bit length
    // or the type has no target kind. The pending arguments are cleared either way.
    bool SendAIMessage(const void* target, const char* modelName, AIMessageType type);
    // The same, delivered once `delay` seconds have run out.
    bool PostAIMessage(const void* target, const char* modelName, AIMessageType type, float delay);
    // Queues whole records from outside, back to back, from the buffer's first
    // byte whatever its read cursor. Each is validated; a bad record is dropped
    // with a warning (with everything after it when its length cannot be trusted).
    // `type` is not used. False when a record was dropped.
    bool SendAIMessageBuffer(uint8_t type, const CommandBuffer& records,
                             MessageSource source = kSourceNetwork);
    // The same for `size` bytes of records read where they are (a network
    // connection's queue hands them over without a copy of its own).
    bool SendAIMessageBuffer(uint8_t type, const uint8_t* records, uint32_t size,
                             MessageSource source = kSourceNetwork);
    void SetAIMessageFlushCallback(FlushCallback callback, void* userData) {
        pFlushCallback = callback;
        pFlushCallbackData = userData;
    }

    // Ages the delayed messages by `elapsed` seconds and queues the due ones.
    bool UpdateAIPendingMessages(float elapsed);
    // Delivers the queue.
    bool FlushAIMessages();
    // Drops every queued and delayed message and the pending arguments.
    void Reset();

    // The enabled first instance of the model (by Lua name) on the active object
    // or on the user; null otherwise.
    AIInstance* GetObjectAIInstance(uint32_t sceneID, uint32_t objectID, const String& name) const;
    AIInstance* GetPlayerAIInstance(uint32_t userID, const String& name) const;
    AIInstance* GetObjectAIInstance(uint32_t sceneID, uint32_t objectID, const char* name, uint32_t length) const;
    AIInstance* GetPlayerAIInstance(uint32_t userID, const char* name, uint32_t length) const;

    // Copies the record at the queue's read cursor into `out`, its object
    // arguments cleared, for a flush callback that sends it elsewhere; the cursor
    // does not move. False when no whole record stands there.
    static bool ExportRecord(const CommandBuffer& queue, Buffer& out);

    const CommandBuffer& GetImmediateQueue() const { return oImmediate; }
    const CommandBuffer& GetDelayedQueue() const { return oDelayed; }
    uint32_t GetArgumentCount() const { return iArgumentCount; }

private:
    // Builds the record in oRecord; false when it cannot.
    bool BuildRecord(const void* target, const char* modelName, uint8_t type);
    void ClearArguments() {
        oArguments.Clear();
        iArgumentCount = 0;
    }
    bool BeginArgument() {
        if (iArgumentCount < kMaxArguments) return true;
        Log::Warning(Log::kScripting, "Too many message arguments (max 255)");
        return false;
    }
    // Delivers the record at `data` (already framed); nothing when it has no target.
    void Deliver(const uint8_t* data, uint32_t size);
    AIInstance* FindTarget(uint8_t type, uint32_t target0, uint32_t target1, const char* name,
                           uint32_t length) const;

    CommandBuffer oImmediate;
    CommandBuffer oDelayed;
    CommandBuffer oArguments;
    Buffer oRecord;      // the record being built
    Buffer oNameBuffer;  // the delivered handler, state or variable name, zero-terminated
    AIVariable aArgumentVariables[kMaxArguments];
    uint8_t iArgumentCount = 0;
    bool bFlushing = false;
    bool bResetDuringFlush = false;
    FlushCallback pFlushCallback = nullptr;
    void* pFlushCallbackData = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
