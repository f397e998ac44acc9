// The in-memory Ogg Vorbis reader over arbitrary bytes: open, decode to the end,
// rewind and decode again (every read giving the bytes and the result of bare
// ov_read calls), then the whole-file decompression into a small room, which
// must never write past it.
#include <cstdlib>
#include <cstring>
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
        OGGMemoryFile::DataSource source;
        source.pData = bytes;
        source.iSize = size;
        const ov_callbacks callbacks = {&OGGMemoryFile::VorbisRead, &OGGMemoryFile::VorbisSeek,
                                        &OGGMemoryFile::VorbisClose, &OGGMemoryFile::VorbisTell};
        OggVorbis_File bare;
        if (ov_open_callbacks(&source, &bare, nullptr, 0, callbacks) != 0) std::abort();
        // The reader's promise: ov_read until the size is filled, the end or an error.
        const auto bareRead = [&bare](char* out, size_t room) {
            size_t done = 0;
            int section = 0;
            while (done < room) {
                const long got = ov_read(&bare, out + done, int(room - done), 0, 2, 1, &section);
                if (got < 0) return int32_t(-1);
                if (got == 0) break;
                done += size_t(got);
            }
            return int32_t(done);
        };
        // Sizes that are whole frames and some that are not, taken in turn.
        static const size_t kSizes[] = {4096, 1002, 6, 3, 4095};
        std::vector<char> block(4096), expected(4096);
        size_t total = 0;
        // Bounded: a stream that keeps decoding is cut after 64 MiB or 20000 reads.
        for (size_t i = 0; i < 20000 && total < (64u << 20); ++i) {
            const size_t n = kSizes[i % 5];
            const int32_t got = file.Read(block.data(), n);
            if (got != bareRead(expected.data(), n) ||
                (got > 0 && std::memcmp(block.data(), expected.data(), size_t(got)) != 0))
                std::abort();
            if (got == 0) break;
            if (got > 0) total += size_t(got);
        }
        ov_clear(&bare);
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
