/*
 * Carries messages between AI instances as packed byte records. Pushed arguments gather in one
 * buffer until a send or a post turns them into a record through BuildRecord; a send appends it to
 * the immediate queue, a post files it in the delayed queue by remaining delay.
 * UpdateAIPendingMessages moves due records to the immediate queue, and FlushAIMessages walks that
 * queue, offering each record to the flush callback, if one is set, before Deliver finds the
 * instance and calls it. Records handed in as raw bytes join the same queue after validation.
 * Handlers may send or reset during a flush, so the flush works with offsets and a reset flag.
 */
#include "EngineCore/HighLevel/AI/MessageManager.h"

#include <cassert>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/LogLimiter.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Bytes of a delayed entry in front of its record: the remaining delay.
constexpr uint32_t kDelaySize = 4;

// Records are packed without padding, so a float may lie at any address; memcpy reads it without
// needing alignment.
inline float ReadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
inline void WriteFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
// The length is stored low byte first and does not count its own field: bytes 0x2C 0x01 mean 300
// bytes after the length field. Both bytes must be readable.
inline uint32_t RecordSizeAt(const uint8_t* p) {
    return AIMessageRecord::kLengthFieldSize + uint32_t(p[0] | (p[1] << 8));
}

// Makes room for `extra` more bytes in a queue. A Buffer grows to the exact size
// asked for, so a queue that takes records one by one would be copied whole per
// record: the queue doubles its room instead (bounded by the 4 GiB size limit).
bool ReserveQueue(Buffer& queue, uint32_t extra) {
    // Summed in 64 bits so that the test against the 32-bit limit sees the true size.
    const uint64_t needed = uint64_t(queue.GetSize()) + extra;
    if (needed <= queue.GetCapacity()) return true;
    if (needed > 0xFFFFFFFFu) return false;
    const uint64_t doubled = uint64_t(queue.GetCapacity()) * 2;
    // With 500 bytes used of 512, 20 more need 520 and the room becomes 1024. If 600 more are
    // asked for, 1100 exceeds the doubled room and is taken exactly.
    const uint64_t target = doubled > needed && doubled <= 0xFFFFFFFFu ? doubled : needed;
    // If the doubled room cannot be had, the exact size may still fit.
    return queue.Reserve(uint32_t(target)) || queue.Reserve(uint32_t(needed));
}

bool IsEventType(uint8_t type) {
    return type == MessageManager::kAIMessageTypeObjectEvent ||
           type == MessageManager::kAIMessageTypeUserEvent ||
           type == MessageManager::kAIMessageTypeSceneUsersEvent;
}
bool IsStateChangeType(uint8_t type) {
    return type == MessageManager::kAIMessageTypeObjectStateChange ||
           type == MessageManager::kAIMessageTypeUserStateChange;
}
bool IsVariableType(uint8_t type) {
    return type == MessageManager::kAIMessageTypeObjectVariable ||
           type == MessageManager::kAIMessageTypeUserVariable;
}
// The network may send events to a user or to a scene's users, nothing else: no object events,
// state changes or variable writes. Other sources may send the seven types that Deliver handles.
bool IsAcceptedFrom(MessageManager::MessageSource source, uint8_t type) {
    if (source == MessageManager::kSourceNetwork)
        return type == MessageManager::kAIMessageTypeUserEvent ||
               type == MessageManager::kAIMessageTypeSceneUsersEvent;
    return IsEventType(type) || IsStateChangeType(type) || IsVariableType(type);
}

}  // namespace

MessageManager::MessageManager() {
    // Starting room, so that the first messages need no growth. A failure here is harmless, as the
    // queues ask again when they grow.
    oImmediate.GetBuffer().Reserve(512);
    oDelayed.GetBuffer().Reserve(256);
    oArguments.GetBuffer().Reserve(128);
}

// ---- Building ----

void MessageManager::PushMessageArgument(bool value) {
    if (!BeginArgument()) return;
    const uint8_t bytes[2] = {AIMessageRecord::kTagBoolean, uint8_t(value ? 1 : 0)};
    // The count rises only once the bytes are in, so it matches the arguments in the buffer; the
    // record stores both.
    if (oArguments.GetBuffer().AddData(2, bytes)) ++iArgumentCount;
}

void MessageManager::PushMessageArgument(float value) {
    if (!BeginArgument()) return;
    uint8_t bytes[5] = {AIMessageRecord::kTagFloat};
    std::memcpy(bytes + 1, &value, 4);
    if (oArguments.GetBuffer().AddData(5, bytes)) ++iArgumentCount;
}

// Stored as a tag, a 4-byte size and the text with its zero: "abc" takes 1 + 4 + 4 = 9 bytes and
// has size word 4. A null text is sent as an empty one.
void MessageManager::PushMessageArgument(const char* value) {
    if (!BeginArgument()) return;
    if (!value) value = "";
    const size_t length = std::strlen(value);
    // The length word counts the zero; a text that cannot be framed is refused.
    if (length >= AIMessageRecord::kMaxLength) {
        Log::Warning(Log::kScripting, "Message argument too long, dropped");
        return;
    }
    Buffer& b = oArguments.GetBuffer();
    const uint32_t before = b.GetSize();
    const uint8_t tag = AIMessageRecord::kTagString;
    const uint32_t size = uint32_t(length) + 1;
    if (b.AddData(1, &tag) && b.AddData(4, &size) && b.AddData(size, value)) {
        ++iArgumentCount;
    } else {
        // Three appends make one argument. Cutting back to the old size removes a half-written
        // one, which would make later arguments unreadable.
        b.SetDataSize(before);
    }
}

// The object travels as a 4-byte token, not as a pointer. SendAIMessageBuffer and ExportRecord
// clear such tokens in the records they copy.
void MessageManager::PushMessageArgument(const Object* value) {
    if (!BeginArgument()) return;
    uint8_t bytes[5] = {AIMessageRecord::kTagObject};
    const uint32_t token = AIObjectTokens::GetToken(value);
    std::memcpy(bytes + 1, &token, 4);
    if (oArguments.GetBuffer().AddData(5, bytes)) ++iArgumentCount;
}

// Builds the record in oRecord from the pushed arguments. What `target` points to follows from the
// type: an Object, a GamePlayer for types with bit 0x10, or a Scene. The cast is unchecked, so the
// caller must pass the matching kind. A target that is null or cannot be looked up leaves its
// identifiers 0.
bool MessageManager::BuildRecord(const void* target, const char* modelName, uint8_t type) {
    if (!modelName) modelName = "";
    uint32_t target0 = 0, target1 = 0;
    if (AIMessageRecord::HasObjectTarget(type)) {
        const AIObjectResolver* resolver = AIVariable::GetObjectResolver();
        if (target && resolver)
            resolver->GetObjectIdentifiers(static_cast<const Object*>(target), target0, target1);
    } else if (type & 0x10) {
        AIKernelContext* kernel = AIKernelContext::Get();
        if (target && kernel) target0 = kernel->GetUserID(static_cast<const GamePlayer*>(target));
    } else if (type == kAIMessageTypeSceneUsersEvent) {
        AIKernelContext* kernel = AIKernelContext::Get();
        if (target && kernel) target0 = kernel->GetSceneID(static_cast<const Scene*>(target));
    } else {
        Log::WarningF(Log::kScripting, "AI message of unknown type %u refused", unsigned(type));
        return false;
    }
    const size_t nameLength = std::strlen(modelName);
    const uint32_t argumentsSize = oArguments.GetSize();
    // The name length is capped before it is narrowed to 32 bits, so a huge one cannot wrap to a
    // small number. The test below still refuses it by its real length.
    const uint64_t length = AIMessageRecord::ComputeLength(
        type, nameLength > 0xFFFFFFu ? 0xFFFFFFu : uint32_t(nameLength), argumentsSize);
    if (nameLength > 0xFFFFFFu || length > AIMessageRecord::kMaxLength) {
        Log::WarningF(Log::kScripting,
                      "AI message for '%.64s' refused: its arguments are too long (%llu bytes)",
                      modelName, static_cast<unsigned long long>(length));
        return false;
    }
    const uint32_t total = AIMessageRecord::kLengthFieldSize + uint32_t(length);
    // oRecord is reused from message to message; emptying it first makes its size exactly this
    // record's size, which the callers rely on when they copy it.
    oRecord.SetDataSize(0);
    if (!oRecord.Reserve(total) || !oRecord.AddData(total, nullptr)) return false;
    AIMessageRecord::Write(oRecord.GetData(), uint32_t(length), type, target0, target1, modelName,
                           uint32_t(nameLength), iArgumentCount, oArguments.GetBuffer().GetData(),
                           argumentsSize);
    return true;
}

bool MessageManager::SendAIMessage(const void* target, const char* modelName, AIMessageType type) {
    const bool built = BuildRecord(target, modelName, type);
    // Cleared whether or not the record was built, or the arguments of a refused message would end
    // up in the next one.
    ClearArguments();
    return built && ReserveQueue(oImmediate.GetBuffer(), oRecord.GetSize()) &&
           oImmediate.GetBuffer().AddData(oRecord.GetSize(), oRecord.GetData());
}

// Keeps the delayed queue sorted by remaining delay, so that UpdateAIPendingMessages can stop at
// the first entry not due. Into delays 1, 2, 3, a new 2 goes between the old 2 and the 3.
bool MessageManager::PostAIMessage(const void* target, const char* modelName, AIMessageType type,
                                   float delay) {
    const bool built = BuildRecord(target, modelName, type);
    ClearArguments();
    if (!built) return false;
    // A NaN delay would never run out and would hold back every entry behind it.
    if (delay != delay) delay = 0.0f;
    // After the last entry whose delay is not greater: equal delays keep their order.
    Buffer& q = oDelayed.GetBuffer();
    uint32_t at = 0;
    while (at + kDelaySize + AIMessageRecord::kLengthFieldSize <= q.GetSize()) {
        if (ReadFloat(q.GetData() + at) > delay) break;
        at += kDelaySize + RecordSizeAt(q.GetData() + at + kDelaySize);
    }
    // A last record whose length runs past the end would put the insertion point outside the
    // queue.
    if (at > q.GetSize()) at = q.GetSize();
    const uint32_t entry = kDelaySize + oRecord.GetSize();
    // Room is reserved before the hole is made. On failure nothing has been written and the queue
    // keeps its entries.
    if (!ReserveQueue(q, entry) || !q.InsertHoleAt(entry, at)) return false;
    WriteFloat(q.GetData() + at, delay);
    std::memcpy(q.GetData() + at + kDelaySize, oRecord.GetData(), oRecord.GetSize());
    return true;
}

bool MessageManager::SendAIMessageBuffer(uint8_t type, const CommandBuffer& records, MessageSource source) {
    return SendAIMessageBuffer(type, records.GetBuffer().GetData(), records.GetBuffer().GetSize(), source);
}

// Queues the acceptable records of a block and skips the others. False means that at least one was
// dropped, not that none was queued. The type argument is unused, since each record carries its
// own.
bool MessageManager::SendAIMessageBuffer(uint8_t, const uint8_t* records, uint32_t size, MessageSource source) {
    assert(records || size == 0);
    Buffer& out = oImmediate.GetBuffer();
    bool allTaken = true;
    // The records taken are at most the bytes handed in: one growth for them all.
    if (!ReserveQueue(out, size)) {
        Log::Warning(Log::kScripting, "Not enough memory for the AI messages, all dropped");
        return false;
    }
    uint32_t at = 0;
    while (at < size) {
        AIMessageRecord::View view;
        const char* reason = nullptr;
        const uint8_t* data = records + at;
        const uint32_t available = size - at;
        const bool valid = AIMessageRecord::Validate(data, available, view, reason);
        if (valid && !IsAcceptedFrom(source, view.type)) reason = "message type not accepted from this source";
        if (!valid || reason) {
            allTaken = false;
            // A peer may send millions: a line a second, with the count of the others.
            static LogLimiter dropped, rest;
            dropped.WarningF(Log::kScripting, "AI message record dropped: %s", reason);
            // A total size of 0 means the record's end is unknown, so there is no way to find the
            // next one. With a known size, just this record is skipped.
            if (view.totalSize == 0) {
                if (at + available > at) rest.WarningF(Log::kScripting, "Rest of the AI message data dropped");
                break;
            }
            at += view.totalSize;
            continue;
        }
        const uint32_t start = out.GetSize();
        if (!out.AddData(view.totalSize, data)) {
            allTaken = false;
            break;
        }
        // Object tokens mean nothing outside the process that wrote them.
        AIMessageRecord::View copy;
        // Read again from the queued copy: the first view points into the caller's read-only
        // bytes, and the tokens must be cleared in the queue.
        AIMessageRecord::ReadHeader(out.GetData() + start, view.totalSize, copy);
        AIMessageRecord::ClearObjectReferences(out.GetData() + start, copy);
        at += view.totalSize;
    }
    return allTaken;
}

// Copies the record at the queue's read position, where the queue stands when the flush callback
// receives it. The queue and its position stay unchanged. False when no readable record is there
// or memory ran out.
bool MessageManager::ExportRecord(const CommandBuffer& queue, Buffer& out) {
    const uint32_t at = queue.GetReadPosition();
    const Buffer& q = queue.GetBuffer();
    AIMessageRecord::View view;
    if (at >= q.GetSize() || !AIMessageRecord::ReadHeader(q.GetData() + at, q.GetSize() - at, view))
        return false;
    out.SetDataSize(0);
    if (!out.AddData(view.totalSize, q.GetData() + at)) return false;
    // The view must point into `out` before the tokens are cleared, so that the queued record
    // keeps its own for local delivery.
    AIMessageRecord::ReadHeader(out.GetData(), view.totalSize, view);
    AIMessageRecord::ClearObjectReferences(out.GetData(), view);
    return true;
}

// ---- Delivery ----

bool MessageManager::UpdateAIPendingMessages(float elapsed) {
    // A NaN frame time would leave every delay NaN, never due.
    if (elapsed != elapsed) elapsed = 0.0f;
    Buffer& q = oDelayed.GetBuffer();
    const uint32_t size = q.GetSize();
    uint8_t* data = q.GetData();
    uint32_t at = 0;
    while (at + kDelaySize + AIMessageRecord::kLengthFieldSize <= size) {
        // Each delay drops by the same amount, so the order of the queue holds.
        WriteFloat(data + at, ReadFloat(data + at) - elapsed);
        at += kDelaySize + RecordSizeAt(data + at + kDelaySize);
    }
    uint32_t taken = 0;
    // Due means below 0, not at 0. Delays 0.5 and 1 after a step of 0.5 become 0 and 0.5, and
    // neither is taken; the first goes at the next update with a positive time.
    while (taken + kDelaySize + AIMessageRecord::kLengthFieldSize <= size &&
           ReadFloat(data + taken) < 0.0f) {
        const uint32_t record = RecordSizeAt(data + taken + kDelaySize);
        if (taken + kDelaySize + record > size) break;
        // Without memory the entry stays at the front with its negative delay, and the next update
        // tries it again.
        if (!ReserveQueue(oImmediate.GetBuffer(), record) ||
            !oImmediate.GetBuffer().AddData(record, data + taken + kDelaySize))
            break;
        taken += kDelaySize + record;
    }
    // The taken entries go in one removal at the end, so the rest of the queue is shifted once.
    q.RemoveLeft(taken);
    return true;
}

bool MessageManager::FlushAIMessages() {
    // A flush asked for from a handler: the running flush delivers everything.
    if (bFlushing) return true;
    bFlushing = true;
    bResetDuringFlush = false;
    // Records from this offset on were added by handlers or the callback during the flush; they
    // are delivered too, up to a limit.
    uint32_t startSize = oImmediate.GetSize();
    uint32_t newMessages = 0;
    oImmediate.SetReadPosition(0);
    while (oImmediate.GetReadPosition() < oImmediate.GetSize()) {
        const uint32_t at = oImmediate.GetReadPosition();
        // The first new record starts exactly at startSize and is not counted, hence the minus 1.
        // With a limit of 3, that one and two counted ones are delivered, and the next stops the
        // flush.
        if (at > startSize && ++newMessages > kMaxNewMessagesPerFlush - 1) {
            // Drops what was delivered and keeps this record and those behind it for the next
            // flush.
            oImmediate.GetBuffer().RemoveLeft(at);
            oImmediate.SetReadPosition(0);
            Log::Warning(Log::kScripting,
                         "New messages limit per frame reached, delaying some messages to next frame");
            bFlushing = false;
            return true;
        }
        AIMessageRecord::View view;
        if (!AIMessageRecord::ReadHeader(oImmediate.GetBuffer().GetData() + at,
                                         oImmediate.GetSize() - at, view)) {
            Log::Warning(Log::kScripting, "Damaged AI message queue, remaining messages dropped");
            break;
        }
        if (pFlushCallback) {
            // True means the callback took the record and it is not delivered here; false leaves
            // it to Deliver.
            if (pFlushCallback(&oImmediate, pFlushCallbackData)) {
                // Taken: never let a careless callback stall or rewind the queue.
                if (bResetDuringFlush) {
                    startSize = 0;
                    newMessages = 0;
                    bResetDuringFlush = false;
                    oImmediate.SetReadPosition(0);
                } else if (oImmediate.GetReadPosition() < at + view.totalSize ||
                           oImmediate.GetReadPosition() > oImmediate.GetSize()) {
                    // A callback may move the read position further, past several records. A
                    // position before this record's end or beyond the queue is replaced by the
                    // record's end.
                    oImmediate.SetReadPosition(at + view.totalSize);
                }
                continue;
            }
            if (bResetDuringFlush) {
                // The callback reset the queue: the record it declined is gone.
                startSize = 0;
                newMessages = 0;
                bResetDuringFlush = false;
                oImmediate.SetReadPosition(0);
                continue;
            }
            oImmediate.SetReadPosition(at);
        }
        // Moved on before the handler runs. Positions are offsets, so they stay right when a
        // handler's send makes the queue move in memory.
        oImmediate.SetReadPosition(at + view.totalSize);
        Deliver(oImmediate.GetBuffer().GetData() + at, view.totalSize);
        if (bResetDuringFlush) {
            // Reset from a handler: what was queued after it is delivered from the start.
            startSize = 0;
            newMessages = 0;
            bResetDuringFlush = false;
            oImmediate.SetReadPosition(0);
        }
    }
    oImmediate.Clear();
    bFlushing = false;
    return true;
}

// Runs one record. Its first argument must be a string, naming the handler, state or variable;
// without it, or without an enabled target instance, the record is dropped silently.
void MessageManager::Deliver(const uint8_t* data, uint32_t size) {
    AIMessageRecord::View view;
    if (!AIMessageRecord::ReadHeader(data, size, view)) return;
    const bool event = IsEventType(view.type);
    const bool state = IsStateChangeType(view.type);
    const bool variable = IsVariableType(view.type);
    if (!event && !state && !variable) return;
    AIMessageRecord::ArgumentReader reader(view);
    const char* name;
    uint32_t nameLength;
    if (!reader.NextString(name, nameLength)) return;
    AIInstance* instance = FindTarget(view.type, view.target0, view.target1, view.modelName,
                                      view.modelNameSize - 1);
    if (!instance) return;
    // The record lives in the queue, which handlers may grow: copy what is kept.
    oNameBuffer.SetDataSize(0);
    // The single byte added last is the zero that ends the copied name.
    if (!oNameBuffer.AddData(nameLength, name) || !oNameBuffer.AddData(1, "")) return;
    const char* nameCopy = reinterpret_cast<const char*>(oNameBuffer.GetData());
    if (event) {
        // The arguments are read into variables before the handler is called, so nothing points
        // into the queue while it runs. Arguments beyond kMaxArguments are ignored.
        uint32_t count = 0;
        while (count < kMaxArguments && reader.Next(aArgumentVariables[count])) ++count;
        instance->CallHandler(nameCopy, uint8_t(count), aArgumentVariables);
    } else if (state) {
        instance->CallState(nameCopy, 0, nullptr);
    } else {
        // The value is read straight into the instance's variable. If the model has no such
        // variable, it goes into a local one and is lost.
        AIVariable* target = instance->GetVariable(nameCopy);
        AIVariable dropped;
        reader.Next(target ? *target : dropped);
    }
}

// Reads the identifiers by the same type rules as BuildRecord used to write them; the two must
// change together.
AIInstance* MessageManager::FindTarget(uint8_t type, uint32_t target0, uint32_t target1,
                                       const char* name, uint32_t length) const {
    if (AIMessageRecord::HasObjectTarget(type)) return GetObjectAIInstance(target0, target1, name, length);
    if (type & 0x10) return GetPlayerAIInstance(target0, name, length);
    if (type == kAIMessageTypeSceneUsersEvent) {
        AIGameContext* game = AIKernelContext::CurrentGame();
        uint32_t userID;
        // For a scene's users, target0 is the scene, and the message goes to the local user if
        // that user is in it.
        if (!game || !game->GetLocalUserInScene(target0, userID)) return nullptr;
        return GetPlayerAIInstance(userID, name, length);
    }
    return nullptr;
}

AIInstance* MessageManager::GetObjectAIInstance(uint32_t sceneID, uint32_t objectID, const char* name,
                                                uint32_t length) const {
    AIGameContext* game = AIKernelContext::CurrentGame();
    // BuildRecord leaves object identifier 0 when it could not identify the target, so such a
    // message reaches nobody.
    if (objectID == 0 || !game) return nullptr;
    AIController* controller = game->GetActiveObjectAIController(sceneID, objectID);
    AIInstance* instance = controller ? controller->GetFirstInstanceOfModel(name, length) : nullptr;
    // Only the first instance of the model is considered: if it is disabled the result is null,
    // with no search for another.
    return instance && instance->IsEnabled() ? instance : nullptr;
}

AIInstance* MessageManager::GetPlayerAIInstance(uint32_t userID, const char* name, uint32_t length) const {
    AIGameContext* game = AIKernelContext::CurrentGame();
    AIController* controller = game ? game->GetUserAIController(userID) : nullptr;
    AIInstance* instance = controller ? controller->GetFirstInstanceOfModel(name, length) : nullptr;
    return instance && instance->IsEnabled() ? instance : nullptr;
}

AIInstance* MessageManager::GetObjectAIInstance(uint32_t sceneID, uint32_t objectID,
                                                const String& name) const {
    return GetObjectAIInstance(sceneID, objectID, name.GetBuffer(), name.GetCharCount());
}

AIInstance* MessageManager::GetPlayerAIInstance(uint32_t userID, const String& name) const {
    return GetPlayerAIInstance(userID, name.GetBuffer(), name.GetCharCount());
}

// Drops both queues and the pushed arguments. During a flush the offsets held by FlushAIMessages
// no longer fit the emptied queue; the flag makes it start again from 0 and deliver what is sent
// after the reset.
void MessageManager::Reset() {
    oImmediate.Clear();
    oDelayed.Clear();
    ClearArguments();
    if (bFlushing) bResetDuringFlush = true;
}

}  // namespace EngineCore
}  // namespace Tarvex
