// HTTPConnectionManager: the worker thread.
//
// Each pass takes the channel table's live requests under the mutex and marks
// them held, connects and polls them outside it (a stuck name lookup or a slow
// server never blocks the main thread), then hands what arrived over under the
// mutex again, destroying any request the main thread gave up meanwhile.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkRequestOutput.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace ClientCore {

void HTTPConnectionManager::WakeWorker() {
    if (iWakeDescriptor == -1) return;
    const uint64_t one = 1;
    // A full counter already wakes the worker: the result does not matter.
    [[maybe_unused]] const ssize_t written = write(iWakeDescriptor, &one, sizeof(one));
}

int32_t HTTPConnectionManager::Run() {
    EngineCore::Array<HTTPRequest*> held;
    EngineCore::Array<pollfd> entries;
    EngineCore::Array<uint32_t> owners;  // index into `held` of each socket entry
    while (!IsStopRequested()) {
        held.RemoveAll(false);
        oMutex.Lock();
        for (HTTPRequest* request : aChannels) {
            if (!request || request->IsCancelled() || request->IsUnreachable() || request->IsAbandoned()) continue;
            request->SetWorkerHeld(true);
            held.Add(request);
        }
        oMutex.Unlock();

        // Connections advance outside the mutex: the name lookup may block.
        for (HTTPRequest* request : held)
            if (!IsStopRequested() && !request->IsCancelled()) request->WorkerConnect();

        entries.RemoveAll(false);
        owners.RemoveAll(false);
        entries.Add(pollfd{iWakeDescriptor, POLLIN, 0});
        owners.Add(0);
        for (uint32_t i = 0; i < held.GetCount(); ++i) {
            short events = 0;
            const int socket = held[i]->IsCancelled() ? -1 : held[i]->WorkerPollSocket(&events);
            if (socket == -1) continue;
            entries.Add(pollfd{socket, events, 0});
            owners.Add(i);
        }
        const bool sockets = entries.GetCount() > 1;
        const int ready = poll(entries.GetItems(), entries.GetCount(), sockets ? kPollMilliseconds : iSleepMilliseconds);
        bool active = false;
        if (ready > 0) {
            if (entries[0].revents & POLLIN) {
                uint64_t count = 0;
                [[maybe_unused]] const ssize_t drained = read(iWakeDescriptor, &count, sizeof(count));
                active = true;
            }
            for (uint32_t e = 1; e < entries.GetCount(); ++e) {
                const short revents = entries[e].revents;
                HTTPRequest* request = held[owners[e]];
                if (revents == 0 || request->IsCancelled()) continue;
                active = true;
                if (revents & POLLNVAL) {
                    request->WorkerAbandonSocket();
                    continue;
                }
                if (!request->IsConnected()) continue;  // a connect in progress: the next pass finishes it
                if ((revents & POLLOUT) && request->IsSending() && !request->SendRequest() &&
                    request->GetOutput()->HasFailed()) {
                    request->WorkerAbandonSocket();
                    continue;
                }
                if (revents & (POLLIN | POLLHUP)) {
                    request->ReceiveRequest();
                } else if (revents & POLLERR) {
                    request->WorkerAbandonSocket();
                }
            }
        }

        oMutex.Lock();
        for (HTTPRequest* request : held) {
            request->SetWorkerHeld(false);
            if (request->IsAbandoned())
                TVX_DELETE(request);
            else
                request->Publish();
        }
        oMutex.Unlock();

        iSleepMilliseconds =
            active ? kIdleSleepStartMilliseconds : std::min(iSleepMilliseconds + 1, kIdleSleepMaximumMilliseconds);
    }
    return 0;
}

}  // namespace ClientCore
}  // namespace Tarvex
