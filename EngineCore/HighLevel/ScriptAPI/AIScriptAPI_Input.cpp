// The "input" package: what scripts switch on the input device (pad rumble
// and sensors, multi-touch, the virtual mouse) and the binding of raw input
// events to AI models through the current user's HUD.
//
// Every call but bindEvent acts only for a local user given as argument 1.
// The device keeps four pads: higher indices are dropped here, so the device
// never sees them.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Input.h"

#include <cmath>

#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelInputDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The kernel's input device when argument 1 is a local user, else null.
KernelInputDevice* DeviceForUser(lua_State* L) {
    const GamePlayer* user = H::ReadUser(L, 1);
    if (!user || !user->IsLocal()) return nullptr;
    // The user serves only as a gate and is not passed on: every local user reaches the same
    // device object. Callers must take a null result as "do nothing" or as their failure answer.
    return Kernel::GetInstance()->GetInputDevice();
}

// The pad index of argument 2 (truncated to a byte); false beyond the last pad.
bool ReadJoypad(lua_State* L, uint8_t& joypad) {
    // Written even when the answer is false, so callers must test the answer before they use the
    // index.
    joypad = H::ReadByte(L, 2);
    return joypad < KernelInputDevice::kJoypadCount;
}

int input_setJoypadVibrationsMagnitude(lua_State* L) {
    KernelInputDevice* device = DeviceForUser(L);
    uint8_t joypad = 0;
    // The device is tested first, so argument 2 is read only for a local user. Either failure
    // leaves the pads as they were, and the script gets no value that tells it so.
    if (!device || !ReadJoypad(L, joypad)) return 0;
    // NaN would otherwise fall to the low clamp: full reverse rumble.
    const float m = H::ReadFloat(L, 3);
    // Limits the magnitude to -1 to 1: 2.5 becomes 1, -3 becomes -1 and 0.4 stays. Infinities fall
    // to the nearest limit, but NaN has no nearest limit and is turned into 0 before the
    // comparisons.
    const float magnitude = std::isnan(m) ? 0.0f : (m <= -1.0f ? -1.0f : (m > 1.0f ? 1.0f : m));
    device->SetForceFeedbackMagnitude(joypad, magnitude);
    return 0;
}

int input_getJoypadType(lua_State* L) {
    KernelInputDevice* device = DeviceForUser(L);
    uint8_t joypad = 0;
    // 0 is also the value of kJoypadTypeNone, so a remote user or a pad index out of range reads
    // to the script as a pad of no type, never as nil.
    if (!device || !ReadJoypad(L, joypad)) return H::PushNumber(L, 0.0);
    return H::PushNumber(L, device->GetJoypadType(joypad));
}

// A pad's sensor switch: argument 2 the pad, 3 on or off.
template <void (KernelInputDevice::*Switch)(uint8_t, bool)>
int SwitchJoypadSensors(lua_State* L) {
    KernelInputDevice* device = DeviceForUser(L);
    uint8_t joypad = 0;
    // The switch is a template argument, so both sensor rows share this test of user and pad, and
    // a new one needs only a wrapper naming its device method. Argument 3 is read only once the
    // first two have passed.
    if (device && ReadJoypad(L, joypad)) (device->*Switch)(joypad, H::ReadBoolean(L, 3));
    return 0;
}

// A handling switch: switching on answers what the device says, switching
// off always succeeds; false without a local user.
template <bool (KernelInputDevice::*Enable)(), void (KernelInputDevice::*Disable)()>
int SwitchHandling(lua_State* L) {
    KernelInputDevice* device = DeviceForUser(L);
    if (!device) return H::PushFalse(L);
    // The device may refuse to switch on, and its answer goes to the script unchanged. A false
    // therefore means either no local user or a refusal, and the script cannot tell which.
    if (H::ReadBoolean(L, 2)) return H::PushBoolean(L, (device->*Enable)());
    (device->*Disable)();
    // The disabling method returns nothing, so there is no answer to pass on and true is fixed.
    return H::PushBoolean(L, true);
}

int input_enableJoypadMotionSensors(lua_State* L) {
    return SwitchJoypadSensors<&KernelInputDevice::EnableJoypadMotionSensors>(L);
}

int input_enableJoypadIRMotionSensors(lua_State* L) {
    return SwitchJoypadSensors<&KernelInputDevice::EnableJoypadIRMotionSensors>(L);
}

int input_enableMultiTouch(lua_State* L) {
    // The enabling method comes first. The two template parameters have different return types,
    // bool and void, so a swapped pair does not compile; pairing the methods of two different
    // features would, so check the names.
    return SwitchHandling<&KernelInputDevice::EnableMultiTouchHandling, &KernelInputDevice::DisableMultiTouchHandling>(L);
}

int input_enableVirtualMouse(lua_State* L) {
    return SwitchHandling<&KernelInputDevice::EnableVirtualMouseHandling,
                          &KernelInputDevice::DisableVirtualMouseHandling>(L);
}

int input_setVirtualMousePosition(lua_State* L) {
    KernelInputDevice* device = DeviceForUser(L);
    const float x = H::ReadFloat(L, 2), y = H::ReadFloat(L, 3);
    // A non-finite cursor would reach the HUD's hit testing and picking ray.
    if (!device || !std::isfinite(x) || !std::isfinite(y)) return 0;
    // The coordinates go on as the script gave them, with no percent conversion like that of the
    // "hud" cursor rows and no clamping. When either one is not finite neither is used, so the
    // position never changes by halves.
    device->SetVirtualMousePos(Vector2(x, y));
    return 0;
}

int input_setVirtualMouseButtonDown(lua_State* L) {
    // Each call sets one button to one state and nothing here lets it go again: a script that
    // presses a button must call once more with false in argument 3.
    if (KernelInputDevice* device = DeviceForUser(L))
        device->SetVirtualMouseButtonState(H::ReadByte(L, 2), H::ReadBoolean(L, 3));
    return 0;
}

int input_bindEvent(lua_State* L) {
    // The type goes in the top byte of the binding's key and the filter in
    // the low 24 bits: wider values would turn into another binding.
    const uint32_t type = H::ReadUnsigned(L, 2), filter = H::ReadUnsigned(L, 3);
    // The largest values that pass are 255 and 16777215. Moved up 24 bits, a type of 256 would
    // lose its only set bit and become type 0, while a filter of 16777216 would spill into the
    // type's lowest bit.
    if (type > 0xFFu || filter > 0xFFFFFFu) {
        // The range is tested before the tree is looked up, so a bad value is reported even when
        // the current user has no tree to bind in.
        H::WarnF(__func__, "event type %u or filter %u out of range: nothing bound", type, filter);
        return 0;
    }
    // The binding lives in the current user's tree whatever argument 1 names.
    if (HUDTree* tree = ScriptAPIHUDHandles::GetCurrentUserTree())
        tree->ForwardInputEvent(type, filter, H::ReadUnsigned(L, 4), String(H::ReadText(L, 5)));
    // The script gets no result in any case, so it cannot learn from this call whether a tree was
    // there to take the binding.
    return 0;
}

}  // namespace

// The third and fourth columns list results and arguments as text. The functions read their
// arguments by position, so nJoypad in second place is index 2 in the code; keep text and indices
// in step. bindEvent is the one row here whose last field is 1, as it is for the event type and
// current user constants below.
const ScriptAPIFunction AIScriptAPI_Input::aTheFunctions[] = {
    {"setJoypadVibrationsMagnitude", &input_setJoypadVibrationsMagnitude, "", "hUser, nJoypad, nMagnitude", "", 0},
    {"getJoypadType", &input_getJoypadType, "kType", "hUser, nJoypad", "", 0},
    {"enableJoypadMotionSensors", &input_enableJoypadMotionSensors, "", "hUser, nJoypad, bEnable", "", 0},
    {"enableJoypadIRMotionSensors", &input_enableJoypadIRMotionSensors, "", "hUser, nJoypad, bEnable", "", 0},
    {"enableMultiTouch", &input_enableMultiTouch, "bOK", "hUser, bEnable", "", 0},
    {"enableVirtualMouse", &input_enableVirtualMouse, "bOK", "hUser, bEnable", "", 0},
    {"setVirtualMousePosition", &input_setVirtualMousePosition, "", "hUser, x, y", "", 0},
    {"setVirtualMouseButtonDown", &input_setVirtualMouseButtonDown, "", "hUser, nButton, bDown", "", 0},
    {"bindEvent", &input_bindEvent, "", "hUser, kEventType, kEventFilter, kDstObjectOrUser, sDstAIModel", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Fills in the number kind and converts the value to float. Whole numbers this small are held
// exactly by a float, so scripts can compare them for equality.
#define TVX_INPUT_CONSTANT(name, value, flag) {name, ScriptAPIConstant::kKindNumber, {float(value)}, flag}

// Numbers repeat between the groups: 1 is at once kJoypadTypeStandard, kJoypadButtonWiimoteB,
// kEventTypeOnMouseButtonDown and kKeyB. A value has meaning only within its group, so a new
// constant must be unique there and not in the whole table. The event types run from 0 to 8
// without 3 and fit the one byte that bindEvent accepts.
const ScriptAPIConstant AIScriptAPI_Input::aTheConstants[] = {
    TVX_INPUT_CONSTANT("kJoypadTypeNone", 0, 0),
    TVX_INPUT_CONSTANT("kJoypadTypeStandard", 1, 0),
    TVX_INPUT_CONSTANT("kJoypadTypeWiimote", 2, 0),
    TVX_INPUT_CONSTANT("kJoypadTypeIPhone", 3, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteA", 0, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteB", 1, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteOne", 2, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteTwo", 3, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteMinus", 4, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteHome", 5, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimotePlus", 6, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteUp", 7, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteDown", 8, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteLeft", 9, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteRight", 10, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteZ", 11, 0),
    TVX_INPUT_CONSTANT("kJoypadButtonWiimoteC", 12, 0),
    TVX_INPUT_CONSTANT("kEventTypeOnMouseMove", 0, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnMouseButtonDown", 1, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnMouseButtonUp", 2, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnKeyboardKeyDown", 4, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnKeyboardKeyUp", 5, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnJoypadStickMove", 6, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnJoypadButtonDown", 7, 1),
    TVX_INPUT_CONSTANT("kEventTypeOnJoypadButtonUp", 8, 1),
    TVX_INPUT_CONSTANT("kCurrentUserMainCamera", 0, 1),
    TVX_INPUT_CONSTANT("kCurrentUserMainObject", 1, 1),
    TVX_INPUT_CONSTANT("kCurrentUser", 255, 1),
    TVX_INPUT_CONSTANT("kKeyUp", 30, 0),
    TVX_INPUT_CONSTANT("kKeyDown", 31, 0),
    TVX_INPUT_CONSTANT("kKeyRight", 32, 0),
    TVX_INPUT_CONSTANT("kKeyLeft", 33, 0),
    TVX_INPUT_CONSTANT("kKeySpace", 36, 0),
    TVX_INPUT_CONSTANT("kKeyReturn", 35, 0),
    TVX_INPUT_CONSTANT("kKeyEscape", 34, 0),
    TVX_INPUT_CONSTANT("kKeyTab", 43, 0),
    TVX_INPUT_CONSTANT("kKeyLControl", 26, 0),
    TVX_INPUT_CONSTANT("kKeyRControl", 27, 0),
    TVX_INPUT_CONSTANT("kKeyLShift", 28, 0),
    TVX_INPUT_CONSTANT("kKeyRShift", 29, 0),
    TVX_INPUT_CONSTANT("kKeyLAlt", 112, 0),
    TVX_INPUT_CONSTANT("kKeyRAlt", 113, 0),
    TVX_INPUT_CONSTANT("kKeyPageUp", 37, 0),
    TVX_INPUT_CONSTANT("kKeyPageDown", 38, 0),
    TVX_INPUT_CONSTANT("kKeyHome", 39, 0),
    TVX_INPUT_CONSTANT("kKeyEnd", 40, 0),
    TVX_INPUT_CONSTANT("kKeyInsert", 41, 0),
    TVX_INPUT_CONSTANT("kKeyDelete", 42, 0),
    TVX_INPUT_CONSTANT("kKeyBackspace", 76, 0),
    TVX_INPUT_CONSTANT("kKeyA", 0, 0),
    TVX_INPUT_CONSTANT("kKeyB", 1, 0),
    TVX_INPUT_CONSTANT("kKeyC", 2, 0),
    TVX_INPUT_CONSTANT("kKeyD", 3, 0),
    TVX_INPUT_CONSTANT("kKeyE", 4, 0),
    TVX_INPUT_CONSTANT("kKeyF", 5, 0),
    TVX_INPUT_CONSTANT("kKeyG", 6, 0),
    TVX_INPUT_CONSTANT("kKeyH", 7, 0),
    TVX_INPUT_CONSTANT("kKeyI", 8, 0),
    TVX_INPUT_CONSTANT("kKeyJ", 9, 0),
    TVX_INPUT_CONSTANT("kKeyK", 10, 0),
    TVX_INPUT_CONSTANT("kKeyL", 11, 0),
    TVX_INPUT_CONSTANT("kKeyM", 12, 0),
    TVX_INPUT_CONSTANT("kKeyN", 13, 0),
    TVX_INPUT_CONSTANT("kKeyO", 14, 0),
    TVX_INPUT_CONSTANT("kKeyP", 15, 0),
    TVX_INPUT_CONSTANT("kKeyQ", 16, 0),
    TVX_INPUT_CONSTANT("kKeyR", 17, 0),
    TVX_INPUT_CONSTANT("kKeyS", 18, 0),
    TVX_INPUT_CONSTANT("kKeyT", 19, 0),
    TVX_INPUT_CONSTANT("kKeyU", 20, 0),
    TVX_INPUT_CONSTANT("kKeyV", 21, 0),
    TVX_INPUT_CONSTANT("kKeyW", 22, 0),
    TVX_INPUT_CONSTANT("kKeyX", 23, 0),
    TVX_INPUT_CONSTANT("kKeyY", 24, 0),
    TVX_INPUT_CONSTANT("kKeyZ", 25, 0),
    TVX_INPUT_CONSTANT("kKeyF1", 44, 0),
    TVX_INPUT_CONSTANT("kKeyF2", 45, 0),
    TVX_INPUT_CONSTANT("kKeyF3", 46, 0),
    TVX_INPUT_CONSTANT("kKeyF4", 47, 0),
    TVX_INPUT_CONSTANT("kKeyF5", 48, 0),
    TVX_INPUT_CONSTANT("kKeyF6", 49, 0),
    TVX_INPUT_CONSTANT("kKeyF7", 50, 0),
    TVX_INPUT_CONSTANT("kKeyF8", 51, 0),
    TVX_INPUT_CONSTANT("kKeyF9", 52, 0),
    TVX_INPUT_CONSTANT("kKeyF10", 53, 0),
    TVX_INPUT_CONSTANT("kKeyF11", 54, 0),
    TVX_INPUT_CONSTANT("kKeyF12", 55, 0),
    TVX_INPUT_CONSTANT("kKey0", 56, 0),
    TVX_INPUT_CONSTANT("kKey1", 57, 0),
    TVX_INPUT_CONSTANT("kKey2", 58, 0),
    TVX_INPUT_CONSTANT("kKey3", 59, 0),
    TVX_INPUT_CONSTANT("kKey4", 60, 0),
    TVX_INPUT_CONSTANT("kKey5", 61, 0),
    TVX_INPUT_CONSTANT("kKey6", 62, 0),
    TVX_INPUT_CONSTANT("kKey7", 63, 0),
    TVX_INPUT_CONSTANT("kKey8", 64, 0),
    TVX_INPUT_CONSTANT("kKey9", 65, 0),
    {nullptr, 0, {0.0f}, 0},
};

#undef TVX_INPUT_CONSTANT

uint32_t AIScriptAPI_Input::GetFunctionsCount() const {
    // Nine functions and the end row make ten rows, so the result is 9. A second end row, or none,
    // would make this count wrong.
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Input::GetConstantsCount() const {
    // Follows the table by itself when constants are added before the end row; no number needs
    // updating.
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Input oAIScriptAPI_Input;

}  // namespace EngineCore
}  // namespace Tarvex
