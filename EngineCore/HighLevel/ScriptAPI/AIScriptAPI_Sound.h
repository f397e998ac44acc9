// AIScriptAPI_Sound: the script package "sound": plays, pauses, stops and
// tunes the sounds of an object's sound bank through its SoundController, and
// switches the controller's distance attenuation.
//
// Its 15 functions (the last a hidden alias) are rows of the static table in
// its source file, ending with a row of zeros; it has no constants. Rows act
// only on an object whose flag word has the sound controller bit (0x400) and
// fail silently otherwise; identifiers follow the unsigned rule and the
// controller refuses those outside its bank. Non-finite volumes, pitches,
// progress and attenuation values are refused with a warning. One static
// instance, oAIScriptAPI_Sound, lives for the whole run of the program; its
// functions run on the main thread, inside a game's AI call.
#pragma once

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

namespace Tarvex {
namespace EngineCore {

class AIScriptAPI_Sound : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "sound"; }
    uint32_t GetFunctionsCount() const override;
    uint32_t GetConstantsCount() const override;
    const ScriptAPIFunction* GetFunctionAt(uint32_t index) const override { return &aTheFunctions[index]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t index) const override { return &aTheConstants[index]; }

    static const ScriptAPIFunction aTheFunctions[];
    static const ScriptAPIConstant aTheConstants[];
};

extern AIScriptAPI_Sound oAIScriptAPI_Sound;

}  // namespace EngineCore
}  // namespace Tarvex
