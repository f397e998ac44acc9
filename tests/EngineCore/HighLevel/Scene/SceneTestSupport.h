// Support for the scene tests: a fixture that initialises the kernel with the
// engine's object, model and scene factories and the recording doubles in the
// device slots, and a test game (the kernel's current game while a test wants
// one) that resolves real objects by scene and object identifier, owns a
// message manager and runs real LuaJIT with the "test" package.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIObjectResolver.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelParticleUpdater.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "tests/EngineCore/HighLevel/AI/AIRuntimeTestSupport.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {

using AIRuntimeTesting::AddHandler;
using AIRuntimeTesting::ModelPtr;
using AIRuntimeTesting::NewModel;
using AIRuntimeTesting::Trace;
using Testing::LogRecorder;

// The game the scene tests run in: current through a test game double, it
// answers object AI controllers from the scenes it is told about.
class SceneGame : public AIGameContext, public AIObjectResolver {
public:
    SceneGame() {
        api.RegisterPackage(&aiPackage);
        api.RegisterPackage(&testPackage);
        stack.LoadAPI(&api);
        AIVariable::SetObjectResolver(this);
    }
    ~SceneGame() override { AIVariable::SetObjectResolver(nullptr); }

    AIStack* GetAIStack() override { return &stack; }
    MessageManager* GetMessageManager() override { return bHasMessages ? &messages : nullptr; }
    AIController* GetActiveObjectAIController(uint32_t sceneID, uint32_t objectID) override {
        Object* o = GetObject(sceneID, objectID);
        return o ? o->GetAIController() : nullptr;
    }
    AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }

    Object* GetObject(uint32_t sceneID, uint32_t objectID) const override {
        for (Scene* s : scenes)
            if (s->GetSceneID() == sceneID)
                if (Object* o = s->GetObject(objectID)) return o;
        return nullptr;
    }
    void GetObjectIdentifiers(const Object* object, uint32_t& sceneID, uint32_t& objectID) const override {
        sceneID = object && object->GetScene() ? object->GetScene()->GetSceneID() : 0;
        objectID = object ? object->GetID() : 0;
    }

    AIRuntimeTesting::FakeAIPackage aiPackage;
    AIRuntimeTesting::TestPackage testPackage;
    ScriptAPI api;
    AIStack stack;
    MessageManager messages;
    std::vector<Scene*> scenes;  // not owned
    bool bHasMessages = true;
};

// A particle updater busy on another thread until told to stop.
class BusyParticleUpdater : public KernelParticleUpdater {
public:
    static KernelSubsystem* Create() { return new BusyParticleUpdater(); }
    static std::atomic<bool>& Busy() {
        static std::atomic<bool> busy{false};
        return busy;
    }
    static std::atomic<int>& Polls() {
        static std::atomic<int> polls{0};
        return polls;
    }
    void Flush() override {
        while (Busy().load()) {
            Polls().fetch_add(1);
            Thread::Sleep(10);
        }
    }
};

// The kernel with the real object, model and scene factories and recording
// device doubles.
class SceneFixture : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    static void ClearCreators() {
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel().SetRendererCreator(nullptr);
        kernel().SetHUDTreeCreator(nullptr);
    }
    virtual void RegisterDevices() {
        using namespace Testing;
        Kernel& k = kernel();
        k.SetSubsystemCreator(Kernel::kSlotGameFactory, &TestGameFactory::Create);
        k.SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &TestGraphicsDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotInputDevice, &TestInputDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotSoundDevice, &TestSoundDevice::Create);
        k.SetSubsystemCreator(Kernel::kSlotMoviePlayer, &TestMoviePlayer::Create);
        k.SetSubsystemCreator(Kernel::kSlotVisionProcessor, &TestVisionProcessor::Create);
        k.SetSubsystemCreator(Kernel::kSlotParticleUpdater, &TestParticleUpdater::Create);
        k.SetRendererCreator(&TestRenderer::Create);
    }
    void SetUp() override {
        Testing::Events().clear();
        Trace().clear();
        ClearCreators();
        RegisterDevices();
        kernel().InstallEngineSubsystems();
        ASSERT_TRUE(kernel().Init(eMode));
        factory = Object::GetFactory();
        scenes = Scene::GetFactory();
        ASSERT_NE(factory, nullptr);
        ASSERT_NE(scenes, nullptr);
        LogRecorder::Clear();
    }
    void TearDown() override {
        kernel().SetCurrentGame(nullptr);
        if (pTestGame) pTestGame->Release();
        pTestGame = nullptr;
        delete pGame;
        pGame = nullptr;
        kernel().Shutdown();
        ClearCreators();
        ObjectAttributes::InstallEngineConstructors();
        Log::Init();  // the kernel's shut-down closed the categories
    }

    // Makes a test game current, answering for `scene`.
    SceneGame& Game(Scene* scene) {
        if (!pGame) {
            pGame = new SceneGame();
            pTestGame = new Testing::TestGame("scenegame");
            pTestGame->pAIContext = pGame;
            kernel().SetCurrentGame(pTestGame);
        }
        pGame->scenes.push_back(scene);
        return *pGame;
    }

    // A new object of `type` added to `scene` (the scene's reference only).
    Object* Add(Scene* scene, uint32_t type = 0) { return scene->CreateObject(type); }
    // A sensor object with one sensor per entry; with `ai`, an AI controller
    // running one instance of `model`.
    Object* AddSensorObject(Scene* scene, const Vector3& at, const std::vector<ObjectSensor>& sensors,
                            AIModel* model) {
        Object* o = scene->CreateObject(Object::kTypeSensor);
        o->GetTransform().SetTranslation(at, kGlobalSpace);
        ObjectSensorAttributes* block = o->GetSensorAttributes();
        for (const ObjectSensor& s : sensors) {
            uint32_t index;
            block->CreateSensor(index);
            block->SetSensorIDAt(index, s.iID);
            block->SetSensorTypeAt(index, s.iType);
            block->SetSensorActiveAt(index, s.IsActive());
            block->SetSensorShapeTypeAt(index, s.iShapeType);
            if (s.iShapeType == kObjectSensorShapeBox)
                block->SetSensorLocalBoxAt(index, Box(s.vFirst, s.vSecond));
            else
                block->SetSensorLocalSphereAt(index, Sphere(s.vFirst, s.fRadius));
        }
        if (model) {
            o->CreateAIController();
            o->GetAIController()->AddAIInstance(model);
        }
        o->Update(true);
        return o;
    }
    static ObjectSensor SphereSensor(uint8_t id, float radius, const Vector3& centre = Vector3(0, 0, 0)) {
        ObjectSensor s;
        s.iID = id;
        s.iShapeType = kObjectSensorShapeSphere;
        s.vFirst = centre;
        s.fRadius = radius;
        return s;
    }
    static ObjectSensor BoxSensor(uint8_t id, const Vector3& mn, const Vector3& mx) {
        ObjectSensor s;
        s.iID = id;
        s.iShapeType = kObjectSensorShapeBox;
        s.vFirst = mn;
        s.vSecond = mx;
        return s;
    }

    Kernel::Mode eMode = Kernel::kModePlayer;
    ObjectFactory* factory = nullptr;
    SceneFactory* scenes = nullptr;
    SceneGame* pGame = nullptr;
    Testing::TestGame* pTestGame = nullptr;
    LogRecorder log;
};

}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
