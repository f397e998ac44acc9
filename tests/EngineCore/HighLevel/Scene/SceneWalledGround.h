// Support for tests that need sectors which cannot see each other: a flat
// ground source with a tall wall across its middle (x 62..66), and the search
// for a sector hidden from a given one once the sets are built.
#pragma once

#include <cstdint>

#include "EngineCore/HighLevel/Scene/SceneSectorManager.h"
#include "EngineCore/HighLevel/Scene/SceneTerrainSource.h"

namespace Tarvex {
namespace EngineCore {
namespace SceneTesting {

// Flat ground 128 m along X and `depth` m along Z with the wall at x 62..66.
class WalledGround : public SceneTerrainSource {
public:
    explicit WalledGround(float depth = 16.0f) : fDepth(depth) {}
    uint32_t GetTerrainFlags() const override { return 0; }
    uint32_t GetChunkCount() const override { return 1; }
    Box GetChunkBoundingBox(uint32_t) const override { return GetTerrainBoundingBox(); }
    Vector3 GetChunkNodeTranslation(uint32_t) const override { return Vector3(); }
    uint8_t GetChunkSamplesPerSide(uint32_t) const override { return 2; }
    float GetChunkHeight(uint32_t, uint32_t, uint32_t) const override { return 0.0f; }
    Box GetTerrainBoundingBox() const override { return Box(Vector3(0, 0, 0), Vector3(128, 10, fDepth)); }
    bool GetHeight(float x, float z, float& h) const override {
        if (x < 0 || z < 0 || x > 128 || z > fDepth) return false;
        h = (x > 62 && x < 66) ? 100.0f : 0.0f;
        return true;
    }
    void UpdateNodesSectors() override {}

private:
    float fDepth;
};

// Builds the manager's sectors and sets over `ground` (the manager's own
// terrain source is given back by the destructor) and finds a sector that
// the sector holding `eye` cannot see.
class HiddenSectorScope {
public:
    HiddenSectorScope(SceneSectorManager& manager, const Vector3& eye, float depth = 16.0f)
        : oManager(manager), pPrevious(manager.GetTerrain()), oGround(depth) {
        oManager.SetTerrain(&oGround);
        oManager.SetMaxDepth(3);
        if (!oManager.RebuildPVS()) return;
        iEyeSector = oManager.FindSector(eye);
        for (uint32_t k = 0; k < oManager.GetSectorCount() && iEyeSector != SceneSectorManager::kNone; ++k)
            if (!oManager.IsSectorVisibleFrom(k, iEyeSector)) {
                iHidden = k;
                break;
            }
    }
    ~HiddenSectorScope() {
        oManager.Clear();
        oManager.SetTerrain(pPrevious);
    }
    HiddenSectorScope(const HiddenSectorScope&) = delete;
    HiddenSectorScope& operator=(const HiddenSectorScope&) = delete;

    uint32_t EyeSector() const { return iEyeSector; }
    // A sector the eye's cannot see, or SceneSectorManager::kNone.
    uint32_t Hidden() const { return iHidden; }

private:
    SceneSectorManager& oManager;
    SceneTerrainSource* pPrevious;
    WalledGround oGround;
    uint32_t iEyeSector = SceneSectorManager::kNone;
    uint32_t iHidden = SceneSectorManager::kNone;
};

}  // namespace SceneTesting
}  // namespace EngineCore
}  // namespace Tarvex
