// OpenGL bodies of the device's 2D textures and depth render buffers.
//
// Engine texture formats map to GL formats by one table (UploadLevel); every
// level is uploaded from the caller's packed levels, each half the last (at
// least 1). Textures whose sides are not both powers of two live on the
// rectangle target; the device remembers each name's target so that updates
// reach the texture they name.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Creates, updates and destroys 2D textures, cube maps and depth render buffers, and records each
// created name in the device's lists. Creation checks sizes and capabilities first, then walks the
// caller's packed mip levels, with one helper uploading a level and another giving the bytes to
// step over. Updates rewrite a rectangle of one level, for 2D textures optionally through a pixel
// buffer. Texture work binds directly on unit 0, so the context is told that its stage 0 binding
// is out of date.
constexpr uint8_t kDataRGB = 1;
constexpr uint8_t kDataRGBA = 3;

// A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64. Zero
// would pass that test, so it is excluded separately.
bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Bytes of a w × h level of `format` handed in as `dataFormat`.
size_t LevelBytes(uint8_t format, uint8_t dataFormat, uint32_t w, uint32_t h) {
    // Compressed data is stored in blocks of 4 by 4 texels, with partial blocks rounded up: 10 by
    // 6 needs 3 * 2 = 6 blocks, and 1 by 1 still needs one.
    const size_t blocks = size_t((w + 3) / 4) * ((h + 3) / 4);
    switch (format) {
        case 1: return size_t(w) * h * 3;
        case 3: return size_t(w) * h * 4;
        // The size follows the data handed in, not the stored format: compressed blocks when the
        // two match, otherwise plain texels that the driver will compress.
        case 11: return dataFormat == 11 ? blocks * 8 : size_t(w) * h * 3;
        case 12:
        case 13: return dataFormat == format ? blocks * 16 : size_t(w) * h * 4;
        case 14: return size_t(w) * h * 4;
        case 15: return size_t(w) * h * 3;
        case 16: return size_t(w) * h * 2;
        default: return 0;
    }
}

// Uploads one level; false for a refused pair of format and data format.
bool UploadLevel(const GFXDevice::Caps& caps, GLenum target, GLint level, uint8_t format,
                 uint8_t dataFormat, GLsizei w, GLsizei h, const uint8_t* data) {
    switch (format) {
        case 1:
            if (dataFormat != kDataRGB) return false;
            glDriver.glTexImage2D(target, level, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, data);
            return true;
        case 3:
            if (dataFormat != kDataRGBA) return false;
            glDriver.glTexImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
            return true;
        case 11:
        case 12:
        case 13: {
            if (!caps.textureCompression) return false;
            const GLenum internal = format == 11   ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                    : format == 12 ? GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
                                                   : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            // Data that is already compressed goes up as it is, which needs the extension's entry
            // point. LevelBytes must give the exact block size, as OpenGL refuses any other.
            if (dataFormat == format) {
                if (!glDriver.glCompressedTexImage2DARB) return false;
                glDriver.glCompressedTexImage2DARB(target, level, internal, w, h, 0,
                                                   GLsizei(LevelBytes(format, dataFormat, w, h)),
                                                   data);
                return true;
            }
            const uint8_t bytesFormat = format == 11 ? kDataRGB : kDataRGBA;
            if (dataFormat != bytesFormat) return false;
            // The driver compresses the bytes.
            glDriver.glTexImage2D(target, level, internal, w, h, 0,
                                  bytesFormat == kDataRGB ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, data);
            return true;
        }
        case 14:
        case 15:
        case 16: {
            // The data format is not looked at for depth formats, and the caller's data is
            // ignored: only storage is allocated.
            if (!caps.depthTextures) return false;
            const GLenum internal = format == 14   ? GL_DEPTH_COMPONENT32
                                    : format == 15 ? GL_DEPTH_COMPONENT24
                                                   : GL_DEPTH_COMPONENT16;
            // Depth targets are drawn into, never uploaded.
            glDriver.glTexImage2D(target, level, internal, w, h, 0, GL_DEPTH_COMPONENT,
                                  GL_UNSIGNED_BYTE, nullptr);
            return true;
        }
        default:
            return false;
    }
}

// The upload path needs the whole set, so one absent entry point turns it off.
bool HaveUploadBufferEntries() {
    return glDriver.glGenBuffersARB && glDriver.glBindBufferARB && glDriver.glBufferDataARB &&
           glDriver.glMapBufferARB && glDriver.glUnmapBufferARB && glDriver.glDeleteBuffersARB;
}

size_t UploadBytes(uint16_t width, uint16_t height, uint8_t dataFormat) {
    // Any other data format counts as 0 bytes, as only these two are handled as plain texels.
    const size_t texel = dataFormat == kDataRGB ? 3 : dataFormat == kDataRGBA ? 4 : 0;
    return size_t(width) * height * texel;
}

}  // namespace

// Called after a direct glBindTexture on unit 0, so that the context does not rely on a stage 0
// binding that has been replaced.
void GFXDevice::MarkStageZeroBindingDirty() {
    if (GFXDeviceContext* context = GFXDeviceContext::GetCurrent()) context->MarkStageTextureDirty(0);
}

// Refusals before a texture is generated leave name untouched; a failed level upload resets it to
// 0. The pixel buffer is written only for usage 1, when upload buffers are available.
bool GFXDevice::CreateHardwareTexture2D_GL(uint32_t& name, uint8_t format, uint16_t width,
                                           uint16_t height, uint8_t mipCount, uint8_t usage,
                                           const uint8_t* data, uint8_t dataFormat,
                                           uint32_t& pixelBuffer, uint32_t borderColor) {
    if (width == 0 || height == 0 || mipCount == 0) return false;
    if (mipCount > 1 && !caps.mipmapping) return false;
    GLenum target = GL_TEXTURE_2D;
    int32_t limit = caps.maxTextureSize;
    // Each target has its own size limit: 256 by 256 is held to the 2D limit, 640 by 480 to the
    // rectangle limit.
    if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height)) {
        if (!caps.rectangleTextures) return false;
        target = GL_TEXTURE_RECTANGLE_ARB;
        limit = caps.maxRectangleTextureSize;
    }
    if (int32_t(width) > limit || int32_t(height) > limit) return false;

    GLuint made = 0;
    glDriver.glGenTextures(1, &made);
    if (made == 0) return false;
    // The two lists run in parallel, with a name and its target at the same index, so they must
    // grow and shrink together.
    aTexture2DNames.push_back(made);
    aTexture2DTargets.push_back(target);
    name = made;

    // Selects the unit whose stage is marked dirty below; binding on another unit would leave that
    // unit's tracked state wrong.
    if (caps.multitexture && glDriver.glActiveTextureARB) glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(target, made);
    MarkStageZeroBindingDirty();
    // Levels are packed without row padding.
    glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    uint32_t w = width, h = height;
    const uint8_t* level = data;
    // An 8 by 2 RGBA texture steps through 64, 16, 8 and 4 bytes for levels of 8x2, 4x1, 2x1 and
    // 1x1. With null data the pointer stays null and the levels get storage without contents.
    for (uint8_t i = 0; i < mipCount; ++i) {
        if (!UploadLevel(caps, target, i, format, dataFormat, GLsizei(w), GLsizei(h), level)) {
            // The pixel buffer has not been created yet, so the value passed on is the one the
            // caller came in with.
            DestroyHardwareTexture2D(made, pixelBuffer);
            name = 0;
            return false;
        }
        if (level) level += LevelBytes(format, dataFormat, w, h);
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }

    // A mipmap filter on a texture with a single level would make it incomplete, unless that level
    // is 1x1, so the filter depends on the level count.
    glDriver.glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                             mipCount == 1 ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    glDriver.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Clamping is valid on both targets, whereas rectangle textures do not accept a repeating wrap
    // mode.
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glDriver.glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // Red sits in the top byte and alpha in the lowest: 0xFF800040 becomes about 1.0, 0.5, 0.0 and
    // 0.25. Zero can be skipped because it equals OpenGL's default border colour.
    if (borderColor != 0) {
        const GLfloat color[4] = {float((borderColor >> 24) & 0xFF) / 255.0f,
                                  float((borderColor >> 16) & 0xFF) / 255.0f,
                                  float((borderColor >> 8) & 0xFF) / 255.0f,
                                  float(borderColor & 0xFF) / 255.0f};
        glDriver.glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, color);
    }

    // The buffer is optional: if none is made, updates read the caller's memory directly. It is
    // sized for the full first level.
    if (usage == 1 && caps.pixelBufferObjects && HaveUploadBufferEntries()) {
        GLuint buffer = 0;
        glDriver.glGenBuffersARB(1, &buffer);
        pixelBuffer = buffer;
        if (buffer) {
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, buffer);
            glDriver.glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB,
                                     GLsizeiptrARB(UploadBytes(width, height, dataFormat)), nullptr,
                                     GL_STREAM_DRAW_ARB);
            // While a buffer is bound here, OpenGL reads the pointers of texture uploads as
            // offsets into it, so it must not stay bound.
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        }
    }
    return true;
}

// A negative level means level 0 plus a request to rebuild the smaller levels. Where automatic
// generation is unavailable, only level 0 changes. Name 0 is answered with true and nothing is
// done.
bool GFXDevice::UpdateHardwareTexture2D_GL(uint32_t name, int32_t level, uint16_t x, uint16_t y,
                                           uint16_t width, uint16_t height, const uint8_t* data,
                                           uint8_t dataFormat, uint32_t pixelBuffer) {
    if (name == 0) return true;
    if (!data) return false;
    const bool regenerate = level < 0;
    if (regenerate) level = 0;
    // The texture's own target: a rectangle texture bound on the 2D target would
    // leave the update in whatever 2D texture is bound.
    GLenum target = GetTexture2DTarget(name);
    if (target == 0) target = GL_TEXTURE_2D;
    // Rectangle textures have no mip levels, so generation is limited to the 2D target.
    const bool automatic = regenerate && caps.generateMipmap && target == GL_TEXTURE_2D;

    if (caps.multitexture && glDriver.glActiveTextureARB) glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(target, name);
    glDriver.glEnable(target);
    MarkStageZeroBindingDirty();
    glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    const size_t bytes = UploadBytes(width, height, dataFormat);
    const void* pixels = data;
    const bool throughBuffer = pixelBuffer != 0 && HaveUploadBufferEntries();
    if (throughBuffer) {
        // Re-allocating drops the previous upload, so the map does not wait for it.
        glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, pixelBuffer);
        glDriver.glBufferDataARB(GL_PIXEL_UNPACK_BUFFER_ARB, GLsizeiptrARB(bytes), nullptr,
                                 GL_STREAM_DRAW_ARB);
        if (void* mapped = glDriver.glMapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, GL_WRITE_ONLY_ARB)) {
            // Copies tightly packed rows. Data with a longer row length must come with pixel
            // buffer 0, as UpdateHardwareTexture2D arranges.
            std::memcpy(mapped, data, bytes);
            glDriver.glUnmapBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB);
            pixels = nullptr;  // offset 0 in the bound buffer
        } else {
            // The map failed, so the buffer is unbound and pixels, still pointing at the caller's
            // data, is read as client memory.
            glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
        }
    }
    // Generation is triggered by a change to the base level, so it has to be on before the upload.
    // It is switched off afterwards so that later uploads to level 0 do not trigger it too.
    if (automatic) glDriver.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 1);
    bool ok = true;
    if (dataFormat == kDataRGB || dataFormat == kDataRGBA)
        glDriver.glTexSubImage2D(target, level, x, y, width, height,
                                 dataFormat == kDataRGB ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    else
        ok = false;
    // An unsupported data format also comes through here rather than returning early, so the state
    // set above is undone in both cases.
    if (automatic) glDriver.glTexParameteri(target, GL_GENERATE_MIPMAP_SGIS, 0);
    if (throughBuffer) glDriver.glBindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    // The target ends up disabled on unit 0, whatever its state was before the call.
    glDriver.glDisable(target);
    return ok;
}

// The buffer is released even when the texture name is 0.
void GFXDevice::DestroyHardwareTexture2D_GL(uint32_t name, uint32_t pixelBuffer) {
    if (pixelBuffer != 0 && glDriver.glDeleteBuffersARB) {
        const GLuint b = pixelBuffer;
        glDriver.glDeleteBuffersARB(1, &b);
    }
    if (name == 0) return;
    const GLuint t = name;
    glDriver.glDeleteTextures(1, &t);
    // OpenGL may hand out a deleted name again, so a stale entry could give a new texture the old
    // one's target.
    for (size_t i = 0; i < aTexture2DNames.size(); ++i) {
        if (aTexture2DNames[i] == name) {
            aTexture2DNames.erase(aTexture2DNames.begin() + long(i));
            aTexture2DTargets.erase(aTexture2DTargets.begin() + long(i));
            break;
        }
    }
}

// Each face pointer leads to that face's own packed mip chain. A null array or a null face
// allocates storage without contents.
bool GFXDevice::CreateHardwareTextureCUBE_GL(uint32_t& name, uint8_t format, uint16_t edge, uint8_t mipCount,
                                             const uint8_t* const faces[6], uint8_t dataFormat) {
    if (edge == 0 || mipCount == 0) return false;
    if (mipCount > 1 && !caps.mipmapping) return false;
    // Cube faces are square and, unlike 2D textures, have no rectangle fallback for other sizes.
    if (!caps.cubeMaps || !IsPowerOfTwo(edge) || int32_t(edge) > caps.maxCubeMapSize) return false;

    GLuint made = 0;
    glDriver.glGenTextures(1, &made);
    if (made == 0) return false;
    aTextureCubeNames.push_back(made);
    name = made;
    glDriver.glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    if (caps.multitexture && glDriver.glActiveTextureARB) glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    bool ok = true;
    for (uint32_t face = 0; face < 6 && ok; ++face) {
        glDriver.glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, made);
        // The six face targets are consecutive values, so adding the index selects one: 0 is
        // positive X, 1 negative X, 2 positive Y.
        const GLenum target = GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face;
        const uint8_t* level = faces ? faces[face] : nullptr;
        uint32_t size = edge;
        for (uint8_t i = 0; i < mipCount; ++i) {
            if (!UploadLevel(caps, target, i, format, dataFormat, GLsizei(size), GLsizei(size), level)) {
                ok = false;
                break;
            }
            if (level) level += LevelBytes(format, dataFormat, size, size);
            size = std::max(1u, size / 2);
        }
        if (!ok) break;
        glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glDriver.glTexParameteri(GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    glDriver.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    MarkStageZeroBindingDirty();
    // Destruction waits until the target is disabled and the stage marked, so success and failure
    // share that cleanup.
    if (!ok) {
        DestroyHardwareTextureCUBE(made);
        name = 0;
        return false;
    }
    return true;
}

// Null faces are skipped, so a subset of the cube can be updated. A negative level is refused
// here, where the 2D update takes it as a request for mipmaps.
bool GFXDevice::UpdateHardwareTextureCUBE_GL(uint32_t name, int32_t level, uint16_t x, uint16_t y, uint16_t width,
                                             uint16_t height, const uint8_t* const faces[6], uint8_t dataFormat) {
    if (name == 0) return true;
    if (caps.multitexture && glDriver.glActiveTextureARB) glDriver.glActiveTextureARB(GL_TEXTURE0_ARB);
    glDriver.glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, name);
    glDriver.glEnable(GL_TEXTURE_CUBE_MAP_ARB);
    MarkStageZeroBindingDirty();
    const bool ok = (dataFormat == kDataRGB || dataFormat == kDataRGBA) && faces && level >= 0;
    if (ok) {
        glDriver.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (uint32_t face = 0; face < 6; ++face) {
            if (!faces[face]) continue;
            glDriver.glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, level, x, y, width, height,
                                     dataFormat == kDataRGB ? GL_RGB : GL_RGBA, GL_UNSIGNED_BYTE, faces[face]);
        }
    }
    glDriver.glDisable(GL_TEXTURE_CUBE_MAP_ARB);
    return ok;
}

void GFXDevice::DestroyHardwareTextureCUBE_GL(uint32_t name) {
    if (name == 0) return;
    const GLuint t = name;
    glDriver.glDeleteTextures(1, &t);
    auto it = std::find(aTextureCubeNames.begin(), aTextureCubeNames.end(), name);
    // A name that is not in the list has still been deleted in OpenGL; only the bookkeeping is
    // skipped.
    if (it != aTextureCubeNames.end()) aTextureCubeNames.erase(it);
}

// Accepts the three depth formats only and refuses others before a name is generated, so there is
// nothing to release on that path.
bool GFXDevice::CreateHardwareRenderBuffer_GL(uint32_t& name, uint8_t format, uint16_t width,
                                              uint16_t height) {
    if (!caps.framebufferObjects || !glDriver.glGenRenderbuffersEXT ||
        !glDriver.glBindRenderbufferEXT || !glDriver.glRenderbufferStorageEXT)
        return false;
    GLenum internal = 0;
    switch (format) {
        case 14: internal = GL_DEPTH_COMPONENT32; break;
        case 15: internal = GL_DEPTH_COMPONENT24; break;
        case 16: internal = GL_DEPTH_COMPONENT16; break;
        default: return false;
    }
    GLuint made = 0;
    glDriver.glGenRenderbuffersEXT(1, &made);
    if (made == 0) return false;
    glDriver.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, made);
    glDriver.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal, width, height);
    glDriver.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    // The name is handed out and recorded only after the storage call, and every refusal leaves it
    // untouched.
    name = made;
    aRenderBufferNames.push_back(made);
    return true;
}

void GFXDevice::DestroyHardwareRenderBuffer_GL(uint32_t name) {
    // Without the delete entry point the name stays in the list, since nothing has been freed.
    if (!caps.framebufferObjects || name == 0 || !glDriver.glDeleteRenderbuffersEXT) return;
    const GLuint n = name;
    glDriver.glDeleteRenderbuffersEXT(1, &n);
    auto it = std::find(aRenderBufferNames.begin(), aRenderBufferNames.end(), name);
    if (it != aRenderBufferNames.end()) aRenderBufferNames.erase(it);
}

}  // namespace EngineCore
}  // namespace Tarvex
