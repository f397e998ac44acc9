// zlib block decoding of hostile input. The first two bytes give the room
// (little-endian); the rest is the block. An accepted block must compress back
// to something that decodes to the same bytes.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::Compressor;

TVX_FUZZ_TARGET(zlib_block) {
    if (size < 2) return 0;
    const uint32_t room = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const std::vector<uint8_t> block(data + 2, data + size);

    std::vector<uint8_t> out(room);
    uint32_t produced = room;
    const bool ok = Compressor::DecompressZLIB(block.data(), uint32_t(block.size()), out.data(),
                                               &produced);
    if (produced > room) std::abort();
    if (!ok) return 0;

    std::vector<uint8_t> packed(Compressor::CompressBoundZLIB(produced));
    uint32_t packedSize = uint32_t(packed.size());
    if (!Compressor::CompressZLIB(out.data(), produced, packed.data(), &packedSize)) std::abort();
    std::vector<uint8_t> back(produced);
    uint32_t backSize = produced;
    if (!Compressor::DecompressZLIB(packed.data(), packedSize, back.data(), &backSize) ||
        backSize != produced ||
        (produced && std::memcmp(back.data(), out.data(), produced) != 0))
        std::abort();
    return 0;
}
