// TerrainGeometryMap: the height field of one terrain chunk: a square grid of
// vertices (a height and a normal packed as three signed bytes, unit
// component × 127) and, once computed, a grid of relaxed texture coordinates.
//
// Grid layout: vertex (ix, iz) is element ix × size + iz (z is the fast index).
// In the setters and getters a (or u) addresses the inner index and b (or v)
// the outer one.
//
// Promises:
// - Whenever the size is not 0 the vertex table holds size × size vertices:
//   a failed SetSize leaves size 0 and empty tables, and Load keeps the first
//   size² entries of a record and pads a short one (with a warning).
// - Getters never read outside the tables: fractions clamp to [0, 1], NaN
//   reads as 0; the index setters ignore indices outside the grid.
// - Save rounds heights to hundredths in place and stores steps rounded to
//   the nearest hundredth, so that save, load and save give the same bytes.
// - Load is bounded by the bytes the stream has.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class File;

class TerrainGeometryMap {
public:
    enum Flag : uint8_t { kFlagHeights8 = 0x01, kFlagHeights16 = 0x02, kFlagBorderNormals = 0x08 };
    static constexpr uint8_t kRecordVersion = 1;
    static constexpr float kEmptyMinimum = 3.4028235e38f;

    // Plain, so that a load which writes every vertex need not fill the
    // table first; SetSize and Load give each vertex a value (kUnsetVertex
    // where nothing else is known).
    struct Vertex {
        float fHeight;
        int8_t aNormal[3];
    };
    static constexpr Vertex kUnsetVertex = {0.0f, {0, 127, 0}};

    TerrainGeometryMap() = default;
    ~TerrainGeometryMap() = default;

    // n × n vertices of unset height (normals up); false, with size 0 and
    // empty tables, when memory runs out.
    bool SetSize(uint8_t n);
    bool SetUnitSize(uint8_t unitSize) {
        iUnitSize = unitSize;
        return true;
    }
    void Clear(float height, const Vector3& normal);
    void SetHeight(uint8_t a, uint8_t b, float height);
    void SetNormal(uint8_t a, uint8_t b, const Vector3& normal);
    void SetRelaxedUV(uint8_t a, uint8_t b, const Vector2& uv);

    float GetInterpolatedHeight(float u, float v) const;
    Vector3 GetInterpolatedNormal(float u, float v) const;
    Vector2 GetInterpolatedRelaxedUV(float u, float v) const;
    float ComputeMinHeight() const;
    float ComputeMaxHeight() const;

    // Recomputes the normals from the heights (the border ones stay when asked).
    void ComputeNormals(bool keepBorder);
    // Arc-length coordinates smoothed `iterations` times towards steep neighbours.
    void ComputeRelaxedUVs(uint16_t iterations);
    // Size, unit size, flags, spare byte and vertices; the relaxed table stays.
    bool Copy(const TerrainGeometryMap& other);

    // Writes the record (rounding the heights in place); true.
    bool Save(File& file);
    // Reads a record into this map; false (with a warning) when the record is
    // cut before its vertex count.
    bool Load(File& file);

    uint8_t GetSize() const { return iSize; }
    uint8_t GetUnitSize() const { return iUnitSize; }
    uint8_t GetFlags() const { return iFlags; }
    void SetFlags(uint8_t flags) { iFlags = flags; }
    uint8_t GetSpare() const { return iSpare; }
    const Vertex* GetVertices() const { return aVertices.GetItems(); }
    uint32_t GetVertexCount() const { return aVertices.GetCount(); }
    const Vector2* GetRelaxedUVs() const { return aRelaxedUVs.GetItems(); }
    uint32_t GetRelaxedUVCount() const { return aRelaxedUVs.GetCount(); }
    bool IsBorder(uint32_t index) const {
        const uint32_t row = index / iSize, column = index % iSize;
        return row == 0 || row == uint32_t(iSize) - 1 || column == 0 || column == uint32_t(iSize) - 1;
    }

    // A unit component as a packed byte: clamped to [-1, 1] (NaN gives 0),
    // times 127, truncated.
    static int8_t PackComponent(float c);

private:
    // SetSize without giving the vertices a value: the caller writes them all.
    bool Resize(uint8_t n, bool fill);

    uint8_t iSize = 0;
    uint8_t iUnitSize = 1;
    uint8_t iFlags = 0;
    uint8_t iSpare = 0;
    Array<Vertex, kMemTagTerrain> aVertices;
    Array<Vector2, kMemTagTerrain> aRelaxedUVs;
};

}  // namespace EngineCore
}  // namespace Tarvex
