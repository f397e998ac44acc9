// SceneOcean: a scene's animated sea: the settings of its file section, a
// wave spectrum advanced in time and turned into heights by an inverse FFT on
// every update, and the N x N surface grid (stretched towards the horizon)
// that follows the camera in steps of one unit while the height samples
// scroll the other way. On the program path two more transforms of the
// surface slopes fill a normal-map texel array.
//
// Promises:
//  - Create refuses (with a warning) grid sizes of 0, above kMaxGridSize or
//    not a power of two, and unit sizes or tilings that are not positive and
//    finite; every size is computed in size_t.
//  - Update allocates nothing; a camera at a non-finite position leaves the
//    heights as they were; any camera distance is handled in one step.
//  - The queries read only inside the grid.
//  - The random numbers come from Platform::PlatformRandom, never `rand`.
// The scene owns it (Scene::GetOcean). Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/IFFTransform.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;

class SceneOcean {
public:
    static constexpr uint16_t kMaxGridSize = 1024;
    // The fixed part of the file section's body; the foam map name follows.
    static constexpr uint32_t kSectionFixedBytes = 83;

    // ---- Settings (the file section's fields) ----
    Vector3 vOrigin;  // x, z: the grid's centre; y: the waves mean height
    float fWavesAmplitude = 2.0f;
    float fWavesTiling = 4.0f;
    float fUnitSize = 1.0f;
    uint16_t iGridSize = 128;
    Vector2 vWind{0.70710677f, 0.70710677f};
    float fWavesFrequency = 0.2f;
    uint32_t iSurfaceColor = 0xFFFFFF7Fu;
    uint32_t iUnderwaterFogColor = 0x405060FFu;
    float fUnderwaterFogDensity = 0.05f;
    float fReflectionNoiseScale = 0.1f;
    float fRefractionNoiseScale = 0.1f;
    float fSurfaceColorMaxDistance = 1000.0f;
    float fNormalMapTiling = 0.05f;
    float fFoamMapTiling = 0.25f;
    float fFresnelPower = 8.0f;
    float fFresnelBias = 0.1f;
    float fTime = 0.0f;

    SceneOcean() = default;
    ~SceneOcean() { Destroy(); }
    SceneOcean(const SceneOcean&) = delete;
    SceneOcean& operator=(const SceneOcean&) = delete;

    // Builds the spectrum and the grid; `programPath` adds normals and the
    // slope transforms, else vertex colours. False, without ocean, on a
    // refused size or when memory runs out.
    bool Create(uint16_t gridSize, float unitSize, float tiling, bool programPath);
    // Frees everything made by Create; settings, origin and time stay.
    void Destroy();
    bool Exists() const { return bExists; }
    bool IsProgramPath() const { return bProgramPath; }

    // Advances the waves by dt; `camera` is the active camera's position and
    // `rotation` its local rotation (null: none). Without camera, time only.
    void Update(float dt, const Vector3* camera, const Quaternion* rotation);
    // Height at (x, z): the mean height plus the waves' displacement inside
    // the grid, the mean height alone outside.
    float GetHeightAtPoint(float x, float z) const;
    // Interpolated normal inside the grid (program path); (0, 1, 0) otherwise.
    Vector3 GetNormalAtPoint(float x, float z) const;

    // ---- Surface (vertex a * N + b: a along x, b along z) ----
    uint32_t GetVertexCount() const { return aPositions.GetCount(); }
    const Vector3& GetVertexPosition(uint32_t i) const { return aPositions[i]; }
    const Vector2& GetVertexTexCoord(uint32_t i) const { return aTexCoords[i]; }
    // Program path only.
    const Vector3& GetVertexNormal(uint32_t i) const { return aNormals[i]; }
    // Fixed path only: RGBA, red in the most significant byte.
    uint32_t GetVertexColor(uint32_t i) const { return aColors[i]; }
    const Array<uint32_t, kMemTagDefault>& GetIndices() const { return aIndices; }
    // 16-bit indices are enough up to N = 256.
    bool UsesWideIndices() const { return uint64_t(iGridSize) * iGridSize >= 65537u; }
    // N x N texels of 4 bytes (program path); null otherwise.
    const uint8_t* GetNormalMapTexels() const { return aTexels.IsEmpty() ? nullptr : aTexels.GetItems(); }
    const Vector2* GetInitialSpectrum() const { return aInitial.GetItems(); }

    // The file section. Save writes the whole section; Load reads one and
    // answers false (warned, nothing changed) for a body shorter than the
    // fixed part or a name running past it. On success `exists` and
    // `foamName` tell the scene what to create.
    bool Save(File& file, bool exists, const String& foamName) const;
    bool Load(File& file, bool& exists, String& foamName);

    // Helpers of the spectrum, public for tests.
    static float GaussianRandom();
    static float PhillipsSpectrum(const Vector2& k, const Vector2& wind, float power, float amplitude);

private:
    void UpdateSpectrum();
    void UpdateHeights(const Vector3& camera);
    void UpdateNormalMap();
    void UpdateInteriorVertices(const Vector3& camera, const Quaternion* rotation);

    bool bExists = false;
    bool bProgramPath = false;
    IFFTransform* pHeights = nullptr;
    IFFTransform* pSlopeX = nullptr;
    IFFTransform* pSlopeZ = nullptr;
    Array<Vector2, kMemTagDefault> aInitial;
    Array<Vector2, kMemTagDefault> aCurrent;
    Array<float, kMemTagDefault> aOmega;
    Array<Vector2, kMemTagDefault> aSlopeX;
    Array<Vector2, kMemTagDefault> aSlopeZ;
    Array<uint8_t, kMemTagDefault> aTexels;
    Array<Vector3, kMemTagDefault> aPositions;
    Array<Vector2, kMemTagDefault> aTexCoords;
    Array<Vector3, kMemTagDefault> aNormals;
    Array<uint32_t, kMemTagDefault> aColors;
    Array<uint32_t, kMemTagDefault> aIndices;
};

}  // namespace EngineCore
}  // namespace Tarvex
