// A recording device for the texture, vertex buffer and index buffer tests: settable
// capabilities, every hardware-object call logged with its sizes and a checksum
// of the bytes it received, and the set of live handles.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Tarvex {
namespace EngineCore {
namespace Testing {

// Makes itself the current hardware objects on construction and puts the previous ones back on
// destruction, so nested instances must end in reverse order. Each create call that is not refused
// takes a handle, adds it to the live set and appends a record; updates and destroys append
// records too. Nothing is drawn or stored beyond these records.
class RecordingHardwareObjects : public GFXHardwareObjects {
public:
    // One record shape serves every kind of call; fields a call does not set stay zero or empty.
    // For an index buffer creation `format` holds the index size, and for a vertex buffer creation
    // the vertex format.
    struct Call {
        std::string name;
        uint32_t handle = 0;
        uint8_t format = 0, dataFormat = 0, mipCount = 0, usage = 0, option = 0;
        uint32_t x = 0, y = 0, width = 0, height = 0, offset = 0, size = 0;
        std::vector<std::pair<uint32_t, uint32_t>> levels;  // level sizes
        std::vector<uint8_t> bytes;                          // the data as received
    };

    // Handed out by reference, so a test can change a capability at any time and the next query
    // sees it.
    Caps caps;
    std::vector<Call> calls;
    // Textures, render buffers, vertex buffers and index buffers share this set without clashing,
    // because their handles come from one counter. Handles still here after a test's objects are
    // gone were never destroyed.
    std::set<uint32_t> live;
    // Counts up from 1 and does not reuse destroyed handles, so a handle names one object
    // throughout the record.
    uint32_t nextHandle = 1;
    // A refused creation returns false before anything is recorded and leaves the caller's handle
    // untouched. The index buffer switch works the same way.
    bool refuseVertexBuffers = false;
    bool refuseIndexBuffers = false;

    RecordingHardwareObjects() {
        caps.initialized = true;
        caps.driver = 1;
        caps.maxTextureSize = 4096;
        caps.maxNonPowerOfTwoTextureSize = 4096;
        caps.nonPowerOfTwoTextures = true;
        caps.mipmaps = true;
        // Must be read before SetCurrent replaces it, or the destructor would restore this object
        // instead.
        previous = GetCurrent();
        SetCurrent(this);
    }
    ~RecordingHardwareObjects() override { SetCurrent(previous); }

    const Caps& GetHardwareCaps() const override { return caps; }

    // Bytes per texel, or 0 for formats 11 to 13. With 0 the texture calls are still recorded, but
    // with no bytes.
    static uint32_t DataTexelSize(uint8_t format) {
        return format >= 11 && format <= 13 ? 0 : GFXTexture::TexelSize(format);
    }

    bool CreateHardwareTexture2D(uint32_t& handle, uint8_t format, uint16_t width, uint16_t height,
                                 uint8_t mipCount, uint8_t usage, const uint8_t* data,
                                 uint8_t dataFormat, uint32_t& auxHandle,
                                 uint32_t borderColor) override {
        Call c;
        c.name = "CreateTexture2D";
        c.format = format;
        c.dataFormat = dataFormat;
        c.mipCount = mipCount;
        c.usage = usage;
        c.width = width;
        c.height = height;
        uint32_t w = width, h = height;
        size_t total = 0;
        const uint32_t texel = DataTexelSize(dataFormat);
        // Halves each side per level, never below 1, and sums the bytes of the chain. For 8x2 with
        // 4 levels at 4 bytes per texel: 8x2, 4x1, 2x1 and 1x1 make 16 + 4 + 2 + 1 = 23 texels, so
        // 92 bytes.
        for (uint32_t i = 0; i < mipCount; ++i) {
            c.levels.push_back({w, h});
            total += size_t(w) * h * texel;
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
        // Null data is allowed and leaves `bytes` empty. Otherwise the caller must supply all the
        // levels, largest first, with no gaps between them.
        if (data && texel) c.bytes.assign(data, data + total);
        handle = nextHandle++;
        auxHandle = 0;
        c.handle = handle;
        live.insert(handle);
        calls.push_back(std::move(c));
        return true;
    }
    bool UpdateHardwareTexture2D(uint32_t handle, uint8_t level, uint16_t x, uint16_t y,
                                 uint16_t width, uint16_t height, uint16_t rowLength,
                                 const uint8_t* data, uint8_t dataFormat,
                                 uint32_t auxHandle) override {
        Call c;
        c.name = "UpdateTexture2D";
        c.handle = handle;
        c.x = x;
        c.y = y;
        c.width = width;
        c.height = height;
        c.dataFormat = dataFormat;
        // Copies one unbroken run of texels: a 4x2 update at 4 bytes per texel records 32 bytes.
        c.bytes.assign(data, data + size_t(width) * height * DataTexelSize(dataFormat));
        calls.push_back(std::move(c));
        return true;
    }
    void DestroyHardwareTexture2D(uint32_t handle, uint32_t auxHandle) override {
        Call c;
        c.name = "DestroyTexture2D";
        c.handle = handle;
        // Erasing an unknown handle does nothing, but the call is recorded either way, so
        // destroying a handle twice shows up as two records.
        live.erase(handle);
        calls.push_back(std::move(c));
    }
    bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t format, uint16_t width,
                                    uint16_t height) override {
        Call c;
        c.name = "CreateRenderBuffer";
        c.format = format;
        c.width = width;
        c.height = height;
        handle = nextHandle++;
        c.handle = handle;
        live.insert(handle);
        calls.push_back(std::move(c));
        return true;
    }
    void DestroyHardwareRenderBuffer(uint32_t handle) override {
        Call c;
        c.name = "DestroyRenderBuffer";
        c.handle = handle;
        live.erase(handle);
        calls.push_back(std::move(c));
    }
    bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t vertexFormat, uint32_t byteSize,
                                    uint8_t usage) override {
        if (refuseVertexBuffers) return false;
        Call c;
        c.name = "CreateVertexBuffer";
        c.format = vertexFormat;
        c.size = byteSize;
        c.usage = usage;
        handle = nextHandle++;
        c.handle = handle;
        live.insert(handle);
        calls.push_back(std::move(c));
        return true;
    }
    bool UpdateHardwareVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size,
                                    const void* bytes, uint8_t lockOption) override {
        Call c;
        c.name = "UpdateVertexBuffer";
        c.handle = handle;
        c.offset = offset;
        c.size = size;
        c.option = lockOption;
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        // Copied because the caller's memory may change or go away after the call. The offset is
        // only recorded, not applied, so a test sees each upload by itself rather than the
        // resulting buffer contents.
        c.bytes.assign(b, b + size);
        calls.push_back(std::move(c));
        return true;
    }
    void DestroyHardwareVertexBuffer(uint32_t handle) override {
        Call c;
        c.name = "DestroyVertexBuffer";
        c.handle = handle;
        live.erase(handle);
        calls.push_back(std::move(c));
    }

    bool CreateHardwareIndexBuffer(uint32_t& handle, uint8_t indexSize, uint32_t byteSize,
                                   uint8_t usage) override {
        if (refuseIndexBuffers) return false;
        Call c;
        c.name = "CreateIndexBuffer";
        // The record has no field of its own for the index size, so look for it in `format`.
        c.format = indexSize;
        c.size = byteSize;
        c.usage = usage;
        handle = nextHandle++;
        c.handle = handle;
        live.insert(handle);
        calls.push_back(std::move(c));
        return true;
    }
    bool UpdateHardwareIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size,
                                   const void* bytes, uint8_t lockOption) override {
        Call c;
        c.name = "UpdateIndexBuffer";
        c.handle = handle;
        c.offset = offset;
        c.size = size;
        c.option = lockOption;
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        c.bytes.assign(b, b + size);
        calls.push_back(std::move(c));
        return true;
    }
    void DestroyHardwareIndexBuffer(uint32_t handle) override {
        Call c;
        c.name = "DestroyIndexBuffer";
        c.handle = handle;
        live.erase(handle);
        calls.push_back(std::move(c));
    }

    // The calls of one name.
    std::vector<const Call*> Named(const char* name) const {
        // The pointers lead into `calls`, in call order. Another recorded call may reallocate that
        // vector and leave them dangling, so ask again after further device work.
        std::vector<const Call*> out;
        for (const Call& c : calls)
            if (c.name == name) out.push_back(&c);
        return out;
    }

private:
    GFXHardwareObjects* previous = nullptr;
};

// Collects warning, error and message lines while alive.
class RecordedLog {
public:
    RecordedLog();
    ~RecordedLog();
    // Static, so the log callbacks can reach the list without an instance; the lines stay until
    // the next RecordedLog is constructed.
    static std::vector<std::string>& Lines();
    // True when the text occurs within a single line, case-sensitive; a match cannot span two
    // lines, and empty text matches as soon as there is one line.
    bool Contains(const std::string& text) const;
};

}  // namespace Testing
}  // namespace EngineCore
}  // namespace Tarvex
