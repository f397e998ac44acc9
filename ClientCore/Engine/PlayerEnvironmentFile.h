// PlayerEnvironmentFile: the bytes of a saved player environment (".qvs") and
// the names that environment and player files may take.
//
// Layout: one format byte (1, not tested when read), the text's length N as
// 32-bit little-endian, then the environment's XML text as one zlib stream.
//
// Promises:
// - Decode reads only the bytes it is given and allocates at most N bytes,
//   with N capped at kMaxTextSize and at what a zlib stream of the file's
//   size can produce; the stream must inflate to exactly N bytes.
// - A name passes IsSafeName only when it is one file name (no folder part,
//   no leading ".", at most kMaxNameLength bytes) that stays inside the folder
//   it is joined to.
// Stateless; any thread.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace ClientCore {

class PlayerEnvironmentFile {
public:
    static constexpr uint8_t kFormat = 1;
    static constexpr uint32_t kHeaderSize = 5;
    static constexpr uint32_t kMaxTextSize = 64u << 20;
    static constexpr uint32_t kMaxNameLength = 255;
    static constexpr const char* kExtension = ".qvs";

    // Replaces `file` with the saved form of `size` bytes of text; false when
    // the text is over kMaxTextSize or compression fails.
    static bool Encode(const uint8_t* text, uint32_t size, EngineCore::Buffer& file);
    // Replaces `text` with the text of a saved file; false (text emptied) for a
    // file that is cut short, states too long a text, or whose stream does not
    // inflate to exactly the stated length.
    static bool Decode(const uint8_t* bytes, uint32_t size, EngineCore::Buffer& text);
    // An environment or player file name that is one file inside its folder.
    static bool IsSafeName(const EngineCore::String& name);
    // The name escaped for log lines (PrintableText).
    static EngineCore::String Printable(const EngineCore::String& name);

private:
    PlayerEnvironmentFile() = delete;
};

}  // namespace ClientCore
}  // namespace Tarvex
