// GraphicOptions: the player's graphics settings as the options manager keeps
// them: window and full-screen geometry, the levels the user chose and those the
// application imposes, the failsafe forcing flags, the clear colour and the
// display modes found at start-up. A plain record reached only through the
// OptionsManager's accessors, which apply the rules between the fields.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/GFXColor.h"
#include "Platform/Display/DisplayMode.h"

namespace Tarvex {
namespace ClientCore {

struct GraphicOptions {
    enum eRender : int32_t { kRenderSoftware = 0, kRenderFailsafe = 1, kRenderFull = 2 };
    enum eAA : int32_t { kAANotSet = 0, kAANone = 1, kAA2x = 2, kAA4x = 3 };
    // For the three below: 0 not set (the feature is used), 1 off.
    enum eShadow : int32_t { kShadowNotSet = 0, kShadowOff = 1 };
    enum ePostRE : int32_t { kPostRENotSet = 0, kPostREOff = 1 };
    enum eReflection : int32_t { kReflectionNotSet = 0, kReflectionOff = 1 };

    int16_t iPosX = 0;
    int16_t iPosY = 0;
    uint16_t iWidth = 0;
    uint16_t iHeight = 0;
    uint16_t iFullWidth = 0;   // 0: the current display mode's
    uint16_t iFullHeight = 0;  // 0: the current display mode's
    int32_t iViewportRotation = 0;  // quarter turns, 0 to 3
    bool bFullScreenState = false;
    bool bFullScreenAllowed = true;
    bool bForceFailsafe = false;
    bool bForceSoftRender = false;
    eRender eRenderLevel = kRenderFull;
    eAA eAALevel = kAANotSet;
    eShadow eShadowLevel = kShadowNotSet;
    ePostRE ePostRELevel = kPostRENotSet;
    eReflection eReflectLevel = kReflectionNotSet;
    int16_t iAppAALevel = kAANone;  // an eAA value, or -1: antialiasing off whatever the user chose
    eShadow eAppShadowLevel = kShadowNotSet;
    ePostRE eAppPostRELevel = kPostRENotSet;
    eReflection eAppReflectLevel = kReflectionNotSet;
    EngineCore::GFXColor oClearColor{0, 0, 0, 255};
    EngineCore::Array<Platform::DisplayMode> aDisplayModes;
    Platform::DisplayMode oCurrentDisplayMode;
};

}  // namespace ClientCore
}  // namespace Tarvex
