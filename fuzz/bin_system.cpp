// Feeds arbitrary bytes to the system-message handling as a peer could send
// them: on a server, from a connection not bound yet and from one bound to a
// user, and on a client awaiting its registration and registered. Every frame
// the handlers send lands in local connections' queues, which are processed in
// turn, so answers to answers are exercised too.
#include "../tests/ClientCore/Network/MultiplayerTestSupport.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::ClientCore::QVBINRequest;
using Tarvex::ClientCore::Testing::MultiplayerSide;
using Tarvex::EngineCore::CommandBuffer;

namespace {

void Run(const uint8_t* data, size_t size, bool server, uint32_t bound, bool awaiting) {
    MultiplayerSide side(server, server ? 5 : 0);
    side.game.AddNewGameUser(6, 0);
    side.game.bLocalPlayer = true;
    side.game.localDiffusion = {5, 6};
    side.connections.buffer->SetAwaitingRegistration(awaiting);
    side.connections.AddPeer(6);
    QVBINRequest* from = server ? side.connections.AddPeer(bound, false, true) : side.connections.buffer.get();
    CommandBuffer queue;
    queue.GetBuffer().AddData(uint32_t(size), data);
    MessageBuilder::ProcessSystem(&queue, &side.network, from);
    if (queue.GetSize() > size) __builtin_trap();
    // What the handlers queued locally goes through once more.
    for (QVBINRequest* r : side.connections.All())
        MessageBuilder::ProcessSystem(&r->GetSystemQueue(), &side.network, r);
}

}  // namespace

TVX_FUZZ_TARGET(bin_system) {
    Run(data, size, true, 0, false);
    Run(data, size, true, 6, false);
    Run(data, size, false, 0, true);
    Run(data, size, false, 0, false);
    return 0;
}
