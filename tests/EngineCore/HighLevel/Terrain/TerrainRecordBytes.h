// Little-endian record builders for the terrain tests, written from the
// record tables (field by field, as the files hold them).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"

namespace Tarvex {
namespace EngineCore {
namespace TerrainTesting {

struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(uint32_t v) {
        b.push_back(uint8_t(v));
        return *this;
    }
    Bytes& i8(int v) { return u8(uint8_t(int8_t(v))); }
    Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
    Bytes& f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32(v);
    }
    Bytes& v3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    Bytes& str(const char* s) {
        const uint32_t n = uint32_t(std::strlen(s));
        u32(n);
        b.insert(b.end(), s, s + n);
        return *this;
    }
};

// A stream over the bytes, for Load.
inline bool OpenBytes(File& file, const std::vector<uint8_t>& bytes) {
    return file.OpenForLoadFromMemory(bytes.data(), uint32_t(bytes.size()), true);
}

// The bytes a save stream holds.
inline std::vector<uint8_t> SavedBytes(File& file) {
    const Buffer& s = file.GetStream();
    return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize());
}

}  // namespace TerrainTesting
}  // namespace EngineCore
}  // namespace Tarvex
