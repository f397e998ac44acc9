// Feeds arbitrary bytes to the HTTP response reader as a server could: splits
// them into head and body, then reads every field from the head.
#include <cstring>
#include <initializer_list>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "FuzzTarget.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

TVX_FUZZ_TARGET(http_head) {
    Buffer received;
    received.AddData(uint32_t(size), data);
    String head;
    Buffer body;
    if (!MessageBuilder::SplitHTTPMessage(received, &head, &body)) {
        // Nothing split: read the whole input as a head all the same.
        head.AddData(uint32_t(size), reinterpret_cast<const char*>(data));
    } else if (head.GetCharCount() + body.GetSize() != size && data[0] != 0) {
        __builtin_trap();  // split lost or invented bytes
    }

    bool flag = false;
    uint32_t length = 0;
    String text;
    MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldSuccess, &flag);
    MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldLength, &length);
    MessageBuilder::ParseHTTPMessage(head, MessageBuilder::kHTTPFieldChunked, &flag);
    for (MessageBuilder::HTTPField field : {MessageBuilder::kHTTPFieldCookie, MessageBuilder::kHTTPFieldLastModified,
                                            MessageBuilder::kHTTPFieldETag}) {
        if (MessageBuilder::ParseHTTPMessage(head, field, &text) && text.GetCharCount() > head.GetCharCount())
            __builtin_trap();  // a value longer than its head
    }
    return 0;
}
