// SceneSectorPVS: a sector's potentially visible set: one bit per sector of
// the scene (bit k mod 8 of byte k div 8), or no array at all, which means
// every sector is potentially visible. Sets exist only for 8 sectors or more.
// Owns its bytes (memory tag 0); movable, not copyable. Main thread only.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class SceneSectorPVS {
public:
    SceneSectorPVS() = default;
    ~SceneSectorPVS() { Destroy(); }
    SceneSectorPVS(const SceneSectorPVS&) = delete;
    SceneSectorPVS& operator=(const SceneSectorPVS&) = delete;
    SceneSectorPVS(SceneSectorPVS&& other) noexcept : pBytes(other.pBytes), iSize(other.iSize) {
        other.pBytes = nullptr;
        other.iSize = 0;
    }
    SceneSectorPVS& operator=(SceneSectorPVS&& other) noexcept;

    static uint32_t GetByteCount(uint32_t sectors) { return sectors / 8 + (sectors % 8 != 0); }
    // A set of every sector visible; false, without array, for 7 sectors or
    // fewer or when memory runs out.
    bool Create(uint32_t sectors);
    void Destroy();
    // Sets or clears bit k; nothing without array or past its bytes.
    void SetSectorVisible(uint32_t sector, bool visible);
    // True without array, or when bit k is set; false past its bytes.
    bool IsSectorVisible(uint32_t sector) const {
        if (!pBytes) return true;
        return sector / 8 < iSize && (pBytes[sector / 8] >> (sector % 8)) & 1u;
    }
    bool HasArray() const { return pBytes != nullptr; }
    uint32_t GetSize() const { return iSize; }
    uint8_t* GetBytes() { return pBytes; }
    const uint8_t* GetBytes() const { return pBytes; }

private:
    uint8_t* pBytes = nullptr;
    uint32_t iSize = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
