// NRV2B block decoding of hostile input. The first two bytes give the room
// (little-endian); the rest is the block. Checks that the decoder stays inside
// its buffers and that its verdicts hold together.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/Compressor.h"
#include "FuzzTarget.h"

using Tarvex::EngineCore::Compressor;

TVX_FUZZ_TARGET(ucl_block) {
    if (size < 2) return 0;
    const uint32_t room = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    const std::vector<uint8_t> block(data + 2, data + size);  // exact size for ASan

    std::vector<uint8_t> out(room);
    uint32_t produced = room;
    const bool ok = Compressor::DecompressUCL(block.data(), uint32_t(block.size()), out.data(),
                                              &produced);
    if (produced > room) std::abort();
    if (!ok) return 0;

    // An accepted block needs exactly the room it produced into, and no less.
    std::vector<uint8_t> again(produced);
    uint32_t size2 = produced;
    if (!Compressor::DecompressUCL(block.data(), uint32_t(block.size()), again.data(), &size2) ||
        size2 != produced ||
        (produced && std::memcmp(again.data(), out.data(), produced) != 0))
        std::abort();
    if (produced > 0) {
        std::vector<uint8_t> tight(produced - 1);
        uint32_t size3 = produced - 1;
        if (Compressor::DecompressUCL(block.data(), uint32_t(block.size()), tight.data(), &size3))
            std::abort();
    }
    return 0;
}
