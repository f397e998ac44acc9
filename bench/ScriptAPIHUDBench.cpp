// The cost of two hud package calls from a loop in byte code made as
// tvqluac -b makes it, inside one AI handler call: hud.setComponentPosition
// (three arguments: a component handle and two numbers) and
// hud.getComponentType (one handle) and hud.setLabelText (a handle and a
// 32-byte text) and hud.setSliderValue (a handle and a number, on a slider),
// each beside calls of the empty C function with as many arguments and results,
// registered the same way. The component lives in the current user's real HUD tree of a running
// game, so each call finds its item again by identifier; hud.setLabelText
// also on a tree of 257 components. Items are calls; each run makes as many
// handler calls (of 1000 package calls) as fill the minimum time.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHUDHandles.h"
#include "EngineCore/Kernel/Kernel.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxHUDPackageBench {

using Tarvex::EngineCore::AIBenchEmptyPackage;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::AIController;
using Tarvex::EngineCore::AIInstance;
using Tarvex::EngineCore::AIModel;
using Tarvex::EngineCore::Game;
using Tarvex::EngineCore::HUDElement;
using Tarvex::EngineCore::HUDTree;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::ScriptAPI;

constexpr int kCallsPerHandler = 1000;
constexpr uint32_t kUserID = 3;

// A running game, current in the kernel, whose default user has a real HUD
// tree holding a label tagged "c" and a slider tagged "s" (after `others`
// more labels); an AI instance runs the loops.
class HUDBenchGame : public AIBenchWorld {
public:
    explicit HUDBenchGame(int others = 0) {
        Kernel& k = *Kernel::GetInstance();
        previousCreator = k.GetHUDTreeCreator();
        k.SetHUDTreeCreator(&HUDTree::Create);
        game = new Game();
        if (!game->Run() || !game->SetDefaultPlayerID(kUserID)) return;
        k.SetCurrentGame(game);
        tree = Tarvex::EngineCore::ScriptAPIHUDHandles::GetTree(game->GetDefaultPlayer());
        for (int i = 0; tree && i < others; ++i)
            tree->CreateElement(HUDElement::kTypeLabel, ("other" + std::to_string(i)).c_str());
        element = tree ? tree->CreateElement(HUDElement::kTypeLabel, "c") : nullptr;
        slider = tree ? tree->CreateElement(HUDElement::kTypeSlider, "s") : nullptr;
        api.RegisterPackage(&Tarvex::EngineCore::oAIScriptAPI_HUD);
        api.RegisterPackage(&empty);
        stack.LoadAPI(&api);
        model = NewModel("Bench", "onRun", "function Bench.onRun() benchLoop(benchCount) end");
        instance = controller.AddAIInstance(model);
        if (instance) instance->CallHandler("onRun", 0, nullptr);  // initialises and registers the model
    }
    ~HUDBenchGame() override {
        controller.RemoveAllAIInstances();
        if (model) model->Release();
        Kernel& k = *Kernel::GetInstance();
        if (game) {
            game->Stop();
            k.SetCurrentGame(nullptr);
            game->Release();
        }
        k.SetHUDTreeCreator(previousCreator);
    }
    bool SetLoop(const char* body) {
        return instance && element && slider &&
               InstallByteCodeLoop(stack.GetLuaState(), body,
                                   "local c, s = hud.getComponent(nil, 'c'), hud.getComponent(nil, 's')",
                                   kCallsPerHandler);
    }
    bool Run() { return instance->CallHandler("onRun", 0, nullptr); }

    AIBenchEmptyPackage empty;
    ScriptAPI api;
    Kernel::HUDTreeCreator previousCreator = nullptr;
    Game* game = nullptr;
    HUDTree* tree = nullptr;
    HUDElement* element = nullptr;
    HUDElement* slider = nullptr;
    AIModel* model = nullptr;
    AIController controller;
    AIInstance* instance = nullptr;
};

void RunHUDLoop(benchmark::State& state, const char* body) {
    HUDBenchGame game;
    if (!game.SetLoop(body) || !game.Run()) {
        state.SkipWithError("the loop does not run");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptCallEmptyFunctionForSetComponentPosition(benchmark::State& state) {
    RunHUDLoop(state, "bench.empty(c, 25, 75)");
}

void BM_ScriptCallSetComponentPosition(benchmark::State& state) {
    // The call must reach the component, or the loop measures a failed look-up.
    HUDBenchGame game;
    if (!game.SetLoop("hud.setComponentPosition(c, 25, 75)") || !game.Run() ||
        game.element->vPosition.x != -0.5f || game.element->vPosition.y != 0.5f) {
        state.SkipWithError("hud.setComponentPosition did not reach the component");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// hud.getComponentType answers a number: its floor pushes one too.
void BM_ScriptCallEmptyFunctionForGetComponentType(benchmark::State& state) {
    RunHUDLoop(state, "bench.emptyNumber(c)");
}

void BM_ScriptCallGetComponentType(benchmark::State& state) {
    HUDBenchGame game;
    if (!game.SetLoop("if hud.getComponentType(c) ~= 4 then error('type') end") || !game.Run()) {
        state.SkipWithError("hud.getComponentType did not answer the label's type");
        return;
    }
    RunHUDLoop(state, "hud.getComponentType(c)");
}

void BM_ScriptCallEmptyFunctionForSetLabelText(benchmark::State& state) {
    RunHUDLoop(state, "bench.empty(c, '0123456789abcdef0123456789ABCDEF')");
}

// hud.setLabelText with a 32-byte text on the label among `others` more
// components: after the first call the label's text keeps its storage.
void RunSetLabelText(benchmark::State& state, int others) {
    HUDBenchGame game(others);
    if (!game.SetLoop("hud.setLabelText(c, '0123456789abcdef0123456789ABCDEF')") || !game.Run() ||
        game.element->sText.GetCharCount() != 32) {
        state.SkipWithError("hud.setLabelText did not reach the label");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_ScriptCallSetLabelText(benchmark::State& state) { RunSetLabelText(state, 0); }

// The same call on a tree of a game's size: the label is one of 257
// components, which a search by identifier bisects.
void BM_ScriptCallSetLabelTextAmong256(benchmark::State& state) { RunSetLabelText(state, 256); }

void BM_ScriptCallEmptyFunctionForSetSliderValue(benchmark::State& state) { RunHUDLoop(state, "bench.empty(s, 50)"); }

void BM_ScriptCallSetSliderValue(benchmark::State& state) {
    // The default range is 0 to 255: the value must land as it is.
    HUDBenchGame game;
    if (!game.SetLoop("hud.setSliderValue(s, 50)") || !game.Run() || game.slider->iSliderValue != 50) {
        state.SkipWithError("hud.setSliderValue did not reach the slider");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(game.Run());
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

// What the two calls do, in C++ on the components themselves: the label's
// type read as a number; the value capped by the slider's range and stored.
void BM_CppGetComponentType(benchmark::State& state) {
    HUDBenchGame game;
    const HUDElement* element = game.element;
    if (!element) {
        state.SkipWithError("no component");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            benchmark::DoNotOptimize(element);
            double type = double(element->kType);
            benchmark::DoNotOptimize(type);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

void BM_CppSetSliderValue(benchmark::State& state) {
    HUDBenchGame game;
    HUDElement* slider = game.slider;
    if (!slider) {
        state.SkipWithError("no slider");
        return;
    }
    double given = 50.0;
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerHandler; ++i) {
            benchmark::DoNotOptimize(given);
            int16_t value = int16_t(int32_t(given));
            if (value > slider->iSliderMaximum) value = slider->iSliderMaximum;
            slider->iSliderValue = value <= slider->iSliderMinimum ? slider->iSliderMinimum : value;
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerHandler);
}

BENCHMARK(BM_ScriptCallEmptyFunctionForSetComponentPosition);
BENCHMARK(BM_ScriptCallSetComponentPosition);
BENCHMARK(BM_ScriptCallEmptyFunctionForGetComponentType);
BENCHMARK(BM_ScriptCallGetComponentType);
BENCHMARK(BM_ScriptCallEmptyFunctionForSetLabelText);
BENCHMARK(BM_ScriptCallSetLabelText);
BENCHMARK(BM_ScriptCallSetLabelTextAmong256);
BENCHMARK(BM_ScriptCallEmptyFunctionForSetSliderValue);
BENCHMARK(BM_ScriptCallSetSliderValue);
BENCHMARK(BM_CppGetComponentType);
BENCHMARK(BM_CppSetSliderValue);

}  // namespace TvxHUDPackageBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ScriptCallSetComponentPosition", "BM_ScriptCallEmptyFunctionForSetComponentPosition", 3.0));
TVX_BENCH_ROW(AtMost("BM_ScriptCallGetComponentType", "BM_ScriptCallEmptyFunctionForGetComponentType", 3.0));
TVX_BENCH_ROW(AtMost("BM_ScriptCallSetLabelText", "BM_ScriptCallEmptyFunctionForSetLabelText", 3.0));
TVX_BENCH_ROW(Figure("BM_ScriptCallSetLabelTextAmong256", "BM_ScriptCallEmptyFunctionForSetLabelText"));
TVX_BENCH_ROW(AtMost("BM_ScriptCallSetSliderValue", "BM_ScriptCallEmptyFunctionForSetSliderValue", 3.0));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallGetComponentType", "BM_ScriptCallEmptyFunctionForGetComponentType",
                          "BM_CppGetComponentType", 1.5));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptCallSetSliderValue", "BM_ScriptCallEmptyFunctionForSetSliderValue",
                          "BM_CppSetSliderValue", 1.5));
