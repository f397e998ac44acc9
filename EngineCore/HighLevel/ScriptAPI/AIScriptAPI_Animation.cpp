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

AnimController* AnimationController(lua_State* L) {
    const Object* object = H::ReadObject(L, 1);
    return object ? object->GetAnimController() : nullptr;
}

// The layer named by argument 2 (its low byte), null above 7.
const AnimationLayer* AnimationReadLayer(lua_State* L) {
    const AnimController* controller = AnimationController(L);
    return controller ? controller->GetLayer(H::ReadByte(L, 2)) : nullptr;
}

int AnimationChangeClip(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangeClip(H::ReadByte(L, 2), H::ReadUnsigned(L, 3));
    return 0;
}

// The Change operations taking a layer and one float or key frame.
template <void (AnimController::*Change)(uint8_t, float)>
int AnimationChangeFloat(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        (controller->*Change)(H::ReadByte(L, 2), H::ReadFloat(L, 3));
    return 0;
}

template <void (AnimController::*Change)(uint8_t, uint32_t)>
int AnimationChangeUnsigned(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        (controller->*Change)(H::ReadByte(L, 2), H::ReadUnsigned(L, 3));
    return 0;
}

int AnimationSetPlaybackMode(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackMode(H::ReadByte(L, 2), H::ReadByte(L, 3));
    return 0;
}

template <float AnimationLayer::*Member>
int AnimationGetFloat(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushNumber(L, layer ? double(layer->*Member) : 0.0);
}

// Key frames reach scripts through a 32-bit float.
template <uint32_t AnimationLayer::*Member>
int AnimationGetKeyFrame(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushNumber(L, layer ? double(float(layer->*Member)) : 0.0);
}

int AnimationGetPlaybackMode(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushNumber(L, layer ? double(layer->iMode) : 0.0);
}

// Also clears the layer's finished flag, so the controller plays it again.
int AnimationSetPlaybackCursor(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackCursor(H::ReadByte(L, 2), H::ReadFloat(L, 3));
    return 0;
}

int AnimationMatchPlaybackCursor(lua_State* L) {
    AnimController* controller = AnimationController(L);
    if (!controller) return 0;
    const uint8_t layer = H::ReadByte(L, 2);
    const AnimationLayer* other = controller->GetLayer(H::ReadByte(L, 3));
    if (other) controller->ChangePlaybackCursor(layer, other->fCursor);
    return 0;
}

// Its key is the CRC-32 of the name's bytes (0 for the empty name).
int AnimationSetObjectChannel(lua_State* L) {
    if (AnimController* controller = AnimationController(L)) controller->SetObjectChannel(String(H::ReadText(L, 2)));
    return 0;
}

// The bank's clip under the index (its low byte), or null.
const AnimClip* AnimationReadClip(lua_State* L) {
    const AnimController* controller = AnimationController(L);
    const AnimBank* bank = controller ? controller->GetAnimBank() : nullptr;
    return bank ? bank->GetClip(H::ReadByte(L, 2)) : nullptr;
}

int AnimationGetClipKeyFrameRangeMin(lua_State* L) {
    const AnimClip* clip = AnimationReadClip(L);
    return H::PushNumber(L, clip ? double(float(clip->iFirstKeyFrame)) : 0.0);
}

int AnimationGetClipKeyFrameRangeMax(lua_State* L) {
    const AnimClip* clip = AnimationReadClip(L);
    return H::PushNumber(L, clip ? double(float(clip->iLastKeyFrame)) : 0.0);
}

int AnimationSetPlaybackIgnoreNotAnimatedChannels(lua_State* L) {
    if (AnimController* controller = AnimationController(L))
        controller->ChangePlaybackIgnoreNotAnimatedChannels(H::ReadByte(L, 2), H::ReadBoolean(L, 3));
    return 0;
}

int AnimationGetPlaybackIgnoreNotAnimatedChannels(lua_State* L) {
    const AnimationLayer* layer = AnimationReadLayer(L);
    return H::PushBoolean(L, layer && (layer->iFlags & AnimController::kLayerFlagIgnoreNotAnimatedChannels));
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Animation::aTheFunctions[] = {
    {"changeClip", &AnimationChangeClip, "", "hObject, nBlendLayer, nClipIndex", "", 0},
    {"setPlaybackSpeed", &AnimationChangeFloat<&AnimController::ChangePlaybackSpeed>, "",
     "hObject, nBlendLayer, nSpeed", "", 0},
    {"getPlaybackSpeed", &AnimationGetFloat<&AnimationLayer::fSpeed>, "nSpeed", "hObject, nBlendLayer", "", 0},
    {"setPlaybackLevel", &AnimationChangeFloat<&AnimController::ChangePlaybackLevel>, "",
     "hObject, nBlendLayer, nLevel", "", 0},
    {"getPlaybackLevel", &AnimationGetFloat<&AnimationLayer::fLevel>, "nLevel", "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameBegin", &AnimationChangeUnsigned<&AnimController::ChangePlaybackKeyFrameBegin>, "",
     "hObject, nBlendLayer, nKeyFrame", "", 0},
    {"getPlaybackKeyFrameBegin", &AnimationGetKeyFrame<&AnimationLayer::iKeyFrameBegin>, "nKeyFrame",
     "hObject, nBlendLayer", "", 0},
    {"setPlaybackKeyFrameEnd", &AnimationChangeUnsigned<&AnimController::ChangePlaybackKeyFrameEnd>, "",
     "hObject, nBlendLayer, nKeyFrame", "", 0},
    {"getPlaybackKeyFrameEnd", &AnimationGetKeyFrame<&AnimationLayer::iKeyFrameEnd>, "nKeyFrame",
     "hObject, nBlendLayer", "", 0},
    {"setPlaybackMode", &AnimationSetPlaybackMode, "", "hObject, nBlendLayer, kMode", "", 0},
    {"getPlaybackMode", &AnimationGetPlaybackMode, "kMode", "hObject, nBlendLayer", "", 0},
    {"setPlaybackCursor", &AnimationSetPlaybackCursor, "", "hObject, nBlendLayer, nCursor", "", 0},
    {"getPlaybackCursor", &AnimationGetFloat<&AnimationLayer::fCursor>, "nValue", "hObject, nBlendLayer", "", 0},
    {"matchPlaybackCursor", &AnimationMatchPlaybackCursor, "", "hObject, nBlendLayer, nOtherBlendLayer", "", 0},
    {"setSkeletonScale", &AnimationChangeFloat<&AnimController::ChangeSkeletonScale>, "",
     "hObject, nBlendLayer, nScale", "", 0},
    {"setObjectChannel", &AnimationSetObjectChannel, "", "hObject, sChannel", "", 0},
    {"getClipKeyFrameRangeMin", &AnimationGetClipKeyFrameRangeMin, "nKeyFrame", "hObject, nClipIndex", "", 0},
    {"getClipKeyFrameRangeMax", &AnimationGetClipKeyFrameRangeMax, "nKeyFrame", "hObject, nClipIndex", "", 0},
    {"setPlaybackIgnoreNotAnimatedChannels", &AnimationSetPlaybackIgnoreNotAnimatedChannels, "",
     "hObject, nBlendLayer, bIgnore", "", 0},
    {"getPlaybackIgnoreNotAnimatedChannels", &AnimationGetPlaybackIgnoreNotAnimatedChannels, "bIgnore",
     "hObject, nBlendLayer", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Animation::aTheConstants[] = {
    {"kPlaybackModeOnce", ScriptAPIConstant::kKindNumber, {0.0f}, 0},
    {"kPlaybackModeOnceReversed", ScriptAPIConstant::kKindNumber, {1.0f}, 0},
    {"kPlaybackModeLoop", ScriptAPIConstant::kKindNumber, {2.0f}, 0},
    {"kPlaybackModeLoopReversed", ScriptAPIConstant::kKindNumber, {3.0f}, 0},
    {"kPlaybackModeLoopMirrored", ScriptAPIConstant::kKindNumber, {4.0f}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Animation::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Animation::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Animation oAIScriptAPI_Animation;

}  // namespace EngineCore
}  // namespace Tarvex
