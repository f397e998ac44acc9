// tvqinspect: loads an engine file the way the engine does and prints what it
// loaded as JSON, so that world and resource files can be inspected and
// checked outside a game.
//
//   tvqinspect [-e] [-s] [-v] KIND WORKPATH NAME
//   tvqinspect [-e] [-v] -p PACK KIND NAME
//
// KIND is "scene" (WORKPATH/[folder/]Scenes/NAME.scn), "model"
// (WORKPATH/[folder/]Models/NAME.mdo), "game" (WORKPATH/Games/NAME.gam),
// "environment" (a saved player environment, WORKPATH/[folder/]NAME.qvs),
// "network" (a network configuration document, WORKPATH/[folder/]NAME.xml), or a
// resource kind loaded from WORKPATH/[folder/]Resources/<type folder>/NAME (see
// the usage text). With -p the files are read straight out of the pack PACK,
// as a game reads them. No GPU is needed: textures (and what uses them) load
// through TextureProbeDevice, as the engine's image readers make them. The kernel runs in player mode (-e: editor mode, where
// objects carry names, materials keep their maps and a scene prints its editor
// section under "editor"); with -s what was loaded
// is saved back afterwards. One JSON object goes to stdout; the engine's
// warnings and errors go to stderr (its messages too with -v). Exit status: 0
// loaded (and saved); 1 not found, not loaded, not saved, or loaded with a
// part lost or refused (a truncated file, a damaged section, a resource it
// refers to that did not load: the warnings say what), which is then never
// saved back; 2 on a usage error; --help prints the usage.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ClientCore/Engine/PlayerEnvironmentFile.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"
#include "Json.h"
#include "NetworkConfigPrinter.h"
#include "ObjectPrinters.h"
#include "ResourcePrinters.h"
#include "TextureProbeDevice.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;
using TvqInspect::Floats;
using TvqInspect::Number;
using TvqInspect::Quote;

namespace {

// Printed by gConsole for --help and usage errors. The list of kinds is written by hand: it must
// follow kKinds in ResourcePrinters.cpp and IsWorldKind below, which decide what is really
// accepted.
const char kUsage[] =
    "usage: tvqinspect [-e] [-s] [-v] KIND WORKPATH NAME\n"
    "       tvqinspect [-e] [-v] -p PACK KIND NAME\n"
    "\n"
    "Loads the file NAME of the kind KIND as the engine does and prints it as one JSON object.\n"
    "Files are read from the work folder WORKPATH, or with -p straight out of the pack PACK (.qvk).\n"
    "KIND (and the file read, under WORKPATH or the pack; NAME may start with a folder, D/NAME):\n"
    "  scene        Scenes/NAME.scn                 model      Models/NAME.mdo\n"
    "  game         Games/NAME.gam\n"
    "  material     Resources/Materials/            font       Resources/Fonts/\n"
    "  skeleton     Resources/Skeletons/            mesh       Resources/Meshes/\n"
    "  clip         Resources/AnimClips/            bank       Resources/AnimBanks/\n"
    "  particles    Resources/Particles/            soundbank  Resources/SoundBanks/\n"
    "  texture      Resources/Textures/ (every image format the engine reads)\n"
    "  textureclip  Resources/TextureClips/         trail      Resources/Trails/\n"
    "  heightmap    Resources/HeightMaps/           hud        Resources/HUD/\n"
    "  environment  NAME.qvs, a player environment as the player saves it in its saves folder\n"
    "  network      NAME.xml, a network configuration document (session cookies are not printed)\n"
    "  -e  editor mode (objects keep their names, materials their maps)\n"
    "  -s  saves what was loaded back to its file (not with -p)\n"
    "  -v  shows the engine's messages on stderr\n"
    "Exit status: 0 loaded; 1 not found, not loaded, not saved, or loaded with a part lost; 2 usage.\n"
    "\n"
    "Example: tvqinspect scene GameFolder Level1; tvqinspect -p Game.qvk mesh Crate\n";

TvqTools::ToolConsole gConsole("tvqinspect", kUsage);
// Set by -v while the options are read. It is global because the log callbacks are plain functions
// and get no context of their own.
bool gVerbose = false;

// Goes to stderr, since stdout must carry the JSON and nothing else. It counts nothing, so main
// also uses it as the callback for warnings and errors while the engine starts.
void PrintLog(int32_t, const char* text) { std::fprintf(stderr, "%s\n", text); }
void PrintMessage(int32_t category, const char* text) {
    if (gVerbose) PrintLog(category, text);
}

// Errors, and warnings of a referenced resource that did not load, of a
// truncated file or of a part refused, since the kernel started: a resource
// that reported one while loading dropped that part, so the load counts as
// failed and -s does not save it back (it would write a file poorer than the
// one it read).
uint32_t gProblems = 0;
// Any error raises the count, whatever its text, while a warning must first match a word in
// PrintWarning.
void PrintError(int32_t category, const char* text) {
    ++gProblems;
    PrintLog(category, text);
}
// A warning counts as a problem only if its text holds one of these pieces, matched with case. The
// engine's wording is thus part of the contract: if a message about lost data is reworded, its
// piece must change here too, or a damaged file would pass as loaded and -s could write it back.
// The break keeps a text with two of the words, such as "truncated" and "dropped", from counting
// twice.
void PrintWarning(int32_t category, const char* text) {
    static const char* const kLost[] = {"Cannot load Resource", "Failed to load resource", "truncated", "corrupt",
                                        "dropped", "announces", "Could not decode"};
    for (const char* word : kLost) {
        if (std::strstr(text, word)) {
            ++gProblems;
            break;
        }
    }
    PrintLog(category, text);
}

// Declared ahead because PrintObject and PrintMembers call each other to follow groups inside
// groups.
void PrintObject(const Object& o, int indent);

// Prints the objects of a group as a JSON array, each on its own line two columns deeper than the
// group. An object that is no group, or a group without attributes, leaves the pointer null; the
// loop then does not run and the result is [].
void PrintMembers(const Object& o, int indent) {
    const ObjectGroupAttributes* group = o.HasType(Object::kTypeGroup) ? o.GetGroupAttributes() : nullptr;
    std::printf("[");
    for (uint32_t i = 0; group && i < group->GetSubObjectCount(); ++i) {
        // The width given to %*s pads an empty string, which writes that many spaces. A scene's
        // top objects have an indent of 4, so their members stand at 6 and the members of those at
        // 8.
        std::printf(i ? ",\n%*s" : "\n%*s", indent + 2, "");
        PrintObject(*group->GetSubObjectAt(i), indent + 2);
    }
    std::printf("]");
}

// Writes one object with its transform, model, AI models, blocks and controllers, then its members
// through PrintMembers, so one call prints the whole tree below it. It ends without a line break
// or comma; the caller adds those.
void PrintObject(const Object& o, int indent) {
    const Transform& t = o.GetTransform();
    // Translation and rotation are asked for relative to the parent, so a member of a group shows
    // its place in the group and not in the world.
    const Vector3 tr = t.GetTranslation(kParentSpace);
    const Quaternion q = t.GetRotation(kParentSpace);
    const float translation[3] = {tr.x, tr.y, tr.z};
    const float rotation[4] = {q.x, q.y, q.z, q.w};
    const float scale[3] = {t.GetScale().x, t.GetScale().y, t.GetScale().z};
    const float shear[3] = {t.GetShear().x, t.GetShear().y, t.GetShear().z};
    const float distances[4] = {o.fActivationDistance, o.fClippingInDistance, o.fClippingOutDistance,
                                o.fClippingFadeTime};
    std::printf("{\"id\": %u, \"type\": %u, \"flags\": %u, \"name\": ", o.GetID(), o.GetType(), o.GetFlags());
    Quote(o.GetName());
    std::printf(", \"distances\": ");
    Floats(distances, 4);
    std::printf(", \"transformFlags\": %u, \"translation\": ", t.GetFileFlags());
    Floats(translation, 3);
    std::printf(", \"rotation\": ");
    Floats(rotation, 4);
    std::printf(", \"scale\": ");
    Floats(scale, 3);
    std::printf(", \"shear\": ");
    Floats(shear, 3);
    std::printf(", \"model\": ");
    const ObjectModel* model = o.GetModel();
    // An object that is its model's own default object prints an empty model name, as does one
    // without a model. Otherwise PrintModel's output would say that the default object is an
    // instance of the very model it defines.
    Quote(model && model->GetDefaultObject() != &o ? model->GetName() : String());
    std::printf(", \"ai\": [");
    const AIController* ai = o.GetAIController();
    // The pointer test is part of the loop condition, so an object without an AI controller gives
    // an empty list. An instance whose model is missing keeps its place as "".
    for (uint32_t i = 0; ai && i < ai->GetAIInstanceCount(); ++i) {
        if (i) std::printf(", ");
        const AIModel* m = ai->GetAIInstanceAt(i)->GetModel();
        Quote(m ? m->GetName() : String());
    }
    std::printf("]");
    // Writes its own leading comma and two whole members, so nothing may be added between the
    // bracket above and this call.
    TvqInspect::PrintBlocksAndControllers(o);
    std::printf(", \"members\": ");
    PrintMembers(o, indent);
    std::printf("}");
}

// The ocean's settings as the scene file carries them.
void PrintOcean(const Scene& scene) {
    const SceneOcean* o = scene.GetOcean();
    if (!o) {
        std::printf("null");
        return;
    }
    // "exists" tells whether the scene has an ocean mesh instance. The settings are printed either
    // way, so an ocean that is switched off still shows its values; only a scene without the
    // settings object gives null.
    std::printf("{\"exists\": %s, \"origin\": ", scene.GetOceanMeshInstance() ? "true" : "false");
    const float origin[3] = {o->vOrigin.x, o->vOrigin.y, o->vOrigin.z};
    Floats(origin, 3);
    std::printf(", \"gridSize\": %u, \"unitSize\": ", unsigned(o->iGridSize));
    Number(o->fUnitSize);
    std::printf(", \"amplitude\": ");
    Number(o->fWavesAmplitude);
    std::printf(", \"tiling\": ");
    Number(o->fWavesTiling);
    std::printf(", \"frequency\": ");
    Number(o->fWavesFrequency);
    const float wind[2] = {o->vWind.x, o->vWind.y};
    std::printf(", \"wind\": ");
    Floats(wind, 2);
    std::printf(", \"surfaceColor\": %u, \"underwaterFogColor\": %u, \"underwaterFogDensity\": ", o->iSurfaceColor,
                o->iUnderwaterFogColor);
    Number(o->fUnderwaterFogDensity);
    // Pairs each plain number with its JSON key, so that one loop prints them all. A further float
    // setting needs just one more pair here.
    const struct {
        const char* key;
        float value;
    } rest[] = {{"reflectionNoise", o->fReflectionNoiseScale}, {"refractionNoise", o->fRefractionNoiseScale},
                {"surfaceColorMaxDistance", o->fSurfaceColorMaxDistance}, {"normalMapTiling", o->fNormalMapTiling},
                {"foamMapTiling", o->fFoamMapTiling}, {"fresnelPower", o->fFresnelPower},
                {"fresnelBias", o->fFresnelBias}};
    for (const auto& r : rest) {
        std::printf(", \"%s\": ", r.key);
        Number(r.value);
    }
    std::printf(", \"foamMap\": ");
    Quote(scene.GetOceanFoamMap() ? scene.GetOceanFoamMap()->GetName() : String());
    std::printf("}");
}

// The editor section as the edition manager read it (editor mode only).
void PrintEditor(const SceneEditionManager& m) {
    std::printf(",\n  \"editor\": {\"selectionFilter\": %u, \"displayFilter\": %u, \"gridCellCount\": %u, "
                "\"gridCellSize\": ",
                m.GetSelectionFilter(), m.GetDisplayFilter(), m.GetGridCellCount());
    Number(m.GetGridCellSize());
    std::printf(", \"defaultLayer\": %u, \"layers\": [", unsigned(m.GetDefaultLayer()));
    for (uint16_t l = 0; l < m.GetLayerCount(); ++l) {
        std::printf(l ? ", {\"name\": " : "{\"name\": ");
        Quote(m.GetLayerName(l));
        std::printf(", \"color\": %u, \"flags\": %u, \"members\": [", m.GetLayerColor(l).GetValue(),
                    m.GetLayerFlags(l));
        for (uint32_t i = 0; i < m.GetLayerObjectCount(l); ++i) {
            const Object* o = m.GetLayerObjectAt(l, i);
            // A layer member that is no longer there prints as 0, so the length of the list stays
            // the count the layer reports.
            std::printf(i ? ", %u" : "%u", o ? o->GetID() : 0u);
        }
        std::printf("]}");
    }
    std::printf("]}");
}

// Writes the scene as one JSON object: the environment settings first, then ocean, camera and
// tags, and last the object tree. The editor section follows only when there is an edition
// manager.
void PrintScene(const Scene& scene) {
    const SceneEnvironment& e = scene.GetEnvironment();
    std::printf("{\n  \"name\": ");
    Quote(scene.GetName());
    // The state is read after main has called Load, so "loaded" shows the flag the scene itself
    // keeps and not the return value of that call.
    std::printf(",\n  \"headerKind\": %u,\n  \"loaded\": %s,\n  \"modified\": %s,\n", scene.GetHeaderKind(),
                (scene.GetStateFlags() & Scene::kStateLoaded) ? "true" : "false",
                scene.IsModified() ? "true" : "false");
    std::printf("  \"fog\": {\"density\": ");
    Number(e.fFogDensity);
    std::printf(", \"color\": %u, \"flags\": %u, \"parameter\": ", e.iFogColor, e.iFogFlags);
    Number(e.fFogParameter);
    const float bloom[5] = {e.fBloomExposure, e.fBloomThreshold, e.fBloomKernelSize, e.fBloomColoring,
                            e.fBloomMotionBlur};
    std::printf("},\n  \"bloom\": ");
    Floats(bloom, 5);
    std::printf(",\n  \"levels\": ");
    Floats(e.afLevels, 4);
    std::printf(",\n  \"saturation\": ");
    Floats(e.afSaturation, 4);
    std::printf(",\n  \"contrast\": ");
    Number(e.fContrast);
    std::printf(",\n  \"monochrome\": ");
    Floats(e.afMonochrome, 4);
    std::printf(",\n  \"ssao\": ");
    Floats(e.afSSAO, 5);
    std::printf(",\n  \"depthOutline\": ");
    Floats(e.afDepthOutline, 5);
    // Gathers values from separate fields into one array. Its order is what a reader of the JSON
    // goes by: the four thresholds first, then the lighting, normal mapping and shadow limits. A
    // new value belongs at the end, and the count of 11 below must grow with it.
    const float visibility[11] = {e.afVisibilityThresholds[0],      e.afVisibilityThresholds[1],
                                  e.afVisibilityThresholds[2],      e.afVisibilityThresholds[3],
                                  e.fPerPixelLightingMinScreenSize, e.fSpecularLightingMinScreenSize,
                                  e.fSpecularLightingFadeScreenSize, e.fNormalMappingMinScreenSize,
                                  e.fNormalMappingFadeScreenSize,   e.fDynamicShadowsFadeDistance,
                                  e.fDynamicShadowsMaxDistance};
    std::printf(",\n  \"visibility\": ");
    Floats(visibility, 11);
    std::printf(",\n  \"ambient\": %u,\n  \"shadowAmbient\": %u,\n  \"background\": {\"color\": %u, \"texture\": ",
                e.iAmbientColor, e.iShadowAmbientColor, e.iBackgroundColor);
    Quote(scene.GetBackgroundTexture() ? scene.GetBackgroundTexture()->GetName() : String());
    // Offset first, then scale: an offset of (0, 0) with a scale of (1, 1) gives 0, 0, 1, 1.
    const float uv[4] = {e.vBackgroundUVOffset.x, e.vBackgroundUVOffset.y, e.vBackgroundUVScale.x,
                         e.vBackgroundUVScale.y};
    std::printf(", \"uv\": ");
    Floats(uv, 4);
    std::printf("},\n  \"skyBox\": {\"color\": %u, \"faces\": [", scene.GetSkyBoxColor());
    // All faces are listed, with "" for one that has no map, so the position in the array stays
    // the face's number.
    for (uint32_t f = 0; f < Scene::kSkyBoxFaceCount; ++f) {
        if (f) std::printf(", ");
        const Resource* face = scene.GetSkyBoxFaceMap(f);
        Quote(face ? face->GetName() : String());
    }
    std::printf("]},\n  \"ocean\": ");
    PrintOcean(scene);
    // A scene without an active camera prints 4294967295, a number kept for "none" here; a tag
    // without an object, in the loop below, prints 0 instead.
    std::printf(",\n  \"activeCamera\": %u,\n  \"tags\": {",
                scene.GetActiveCamera() ? scene.GetActiveCamera()->GetID() : 0xFFFFFFFFu);
    // The tags are the keys of a JSON object and the tagged objects' IDs are the values.
    for (uint32_t i = 0; i < scene.GetTagCount(); ++i) {
        if (i) std::printf(", ");
        Quote(scene.GetTagAt(i));
        std::printf(": %u", scene.GetTaggedObjectAt(i) ? scene.GetTaggedObjectAt(i)->GetID() : 0u);
    }
    std::printf("},\n  \"objects\": [");
    // A flag is needed because objects can be skipped: if object 0 has a parent, object 1 is the
    // first one printed, and a comma chosen by i would stand before it.
    bool first = true;
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        if (o->GetFlags() & Object::kFlagHasParent) continue;  // printed inside its group
        std::printf(first ? "\n    " : ",\n    ");
        first = false;
        PrintObject(*o, 4);
    }
    std::printf("]");
    // Without an edition manager the "editor" member is left out altogether, not printed as null.
    // PrintEditor starts with its own comma, so it must come right after the closed object list.
    if (const SceneEditionManager* editor = scene.GetEditionManager()) PrintEditor(*editor);
    std::printf("\n}\n");
}

// The default object is printed as a whole tree with an indent of 2, so its members stand at 4. A
// model without one prints null.
void PrintModel(const ObjectModel& model) {
    std::printf("{\n  \"name\": ");
    Quote(model.GetName());
    std::printf(",\n  \"headerKind\": %u,\n  \"words\": [%u, %u],\n  \"defaultObject\": ", model.GetHeaderKind(),
                model.iModelWord1, model.iModelWord2);
    if (model.GetDefaultObject())
        PrintObject(*model.GetDefaultObject(), 2);
    else
        std::printf("null");
    std::printf("\n}\n");
}

// An AI variable's type and value ("type": its number, "value": a number, a
// string, a boolean, the elements of a table, an XML document's text; null for
// the kinds a file stores no value of).
void PrintVariable(const AIVariable& v) {
    // Writes two members without braces around them, so that a caller can put a "name" in front in
    // the same object. PrintGame and InspectPlayerEnvironment do that; a table element has no name
    // and gets braces alone.
    std::printf("\"type\": %u, \"value\": ", unsigned(v.GetType()));
    switch (v.GetType()) {
        case AIVariable::kTypeNumber: Number(v.GetNumberValue()); break;
        case AIVariable::kTypeString: Quote(v.GetStringValue()); break;
        case AIVariable::kTypeBoolean: std::printf(v.GetBooleanValue() ? "true" : "false"); break;
        case AIVariable::kTypeTable: {
            const AIVariable::Table* table = v.GetTableValue();
            std::printf("[");
            // Calls itself for each element, so tables inside tables come out nested. A table
            // holding 2 and true gives two objects, each with its own "type" and "value". A null
            // table gives [].
            for (uint32_t i = 0; table && i < table->GetCount(); ++i) {
                std::printf(i ? ", {" : "{");
                PrintVariable((*table)[i]);
                std::printf("}");
            }
            std::printf("]");
            break;
        }
        case AIVariable::kTypeXML: {
            String text;
            // Text left over from a dump that failed is thrown away, so the value is either the
            // whole document or "". A variable without a document also gives "".
            if (v.GetXMLValue() && !v.GetXMLValue()->DumpToString(text)) text.Empty();
            Quote(text);
            break;
        }
        default: std::printf("null"); break;
    }
}

// Prints what the game record refers to, mostly by name: scenes, models and resources are not
// printed in full here. Only the variables of the initial environment carry their values.
void PrintGame(const Game& game) {
    std::printf("{\n  \"name\": ");
    Quote(game.GetName());
    std::printf(",\n  \"headerKind\": %u,\n  \"id\": %u,\n  \"mainAIModels\": [", game.GetHeaderKind(),
                game.GetGameID());
    for (uint32_t i = 0; i < game.GetPlayerMainAIModelCount(); ++i) {
        if (i) std::printf(", ");
        Quote(game.GetPlayerMainAIModelAt(i)->GetName());
    }
    std::printf("],\n  \"scenes\": [");
    for (uint32_t i = 0; i < game.GetReferencedSceneCount(); ++i) {
        const Game::SceneRef& ref = game.GetReferencedSceneAt(i);
        std::printf(i ? ", {\"name\": " : "{\"name\": ");
        // A reference whose scene is missing still prints its flags, with an empty name.
        Quote(ref.pScene ? ref.pScene->GetName() : String());
        std::printf(", \"flags\": %u}", ref.iFlags);
    }
    std::printf("],\n  \"resources\": [");
    for (uint32_t i = 0; i < game.GetAdditionalResourceReferenceCount(); ++i) {
        const ResourceRef& ref = game.GetAdditionalResourceReferenceAt(i);
        // Each resource is a pair: first the number of its type, then its name.
        std::printf(i ? ", [%u, " : "[%u, ", ref.iType);
        Quote(ref.GetName());
        std::printf("]");
    }
    std::printf("],\n  \"models\": [");
    for (uint32_t i = 0; i < game.GetAdditionalObjectModelReferenceCount(); ++i) {
        if (i) std::printf(", ");
        Quote(game.GetAdditionalObjectModelReferenceAt(i));
    }
    std::printf("],\n  \"environment\": [");
    const Game::Environment& env = game.GetPlayerInitialEnvironment();
    for (uint32_t i = 0; i < env.GetCount(); ++i) {
        std::printf(i ? ",\n    {\"name\": " : "\n    {\"name\": ");
        Quote(env.GetKeyAt(i));
        std::printf(", ");
        // Completes the object opened with "name" above; PrintVariable adds "type" and "value",
        // and the brace is closed after it.
        PrintVariable(env.GetValueAt(i));
        std::printf("}");
    }
    std::printf("],\n  \"commands\": [");
    const GameEditionData* data = game.GetEditionData();
    // Without edition data the list is empty, not missing, so the key is there for every game.
    for (uint32_t i = 0; data && i < data->GetTestScriptCommandCount(); ++i) {
        if (i) std::printf(", ");
        Quote(data->GetTestScriptCommandAt(i));
    }
    std::printf("]\n}\n");
}

// A player environment (".qvs"): the variables the player loads from its
// document, printed; with `savePath` written back as the player saves them.
// True when it loaded (problems are logged as warnings); `saved` false when it
// was to be saved and could not be.
bool InspectPlayerEnvironment(const std::string& relative, const std::string& environment, const char* savePath,
                              bool& saved) {
    File file;
    // Returns before anything is printed; main then reports that the file cannot be loaded.
    if (!file.OpenForLoad(relative.c_str(), true)) return false;
    Buffer text;
    const Buffer& bytes = file.GetStream();
    // Decode fills text with the plain document. The single byte added after it is the zero that
    // ends the string, because CreateFromString below gets a pointer and no length; without it the
    // parser could read past the buffer.
    if (!Tarvex::ClientCore::PlayerEnvironmentFile::Decode(bytes.GetData(), bytes.GetSize(), text) ||
        !text.AddData(1, "")) {
        Log::WarningF(Log::kLoading, "corrupted player environment '%s': cut short or not a saved environment",
                      relative.c_str());
        return false;
    }
    XMLObject document;
    const XMLNode* root = document.CreateFromString(reinterpret_cast<const char*>(text.GetData()))
                              ? document.GetDocument()->RootElement()
                              : nullptr;
    const XMLNode* element = nullptr;
    // The element is looked for in three steps: a child "VE", then a child "Environnement", then
    // the root itself if it has one of these names. A root "VE" that contains a child "VE"
    // therefore yields the child.
    if (root) element = root->FirstChildElement("VE");
    if (root && !element) element = root->FirstChildElement("Environnement");
    if (root && !element && (root->GetName() == "VE" || root->GetName() == "Environnement")) element = root;
    if (!element) {
        Log::WarningF(Log::kLoading, "corrupted player environment '%s': no environment element", relative.c_str());
        return false;
    }
    // The short attribute "i" wins; "userId" is read when "i" is missing or empty. If neither is
    // there, the ID is parsed from an empty string.
    const char* id = element->Attribute("i");
    if (!id || !*id) id = element->Attribute("userId");
    // The variables live in a player and a player is made by a game, so an empty game is created
    // just to hold this one. It must be released on each way out from here.
    Game* game = TVX_NEW(Game, kMemTagDefault);
    GamePlayer* player = game ? game->CreatePlayer(Tarvex::ClientCore::MessageBuilder::ParseUserID(id ? id : ""),
                                                   0x80000000u, 0x80000000u)
                              : nullptr;
    if (!player) {
        if (game) game->Release();
        return false;
    }
    // As the player reads its saves folder: the environment takes the file's name.
    player->SetEnvironmentName(String(environment.c_str()));
    // An element without children still gets one variable, "__Dummy__", with a default value, so
    // the list printed below is not empty in that case.
    if (element->GetChildCount() == 0) player->SetEnvironmentVariable(String("__Dummy__"), AIVariable());
    // The helper fills the value and returns the name. A child that yields no name is passed over
    // without a warning and so does not stop a save.
    for (const XMLNode* child : element->GetChilds()) {
        AIVariable value;
        const String name = Tarvex::ClientCore::MessageBuilder::XMLToAiVariableValue(&value, child);
        if (!name.IsEmpty()) player->SetEnvironmentVariable(name, value);
    }
    std::printf("{\n  \"name\": ");
    Quote(player->GetEnvironmentName());
    std::printf(",\n  \"player\": %d,\n  \"variables\": [", int(player->GetID()));
    // Printed from the player's own table and not from the XML, so the output shows what the
    // player ended up with after all the variables were set.
    const GamePlayer::Environment& variables = player->GetEnvironmentVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        std::printf(i ? ",\n    {\"name\": " : "\n    {\"name\": ");
        Quote(variables.GetKeyAt(i));
        std::printf(", ");
        PrintVariable(variables.GetValueAt(i));
        std::printf("}");
    }
    std::printf("]\n}\n");
    // savePath is null unless -s was given. With any problem counted the save is not tried and
    // "saved" keeps the value main gave it, true; main then reports the lost parts, not a failed
    // save.
    if (savePath && !gProblems) {
        Buffer built, written;
        // Each step runs only if the one before it worked, so the file is touched only once the
        // document has been built and encoded whole.
        saved = Tarvex::ClientCore::MessageBuilder::BuildGamePlayerEnvironmentSave_XML(
                    player, player->GetEnvironmentName(), &built) &&
                Tarvex::ClientCore::PlayerEnvironmentFile::Encode(built.GetData(), built.GetSize(), written) &&
                File::WriteFileAtomically(savePath, written.GetData(), written.GetSize());
    }
    // Comes after the last use of player and of the reference to its variables, since both belong
    // to the game.
    game->Release();
    return true;
}

// Where the file of KIND NAME lies, relative to the work folder: its folder
// and its base name (NAME may start with folders, "D/B": D/<folder>/B).
std::string RelativeFolder(const char* kind, const TvqInspect::ResourceKind* resource, const std::string& name,
                           std::string& base) {
    // Splits at the last slash and keeps it in the prefix: for a mesh named "D/Sub/Crate" the
    // prefix is "D/Sub/", the base "Crate" and the folder "D/Sub/Resources/Meshes/". Without a
    // slash the prefix is empty. A name that ends in a slash gives an empty base, which main
    // reports as not found.
    const size_t slash = name.rfind('/');
    const std::string prefix = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    base = slash == std::string::npos ? name : name.substr(slash + 1);
    // A resource kind takes its folder from the engine's own type table, so only the world kinds
    // need their folders spelled out below.
    if (resource)
        return prefix + ResourceTypeTable::kResourceFolder + ResourceTypeTable::GetFolder(resource->type);
    if (std::strcmp(kind, "scene") == 0) return prefix + "Scenes/";
    if (std::strcmp(kind, "model") == 0) return prefix + "Models/";
    if (std::strcmp(kind, "environment") == 0 || std::strcmp(kind, "network") == 0) return prefix;
    // Reached for "game" alone, since main has already turned away any name that is neither a
    // resource kind nor a world kind.
    return "Games/";
}

// Whether a file named `base` with any extension lies in `folder` (relative
// to the work path), on disk or in the pack.
bool Exists(const std::string& workPath, const PakFile* pack, const std::string& folder, const std::string& base) {
    // The dot belongs to the match: with "Crate." the file "Crate2.x" does not count as "Crate".
    // The case of the letters counts too.
    const std::string stem = folder + base + ".";
    // A pack has no folders to open, so every entry's full name is compared with folder and base
    // together.
    if (pack) {
        for (uint32_t i = 0; i < pack->GetEntryCount(); ++i)
            if (std::strncmp(pack->GetEntryAt(i).sName.GetBuffer(), stem.c_str(), stem.size()) == 0) return true;
        return false;
    }
    // The two parts are joined as they are, which works because main makes sure that the work path
    // ends with a slash. A folder that cannot be opened counts as one without the file.
    DIR* dir = opendir((workPath + folder).c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = readdir(dir))
        if (std::strncmp(entry->d_name, (base + ".").c_str(), base.size() + 1) == 0) found = true;
    closedir(dir);
    return found;
}

// Names the kinds that are not in kKinds. One added here also needs its folder in RelativeFolder
// and its own branch in main; without those it would be looked for in "Games/" and loaded as a
// model.
bool IsWorldKind(const char* kind) {
    return std::strcmp(kind, "scene") == 0 || std::strcmp(kind, "model") == 0 || std::strcmp(kind, "game") == 0 ||
           std::strcmp(kind, "environment") == 0 || std::strcmp(kind, "network") == 0;
}

}  // namespace

// Checks the command line, starts the kernel, finds and loads the one file, prints it, saves it if
// asked and shuts down. Everything that can be refused without the engine is refused first. Once
// the kernel runs and the probe exists, each way out calls Shutdown before it returns.
int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    bool editor = false, save = false;
    const char* packPath = nullptr;
    int first = 1;
    // Options must come before KIND: the loop stops at the first argument that does not start with
    // "-", so a NAME may start with one. "-p" also takes the argument after it; given last, with
    // nothing to take, it ends up as an unknown option.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-e") == 0)
            editor = true;
        else if (std::strcmp(argv[first], "-s") == 0)
            save = true;
        else if (std::strcmp(argv[first], "-v") == 0)
            gVerbose = true;
        else if (std::strcmp(argv[first], "-p") == 0 && first + 1 < argc)
            packPath = argv[++first];
        else
            return gConsole.UsageError(std::string("unknown option '") + argv[first] + "'");
    }
    // With a pack there is no WORKPATH, so KIND and NAME are left, otherwise all three. For
    // "tvqinspect -e mesh Work Crate" argc is 5 and first is 2, which leaves the 3 wanted.
    const int wanted = packPath ? 2 : 3;
    if (argc - first != wanted) return gConsole.UsageError();
    const char* kindName = argv[first];
    const TvqInspect::ResourceKind* kind = TvqInspect::FindResourceKind(kindName);
    if (!kind && !IsWorldKind(kindName)) return gConsole.UsageError(std::string("unknown KIND '") + kindName + "'");
    if (packPath && save) return gConsole.UsageError("-s cannot save into a pack");
    const bool isScene = std::strcmp(kindName, "scene") == 0;
    const bool isGame = std::strcmp(kindName, "game") == 0;
    const std::string nameText = argv[argc - 1];
    // These serve while the kernel starts: warnings and errors are shown but not counted. The
    // counting callbacks take over once the kernel is up.
    Log::SetMessageCallback(&PrintMessage);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);

    std::string work = packPath ? "" : argv[first + 1];
    // Paths are built below by plain joining, so "Work" must become "Work/". An empty path is left
    // alone, as "/" would mean the root of the disk.
    if (!work.empty() && work.back() != '/') work += "/";
    if (!packPath) {
        // Checked before the engine starts, while errno still tells why the folder cannot be
        // reached. The pack is opened and closed again below for the same reason, as LoadPakFile
        // answers only true or false.
        struct stat info;
        if (stat(work.c_str(), &info) != 0) return gConsole.FailWithErrno("cannot read the work folder", work);
    } else if (FILE* probe = std::fopen(packPath, "rb")) {
        std::fclose(probe);
    } else {
        return gConsole.FailWithErrno("cannot open pack", packPath);
    }

    Kernel* kernel = Kernel::GetInstance();
    kernel->InstallEngineSubsystems();
    // Must come after InstallEngineSubsystems, which sets up the subsystems, and before Init,
    // which starts them.
    kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);  // no device is needed to read files
    if (!kernel->Init(editor ? Kernel::kModeEditor : Kernel::kModePlayer))
        return gConsole.Fail("the engine could not start");
    kernel->SetWorkPath(String(work.c_str()));
    // Textures load as the image readers make them, without a GPU; the probe
    // stays current until after the shut-down releases them.
    TvqInspect::TextureProbeDevice probe;
    // From here on errors, and warnings that tell of lost data, are counted.
    Log::SetMessageCallback(&PrintMessage);
    Log::SetWarningCallback(&PrintWarning);
    Log::SetErrorCallback(&PrintError);

    // Stays null without -p; Exists takes that as the sign to look on disk.
    PakFile* pack = nullptr;
    if (packPath) {
        // The file manager owns the pack once added, as it does in a game.
        pack = TVX_NEW(PakFile, kMemTagDefault);
        FileManager* files = kernel->GetFileManager();
        // The pack is deleted by hand on this path because the file manager does not own it yet.
        // After AddPakFile it must not be deleted here.
        if (!pack || !files || !pack->LoadPakFile(String(packPath), false)) {
            if (pack) TVX_DELETE(pack);
            kernel->Shutdown();
            return gConsole.Fail("cannot read pack '" + PrintableText::Escape(packPath) + "'");
        }
        files->AddPakFile(pack);
        pack->SetUsePakSystem(true);
    }
    // Whatever was reported while the pack was opened is not held against the file, so only
    // problems from here on decide the exit status and whether -s may save.
    gProblems = 0;

    // Comes before the name is used in any path, so neither the lookup nor a save can leave the
    // work folder through "..".
    if (!FileUtils::IsSafeRelativePath(String(nameText.c_str()))) {
        kernel->Shutdown();
        return gConsole.Fail("'" + PrintableText::Escape(nameText) +
                             "' is an unsafe name: absolute, with \"..\", a backslash or a control character");
    }
    std::string base;
    // Also sets base, so it must run before the test of base below.
    const std::string folder = RelativeFolder(kindName, kind, nameText, base);
    // The pack or folder and the name, as the tool's lines show them.
    const std::string where = PrintableText::Escape(packPath ? std::string(packPath) : work);
    const std::string shownName = PrintableText::Escape(nameText);
    // Looks for the file before loading, so that a misspelled name gets "not found" with the
    // folder that was searched, and a file that is there but damaged gets "cannot load".
    if (base.empty() || !Exists(work, pack, folder, base)) {
        kernel->Shutdown();
        return gConsole.Fail(std::string(kindName) + " '" + shownName + "' not found in '" + where + "' (looked in " +
                             (folder.empty() ? std::string("./") : folder) + ")");
    }

    // "saved" starts as true and changes only when a save is tried, so a run without -s never
    // reports a failed one.
    bool loaded = false, saved = true;
    const String name(nameText.c_str());
    // Each branch follows the same order: load, print, save if no problem was counted, release.
    // Printing comes first, so the JSON shows what was read even when the save then fails.
    if (kind) {
        ResourceFactory* factory = kernel->GetResourceFactory();
        Resource* resource = factory ? factory->GetResource(kind->type, name) : nullptr;
        // A JPEG decodes on a worker thread: its texture is whole once it finished.
        while (resource && factory->FlushPendingResources()) usleep(1000);
        // Stands after the wait above, so problems met while decoding are already counted when the
        // save is decided.
        if (resource) {
            loaded = true;
            kind->print(*resource);
            if (save && !gProblems) saved = resource->Save();
            // Must come before the kernel's Shutdown at the end, and after the last use of the
            // resource.
            resource->Release();
        }
    } else if (std::strcmp(kindName, "environment") == 0) {
        const std::string relative = folder + base + Tarvex::ClientCore::PlayerEnvironmentFile::kExtension;
        // The temporary string behind c_str() lives until the whole call has ended, so the path
        // stays valid inside it; a pointer kept for later would dangle. Reading uses the relative
        // path, while saving needs the work folder in front.
        loaded = InspectPlayerEnvironment(relative, base, save ? (work + relative).c_str() : nullptr, saved);
    } else if (std::strcmp(kindName, "network") == 0) {
        const std::string relative = folder + base + ".xml";
        loaded = TvqInspect::InspectNetworkConfiguration(relative, base, save ? (work + relative).c_str() : nullptr,
                                                         saved);
    } else if (isGame) {
        GameFactory* factory = GameFactory::GetKernelFactory();
        Game* game = factory ? factory->GetGame(name) : nullptr;
        if (game) {
            loaded = true;
            PrintGame(*game);
            if (save && !gProblems) saved = game->Save();
            game->Release();
        }
    } else if (isScene) {
        SceneFactory* factory = Scene::GetFactory();
        Scene* scene = factory ? factory->GetScene(name) : nullptr;
        // Getting the scene and loading it are two steps. A scene that was obtained but failed to
        // load prints nothing, yet still has to be released below.
        if (scene && scene->Load()) {
            loaded = true;
            PrintScene(*scene);
            if (save && !gProblems) saved = scene->Save();
        }
        if (scene) scene->Release();
    } else {
        // What is left here is "model", as the other world kinds have been handled above.
        ObjectModelFactory* factory = ObjectModel::GetFactory();
        ObjectModel* model = factory ? factory->LoadObjectModel(name) : nullptr;
        if (model) {
            loaded = true;
            PrintModel(*model);
            if (save && !gProblems) saved = model->SaveToDisk();
            model->Release();
        }
    }
    // Pushes the JSON out before a failure line goes to stderr, so the two come in that order when
    // both end up in the same place.
    std::fflush(stdout);
    int status = 0;
    const std::string what = std::string(kindName) + " '" + shownName + "' of '" + where + "'";
    // The order of the tests matters: a file that did not load will often have counted problems
    // too, and should be reported as not loaded. Lost parts come before a failed save, because
    // with problems counted no save was tried.
    if (!loaded)
        status = gConsole.Fail("cannot load " + what);
    else if (gProblems)
        status = gConsole.Fail(what + " lost parts as it loaded" + (save ? "; not saved" : ""));
    else if (!saved)
        status = gConsole.Fail("cannot save " + what);
    // Runs while the probe is still alive, because probe is a local and is destroyed only when
    // main returns.
    kernel->Shutdown();
    return status;
}
