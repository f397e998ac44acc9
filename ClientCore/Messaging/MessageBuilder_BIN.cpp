// The multiplayer frame builders and the AI record readers of MessageBuilder.
#include <cstring>

#include "ClientCore/Messaging/BINFrame.h"
#include "ClientCore/Messaging/MessageBuilder.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;
using EngineCore::String;

namespace {

// Wraps the AI record at a queue's read position, or a block of voice bytes, into one frame, and
// reads a record's target or event name. The functions share one record layout: a two-byte length,
// a type byte, then a four-byte target. PeekRecord checks the declared size against the buffer for
// the frame builder and the name reader. Only BuildAIMessage_BIN moves the cursor, so the target
// or name of a record has to be read before it is framed.
constexpr uint8_t kUserEvent = 17;
constexpr uint8_t kSceneUsersEvent = 34;

// The record at the cursor: its whole size and its type, when its header and
// its declared bytes lie inside the buffer.
bool PeekRecord(const CommandBuffer* records, uint32_t& recordSize, uint8_t& type) {
    if (!records) return false;
    const uint32_t position = records->GetReadPosition();
    const uint32_t size = records->GetSize();
    // Testing the position first keeps the unsigned subtraction from wrapping when the cursor is
    // at or past the end.
    if (position >= size || size - position < BINFrame::kMinAIRecord) return false;
    const uint8_t* p = records->GetBuffer().GetData() + position;
    // The stored length leaves out its own two bytes: 05 00 means a record of 7.
    recordSize = (uint32_t(p[0]) | uint32_t(p[1]) << 8) + 2;
    type = p[2];
    return recordSize <= size - position;
}

}  // namespace

bool MessageBuilder::BuildAIMessage_BIN(CommandBuffer* records, uint32_t user, uint32_t target, Buffer* out) {
    if (!records) return true;
    uint32_t recordSize = 0;
    uint8_t type = 0;
    if (!PeekRecord(records, recordSize, type) || (type != kUserEvent && type != kSceneUsersEvent)) return false;
    const uint32_t position = records->GetReadPosition();
    if (!out) {
        records->SetReadPosition(position + recordSize);
        return true;
    }
    const uint8_t kind = type == kUserEvent ? BINFrame::kKindUserMessage : BINFrame::kKindSceneMessage;
    // Room for the whole frame is taken first, so a failed reservation returns before a header
    // without its record is written.
    if (!out->Reserve(out->GetSize() + BINFrame::kHeaderSize + recordSize)) return false;
    BINFrame::WriteHeader(*out, kind, recordSize, user, target);
    out->AddData(recordSize, records->GetBuffer().GetData() + position);
    // The frame is already in the output here, so false does not mean that nothing was written;
    // the unmoved cursor leaves the record to be read again.
    if (type == kSceneUsersEvent) return false;
    records->SetReadPosition(position + recordSize);
    return true;
}

bool MessageBuilder::BuildAudioStream_BIN(const Buffer* voice, uint32_t user, uint32_t target, uint32_t format,
                                          Buffer* out) {
    if (!voice || !out) return true;
    const uint32_t dataSize = voice->GetSize();
    if (dataSize > BINFrame::kMaxPayload - BINFrame::kVoiceHeaderSize) return false;
    // Built in a frame of its own, so the data may be the output itself.
    Buffer frame;
    if (!frame.Reserve(BINFrame::kHeaderSize + BINFrame::kVoiceHeaderSize + dataSize)) return false;
    // L counts the eight bytes of sizes too: 960 data bytes give L = 968, as the D + 8 == L check
    // wants.
    BINFrame::WriteHeader(frame, BINFrame::kKindVoice, dataSize + BINFrame::kVoiceHeaderSize, user, target);
    uint8_t sizes[BINFrame::kVoiceHeaderSize];
    BINFrame::WriteU32(sizes, dataSize);
    BINFrame::WriteU32(sizes + 4, format);
    frame.AddData(sizeof(sizes), sizes);
    frame.AddData(dataSize, voice->GetData());
    *out = static_cast<Buffer&&>(frame);
    return true;
}

bool MessageBuilder::IsDistantAIMetaMessage(const CommandBuffer* records, uint32_t& id) {
    if (!records) return false;
    const uint32_t position = records->GetReadPosition();
    if (position >= records->GetSize() || records->GetSize() - position < BINFrame::kMinAIRecord) return false;
    const uint8_t* p = records->GetBuffer().GetData() + position;
    const uint32_t target = BINFrame::ReadU32(p + 3);
    if (p[2] == kUserEvent) {
        // On entry id is the user to compare with: given 5, a target of 5 answers false and a
        // target of 9 sets id to 9.
        if (target == id) return false;
        id = target;
        return true;
    }
    if (p[2] == kSceneUsersEvent) {
        id = target;
        return true;
    }
    return false;
}

uint32_t MessageBuilder::GetEventName(const CommandBuffer* records, String& key, uint8_t& argumentCount) {
    uint32_t recordSize = 0;
    uint8_t type = 0;
    if (!PeekRecord(records, recordSize, type) || type != kUserEvent) return 0;
    const uint32_t position = records->GetReadPosition();
    const uint8_t* record = records->GetBuffer().GetData() + position;
    // Every read stays inside the record's declared bytes.
    if (recordSize < 11) return 0;
    // Both lengths count a terminating zero. Model "Door" (5) and handler "onOpen" (7) give
    // afterName = 16, the argument count at 16, the handler length at 18, its text at 22 and end =
    // 29; the key becomes "DooronOpen".
    const uint32_t nameLength = BINFrame::ReadU32(record + 7);
    if (nameLength == 0 || nameLength > recordSize - 11) return 0;
    const uint32_t afterName = 11 + nameLength;
    if (record[afterName - 1] != 0 || recordSize - afterName < 6) return 0;
    const uint32_t handlerLength = BINFrame::ReadU32(record + afterName + 2);
    if (handlerLength == 0 || handlerLength > recordSize - afterName - 6) return 0;
    const uint32_t end = afterName + 6 + handlerLength;
    if (record[end - 1] != 0) return 0;
    // The outputs change only after the last check, so a result of 0 leaves them as they were.
    key.Empty();
    key.AddData(nameLength - 1, reinterpret_cast<const char*>(record + 11));
    key.AddData(handlerLength - 1, reinterpret_cast<const char*>(record + afterName + 6));
    argumentCount = record[afterName];
    return position + end;
}

// The source's cursor stays, so a second call appends the same bytes again.
bool MessageBuilder::GetBINCommand(const CommandBuffer* source, CommandBuffer* destination) {
    if (!source) return false;
    if (!destination) return true;
    const uint32_t position = source->GetReadPosition();
    if (position >= source->GetSize()) return true;
    return destination->GetBuffer().AddData(source->GetSize() - position,
                                            source->GetBuffer().GetData() + position);
}

}  // namespace ClientCore
}  // namespace Tarvex
