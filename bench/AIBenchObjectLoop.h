// AIBenchObjectLoop: what the benchmarks of one package's calls on one object
// share: the package (with the ai package and the empty reference
// bench.empty) loaded into an AIBenchWorld's stack, an AI instance linked to
// the object whose handler runs the byte-code loop with the object's handle
// in `o`, and the timed loop. It owns its model and instance, not the object.
// Main thread only; it must go before the world it was started in.
#pragma once

#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "bench/AIBenchWorld.h"

namespace Tarvex {
namespace EngineCore {

class AIBenchObjectLoop {
public:
    static constexpr int kCallsPerHandler = 1000;

    ~AIBenchObjectLoop() { Stop(); }
    // Unlinks the instance and releases the model (before the object goes).
    void Stop() {
        controller.RemoveAllAIInstances();
        instance = nullptr;
        if (model) model->Release();
        model = nullptr;
    }
    // Loads `package` into the world's stack and links the looping instance
    // to `object`; false when the instance cannot be made.
    bool Start(AIBenchWorld& world, Object* object, ScriptAPIPackage* package) {
        pWorld = &world;
        api.RegisterPackage(&oAIScriptAPI_AI);
        api.RegisterPackage(package);
        api.RegisterPackage(&empty);
        world.stack.LoadAPI(&api);
        model = AIBenchWorld::NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        controller.SetObject(object);
        instance = controller.AddAIInstance(model);
        if (!instance) return false;
        // Initialises and registers the model; it fails, as no loop is installed yet.
        instance->CallHandler("onRun", 0, nullptr);
        return true;
    }
    // The loop of kCallsPerHandler times `body` (`count` times when given).
    bool SetLoop(const char* body, int count = kCallsPerHandler) {
        return instance && AIBenchWorld::InstallByteCodeLoop(pWorld->stack.GetLuaState(), body,
                                                             "local o = ai.getLinkedObject()", count);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }
    // Runs the installed loop once per iteration; items are calls.
    void Measure(benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(Run());
        state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
    }

private:
    AIBenchWorld* pWorld = nullptr;
    AIBenchEmptyPackage empty;
    ScriptAPI api;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
