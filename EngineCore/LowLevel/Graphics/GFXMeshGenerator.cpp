/*
 * Builds simple meshes by writing vertices one by one into a new buffer and handing that buffer to
 * a subset. A maker works out its exact vertex count, opens a Shape for it, calls Put in triangle
 * or line order and ends with Finish, which attaches the buffer and runs the chosen normal and
 * index steps. The vertices are written unindexed, with shared corners repeated. Makers that take
 * a mesh create their own subsets in it; GenerateHeightMap alone also computes the mesh's volumes
 * and reports progress, leaving the volumes of the other shapes to the caller.
 */
#include "EngineCore/LowLevel/Graphics/GFXMeshGenerator.h"

#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MathConstants.h"
#include "EngineCore/LowLevel/Graphics/GFXCameraGizmoModel.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Eight floats: position in 0 to 2, normal in 3 to 5, texture coordinates in 6 and 7. Put and
// PutNormal rely on this layout.
constexpr uint32_t kStride = 32;
// The most vertices of format 1 a buffer holds (4 GiB − 1 bytes).
constexpr uint64_t kMaxVertices = 0xFFFFFFFFull / kStride;
constexpr float kTwoPi = 6.2831855f;
constexpr float kInvTwoPi = 0.15915494f;

// Bits to combine for Shape::Finish, which runs the chosen steps in this order whatever way they
// are written at the call.
enum Finish : uint32_t { kNormals = 1, kAverage = 2, kSmooth = 4, kIndex = 8 };

// Every index of the camera marker's triangle table names an entry of its table.
constexpr bool CameraGizmoIndicesInRange() {
    namespace Model = CameraGizmoModel;
    // A table row holds nine indices: three positions, three normals, three texture coordinates.
    // The check runs at compile time, so GenerateCameraGizmo can index the tables without tests of
    // its own.
    for (uint32_t f = 0; f < Model::kTriangleCount; ++f)
        for (uint32_t k = 0; k < 3; ++k)
            if (Model::kTriangles[f][k] >= Model::kPositionCount || Model::kTriangles[f][3 + k] >= Model::kNormalCount ||
                Model::kTriangles[f][6 + k] >= sizeof Model::kTextureCoordinates / sizeof Model::kTextureCoordinates[0])
                return false;
    return true;
}
static_assert(CameraGizmoIndicesInRange(), "the camera marker's triangles name entries past its tables");

// A new format-1 buffer being written; Put never passes its vertex count.
class Shape {
public:
    // The count arrives in 64 bits and is tested before it is narrowed; a count of 2^32 + 6 would
    // otherwise become a buffer of 6 vertices. After a failure vb is null and IsValid answers
    // false, so makers must ask before they go on.
    Shape(GFXMeshSubset* target, uint64_t count) : subset(target) {
        if (count > kMaxVertices) {
            Log::WarningF(Log::kRendering, "Generated mesh of %llu vertices is larger than a vertex buffer holds",
                          static_cast<unsigned long long>(count));
            return;
        }
        if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, uint32_t(count),
                                     &vb)) {
            // Create may leave a buffer behind even when it fails; it is released so that null is
            // the one sign of failure.
            if (vb) vb->Release();
            vb = nullptr;
            return;
        }
        capacity = uint32_t(count);
        // If the lock is refused, data stays null and the Put calls store nothing.
        if (vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone))
            data = reinterpret_cast<float*>(vb->GetLockedData());
    }
    ~Shape() {
        // Drops the reference this object got from Create. After Finish the buffer lives on
        // through the subset.
        if (vb) vb->Release();
    }
    bool IsValid() const { return vb != nullptr; }
    // Leaves the normal's floats alone; they come from PutNormal or from the kNormals step. The
    // counter also advances for a vertex that does not fit, so that PutNormal can tell that the
    // latest vertex was not stored: with room for 3, a fourth Put makes written 4 and its normal
    // is dropped as well.
    void Put(const Vector3& p, float u = 0.0f, float v = 0.0f) {
        if (data && written < capacity) {
            float* out = data + size_t(written) * 8;
            out[0] = p.x, out[1] = p.y, out[2] = p.z;
            out[6] = u, out[7] = v;
        }
        ++written;
    }
    // Sets the normal of the vertex put last, so it has to follow its Put.
    void PutNormal(const Vector3& n) {
        if (data && written > 0 && written <= capacity) {
            float* out = data + size_t(written - 1) * 8;
            out[3] = n.x, out[4] = n.y, out[5] = n.z;
        }
    }
    // Attaches the buffer and runs the finishing steps.
    bool Finish(uint32_t primitive, uint32_t steps) {
        // To be called once, after the last Put. The buffer is unlocked before the subset works on
        // it, and the primitive type is set before the steps that depend on how vertices form
        // triangles. Averaging and smoothing start from the normals computed first. The results of
        // the steps are not looked at: true means that the buffer was attached.
        if (!vb) return false;
        if (data) vb->Unlock();
        subset->SetVB(vb);
        subset->SetPrimitiveType(primitive);
        if (steps & kNormals) subset->ComputeNormals();
        if (steps & kAverage) subset->AverageNormals();
        if (steps & kSmooth) subset->SmoothNormals(45.0f);
        if (steps & kIndex) {
            subset->BuildIB();
            subset->OptimizeIB();
        }
        return true;
    }

private:
    GFXMeshSubset* subset;
    GFXVertexBuffer* vb = nullptr;
    float* data = nullptr;
    uint32_t capacity = 0;
    uint32_t written = 0;
};

Vector3 NormalizedAxis(const Vector3& a) {
    const float sq = a.x * a.x + a.y * a.y + a.z * a.z;
    // Vectors no longer than 0.00001 become zero instead of being divided by almost nothing.
    // Example: (0,3,4) has the square 25 and becomes (0, 0.6, 0.8).
    return sq > 1e-10f ? a / std::sqrt(sq) : Vector3(0, 0, 0);
}

// The side vectors of a cylinder or cone around the unit axis `a`.
void SideVectors(const Vector3& a, Vector3& e1, Vector3& e2) {
    // The helper vector must not be parallel to the axis, or the cross product would vanish. For a
    // = (0,1,0) the helper is Z, which gives e1 = (-1,0,0) and e2 = (0,0,1). The cross product of
    // e1 and e2 points along a, and the windings of the cylinder and cone build on that.
    const Vector3 r = std::fabs(a.y) > 0.5f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    e1 = r.Cross(a);
    e2 = a.Cross(e1);
}

}  // namespace

GFXMeshGenerator& GFXMeshGenerator::GetInstance() {
    // Made on the first call and shared by all callers, together with its progress state.
    static GFXMeshGenerator generator;
    return generator;
}

bool GFXMeshGenerator::GenerateBox(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre) {
    // 6 faces of 2 triangles with 3 vertices.
    Shape shape(subset, 36);
    if (!shape.IsValid()) return false;
    const Vector3 h = size * 0.5f;
    // Per face: the axis of the normal and its sign, then the in-plane axes.
    struct Face {
        int normal, a, b;
        float sign;
        bool firstOrder;
    };
    // The two corner orders wind in opposite directions. The flag picks the one whose edge cross
    // product points out of the box for that axis and sign; flipping either one alone turns the
    // face inside out.
    const Face faces[6] = {{1, 0, 2, 1, true},  {1, 0, 2, -1, false}, {0, 1, 2, -1, true},
                           {0, 1, 2, 1, false}, {2, 0, 1, 1, false},  {2, 0, 1, -1, true}};
    const float first[6][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
    const float second[6][2] = {{1, 1}, {-1, -1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};
    for (const Face& f : faces) {
        const float(*order)[2] = f.firstOrder ? first : second;
        for (int k = 0; k < 6; ++k) {
            Vector3 p = centre;
            // Example: size (2,4,6) around the origin gives h = (1,2,3). The first face is the +Y
            // one, and its first corner is (1,2,3) with texture coordinates (1,1).
            p[f.normal] += f.sign * h[f.normal];
            p[f.a] += order[k][0] * h[f.a];
            p[f.b] += order[k][1] * h[f.b];
            shape.Put(p, order[k][0] > 0 ? 1.0f : 0.0f, order[k][1] > 0 ? 1.0f : 0.0f);
        }
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kIndex);
}

bool GFXMeshGenerator::GenerateBoxCorners(GFXMeshSubset* subset, const Vector3& size, const Vector3& centre) {
    // 8 corners with 3 lines of 2 vertices.
    Shape shape(subset, 48);
    if (!shape.IsValid()) return false;
    const float signs[8][3] = {{1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {1, 1, -1},
                               {-1, -1, 1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    for (const auto& s : signs) {
        const Vector3 corner = centre + Vector3(s[0] * size.x * 0.5f, s[1] * size.y * 0.5f, s[2] * size.z * 0.5f);
        for (int axis = 0; axis < 3; ++axis) {
            Vector3 end = corner;
            // The corner lies half the size from the centre and the line ends at a quarter, so a
            // line covers a quarter of the edge. With a size of 4 it runs from 2 to 1.
            end[axis] = centre[axis] + s[axis] * size[axis] * 0.25f;
            shape.Put(corner);
            // Lines have no faces to compute normals from, so a fixed upward one is written.
            shape.PutNormal(Vector3(0, 1, 0));
            shape.Put(end);
            shape.PutNormal(Vector3(0, 1, 0));
        }
    }
    return shape.Finish(GFXMeshSubset::kLineList, 0);
}

bool GFXMeshGenerator::GenerateSphere(GFXMeshSubset* subset, const Vector3& centre, float radius, uint8_t detail) {
    // detail columns by detail rows of two triangles. A detail of 4 gives steps of 90 and 45
    // degrees and 96 vertices. In the rows at the poles one triangle of each cell collapses to a
    // line, but it is still written and counted.
    Shape shape(subset, 6ull * detail * detail);
    if (!shape.IsValid()) return false;
    // Without this test a detail of 0 would divide by zero; it yields a shape with no vertices.
    if (detail) {
        const float lonStep = (1.0f / float(detail)) * 360.0f, latStep = (1.0f / float(detail)) * 180.0f;
        auto point = [&](float theta, float phi) {
            const float t = theta * Math_k_fDegreesToRadians, p = phi * Math_k_fDegreesToRadians;
            return centre + Vector3(std::sin(p) * std::cos(t), std::cos(p), std::sin(p) * std::sin(t)) * radius;
        };
        auto put = [&](float theta, float phi) { shape.Put(point(theta, phi), theta * 0.0027777778f, phi * 0.0055555557f); };
        // The angle grows by repeated addition and may end slightly under 360. Stopping at 359.99
        // keeps such rounding from starting an extra column; the row loop does the same at 179.99.
        for (float theta = 0.0f; theta < 359.99f; theta += lonStep) {
            const float theta2 = theta + lonStep;
            for (float phi = 0.0f; phi < 179.99f; phi += latStep) {
                const float phi2 = phi + latStep;
                put(theta, phi), put(theta2, phi), put(theta2, phi2);
                put(theta2, phi2), put(theta, phi2), put(theta, phi);
            }
        }
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kAverage | kIndex);
}

bool GFXMeshGenerator::GenerateCircle(GFXMeshSubset* subset, float radius) {
    // 32 points and the first one again, which makes 32 segments of a line strip.
    Shape shape(subset, 33);
    if (!shape.IsValid()) return false;
    float alpha = 0.0f;
    for (int k = 0; k < 32; ++k, alpha += 0.19634955f)
        shape.Put(Vector3(radius * std::cos(alpha), radius * std::sin(alpha), 0.0f));
    // Closes the ring with the exact starting point rather than with a sum of rounded angles.
    shape.Put(Vector3(radius, 0.0f, 0.0f));
    return shape.Finish(GFXMeshSubset::kLineStrip, 0);
}

bool GFXMeshGenerator::GenerateDisk(GFXMeshSubset* subset, float radius) {
    Shape shape(subset, 96);
    if (!shape.IsValid()) return false;
    float alpha = 0.0f;
    // 32 triangles around the centre, wound to face +Z for a positive radius. Carrying next over
    // into alpha gives neighbouring triangles the very same rim position.
    for (int k = 0; k < 32; ++k) {
        const float next = alpha + 0.19634955f;
        shape.Put(Vector3(0, 0, 0));
        shape.Put(Vector3(radius * std::cos(alpha), radius * std::sin(alpha), 0.0f));
        shape.Put(Vector3(radius * std::cos(next), radius * std::sin(next), 0.0f));
        alpha = next;
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kIndex);
}

bool GFXMeshGenerator::GenerateLine(GFXMeshSubset* subset, float) {
    Shape shape(subset, 2);
    if (!shape.IsValid()) return false;
    // A fixed diagonal from the origin to (1,1,1).
    shape.Put(Vector3(0, 0, 0));
    shape.Put(Vector3(1, 1, 1));
    return shape.Finish(GFXMeshSubset::kLineList, 0);
}

bool GFXMeshGenerator::GenerateCylinder(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                                        const Vector3& base, uint8_t slices, uint8_t stacks, bool baseCap,
                                        bool topCap) {
    // Two triangles per slice and stack plus one per slice for a cap. Example: 8 slices, 2 stacks
    // and both caps need 96 + 48 = 144 vertices. The loops below must put exactly as many.
    const uint64_t count = 6ull * slices * stacks + 3ull * slices * (uint64_t(baseCap) + uint64_t(topCap));
    Shape shape(subset, count);
    if (!shape.IsValid()) return false;
    if (slices) {
        const Vector3 a = NormalizedAxis(axis);
        Vector3 e1, e2;
        SideVectors(a, e1, e2);
        const float step = (1.0f / float(slices)) * kTwoPi;
        auto ring = [&](float alpha) { return (e1 * std::cos(alpha) + e2 * std::sin(alpha)) * radius; };
        // Divides by stacks, which is fine because it is called just inside the stack loop; with
        // no stacks that loop does not run and the caps alone are built.
        auto q = [&](float alpha, uint32_t k) { return base + ring(alpha) + a * (height * float(k) / float(stacks)); };
        auto side = [&](float alpha, uint32_t k) {
            shape.Put(q(alpha, k), alpha * kInvTwoPi, 1.0f - float(k) / float(stacks));
        };
        const Vector3 top = base + a * height;
        // The limit is a full turn less 0.01. The smallest step, with 255 slices, is about 0.0246,
        // so the last slice still starts below the limit and rounding cannot add another.
        for (float alpha = 0.0f; alpha < 6.2731853f; alpha += step) {
            const float next = alpha + step;
            for (uint32_t k = 0; k < stacks; ++k) {
                side(alpha, k), side(next, k), side(next, k + 1);
                side(next, k + 1), side(alpha, k + 1), side(alpha, k);
            }
            const float uNext = 0.5f + 0.5f * std::cos(next), vNext = 0.5f - 0.5f * std::sin(next);
            const float uHere = 0.5f + 0.5f * std::cos(alpha), vHere = 0.5f - 0.5f * std::sin(alpha);
            // The base runs from next to alpha and the top from alpha to next, so that both caps
            // face away from the body.
            if (baseCap) {
                shape.Put(base + ring(next), uNext, vNext);
                shape.Put(base + ring(alpha), uHere, vHere);
                shape.Put(base, 0.5f, 0.5f);
            }
            if (topCap) {
                shape.Put(top + ring(alpha), uNext, vNext);
                shape.Put(top + ring(next), uHere, vHere);
                shape.Put(top, 0.5f, 0.5f);
            }
        }
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kIndex);
}

bool GFXMeshGenerator::GenerateCone(GFXMeshSubset* subset, float radius, float height, const Vector3& axis,
                                    const Vector3& base, uint8_t slices, uint8_t stacks, bool baseCap) {
    // The topmost stack has one triangle per slice instead of two, hence the 3 taken off. Example:
    // 8 slices, 3 stacks and the cap need 8 * 15 + 24 = 144 vertices. The sum is signed because no
    // stacks and no cap make it negative, which is refused below; with the cap it comes to 0.
    const int64_t count = int64_t(slices) * (6 * int64_t(stacks) - 3) + (baseCap ? 3 * int64_t(slices) : 0);
    if (count < 0) {
        Log::Warning(Log::kRendering, "A cone without stacks needs its cap");
        return false;
    }
    Shape shape(subset, uint64_t(count));
    if (!shape.IsValid()) return false;
    // Also protects the division by stacks and the stacks - 1 below, which would wrap for 0.
    if (slices && stacks) {
        const Vector3 a = NormalizedAxis(axis);
        Vector3 e1, e2;
        SideVectors(a, e1, e2);
        const float step = (1.0f / float(slices)) * kTwoPi;
        auto ring = [&](float alpha, uint32_t k) {
            // The radius shrinks evenly towards the tip: with radius 2 and 4 stacks, ring 1 has
            // radius 1.5.
            const float shrink = radius * (1.0f - float(k) / float(stacks));
            return base + (e1 * std::cos(alpha) + e2 * std::sin(alpha)) * shrink + a * (height * float(k) / float(stacks));
        };
        auto side = [&](float alpha, uint32_t k) {
            shape.Put(ring(alpha, k), alpha * kInvTwoPi, 1.0f - float(k) / float(stacks));
        };
        const Vector3 tip = base + a * height;
        for (float alpha = 0.0f; alpha < 6.2731853f; alpha += step) {
            const float next = alpha + step;
            side(alpha, stacks - 1u), side(next, stacks - 1u);
            shape.Put(tip, 1.0f, 1.0f);
            // The counter is signed on purpose. With a single stack it starts at -1 and the loop
            // is skipped, whereas an unsigned one would wrap.
            for (int k = int(stacks) - 2; k >= 0; --k) {
                side(alpha, uint32_t(k)), side(next, uint32_t(k)), side(next, uint32_t(k) + 1);
                side(next, uint32_t(k) + 1), side(alpha, uint32_t(k) + 1), side(alpha, uint32_t(k));
            }
            if (baseCap) {
                shape.Put(ring(next, 0), 0.5f + 0.5f * std::cos(next), 0.5f + 0.5f * std::sin(next));
                shape.Put(ring(alpha, 0), 0.5f + 0.5f * std::cos(alpha), 0.5f + 0.5f * std::sin(alpha));
                shape.Put(base, 0.5f, 0.5f);
            }
        }
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kSmooth | kIndex);
}

bool GFXMeshGenerator::GeneratePlane(GFXMeshSubset* subset, const Vector3& centre, const Vector3& u, const Vector3& v,
                                     float sizeU, float sizeV, float cellSize) {
    // A cell is never larger than either side. A size or cell size of zero or less leaves both
    // cell counts at 0 and makes an empty shape.
    const float cell = std::fmin(std::fmin(sizeU, cellSize), sizeV);
    uint64_t nu = 0, nv = 0;
    float ru = 0.0f, rv = 0.0f;
    if (cell > 0.0f) {
        // Cell counts saturate at 32 bits; their product is taken in 64.
        auto cells = [cell](float size, float& rest) {
            const double n = std::floor(double(size) / double(cell));
            // The range is tested before the conversion, because converting a double that does not
            // fit an integer is undefined.
            const uint64_t count = n <= 0.0 ? 0 : n >= 4294967295.0 ? 4294967295ull : uint64_t(n);
            rest = size - float(count) * cell;
            // A remainder worth drawing becomes one more, narrower cell. A length of 10 in cells
            // of 4 gives 2 whole cells and a rest of 2, so 3 cells; a length of 8 gives 2 and no
            // rest.
            if (std::fabs(rest) >= 0.000001f)
                return count + 1;
            rest = 0.0f;
            return count;
        };
        nu = cells(sizeU, ru);
        nv = cells(sizeV, rv);
    }
    // 12 vertices per cell. A side with too many cells is turned into a count that Shape is sure
    // to refuse; below that limit the product fits 64 bits.
    const uint64_t count = nu > kMaxVertices || nv > kMaxVertices ? kMaxVertices + 1 : 12 * nu * nv;
    Shape shape(subset, count);
    if (!shape.IsValid()) return false;
    const Vector3 U = NormalizedAxis(u), V = NormalizedAxis(v);
    const Vector3 origin = centre - U * (sizeU * 0.5f) - V * (sizeV * 0.5f);
    float offsetU = 0.0f;
    for (uint64_t i = 0; i < nu; ++i) {
        // The last column takes the remainder if there is one, so the plane ends exactly at its
        // size.
        const float w = (i + 1 == nu && ru > 0.0f) ? ru : cell;
        float offsetV = 0.0f;
        for (uint64_t j = 0; j < nv; ++j) {
            const float g = (j + 1 == nv && rv > 0.0f) ? rv : cell;
            const Vector3 p00 = origin + U * offsetU + V * offsetV;
            const Vector3 p10 = p00 + U * w, p11 = p10 + V * g, p01 = p00 + V * g;
            const Vector3 m = p00 + U * (w * 0.5f) + V * (g * 0.5f);
            // Four triangles meet in the cell's middle m and face along the cross product of U and
            // V. The texture repeats in each cell, with u growing along V and v along U.
            shape.Put(p10, 0, 1), shape.Put(m, 0.5f, 0.5f), shape.Put(p00, 0, 0);
            shape.Put(p11, 1, 1), shape.Put(m, 0.5f, 0.5f), shape.Put(p10, 0, 1);
            shape.Put(p01, 1, 0), shape.Put(m, 0.5f, 0.5f), shape.Put(p11, 1, 1);
            shape.Put(p00, 0, 0), shape.Put(m, 0.5f, 0.5f), shape.Put(p01, 1, 0);
            offsetV += g;
        }
        offsetU += w;
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kIndex);
}

bool GFXMeshGenerator::GenerateQuad(GFXMesh* mesh) {
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset) return false;
    // One cell of 12 vertices, reaching from -0.5 to 0.5 in X and Y and facing +Z.
    return GeneratePlane(subset, Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), 1.0f, 1.0f, 1.0f);
}

bool GFXMeshGenerator::GenerateHeightMap(GFXMesh* mesh, const Vector3& cell, uint32_t width, uint32_t depth,
                                         const uint8_t* samples, uint32_t chunk) {
    // samples must hold width * depth bytes, row after row along x; the size cannot be checked
    // here.
    if (!mesh || !samples || !chunk || !width || !depth) return false;
    const uint32_t chunkWidth = chunk < width ? chunk : width;
    const uint32_t chunkDepth = chunk < depth ? chunk : depth;
    const uint64_t cells = uint64_t(width) * depth;
    iProgressPhase = 0;
    // The first phase counts cells and the total is capped at 32 bits; the second phase counts the
    // four finishing passes.
    SetProgressTotal(cells > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cells));
    uint32_t current = 0;
    SetProgressCurrent(current);

    const float halfW = float(width) / 2.0f, halfH = float(depth) / 2.0f;
    auto sample = [&](int64_t x, int64_t z) {
        // Corners on the border ask for cells outside the map and get the nearest one inside. The
        // coordinates are signed because x - 1 can be -1.
        x = x < 0 ? 0 : (x >= int64_t(width) ? int64_t(width) - 1 : x);
        z = z < 0 ? 0 : (z >= int64_t(depth) ? int64_t(depth) - 1 : z);
        return float(samples[size_t(x) + size_t(z) * width]) * cell.y;
    };
    for (uint32_t x0 = 0; x0 < width; x0 += chunkWidth) {
        for (uint32_t z0 = 0; z0 < depth; z0 += chunkDepth) {
            // The last chunk takes what is left: a width of 100 in chunks of 64 gives 64 and 36.
            const uint32_t cw = chunkWidth < width - x0 ? chunkWidth : width - x0;
            const uint32_t ch = chunkDepth < depth - z0 ? chunkDepth : depth - z0;
            GFXMeshSubset* subset = mesh->CreateSubset();
            if (!subset) continue;
            Shape shape(subset, 6ull * cw * ch);
            if (!shape.IsValid()) return false;
            auto corner = [&](uint32_t kx, uint32_t kz) {
                const int64_t x = kx, z = kz;
                // A corner's height is the mean of the four cells around it, so chunks that meet
                // compute the same height on their shared edge. Samples 10, 20, 30 and 40 with
                // cell.y = 0.5 give 12.5. At corner (0,0) all four are the first sample.
                const float h = (sample(x - 1, z - 1) + sample(x, z - 1) + sample(x - 1, z) + sample(x, z)) * 0.25f;
                // Halving the size centres the map: a width of 4 runs from -2 to 2 cells. Texture
                // coordinates restart with a chunk and are divided by the full chunk size, so a
                // narrower chunk shows a part of the texture.
                shape.Put(Vector3((float(kx) - halfW) * cell.x, h, (float(kz) - halfH) * cell.z),
                          float(kz - z0) / float(chunk), float(kx - x0) / float(chunk));
            };
            for (uint32_t x = x0; x < x0 + cw; ++x) {
                for (uint32_t z = z0; z < z0 + ch; ++z) {
                    corner(x, z), corner(x + 1, z + 1), corner(x + 1, z);
                    corner(x, z + 1), corner(x + 1, z + 1), corner(x, z);
                    SetProgressCurrent(++current);
                }
            }
            // No steps here: normals and indices follow below for all subsets together, so that
            // progress can be reported pass by pass.
            shape.Finish(GFXMeshSubset::kTriangleList, 0);
        }
    }
    iProgressPhase = 1;
    SetProgressTotal(4);
    SetProgressCurrent(0);
    // Covers the subsets the mesh already had as well as the new ones. The passes keep the order
    // of Shape::Finish: normals, averaging, then indices.
    const uint32_t n = mesh->GetSubsetCount();
    for (uint32_t i = 0; i < n; ++i) mesh->GetSubsetAt(i)->ComputeNormals();
    SetProgressCurrent(1);
    for (uint32_t i = 0; i < n; ++i) mesh->GetSubsetAt(i)->AverageNormals();
    SetProgressCurrent(2);
    for (uint32_t i = 0; i < n; ++i) mesh->GetSubsetAt(i)->BuildIB();
    SetProgressCurrent(3);
    for (uint32_t i = 0; i < n; ++i) mesh->GetSubsetAt(i)->OptimizeIB();
    SetProgressCurrent(4);
    mesh->ComputeBoundingVolumes();
    return true;
}

bool GFXMeshGenerator::GenerateVRCube(GFXMesh* mesh, const Vector3& size) {
    if (!mesh) return false;
    GFXMeshSubset* subsets[6];
    // All six are created before any is filled, so in a mesh that was empty the subset's index is
    // the face's index in the table below.
    for (GFXMeshSubset*& s : subsets)
        if (!(s = mesh->CreateSubset())) return false;
    // Per face: the axis and side of its plane, the in-plane axes (a, b), the
    // corners' signs on (a, b), and the axis and sign where u and v are 1.
    struct Face {
        int axis;
        float side;
        int a, b;
        float corners[4][2];
        int uAxis;
        float uSign;
        int vAxis;
        float vSign;
    };
    // The corners wind so that the faces look inwards, the opposite of GenerateBox: the cube is
    // meant to be seen from inside. The order is -Z, +X, +Z, -X, +Y, -Y.
    const Face faces[6] = {
        {2, -1, 0, 1, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, 0, 1, 1, 1},
        {0, 1, 1, 2, {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}, 2, 1, 1, 1},
        {2, 1, 0, 1, {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}, 0, -1, 1, 1},
        {0, -1, 1, 2, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, 2, -1, 1, 1},
        {1, 1, 0, 2, {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}}, 0, 1, 2, 1},
        {1, -1, 0, 2, {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}, 0, 1, 2, -1},
    };
    const Vector3 h = size * 0.5f;
    for (int f = 0; f < 6; ++f) {
        Shape shape(subsets[f], 6);
        if (!shape.IsValid()) return false;
        const Face& face = faces[f];
        for (int k : {0, 1, 2, 2, 3, 0}) {
            // The three axes of a face differ, so each component of p is set below.
            Vector3 p;
            p[face.axis] = face.side * h[face.axis];
            p[face.a] = face.corners[k][0] * h[face.a];
            p[face.b] = face.corners[k][1] * h[face.b];
            // Example: in the -Z face u is 1 where x is positive. In the +Z face the sign is -1,
            // so u is 1 where x is negative.
            const float u = p[face.uAxis] * face.uSign > 0.0f ? 1.0f : 0.0f;
            const float v = p[face.vAxis] * face.vSign > 0.0f ? 1.0f : 0.0f;
            shape.Put(p, u, v);
        }
        shape.Finish(GFXMeshSubset::kTriangleList, 0);
    }
    for (GFXMeshSubset* s : subsets) s->ComputeNormals();
    for (GFXMeshSubset* s : subsets) s->BuildIB();
    for (GFXMeshSubset* s : subsets) s->OptimizeIB();
    return true;
}

bool GFXMeshGenerator::GenerateCameraGizmo(GFXMesh* mesh) {
    namespace Model = CameraGizmoModel;
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset) return false;
    Shape shape(subset, uint64_t(Model::kTriangleCount) * 3);
    if (!shape.IsValid()) return false;
    for (uint32_t f = 0; f < Model::kTriangleCount; ++f) {
        const uint8_t* corner = Model::kTriangles[f];
        for (uint32_t k = 0; k < 3; ++k) {
            const float* p = Model::kPositions[corner[k]];
            const float* n = Model::kNormals[corner[3 + k]];
            const float* uv = Model::kTextureCoordinates[corner[6 + k]];
            // Doubles the model and lifts it by 0.3, so a table height of 0.5 becomes 1.3. Even
            // scaling and a shift do not turn the surface, so the table's normals are used
            // unchanged.
            shape.Put(Vector3(2.0f * p[0], 2.0f * p[1] + 0.3f, 2.0f * p[2]), uv[0], uv[1]);
            shape.PutNormal(Vector3(n[0], n[1], n[2]));
        }
    }
    // The model's own normals stay: indexing only.
    return shape.Finish(GFXMeshSubset::kTriangleList, kIndex);
}

bool GFXMeshGenerator::GeneratePerspectiveCorrectionPlane(GFXMesh* mesh) {
    GFXMeshSubset* subset = mesh ? mesh->CreateSubset() : nullptr;
    if (!subset) return false;
    // 16 by 16 cells of 6 vertices.
    Shape shape(subset, 1536);
    if (!shape.IsValid()) return false;
    auto line = [](int m) {
        const float d = float(m - 8);
        return d + std::sin(d * 0.3926991f);
    };
    auto corner = [&](int m, int n) {
        // Texture coordinates stay evenly spaced while the positions do not, and that difference
        // bends the picture. v runs downwards, from 1 at n = 0 to 0 at n = 16.
        shape.Put(Vector3(line(m), line(n), 0.0f), float(m) / 16.0f, 1.0f - float(n) / 16.0f);
    };
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            corner(i + 1, j + 1), corner(i, j + 1), corner(i, j);
            corner(i + 1, j), corner(i + 1, j + 1), corner(i, j);
        }
    }
    return shape.Finish(GFXMeshSubset::kTriangleList, kNormals | kIndex);
}

}  // namespace EngineCore
}  // namespace Tarvex
