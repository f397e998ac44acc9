// Feeds arbitrary bytes to the world file readers, as a damaged or hostile
// pack would hold them: an object record, a model file or a scene file, each
// read from memory through the engine's real factories (player mode, a work
// path that leads nowhere). Input: one selector byte (0 object record,
// 1 model file, 2 scene file, 3 game file, others by their value modulo 4),
// then the bytes.
// What loaded must save again.
#include <cstdlib>

#include "EngineCore/HighLevel/AI/AIObjectTokens.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void WorldQuiet(int32_t, const char*) {}

void WorldQuietLog() {
    Log::SetMessageCallback(&WorldQuiet);
    Log::SetWarningCallback(&WorldQuiet);
    Log::SetErrorCallback(&WorldQuiet);
}

// The kernel with its object, model and scene factories only, shut down
// before the tables it still uses at exit go away.
struct WorldSetup {
    WorldSetup() {
#if !defined(TVX_FUZZ_REPLAY)
        AIObjectTokens::Resolve(1);  // its tables are built first, so destroyed after the shut-down
        std::atexit([] { Kernel::GetInstance()->Shutdown(); });
#endif
        Kernel* kernel = Kernel::GetInstance();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel->SetSubsystemCreator(Kernel::kSlotObjectFactory, &ObjectFactory::Create);
        kernel->SetSubsystemCreator(Kernel::kSlotObjectModelFactory, &ObjectModelFactory::Create);
        kernel->SetSubsystemCreator(Kernel::kSlotSceneFactory, &SceneFactory::Create);
        WorldQuietLog();
        kernel->Init(Kernel::kModePlayer);
        kernel->SetWorkPath(String("/nonexistent-tvx-fuzz/"));
        WorldQuietLog();
    }
};

void SaveAgain(const Object& o) {
    File out;
    out.OpenForSaveInMemory(true);
    o.Save(out);
}

}  // namespace

TVX_FUZZ_TARGET(world_files) {
#if defined(TVX_FUZZ_REPLAY)
    // Among other targets: the kernel lives for one input only.
    WorldSetup setup;
    struct Down {
        ~Down() {
            Kernel* kernel = Kernel::GetInstance();
            kernel->Shutdown();
            // Other targets start the kernel too: leave it with no factory.
            for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
        }
    } down;
#else
    static WorldSetup setup;
#endif
    if (size < 1 || size > 0x1000000) return 0;
    const uint8_t* body = data + 1;
    const uint32_t length = uint32_t(size - 1);
    switch (data[0] % 4) {
        case 0: {
            ObjectFactory* factory = Object::GetFactory();
            Object* o = factory ? factory->CreateObject(uint32_t(0), 0) : nullptr;
            if (!o) return 0;
            if (o->LoadFromMemory(body, length)) SaveAgain(*o);
            o->Release();
            break;
        }
        case 1: {
            ObjectModelFactory* factory = ObjectModel::GetFactory();
            ObjectModel* model = factory ? factory->CreateObjectModel(0) : nullptr;
            if (!model) return 0;
            model->SetName(String("Fuzz"));
            if (model->LoadFromMemory(body, length)) {
                File out;
                out.OpenForSaveInMemory(true);
                model->Save(out);
            }
            model->Release();
            break;
        }
        case 3: {
            Game* game = new Game();
            if (!game) return 0;
            if (game->LoadFromMemory(body, length)) {
                File out;
                out.OpenForSaveInMemory(true);
                game->Save(out);
            }
            game->Release();
            break;
        }
        default: {
            SceneFactory* factory = Scene::GetFactory();
            Scene* scene = factory ? factory->CreateTemporaryScene() : nullptr;
            if (!scene) return 0;
            if (scene->LoadFromMemory(body, length)) {
                File out;
                out.OpenForSaveInMemory(true);
                scene->Save(out);
            }
            scene->Release();
            break;
        }
    }
    return 0;
}
