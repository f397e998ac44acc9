#include "EngineCore/LowLevel/Core/BufferGrowth.h"

#include <algorithm>

namespace Tarvex {
namespace EngineCore {

bool BufferGrowth::Room(Buffer& buffer, uint32_t more) {
    const uint32_t size = buffer.GetSize();
    if (buffer.GetCapacity() - size >= more) return true;
    const uint64_t needed = uint64_t(size) + more;
    if (needed > 0xFFFFFFFFull) return false;
    const uint64_t doubled = std::min<uint64_t>(uint64_t(buffer.GetCapacity()) * 2, 0xFFFFFFFFull);
    return buffer.Reserve(uint32_t(std::max(needed, doubled)));
}

bool BufferGrowth::Append(Buffer& buffer, uint32_t length, const void* source) {
    if (length == 0) return true;
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    // Bytes of the buffer itself would move with a reserve: AddData copes.
    const bool own = bytes >= buffer.GetData() && bytes < buffer.GetData() + buffer.GetCapacity();
    // Short of room for the doubling, AddData still tries the exact size.
    if (!own) Room(buffer, length);
    return buffer.AddData(length, source);
}

bool BufferGrowth::AppendStream(Buffer& buffer, std::FILE* file) {
    if (!file) return false;
    constexpr uint32_t kPiece = 64 * 1024;
    for (;;) {
        if (!Room(buffer, kPiece)) return false;
        const uint32_t size = buffer.GetSize();
        const size_t got = std::fread(buffer.GetData() + size, 1, buffer.GetCapacity() - size, file);
        buffer.SetDataSize(size + uint32_t(got));
        if (got == 0) return !std::ferror(file);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
