// Feeds arbitrary bytes to an HTTP request as a server could send them, cut
// into pieces of random sizes, through the receive path, the hand-over to the
// main thread and the data callback, whose answers vary. The first input byte
// seeds the cutting and the answers.
#include <algorithm>
#include <cstring>

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::HTTPRequest;

namespace {

struct CallbackState {
    uint32_t seed;
    uint64_t taken;  // bytes the callback took (answers that consume the body)
    uint32_t total;
};

int Answer(const char* data, unsigned long size, unsigned long total, bool complete, const char* head, void* user1,
           void*) {
    CallbackState* state = static_cast<CallbackState*>(user1);
    if (size != HTTPRequest::kSizeFailed && size && !data) __builtin_trap();  // a size without bytes
    if (!head) __builtin_trap();
    state->seed = state->seed * 1103515245u + 12345u;
    static const int kAnswers[] = {5, 6, -1, -16, 9, 0, -2, 5};
    const int answer = kAnswers[(state->seed >> 16) % 8];
    if (answer != -1 && answer != -16 && size != HTTPRequest::kSizeFailed) state->taken += size;
    state->total = uint32_t(total);
    (void)complete;
    return answer;
}

}  // namespace

TVX_FUZZ_TARGET(http_response) {
    if (size == 0) return 0;
    CallbackState state{data[0], 0, 0};
    HTTPRequest* request = HTTPRequest::CreateGetRequest("http://fuzz.test/file", "", &Answer, &state, nullptr, false);
    if (!request) return 0;
    uint32_t seed = data[0] * 2654435761u;
    bool ended = false;
    for (size_t position = 1; position < size && !ended;) {
        seed = seed * 1103515245u + 12345u;
        const size_t piece = std::min<size_t>(size - position, 1 + (seed >> 16) % ((seed & 0x100) ? 4096 : 16));
        request->ConsumeReceived(data + position, uint32_t(piece));
        position += piece;
        if (seed & 0x200) {
            request->Publish();
            request->Synchronize();
            ended = request->ProcessRequest();
            request->IdleTimeOut();
        }
    }
    if (!ended) {
        request->ConsumePeerClosed();
        request->Publish();
        request->Synchronize();
        request->ProcessRequest();
    }
    // Never more body than the head announced.
    if (!request->GetHead().IsEmpty() && !request->HasNoLength() && request->IsSuccess() &&
        state.taken > request->GetExpectedLength())
        __builtin_trap();
    TVX_DELETE(request);
    return 0;
}
