// GFXParticleIsosurface: the blobby surface an emitter can make of its
// particles. Each particle adds an inverse-square field (alpha / 255 x size /
// d^2); the field is sampled on a 32^3 grid over the particles' box grown by
// 10/9 on every side, and the surface where it equals 0.9 is polygonised by
// marching cubes into a triangle list of positions and normals (the normals
// point out of the blobs). The list is copied into a dynamic vertex buffer of
// format 1 (32,768 vertices at most).
//
// Threads: Update runs inside the emitter's particle update, possibly on the
// particle updater thread; it touches only the grid and the vertex list.
// UpdateVB, Create and Destroy run on the main thread, never while an update
// is pending (the emitter waits first). Update allocates nothing once the
// list's 65,536 reserved entries suffice.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXVertexBuffer;
struct GFXParticle;

class GFXParticleIsosurface {
public:
    static constexpr uint32_t kGridSize = 32;
    static constexpr uint32_t kSampleCount = kGridSize * kGridSize * kGridSize;
    static constexpr uint32_t kMaxVertices = 32768;
    static constexpr uint32_t kReservedEntries = 65536;
    static constexpr float kThreshold = 0.9f;
    static constexpr float kMargin = 1.1111112f;

    struct Sample {
        float fValue;
        Vector3 vPosition;
        Vector3 vNormal;
    };
    // One cube of the grid: its eight corner samples in marching-cubes order
    // (0 at (i-1, j-1, k), 1 at (i, j-1, k), 2 (i, j, k), 3 (i-1, j, k), then
    // 4 to 7 the same at k + 1).
    struct GridCell {
        const Sample* apCorners[8];
    };
    // Row c: the cube edges of up to five triangles for case c, ended by -1.
    static const int8_t aTrianglesTable[256][16];

    GFXParticleIsosurface() = default;
    ~GFXParticleIsosurface() { Destroy(); }
    GFXParticleIsosurface(const GFXParticleIsosurface&) = delete;
    GFXParticleIsosurface& operator=(const GFXParticleIsosurface&) = delete;

    // Reserves the grid and the list and makes the vertex buffer; false, with
    // a log line and nothing kept, when memory runs out.
    bool Create();
    // Releases the vertex buffer, the list and the grid.
    void Destroy();
    bool IsCreated() const { return aSamples.GetCount() == kSampleCount; }

    // Rebuilds the vertex list from the particles inside `box` (grown by the
    // margin). Does nothing before Create.
    void Update(const GFXParticle* particles, uint32_t count, const Box& box);
    // Appends the triangles of one cube of case `index`.
    void CalculateIntersection(const GridCell& cell, uint32_t index, float threshold);
    // Copies the list (cut at the buffer's 32,768 vertices) into the vertex
    // buffer and sets its used count. Main thread.
    void UpdateVB();

    // Position then normal of each vertex, three vertices per triangle.
    const Array<Vector3, kMemTagDefault>& GetVertexList() const { return aVertices; }
    GFXVertexBuffer* GetVertexBuffer() const { return pVertexBuffer; }
    const Sample& GetSample(uint32_t i, uint32_t j, uint32_t k) const {
        return aSamples[i * kGridSize * kGridSize + j * kGridSize + k];
    }

private:
    // The field and its normal at every sample.
    void SampleField(const GFXParticle* particles, uint32_t count, const Box& box);

    // x, y, z and alpha / 255 x size of each particle, gathered once per update.
    struct Source {
        float x, y, z, w;
    };

    GFXVertexBuffer* pVertexBuffer = nullptr;
    Array<Vector3, kMemTagDefault> aVertices;
    Array<Sample, kMemTagDefault> aSamples;
    Array<Source, kMemTagDefault> aSources;
};

}  // namespace EngineCore
}  // namespace Tarvex
