/*
 * Turns particles into a triangle surface in two steps joined by a vertex list in main memory.
 * Update samples the field over the grid, then walks the cubes between samples and lets
 * CalculateIntersection append to the list. UpdateVB later copies the list into the vertex buffer,
 * so Update itself never touches that buffer. Create has to succeed first: Update returns at once
 * without a full grid, and UpdateVB without a buffer.
 */
#include "EngineCore/LowLevel/Graphics/GFXParticleIsosurface.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXParticle.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Below this squared distance a particle adds nothing at a sample.
constexpr float kMinSquaredDistance = 1e-6f;
// Directions and normals no longer than this count as zero.
constexpr float kMinSquaredLength = 1e-10f;
// The two corners of each cube edge, looked up by the entries of aTrianglesTable. Edges 0 to 3
// ring the face at k, 4 to 7 the face at k + 1, and 8 to 11 join the two.
constexpr uint8_t kEdgeCorners[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
}  // namespace

bool GFXParticleIsosurface::Create() {
    // IsCreated looks at the grid alone, so the buffer is tested as well; anything half made is
    // torn down and built anew.
    if (IsCreated() && pVertexBuffer) return true;
    Destroy();
    bool made = aVertices.Grow(kReservedEntries) && aSamples.AddEmpty(kSampleCount, true) != aSamples.kInvalidIndex;
    if (made) {
        made = GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageDynamic, kMaxVertices,
                                       &pVertexBuffer);
    }
    if (!made) {
        Log::Error(Log::kNone, "Not enougth memory to allocate particle isosurface");
        Destroy();
        return false;
    }
    return true;
}

// Can run repeatedly, and also serves Create's failure path and the destructor. Emptying aSamples
// is what makes IsCreated false again.
void GFXParticleIsosurface::Destroy() {
    if (pVertexBuffer) pVertexBuffer->Release();
    pVertexBuffer = nullptr;
    aVertices.RemoveAll(true);
    aSamples.RemoveAll(true);
    aSources.RemoveAll(true);
}

void GFXParticleIsosurface::SampleField(const GFXParticle* particles, uint32_t count, const Box& box) {
    const Vector3 low = box.vMin - Vector3(kMargin, kMargin, kMargin);
    const Vector3 high = box.vMax + Vector3(kMargin, kMargin, kMargin);
    // The step is a 32nd of the extent, so sample 0 lies on low and sample 31 one step short of
    // high: an extent of 64 gives steps of 2 and a last sample at low + 62.
    const float stepX = std::fabs(high.x - low.x) / float(kGridSize);
    const float stepY = std::fabs(high.y - low.y) / float(kGridSize);
    const float stepZ = std::fabs(high.z - low.z) / float(kGridSize);

    aSources.RemoveAll(false);
    if (count && aSources.AddEmpty(count, false) != aSources.kInvalidIndex) {
        for (uint32_t p = 0; p < count; ++p) {
            const GFXParticle& particle = particles[p];
            // The weight sets the blob's radius. A lone particle with alpha 255 and size 2 weighs
            // 2, so its field falls to 0.9 at d2 = 2 / 0.9, about 1.49 from its centre.
            aSources[p] = Source{particle.vPosition.x, particle.vPosition.y, particle.vPosition.z,
                                 float(particle.oColor.GetAlpha()) * (1.0f / 255.0f) * particle.fSize};
        }
    }
    // The count is read back from the array, so the loops below follow what was really gathered
    // and not the count asked for.
    const Source* sources = aSources.GetItems();
    const uint32_t sourceCount = aSources.GetCount();

    Sample* sample = aSamples.GetItems();
    for (uint32_t i = 0; i < kGridSize; ++i) {
        const float x = low.x + float(i) * stepX;
        for (uint32_t j = 0; j < kGridSize; ++j) {
            const float y = low.y + float(j) * stepY;
            // k runs fastest, then j, then i. Update's corner offsets and GetSample's indexing
            // both depend on this order.
            for (uint32_t k = 0; k < kGridSize; ++k, ++sample) {
                const float z = low.z + float(k) * stepZ;
                float value = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
                for (uint32_t p = 0; p < sourceCount; ++p) {
                    const float dx = x - sources[p].x, dy = y - sources[p].y, dz = z - sources[p].z;
                    const float d2 = dx * dx + dy * dy + dz * dz;
                    if (d2 < kMinSquaredDistance) continue;
                    const float term = sources[p].w / d2;
                    value += term;
                    // d2 is above the direction's limit here: the unit
                    // direction always exists.
                    const float scale = term / std::sqrt(d2);
                    // Sums the unit direction away from each particle, weighted by its term, so
                    // the strongest blob dominates. The sum stays unnormalised until
                    // CalculateIntersection has interpolated it.
                    nx += dx * scale;
                    ny += dy * scale;
                    nz += dz * scale;
                }
                sample->fValue = value;
                sample->vPosition = Vector3(x, y, z);
                sample->vNormal = Vector3(nx, ny, nz);
            }
        }
    }
}

void GFXParticleIsosurface::Update(const GFXParticle* particles, uint32_t count, const Box& box) {
    if (!IsCreated()) return;
    aVertices.RemoveAll(false);
    // With no particles the field is 0 everywhere, each cube is case 0 and the list stays empty.
    if (!particles) count = 0;
    SampleField(particles, count, box);

    constexpr uint32_t kRow = kGridSize, kPlane = kGridSize * kGridSize;
    const Sample* samples = aSamples.GetItems();
    GridCell cell;
    // A cube is named by its upper corner in i and j but its lower one in k, hence the different
    // loop bounds. Each axis has 31 cubes between its 32 samples.
    for (uint32_t i = 1; i < kGridSize; ++i) {
        for (uint32_t j = 1; j < kGridSize; ++j) {
            for (uint32_t k = 0; k + 1 < kGridSize; ++k) {
                const Sample* base = samples + (i - 1) * kPlane + (j - 1) * kRow + k;
                cell.apCorners[0] = base;
                cell.apCorners[1] = base + kPlane;
                cell.apCorners[2] = base + kPlane + kRow;
                cell.apCorners[3] = base + kRow;
                cell.apCorners[4] = base + 1;
                cell.apCorners[5] = base + kPlane + 1;
                cell.apCorners[6] = base + kPlane + kRow + 1;
                cell.apCorners[7] = base + kRow + 1;
                // Bit n is set when corner n is at or above the threshold: corners 0 and 3 alone
                // give 1 + 8 = 9. Cases 0 and 255 lie wholly on one side, so the surface does not
                // cross them.
                uint32_t index = 0;
                for (uint32_t n = 0; n < 8; ++n)
                    if (!(cell.apCorners[n]->fValue < kThreshold)) index |= 1u << n;
                if (index != 0 && index != 255) CalculateIntersection(cell, index, kThreshold);
            }
        }
    }
}

void GFXParticleIsosurface::CalculateIntersection(const GridCell& cell, uint32_t index, float threshold) {
    const int8_t* row = aTrianglesTable[index & 255];
    for (uint32_t n = 0; n < 16 && row[n] != -1; ++n) {
        // Keeps a table entry outside the 12 edges from reading past kEdgeCorners.
        if (row[n] < 0 || row[n] > 11) continue;
        // Both cubes that share an edge walk it from the same end, so its
        // vertex comes out bit-identical in each and the surface has no cracks.
        const Sample* pa = cell.apCorners[kEdgeCorners[row[n]][0]];
        const Sample* pb = cell.apCorners[kEdgeCorners[row[n]][1]];
        // Ordering by address works because both corners point into the same aSamples array,
        // whichever cube is asking.
        if (pb < pa) std::swap(pa, pb);
        const Sample& a = *pa;
        const Sample& b = *pb;
        // The crossing is found by linear interpolation: ends of 0.5 and 1.3 have a span of 0.8,
        // and the threshold 0.9 lies at t = 0.5.
        const float span = b.fValue - a.fValue;
        // A crossed edge has ends on both sides of the threshold, so the span
        // is not 0 there; a caller's other case gets the edge's middle.
        const float t = span != 0.0f ? (threshold - a.fValue) / span : 0.5f;
        Vector3 normal = a.vNormal + (b.vNormal - a.vNormal) * t;
        const float length2 = normal.GetSquaredLength();
        // Opposing normals can cancel out; the zero vector then stands in for a division by almost
        // nothing.
        normal = length2 > kMinSquaredLength ? normal / std::sqrt(length2) : Vector3(0.0f, 0.0f, 0.0f);
        // Position and normal must be added as a pair in this order, since UpdateVB reads the list
        // two entries at a time.
        aVertices.Add(a.vPosition + (b.vPosition - a.vPosition) * t);
        aVertices.Add(normal);
    }
}

void GFXParticleIsosurface::UpdateVB() {
    if (!pVertexBuffer) return;
    // Zeroed first, so an empty list or a failed lock leaves no vertices in use instead of the
    // previous surface.
    pVertexBuffer->SetUsedVertexCount(0);
    if (aVertices.IsEmpty()) return;
    if (!pVertexBuffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionDiscard)) return;
    // Two list entries make one vertex, so 65,536 entries just fill the 32,768 vertices; anything
    // beyond is cut off to keep the copy inside the buffer.
    uint32_t n = aVertices.GetCount() / 2;
    if (n > pVertexBuffer->GetVertexCount()) n = pVertexBuffer->GetVertexCount();
    const uint32_t stride = pVertexBuffer->GetStride();
    const int8_t positionAt = GFXVertexBuffer::GetFormatOffset(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kPosition);
    const int8_t normalAt = GFXVertexBuffer::GetFormatOffset(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kNormal);
    uint8_t* out = pVertexBuffer->GetLockedData();
    const Vector3* in = aVertices.GetItems();
    for (uint32_t m = 0; m < n; ++m, out += stride, in += 2) {
        std::memcpy(out + positionAt, &in[0], sizeof(Vector3));
        std::memcpy(out + normalAt, &in[1], sizeof(Vector3));
    }
    pVertexBuffer->Unlock();
    // Set last, once the vertices it counts have been written and the buffer is unlocked.
    pVertexBuffer->SetUsedVertexCount(n);
}

}  // namespace EngineCore
}  // namespace Tarvex
