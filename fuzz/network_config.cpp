// Feeds arbitrary text to the network configuration reader the way it comes
// from a server: as the body of an HTTP answer (with a length, chunked, or
// until the close, as the first byte picks), cut into pieces, through the
// request's receive path and the reader as its data callback. The document
// lands in the network infos and the game manager double. The same text then
// goes through the parse worker that documents over 64 KiB take (copied into
// pages the worker maps ahead, URL-decoded and parsed off the thread). Nothing
// is checked but the bounds the sanitizers watch.
#include <algorithm>
#include <cstdio>
#include <string>

#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Messaging/NetworkConfigParse.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/Kernel/KernelNetworkInfos.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::HTTPRequest;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::Kernel;

TVX_FUZZ_TARGET(network_config) {
    if (size == 0) return 0;
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string answer = "HTTP/1.0 200 OK\r\n";
    switch (data[0] % 3) {
        case 0:
            answer += "Content-Length: " + std::to_string(document.size()) + "\r\n\r\n" + document;
            break;
        case 1: {
            answer += "Transfer-Encoding: chunked\r\n\r\n";
            for (size_t at = 0; at < document.size();) {
                const size_t n = std::min<size_t>(document.size() - at, 1 + (at * 7 + data[0]) % 300);
                char line[32];
                std::snprintf(line, sizeof line, "%zx\r\n", n);
                answer += line + document.substr(at, n) + "\r\n";
                at += n;
            }
            answer += "0\r\n\r\n";
            break;
        }
        default:
            answer += "\r\n" + document;
            break;
    }
    MultiplayerSide side(false, 0);
    Kernel::NetworkInfos kernel;
    side.network.SetKernelNetworkInfosForTesting(&kernel);
    side.network.GetNetworkInfos()->iNetworkStatus = 1;
    HTTPRequest* request = HTTPRequest::CreateGetRequest("http://config.test/network.xml", "",
                                                         &Tarvex::ClientCore::ProcessXML, nullptr, &side.network,
                                                         false);
    if (request) {
        uint32_t seed = data[0] * 2654435761u + 1;
        bool ended = false;
        for (size_t at = 0; at < answer.size() && !ended;) {
            seed = seed * 1103515245u + 12345u;
            const size_t n = std::min<size_t>(answer.size() - at, 1 + (seed >> 16) % 4096);
            request->ConsumeReceived(reinterpret_cast<const uint8_t*>(answer.data() + at), uint32_t(n));
            at += n;
            request->Publish();
            request->Synchronize();
            ended = request->ProcessRequest();
        }
        if (!ended) {
            request->ConsumePeerClosed();
            request->Publish();
            request->Synchronize();
            request->ProcessRequest();
        }
        TVX_DELETE(request);
    }
    Tarvex::ClientCore::NetworkConfigParse parse;
    if (parse.Begin(document.data(), uint32_t(document.size()), side.network.GetConfigNodeBudget(), side.network)) {
        while (!parse.IsDone()) {
            parse.Continue(document.data());
            Tarvex::EngineCore::Thread::Sleep(0);
        }
        Tarvex::EngineCore::XMLDoc tree;
        Tarvex::ClientCore::NetworkConfigServers servers;
        parse.TakeTree(tree, servers);
        servers.HandOver(side.network.GetNetworkInfos()->oServers);
    }
    side.network.SetKernelNetworkInfosForTesting(nullptr);
    return 0;
}
