// BufferGrowth: appending to a Buffer with doubling growth, for code that
// appends many pieces (a download's body, a decoder's output, a stream read
// to its end). Buffer::AddData grows to the exact size needed, which copies
// everything at every step of such a loop; here each byte is copied a bounded
// number of times, so the loop stays linear in what it appends. Sizes stay
// within Buffer's 32 bits. No state; any thread, one buffer per thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "EngineCore/LowLevel/Core/Buffer.h"

namespace Tarvex {
namespace EngineCore {

class BufferGrowth {
public:
    // Appends `length` bytes from `source` (which may lie in the buffer);
    // false, the buffer unchanged, when it cannot grow.
    static bool Append(Buffer& buffer, uint32_t length, const void* source);
    // Appends everything `file` yields up to its end (a pipe too). False on a
    // read error or past 4 GiB (what was read stays).
    static bool AppendStream(Buffer& buffer, std::FILE* file);

private:
    BufferGrowth() = delete;
    // Makes room for `more` bytes after the data, at least doubling.
    static bool Room(Buffer& buffer, uint32_t more);
};

}  // namespace EngineCore
}  // namespace Tarvex
