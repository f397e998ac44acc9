// The response side of MessageBuilder: splitting a response and reading its head.
#include <strings.h>

#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::String;

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the status line ("HTTP/x.y 200 reason") carries the code 200, whatever
// the reason phrase says.
bool IsSuccessStatus(const char* head, uint32_t size) {
    if (size < 5 || strncasecmp(head, "HTTP/", 5) != 0) return false;
    uint32_t i = 5;
    while (i < size && !IsBlank(head[i]) && head[i] != '\r' && head[i] != '\n') ++i;
    if (i == size || !IsBlank(head[i])) return false;
    while (i < size && IsBlank(head[i])) ++i;
    if (size - i < 3 || std::memcmp(head + i, "200", 3) != 0) return false;
    i += 3;
    return i == size || IsBlank(head[i]) || head[i] == '\r' || head[i] == '\n';
}

// The value of the first header line named `name` (compared without regard to
// case, at the start of a line): from after its ":" to the first CR, LF or ";",
// trimmed of blanks, quotes and semicolons. False when there is no such line or
// nothing ends the value.
bool FindHeaderValue(const char* head, uint32_t size, const char* name, String* value) {
    const uint32_t nameSize = uint32_t(std::strlen(name));
    for (uint32_t line = 0; line < size;) {
        const char* next = static_cast<const char*>(std::memchr(head + line, '\n', size - line));
        const uint32_t lineEnd = next ? uint32_t(next - head) : size;
        if (lineEnd - line > nameSize && strncasecmp(head + line, name, nameSize) == 0) {
            uint32_t i = line + nameSize;
            while (i < lineEnd && IsBlank(head[i])) ++i;
            if (i < lineEnd && head[i] == ':') {
                uint32_t begin = i + 1;
                uint32_t end = begin;
                while (end < size && head[end] != '\r' && head[end] != '\n' && head[end] != ';') ++end;
                if (end == size) return false;
                auto trimmed = [](char c) { return IsBlank(c) || c == '"' || c == ';'; };
                while (begin < end && trimmed(head[begin])) ++begin;
                while (end > begin && trimmed(head[end - 1])) --end;
                value->Empty();
                if (end > begin) value->AddData(end - begin, head + begin);
                return true;
            }
        }
        line = lineEnd + 1;
    }
    return false;
}

// A value of decimal digits only; false for anything else, or past 32 bits.
bool ParseLength(const String& value, uint32_t* length) {
    const char* text = value.GetBuffer();
    uint64_t result = 0;
    uint32_t i = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        result = result * 10 + uint32_t(text[i] - '0');
        if (result > 0xFFFFFFFFu) return false;
    }
    if (i == 0 || text[i] != 0) return false;
    *length = uint32_t(result);
    return true;
}

// Whether a Transfer-Encoding value ends with the chunked coding (the codings
// are listed in the order they were applied; chunked is always last).
bool EndsWithChunked(const String& value) {
    const char* text = value.GetBuffer();
    uint32_t end = value.GetCharCount();
    while (end > 0 && IsBlank(text[end - 1])) --end;
    return end >= 7 && strncasecmp(text + end - 7, "chunked", 7) == 0 &&
           (end == 7 || text[end - 8] == ',' || IsBlank(text[end - 8]));
}

}  // namespace

bool MessageBuilder::SplitHTTPMessage(const Buffer& received, String* head, Buffer* body) {
    if (!head || !body) return false;
    uint32_t end = received.FindData(4, "\r\n\r\n", 0);
    if (end != Buffer::kNotFound) {
        end += 4;
    } else {
        end = received.FindData(2, "\n\n", 0);
        if (end == Buffer::kNotFound) return false;
        end += 2;
    }
    String text;
    text.AddData(end, reinterpret_cast<const char*>(received.GetData()));
    *head = std::move(text);
    body->SetDataSize(0);
    body->AddData(received.GetSize() - end, received.GetData() + end);
    return true;
}

bool MessageBuilder::ParseHTTPMessage(const String& head, HTTPField field, void* result) {
    if (head.IsEmpty() || !result) return false;
    const char* text = head.GetBuffer();
    const uint32_t size = head.GetCharCount();
    const char* name = nullptr;
    switch (field) {
        case kHTTPFieldSuccess:
            *static_cast<bool*>(result) = IsSuccessStatus(text, size);
            return true;
        case kHTTPFieldCookie:
            name = "Set-Cookie";
            break;
        case kHTTPFieldLength:
            name = "Content-Length";
            break;
        case kHTTPFieldLastModified:
            name = "Last-Modified";
            break;
        case kHTTPFieldETag:
            name = "ETag";
            break;
        case kHTTPFieldChunked:
            name = "Transfer-Encoding";
            break;
        default:
            return false;
    }
    String value;
    if (!FindHeaderValue(text, size, name, &value)) return false;
    switch (field) {
        case kHTTPFieldLength:
            return ParseLength(value, static_cast<uint32_t*>(result));
        case kHTTPFieldChunked:
            *static_cast<bool*>(result) = EndsWithChunked(value);
            return true;
        default:
            *static_cast<String*>(result) = std::move(value);
            return true;
    }
}

MessageBuilder::HTTPLength MessageBuilder::ReadHTTPLength(const String& head, uint32_t* length) {
    String value;
    if (head.IsEmpty() || !FindHeaderValue(head.GetBuffer(), head.GetCharCount(), "Content-Length", &value))
        return kHTTPLengthAbsent;
    return ParseLength(value, length) ? kHTTPLengthValid : kHTTPLengthMalformed;
}

}  // namespace ClientCore
}  // namespace Tarvex
