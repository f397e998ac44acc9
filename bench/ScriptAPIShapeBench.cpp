// The cost of two shape package calls from a loop in byte code made as
// tvqluac -b makes it (lua_dump), inside one AI handler call, each beside the
// same number of calls of an empty C function registered the same way and
// given the same arguments: shape.overrideMeshSubsetMaterialDiffuse(o, 1, 1,
// 0.5, 0, 1) and shape.getSkeletonJointRotation(o, 'hand', 0). The object is
// a real shape from the object factory whose mesh instance shows a skinned
// mesh of 3 subsets on a skeleton root, arm, hand, so the handle resolves,
// the colour reaches the override entry and the joint is found by name.
// Each run makes as many handler calls of 1000 as fill the minimum time.
// Items are calls.
#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "bench/AIBenchObjectLoop.h"
#include "bench/AIBenchWorld.h"
#include "bench/BenchRatios.h"

namespace {

namespace TvxShapeBench {

using Tarvex::EngineCore::AIBenchObjectLoop;
using Tarvex::EngineCore::AIBenchWorld;
using Tarvex::EngineCore::GFXMesh;
using Tarvex::EngineCore::GFXMeshInstance;
using Tarvex::EngineCore::GFXSkeleton;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::Object;
using Tarvex::EngineCore::ObjectFactory;
using Tarvex::EngineCore::String;

// The kernel first: objects, their factory and the mesh instance class need
// it, and the bench world must be installed after the kernel's own AI context.
class ShapeBenchKernel {
public:
    ShapeBenchKernel() {
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
    }
    ~ShapeBenchKernel() {
        Tarvex::EngineCore::Log::SetOutputFile(nullptr);
        Kernel::GetInstance()->Shutdown();
    }
};

// One shape object on a skinned mesh of 3 subsets; an AI instance linked to
// it runs the loop.
class ShapeBenchGame : private ShapeBenchKernel, public AIBenchWorld {
public:
    ShapeBenchGame() {
        ObjectFactory* factory = Object::GetFactory();
        object = factory ? factory->CreateObject(uint32_t(Object::kTypeShape), 0) : nullptr;
        if (!object || !GFXMesh::Create(&mesh) || !GFXSkeleton::Create(&skeleton)) return;
        for (int i = 0; i < 3; ++i) mesh->CreateSubset();
        const char* const joints[3] = {"root", "arm", "hand"};
        for (int j = 0; j < 3; ++j) {
            skeleton->AddEmptyJoint(String(joints[j]));
            uint32_t at = 0;
            if (j > 0 && skeleton->SearchJointIndex(GFXSkeleton::ComputeJointID(String(joints[j])), at))
                skeleton->GetJointAt(at).iParentID = GFXSkeleton::ComputeJointID(String(joints[j - 1]));
        }
        skeleton->ComputeAbsoluteValues();
        mesh->SetSkeleton(skeleton);
        if (object->GetShapeAttributes()->CreateMeshInstance(mesh))
            started = loop.Start(*this, object, &Tarvex::EngineCore::oAIScriptAPI_Shape);
    }
    ~ShapeBenchGame() override {
        loop.Stop();
        if (object) object->Release();
        if (mesh) mesh->Release();
        if (skeleton) skeleton->Release();
    }
    // Installs the loop of `body` and runs it once; false when it does not run.
    bool SetLoop(const char* body) { return started && loop.SetLoop(body) && loop.Run(); }
    GFXMeshInstance* Instance() const {
        return dynamic_cast<GFXMeshInstance*>(object->GetShapeAttributes()->GetMeshInstance());
    }

    AIBenchObjectLoop loop;
    bool started = false;
    Object* object = nullptr;
    GFXMesh* mesh = nullptr;
    GFXSkeleton* skeleton = nullptr;
};

void BM_ScriptCallEmptyFunctionSixArguments(benchmark::State& state) {
    ShapeBenchGame game;
    if (!game.SetLoop("bench.empty(o, 1, 1, 0.5, 0, 1)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    game.loop.Measure(state);
}

void BM_ScriptShapeOverrideSubsetDiffuse(benchmark::State& state) {
    ShapeBenchGame game;
    if (!game.SetLoop("shape.overrideMeshSubsetMaterialDiffuse(o, 1, 1, 0.5, 0, 1)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    // The warm-up call must have reached the override entry, or the loop
    // measures a failed look-up.
    const GFXMeshInstance* instance = game.Instance();
    const GFXMeshInstance::MaterialOverride* entry = instance ? instance->GetOverrideAt(1) : nullptr;
    if (!entry || entry->oDiffuse.GetValue() != 0xFF7F00FFu) {
        state.SkipWithError("the diffuse override did not reach the mesh instance");
        return;
    }
    game.loop.Measure(state);
}

// What the call does, in C++ on the same instance: the subset index and the
// colour's four components (numbers, as the script gives them) made an
// index and channels by the call's rules, and the colour stored as that
// subset's diffuse override.
void BM_CppShapeOverrideSubsetDiffuse(benchmark::State& state) {
    using H = Tarvex::EngineCore::ScriptAPIHelpers;
    ShapeBenchGame game;
    GFXMeshInstance* instance = game.started ? game.Instance() : nullptr;
    if (!instance) {
        state.SkipWithError("no mesh instance");
        return;
    }
    double given[5] = {1.0, 1.0, 0.5, 0.0, 1.0};
    for (auto _ : state) {
        for (int i = 0; i < AIBenchObjectLoop::kCallsPerHandler; ++i) {
            benchmark::DoNotOptimize(given);
            instance->SetOverriddenDiffuse(
                H::ToUnsigned(given[0]),
                Tarvex::EngineCore::GFXColor(H::ToClampedColorChannel(given[1]), H::ToClampedColorChannel(given[2]),
                                             H::ToClampedColorChannel(given[3]), H::ToClampedColorChannel(given[4])));
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * AIBenchObjectLoop::kCallsPerHandler);
}

void BM_ScriptCallEmptyFunctionThreeArguments(benchmark::State& state) {
    ShapeBenchGame game;
    if (!game.SetLoop("bench.empty(o, 'hand', 0)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    game.loop.Measure(state);
}

void BM_ScriptShapeGetJointRotation(benchmark::State& state) {
    ShapeBenchGame game;
    // The joint must be found, or the loop measures a failed look-up (nils).
    if (!game.SetLoop("benchX = shape.getSkeletonJointRotation(o, 'hand', 0)")) {
        state.SkipWithError("the loop does not run");
        return;
    }
    lua_State* L = game.stack.GetLuaState();
    lua_getglobal(L, "benchX");
    const bool found = lua_isnumber(L, -1) != 0;
    lua_pop(L, 1);
    if (!found || !game.SetLoop("shape.getSkeletonJointRotation(o, 'hand', 0)")) {
        state.SkipWithError("shape.getSkeletonJointRotation did not find the joint");
        return;
    }
    game.loop.Measure(state);
}

BENCHMARK(BM_ScriptCallEmptyFunctionSixArguments);
BENCHMARK(BM_ScriptCallEmptyFunctionThreeArguments);
BENCHMARK(BM_ScriptShapeGetJointRotation);
BENCHMARK(BM_ScriptShapeOverrideSubsetDiffuse);
BENCHMARK(BM_CppShapeOverrideSubsetDiffuse);

}  // namespace TvxShapeBench

}  // namespace

// The ratio table's rows.
TVX_BENCH_ROW(AtMost("BM_ScriptShapeOverrideSubsetDiffuse", "BM_ScriptCallEmptyFunctionSixArguments", 3.0));
TVX_BENCH_ROW(AtMostOfSum("BM_ScriptShapeOverrideSubsetDiffuse", "BM_ScriptCallEmptyFunctionSixArguments",
                          "BM_CppShapeOverrideSubsetDiffuse", 1.5));
TVX_BENCH_ROW(Figure("BM_ScriptShapeGetJointRotation", "BM_ScriptCallEmptyFunctionThreeArguments"));
