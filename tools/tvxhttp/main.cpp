// tvxhttp: writes to stdout the HTTP request the client would send, so checks
// written outside C++ can read it with their own parsers.
//
//   tvxhttp get ADDRESS HOST [--cookie C] [--lf]
//   tvxhttp post ADDRESS HOST [--cookie C] [--lf]               (form body on stdin)
//   tvxhttp filepost ADDRESS HOST NAME [--cookie C] [--lf]      (file bytes on stdin)
//
// --lf ends the header block's lines with bare line feeds. Exits 1 when the
// request is refused (a CR, LF or NUL where a header would carry it) or cannot
// be written, with one line on stderr, 2 on a usage error; --help prints the usage.
#include <cstdio>
#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"
#include "tools/common/ToolConsole.h"

using Tarvex::ClientCore::MessageBuilder;
using Tarvex::EngineCore::Buffer;
using Tarvex::EngineCore::String;

namespace {

const char kUsage[] =
    "usage: tvxhttp get ADDRESS HOST [--cookie TEXT] [--lf]\n"
    "       tvxhttp post ADDRESS HOST [--cookie TEXT] [--lf] < FORM\n"
    "       tvxhttp filepost ADDRESS HOST NAME [--cookie TEXT] [--lf] < FILE\n"
    "\n"
    "Prints the HTTP request the client would send for ADDRESS (the path, such as /x.php) to the server\n"
    "HOST (a host name, with :PORT when it is not 80):\n"
    "  get       a GET request\n"
    "  post      a POST request whose form body is read from stdin\n"
    "  filepost  a multipart POST sending the bytes of stdin as the file NAME\n"
    "  --cookie TEXT  the Cookie header's value\n"
    "  --lf           ends the header lines with bare line feeds instead of CR LF\n"
    "\n"
    "Example: tvxhttp get /scores.php example.com --cookie id=7\n";

TvqTools::ToolConsole gConsole("tvxhttp", kUsage);

int Usage() { return gConsole.UsageError(); }

Buffer ReadStdin() {
    Buffer data;
    Tarvex::EngineCore::BufferGrowth::AppendStream(data, stdin);
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    gConsole.RouteLog(false);
    if (argc < 4) return Usage();
    const char* kind = argv[1];
    const bool filePost = std::strcmp(kind, "filepost") == 0;
    int next = 4;
    String fileName;
    if (filePost) {
        if (argc < 5) return Usage();
        fileName = argv[4];
        next = 5;
    }
    String cookie;
    bool bareLineFeeds = false;
    for (int i = next; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lf") == 0) {
            bareLineFeeds = true;
        } else if (std::strcmp(argv[i], "--cookie") == 0 && i + 1 < argc) {
            cookie = argv[++i];
        } else {
            return Usage();
        }
    }

    String header;
    Buffer body;
    Buffer message;
    bool built;
    if (std::strcmp(kind, "get") == 0) {
        built = MessageBuilder::PrepareHTTPHeader_Get(cookie, bareLineFeeds, &header) &&
                MessageBuilder::BuildHTTPMessage_Get(argv[2], argv[3], header, &message);
    } else if (std::strcmp(kind, "post") == 0 || filePost) {
        const Buffer input = ReadStdin();
        built = (filePost ? MessageBuilder::PrepareHTTPHeader_FilePost(cookie, input, fileName, bareLineFeeds,
                                                                       &header, &body)
                          : MessageBuilder::PrepareHTTPHeader_Post(cookie, input, bareLineFeeds, &header, &body)) &&
                MessageBuilder::BuildHTTPMessage_Post(argv[2], argv[3], header, body, &message);
    } else {
        return Usage();
    }
    if (!built) return gConsole.Fail("request refused (a control character where a header would carry it)");
    if (std::fwrite(message.GetData(), 1, message.GetSize(), stdout) == message.GetSize() && std::fflush(stdout) == 0)
        return 0;
    return gConsole.Fail("cannot write the request to stdout");
}
