// Building mesh subsets from plain vertex and index lists in tests, and reading
// their buffers back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

using Bytes = std::vector<uint8_t>;

// A vertex of format 1 (position, normal, uv0).
inline Bytes PNT0(float x, float y, float z, float nx = 0, float ny = 1, float nz = 0, float u = 0, float v = 0) {
    const float f[8] = {x, y, z, nx, ny, nz, u, v};
    Bytes out(32);
    std::memcpy(out.data(), f, 32);
    return out;
}

// Makes a static vertex buffer from one byte block per vertex and hands the caller the reference.
// Each block must hold exactly one stride of the format: the size check records a mismatch but
// does not stop the copy after it. An empty list still creates a buffer, of zero vertices, and
// skips the lock.
inline GFXVertexBuffer* MakeVB(uint8_t format, const std::vector<Bytes>& vertices) {
    GFXVertexBuffer* vb = nullptr;
    EXPECT_TRUE(GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, uint32_t(vertices.size()), &vb));
    if (!vertices.empty() && vb->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) {
        for (size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(vertices[i].size(), vb->GetStride());
            std::memcpy(vb->GetLockedData() + i * vb->GetStride(), vertices[i].data(), vb->GetStride());
        }
        vb->Unlock();
    }
    return vb;
}

// Size 2 narrows each index to 16 bits, so 65537 would be stored as 1; any other size takes the
// branch that copies four bytes per index. The caller owns the returned reference.
inline GFXIndexBuffer* MakeIB(const std::vector<uint32_t>& indices, uint8_t size = 4) {
    GFXIndexBuffer* ib = nullptr;
    EXPECT_TRUE(GFXIndexBuffer::Create(size, GFXIndexBuffer::kUsageStatic, uint32_t(indices.size()), &ib));
    if (!indices.empty() && ib->Lock(GFXIndexBuffer::kLockWrite, 0, 0, GFXIndexBuffer::kLockOptionNone)) {
        for (size_t i = 0; i < indices.size(); ++i) {
            if (size == 2) {
                const uint16_t v = uint16_t(indices[i]);
                std::memcpy(ib->GetLockedData() + 2 * i, &v, 2);
            } else {
                std::memcpy(ib->GetLockedData() + 4 * i, &indices[i], 4);
            }
        }
        ib->Unlock();
    }
    return ib;
}

// Widens indices of either size to 32 bits, so tests can compare them with the list given to
// MakeIB. A null buffer, or one without system data, gives an empty list.
inline std::vector<uint32_t> Indices(const GFXIndexBuffer* ib) {
    std::vector<uint32_t> out;
    const uint8_t* p = ib ? ib->GetSystemData() : nullptr;
    for (uint32_t i = 0; p && i < ib->GetIndexCount(); ++i) {
        // Zeroed for each index because a 2-byte copy fills only half of it; on a little-endian
        // host that is the low half.
        uint32_t v = 0;
        std::memcpy(&v, p + i * ib->GetIndexSize(), ib->GetIndexSize());
        out.push_back(v);
    }
    return out;
}

// Reads the system copy without a lock. The index is not checked, so it must be below the vertex
// count.
inline Bytes VertexBytes(const GFXVertexBuffer* vb, uint32_t i) {
    const uint8_t* p = vb->GetSystemData() + size_t(i) * vb->GetStride();
    return Bytes(p, p + vb->GetStride());
}

// A subset owning a vertex buffer and, when `indices` is not empty, an index buffer.
inline GFXMeshSubset* MakeSubset(uint8_t format, const std::vector<Bytes>& vertices,
                                 const std::vector<uint32_t>& indices, uint32_t primitive = 0) {
    GFXMeshSubset* s = new GFXMeshSubset();
    GFXVertexBuffer* vb = MakeVB(format, vertices);
    s->SetVB(vb);
    // Drops the reference from creation once the subset has been given the buffer; the index
    // buffer below is handled the same way.
    vb->Release();
    if (!indices.empty()) {
        GFXIndexBuffer* ib = MakeIB(indices);
        s->SetIB(ib);
        ib->Release();
    }
    s->SetPrimitiveType(primitive);
    return s;
}

// Returns whatever reached the memory stream even when Save fails, so pass `ok` to tell the cases
// apart. No version byte is put in front here, while LoadSubset takes one off its input.
inline Bytes SaveSubset(GFXMeshSubset* s, bool* ok = nullptr) {
    File out;
    EXPECT_TRUE(out.OpenForSaveInMemory(true));
    const bool saved = s->Save(out);
    if (ok) *ok = saved;
    const Buffer& b = out.GetStream();
    return Bytes(b.GetData(), b.GetData() + b.GetSize());
}

// Loads a record whose first byte is the mesh file version.
inline bool LoadSubset(GFXMeshSubset* s, const Bytes& fixture) {
    // Must come first: the size minus one below would wrap on an empty record, and there would be
    // no version byte to read.
    if (fixture.empty()) return false;
    File in;
    // The stream starts after the version byte, so a 5-byte fixture gives Load 4 bytes and the
    // version as an argument.
    if (!in.OpenForLoadFromMemory(fixture.data() + 1, uint32_t(fixture.size() - 1), true)) return false;
    return s->Load(in, fixture[0]);
}

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
