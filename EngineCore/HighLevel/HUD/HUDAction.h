// HUDAction: a list of HUD commands owned by one HUD tree, held as byte code,
// with four call-argument and four register value slots. The tree creates and
// destroys it; builders append commands to the byte code and the tree's frame
// step runs it a step per frame (RunOneFrame, the interpreter).
//
// Byte code: per command an opcode byte, arguments (a tag byte and its
// payload) and the end marker 0xFF, little-endian, unaligned. References are
// 8-byte packed HUDReferences (the code never leaves the process), resolved
// through the owner tree at each use, so a destroyed object reads as none.
//
// Promises: a new action has empty byte code read from position 0, eight empty
// slots, no elapsed time, no open command and no owner until the tree sets it.
// Every read stays inside the used bytes: a read at or past the end yields 0,
// false or none and leaves the position at the end, so any byte string runs
// to completion. Destruction frees the byte code and the slots; the owner is
// not released. Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDReference.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"

namespace Tarvex {
namespace EngineCore {

class HUDTree;

class HUDAction {
public:
    static constexpr HUDReference::Kind kReferenceKind = HUDReference::kAction;
    // Kinds of a value slot and of a pushed argument.
    enum ArgumentType : uint8_t { kArgumentNone = 0, kArgumentBoolean = 1, kArgumentNumber = 2,
                                  kArgumentString = 3, kArgumentHandle = 4 };
    // Argument tags of the byte code.
    enum Tag : uint8_t { kTagNone = 0, kTagBoolean = 1, kTagInt8 = 2, kTagUInt8 = 3, kTagInt16 = 4,
                         kTagUInt16 = 5, kTagInt32 = 6, kTagUInt32 = 7, kTagFloat = 8, kTagString = 9,
                         kTagReference = 10, kTagRuntime = 11, kTagEnd = 255 };
    enum CommandType : uint8_t {
        kCommandTypeSetViewMode = 1, kCommandTypeCallAction = 2, kCommandTypeSendEventToObject = 3,
        kCommandTypeSetVisible = 4, kCommandTypeSetActive = 5, kCommandTypeSetFocus = 6,
        kCommandTypeSetPosition = 7, kCommandTypeSetSize = 8, kCommandTypeSetOpacity = 9,
        kCommandTypeInterpolatePosition = 10, kCommandTypeInterpolateSize = 11,
        kCommandTypeInterpolateOpacity = 12, kCommandTypeSleep = 13, kCommandTypeSetCursorVisible = 14,
        kCommandTypeStartTimer = 15, kCommandTypePauseTimer = 16, kCommandTypeStopTimer = 17,
        kCommandTypeSetCursorPosition = 18, kCommandTypePlayMovie = 19, kCommandTypePauseMovie = 20,
        kCommandTypeStopMovie = 21, kCommandTypeInterpolateProgressValue = 22,
        kCommandTypeSendEventToUser = 23, kCommandTypeStopAction = 24, kCommandTypePlaySound = 25,
        kCommandTypeSetBackgroundColor = 26, kCommandTypeSetForegroundColor = 27,
        kCommandTypeSetBorderColor = 28, kCommandTypeSetLabelText = 29, kCommandTypeSetBackgroundImage = 30,
        kCommandTypeInterpolateBackgroundColor = 31, kCommandTypeInterpolateForegroundColor = 32,
        kCommandTypeInterpolateBorderColor = 33, kCommandTypeSetButtonText = 34, kCommandTypeSetEditText = 35,
        kCommandTypeEnterModalMode = 36, kCommandTypeLeaveModalMode = 37, kCommandTypeSetCheckText = 38,
        kCommandTypeSetCheckState = 39, kCommandTypeMatchScreenSpaceCenter = 40,
        kCommandTypeMatchScreenSpaceBottomLeftCorner = 41, kCommandTypeMatchScreenSpaceTopLeftCorner = 42,
        kCommandTypeMatchScreenSpaceBottomRightCorner = 43, kCommandTypeMatchScreenSpaceTopRightCorner = 44,
        kCommandTypeInterpolateWidth = 45, kCommandTypeInterpolateHeight = 46, kCommandTypeSetWidth = 47,
        kCommandTypeSetHeight = 48, kCommandTypeMatchScreenSpaceWidth = 49, kCommandTypeMatchScreenSpaceHeight = 50,
        kCommandTypeCopyEditTextToRegister = 51, kCommandTypeCopyTagToRegister = 52,
        kCommandTypeCopyCheckStateToRegister = 53, kCommandTypeCopyListItemTextToRegister = 54,
        kCommandTypeCopyListLastSelectedItemToRegister = 55,
    };
    enum RuntimeValue : uint8_t {
        kRuntimeValueLastClickedZoneObject = 1, kRuntimeValueLastClickedZoneID = 2,
        kRuntimeValueLastClickedScreenPointX = 3, kRuntimeValueLastClickedScreenPointY = 4,
        kRuntimeValueCurrentUserMainObject = 5, kRuntimeValueCurrentUserMainCamera = 6,
        kRuntimeValueCallArgument0 = 7, kRuntimeValueCallArgument3 = 10,
        kRuntimeValueCurrentCursorScreenPointX = 11, kRuntimeValueCurrentCursorScreenPointY = 12,
        kRuntimeValueCurrentUser = 13, kRuntimeValueRegister0 = 14, kRuntimeValueRegister3 = 17,
    };
    enum InterpolatorType : uint8_t { kInterpolatorTypeLinear = 1, kInterpolatorTypePower2 = 2,
                                      kInterpolatorTypeRoot2 = 5, kInterpolatorTypeSpring1 = 8,
                                      kInterpolatorTypeSpring6 = 13 };
    static constexpr uint32_t kCallArgumentCount = 4;
    static constexpr uint32_t kRegisterCount = 4;
    static constexpr uint32_t kSlotCount = kCallArgumentCount + kRegisterCount;

    // One value slot: its kind and the value's bytes (a boolean byte, a float,
    // a text with its zero, or a packed reference).
    struct Slot {
        uint8_t kind = kArgumentNone;
        Buffer oValue;
    };
    // A value on its way into a slot or out of an argument list. `text` is
    // borrowed: it lives as long as the byte code or slot it came from.
    struct Value {
        uint8_t kind = kArgumentNone;
        bool boolean = false;
        float number = 0.0f;
        const char* text = nullptr;
        HUDReference reference;
    };

    explicit HUDAction(uint64_t id) : iID(id) {}
    HUDAction(const HUDAction&) = delete;
    HUDAction& operator=(const HUDAction&) = delete;

    // The identifier, unique in the process and never reused.
    uint64_t GetID() const { return iID; }
    HUDTree* GetTree() const { return pTree; }

    // ---- Builders (HUDAction.cpp) ----
    // Appends the opcode and opens the command for arguments (always true).
    bool BeginCommand(uint8_t type);
    // Each push appends one argument to the open command; into a locked action
    // it logs a message (category 5), appends nothing and answers false.
    bool PushBooleanArgument(bool value);
    bool PushNumberArgument(float value);
    bool PushStringArgument(const char* text);  // null: the empty text
    bool PushReferenceArgument(const HUDReference& reference);
    bool PushCommandRuntimeArgument(uint8_t runtimeValue);
    // Appends the end marker and locks the action; false when it did not fit.
    bool EndCommand();
    bool CheckValidity() const { return true; }
    bool IsCommandOpen() const { return bCommandOpen != 0; }

    // ---- Starting ----
    // Back to the first command: read position, elapsed time and waiting flag.
    void PrepareCall();
    // Whether the owner tree holds the action in its running list.
    bool IsRunning() const;
    // Empties the call arguments the last caller filled.
    void ClearCallArguments();
    // Stores a value in the next slot: call arguments 0..3, then registers
    // 0..3; past the eighth the value is dropped (false). A none value fills
    // no slot (true). Texts are copied.
    bool AppendCallArgument(const Value& value);
    uint32_t GetCallArgumentCount() const { return iCallArgumentCount; }
    // Writes a slot (call arguments 0..3, registers 4..7); false when memory runs out.
    bool SetSlot(uint32_t index, const Value& value);
    void EmptySlot(uint32_t index) { aSlots[index].kind = kArgumentNone; }
    // The slot's value; the text points into the slot.
    Value GetSlot(uint32_t index) const;

    // ---- Readers (HUDAction.cpp): each consumes one argument ----
    float CommandRead_Number();
    bool CommandRead_Boolean();
    // Null for none; points into the byte code (a text stored with the length 0
    // is the empty text, which holds no byte there).
    const char* CommandRead_String();
    HUDReference CommandRead_Reference();
    // The kind of the next argument without consuming it; none at the end marker.
    uint8_t CommandPeekKind();
    // Reads the next argument by its own kind.
    Value CommandRead_Value();
    // Steps over the arguments left and the end marker.
    void CommandSkipToEnd();
    bool IsAtCommandEnd() const;
    // Run-time values; `id` is the identifier byte.
    float EvalRuntime_Number(uint8_t id) const;
    bool EvalRuntime_Boolean(uint8_t id) const;
    const char* EvalRuntime_String(uint8_t id) const;
    HUDReference EvalRuntime_Pointer(uint8_t id) const;
    uint8_t EvalRuntime_Kind(uint8_t id) const;

    // ---- Running (HUDAction_Interpreter.cpp) ----
    // Runs the commands from the read position until one spans frames or the
    // last has run (`finished`, with the position back at 0). Always true.
    bool RunOneFrame(float frameTime, bool& finished);
    // The share of the remaining distance to cover from t0 to t1 of a timed
    // command of duration d along curve `kind` (0 for unknown kinds).
    static float ComputeDeltaFactor(uint32_t kind, float t0, float t1, float d);
    // Durations closer to 0 than this take no scale (the curve runs at 0), and
    // a curve's remaining share closer to 0 moves nothing.
    static constexpr float kCurveEpsilon = 0.000001f;
    // ComputeDeltaFactor of the linear curve (kind 1) from the times already
    // scaled by 1 / d: the same arithmetic, without the call.
    static float LinearDeltaFactor(float u0, float u1) {
        const float denominator = 1.0f - u0;
        return std::fabs(denominator) >= kCurveEpsilon ? (u1 - u0) / denominator : 0.0f;
    }

    CommandBuffer oByteCode;         // commands; its read position is the program counter
    float fElapsedTime = 0.0f;       // of the timed command being run
    uint8_t bWaiting = 0;            // a call command waits for the action it started
    uint8_t bCommandOpen = 0;        // between BeginCommand and EndCommand
    uint8_t iCallArgumentCount = 0;  // slots the last caller filled
    uint32_t iLastPass = 0;          // the tree's pass that last stepped it

private:
    friend class HUDTree;
    friend class HUDRunningSteps;
    // One argument as stored: its tag and payload, nothing converted.
    struct RawArgument {
        uint8_t tag = kTagNone;
        uint8_t runtime = 0;
        float number = 0.0f;
        const char* text = nullptr;
        HUDReference reference;
    };
    // A timed command's arguments, decoded. While an action stays on one
    // command for many frames, the decoded copy is reused instead of reading
    // the byte code again: only for complete commands (the builders only
    // append, so a command with its end marker never changes) whose arguments
    // are all constants (a run-time value may differ from frame to frame).
    struct TimedCommand {
        uint32_t iStart = UINT32_MAX;  // position of the opcode; UINT32_MAX: none kept
        uint32_t iEnd = 0;             // position after the end marker
        uint32_t iClearCount = 0;      // the byte code's, when decoded: a later clear drops it
        uint8_t iOpcode = 0;
        uint8_t iCurve = 0;
        uint8_t bScaled = 0;           // |fDuration| is at least kCurveEpsilon
        float fX = 0.0f, fY = 0.0f;    // target position, size, width, height, opacity or progress
        float fDuration = 0.0f;        // seconds; NaN read as 0 for interpolations
        float fScale = 0.0f;           // 1 / fDuration when bScaled: one division per command, not per frame
        GFXColor oColor;               // target colour
        HUDReference oElement;

        // One frame of the command on component `e` (none for Sleep), which
        // the action has run for `elapsed` seconds: moves the property by the
        // curve's factor, or writes the exact target and answers true once the
        // duration has run out or the property is there. A missing component
        // completes at once. `elapsed` is the action's and is kept up to date.
        bool Advance(HUDElement* e, float& elapsed, float frameTime) const {
            const float t1 = NextTime(elapsed, frameTime);
            return Step(e, elapsed, t1, Factor(elapsed, t1));
        }
        // Advance's parts: the frame's end time and the curve's factor (both
        // pure), then the step, which ignores them when the command completes.
        float NextTime(float elapsed, float frameTime) const { return MinOf(elapsed + frameTime, fDuration); }
        float Factor(float elapsed, float t1) const {
            if (iOpcode == kCommandTypeSleep) return 0.0f;
            // The linear curve, the usual one, inline with the kept scale.
            if (iCurve == 1) return LinearDeltaFactor(bScaled ? elapsed * fScale : 0.0f, bScaled ? t1 * fScale : 0.0f);
            return ComputeDeltaFactor(iCurve, elapsed, t1, fDuration);
        }
        // Sets bScaled and fScale from fDuration (after every change to it).
        void KeepScale() {
            bScaled = std::fabs(fDuration) >= kCurveEpsilon ? 1 : 0;
            fScale = bScaled ? 1.0f / fDuration : 0.0f;
        }
        inline bool Step(HUDElement* e, float& elapsed, float t1, float f) const;
        // Whether the property is at its target.
        inline bool AtTarget(const HUDElement* e) const;
        // Moves the property by `f` of the way to its target.
        inline void MoveBy(HUDElement* e, float f) const;
        // Writes the exact target (the last step; out of line, it runs once).
        void WriteTarget(HUDElement* e) const;
    };
    // Float to integer within the 32-bit range, NaN giving 0; the low byte of it.
    static int32_t ToInt(float v) {
        if (__builtin_expect(std::fabs(v) < 2147483647.0f, 1)) return int32_t(v);  // the usual case; NaN fails it
        if (!(v == v)) return 0;
        return v > 0.0f ? INT32_MAX : INT32_MIN;
    }
    static uint8_t ToByte(float v) { return uint8_t(uint32_t(ToInt(v)) & 0xFFu); }
    // std::fmin's answer (a NaN operand gives the other one), without the call.
    static float MinOf(float a, float b) {
        if (a != a) return b;
        if (b != b) return a;
        return b < a ? b : a;
    }
    static uint8_t LerpByte(uint8_t current, uint8_t target, float factor) {
        return ToByte((float(target) - float(current)) * factor + float(current));
    }
    static GFXColor LerpColor(GFXColor c, GFXColor t, float f) {
        return GFXColor(LerpByte(c.GetRed(), t.GetRed(), f), LerpByte(c.GetGreen(), t.GetGreen(), f),
                        LerpByte(c.GetBlue(), t.GetBlue(), f), LerpByte(c.GetAlpha(), t.GetAlpha(), f));
    }
    // The colour a Set*Color or Interpolate*Color opcode writes.
    static GFXColor* ColorOf(HUDElement* e, uint8_t opcode) {
        switch (opcode) {
            case kCommandTypeSetBackgroundColor:
            case kCommandTypeInterpolateBackgroundColor: return &e->oBackgroundColor;
            case kCommandTypeSetForegroundColor:
            case kCommandTypeInterpolateForegroundColor: return &e->oForegroundColor;
            default: return &e->oBorderColor;
        }
    }
    bool CheckOpen() const;
    RawArgument ReadRawArgument();
    // Whether the kept timed command starts at `position` of the current byte code.
    bool KeepsTimedAt(uint32_t position) const {
        return position == oTimed.iStart && oByteCode.GetClearCount() == oTimed.iClearCount;
    }
    // Reads the timed command whose opcode is at `start` into `command`;
    // answers whether it may be kept for the next frames.
    bool DecodeTimed(uint8_t opcode, uint32_t start, TimedCommand& command);
    // The component a reference names, through the one-entry cache.
    HUDElement* ResolveElement(const HUDReference& r);
    // The slot a run-time value names, or -1.
    static int32_t RuntimeSlot(uint8_t id);
    // Raw reads at the read position; past the end: 0 and the position at the end.
    bool ReadBytes(void* out, uint32_t width);
    uint8_t ReadByte();
    // Runs one command; false when it yields.
    bool RunCommand(uint8_t opcode, float frameTime);
    bool RunCallAction();
    void RunSendEvent(uint8_t opcode);
    bool RunTimed(uint8_t opcode, float frameTime);
    void RunSetBackgroundImage();
    void RunRegisterCommand(uint8_t opcode);
    HUDElement* ReadElement();
    GFXColor ReadColor();

    HUDTree* pTree = nullptr;
    uint64_t iID;
    // The last component resolved and the tree's removal count then: a timed
    // command resolves the same one every frame, and this skips the search.
    uint64_t iCachedElementID = 0;
    HUDElement* pCachedElement = nullptr;
    uint32_t iCachedElementRemovals = 0;
    TimedCommand oTimed;
    uint8_t bReadRuntime = 0;  // set when an argument read was a run-time value

public:
    // Last: the frame step reads only the members above, which then share the
    // object's first cache lines.
    Slot aSlots[kSlotCount];  // call arguments 0..3, then registers 0..3
};

inline bool HUDAction::TimedCommand::Step(HUDElement* e, float& elapsed, float t1, float f) const {
    if (iOpcode == kCommandTypeSleep) {
        if (fDuration > elapsed) {
            elapsed = t1;
            return false;
        }
        elapsed = 0.0f;
        return true;
    }
    if (!e || fDuration <= elapsed || AtTarget(e)) {
        elapsed = 0.0f;
        if (e) WriteTarget(e);
        return true;
    }
    elapsed = t1;
    MoveBy(e, f);
    return false;
}

inline bool HUDAction::TimedCommand::AtTarget(const HUDElement* e) const {
    switch (iOpcode) {
        case kCommandTypeInterpolatePosition: return e->vPosition.x == fX && e->vPosition.y == fY;
        case kCommandTypeInterpolateSize: return e->vSize.x == fX && e->vSize.y == fY;
        case kCommandTypeInterpolateWidth: return e->vSize.x == fX;
        case kCommandTypeInterpolateHeight: return e->vSize.y == fY;
        case kCommandTypeInterpolateOpacity: return e->iOpacity == uint8_t(fX);
        case kCommandTypeInterpolateProgressValue: return e->iProgressValue == uint8_t(fX);
        default: return *ColorOf(const_cast<HUDElement*>(e), iOpcode) == oColor;
    }
}

// The members are read where they are used, after the curve's call, rather
// than kept in registers across it.
inline void HUDAction::TimedCommand::MoveBy(HUDElement* e, float f) const {
    switch (iOpcode) {
        case kCommandTypeInterpolatePosition:
            e->vPosition = Vector2(e->vPosition.x + f * (fX - e->vPosition.x),
                                   e->vPosition.y + f * (fY - e->vPosition.y));
            break;
        case kCommandTypeInterpolateSize: case kCommandTypeInterpolateWidth: case kCommandTypeInterpolateHeight: {
            Vector2 size = e->vSize;
            if (iOpcode != kCommandTypeInterpolateHeight) size.x = size.x + f * (fX - size.x);
            if (iOpcode != kCommandTypeInterpolateWidth) size.y = size.y + f * (fY - size.y);
            e->SetSize(size);
            break;
        }
        case kCommandTypeInterpolateOpacity: e->SetOpacity(LerpByte(e->iOpacity, uint8_t(fX), f)); break;
        case kCommandTypeInterpolateProgressValue:
            e->iProgressValue = LerpByte(e->iProgressValue, uint8_t(fX), f);
            break;
        default: {
            GFXColor* color = ColorOf(e, iOpcode);
            *color = LerpColor(*color, oColor, f);
            break;
        }
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
