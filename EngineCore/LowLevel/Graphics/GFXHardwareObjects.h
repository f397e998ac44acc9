// GFXHardwareObjects: the one seam through which textures, vertex buffers and
// index buffers reach the graphics device.
//
// A resource asks the device to create, update and destroy its device objects
// (2D textures, depth render buffers, vertex buffers) and reads the few
// capabilities that decide what it uploads. The graphics device implements this
// interface with its back-end dispatchers; tests use a recording implementation.
//
// Handles are the device's 32-bit names; 0 always means "no object". A refused
// creation leaves the handle 0 and answers false; the resource then works
// without the object (vertex buffers draw from their system copy).
//
// Threads: main thread only, like the device itself. The current instance is a
// plain pointer set by whoever owns the device (the kernel, a tool, a test); a
// device that ends stops being current, so a resource made afterwards works
// without device objects, as before any device started.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXHardwareObjects {
public:
    // What the resources need to know of the device.
    struct Caps {
        bool initialized = false;     // a driver is chosen and the device is ready
        uint32_t driver = 0;          // GFXDevice::Driver
        uint32_t maxTextureSize = 0;  // largest side of a power-of-two texture
        uint32_t maxNonPowerOfTwoTextureSize = 0;  // largest side of any other texture
        bool nonPowerOfTwoTextures = false;
        bool mipmaps = false;           // mipmapped textures
        bool s3tc = false;              // DXT1, DXT3 and DXT5 textures
        bool pvrtc = false;
        bool compressOnUpload = false;  // the driver compresses RGB(A) data for DXT textures
        bool framebufferObjects = false;
        bool uploadBuffers = false;     // pixel upload buffers for dynamic textures
        bool pbuffers = false;
        bool depthPbuffers = false;
        bool multitexture = false;
        bool fixedPointVertices = false;
        uint8_t preferredRGBFormat = 1;   // GFXTexture::Format for RGB data
        uint8_t preferredRGBAFormat = 3;  // GFXTexture::Format for RGBA data
        // Meshes draw from interleaved buffers prepared ahead (no back end
        // here sets it).
        bool interleavedVertexBuffers = false;
    };

    // Stops being the current instance when it is.
    virtual ~GFXHardwareObjects();

    virtual const Caps& GetHardwareCaps() const = 0;

    // ---- 2D textures and render buffers ----
    // Creates a texture of `mipCount` levels; `data` (or null) holds the levels
    // packed one after another, each half the last (at least 1), in `dataFormat`.
    // `auxHandle` receives the upload buffer of a dynamic texture, or 0.
    virtual bool CreateHardwareTexture2D(uint32_t& handle, uint8_t format, uint16_t width,
                                         uint16_t height, uint8_t mipCount, uint8_t usage,
                                         const uint8_t* data, uint8_t dataFormat,
                                         uint32_t& auxHandle, uint32_t borderColor) = 0;
    // Replaces a width × height rectangle of one level with packed texels.
    virtual bool UpdateHardwareTexture2D(uint32_t handle, uint8_t level, uint16_t x, uint16_t y,
                                         uint16_t width, uint16_t height, uint16_t rowLength,
                                         const uint8_t* data, uint8_t dataFormat,
                                         uint32_t auxHandle) = 0;
    virtual void DestroyHardwareTexture2D(uint32_t handle, uint32_t auxHandle) = 0;
    // A depth render buffer of format 14, 15 or 16.
    virtual bool CreateHardwareRenderBuffer(uint32_t& handle, uint8_t format, uint16_t width,
                                            uint16_t height) = 0;
    virtual void DestroyHardwareRenderBuffer(uint32_t handle) = 0;

    // ---- Vertex buffers ----
    virtual bool CreateHardwareVertexBuffer(uint32_t& handle, uint8_t vertexFormat,
                                            uint32_t byteSize, uint8_t usage) = 0;
    // Writes `size` bytes at `offset`; lock option 1 lets the device drop the old contents.
    virtual bool UpdateHardwareVertexBuffer(uint32_t handle, uint32_t offset, uint32_t size,
                                            const void* bytes, uint8_t lockOption) = 0;
    virtual void DestroyHardwareVertexBuffer(uint32_t handle) = 0;

    // ---- Index buffers ----
    // A device without index buffer objects keeps the defaults: no object, and
    // the buffer draws from its system copy.
    virtual bool CreateHardwareIndexBuffer(uint32_t& handle, uint8_t indexSize,
                                           uint32_t byteSize, uint8_t usage) {
        (void)indexSize, (void)byteSize, (void)usage;
        handle = 0;
        return false;
    }
    // Writes `size` bytes at `offset`; lock option 1 lets the device drop the old contents.
    virtual bool UpdateHardwareIndexBuffer(uint32_t handle, uint32_t offset, uint32_t size,
                                           const void* bytes, uint8_t lockOption) {
        (void)handle, (void)offset, (void)size, (void)bytes, (void)lockOption;
        return false;
    }
    virtual void DestroyHardwareIndexBuffer(uint32_t handle) { (void)handle; }

    // The device the resources talk to, or null while there is none.
    static GFXHardwareObjects* GetCurrent() { return pCurrent; }
    static void SetCurrent(GFXHardwareObjects* device) { pCurrent = device; }
    // The current device's capabilities, or an uninitialised record without one.
    static const Caps& GetCurrentCaps();

private:
    static GFXHardwareObjects* pCurrent;
};

}  // namespace EngineCore
}  // namespace Tarvex
