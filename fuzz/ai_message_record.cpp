// Feeds arbitrary bytes to the AI message record readers as records arriving
// from the network or the host: validation, argument decoding, the queue's
// intake (SendAIMessageBuffer), export and a flush; and the client's event-hook
// delivery on every record whose header reads, with a hook installed for the
// record's own model and event so its arguments are converted.
// Input: one byte choosing the source (bit 0: host, else network), then the
// records' bytes, back to back.
#include <cstdint>
#include <string>

#include "ClientCore/Engine/GameManager.h"
#include "EngineCore/HighLevel/AI/AIMessageRecord.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void CountingHook(uint8_t count, const TVQClient_EventArgument* arguments, void* data) {
    uint32_t& seen = *static_cast<uint32_t*>(data);
    for (uint8_t i = 0; i < count; ++i)
        if (arguments[i].type == 2) seen += uint32_t(std::string(arguments[i].value.string).size());
}

// Offers the record at `bytes` to the hooks, one installed for its own key.
void DeliverToHooks(const uint8_t* bytes, uint32_t available) {
    static Tarvex::ClientCore::GameManager* manager = new Tarvex::ClientCore::GameManager();
    static uint32_t seen = 0;
    AIMessageRecord::View view;
    if (!AIMessageRecord::ReadHeader(bytes, available, view)) return;
    AIMessageRecord::ArgumentReader reader(view);
    const char* event = nullptr;
    uint32_t eventLength = 0;
    const std::string model(view.modelName);
    std::string name = "none";
    if (reader.NextString(event, eventLength)) name.assign(event, eventLength);
    manager->InstallCurrentUserEventHook(model.c_str(), name.c_str(), &CountingHook, &seen);
    CommandBuffer queue;
    queue.GetBuffer().AddData(view.totalSize, bytes);
    manager->DeliverToHooks(&queue);
    manager->RemoveCurrentUserEventHook(model.c_str(), name.c_str());
}

}  // namespace

TVX_FUZZ_TARGET(ai_message_record) {
    if (size < 1 || size > (1u << 18)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    const MessageManager::MessageSource source =
        (data[0] & 1) ? MessageManager::kSourceHost : MessageManager::kSourceNetwork;
    const uint8_t* records = data + 1;
    const uint32_t length = uint32_t(size - 1);

    // Every record as a reader sees it.
    AIVariable value;
    uint32_t at = 0;
    while (at < length) {
        AIMessageRecord::View view;
        const char* reason = nullptr;
        const bool valid = AIMessageRecord::Validate(records + at, length - at, view, reason);
        if (valid) {
            AIMessageRecord::ArgumentReader reader(view);
            while (reader.Next(value)) {
            }
        }
        DeliverToHooks(records + at, length - at);
        if (view.totalSize == 0) break;
        at += view.totalSize;
    }

    // Through the queue.
    static MessageManager* queue = new MessageManager();
    CommandBuffer in;
    in.GetBuffer().AddData(length, records);
    queue->SendAIMessageBuffer(0, in, source);
    Buffer exported;
    while (MessageManager::ExportRecord(queue->GetImmediateQueue(), exported)) {
        const uint32_t next = queue->GetImmediateQueue().GetReadPosition() + exported.GetSize();
        const_cast<CommandBuffer&>(queue->GetImmediateQueue()).SetReadPosition(next);
    }
    queue->FlushAIMessages();
    queue->Reset();
    return 0;
}
