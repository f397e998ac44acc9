// The device's own resources: the six dynamic vertex buffers its draw families
// stream into (the particle and grass ones made by their first draw), and the
// built-in textures (dummy, noise, projector mask and fade).
#include <cmath>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Math.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/TemporaryResource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Vertices of the particle and grass buffers, which their first draw makes.
constexpr uint32_t kQuadBufferVertices = 65536;

// The creation-failure warning indexes this table by DynamicBuffer value, so its order must follow
// that enum.
constexpr const char* kBufferNames[GFXDevice::kDynamicBufferCount] = {"2D rendering", "skinning", "particle",
                                                                      "trail",        "grass",    "curve"};

// A temporary texture resource: the factory's when it makes real textures,
// else a loose one.
GFXTexture* NewTexture() {
    ResourceFactory* factory = Resource::GetFactory();
    if (GFXTexture* texture = CreateTemporaryResourceOf<GFXTexture>(factory, Resource::kTypeTexture)) return texture;
    GFXTexture* texture = nullptr;
    // The pointer starts null and the result of CreateEmpty is not checked here, so callers must
    // test the returned texture before using it.
    GFXTexture::CreateEmpty(&texture);
    return texture;
}

// A temporary 8-bit RGBA texture from `texels`; null when it cannot be made.
GFXTexture* MakeRGBATexture(uint16_t width, uint16_t height, const uint8_t* texels) {
    GFXTexture* texture = NewTexture();
    if (!texture) return nullptr;
    if (!texture->CreateColor32(width, height, GFXTexture::kUsageStatic, 0, texels, GFXTexture::kFormatRGBA, false)) {
        // NewTexture has already handed over a texture by now, so a failed fill has to release it
        // or it would leak. The caller gets a filled texture or null.
        texture->Release();
        return nullptr;
    }
    return texture;
}

// A temporary material resource with its defaults: the factory's when it
// makes real materials, else a loose one; null when neither can be made.
GFXMaterial* NewMaterial() {
    ResourceFactory* factory = Resource::GetFactory();
    if (GFXMaterial* material = CreateTemporaryResourceOf<GFXMaterial>(factory, Resource::kTypeMaterial))
        return material;
    GFXMaterial* material = nullptr;
    GFXMaterial::Create(&material);
    return material;
}

// Takes the pointer by reference and clears it, so a second release does nothing and no member is
// left dangling.
void ReleaseTexture(GFXTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

}  // namespace

// ---- Dynamic buffers ----

bool GFXDevice::CreateDynamicBuffer(DynamicBuffer which, uint8_t format, uint32_t count) {
    // The old buffer goes first, so old and new never exist together. If the creation below fails,
    // the slot is left empty and the previous buffer is gone.
    DestroyDynamicBuffer(which);
    GFXVertexBuffer* buffer = nullptr;
    const bool ok = GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageDynamic, count, &buffer);
    if (!ok) {
        // The out pointer may be set even when Create reports failure, so it is checked and
        // released here.
        if (buffer) buffer->Release();
        return false;
    }
    aDynamicBuffers[which].buffer = buffer;
    aDynamicBuffers[which].first = aDynamicBuffers[which].end = 0;
    // A successful creation re-arms the one-time warning and the creation attempt in
    // CanUseDynamicBuffer. DestroyDynamicBuffer leaves the flag alone, so after a failure only an
    // explicit, successful create clears it.
    aDynamicBufferWarned[which] = false;
    return true;
}

void GFXDevice::DestroyDynamicBuffer(DynamicBuffer which) {
    DynamicBufferRange& range = aDynamicBuffers[which];
    if (range.buffer) range.buffer->Release();
    // Resets the whole range along with the pointer, so no old positions can be applied to the
    // next buffer in this slot.
    range = DynamicBufferRange();
}

bool GFXDevice::Create2DRenderingBuffer(uint32_t count) {
    return CreateDynamicBuffer(kBuffer2D, GFXVertexBuffer::kFormatPCT0, count);
}
bool GFXDevice::CreateSkinningBuffer(uint32_t count) {
    return CreateDynamicBuffer(kBufferSkinning, GFXVertexBuffer::kFormatPNCT0T1, count);
}
bool GFXDevice::CreateTrailBuffer(uint32_t count) {
    return CreateDynamicBuffer(kBufferTrail, GFXVertexBuffer::kFormatPCT0, count);
}
bool GFXDevice::CreateCurveBuffer(uint32_t count) {
    return CreateDynamicBuffer(kBufferCurve, GFXVertexBuffer::kFormatPC, count);
}
// The quad texture coordinates never change from draw to draw, so they are written once here and
// only the other vertex data has to be streamed. Code that writes this buffer must keep the corner
// order of FillQuadTexCoords.
bool GFXDevice::CreateParticleBuffer(uint32_t count) {
    if (!CreateDynamicBuffer(kBufferParticle, GFXVertexBuffer::kFormatPCT0, count)) return false;
    return FillQuadTexCoords(aDynamicBuffers[kBufferParticle].buffer);
}
bool GFXDevice::CreateGrassBuffer(uint32_t count) {
    if (!CreateDynamicBuffer(kBufferGrass, GFXVertexBuffer::kFormatPCT0, count)) return false;
    return FillQuadTexCoords(aDynamicBuffers[kBufferGrass].buffer);
}

// Writes the same four corner coordinates into each quad of the buffer, leaving the other vertex
// attributes untouched.
bool GFXDevice::FillQuadTexCoords(GFXVertexBuffer* buffer) {
    if (!buffer->Lock(GFXVertexBuffer::kLockWrite, 0, 0, GFXVertexBuffer::kLockOptionNone)) return true;
    // Without quad primitives a quad is drawn as two triangles, which takes six vertices instead
    // of four.
    const uint32_t perQuad = caps.quadPrimitives ? 4 : 6;
    // Rounds down to whole quads so that the loop never writes past the end. With 65536 vertices
    // and six per quad this gives 10922 * 6 = 65532, and the last four vertices stay unwritten;
    // with four per quad all 65536 are filled.
    const uint32_t filled = buffer->GetVertexCount() / perQuad * perQuad;
    const int8_t offset = buffer->GetOffset(GFXVertexBuffer::kTexCoord0);
    const uint32_t stride = buffer->GetStride();
    uint8_t* data = buffer->GetLockedData();
    const bool fixed = buffer->UsesFixedPoint();
    auto put = [&](uint32_t vertex, int u, int v) {
        // The vertex index is widened before the multiplication so that the byte offset is
        // computed in size_t. The values then go in through memcpy, which needs no alignment of
        // the address.
        uint8_t* at = data + size_t(vertex) * stride + size_t(offset);
        if (fixed) {
            // Fixed-point buffers hold 16.16 values, so a coordinate of 1 is stored as 0x10000.
            const int32_t uv[2] = {u * 0x10000, v * 0x10000};
            std::memcpy(at, uv, sizeof(uv));
        } else {
            const float uv[2] = {float(u), float(v)};
            std::memcpy(at, uv, sizeof(uv));
        }
    };
    // A negative offset means the format has no first texture coordinate. Nothing is written then,
    // but the buffer is still unlocked below.
    if (offset >= 0) {
        for (uint32_t i = 0; i < filled; i += perQuad) {
            put(i, 0, 0);
            put(i + 1, 1, 0);
            put(i + 2, 1, 1);
            put(i + 3, 0, 1);
            // The first three vertices make one triangle. Vertex 3 starts the second, and these
            // two repeat corners 0 and 2, giving (0,1), (0,0), (1,1), which winds the same way as
            // (0,0), (1,0), (1,1).
            if (perQuad == 6) {
                put(i + 4, 0, 0);
                put(i + 5, 1, 1);
            }
        }
    }
    buffer->Unlock();
    return true;
}

// Grows the skinning buffer on demand and never shrinks it. A request for 70000 vertices against
// the initial 65536 replaces the buffer by one of exactly 70000; its old contents are lost, and if
// the creation fails no skinning buffer remains.
bool GFXDevice::CheckSkinningBuffer(uint32_t count) {
    const GFXVertexBuffer* buffer = aDynamicBuffers[kBufferSkinning].buffer;
    if (buffer && buffer->GetVertexCount() >= count) return true;
    return CreateSkinningBuffer(count);
}

// Tells a draw whether its buffer exists, not whether it is large enough. The particle and grass
// buffers may be created by this call; for the other kinds a missing buffer is only reported.
bool GFXDevice::CanUseDynamicBuffer(DynamicBuffer which) {
    if (aDynamicBuffers[which].buffer) return true;
    // The particle and grass buffers are made by their first draw: most scenes
    // draw neither, and their quad coordinates are 3 MB of fresh pages that
    // start-up would otherwise write. One try: a failure warns below.
    if (!aDynamicBufferWarned[which]) {
        if (which == kBufferParticle && CreateParticleBuffer(kQuadBufferVertices)) return true;
        if (which == kBufferGrass && CreateGrassBuffer(kQuadBufferVertices)) return true;
        // Set before the warning so that later draws neither retry the allocation nor repeat the
        // message each frame.
        aDynamicBufferWarned[which] = true;
        Log::WarningF(Log::kRendering, "The %s buffer could not be created: draws that need it are skipped",
                      kBufferNames[which]);
    }
    return false;
}

// ---- Built-in textures ----

bool GFXDevice::CreateDummyTexture() {
    ReleaseTexture(pDummyTexture);
    GFXTexture* texture = NewTexture();
    if (!texture) return false;
    if (!texture->CreateColor32(8, 8, GFXTexture::kUsageStatic, 0, nullptr, GFXTexture::kFormatRGBA, false)) {
        texture->Release();
        return false;
    }
    // The member is set only once the texture has its storage, so it is either null or usable.
    pDummyTexture = texture;
    return true;
}

bool GFXDevice::CreateDummyMaterial() {
    ReleaseDummyMaterial();
    pDummyMaterial = NewMaterial();
    return pDummyMaterial != nullptr;
}

void GFXDevice::ReleaseDummyMaterial() {
    if (pDummyMaterial) pDummyMaterial->Release();
    pDummyMaterial = nullptr;
}

bool GFXDevice::CreateNoiseTexture() {
    ReleaseTexture(pNoiseTexture);
    constexpr uint32_t kSide = 64;
    uint8_t* texels = static_cast<uint8_t*>(TVX_MALLOC(kSide * kSide * 4, kMemTagTextures));
    if (!texels) return false;
    // Each texel stores a random direction as a cosine and sine pair, once in red and green and
    // again in blue and alpha.
    for (uint32_t i = 0; i < kSide * kSide; ++i) {
        const float a = Math::Rand() * 6.2831855f;
        uint8_t* t = texels + i * 4;
        // Maps -1..1 to 0..254 with 127 as the centre, so the value always fits a byte. An angle
        // of 0 gives 254 in red and 127 in green.
        t[0] = uint8_t(int32_t(std::cos(a) * 127.0f + 127.0f));
        t[1] = uint8_t(int32_t(std::sin(a) * 127.0f + 127.0f));
        t[2] = t[0];
        t[3] = t[1];
    }
    pNoiseTexture = MakeRGBATexture(kSide, kSide, texels);
    // Freed whether or not the texture was made, with the same size that was allocated.
    TVX_FREE(texels, kSide * kSide * 4);
    return pNoiseTexture != nullptr;
}

bool GFXDevice::CreateProjectorMaterial() {
    ReleaseProjectorMaterial();
    uint8_t mask[8 * 8 * 4];
    uint8_t fade[8 * 8 * 4];
    for (uint32_t row = 0; row < 8; ++row) {
        // A row is 8 texels of 4 bytes, 32 in all, and every channel including alpha gets the same
        // value. The mask is 255 except in its first and last rows, which are 0.
        std::memset(mask + row * 32, row == 0 || row == 7 ? 0 : 255, 32);
        // The fade falls from row 1 to row 7: 6 * 31.875 gives 191, then 159, 127, 95, 63, 31 and
        // 0. Row 0 would come to 223 but is forced to 0 below.
        const int32_t f = int32_t(float(7 - int32_t(row)) * 31.875f);
        std::memset(fade + row * 32, row == 0 ? 0 : (f > 255 ? 255 : f), 32);
    }
    pProjectorMaskTexture = MakeRGBATexture(8, 8, mask);
    pProjectorFadeTexture = MakeRGBATexture(8, 8, fade);
    if ((pProjectorMaterial = NewMaterial()) != nullptr) {
        GFXMaterial& m = *pProjectorMaterial;
        m.oEmissive = m.oAmbient = m.oDiffuse = m.oSpecular = GFXColor(0u);
        m.SetUseDepthWrite(false);
        m.SetTextureEffectType(2);
        // Clamping makes coordinates beyond the first or last row repeat that row. Both end rows
        // are 0 in both maps, so the projection ends there instead of tiling.
        m.SetTextureAddressingMode(GFXMaterial::kAddressingClamp);
        m.SetTextureFilteringMode(GFXMaterial::kFilteringBilinear);
        // The projector passes place both maps through these generations.
        if (m.CreateBaseMapModifier()) m.GetBaseMapModifier()->iGenerationMode = 5;
        if (m.CreateEffectMapModifier()) m.GetEffectMapModifier()->iGenerationMode = 4;
    }
    return true;
}

void GFXDevice::ReleaseDummyTexture() { ReleaseTexture(pDummyTexture); }
void GFXDevice::ReleaseNoiseTexture() { ReleaseTexture(pNoiseTexture); }
// Releases the material and both maps together, because CreateProjectorMaterial remakes all three.
void GFXDevice::ReleaseProjectorMaterial() {
    if (pProjectorMaterial) pProjectorMaterial->Release();
    pProjectorMaterial = nullptr;
    ReleaseTexture(pProjectorMaskTexture);
    ReleaseTexture(pProjectorFadeTexture);
}

// The chain stops at the first failure and leaves what was already made in place for
// ReleaseBuiltInResources. Each creator releases its own old resource first, so calling this again
// replaces the set.
bool GFXDevice::CreateBuiltInResources() {
    return CreateNoiseTexture() && CreateDummyTexture() && CreateDummyMaterial() && CreateProjectorMaterial() &&
           Create2DRenderingBuffer(1024) && CreateSkinningBuffer(65536) && CreateTrailBuffer(2048) &&
           CreateCurveBuffer(1024);
}

// Works after a partial creation and can be repeated, since each release skips null pointers and
// clears its member. The loop also covers the particle and grass buffers, and the occlusion box
// buffer goes too, though CreateBuiltInResources does not make it.
void GFXDevice::ReleaseBuiltInResources() {
    ReleaseDummyTexture();
    ReleaseDummyMaterial();
    ReleaseProjectorMaterial();
    ReleaseNoiseTexture();
    for (uint8_t which = 0; which < kDynamicBufferCount; ++which) DestroyDynamicBuffer(DynamicBuffer(which));
    if (pOcclusionBoxBuffer) pOcclusionBoxBuffer->Release();
    pOcclusionBoxBuffer = nullptr;
}

}  // namespace EngineCore
}  // namespace Tarvex
