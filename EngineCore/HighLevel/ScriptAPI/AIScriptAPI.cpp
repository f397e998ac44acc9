/*
 * Builds the list of script packages that the engine offers to AI scripts. Each package is a
 * global object declared in its own header, and the constructor gathers their addresses in one
 * array and hands them to RegisterPackage of the base class, one after another. The order of the
 * array is thus the order of registration. A constructor returns no result, so whether
 * registration went through is learned afterwards from IsComplete, which compares the number of
 * registered packages with kPackageCount.
 */
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Animation.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Input.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Log.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"

namespace Tarvex {
namespace EngineCore {

AIScriptAPI::AIScriptAPI() {
    // Only addresses are stored, so nothing is copied and the packages stay the globals they are.
    // A new package needs its header above, an entry here and a higher kPackageCount.
    ScriptAPIPackage* const packages[] = {
        &oAIScriptAPI_AI,
        &oAIScriptAPI_Animation,
        &oAIScriptAPI_Application,
        &oAIScriptAPI_Camera,
        &oAIScriptAPI_Cache,
        &oAIScriptAPI_Debug,
        &oAIScriptAPI_Dynamics,
        &oAIScriptAPI_Group,
        &oAIScriptAPI_HashTable,
        &oAIScriptAPI_HUD,
        &oAIScriptAPI_Input,
        &oAIScriptAPI_Light,
        &oAIScriptAPI_Log,
        &oAIScriptAPI_Math,
        &oAIScriptAPI_Microphone,
        &oAIScriptAPI_Music,
        &oAIScriptAPI_Navigation,
        &oAIScriptAPI_Network,
        &oAIScriptAPI_Object,
        &oAIScriptAPI_PixelMap,
        &oAIScriptAPI_Scene,
        &oAIScriptAPI_Sensor,
        &oAIScriptAPI_Server,
        &oAIScriptAPI_Session,
        &oAIScriptAPI_Sfx,
        &oAIScriptAPI_Shape,
        &oAIScriptAPI_Sound,
        &oAIScriptAPI_String,
        &oAIScriptAPI_System,
        &oAIScriptAPI_Table,
        &oAIScriptAPI_User,
        &oAIScriptAPI_XML,
    };
    // Catches at compile time an entry added or dropped without changing kPackageCount. Otherwise
    // IsComplete would compare against the wrong number: with 33 entries and a count of 32, a full
    // registration would look incomplete.
    static_assert(sizeof(packages) / sizeof(packages[0]) == kPackageCount, "one entry per package");
    // The loop does not stop at a package that fails to register; the later ones are still tried.
    for (ScriptAPIPackage* package : packages) RegisterPackage(package);
}

}  // namespace EngineCore
}  // namespace Tarvex
