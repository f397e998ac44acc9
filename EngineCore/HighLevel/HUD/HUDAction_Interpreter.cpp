// HUDAction's interpreter: runs the byte code from the read position until a
// command spans frames or the last one has run. Every command reads its
// arguments and steps to its end marker, whatever it finds, so malformed or
// truncated code still moves forward and ends.
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kHUDInterpreterPercent = 0.02f;
// Byte code durations are in milliseconds and the timed commands count in seconds: 1500 becomes
// 1.5.
constexpr float kHUDInterpreterMilliseconds = 0.001f;
// Volumes are written on a 0..255 scale: 51 becomes 0.2 and 255 becomes 1. Nothing here clamps
// larger values.
constexpr float kHUDInterpreterVolume = 1.0f / 255.0f;

}  // namespace

// Commands that complete run back to back within one call. One that yields ends the call, and its
// progress lives outside the byte code, in fElapsedTime or bWaiting. Time left over from a
// completed timed command is not carried on: the next one starts at 0 with the whole frameTime.
bool HUDAction::RunOneFrame(float frameTime, bool& finished) {
    const uint32_t size = oByteCode.GetSize();
    if (size == 0) {
        finished = true;
        return true;
    }
    finished = false;
    // A pass consumes at least the opcode byte, and an unknown opcode is stepped over like any
    // other, so the loop moves forward unless a command yields.
    while (oByteCode.GetReadPosition() < oByteCode.GetSize()) {
        const uint32_t opcodePosition = oByteCode.GetReadPosition();
        // On the timed command kept from the last frame the opcode is known:
        // the step need not touch the byte code at all.
        uint8_t opcode;
        if (KeepsTimedAt(opcodePosition)) {
            opcode = oTimed.iOpcode;
            // Leaves the position where ReadByte would have left it, because RunTimed finds the
            // command's start as the position minus one.
            oByteCode.SetReadPosition(opcodePosition + 1);
        } else {
            opcode = ReadByte();
        }
        if (!RunCommand(opcode, frameTime)) {
            // Back onto the opcode, so the next frame enters the same command again. The handler
            // has already moved past the end marker, and without this the rest of a sleep or an
            // interpolation would be lost.
            oByteCode.SetReadPosition(opcodePosition);
            return true;
        }
    }
    finished = true;
    fElapsedTime = 0.0f;
    oByteCode.SetReadPosition(0);
    return true;
}

HUDElement* HUDAction::ReadElement() { return ResolveElement(CommandRead_Reference()); }

// Looks the component up by identifier unless the tree has removed nothing since the last hit. Any
// removal changes the count and forces a new search, so the cached pointer is not used after its
// component may have gone. Without an owner tree the answer is null, so a component found here
// implies that pTree is set.
HUDElement* HUDAction::ResolveElement(const HUDReference& r) {
    if (!pTree || r.kind != HUDReference::kElement) return nullptr;
    if (r.id == iCachedElementID && pTree->GetElementRemovals() == iCachedElementRemovals) return pCachedElement;
    HUDElement* e = pTree->FindElement(r.id);
    if (!e) return nullptr;  // not kept: forged identifiers may be handed out later
    iCachedElementID = r.id;
    pCachedElement = e;
    iCachedElementRemovals = pTree->GetElementRemovals();
    return e;
}

// The four reads are separate statements because C++ does not fix the order in which function
// arguments are evaluated, and each read moves the position. ToByte keeps the low byte instead of
// clamping: 300 gives 44 and -1 gives 255.
GFXColor HUDAction::ReadColor() {
    const uint8_t r = ToByte(CommandRead_Number());
    const uint8_t g = ToByte(CommandRead_Number());
    const uint8_t b = ToByte(CommandRead_Number());
    const uint8_t a = ToByte(CommandRead_Number());
    return GFXColor(r, g, b, a);
}

// Handlers called from the first switch step over their own end marker, so they return directly;
// skipping a second time would swallow the command that follows. Cases of the second switch break
// out instead and share the skip at the bottom. False comes back only from a waiting call or an
// unfinished timed command.
bool HUDAction::RunCommand(uint8_t opcode, float frameTime) {
    HUDTree* tree = pTree;
    switch (opcode) {
        case kCommandTypeCallAction: return RunCallAction();
        case kCommandTypeSendEventToObject:
        case kCommandTypeSendEventToUser: RunSendEvent(opcode); return true;
        case kCommandTypeInterpolatePosition: case kCommandTypeInterpolateSize:
        case kCommandTypeInterpolateWidth: case kCommandTypeInterpolateHeight:
        case kCommandTypeInterpolateOpacity: case kCommandTypeInterpolateProgressValue:
        case kCommandTypeInterpolateBackgroundColor: case kCommandTypeInterpolateForegroundColor:
        case kCommandTypeInterpolateBorderColor: case kCommandTypeSleep:
            return RunTimed(opcode, frameTime);
        case kCommandTypeSetBackgroundImage: RunSetBackgroundImage(); return true;
        case kCommandTypeCopyEditTextToRegister: case kCommandTypeCopyTagToRegister:
        case kCommandTypeCopyCheckStateToRegister: case kCommandTypeCopyListItemTextToRegister:
        case kCommandTypeCopyListLastSelectedItemToRegister:
            RunRegisterCommand(opcode);
            return true;
        default: break;
    }
    switch (opcode) {
        case kCommandTypeSetVisible: case kCommandTypeSetActive: case kCommandTypeSetCheckState: {
            HUDElement* e = ReadElement();
            const bool value = CommandRead_Boolean();
            // A missing component leaves through break, not return, so the shared skip below still
            // reaches the end marker.
            if (!e) break;
            if (opcode == kCommandTypeSetVisible) e->SetVisible(value);
            else if (opcode == kCommandTypeSetActive) e->SetActive(value);
            else if (e->kType == HUDElement::kTypeCheck) e->CheckSetChecked(value);
            break;
        }
        case kCommandTypeSetFocus:
            // A reference that resolves to no component is passed on as null. Without a tree the
            // argument is not even read, and the skip below steps over it.
            if (tree) tree->SetFocusedElement(ReadElement());
            break;
        case kCommandTypeSetPosition: case kCommandTypeSetSize: {
            HUDElement* e = ReadElement();
            const float x = CommandRead_Number() * kHUDInterpreterPercent;
            const float y = CommandRead_Number() * kHUDInterpreterPercent;
            if (!e) break;
            // A position of 25 percent gives 0.5 - 1 = -0.5, whereas a size of 25 percent gives
            // 0.5.
            if (opcode == kCommandTypeSetPosition) e->vPosition = Vector2(x - 1.0f, y - 1.0f);
            else e->SetSize(Vector2(x, y));
            break;
        }
        case kCommandTypeSetWidth: case kCommandTypeSetHeight: {
            HUDElement* e = ReadElement();
            const float v = CommandRead_Number() * kHUDInterpreterPercent;
            if (!e) break;
            // The other axis is written back with its current value, so one command changes one
            // dimension.
            e->SetSize(opcode == kCommandTypeSetWidth ? Vector2(v, e->vSize.y) : Vector2(e->vSize.x, v));
            break;
        }
        case kCommandTypeSetOpacity: {
            HUDElement* e = ReadElement();
            // The low byte is taken without clamping, so 256 gives opacity 0, not 255.
            const uint8_t opacity = ToByte(CommandRead_Number());
            if (e) e->SetOpacity(opacity);
            break;
        }
        case kCommandTypeSetCursorVisible: {
            const bool visible = CommandRead_Boolean();
            if (tree) tree->SetCursorVisible(visible);
            break;
        }
        case kCommandTypeStartTimer: case kCommandTypePauseTimer: case kCommandTypeStopTimer: {
            HUDTimer* timer = tree ? tree->ResolveTimer(CommandRead_Reference()) : nullptr;
            if (!timer) break;
            if (opcode == kCommandTypeStartTimer) timer->Start();
            else if (opcode == kCommandTypePauseTimer) timer->Pause();
            else timer->Stop();
            break;
        }
        case kCommandTypeSetCursorPosition: {
            const float x = CommandRead_Number();
            const float y = CommandRead_Number();
            // Unlike component positions, the cursor coordinates are handed over as written, with
            // no percent scale.
            if (tree) tree->SetCursorPosition(Vector2(x, y));
            break;
        }
        case kCommandTypePlayMovie: case kCommandTypePauseMovie: case kCommandTypeStopMovie: {
            HUDElement* e = ReadElement();
            MOVMovie* movie = e ? e->pMovie : nullptr;
            if (!movie) break;
            if (opcode == kCommandTypePlayMovie) movie->Play();
            else if (opcode == kCommandTypePauseMovie) movie->Pause();
            else movie->Stop();
            break;
        }
        case kCommandTypeStopAction: {
            const HUDReference r = CommandRead_Reference();
            if (tree) tree->StopAction(tree->ResolveAction(r), true);
            break;
        }
        case kCommandTypePlaySound: {
            const int32_t index = ToInt(CommandRead_Number());
            const float volume = CommandRead_Number() * kHUDInterpreterVolume;
            // A negative index becomes 0, since a direct cast would turn -1 into 4294967295. NaN
            // is already 0 after ToInt.
            if (tree) tree->PlaySound(index < 0 ? 0u : uint32_t(index), volume);
            break;
        }
        case kCommandTypeSetBackgroundColor: case kCommandTypeSetForegroundColor:
        case kCommandTypeSetBorderColor: {
            HUDElement* e = ReadElement();
            const GFXColor color = ReadColor();
            if (e) *ColorOf(e, opcode) = color;
            break;
        }
        case kCommandTypeSetLabelText: case kCommandTypeSetButtonText: case kCommandTypeSetCheckText:
        case kCommandTypeSetEditText: {
            HUDElement* e = ReadElement();
            const char* text = CommandRead_String();
            if (!e) break;
            const uint8_t wanted = opcode == kCommandTypeSetLabelText    ? HUDElement::kTypeLabel
                                   : opcode == kCommandTypeSetButtonText ? HUDElement::kTypeButton
                                   : opcode == kCommandTypeSetCheckText  ? HUDElement::kTypeCheck
                                                                         : HUDElement::kTypeEdit;
            // The opcode must match the kind of component: a label text aimed at a button changes
            // nothing.
            if (e->kType != wanted) break;
            if (opcode == kCommandTypeSetEditText) e->EditSetText(String(text));
            else e->sText = String(text);
            break;
        }
        case kCommandTypeEnterModalMode: case kCommandTypeLeaveModalMode: {
            HUDElement* e = ReadElement();
            if (!e) break;
            // No test of tree is needed here, because ReadElement finds a component only when the
            // tree is set.
            if (opcode == kCommandTypeEnterModalMode) tree->EnterModalLoop(e);
            else tree->LeaveModalLoop(e);
            break;
        }
        case kCommandTypeMatchScreenSpaceCenter: case kCommandTypeMatchScreenSpaceBottomLeftCorner:
        case kCommandTypeMatchScreenSpaceTopLeftCorner: case kCommandTypeMatchScreenSpaceBottomRightCorner:
        case kCommandTypeMatchScreenSpaceTopRightCorner: case kCommandTypeMatchScreenSpaceWidth:
        case kCommandTypeMatchScreenSpaceHeight: {
            // The order of the arguments matters: the first component is adjusted and the second
            // one serves as the model.
            HUDElement* e = ReadElement();
            const HUDElement* other = ReadElement();
            if (!e || !other) break;
            switch (opcode) {
                case kCommandTypeMatchScreenSpaceCenter: e->MatchElementScreenSpaceCenter(other); break;
                case kCommandTypeMatchScreenSpaceBottomLeftCorner: e->MatchElementScreenSpaceBottomLeftCorner(other); break;
                case kCommandTypeMatchScreenSpaceTopLeftCorner: e->MatchElementScreenSpaceTopLeftCorner(other); break;
                case kCommandTypeMatchScreenSpaceBottomRightCorner: e->MatchElementScreenSpaceBottomRightCorner(other); break;
                case kCommandTypeMatchScreenSpaceTopRightCorner: e->MatchElementScreenSpaceTopRightCorner(other); break;
                case kCommandTypeMatchScreenSpaceWidth: e->MatchElementScreenSpaceWidth(other); break;
                default: e->MatchElementScreenSpaceHeight(other); break;
            }
            break;
        }
        default: break;  // no handler: stepped over to its end marker
    }
    CommandSkipToEnd();
    return true;
}

// Works in two phases told apart by bWaiting. The first visit fills the callee's slots and starts
// it. If the caller waits, RunOneFrame returns to this opcode on later frames, and those visits
// skip the arguments and just ask whether the callee still runs, so it is not started again.
bool HUDAction::RunCallAction() {
    HUDTree* tree = pTree;
    HUDAction* callee = tree ? tree->ResolveAction(CommandRead_Reference()) : nullptr;
    const bool wait = CommandRead_Boolean();
    if (!callee) {
        CommandSkipToEnd();
        // The callee may have been destroyed while this action waited for it. A flag left set
        // would make the next call command believe its own callee was already started, and skip
        // starting it.
        bWaiting = 0;
        return true;
    }
    if (!bWaiting) {
        callee->ClearCallArguments();
        while (!IsAtCommandEnd()) {
            const Value value = CommandRead_Value();
            // An action calling itself reads its own slots first; the copy is safe
            // because a slot's text is copied before the slot is rewritten elsewhere.
            callee->AppendCallArgument(value);
        }
        CommandSkipToEnd();
        tree->CallAction(callee);
        bWaiting = wait ? 1 : 0;
    } else {
        CommandSkipToEnd();
    }
    // Tested on the first visit too, so a callee that is not running right after the call lets the
    // caller go on within the same frame.
    if (wait && tree->IsActionRunning(callee)) return false;
    bWaiting = 0;
    return true;
}

void HUDAction::RunSendEvent(uint8_t opcode) {
    const HUDReference target = CommandRead_Reference();
    const char* model = CommandRead_String();
    const char* handler = CommandRead_String();
    Game* game = Game::GetCurrent();
    MessageManager* messages = game ? game->GetMessageManager() : nullptr;
    const void* resolved = nullptr;
    // User references count from 1: id 1 is player 0. The upper limit keeps the index within 32
    // bits; without it, 0x100000001 would be cut down to index 0 and reach the wrong player.
    if (game && opcode == kCommandTypeSendEventToObject && target.kind == HUDReference::kObject)
        resolved = AIObjectTokens::Resolve(uint32_t(target.id));
    else if (game && opcode == kCommandTypeSendEventToUser && target.kind == HUDReference::kUser &&
             target.id <= 0x100000000ull)
        resolved = game->GetPlayer(uint32_t(target.id - 1));
    // All checks come before the first push, so a refused event leaves no arguments behind in the
    // message manager. The action itself carries on with its next command.
    if (!messages || !resolved || !model || !handler) {
        Log::WarningF(Log::kScripting, "Could not send message to ai : \"%s\"", model ? model : "nil");
        CommandSkipToEnd();
        return;
    }
    // The handler name travels as the first message argument, ahead of the event's own.
    messages->PushMessageArgument(handler);
    while (!IsAtCommandEnd()) {
        const Value v = CommandRead_Value();
        // A none value pushes nothing, so what follows moves up: 1, none, 2 arrives as 1, 2. A
        // reference is passed as a boolean telling whether it is set, without resolving it.
        switch (v.kind) {
            case kArgumentNumber: messages->PushMessageArgument(v.number); break;
            case kArgumentBoolean: messages->PushMessageArgument(v.boolean); break;
            case kArgumentString: messages->PushMessageArgument(v.text); break;
            case kArgumentHandle: messages->PushMessageArgument(!v.reference.IsNone()); break;
            default: break;
        }
    }
    CommandSkipToEnd();
    const auto type = opcode == kCommandTypeSendEventToObject ? MessageManager::kAIMessageTypeObjectEvent
                                                              : MessageManager::kAIMessageTypeUserEvent;
    if (!messages->SendAIMessage(resolved, model, type))
        Log::WarningF(Log::kScripting, "Could not send message to ai : \"%s\"", model);
}

// Converts the arguments to the units the steps work in and moves past the end marker. The readers
// raise bReadRuntime when they meet a run-time value, so it has to be cleared before the first
// read.
bool HUDAction::DecodeTimed(uint8_t opcode, uint32_t start, TimedCommand& c) {
    bReadRuntime = 0;
    c.iOpcode = opcode;
    if (opcode == kCommandTypeSleep) {
        c.fDuration = CommandRead_Number() * kHUDInterpreterMilliseconds;
    } else {
        c.oElement = CommandRead_Reference();
        switch (opcode) {
            case kCommandTypeInterpolatePosition:
                c.fX = CommandRead_Number() * kHUDInterpreterPercent - 1.0f;
                c.fY = CommandRead_Number() * kHUDInterpreterPercent - 1.0f;
                break;
            case kCommandTypeInterpolateSize:
                c.fX = CommandRead_Number() * kHUDInterpreterPercent;
                c.fY = CommandRead_Number() * kHUDInterpreterPercent;
                break;
            case kCommandTypeInterpolateWidth: case kCommandTypeInterpolateHeight:
                // Both fields get the value because the steps read a width from fX and a height
                // from fY.
                c.fX = c.fY = CommandRead_Number() * kHUDInterpreterPercent;
                break;
            case kCommandTypeInterpolateOpacity: case kCommandTypeInterpolateProgressValue:
                // Reduced to 0..255 here so that the later casts of fX to a byte stay in range and
                // AtTarget can compare exactly.
                c.fX = float(ToByte(CommandRead_Number()));
                break;
            default: c.oColor = ReadColor(); break;
        }
        // A curve number outside 1..13 yields factor 0: the property stands still until the
        // duration has run out, then jumps to its target.
        c.iCurve = ToByte(CommandRead_Number());
        c.fDuration = CommandRead_Number() * kHUDInterpreterMilliseconds;
        // Step ends an interpolation when fDuration <= elapsed, which NaN fails, so the command
        // could hang. Sleep needs no such line: it goes on while fDuration > elapsed, which NaN
        // fails as well, ending it.
        if (!(c.fDuration == c.fDuration)) c.fDuration = 0.0f;  // a NaN duration completes at once
    }
    c.KeepScale();
    // Complete: the arguments end on the command's own end marker.
    const uint32_t end = oByteCode.GetReadPosition();
    // An open command may still receive arguments, surplus arguments mean the position is not at
    // the marker, and the size test demands a real marker byte instead of the end of the code.
    const bool complete = !bCommandOpen && IsAtCommandEnd() && end < oByteCode.GetSize();
    CommandSkipToEnd();
    c.iStart = start;
    c.iEnd = oByteCode.GetReadPosition();
    c.iClearCount = oByteCode.GetClearCount();
    return complete && !bReadRuntime;
}

// Entered once per frame while the command lasts. A kept command jumps straight to iEnd; otherwise
// it is decoded, and kept if DecodeTimed allows it.
bool HUDAction::RunTimed(uint8_t opcode, float frameTime) {
    const uint32_t start = oByteCode.GetReadPosition() - 1;  // the opcode was read
    TimedCommand decoded;
    const TimedCommand* command = &oTimed;
    if (KeepsTimedAt(start) && oTimed.iOpcode == opcode) {
        oByteCode.SetReadPosition(oTimed.iEnd);
    } else if (DecodeTimed(opcode, start, decoded)) {
        // command still points at oTimed, which now holds this copy.
        oTimed = decoded;
    } else {
        // Not kept, so the next frame decodes it again and picks up the current run-time values.
        // The earlier kept command stays untouched.
        command = &decoded;
    }
    // A component not found completes the command at once.
    HUDElement* e = opcode == kCommandTypeSleep ? nullptr : ResolveElement(command->oElement);
    // With a duration of 1 s and frames of 0.4 s, elapsed goes 0.4, 0.8, 1.0 and the linear
    // factors are 0.4, about 0.67 and 1. Completion is noticed on entry, so unless the target was
    // reached sooner, the fourth frame writes it exactly, resets the time and lets the next
    // command run.
    return command->Advance(e, fElapsedTime, frameTime);
}

// The steps alone may stop short: they accumulate rounding, and byte values are truncated, so
// going from 10 to 11 by a factor of 0.5 stays at 10. This final write makes the end value exact.
void HUDAction::TimedCommand::WriteTarget(HUDElement* e) const {
    switch (iOpcode) {
        case kCommandTypeInterpolatePosition: e->vPosition = Vector2(fX, fY); break;
        case kCommandTypeInterpolateSize: case kCommandTypeInterpolateWidth: case kCommandTypeInterpolateHeight: {
            Vector2 size = e->vSize;
            if (iOpcode != kCommandTypeInterpolateHeight) size.x = fX;
            if (iOpcode != kCommandTypeInterpolateWidth) size.y = fY;
            e->SetSize(size);
            break;
        }
        case kCommandTypeInterpolateOpacity: e->SetOpacity(uint8_t(fX)); break;
        case kCommandTypeInterpolateProgressValue: e->iProgressValue = uint8_t(fX); break;
        default: *ColorOf(e, iOpcode) = oColor; break;
    }
}

void HUDAction::RunSetBackgroundImage() {
    HUDElement* e = ReadElement();
    const char* name = CommandRead_String();
    // Done before the early returns, so each of them leaves the position at the next command. It
    // moves just the position; name stays readable.
    CommandSkipToEnd();
    if (!e) return;
    // No name or an empty one removes the image, whereas a name that cannot be loaded leaves the
    // present image in place.
    if (!name || !*name) {
        e->SetBackgroundImage(nullptr);
        return;
    }
    ResourceFactory* factory = Resource::GetFactory();
    if (!factory) return;
    Resource* resource = factory->GetPackResource(Resource::kTypeTexture, String(name));
    if (!resource) return;
    if (GFXTexture* texture = dynamic_cast<GFXTexture*>(resource)) e->SetBackgroundImage(texture);
    // Gives back the reference obtained from the factory, also when the resource turned out not to
    // be a texture.
    resource->Release();
}

// Copies one property of a component into a register slot. The text in v is borrowed from the
// component or the tree until SetSlot copies it.
void HUDAction::RunRegisterCommand(uint8_t opcode) {
    HUDElement* e = ReadElement();
    float item = 0.0f, column = 0.0f;
    if (opcode == kCommandTypeCopyListItemTextToRegister) {
        item = CommandRead_Number();
        column = CommandRead_Number();
    }
    // The low byte is taken before the range test, so 257 means register 1, while -1 becomes 255
    // and is refused.
    const uint32_t reg = ToByte(CommandRead_Number());
    CommandSkipToEnd();
    if (reg >= kRegisterCount) return;  // outside the four registers: nothing
    // Registers follow the call arguments in aSlots: register 2 is slot 6.
    const uint32_t slot = kCallArgumentCount + reg;
    Value v;
    if (e) {
        switch (opcode) {
            case kCommandTypeCopyEditTextToRegister:
                if (e->kType == HUDElement::kTypeEdit) {
                    v.kind = kArgumentString;
                    v.text = e->sText.GetBuffer();
                }
                break;
            case kCommandTypeCopyTagToRegister: {
                const char* tag = pTree->GetElementTag(e);
                v.kind = kArgumentString;
                v.text = tag ? tag : "";
                break;
            }
            case kCommandTypeCopyCheckStateToRegister:
                if (e->kType == HUDElement::kTypeCheck) {
                    v.kind = kArgumentBoolean;
                    v.boolean = e->CheckIsChecked();
                }
                break;
            case kCommandTypeCopyListItemTextToRegister:
                if (e->kType == HUDElement::kTypeList) {
                    const int32_t row = ToInt(item), col = ToInt(column);
                    v.kind = kArgumentString;
                    // A list answers an empty text for a row or column out of range, so the
                    // register then holds a string instead of being emptied. Fractions are cut
                    // off: row 2.9 reads row 2.
                    v.text = "";
                    if (row >= 0 && uint32_t(row) < e->aListItems.GetCount()) {
                        const HUDElement::ListItem& li = e->aListItems[uint32_t(row)];
                        if (col >= 0 && uint32_t(col) < li.aTexts.GetCount()) v.text = li.aTexts[uint32_t(col)].GetBuffer();
                    }
                }
                break;
            default:
                if (e->kType == HUDElement::kTypeList && e->ListGetSelectedItemCount() > 0) {
                    v.kind = kArgumentNumber;
                    // The last entry of the selection: with three items selected, entry 2 is read.
                    // Its value is stored as a number.
                    v.number = float(e->ListGetSelectedItemAt(e->ListGetSelectedItemCount() - 1));
                }
                break;
        }
    }
    // A missing component, one of the wrong kind, an empty selection or a failed copy all empty
    // the register, so a script does not go on reading the value of an earlier copy.
    if (v.kind == kArgumentNone || !SetSlot(slot, v)) EmptySlot(slot);
}

}  // namespace EngineCore
}  // namespace Tarvex
