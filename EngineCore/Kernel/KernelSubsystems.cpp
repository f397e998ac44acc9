// The engine's own parts join the kernel's slots here, one line per slot, as
// each subsystem builds its class:
//     if (!aSlotCreators[kSlotGameFactory]) SetSubsystemCreator(kSlotGameFactory, &GameFactory::Create);
// Only empty slots are filled, so a host's or a test's creators win.
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Tarvex {
namespace EngineCore {

void Kernel::InstallEngineSubsystems() {
    if (!aSlotCreators[kSlotObjectFactory]) SetSubsystemCreator(kSlotObjectFactory, &ObjectFactory::Create);
    if (!aSlotCreators[kSlotObjectModelFactory])
        SetSubsystemCreator(kSlotObjectModelFactory, &ObjectModelFactory::Create);
    if (!aSlotCreators[kSlotSoundDevice]) SetSubsystemCreator(kSlotSoundDevice, &SNDDevice::Create);
    if (!aSlotCreators[kSlotMoviePlayer]) SetSubsystemCreator(kSlotMoviePlayer, &MOVPlayer::Create);
    if (!aSlotCreators[kSlotSceneFactory]) SetSubsystemCreator(kSlotSceneFactory, &SceneFactory::Create);
}

}  // namespace EngineCore
}  // namespace Tarvex
