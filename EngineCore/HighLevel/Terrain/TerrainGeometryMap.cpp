/*
 * Keeps a square grid of heights with packed normals, samples it bilinearly at fractional
 * positions, derives normals and texture coordinates from it, and moves it to and from a compact
 * binary record. Heights are the source: ComputeNormals reads them, and ComputeRelaxedUVs reads
 * both heights and normals, so after an edit the normals have to be recomputed first. Save rounds
 * the heights, then picks the narrowest height encoding that covers their range. Load undoes that
 * encoding, pads a short record, and rebuilds the inner normals when the record holds border
 * normals alone.
 */
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"

#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Terrain/TerrainAxisSample.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Compared with squared lengths, so vectors shorter than 1e-5 count as zero.
constexpr float kSqrEpsilon = 1e-10f;

Vector3 Normalized(Vector3 v) {
    const float n = v.GetSquaredLength();
    // Written as a negated "greater than" so that a NaN length also yields the zero vector instead
    // of spreading through the division.
    if (!(n > kSqrEpsilon)) return Vector3(0, 0, 0);
    const float k = 1.0f / std::sqrt(n);
    return Vector3(v.x * k, v.y * k, v.z * k);
}

// floor without a library call; NaN, infinities and values past 2^62 (a
// damaged record) come back as they are instead of overflowing the cast.
inline float Floor(float t) {
    if (!(std::fabs(t) < 4.6e18f)) return t;
    // The cast truncates towards zero, which is already the floor for positive values. For t =
    // -2.5 it gives -2, which is above t, so 1 is taken off to reach -3.
    const float f = float(int64_t(t));
    return f > t ? f - 1.0f : f;
}

// trunc(√v) for v from 0 to 16129, indexed by v: the normal y of a two-byte
// normal. A decode loop takes the table once, not once per vertex.
const int8_t* NormalYTable() {
    static const struct Table {
        int8_t y[16130];
        Table() {
            // The last entry, √16129, is exactly 127, so every value fits a signed byte.
            for (int32_t v = 0; v <= 16129; ++v) y[v] = int8_t(int32_t(std::sqrt(float(v))));
        }
    } table;
    return table.y;
}

// The normal y of a two-byte normal (x, z): 0 where x² + z² passes 127².
inline int8_t NormalY(const int8_t* table, int32_t x, int32_t z) {
    // The y is what remains of a length of 127: x = 100, z = 50 leaves 3629, whose root truncates
    // to 60. The sign of y is not recoverable from x and z, so the result is never negative.
    const int32_t square = 16129 - x * x - z * z;  // never above 16129
    return square > 0 ? table[square] : 0;
}

}  // namespace

int8_t TerrainGeometryMap::PackComponent(float c) {
    // The outer test fails both for values below -1 and for NaN; the inner one tells them apart.
    if (!(c >= -1.0f)) c = c < -1.0f ? -1.0f : 0.0f;  // NaN gives 0
    if (c > 1.0f) c = 1.0f;
    // Truncation means that only an exact ±1 reaches ±127: 0.999 gives 126. Thanks to the clamps,
    // -128 is never produced.
    return int8_t(int32_t(c * 127.0f));
}

bool TerrainGeometryMap::SetSize(uint8_t n) { return Resize(n, true); }

bool TerrainGeometryMap::Resize(uint8_t n, bool fill) {
    // An unchanged size returns before any fill, so the vertices keep their present values even
    // when fill is true.
    if (n == iSize && aVertices.GetCount() == uint32_t(n) * n) return true;
    const uint32_t count = uint32_t(n) * n;
    aVertices.RemoveAll(aVertices.GetCapacity() < count);
    if (aVertices.AddEmpty(count, false) == aVertices.kInvalidIndex) {
        // Size and tables are reset together, so that a nonzero iSize never stands beside a table
        // that is too small; the samplers then take their empty-grid exits.
        aVertices.RemoveAll(true);
        aRelaxedUVs.RemoveAll(true);
        iSize = 0;
        return false;
    }
    if (fill)
        for (Vertex& v : aVertices) v = kUnsetVertex;
    iSize = n;
    return true;
}

void TerrainGeometryMap::Clear(float height, const Vector3& normal) {
    if (!iSize) return;
    // Components are clamped one by one, not normalised: (3, 3, 0) would be stored as (127, 127,
    // 0), so the caller should pass a unit vector.
    const int8_t x = PackComponent(normal.x), y = PackComponent(normal.y), z = PackComponent(normal.z);
    for (Vertex& v : aVertices) {
        v.fHeight = height;
        v.aNormal[0] = x;
        v.aNormal[1] = y;
        v.aNormal[2] = z;
    }
}

void TerrainGeometryMap::SetHeight(uint8_t a, uint8_t b, float height) {
    // The stored normals and relaxed coordinates do not follow a height change; they stay as they
    // are until they are recomputed.
    if (a < iSize && b < iSize) aVertices[a + uint32_t(b) * iSize].fHeight = height;
}

void TerrainGeometryMap::SetNormal(uint8_t a, uint8_t b, const Vector3& normal) {
    if (a >= iSize || b >= iSize) return;
    int8_t* n = aVertices[a + uint32_t(b) * iSize].aNormal;
    n[0] = PackComponent(normal.x);
    n[1] = PackComponent(normal.y);
    n[2] = PackComponent(normal.z);
}

void TerrainGeometryMap::SetRelaxedUV(uint8_t a, uint8_t b, const Vector2& uv) {
    // The table has entries only after ComputeRelaxedUVs, and a later resize can make its count
    // differ from the grid; in both cases the call does nothing.
    if (a < iSize && b < iSize && aRelaxedUVs.GetCount() == uint32_t(iSize) * iSize)
        aRelaxedUVs[a + uint32_t(b) * iSize] = uv;
}

float TerrainGeometryMap::GetInterpolatedHeight(float u, float v) const {
    if (!iSize) return 0.0f;
    // u picks the pair of columns within a row and v the pair of rows. Each row is blended first,
    // then the two results: rows (0, 2) and (4, 6) with all weights at 0.5 give 1 and 5, then 3.
    const TerrainAxisSample in(iSize, iSize - 1, u), out(iSize, iSize - 1, v);
    const Vertex* p = aVertices.GetItems();
    return (p[out.i0 * iSize + in.i0].fHeight * in.w0 + p[out.i0 * iSize + in.i1].fHeight * in.w1) * out.w0 +
           (p[out.i1 * iSize + in.i0].fHeight * in.w0 + p[out.i1 * iSize + in.i1].fHeight * in.w1) * out.w1;
}

Vector3 TerrainGeometryMap::GetInterpolatedNormal(float u, float v) const {
    if (!iSize) return Vector3(0, 1, 0);
    const TerrainAxisSample in(iSize, iSize - 1, u), out(iSize, iSize - 1, v);
    const Vertex* p = aVertices.GetItems();
    auto n = [&](uint32_t j, uint32_t i) {
        const int8_t* b = p[j * iSize + i].aNormal;
        return Vector3(b[0] / 127.0f, b[1] / 127.0f, b[2] / 127.0f);
    };
    const Vector3 r = (n(out.i0, in.i0) * in.w0 + n(out.i0, in.i1) * in.w1) * out.w0 +
                      (n(out.i1, in.i0) * in.w0 + n(out.i1, in.i1) * in.w1) * out.w1;
    // A blend of differing unit vectors is shorter than 1, so the length has to be restored.
    // Normals that cancel out give (0, 0, 0).
    return Normalized(r);
}

Vector2 TerrainGeometryMap::GetInterpolatedRelaxedUV(float u, float v) const {
    // After a size change the old table no longer matches the grid, and indexing it with the new
    // size could run past its end.
    if (!iSize || aRelaxedUVs.GetCount() != uint32_t(iSize) * iSize) return Vector2(0, 0);
    const TerrainAxisSample in(iSize, iSize - 1, u), out(iSize, iSize - 1, v);
    const Vector2* p = aRelaxedUVs.GetItems();
    return (p[out.i0 * iSize + in.i0] * in.w0 + p[out.i0 * iSize + in.i1] * in.w1) * out.w0 +
           (p[out.i1 * iSize + in.i0] * in.w0 + p[out.i1 * iSize + in.i1] * in.w1) * out.w1;
}

float TerrainGeometryMap::ComputeMinHeight() const {
    // An empty grid returns this start value, and ComputeMaxHeight returns its negative, so the
    // minimum then exceeds the maximum. NaN heights fail the comparison and are passed over.
    float m = kEmptyMinimum;
    for (const Vertex& v : aVertices)
        if (v.fHeight < m) m = v.fHeight;
    return m;
}

float TerrainGeometryMap::ComputeMaxHeight() const {
    float m = -kEmptyMinimum;
    for (const Vertex& v : aVertices)
        if (v.fHeight > m) m = v.fHeight;
    return m;
}

namespace {

struct Dir {
    double x, y, z;
};

// Normalised in double precision: a flat sum must pack to exactly 127.
Dir NormalizedDir(double x, double y, double z) {
    const double n = x * x + y * y + z * z;
    if (!(n > double(kSqrEpsilon))) return {0, 0, 0};
    // The product may miss 1 by a tiny double error, which vanishes when the caller converts to
    // float. In float arithmetic a result of 0.99999994 would pack to 126.
    const double k = 1.0 / std::sqrt(n);
    return {x * k, y * k, z * k};
}

}  // namespace

// Each normal is the normalised sum of cross products over the triangles fanned around the vertex,
// up to eight of them. Only heights are read and only normals written, so the visiting order has
// no effect on the result.
void TerrainGeometryMap::ComputeNormals(bool keepBorder) {
    const int32_t n = iSize;
    if (!n) return;
    const double s = iUnitSize;
    // The eight neighbours in cyclic order; the odd ones are the diagonals.
    static const int32_t kDX[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    static const int32_t kDZ[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    for (int32_t ix = 0; ix < n; ++ix)
        for (int32_t iz = 0; iz < n; ++iz) {
            const uint32_t index = uint32_t(ix * n + iz);
            if (keepBorder && IsBorder(index)) continue;
            const double h = aVertices[index].fHeight;
            Dir edge[8];
            bool inside[8];
            for (int k = 0; k < 8; ++k) {
                const int32_t x = ix + kDX[k], z = iz + kDZ[k];
                inside[k] = x >= 0 && x < n && z >= 0 && z < n;
                edge[k] = inside[k] ? NormalizedDir(kDX[k] * s, aVertices[uint32_t(x * n + z)].fHeight - h, kDZ[k] * s)
                                    : Dir{0, 0, 0};
            }
            double sx = 0, sy = 0, sz = 0;
            for (int k = 0; k < 8; ++k) {
                // Pair (k, k + 1) passes through the diagonal among the two.
                const int diagonal = (k & 1) ? k : (k + 1) & 7;
                // When the diagonal lies in the grid, both straight neighbours beside it do too,
                // so this one test covers the whole triangle. An inner vertex sums eight
                // triangles, one on an edge four and a corner two.
                if (!inside[diagonal]) continue;
                // The operand order makes the sum point up. On flat ground with k = 0, A is (0, 0,
                // -1) and B is (0.707, 0, -0.707), so B × A has y = +0.707.
                const Dir& a = edge[k];
                const Dir& b = edge[(k + 1) & 7];
                // B × A
                sx += b.y * a.z - b.z * a.y;
                sy += b.z * a.x - b.x * a.z;
                sz += b.x * a.y - b.y * a.x;
            }
            const Dir normal = NormalizedDir(sx, sy, sz);
            int8_t* out = aVertices[index].aNormal;
            out[0] = PackComponent(float(normal.x));
            out[1] = PackComponent(float(normal.y));
            out[2] = PackComponent(float(normal.z));
        }
}

void TerrainGeometryMap::ComputeRelaxedUVs(uint16_t iterations) {
    const uint32_t n = iSize, count = n * n;
    aRelaxedUVs.RemoveAll(aRelaxedUVs.GetCapacity() < count);
    if (!count || aRelaxedUVs.AddEmpty(count, true) == aRelaxedUVs.kInvalidIndex) return;
    if (n == 1) return;  // the single entry stays (0, 0)

    // u and v are the coordinates being smoothed; w is the steepness that steers them, 0 for a
    // normal pointing straight up and 1 for a level one.
    struct UVW {
        float u, v, w;
    };
    Array<UVW, kMemTagDefault> grid, copy;
    if (grid.AddEmpty(count, true) == grid.kInvalidIndex || copy.AddEmpty(count, true) == copy.kInvalidIndex) {
        // Dropping the table makes its count differ from the grid, so GetInterpolatedRelaxedUV
        // returns (0, 0) rather than half-built data.
        aRelaxedUVs.RemoveAll(true);
        return;
    }
    // Heights are measured in cells, so that one grid step has a horizontal length of 1 below. The
    // fallback avoids dividing by a unit size of 0.
    const float unit = iUnitSize ? float(iUnitSize) : 1.0f;
    auto h = [&](uint32_t ix, uint32_t iz) { return aVertices[ix * n + iz].fHeight / unit; };
    // Length of the slope over one cell: a height difference of 0.75 gives 1.25.
    auto step = [](float a, float b) { return std::sqrt(1.0f + (a - b) * (a - b)); };
    // Arc length along z (u) for each row ix, along x (v) for each column iz.
    for (uint32_t ix = 0; ix < n; ++ix) {
        // The first loop measures the whole row, the second turns the running length into a
        // fraction of it. Heights 0, 0, 0.75 in cells have steps 1 and 1.25, so u becomes 0, 0.444
        // and 1.
        float total = 0.0f;
        for (uint32_t k = 1; k < n; ++k) total += step(h(ix, k), h(ix, k - 1));
        float run = 0.0f;
        for (uint32_t iz = 0; iz < n; ++iz) {
            if (iz) run += step(h(ix, iz), h(ix, iz - 1));
            grid[ix * n + iz].u = total > 0.0f ? run / total : 0.0f;
        }
    }
    for (uint32_t iz = 0; iz < n; ++iz) {
        float total = 0.0f;
        for (uint32_t k = 1; k < n; ++k) total += step(h(k, iz), h(k - 1, iz));
        float run = 0.0f;
        for (uint32_t ix = 0; ix < n; ++ix) {
            if (ix) run += step(h(ix, iz), h(ix - 1, iz));
            grid[ix * n + iz].v = total > 0.0f ? run / total : 0.0f;
        }
    }
    for (uint32_t i = 0; i < count; ++i) grid[i].w = 1.0f - aVertices[i].aNormal[1] / 127.0f;

    for (uint16_t pass = 0; pass < iterations; ++pass) {
        // Each pass reads only the previous pass's values; smoothing in place would mix old and
        // new neighbours and make the result depend on the scan order.
        for (uint32_t i = 0; i < count; ++i) copy[i] = grid[i];
        // Border vertices keep their arc-length coordinates, and a grid smaller than 3 × 3 has
        // nothing to smooth.
        for (uint32_t ix = 1; ix + 1 < n; ++ix)
            for (uint32_t iz = 1; iz + 1 < n; ++iz) {
                const UVW& M = copy[ix * n + iz];
                const UVW& L = copy[ix * n + iz - 1];
                const UVW& R = copy[ix * n + iz + 1];
                const UVW& U = copy[(ix - 1) * n + iz];
                const UVW& D = copy[(ix + 1) * n + iz];
                // Multiplying by the absolute value squares the difference but keeps its sign, so
                // gentle changes hardly count and the steeper side gains weight.
                const float p = R.w - L.w, a = p * std::fabs(p);
                const float q = D.w - U.w, b = q * std::fabs(q);
                const float wl = 1.0f - a, wr = 1.0f + a, wu = 1.0f - b, wd = 1.0f + b;
                UVW& out = grid[ix * n + iz];
                // Two thirds old value, one third weighted neighbours. The two weights sum to 2,
                // hence the 0.5; the four used for w sum to 4, hence 0.25. With steepness 0 on the
                // left and 0.5 on the right the weights are 0.75 and 1.25, so u = 0.5 between 0.25
                // and 0.75 moves to about 0.521.
                out.u = (2.0f * M.u + (wl * L.u + wr * R.u) * 0.5f) / 3.0f;
                out.v = (2.0f * M.v + (wu * U.v + wd * D.v) * 0.5f) / 3.0f;
                out.w = (2.0f * M.w + (wl * L.w + wr * R.w + wu * U.w + wd * D.w) * 0.25f) / 3.0f;
            }
    }
    for (uint32_t i = 0; i < count; ++i) aRelaxedUVs[i] = Vector2(TerrainClampFraction(grid[i].u), TerrainClampFraction(grid[i].v));
}

bool TerrainGeometryMap::Copy(const TerrainGeometryMap& other) {
    // A map copied onto itself must not reach the array copy, where source and target would be the
    // same table.
    if (this == &other) return true;
    if (!aVertices.Copy(other.aVertices)) return false;
    iSize = other.iSize;
    iUnitSize = other.iUnitSize;
    iFlags = other.iFlags;
    iSpare = other.iSpare;
    return true;
}

bool TerrainGeometryMap::Save(File& file) {
    file << kRecordVersion;
    // Heights to hundredths, in place; exactly half rounds down.
    float minimum = kEmptyMinimum, maximum = -kEmptyMinimum;
    for (Vertex& v : aVertices) {
        const float t = v.fHeight * 100.0f;
        const float f = Floor(t);
        // Rounding first puts the minimum and the other heights on the same scale of hundredths,
        // which the steps below rely on: 1.237 becomes 123.7, then 124, then 1.24.
        v.fHeight = (t - f > 0.5f ? f + 1.0f : f) * 0.01f;
        if (v.fHeight < minimum) minimum = v.fHeight;
        if (v.fHeight > maximum) maximum = v.fHeight;
    }
    float range = aVertices.IsEmpty() ? 0.0f : (maximum - minimum) * 100.0f;
    if (!(range > 0.0f)) range = 0.0f;
    // Converting a float beyond the integer's range is undefined, so huge ranges are capped before
    // the cast.
    const uint32_t r = range >= 4294967295.0f ? 0xFFFFFFFFu : uint32_t(range);
    // The height encoding is chosen afresh from the present range; the other flags carry over.
    iFlags &= uint8_t(~(kFlagHeights8 | kFlagHeights16));
    // The range was truncated, so 254 may stand for almost 255, and the rounded top step can then
    // be 255, which still fits a byte. The same margin applies at 65534. A span of 2.54 thus takes
    // one byte per height, 3.00 takes two, and above about 655.34 raw floats are written.
    if (r <= 254)
        iFlags |= kFlagHeights8;
    else if (r <= 65534)
        iFlags |= kFlagHeights16;
    // Load reads these fields in this order and needs the flags first, since they tell whether a
    // minimum follows.
    file << iSize << iUnitSize << iFlags << iSpare;
    const bool steps = (iFlags & (kFlagHeights8 | kFlagHeights16)) != 0;
    if (steps) file << minimum;
    const uint32_t count = aVertices.GetCount();
    // The largest grid, 255 × 255, has 65025 vertices, so the count fits 16 bits.
    file << uint16_t(count);
    const bool borderOnly = (iFlags & kFlagBorderNormals) != 0;
    // Entries go through a small block on the stack, one stream write per block.
    uint8_t block[1536];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // An entry takes at most 6 bytes, a raw height and two normal bytes, so the block is
        // flushed while there is still room for one.
        if (used > sizeof(block) - 6) {
            file.WriteBuffer(block, 1, used);
            used = 0;
        }
        const Vertex& v = aVertices[i];
        // The step rounded to the nearest hundredth: truncating a height that
        // lands a hair below its hundredth would lose 0.01 on every save.
        // NaN and out-of-range heights (a damaged record) give 0 or the top step.
        const float q = (v.fHeight - minimum) * 100.0f + 0.5f;
        const int32_t step = steps && q > 0.0f ? (q < 65535.0f ? int32_t(q) : 65535) : 0;
        if (iFlags & kFlagHeights8) {
            block[used++] = uint8_t(step);
        } else if (iFlags & kFlagHeights16) {
            block[used++] = uint8_t(step);
            block[used++] = uint8_t(step >> 8);
        } else {
            std::memcpy(block + used, &v.fHeight, 4);  // little-endian, as the stream writes
            used += 4;
        }
        // Inner normals can be left out under this flag because Load recomputes them from the
        // heights.
        if (!borderOnly || IsBorder(i)) {
            block[used++] = uint8_t(v.aNormal[0]);
            // y is not written; it is rebuilt from x and z by NormalY.
            block[used++] = uint8_t(v.aNormal[2]);
        }
    }
    if (used) file.WriteBuffer(block, 1, used);
    return true;
}

namespace {

using EntryDecoder = void (*)(const uint8_t*, uint32_t, float, TerrainGeometryMap::Vertex*);

// n fixed-size entries into n vertices; one loop per entry layout, so that
// the per-vertex work carries no test of the layout.
template <uint32_t kHeightBytes, bool kThreeByteNormals>
void DecodeEntries(const uint8_t* e, uint32_t n, float base, TerrainGeometryMap::Vertex* out) {
    constexpr uint32_t kEntryBytes = kHeightBytes + (kThreeByteNormals ? 3 : 2);
    const int8_t* normalY = NormalYTable();
    for (uint32_t k = 0; k < n; ++k, e += kEntryBytes) {
        TerrainGeometryMap::Vertex v;
        if (kHeightBytes == 1) {
            v.fHeight = float(e[0]) * 0.01f + base;
        } else if (kHeightBytes == 2) {
            v.fHeight = float(uint32_t(e[0]) | uint32_t(e[1]) << 8) * 0.01f + base;
        } else {
            // The entry can start at any byte offset, so the float is copied rather than read
            // through a cast pointer.
            std::memcpy(&v.fHeight, e, 4);
        }
        const int8_t x = int8_t(e[kHeightBytes]);
        v.aNormal[0] = x;
        if (kThreeByteNormals) {
            v.aNormal[1] = int8_t(e[kHeightBytes + 1]);
            v.aNormal[2] = int8_t(e[kHeightBytes + 2]);
        } else {
            const int8_t z = int8_t(e[kHeightBytes + 1]);
            v.aNormal[1] = NormalY(normalY, x, z);
            v.aNormal[2] = z;
        }
        out[k] = v;
    }
}

EntryDecoder PickEntryDecoder(uint32_t heightBytes, bool threeByteNormals) {
    // Any width other than 1 or 2 means raw floats. The choice is made once per record.
    if (heightBytes == 1) return threeByteNormals ? &DecodeEntries<1, true> : &DecodeEntries<1, false>;
    if (heightBytes == 2) return threeByteNormals ? &DecodeEntries<2, true> : &DecodeEntries<2, false>;
    return threeByteNormals ? &DecodeEntries<4, true> : &DecodeEntries<4, false>;
}

}  // namespace

bool TerrainGeometryMap::Load(File& file) {
    uint8_t version = 0, size = 0, unitSize = 1, flags = 0, spare = 0;
    file >> version >> size >> unitSize >> flags >> spare;
    float base = 0.0f;
    if (flags & (kFlagHeights8 | kFlagHeights16)) file >> base;
    uint16_t count = 0;
    file >> count;
    // Only local variables have been filled so far, so a record cut here leaves the map unchanged.
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain geometry map : the record is cut short");
        return false;
    }
    const uint32_t expected = uint32_t(size) * size;
    // Every one of the size² vertices is written below: read, or padded.
    if (!Resize(size, false)) return false;
    iUnitSize = unitSize;
    iFlags = flags;
    iSpare = spare;

    // The one-byte flag wins if a record has both set.
    const uint32_t heightBytes = (flags & kFlagHeights8) ? 1 : (flags & kFlagHeights16) ? 2 : 4;
    const uint32_t normalBytes = version == 0 ? 3 : 2;
    const bool borderOnly = (flags & kFlagBorderNormals) != 0;
    // Comparing first keeps the unsigned subtraction from wrapping when the position is past the
    // end.
    const uint32_t left = file.GetPosition() < file.GetSize() ? file.GetSize() - file.GetPosition() : 0;
    uint32_t read = 0;
    // Border-only records have entries of two sizes and cannot use this path. A record too short
    // for its count also skips it, and the loop further down keeps whichever entries are whole.
    if (!borderOnly && uint64_t(count) * (heightBytes + normalBytes) <= left) {
        // Fixed-size entries that all fit: decoded straight from the data when
        // the stream holds them all, else read in blocks through the stack.
        const uint32_t entryBytes = heightBytes + normalBytes;
        const EntryDecoder decode = PickEntryDecoder(heightBytes, version == 0);
        if (const uint8_t* run = file.TakeBinaryRun(count * entryBytes)) {
            // Entries past size² are taken and dropped.
            if (count) decode(run, count < expected ? count : expected, base, aVertices.GetItems());
            read = count;
        }
        uint8_t block[1536];
        const uint32_t perBlock = sizeof(block) / entryBytes;
        while (read < count) {
            const uint32_t n = count - read < perBlock ? count - read : perBlock;
            if (!file.ReadBuffer(block, entryBytes, n)) break;
            // Entries past size² are read and dropped.
            const uint32_t keep = read < expected ? (n < expected - read ? n : expected - read) : 0;
            if (keep) decode(block, keep, base, aVertices.GetItems() + read);
            read += n;
        }
    }
    for (; read < count; ++read) {
        // Border tests use the record's size; entries past size² are read and dropped.
        const bool hasNormal = !borderOnly || (size && IsBorder(read));
        const uint32_t bytes = heightBytes + (hasNormal ? normalBytes : 0);
        // Stops at the first entry that is not there in full, so read counts complete entries
        // only.
        if (file.GetPosition() > file.GetSize() || file.GetSize() - file.GetPosition() < bytes) break;
        Vertex v = kUnsetVertex;
        if (heightBytes == 1) {
            uint8_t s;
            file >> s;
            v.fHeight = float(s) * 0.01f + base;
        } else if (heightBytes == 2) {
            uint16_t s;
            file >> s;
            v.fHeight = float(s) * 0.01f + base;
        } else {
            file >> v.fHeight;
        }
        if (hasNormal) {
            uint8_t bx = 0, by = 0, bz = 0;
            if (version == 0)
                file >> bx >> by >> bz;
            else
                file >> bx >> bz;
            const int8_t x = int8_t(bx), z = int8_t(bz);
            v.aNormal[0] = x;
            v.aNormal[1] = version == 0 ? int8_t(by) : NormalY(NormalYTable(), x, z);
            v.aNormal[2] = z;
        }
        if (read < expected) aVertices[read] = v;
    }
    if (read != count || count != expected) {
        Log::WarningF(Log::kLoadSave, "Terrain geometry map : %u vertices for a grid of %u", unsigned(read),
                      unsigned(expected));
        // Missing vertices stand at the base height, facing up.
        for (uint32_t i = read; i < expected; ++i) {
            aVertices[i].fHeight = base;
            aVertices[i].aNormal[0] = 0;
            aVertices[i].aNormal[1] = 127;
            aVertices[i].aNormal[2] = 0;
        }
    }
    // Runs last because each normal depends on the neighbouring heights, padded ones included. The
    // border normals from the record are kept.
    if (borderOnly) ComputeNormals(true);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
