// tvqinspect: loads an engine file the way the engine does and prints what it
// loaded as JSON, so that world and resource files can be inspected and
// checked outside a game.
//
//   tvqinspect [-e] [-s] KIND WORKPATH NAME
//
// KIND is "scene" (WORKPATH/[folder/]Scenes/NAME.scn), "model"
// KIND is "scene" (WORKPATH/[folder/]Scenes/NAME.scn), "model"
// (WORKPATH/[folder/]Models/NAME.mdo), "game" (WORKPATH/Games/NAME.gam), or a
// resource kind loaded from WORKPATH/[folder/]Resources/<type folder>/NAME:
// "material", "font", "skeleton", "mesh", "clip" (animation clip), "bank"
// (animation bank) or "particles" (particle system). The kernel runs in player mode (-e: editor mode, where
// objects carry names, materials keep their maps and a scene prints its editor section under "editor");
// with -s what was loaded is saved back afterwards. One JSON object goes to stdout, log lines to stderr.
// Exit status: 0 loaded (and saved), 1 bad usage, 2 not loaded, 3 not saved
// (a resource whose load dropped a part it could not load is never saved back).
#include <cstdio>
#include <cstring>

#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Json.h"
#include "ResourcePrinters.h"

using namespace Tarvex::EngineCore;
using TvqInspect::Floats;
using TvqInspect::Number;
using TvqInspect::Quote;

namespace {

void PrintLog(int32_t, const char* text) { std::fprintf(stderr, "%s\n", text); }

// Errors, and warnings of a referenced resource that did not load or of a
// truncated file, since the kernel started: a resource that reported one while
// loading dropped that part, so -s does not save it back (it would write a file
// poorer than the one it read).
uint32_t gProblems = 0;
void PrintError(int32_t category, const char* text) {
    ++gProblems;
    PrintLog(category, text);
}
void PrintWarning(int32_t category, const char* text) {
    if (std::strstr(text, "Cannot load Resource") || std::strstr(text, "Failed to load resource") ||
        std::strstr(text, "truncated"))
        ++gProblems;
    PrintLog(category, text);
}

void PrintObject(const Object& o, int indent);

void PrintMembers(const Object& o, int indent) {
    const ObjectGroupAttributes* group = o.HasType(Object::kTypeGroup) ? o.GetGroupAttributes() : nullptr;
    std::printf("[");
    for (uint32_t i = 0; group && i < group->GetSubObjectCount(); ++i) {
        std::printf(i ? ",\n%*s" : "\n%*s", indent + 2, "");
        PrintObject(*group->GetSubObjectAt(i), indent + 2);
    }
    std::printf("]");
}

void PrintObject(const Object& o, int indent) {
    const Transform& t = o.GetTransform();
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
    Quote(model && model->GetDefaultObject() != &o ? model->GetName() : String());
    std::printf(", \"ai\": [");
    const AIController* ai = o.GetAIController();
    for (uint32_t i = 0; ai && i < ai->GetAIInstanceCount(); ++i) {
        if (i) std::printf(", ");
        const AIModel* m = ai->GetAIInstanceAt(i)->GetModel();
        Quote(m ? m->GetName() : String());
    }
    std::printf("], \"members\": ");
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
            std::printf(i ? ", %u" : "%u", o ? o->GetID() : 0u);
        }
        std::printf("]}");
    }
    std::printf("]}");
}

void PrintScene(const Scene& scene) {
    const SceneEnvironment& e = scene.GetEnvironment();
    std::printf("{\n  \"name\": ");
    Quote(scene.GetName());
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
    const float uv[4] = {e.vBackgroundUVOffset.x, e.vBackgroundUVOffset.y, e.vBackgroundUVScale.x,
                         e.vBackgroundUVScale.y};
    std::printf(", \"uv\": ");
    Floats(uv, 4);
    std::printf("},\n  \"skyBox\": {\"color\": %u, \"faces\": [", scene.GetSkyBoxColor());
    for (uint32_t f = 0; f < Scene::kSkyBoxFaceCount; ++f) {
        if (f) std::printf(", ");
        const Resource* face = scene.GetSkyBoxFaceMap(f);
        Quote(face ? face->GetName() : String());
    }
    std::printf("]},\n  \"ocean\": ");
    PrintOcean(scene);
    std::printf(",\n  \"activeCamera\": %u,\n  \"tags\": {",
                scene.GetActiveCamera() ? scene.GetActiveCamera()->GetID() : 0xFFFFFFFFu);
    for (uint32_t i = 0; i < scene.GetTagCount(); ++i) {
        if (i) std::printf(", ");
        Quote(scene.GetTagAt(i));
        std::printf(": %u", scene.GetTaggedObjectAt(i) ? scene.GetTaggedObjectAt(i)->GetID() : 0u);
    }
    std::printf("},\n  \"objects\": [");
    bool first = true;
    for (uint32_t i = 0; i < scene.GetObjectCount(); ++i) {
        const Object* o = scene.GetObjectAt(i);
        if (o->GetFlags() & Object::kFlagHasParent) continue;  // printed inside its group
        std::printf(first ? "\n    " : ",\n    ");
        first = false;
        PrintObject(*o, 4);
    }
    std::printf("]");
    if (const SceneEditionManager* editor = scene.GetEditionManager()) PrintEditor(*editor);
    std::printf("\n}\n");
}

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
        Quote(ref.pScene ? ref.pScene->GetName() : String());
        std::printf(", \"flags\": %u}", ref.iFlags);
    }
    std::printf("],\n  \"resources\": [");
    for (uint32_t i = 0; i < game.GetAdditionalResourceReferenceCount(); ++i) {
        const ResourceRef& ref = game.GetAdditionalResourceReferenceAt(i);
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
        if (i) std::printf(", ");
        Quote(env.GetKeyAt(i));
    }
    std::printf("],\n  \"commands\": [");
    const GameEditionData* data = game.GetEditionData();
    for (uint32_t i = 0; data && i < data->GetTestScriptCommandCount(); ++i) {
        if (i) std::printf(", ");
        Quote(data->GetTestScriptCommandAt(i));
    }
    std::printf("]\n}\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool editor = false, save = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-e") == 0)
            editor = true;
        else if (std::strcmp(argv[first], "-s") == 0)
            save = true;
        else
            break;
    }
    const TvqInspect::ResourceKind* kind = argc - first == 3 ? TvqInspect::FindResourceKind(argv[first]) : nullptr;
    if (argc - first != 3 || (!kind && std::strcmp(argv[first], "scene") && std::strcmp(argv[first], "model") &&
                              std::strcmp(argv[first], "game"))) {
        std::fprintf(stderr,
                     "usage: tvqinspect [-e] [-s] scene|model|game|material|font|skeleton|mesh|clip|bank|particles WORKPATH NAME\n");
        return 1;
    }
    const bool isScene = std::strcmp(argv[first], "scene") == 0;
    const bool isGame = std::strcmp(argv[first], "game") == 0;
    Log::SetMessageCallback(&PrintLog);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);

    Kernel* kernel = Kernel::GetInstance();
    kernel->InstallEngineSubsystems();
    kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);  // no device is needed to read files
    String workPath(argv[first + 1]);
    if (!workPath.IsEmpty() && workPath.GetBuffer()[workPath.GetCharCount() - 1] != '/') workPath += "/";
    if (!kernel->Init(editor ? Kernel::kModeEditor : Kernel::kModePlayer)) return 2;
    kernel->SetWorkPath(workPath);
    Log::SetMessageCallback(&PrintLog);
    Log::SetWarningCallback(&PrintWarning);
    Log::SetErrorCallback(&PrintError);
    gProblems = 0;

    int status = 0;
    const String name(argv[first + 2]);
    if (kind) {
        ResourceFactory* factory = kernel->GetResourceFactory();
        Resource* resource = factory ? factory->GetResource(kind->type, name) : nullptr;
        if (!resource) {
            status = 2;
        } else {
            kind->print(*resource);
            if (save && gProblems) {
                std::fprintf(stderr, "Not saving '%s': its load reported problems\n", name.GetBuffer());
                status = 3;
            } else if (save && !resource->Save()) {
                status = 3;
            }
            resource->Release();
        }
    } else if (isGame) {
        GameFactory* factory = GameFactory::GetKernelFactory();
        Game* game = factory ? factory->GetGame(name) : nullptr;
        if (!game) {
            status = 2;
        } else {
            PrintGame(*game);
            if (save && !game->Save()) status = 3;
            game->Release();
        }
    } else if (isScene) {
        SceneFactory* factory = Scene::GetFactory();
        Scene* scene = factory ? factory->GetScene(name) : nullptr;
        if (!scene || !scene->Load()) {
            status = 2;
        } else {
            PrintScene(*scene);
            if (save && !scene->Save()) status = 3;
        }
        if (scene) scene->Release();
    } else {
        ObjectModelFactory* factory = ObjectModel::GetFactory();
        ObjectModel* model = factory ? factory->LoadObjectModel(name) : nullptr;
        if (!model) {
            status = 2;
        } else {
            PrintModel(*model);
            if (save && !model->SaveToDisk()) status = 3;
            model->Release();
        }
    }
    kernel->Shutdown();
    return status;
}
