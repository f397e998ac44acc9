// The requests of MessageBuilder: header blocks, multipart bodies and messages.
#include "ClientCore/Messaging/MessageBuilder.h"

#include <cstring>

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::String;

namespace {

// Builds HTTP requests in two steps. A Prepare method checks the cookie and writes the header
// block, and for posts also fills the request body; a Build method then puts the request line,
// Host and User-Agent before that block and appends the body after it. The caller carries the
// header and body from one step to the other, as nothing is kept here between calls. The choice of
// line ending reaches only the header block and the multipart lines; the rest always uses CR LF.
const char* LineEnd(bool bareLineFeeds) { return bareLineFeeds ? "\n" : "\r\n"; }

void Append(Buffer& buffer, const char* text) { buffer.AddData(uint32_t(std::strlen(text)), text); }
void Append(Buffer& buffer, const String& text) { buffer.AddData(text.GetCharCount(), text.GetBuffer()); }

// The lines every header block starts with, then Content-Length when asked,
// then the cookie line when there is a cookie.
String HeaderBlock(const char* contentType, const String& cookie, bool bareLineFeeds, bool withLength,
                   uint32_t length) {
    const char* eol = LineEnd(bareLineFeeds);
    String header;
    header += "Content-Type: ";
    header += contentType;
    header += eol;
    header += "Connection: close";
    header += eol;
    // The flag is separate from the length so that an empty post still announces "Content-Length:
    // 0".
    if (withLength) {
        header += "Content-Length: ";
        header += String(length, 10);
        header += eol;
    }
    if (!cookie.IsEmpty()) {
        header += "Cookie: ";
        header += cookie;
        header += ";";
        header += eol;
    }
    return header;
}

constexpr const char* kFormContentType = "application/x-www-form-urlencoded";

// The request line, Host, User-Agent, the header block and the empty line.
bool AppendHead(const char* method, const String& address, const String& host, const String& header,
                Buffer* message) {
    // The header can't take this check, being made of several lines itself; the Prepare methods
    // check the cookie before it goes in.
    if (!message || !MessageBuilder::IsSafeHeaderText(address) || !MessageBuilder::IsSafeHeaderText(host))
        return false;
    // The path starts at the first "/" from the ninth character, past a scheme's
    // "//"; an address without one is sent whole.
    const int32_t slash = address.FindFirst("/", 8);
    const uint32_t pathStart = slash < 0 ? 0 : uint32_t(slash);
    // Reserved whole (the fixed texts take under 64 bytes), so no append below can fail.
    const uint64_t size = uint64_t(message->GetSize()) + address.GetCharCount() + host.GetCharCount() +
                          header.GetCharCount() + 64;
    // The sum is made in 64 bits, so large lengths can't wrap into a small reservation. Returning
    // before the first append leaves no partial request behind.
    if (size > 0xFFFFFFFFu || !message->Reserve(uint32_t(size))) return false;
    Append(*message, method);
    message->AddData(address.GetCharCount() - pathStart, address.GetBuffer() + pathStart);
    Append(*message, " HTTP/1.0\r\nHost: ");
    Append(*message, host);
    Append(*message, "\r\nUser-Agent: ");
    Append(*message, MessageBuilder::kUserAgent);
    Append(*message, "\r\n");
    Append(*message, header);
    // Each line of the header block already has its ending, so this one forms the empty line that
    // closes the head.
    Append(*message, "\r\n");
    return true;
}

}  // namespace

// A CR or LF would end the header line early and turn the rest of the text into another line.
// Empty text passes, which lets requests go without a cookie.
bool MessageBuilder::IsSafeHeaderText(const String& text) {
    const char* bytes = text.GetBuffer();
    const uint32_t count = text.GetCharCount();
    for (uint32_t i = 0; i < count; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\0') return false;
    return true;
}

bool MessageBuilder::PrepareHTTPHeader_Get(const String& cookie, bool bareLineFeeds, String* header) {
    if (!header || !IsSafeHeaderText(cookie)) return false;
    *header = HeaderBlock(kFormContentType, cookie, bareLineFeeds, false, 0);
    return true;
}

// Content-Length counts the body argument alone, so it matches requestBody only if that buffer
// came in empty.
bool MessageBuilder::PrepareHTTPHeader_Post(const String& cookie, const Buffer& body, bool bareLineFeeds,
                                            String* header, Buffer* requestBody) {
    if (!header || !requestBody || !IsSafeHeaderText(cookie)) return false;
    if (!requestBody->AddData(body.GetSize(), body.GetData())) return false;
    *header = HeaderBlock(kFormContentType, cookie, bareLineFeeds, true, body.GetSize());
    return true;
}

bool MessageBuilder::PrepareHTTPHeader_FilePost(const String& cookie, const Buffer& fileData,
                                                const String& fileName, bool bareLineFeeds, String* header,
                                                Buffer* requestBody) {
    if (!header || !requestBody || !IsSafeHeaderText(cookie) || !IsSafeHeaderText(fileName)) return false;
    const char* eol = LineEnd(bareLineFeeds);
    // A quote would end the quoted file name early.
    String quotedName;
    const char* name = fileName.GetBuffer();
    // The name a"b.txt becomes a%22b.txt. The reservation below measures the result, so this
    // growth is counted.
    for (uint32_t i = 0; i < fileName.GetCharCount(); ++i) {
        if (name[i] == '"')
            quotedName += "%22";
        else
            quotedName += name[i];
    }

    // Reserved whole (the fixed texts take under 256 bytes), so no append below can fail.
    Buffer part;
    // The 64-bit test comes first, so the 32-bit sum given to Reserve can't overflow.
    if (uint64_t(fileData.GetSize()) + quotedName.GetCharCount() + 256 > 0xFFFFFFFFu ||
        !part.Reserve(fileData.GetSize() + quotedName.GetCharCount() + 256))
        return false;
    Append(part, "--");
    Append(part, kMultipartBoundary);
    Append(part, eol);
    Append(part, "Content-Disposition: form-data; name=\"QVFile\"; filename=\"");
    Append(part, quotedName);
    Append(part, "\"");
    Append(part, eol);
    Append(part, "Content-Type: application/octet-stream");
    Append(part, eol);
    Append(part, "Content-Transfer-Encoding: binary");
    Append(part, eol);
    // This second line ending makes the empty line between the part's headers and the file's
    // bytes.
    Append(part, eol);
    part.AddData(fileData.GetSize(), fileData.GetData());
    // This line ending belongs to the boundary that follows, not to the file.
    Append(part, eol);
    Append(part, "--");
    Append(part, kMultipartBoundary);
    Append(part, "--");
    Append(part, eol);
    // The body goes in before the header is written, because Content-Length is read from
    // requestBody and must cover the boundary lines too.
    if (!requestBody->AddData(part.GetSize(), part.GetData())) return false;

    // The boundary is named here without the "--" that precedes it in the body.
    String contentType("multipart/form-data; boundary=");
    contentType += kMultipartBoundary;
    *header = HeaderBlock(contentType.GetBuffer(), cookie, bareLineFeeds, true, requestBody->GetSize());
    return true;
}

bool MessageBuilder::BuildHTTPMessage_Get(const String& address, const String& host, const String& header,
                                          Buffer* message) {
    return AppendHead("GET ", address, host, header, message);
}

// Pass the body that was prepared with this header, since its Content-Length was fixed then and
// isn't checked again here.
bool MessageBuilder::BuildHTTPMessage_Post(const String& address, const String& host, const String& header,
                                           const Buffer& body, Buffer* message) {
    if (!AppendHead("POST ", address, host, header, message)) return false;
    message->AddData(body.GetSize(), body.GetData());
    return true;
}

}  // namespace ClientCore
}  // namespace Tarvex
