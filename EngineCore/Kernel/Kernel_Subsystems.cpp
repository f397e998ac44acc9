// The engine's own parts join the kernel's slots here, one line per slot, as
// each subsystem builds its class:
//     if (!aSlotCreators[kSlotGameFactory]) SetSubsystemCreator(kSlotGameFactory, &GameFactory::Create);
// Only empty slots are filled, so a host's or a test's creators win.
#include "EngineCore/EditionLevel/EditionHooks.h"
#include "EngineCore/EditionLevel/Renderer/RendererEditionOverlay.h"
#include "EngineCore/HighLevel/Dynamics/DYNPhysicsLibrary.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/HighLevelResourceTypes.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDDrawing.h"
#include "EngineCore/HighLevel/Rendering/RendererOcclusionQueries.h"
#include "EngineCore/HighLevel/Rendering/RendererReflectionMaps.h"
#include "EngineCore/HighLevel/Rendering/RendererShadows.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Scene/SceneParticleQueries.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemUpdater.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/LowLevel/Input/LocationManager.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "EngineCore/LowLevel/Video/DVProcessor.h"
#include "EngineCore/LowLevel/Video/VIDDevice.h"
#include "EngineCore/LowLevel/Video/WEBBrowser.h"

namespace Tarvex {
namespace EngineCore {

void Kernel::InstallEngineSubsystems() {
    if (!aSlotCreators[kSlotPhysicsLibrary])
        SetSubsystemCreator(kSlotPhysicsLibrary, &DYNPhysicsLibrary::Create);
    if (!aSlotCreators[kSlotObjectFactory]) SetSubsystemCreator(kSlotObjectFactory, &ObjectFactory::Create);
    if (!aSlotCreators[kSlotObjectModelFactory])
        SetSubsystemCreator(kSlotObjectModelFactory, &ObjectModelFactory::Create);
    if (!aSlotCreators[kSlotGraphicsDevice]) SetSubsystemCreator(kSlotGraphicsDevice, &GFXDevice::Create);
    if (!aSlotCreators[kSlotSoundDevice]) SetSubsystemCreator(kSlotSoundDevice, &SNDDevice::Create);
    if (!aSlotCreators[kSlotMoviePlayer]) SetSubsystemCreator(kSlotMoviePlayer, &MOVPlayer::Create);
    if (!aSlotCreators[kSlotSceneFactory]) SetSubsystemCreator(kSlotSceneFactory, &SceneFactory::Create);
    if (!aSlotCreators[kSlotGameFactory]) SetSubsystemCreator(kSlotGameFactory, &GameFactory::Create);
    if (!aSlotCreators[kSlotVideoDevice]) SetSubsystemCreator(kSlotVideoDevice, &VIDDevice::Create);
    if (!aSlotCreators[kSlotVisionProcessor]) SetSubsystemCreator(kSlotVisionProcessor, &DVProcessor::Create);
    if (!aSlotCreators[kSlotWebBrowser]) SetSubsystemCreator(kSlotWebBrowser, &WEBBrowser::Create);
    if (!aSlotCreators[kSlotParticleUpdater])
        SetSubsystemCreator(kSlotParticleUpdater, &GFXParticleSystemUpdater::Create);
    if (!aSlotCreators[kSlotInputDevice]) SetSubsystemCreator(kSlotInputDevice, &INPDevice::Create);
    if (!aSlotCreators[kSlotLocationManager])
        SetSubsystemCreator(kSlotLocationManager, &LocationManager::Create);
    // The effects block's emitters and trails, and what emitters ask of scenes.
    if (!ObjectParticleEmitter::GetCreator())
        ObjectParticleEmitter::SetCreator(&GFXParticleSystemInstance::Construct);
    if (!ObjectPolygonTrail::GetCreator()) ObjectPolygonTrail::SetCreator(&GFXPolygonTrailInstance::Construct);
    if (!GFXParticleSceneQueries::Get()) GFXParticleSceneQueries::Set(SceneParticleQueries::GetShared());
    // Shape blocks make their mesh instances through this creator.
    if (!ObjectMeshInstance::GetCreator()) ObjectMeshInstance::SetCreator(&GFXMeshInstance::Construct);
    // Every player's HUD.
    if (!pHUDTreeCreator) SetHUDTreeCreator(&HUDTree::Create);
    // The main renderer, made on first use once the graphics device is up.
    if (!pRendererCreator) SetRendererCreator(&Renderer::Create);
    // The renderer's dynamic shadows, occlusion culling, reflection maps and,
    // in editor mode, the editor overlay.
    RendererManagerCreators& managers = RendererManagerCreators::Get();
    if (!managers.shadow) managers.shadow = &RendererShadows::Create;
    if (!managers.occlusion) managers.occlusion = &RendererOcclusionQueries::Create;
    if (!managers.reflection) managers.reflection = &RendererReflectionMaps::Create;
    if (!managers.hud) managers.hud = &RendererHUDDrawing::Create;
    if (!managers.edition) managers.edition = &RendererEditionOverlay::Create;
}

void Kernel::InstallEngineHooks() {
    if (!ResourceFactory::GetTypesInstaller()) HighLevelResourceTypes::Register();
    EditionHooks::Install();
}

}  // namespace EngineCore
}  // namespace Tarvex
