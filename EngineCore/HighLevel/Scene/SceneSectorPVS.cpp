/*
 * Holds one sector's visibility bits in a heap block with a single owner: a move hands the block
 * over and leaves the source without array.
 */
#include "EngineCore/HighLevel/Scene/SceneSectorPVS.h"

#include <cstring>

#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

SceneSectorPVS& SceneSectorPVS::operator=(SceneSectorPVS&& other) noexcept {
    if (this != &other) {
        Destroy();
        pBytes = other.pBytes;
        iSize = other.iSize;
        other.pBytes = nullptr;
        other.iSize = 0;
    }
    return *this;
}

bool SceneSectorPVS::Create(uint32_t sectors) {
    Destroy();
    if (sectors <= 7) return false;
    const uint32_t size = GetByteCount(sectors);
    pBytes = static_cast<uint8_t*>(TVX_MALLOC(size, kMemTagDefault));
    if (!pBytes) return false;
    iSize = size;
    // Sectors start visible, so only proven blocking clears a bit. Spare bits are set too: 20
    // sectors take 3 bytes, and bits 20 to 23 stay ones.
    std::memset(pBytes, 0xFF, size);
    return true;
}

void SceneSectorPVS::Destroy() {
    if (pBytes) TVX_FREE(pBytes, iSize);
    pBytes = nullptr;
    iSize = 0;
}

void SceneSectorPVS::SetSectorVisible(uint32_t sector, bool visible) {
    if (!pBytes || sector / 8 >= iSize) return;
    // Sector 10 is bit 2 of byte 1.
    const uint8_t bit = uint8_t(1u << (sector % 8));
    if (visible)
        pBytes[sector / 8] |= bit;
    else
        pBytes[sector / 8] &= uint8_t(~bit);
}

}  // namespace EngineCore
}  // namespace Tarvex
