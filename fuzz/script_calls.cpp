// Calls every function of every registered script package with typed
// arguments decoded from the input, inside a handler of an AI instance whose
// model holds a table, a hash table and an XML variable: handles of those
// kinds resolve, every other handle is stale or of another kind. The world
// (AI stack, model, instance) lives across inputs and is made again every few
// hundred of them; the containers are emptied for every input. A running
// game is the kernel's current game, and its user has a real HUD tree
// (emptied for every input), so the hud rows reach components, actions and
// timers the input itself creates (their handles are keys 1, 2... of the call).
//
// Input: calls, each [function: 2 bytes][argument count: 1 byte] then per
// argument [type: 1 byte] and its payload (see PushArgument). At most
// kMaxCalls calls per input.
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <luajit.h>
}

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIGameContext.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/HighLevel/Scripting/Script.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"
#include "bench/AIBenchWorld.h"

namespace ScriptCallsFuzz {

using namespace Tarvex::EngineCore;

constexpr uint32_t kMemoryLimitMB = 64;
constexpr uint32_t kTimeLimitMs = 50;
constexpr int kInputsPerWorld = 256;
constexpr int kMaxCalls = 64;
constexpr int kMaxArguments = 6;

// The AI runtime's view of the kernel and of its one game.
class World : public AIBenchWorld {
public:
    World() {
        stack.LoadAPI(&api);
        if (lua_State* state = stack.GetLuaState()) luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
        for (uint32_t p = 0; p < api.GetPackageCount(); ++p) {
            const ScriptAPIPackage* package = api.GetPackageAt(p);
            for (uint32_t f = 0; f < package->GetFunctionsCount(); ++f)
                rows.push_back({package->GetName(), package->GetFunctionAt(f)->pName});
        }
        model = NewModel("Fuzz", "onRun", "function Fuzz.onRun() __fuzz() end");
        model->GetHandlers().GetValue("onRun")->SetFlags(AIHandler::kFlagCustom);
        const char* const names[] = {"tTable", "hHash", "xXML"};
        const uint8_t types[] = {AIVariable::kTypeTable, AIVariable::kTypeHashTable, AIVariable::kTypeXML};
        for (int i = 0; i < 3; ++i) {
            model->AddVariable(String(names[i]));
            uint32_t index = 0;
            if (model->GetVariables().SearchIndex(names[i], index)) model->SetVariableType(index, types[i]);
        }
        instance = controller.AddAIInstance(model);
        Kernel& kernel = *Kernel::GetInstance();
        kernel.SetHUDTreeCreator(&HUDTree::Create);
        game = new Game();
        if (game->Run() && game->SetDefaultPlayerID(1)) kernel.SetCurrentGame(game);
    }
    ~World() override {
        controller.RemoveAllAIInstances();
        model->Release();
        Kernel& kernel = *Kernel::GetInstance();
        kernel.SetCurrentGame(nullptr);
        game->Stop();
        game->Release();
    }
    // The user's HUD tree, or null.
    HUDTree* Tree() const {
        const GamePlayer* user = game->GetDefaultPlayer();
        return user ? dynamic_cast<HUDTree*>(user->GetHUDTree()) : nullptr;
    }

    struct Row {
        const char* package;
        const char* function;
    };
    AIScriptAPI api;
    AIController controller;
    AIModel* model = nullptr;
    AIInstance* instance = nullptr;
    Game* game = nullptr;
    std::vector<Row> rows;
};

World* gWorld = nullptr;
const uint8_t* gData = nullptr;
size_t gSize = 0;

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Number() {
        uint8_t bytes[8] = {};
        for (uint8_t& b : bytes) b = Byte();
        double value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
};

void PushContainer(lua_State* L, const char* name, uint32_t kind) {
    AIVariable* variable = gWorld->instance->GetVariable(name);
    void* container = nullptr;
    if (variable && kind == AIStack::kHandleTable) container = variable->GetTableValue();
    if (variable && kind == AIStack::kHandleHashTable) container = variable->GetHashTableValue();
    if (variable && kind == AIStack::kHandleXML) container = variable->GetXMLValue();
    ScriptAPIHelpers::PushHandle(L, kind, container);
}

void PushArgument(lua_State* L, Reader& in) {
    static const double kSpecial[] = {0.0 / 0.0, 1.0 / 0.0, -1.0 / 0.0, 4294967296.0, -1.0, 0.5, 1e12, 16777217.0};
    switch (in.Byte() % 12) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, in.Byte() & 1); break;
        case 2: lua_pushnumber(L, in.Number()); break;
        case 3: lua_pushnumber(L, double(int(in.Byte()) - 128)); break;
        case 4: lua_pushnumber(L, kSpecial[in.Byte() % 8]); break;
        case 5: {
            const size_t length = in.Byte();
            const size_t available = in.size - in.at < length ? in.size - in.at : length;
            lua_pushlstring(L, reinterpret_cast<const char*>(in.data + in.at), available);
            in.at += available;
            break;
        }
        case 6: PushContainer(L, "tTable", AIStack::kHandleTable); break;
        case 7: PushContainer(L, "hHash", AIStack::kHandleHashTable); break;
        case 8: PushContainer(L, "xXML", AIStack::kHandleXML); break;
        case 9: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(in.Byte()))); break;
        case 10: lua_newtable(L); break;
        default: luaL_loadstring(L, "return ..."); break;
    }
}

// Runs inside the handler: each call under its own pcall, its results dropped.
int Run(lua_State* L) {
    Reader in{gData, gSize};
    const size_t rows = gWorld->rows.size();
    for (int call = 0; call < kMaxCalls && in.More() && rows; ++call) {
        const World::Row& row = gWorld->rows[(size_t(in.Byte()) << 8 | in.Byte()) % rows];
        const int base = lua_gettop(L);
        lua_getglobal(L, row.package);
        if (!lua_istable(L, -1)) {
            lua_settop(L, base);
            continue;
        }
        lua_getfield(L, -1, row.function);
        lua_remove(L, -2);
        const int count = in.Byte() % (kMaxArguments + 1);
        for (int a = 0; a < count; ++a) PushArgument(L, in);
        lua_pcall(L, count, 0, 0);
        lua_settop(L, base);
    }
    return 0;
}

// Once per process: the allocator, a silent log and the limits of every stack.
void StartOnce() {
    static const bool started = [] {
        LUAMemoryWrapper_Init();
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        AIStack::SetDefaultLimits(kMemoryLimitMB, kTimeLimitMs);
        return true;
    }();
    (void)started;
}

}  // namespace ScriptCallsFuzz

TVX_FUZZ_TARGET(script_calls) {
    using namespace ScriptCallsFuzz;
    static int inputs = 0;
    if (inputs++ % kInputsPerWorld == 0) {
        StartOnce();
        delete gWorld;
        gWorld = new World();
    }
    World& world = *gWorld;
    if (!world.instance || !world.stack.GetLuaState()) return 0;
    lua_register(world.stack.GetLuaState(), "__fuzz", &Run);
    for (const char* name : {"tTable", "hHash", "xXML"})
        if (AIVariable* variable = world.instance->GetVariable(name)) {
            const uint8_t type = variable->GetType();
            variable->SetType(AIVariable::kTypeNil);
            variable->SetType(type);
        }
    if (HUDTree* tree = world.Tree()) tree->Reset();
    gData = data;
    gSize = size;
    world.instance->CallHandler("onRun", 0, nullptr);
    // A frame of the HUD runs what the input built: actions, timers, waves.
    if (HUDTree* tree = world.Tree()) tree->RunOneFrame(0.25f);
    world.stack.Reset();
    return 0;
}
