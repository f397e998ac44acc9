// The "animation" package: an object's animation controller, its eight blend
// layers and its object channel. An object without a controller fails like a
// failed handle; layers above 7 are ignored, as the controller ignores them.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Animation.h"

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;
using AnimationLayer = AnimController::Layer;

// A handle that resolves to no object and an object without a controller both end as null here, so
// a caller needs only one test. Setters then change nothing, and getters push 0 or false.
AnimController* AnimationController(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object ? object->GetAnimController() : nullptr;
}

// The layer named by argument 2 (its low byte), null above 7.
const AnimationLayer* AnimationReadLayer(lua_State* L) {
    // Reads go through a const controller, so a getter can look at a layer but has to use a Change
    // operation to alter one. By the low-byte rule 257 names layer 1, while 8 gives null.
    const AnimController* controller = AnimationController(L);
    return controller ? controller->GetLayer(H::ReadByte(L, 2)) : nullptr;
}

// The layer is cut to a byte but the clip index is passed on as a full unsigned number, unlike the
// clip range getters below, which read only its low byte.
int animation_changeClip(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangeClip(H::ReadByte(L, 2), H::ReadUnsigned(L, 3));
    // The returned count tells Lua how many results were pushed; the setters push none, so a
    // script gets no sign that a controller was missing.
    return 0;
}

// The Change operations taking a layer and one float or key frame.
template <void (AnimController::*Change)(uint8_t, float)>
int AnimationChangeFloat(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        (controller->*Change)(H::ReadByte(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// The operation is a template argument, not a run-time one, so each instantiation is a plain
// function of the lua_State. This twin of the float version exists because key frames are whole
// numbers and must not pass through a float on their way in.
template <void (AnimController::*Change)(uint8_t, uint32_t)>
int AnimationChangeUnsigned(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        (controller->*Change)(H::ReadByte(L, 2), H::ReadUnsigned(L, 3));
    return 0;
}

// The mode is read as a byte, so it has its own function instead of using the templates above.
// Scripts pass one of the kPlaybackMode constants, 0 to 4; this function does not check the range.
int animation_setPlaybackMode(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackMode(H::ReadByte(L, 2), H::ReadByte(L, 3));
    return 0;
}

// The member pointer picks which float of the layer is returned. A missing layer reads as 0, which
// a script cannot tell from a layer whose value really is 0.
template <float AnimationLayer::*Member>
int AnimationGetFloat(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushNumber(L, layer ? double(layer->*Member) : 0.0);
}

// Key frames reach scripts through a 32-bit float.
template <uint32_t AnimationLayer::*Member>
int AnimationGetKeyFrame(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    // A 32-bit float holds whole numbers exactly up to 16777216; key frame 16777217 would reach
    // the script as 16777216.
    return H::PushNumber(L, layer ? double(float(layer->*Member)) : 0.0);
}

// The number compares directly with the kPlaybackMode constants. Without a layer the answer is 0,
// the same value as kPlaybackModeOnce.
int animation_getPlaybackMode(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushNumber(L, layer ? double(layer->iMode) : 0.0);
}

// Also clears the layer's finished flag, so the controller plays it again.
int animation_setPlaybackCursor(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackCursor(H::ReadByte(L, 2), H::ReadFloat(L, 3));
    return 0;
}

// Argument 2 is the layer that changes and argument 3 the one it copies. The cursor is set through
// ChangePlaybackCursor, so the changed layer is treated just as if a script had called
// setPlaybackCursor with the other layer's value.
int animation_matchPlaybackCursor(lua_State* L) {
    AnimController* controller = AnimationController(L);
    if (!controller) return 0;
    const uint8_t layer = H::ReadByte(L, 2);
    const AnimationLayer* other = controller->GetLayer(H::ReadByte(L, 3));
    // A source layer above 7 leaves the target's cursor where it was, instead of sending it to 0.
    if (other) controller->ChangePlaybackCursor(layer, other->fCursor);
    return 0;
}

// Its key is the CRC-32 of the name's bytes (0 for the empty name).
int animation_setObjectChannel(lua_State* L) {
    if (AnimController* controller = AnimationController(L)) controller->SetObjectChannel(String(H::ReadText(L, 2)));
    return 0;
}

// The bank's clip under the index (its low byte), or null.
const AnimClip* AnimationReadClip(lua_State* L) {
    // Three links must hold before a clip is found: the controller, its bank, and a clip under the
    // index. If one is missing the result is null, and both range getters then push 0.
    const AnimController* controller = AnimationController(L);
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    return bank ? bank->GetClip(H::ReadByte(L, 2)) : nullptr;
}

// The key frame takes the same route through a 32-bit float as the layers' key frames, so a range
// bound and a playback key frame of equal value compare equal in a script.
int animation_getClipKeyFrameRangeMin(lua_State* L) {
    const AnimClip* clip = AnimationReadClip(L);
    return H::PushNumber(L, clip ? double(float(clip->iFirstKeyFrame)) : 0.0);
}

// Without a clip both bounds are 0, which is also what a clip holding just key frame 0 gives.
int animation_getClipKeyFrameRangeMax(lua_State* L) {
    const AnimClip* clip = AnimationReadClip(L);
    return H::PushNumber(L, clip ? double(float(clip->iLastKeyFrame)) : 0.0);
}

// The switch belongs to one layer, not to the whole controller, so a script that blends several
// layers sets it for each of them.
int animation_setPlaybackIgnoreNotAnimatedChannels(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackIgnoreNotAnimatedChannels(H::ReadByte(L, 2), H::ReadBoolean(L, 3));
    return 0;
}

int animation_getPlaybackIgnoreNotAnimatedChannels(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    // The layer is tested first, so the flags are not read through a null pointer; without a layer
    // the script gets false, not nil.
    return H::PushBoolean(L, layer && (layer->iFlags & AnimController::kLayerFlagIgnoreNotAnimatedChannels));
}

// The wrappers from here on bind a script function to one controller operation or one layer field.
// Reading arguments and handling null stay in the templates, so a change there reaches all the
// wrappers built on them.
int animation_setPlaybackSpeed(lua_State* L) { return AnimationChangeFloat<&AnimController::ChangePlaybackSpeed>(L); }
int animation_getPlaybackSpeed(lua_State* L) { return AnimationGetFloat<&AnimationLayer::fSpeed>(L); }
int animation_setPlaybackLevel(lua_State* L) { return AnimationChangeFloat<&AnimController::ChangePlaybackLevel>(L); }
int animation_getPlaybackLevel(lua_State* L) { return AnimationGetFloat<&AnimationLayer::fLevel>(L); }
int animation_setPlaybackKeyFrameBegin(lua_State* L) {
    return AnimationChangeUnsigned<&AnimController::ChangePlaybackKeyFrameBegin>(L);
}
int animation_getPlaybackKeyFrameBegin(lua_State* L) {
    return AnimationGetKeyFrame<&AnimationLayer::iKeyFrameBegin>(L);
}
int animation_setPlaybackKeyFrameEnd(lua_State* L) {
    return AnimationChangeUnsigned<&AnimController::ChangePlaybackKeyFrameEnd>(L);
}
int animation_getPlaybackKeyFrameEnd(lua_State* L) { return AnimationGetKeyFrame<&AnimationLayer::iKeyFrameEnd>(L); }
int animation_getPlaybackCursor(lua_State* L) { return AnimationGetFloat<&AnimationLayer::fCursor>(L); }
// The scale is given per blend layer, like speed and level, although its name speaks of the
// skeleton.
int animation_setSkeletonScale(lua_State* L) { return AnimationChangeFloat<&AnimController::ChangeSkeletonScale>(L); }

}  // namespace

// A row holds the script's name for the function, the function itself, its results, its parameters
// and a description, which is left empty here. New rows go before the closing row of nulls, since
// the count leaves out just the last row.
const ScriptAPIFunction AIScriptAPI_Animation::aTheFunctions[] = {
    {"changeClip", &animation_changeClip, "", "hObject, nBlendLayer, nClipIndex", "", 0},
    {"setPlaybackSpeed", &animation_setPlaybackSpeed, "", "hObject, nBlendLayer, nSpeed", "", 0},
    {"getPlaybackSpeed", &animation_getPlaybackSpeed, "nSpeed", "hObject, nBlendLayer", "", 0},
    {"setPlaybackLevel", &animation_setPlaybackLevel, "", "hObject, nBlendLayer, nLevel", "", 0},
    {"getPlaybackLevel", &animation_getPlaybackLevel, "nLevel", "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameBegin", &animation_setPlaybackKeyFrameBegin, "", "hObject, nBlendLayer, nKeyFrame", "", 0},
    {"getPlaybackKeyFrameBegin", &animation_getPlaybackKeyFrameBegin, "nKeyFrame", "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameEnd", &animation_setPlaybackKeyFrameEnd, "", "hObject, nBlendLayer, nKeyFrame", "", 0},
    {"getPlaybackKeyFrameEnd", &animation_getPlaybackKeyFrameEnd, "nKeyFrame", "hObject, nBlendLayer", "", 0},
    {"setPlaybackMode", &animation_setPlaybackMode, "", "hObject, nBlendLayer, kMode", "", 0},
    {"getPlaybackMode", &animation_getPlaybackMode, "kMode", "hObject, nBlendLayer", "", 0},
    {"setPlaybackCursor", &animation_setPlaybackCursor, "", "hObject, nBlendLayer, nCursor", "", 0},
    {"getPlaybackCursor", &animation_getPlaybackCursor, "nValue", "hObject, nBlendLayer", "", 0},
    {"matchPlaybackCursor", &animation_matchPlaybackCursor, "", "hObject, nBlendLayer, nOtherBlendLayer", "", 0},
    {"setSkeletonScale", &animation_setSkeletonScale, "", "hObject, nBlendLayer, nScale", "", 0},
    {"setObjectChannel", &animation_setObjectChannel, "", "hObject, sChannel", "", 0},
    {"getClipKeyFrameRangeMin", &animation_getClipKeyFrameRangeMin, "nKeyFrame", "hObject, nClipIndex", "", 0},
    {"getClipKeyFrameRangeMax", &animation_getClipKeyFrameRangeMax, "nKeyFrame", "hObject, nClipIndex", "", 0},
    {"setPlaybackIgnoreNotAnimatedChannels", &animation_setPlaybackIgnoreNotAnimatedChannels, "",
     "hObject, nBlendLayer, bIgnore", "", 0},
    {"getPlaybackIgnoreNotAnimatedChannels", &animation_getPlaybackIgnoreNotAnimatedChannels, "bIgnore",
     "hObject, nBlendLayer", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// These are the numbers that setPlaybackMode reads and getPlaybackMode returns, so they must stay
// in step with the modes the controller knows.
const ScriptAPIConstant AIScriptAPI_Animation::aTheConstants[] = {
    {"kPlaybackModeOnce", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kPlaybackModeOnceReversed", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kPlaybackModeLoop", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kPlaybackModeLoopReversed", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kPlaybackModeLoopMirrored", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

// The count comes from the table's size, so adding a row needs no other edit: 21 rows less the
// closing one give 20. sizeof needs the array's bound, so this must stay below the table's
// definition.
uint32_t AIScriptAPI_Animation::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// Six rows less the closing one give the five playback modes.
uint32_t AIScriptAPI_Animation::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Animation oAIScriptAPI_Animation;

}  // namespace EngineCore
}  // namespace Tarvex
