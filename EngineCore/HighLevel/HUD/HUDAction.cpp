// HUDAction's byte code: the builders, the argument readers, the value slots
// and the run-time values.
#include "EngineCore/HighLevel/HUD/HUDAction.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The kind an argument tag reads as in an argument list.
uint8_t HUDActionTagKind(uint8_t tag) {
    // Every integer width and the float become one number kind; the range test relies on those
    // tags being consecutive. A run-time tag is not resolved here, because its kind depends on the
    // value it names: CommandPeekKind deals with it first.
    switch (tag) {
        case HUDAction::kTagBoolean: return HUDAction::kArgumentBoolean;
        case HUDAction::kTagString: return HUDAction::kArgumentString;
        case HUDAction::kTagReference: return HUDAction::kArgumentHandle;
        default: return tag >= HUDAction::kTagInt8 && tag <= HUDAction::kTagFloat ? HUDAction::kArgumentNumber
                                                                                 : HUDAction::kArgumentNone;
    }
}

// Payload width of a tag; for a text, its length word.
uint32_t HUDActionTagWidth(uint8_t tag) {
    // The characters of a text are not counted, as their number is known only once the length word
    // has been read. Tags that carry nothing give 0, so a reader moves past the tag byte alone.
    switch (tag) {
        case HUDAction::kTagBoolean: case HUDAction::kTagInt8: case HUDAction::kTagUInt8:
        case HUDAction::kTagRuntime: return 1;
        case HUDAction::kTagInt16: case HUDAction::kTagUInt16: return 2;
        case HUDAction::kTagInt32: case HUDAction::kTagUInt32: case HUDAction::kTagFloat:
        case HUDAction::kTagString: return 4;
        case HUDAction::kTagReference: return 8;
        default: return 0;
    }
}

// The current game's default player, or null.
GamePlayer* HUDActionCurrentUser() {
    Game* game = Game::GetCurrent();
    return game ? game->GetDefaultPlayer() : nullptr;
}

// The reference carries the object's token instead of its address, so neither byte code nor slots
// hold a raw object pointer. A null object gives the empty reference.
HUDReference HUDActionObjectReference(const Object* object) {
    return object ? HUDReference(HUDReference::kObject, AIObjectTokens::GetToken(object)) : HUDReference();
}

}  // namespace

// ---- Builders ----

bool HUDAction::BeginCommand(uint8_t type) {
    // The command type is a bare byte without an argument tag, so a reader must be exactly at the
    // start of a command to understand it.
    oByteCode.Write(type);
    bCommandOpen = 1;
    return true;
}

// Arguments belong between BeginCommand and EndCommand. Bytes pushed outside that span would land
// where a reader expects the type of the next command.
bool HUDAction::CheckOpen() const {
    if (bCommandOpen) return true;
    Log::Message(Log::kScripting, "HUD : Trying to push an argument into a locked action...");
    return false;
}

bool HUDAction::PushBooleanArgument(bool value) {
    if (!CheckOpen()) return false;
    const uint8_t bytes[2] = {kTagBoolean, uint8_t(value ? 1 : 0)};
    oByteCode.GetBuffer().AddData(2, bytes);
    return true;
}

bool HUDAction::PushNumberArgument(float value) {
    if (!CheckOpen()) return false;
    // One tag byte and the four bytes of the float. The builders write every number this way; the
    // integer tags matter only to the readers.
    uint8_t bytes[5] = {kTagFloat};
    std::memcpy(bytes + 1, &value, 4);
    oByteCode.GetBuffer().AddData(5, bytes);
    return true;
}

bool HUDAction::PushStringArgument(const char* text) {
    if (!CheckOpen()) return false;
    oByteCode.Write(uint8_t(kTagString));
    // ReadRawArgument takes what follows the tag as a four-byte length that includes the closing
    // zero, then the characters. The text "ab" thus has length 3.
    oByteCode.Write_string(text);
    return true;
}

bool HUDAction::PushReferenceArgument(const HUDReference& reference) {
    if (!CheckOpen()) return false;
    uint8_t bytes[9] = {kTagReference};
    const uint64_t packed = reference.Pack();
    std::memcpy(bytes + 1, &packed, 8);
    oByteCode.GetBuffer().AddData(9, bytes);
    return true;
}

// Only the id is stored. The value is looked up when the command is read, so the same byte code
// can give a different result on each run.
bool HUDAction::PushCommandRuntimeArgument(uint8_t runtimeValue) {
    if (!CheckOpen()) return false;
    const uint8_t bytes[2] = {kTagRuntime, runtimeValue};
    oByteCode.GetBuffer().AddData(2, bytes);
    return true;
}

bool HUDAction::EndCommand() {
    // The command is locked before the marker is written, so later pushes are refused whatever the
    // write returns.
    bCommandOpen = 0;
    return oByteCode.Write(uint8_t(kTagEnd));
}

// ---- Starting and slots ----

void HUDAction::PrepareCall() {
    // Goes back to the first command and clears the timing state. The slots are left alone, so
    // call arguments and registers set beforehand are still there when the action runs.
    oByteCode.SetReadPosition(0);
    fElapsedTime = 0.0f;
    bWaiting = 0;
}

void HUDAction::ClearCallArguments() {
    // Only the kind is reset; the old bytes stay in the buffer until SetSlot empties it for the
    // next value.
    for (uint32_t i = 0; i < iCallArgumentCount && i < kSlotCount; ++i) aSlots[i].kind = kArgumentNone;
    iCallArgumentCount = 0;
}

bool HUDAction::AppendCallArgument(const Value& value) {
    // A value of no kind is accepted but takes up no slot, so later arguments move down: 5,
    // nothing, "a" fill slots 0 and 1.
    if (value.kind == kArgumentNone) return true;
    if (iCallArgumentCount >= kSlotCount) return false;
    if (!SetSlot(iCallArgumentCount, value)) return false;
    ++iCallArgumentCount;
    return true;
}

// The index must be below kSlotCount, which only the assert checks.
bool HUDAction::SetSlot(uint32_t index, const Value& value) {
    assert(index < kSlotCount);
    Slot& slot = aSlots[index];
    bool stored = false;
    // AddData appends, so the old value has to be emptied first or the new one would land behind
    // it.
    slot.oValue.SetDataSize(0);
    switch (value.kind) {
        case kArgumentBoolean: {
            const uint8_t b = value.boolean ? 1 : 0;
            stored = slot.oValue.AddData(1, &b);
            break;
        }
        case kArgumentNumber: stored = slot.oValue.AddData(4, &value.number); break;
        case kArgumentString: {
            const char* text = value.text ? value.text : "";
            // The closing zero is stored too, which lets GetSlot hand out the buffer as a C
            // string. A null text is kept as the empty one, a single zero byte.
            stored = slot.oValue.AddData(uint32_t(std::strlen(text)) + 1, text);
            break;
        }
        case kArgumentHandle: {
            const uint64_t packed = value.reference.Pack();
            stored = slot.oValue.AddData(8, &packed);
            break;
        }
        default: break;
    }
    // If the bytes could not be stored, the slot becomes empty, so it never claims a kind whose
    // data is missing. Storing a value of no kind is the normal way to empty a slot and counts as
    // success.
    slot.kind = stored ? value.kind : uint8_t(kArgumentNone);
    return stored || value.kind == kArgumentNone;
}

// An index out of range reads as an empty value. A returned text points into the slot's own buffer
// and is good only until that slot is written again.
HUDAction::Value HUDAction::GetSlot(uint32_t index) const {
    Value v;
    if (index >= kSlotCount) return v;
    const Slot& slot = aSlots[index];
    const uint8_t* data = slot.oValue.GetData();
    const uint32_t size = slot.oValue.GetSize();
    switch (slot.kind) {
        case kArgumentBoolean: v.boolean = size >= 1 && data[0] != 0; break;
        case kArgumentNumber: if (size >= 4) std::memcpy(&v.number, data, 4); break;
        case kArgumentString: v.text = size >= 1 ? reinterpret_cast<const char*>(data) : ""; break;
        case kArgumentHandle: {
            uint64_t packed = 0;
            if (size >= 8) std::memcpy(&packed, data, 8);
            v.reference = HUDReference::Unpack(packed);
            break;
        }
        default: return v;
    }
    v.kind = slot.kind;
    return v;
}

bool HUDAction::IsRunning() const {
    return pTree && pTree->IsActionRunning(this);
}

// ---- Readers ----

bool HUDAction::ReadBytes(void* out, uint32_t width) {
    const uint32_t size = oByteCode.GetSize();
    const uint32_t position = oByteCode.GetReadPosition();
    // The position is checked first because the unsigned subtraction would wrap if it were past
    // the end. With size 10 and position 8, a width of 2 fits and a width of 4 does not. A failed
    // read gives zeros and moves to the end, so loops that read on will stop.
    if (position > size || width > size - position) {
        std::memset(out, 0, width);
        oByteCode.SetReadPosition(size);
        return false;
    }
    std::memcpy(out, oByteCode.GetBuffer().GetData() + position, width);
    oByteCode.SetReadPosition(position + width);
    return true;
}

uint8_t HUDAction::ReadByte() {
    uint8_t b = 0;
    ReadBytes(&b, 1);
    return b;
}

bool HUDAction::IsAtCommandEnd() const {
    const uint32_t position = oByteCode.GetReadPosition();
    // The end of the byte code counts as the end of a command, so a missing marker cannot send a
    // loop past the data. The marker itself is not consumed.
    return position >= oByteCode.GetSize() || oByteCode.GetBuffer().GetData()[position] == kTagEnd;
}

uint8_t HUDAction::CommandPeekKind() {
    if (IsAtCommandEnd()) return kArgumentNone;
    const uint32_t position = oByteCode.GetReadPosition();
    const uint8_t tag = ReadByte();
    // A run-time argument takes its kind from the value it names at this moment, which means
    // reading the id byte as well. The position is put back afterwards, so the argument can still
    // be read in full.
    const uint8_t kind = tag == kTagRuntime ? EvalRuntime_Kind(ReadByte()) : HUDActionTagKind(tag);
    oByteCode.SetReadPosition(position);
    return kind;
}

HUDAction::Value HUDAction::CommandRead_Value() {
    Value v;
    // The kind must be known before reading, because each reader consumes the argument and
    // converts it to its own type. An empty run-time slot has no kind yet still occupies two
    // bytes, which the default case steps over.
    v.kind = CommandPeekKind();
    switch (v.kind) {
        case kArgumentBoolean: v.boolean = CommandRead_Boolean(); break;
        case kArgumentNumber: v.number = CommandRead_Number(); break;
        case kArgumentString: v.text = CommandRead_String(); break;
        case kArgumentHandle: v.reference = CommandRead_Reference(); break;
        default: CommandRead_Number(); break;  // steps over it
    }
    return v;
}

// The typed readers all go through here. One whole argument is consumed whatever type the caller
// wanted, so a mismatched read yields a default value but leaves the position at the next
// argument.
HUDAction::RawArgument HUDAction::ReadRawArgument() {
    RawArgument a;
    const uint8_t* data = oByteCode.GetBuffer().GetData();
    const uint32_t size = oByteCode.GetSize();
    uint32_t position = oByteCode.GetReadPosition();
    if (position >= size || data[position] == kTagEnd) return a;  // the marker stays for CommandSkipToEnd
    a.tag = data[position++];
    const uint32_t width = HUDActionTagWidth(a.tag);
    if (width > size - position) {  // a payload cut short: nothing, and the end
        oByteCode.SetReadPosition(size);
        return a;
    }
    const uint8_t* p = data + position;
    position += width;
    switch (a.tag) {
        case kTagBoolean: case kTagUInt8: a.number = p[0]; break;
        case kTagInt8: a.number = int8_t(p[0]); break;
        case kTagInt16: { int16_t v; std::memcpy(&v, p, 2); a.number = v; break; }
        case kTagUInt16: { uint16_t v; std::memcpy(&v, p, 2); a.number = v; break; }
        // A float holds whole numbers exactly only up to 16777216, so 16777217 reads as 16777216.
        case kTagInt32: { int32_t v; std::memcpy(&v, p, 4); a.number = float(v); break; }
        case kTagUInt32: { uint32_t v; std::memcpy(&v, p, 4); a.number = float(v); break; }
        case kTagFloat: std::memcpy(&a.number, p, 4); break;
        case kTagReference: {
            uint64_t v;
            std::memcpy(&v, p, 8);
            a.reference = HUDReference::Unpack(v);
            break;
        }
        case kTagRuntime:
            a.runtime = p[0];
            // Records that a run-time value was really consumed. CommandPeekKind reads its bytes
            // another way and leaves the flag as it is.
            bReadRuntime = 1;
            break;
        case kTagString: {
            uint32_t length;
            std::memcpy(&length, p, 4);
            // The position is already behind the length word here, so the length is compared with
            // the bytes that are left. A text that claims more ends the reading.
            if (length > size - position) {  // runs past the end
                position = size;
                break;
            }
            if (length == 0) {  // no bytes at all: the empty text
                a.text = "";
                break;
            }
            const char* text = reinterpret_cast<const char*>(data + position);
            // The position moves on before the closing zero is checked, so a rejected text is
            // still stepped over. An accepted text is used in place and points into the byte code.
            position += length;
            if (text[length - 1] == 0) a.text = text;  // else none: it has no zero
            break;
        }
        default: break;  // tags 0 and 12..254: no payload
    }
    oByteCode.SetReadPosition(position);
    return a;
}

float HUDAction::CommandRead_Number() {
    const RawArgument a = ReadRawArgument();
    if (a.tag == kTagRuntime) return EvalRuntime_Number(a.runtime);
    // A boolean reads as 0 or 1; a text or a reference reads as 0.
    return a.tag >= kTagBoolean && a.tag <= kTagFloat ? a.number : 0.0f;
}

bool HUDAction::CommandRead_Boolean() {
    const RawArgument a = ReadRawArgument();
    switch (a.tag) {
        case kTagBoolean: case kTagUInt8: case kTagUInt16: case kTagUInt32: return a.number != 0.0f;
        // A float must be above zero to be true, so -1.0 reads as false, while the unsigned tags
        // accept any value except 0.
        case kTagFloat: return a.number > 0.0f;
        case kTagRuntime: return EvalRuntime_Boolean(a.runtime);
        default: return false;  // signed integers read as false, as they always have
    }
}

const char* HUDAction::CommandRead_String() {
    const RawArgument a = ReadRawArgument();
    if (a.tag == kTagRuntime) return EvalRuntime_String(a.runtime);
    return a.text;
}

HUDReference HUDAction::CommandRead_Reference() {
    const RawArgument a = ReadRawArgument();
    if (a.tag == kTagRuntime) return EvalRuntime_Pointer(a.runtime);
    return a.reference;
}

// Drops the arguments a command did not read and consumes the marker, leaving the position at the
// next command's type byte. Each pass of the loop moves at least past one tag, so it ends even on
// unknown tags.
void HUDAction::CommandSkipToEnd() {
    while (!IsAtCommandEnd()) ReadRawArgument();
    ReadByte();
}

// ---- Run-time values ----

uint8_t HUDAction::EvalRuntime_Kind(uint8_t id) const {
    switch (id) {
        case kRuntimeValueLastClickedScreenPointX: case kRuntimeValueLastClickedScreenPointY:
        case kRuntimeValueCurrentCursorScreenPointX: case kRuntimeValueCurrentCursorScreenPointY:
            return kArgumentNumber;
        // These are handles even when there is no user or object at present; EvalRuntime_Pointer
        // then gives an empty reference.
        case kRuntimeValueCurrentUserMainObject: case kRuntimeValueCurrentUserMainCamera:
        case kRuntimeValueCurrentUser:
            return kArgumentHandle;
        default: {
            const int32_t slot = RuntimeSlot(id);
            return slot < 0 ? uint8_t(kArgumentNone) : aSlots[slot].kind;
        }
    }
}

// Call arguments and registers share one slot array, with the registers behind the arguments:
// register 2 is slot kCallArgumentCount + 2. Other ids give -1, which callers must test before
// indexing.
int32_t HUDAction::RuntimeSlot(uint8_t id) {
    if (id >= kRuntimeValueCallArgument0 && id <= kRuntimeValueCallArgument3) return id - kRuntimeValueCallArgument0;
    if (id >= kRuntimeValueRegister0 && id <= kRuntimeValueRegister3)
        return int32_t(kCallArgumentCount) + id - kRuntimeValueRegister0;
    return -1;
}

float HUDAction::EvalRuntime_Number(uint8_t id) const {
    if (pTree) {
        switch (id) {
            // The press position is multiplied by 1000 and the cursor position is passed on as it
            // is, so a press at x 0.25 reads as 250.
            case kRuntimeValueLastClickedScreenPointX: return pTree->GetButtonPressPosition(0).x * 1000.0f;
            case kRuntimeValueLastClickedScreenPointY: return pTree->GetButtonPressPosition(0).y * 1000.0f;
            case kRuntimeValueCurrentCursorScreenPointX: return pTree->GetCursorPosition().x;
            case kRuntimeValueCurrentCursorScreenPointY: return pTree->GetCursorPosition().y;
            default: break;
        }
    }
    // Without a tree the screen values arrive here too, belong to no slot and read as 0. GetSlot
    // fills only the field of the slot's own kind, so a slot holding a text gives the default
    // number.
    const int32_t slot = RuntimeSlot(id);
    return slot < 0 ? 0.0f : GetSlot(uint32_t(slot)).number;
}

bool HUDAction::EvalRuntime_Boolean(uint8_t id) const {
    // Only a slot holding a boolean can be true here. A number in a slot is not converted, unlike
    // a number written directly in the byte code.
    const int32_t slot = RuntimeSlot(id);
    return slot >= 0 && GetSlot(uint32_t(slot)).boolean;
}

const char* HUDAction::EvalRuntime_String(uint8_t id) const {
    const int32_t slot = RuntimeSlot(id);
    return slot < 0 ? nullptr : GetSlot(uint32_t(slot)).text;
}

HUDReference HUDAction::EvalRuntime_Pointer(uint8_t id) const {
    switch (id) {
        case kRuntimeValueCurrentUserMainObject: case kRuntimeValueCurrentUserMainCamera:
        case kRuntimeValueCurrentUser: {
            // The user is looked up on each read, so the handle follows a change of game, player
            // or main object while the action exists.
            const GamePlayer* user = HUDActionCurrentUser();
            if (!user) return HUDReference();
            // The id is raised by one, so user 0 is stored as 1 and not as zero. Code that turns
            // the reference back into a user has to take the one off again.
            if (id == kRuntimeValueCurrentUser) return HUDReference(HUDReference::kUser, uint64_t(user->GetID()) + 1);
            return HUDActionObjectReference(id == kRuntimeValueCurrentUserMainObject ? user->GetMainObject()
                                                                                     : user->GetMainCamera());
        }
        default: {
            const int32_t slot = RuntimeSlot(id);
            return slot < 0 ? HUDReference() : GetSlot(uint32_t(slot)).reference;
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
