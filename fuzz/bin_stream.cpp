// Feeds arbitrary bytes to the voice delivery as a peer could send them: on a
// client, and on a server from a connection not bound yet (which binds to the
// first sender it may carry) and from one bound to a user, with relays along
// diffusion lists into other connections' queues.
#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::Buffer;

namespace {

void Run(const uint8_t* data, size_t size, bool server, uint32_t bound) {
    MultiplayerSide side(server, 5);
    for (uint32_t id : {6u, 7u}) side.game.AddNewGameUser(id, 0);
    side.game.Find(6)->diffusion = {5, 7};
    side.game.Find(7)->diffusion = {6};
    side.connections.AddPeer(6, false, true);
    side.connections.AddPeer(7, true);
    QVBINRequest* from = server ? side.connections.AddPeer(bound, bound != 0, true) : side.connections.stream.get();
    // Two halves, so frames cut by a read wait and complete later.
    const size_t half = size / 2;
    Buffer queue;
    queue.AddData(uint32_t(half), data);
    MessageBuilder::ProcessStream(&queue, &side.network, from);
    queue.AddData(uint32_t(size - half), data + half);
    MessageBuilder::ProcessStream(&queue, &side.network, from);
    if (queue.GetSize() > size) __builtin_trap();
}

}  // namespace

TVX_FUZZ_TARGET(bin_stream) {
    Run(data, size, false, 0);
    Run(data, size, true, 0);
    Run(data, size, true, 6);
    return 0;
}
