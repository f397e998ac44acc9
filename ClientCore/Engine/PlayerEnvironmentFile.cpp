#include "ClientCore/Engine/PlayerEnvironmentFile.h"

#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::Compressor;
using EngineCore::String;

namespace {

// Deflate gives at most 258 bytes for two bits (a 1032:1 ratio); a stream of
// `size` bytes therefore never inflates beyond this, whatever it states.
uint64_t MostInflatedFrom(uint32_t size) { return uint64_t(size) * 1032u + 1024u; }

}  // namespace

bool PlayerEnvironmentFile::Encode(const uint8_t* text, uint32_t size, Buffer& file) {
    file.Empty();
    if (size > kMaxTextSize || (size && !text)) return false;
    const uint32_t room = Compressor::CompressBoundZLIB(size);
    if (room == 0 || !file.Reserve(kHeaderSize + room)) return false;
    uint8_t* out = file.GetData();
    out[0] = kFormat;
    out[1] = uint8_t(size);
    out[2] = uint8_t(size >> 8);
    out[3] = uint8_t(size >> 16);
    out[4] = uint8_t(size >> 24);
    uint32_t compressed = room;
    static const uint8_t kNothing = 0;
    if (!Compressor::CompressZLIB(size ? text : &kNothing, size, out + kHeaderSize, &compressed)) {
        file.Empty();
        return false;
    }
    return file.SetDataSize(kHeaderSize + compressed);
}

bool PlayerEnvironmentFile::Decode(const uint8_t* bytes, uint32_t size, Buffer& text) {
    text.Empty();
    if (!bytes || size < kHeaderSize) return false;
    const size_t stated = size_t(bytes[1]) | size_t(bytes[2]) << 8 | size_t(bytes[3]) << 16 | size_t(bytes[4]) << 24;
    const uint32_t streamSize = size - kHeaderSize;
    if (stated > kMaxTextSize || stated > MostInflatedFrom(streamSize) || streamSize == 0) return false;
    // The room given is N: a stream that would go on past it fails. The spare
    // byte keeps the room a real block even for an empty text.
    if (!text.Reserve(uint32_t(stated) + 1)) return false;
    uint32_t produced = uint32_t(stated);
    if (!Compressor::DecompressZLIB(bytes + kHeaderSize, streamSize, text.GetData(), &produced) ||
        produced != stated) {
        text.Empty();
        return false;
    }
    return text.SetDataSize(produced);
}

bool PlayerEnvironmentFile::IsSafeName(const String& name) {
    const uint32_t length = name.GetCharCount();
    const char* bytes = name.GetBuffer();
    if (length == 0 || length > kMaxNameLength || !bytes || std::strlen(bytes) != length) return false;
    if (bytes[0] == '.' || std::strchr(bytes, '/')) return false;
    return EngineCore::FileUtils::IsSafeRelativePath(bytes);
}

String PlayerEnvironmentFile::Printable(const String& name) { return EngineCore::PrintableText::Escape(name); }

}  // namespace ClientCore
}  // namespace Tarvex
