// The in-memory Ogg Vorbis reader over arbitrary bytes: open, decode to the end,
// rewind and decode again, then the whole-file decompression into a small room,
// which must never write past it.
#include <cstdlib>
#include <vector>

#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::OGGMemoryFile;
using Tarvex::EngineCore::SNDDevice;

TVX_FUZZ_TARGET(ogg_memory) {
    const char* bytes = reinterpret_cast<const char*>(data);
    OGGMemoryFile file;
    if (file.Open(bytes, size)) {
        std::vector<char> block(4096);
        size_t total = 0;
        // Bounded: a stream that keeps decoding is cut after 64 MiB.
        for (int32_t got; (got = file.Read(block.data(), block.size())) > 0 && total < (64u << 20);)
            total += size_t(got);
        file.GetLengthInBytes();
        file.GetLengthInSeconds();
        if (file.Rewind() && file.Read(block.data(), block.size()) < 0) return 0;
        file.GetReadCursorInSeconds();
        file.Close();
    }
    const size_t room = 8192;
    std::vector<char> out(room + 16, '\x5A');
    size_t written = 0;
    bool overflow = false;
    SNDDevice::DecompressOGG(bytes, size, room, out.data(), written, overflow);
    if (written > room) std::abort();
    for (size_t i = room; i < out.size(); ++i)
        if (out[i] != '\x5A') std::abort();
    return 0;
}
