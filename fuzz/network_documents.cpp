// Feeds arbitrary text to the network configuration reader as a server's
// answer could carry it, then hands the "VE" part it kept (and the text itself,
// parsed on its own) to the player environment loader of a game with players.
#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "FuzzTarget.h"

#include <string>

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::Game;
using Tarvex::EngineCore::Kernel;
using Tarvex::EngineCore::XMLNode;
using Tarvex::EngineCore::XMLObject;

TVX_FUZZ_TARGET(network_documents) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Game* game = new Game();
    game->CreatePlayer(42, 0x80000000u, 0x80000000u);
    game->CreatePlayer(0, 0x80000000u, 0x80000000u);
    {
        MultiplayerSide side(false, 0);
        Kernel::NetworkInfos kernel;
        side.network.SetKernelNetworkInfosForTesting(&kernel);
        side.network.GetNetworkInfos()->iNetworkStatus = 1;
        // A server known before, under the id of an unnamed one: a document
        // naming it merges into it.
        auto& servers = side.network.GetNetworkInfos()->oServers;
        if (servers.AddEmpty(0)) servers.GetValue(0)->oSessions.AddEmpty(7);
        Tarvex::ClientCore::ProcessXML(text.data(), size, size, true, nullptr, nullptr, &side.network);
        if (const XMLNode* root = side.game.xml.GetDocument()->RootElement())
            MessageBuilder::GamePlayerEnvironmentLoad(root->FirstChildElement("VE"), game);
        side.network.SetKernelNetworkInfosForTesting(nullptr);
    }
    XMLObject xml;
    if (xml.CreateFromString(text.c_str())) {
        const XMLNode* root = xml.GetDocument()->RootElement();
        MessageBuilder::GamePlayerEnvironmentLoad(root, game);
        // What was loaded is written back whole.
        Tarvex::EngineCore::Buffer out;
        const Tarvex::EngineCore::GamePlayer* player = game->GetPlayer(42);
        MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player, player->GetEnvironmentName(), &out);
    }
    game->Release();
    return 0;
}
