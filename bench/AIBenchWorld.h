// AIBenchWorld: the kernel and its current game as the AI runtime sees them
// (AIKernelContext and AIGameContext), with a Lua state and a message queue,
// for benchmarks that run AI instances without a real game. Installed while
// it lives; log messages are dropped meanwhile. Main thread only. Beside
// it, what the script call benchmarks share: the empty C function they
// measure against, their loops made byte code as tvqluac -b makes it, and
// the engine's kernel with a skewed object for the packages that act on
// objects.
#pragma once

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIFunction.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Space.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Transform.h"

namespace Tarvex {
namespace EngineCore {

class AIBenchWorld : public AIKernelContext, public AIGameContext {
public:
    AIBenchWorld() {
        Log::SetMessageCallback([](int32_t, const char*) {});
        AIKernelContext::Install(this);
        // Its current game never changes (itself), and is handed over as the
        // engine's kernel hands over its own: script calls then find the game
        // and its stack as they do in a game, without a virtual call.
        PublishCurrentGame(this);
    }
    ~AIBenchWorld() override {
        AIKernelContext::Install(nullptr);
        Log::SetMessageCallback(nullptr);
    }

    // A new model `name` (one reference, for the caller) with one handler
    // whose body script is `source`.
    static AIModel* NewModel(const char* name, const char* handler, const char* source) {
        AIModel* model = nullptr;
        AIModel::Create(&model);
        model->SetName(String(name));
        model->GetHandlers().AddEmpty(String(handler));
        Script* script = nullptr;
        Script::Create(&script);
        script->SetSourceText(String(source));
        model->GetHandlers().GetValue(handler)->SetScript(script);
        script->Release();
        return model;
    }

    // Installs, as the global benchLoop, `prologue` then a loop of
    // benchCount (`count`) times `body`, made byte code with lua_dump as
    // tvqluac -b does and loaded back as byte code only.
    static bool InstallByteCodeLoop(lua_State* L, const std::string& body, const std::string& prologue, int count) {
        const std::string source = "return function() " + prologue + " for i = 1, benchCount do " + body + " end end";
        if (luaL_loadbufferx(L, source.data(), source.size(), "=BenchLoop", "t") != 0) return false;
        std::string bytes;
        lua_dump(L, [](lua_State*, const void* p, size_t n, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(p), n);
            return 0;
        }, &bytes);
        lua_settop(L, 0);
        if (luaL_loadbufferx(L, bytes.data(), bytes.size(), "=BenchLoop", "b") != 0 || lua_pcall(L, 0, 1, 0) != 0)
            return false;
        lua_setglobal(L, "benchLoop");
        lua_pushnumber(L, count);
        lua_setglobal(L, "benchCount");
        return true;
    }

    AIGameContext* GetCurrentGame() override { return this; }
    const String& GetPackName() override { return packName; }
    void SetLastAIErrorScript(Script*) override {}
    // As the kernel does, so user handles resolve against a real game.
    uint32_t GetUserID(const GamePlayer* user) override { return user ? user->GetID() : 0; }
    uint32_t GetSceneID(const Scene*) override { return 0; }
    AIStack* GetAIStack() override { return &stack; }
    MessageManager* GetMessageManager() override { return &messages; }
    AIController* GetActiveObjectAIController(uint32_t, uint32_t) override { return nullptr; }
    AIController* GetUserAIController(uint32_t) override { return nullptr; }
    bool GetLocalUserInScene(uint32_t, uint32_t&) override { return false; }

    AIStack stack;
    MessageManager messages;
    String packName;
};

// The references of the script call benchmarks, C functions that read
// nothing, registered as packages are: bench.empty pushes nothing;
// bench.emptyNumber and bench.emptyVector push one and three numbers (zeros)
// the way package functions push theirs, the floor of a call that answers
// as many.
class AIBenchEmptyPackage : public ScriptAPIPackage {
public:
    const char* GetName() const override { return "bench"; }
    uint32_t GetFunctionsCount() const override { return 3; }
    uint32_t GetConstantsCount() const override { return 0; }
    const ScriptAPIFunction* GetFunctionAt(uint32_t i) const override { return &kRows[i]; }
    const ScriptAPIConstant* GetConstantAt(uint32_t) const override { return nullptr; }

private:
    static int Empty(lua_State*) { return 0; }
    static int EmptyNumber(lua_State* L) {
        lua_pushnumber(L, 0);
        return 1;
    }
    static int EmptyVector(lua_State* L) {
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 0);
        return 3;
    }
    static constexpr ScriptAPIFunction kRows[] = {{"empty", &Empty, "", "", "", 0},
                                                  {"emptyNumber", &EmptyNumber, "", "", "", 0},
                                                  {"emptyVector", &EmptyVector, "", "", "", 0},
                                                  {nullptr, nullptr, nullptr, nullptr, nullptr, 0}};
};

// The engine's kernel, set up for the benchmark's lifetime: objects, their
// factory and the graphics creators need it. Derive from it before
// AIBenchWorld, which must be installed after the kernel's own AI context to
// replace it.
class AIBenchKernel {
public:
    AIBenchKernel() {
        Kernel& k = *Kernel::GetInstance();
        k.InstallEngineSubsystems();
        k.Init(Kernel::kModePlayer);
    }
    ~AIBenchKernel() {
        Log::SetOutputFile(nullptr);
        Kernel::GetInstance()->Shutdown();
    }
    // A new object from the factory (one reference, for the caller) whose
    // transform is not the identity in rotation, scale or shear, so that
    // every space conversion does all its work; null without a factory.
    static Object* NewSkewedObject() {
        ObjectFactory* factory = Object::GetFactory();
        Object* object = factory ? factory->CreateObject(uint32_t(0), 0) : nullptr;
        if (!object) return nullptr;
        Quaternion turn;
        turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.5707964f);
        object->GetTransform().SetRotation(turn, kGlobalSpace);
        object->GetTransform().SetScale(Vector3(2.0f, 3.0f, 4.0f));
        object->GetTransform().SetShear(Vector3(0.1f, 0.2f, 0.3f));
        object->Update(true);
        return object;
    }
};

}  // namespace EngineCore
}  // namespace Tarvex
