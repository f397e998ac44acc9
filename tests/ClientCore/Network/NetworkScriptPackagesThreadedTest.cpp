// The network script package against issue-34 network managers on loopback:
// a server that one player's script creates is listed by another player's
// script searching on its port, through the kernel's network infos.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "ClientCore/Network/NetworkHost.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/QVBINConnectionManager.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "MultiplayerTestSupport.h"
#include "NetworkTestSupport.h"

namespace {

using Tarvex::ClientCore::NetworkHost;
using Tarvex::ClientCore::NetworkManager;
using Tarvex::ClientCore::QVBINConnectionManager;
using Tarvex::ClientCore::Testing::ClosedLoopbackPort;
using Tarvex::ClientCore::Testing::RecordingGameManager;
using Tarvex::EngineCore::Array;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::String;
using Tarvex::EngineCore::oAIScriptAPI_Network;

// A player's network manager, started on the kernel (which then calls it).
struct Player {
    // Declared before the game, which takes its address; members are destroyed in reverse order,
    // so the game goes first.
    NetworkManager network;
    RecordingGameManager game{&network};
    explicit Player(Kernel* kernel) {
        network.SetGameManager(&game);
        network.Init(kernel, &game);
        network.SetClientType(1);
    }
    ~Player() {
        // Stops the connection manager while both members still exist, then detaches the game, so
        // that the network does not keep a pointer to it while the members are destroyed.
        if (QVBINConnectionManager* bin = network.GetBINConnectionManager())
            bin->StopAndWait(QVBINConnectionManager::kStopWaitMilliseconds);
        network.SetGameManager(nullptr);
    }
};

// Calls the package's row `name` with one number; its first result, pushed last.
void CallNetwork(lua_State* L, const char* name, lua_Number argument = 0) {
    // Empties the stack so that the argument sits at index 1 and nothing is left over from the
    // previous call.
    lua_settop(L, 0);
    lua_pushnumber(L, argument);
    for (uint32_t i = 0; i < oAIScriptAPI_Network.GetFunctionsCount(); ++i)
        if (std::strcmp(oAIScriptAPI_Network.GetFunctionAt(i)->pName, name) == 0) {
            // The function runs directly on this stack, not through lua_call, so its results stay
            // there for the caller until the next call clears them.
            oAIScriptAPI_Network.GetFunctionAt(i)->pFunction(L);
            return;
        }
    ADD_FAILURE() << "no row " << name;
}
lua_Number NumberOf(lua_State* L, const char* name, lua_Number argument = 0) {
    CallNetwork(L, name, argument);
    return lua_tonumber(L, -1);
}

TEST(NetworkScriptPackagesThreaded, AServerCreatedByAScriptIsListedByASearchOnItsPort) {
    QVBINConnectionManager::SetLANRangeRule([](uint32_t address, uint32_t* network, uint32_t* first, uint32_t* last) {
        if ((address >> 24) != 127) return false;
        *network = 0x7F000000u;
        *first = 1;
        *last = 4;
        return true;
    });
    QVBINConnectionManager::SetLANSearchWaits(2.0f, 2.0f, 0.0f);
    NetworkHost::SetAddressSource([](String* name, Array<uint32_t>* addresses) {
        *name = "box";
        addresses->Add(0x7F000001u);
        return true;
    });
    Kernel* kernel = Kernel::GetInstance();
    // The kernel must be up before a Player is built, since its constructor hands the kernel to
    // Init.
    ASSERT_TRUE(kernel->Init(Kernel::kModePlayer));
    lua_State* L = luaL_newstate();
    {
        // The inner block ends both players before the Lua state is closed and the kernel shut
        // down.
        Player host(kernel);
        QVBINConnectionManager* server = host.network.GetBINConnectionManager();
        ASSERT_NE(server, nullptr);
        uint16_t port = 0;
        // The port is free when it is looked up, but another process may take it before the server
        // binds it, so a few fresh ports are tried.
        for (int attempt = 0; attempt < 5 && !server->IsServer(); ++attempt) {
            port = ClosedLoopbackPort();
            CallNetwork(L, "createServer", port);
        }
        ASSERT_TRUE(server->IsServer());
        // From here the host publishes to a record of its own and the
        // kernel's callbacks are the second player's.
        Kernel::NetworkInfos hostRecord;
        host.network.SetKernelNetworkInfosForTesting(&hostRecord);
        Player searcher(kernel);
        CallNetwork(L, "searchForServers", port);
        EXPECT_EQ(NumberOf(L, "getStatus"), 1);
        int frames = 0;
        // Polls until the status is 3, for 30 rounds of 100 ms, about three seconds. Both managers
        // run on this one thread, so each needs its frame in every round.
        for (; frames < 30 && NumberOf(L, "getStatus") != 3; ++frames) {
            host.network.RunOneFrame();
            searcher.network.RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Reaching 30 means that the status never became 3.
        EXPECT_LT(frames, 30);
        EXPECT_GE(NumberOf(L, "getServerCount"), 1);
        CallNetwork(L, "getServerNameAt", 0);
        EXPECT_STRNE(lua_tostring(L, -1), "");
        // The record was declared after the host and is destroyed before it, so the host must let
        // go of it here.
        host.network.SetKernelNetworkInfosForTesting(nullptr);
    }
    lua_close(L);
    kernel->Shutdown();
    // These settings are static and outlive the test; left in place, they would carry over to
    // later tests in the same process.
    NetworkHost::SetAddressSource(nullptr);
    QVBINConnectionManager::SetLANRangeRule(nullptr);
    QVBINConnectionManager::SetLANSearchWaits(15.0f, 30.0f, 1.0f);
}

}  // namespace
