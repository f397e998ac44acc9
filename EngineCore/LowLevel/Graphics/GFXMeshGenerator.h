// GFXMeshGenerator: fills mesh subsets with procedural geometry (boxes, box
// corner marks, spheres, circles, disks, a line, cylinders, cones, subdivided
// planes and a unit quad) for the renderer, the editor overlay and the
// occlusion manager. Nothing here runs per frame.
//
// Every shape is written into a new static vertex buffer of format 1 (position,
// normal, texture coordinates 0), attached to the subset with its primitive
// type, then finished (flat or averaged normals, indexing and welding) as each
// shape needs. Triangles wind counter-clockwise seen from outside the solid.
//
// Promises:
// - Vertex counts are computed in 64 bits: a count beyond what a vertex buffer
//   can hold answers false with a warning and attaches nothing, as does a
//   buffer that cannot be created. A zero count attaches an empty buffer
//   ("Locking an empty vertex buffer") and answers true.
// - Writes never pass the buffer's vertex count.
// Main thread only; the generator keeps no state between calls.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/ProgressData.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Tarvex {
namespace EngineCore {

class GFXMesh;
class GFXMeshSubset;

class GFXMeshGenerator : public ProgressData {
public:
    // The one generator (built on first use).
    static GFXMeshGenerator& GetInstance();

    // Full extents `size` around `centre`: 36 vertices, welded to 24.
    bool GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    // Three quarter-size segments at each of the 8 corners: 48 vertices, line list.
    bool GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre);
    // 6 detail² vertices, averaged normals, welded.
    bool GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius, uint8_t detail);
    // 33 points in the XY plane, line strip.
    bool GenerateCircle(GFXMeshSubset* subset, float radius);
    // 32 triangles in the XY plane facing +Z.
    bool GenerateDisk(GFXMeshSubset* subset, float radius);
    // (0, 0, 0) to (1, 1, 1), line list; the argument is not used.
    bool GenerateLine(GFXMeshSubset* subset, float unused);
    bool GenerateCylinder(GFXMeshSubset* subset, float radius, float height, const Vector3& axis, const Vector3& base,
                          uint8_t slices, uint8_t stacks, bool baseCap, bool topCap);
    // False, attaching nothing, for 0 stacks without the cap.
    bool GenerateCone(GFXMeshSubset* subset, float radius, float height, const Vector3& axis, const Vector3& base,
                      uint8_t slices, uint8_t stacks, bool baseCap);
    // Cells of `cellSize` (the last ones along U and V cover what is left),
    // four triangles each around the cell's middle, facing U × V.
    bool GeneratePlane(GFXMeshSubset* subset, const Vector3& centre, const Vector3& u, const Vector3& v, float sizeU,
                       float sizeV, float cellSize);
    // A new subset of `mesh` holding the unit plane in the XY plane facing +Z.
    bool GenerateQuad(GFXMesh* mesh);

    // ---- Whole meshes ----
    // A terrain-like mesh from W × H byte heights (row by row along X), one new
    // subset per square chunk of `chunk` cells, 6 vertices per cell; `cell` is
    // the X spacing, the height scale and the Z spacing. Reports progress:
    // phase 0 counts cells, phase 1 the four finishing passes. False, changing
    // nothing, for a null mesh or samples or a zero size.
    bool GenerateHeightMap(GFXMesh* mesh, const Vector3& cell, uint32_t width, uint32_t depth, const uint8_t* samples,
                           uint32_t chunk);
    // The sky box: six new subsets (one per face, each with its own texture),
    // facing into the cube of full extents `size` centred on the origin.
    bool GenerateVRCube(GFXMesh* mesh, const Vector3& size);
    // A new subset holding the editor's camera marker model (1110 vertices, a
    // triangle list with the model's own normals), scaled by 2 and lifted by
    // 0.3 along Y: inside x ±0.26, y −0.29..0.89, z ±1.
    bool GenerateCameraGizmo(GFXMesh* mesh);
    // A new subset: a 16 × 16 grid in the XY plane whose lines lie closest
    // together at the edges (line m at d + sin(d π/8), d = m − 8).
    bool GeneratePerspectiveCorrectionPlane(GFXMesh* mesh);

    // The phase of the last progress report (height maps).
    uint32_t GetProgressPhase() const { return iProgressPhase; }

private:
    GFXMeshGenerator() = default;
    ~GFXMeshGenerator() override = default;

    uint32_t iProgressPhase = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
