// Renderer: the special renders built on the frame: a tile of the view, a
// picture of any size into a pixel buffer (in tiles when it exceeds the
// target), one face of a cube map and a four-quarter panorama. Each puts back
// exactly what it changed: the viewport, the active camera's rotation (in its
// parent's space), field of view and tile rectangle, and the device's tile
// offset and scale.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kCubeFaceFieldOfView = 0.7853982f;  // a quarter turn between opposite planes
constexpr uint32_t kCubeFaceCount = 6;

// The viewport of a target, kept and put back.
struct KeptViewport {
    explicit KeptViewport(GFXRenderTarget* t)
        : target(t), x(t->GetViewportX()), y(t->GetViewportY()), w(t->GetViewportWidth()), h(t->GetViewportHeight()) {}
    ~KeptViewport() { target->SetViewport(x, y, w, h); }
    KeptViewport(const KeptViewport&) = delete;
    KeptViewport& operator=(const KeptViewport&) = delete;
    GFXRenderTarget* target;
    float x, y, w, h;
};

// The active camera's rotation (parent space) and field of view, kept and put back.
struct KeptCamera {
    KeptCamera(Object* c, ObjectCameraAttributes* a)
        : camera(c), attributes(a), rotation(c->GetTransform().GetRotation(kParentSpace)), fov(a->fFieldOfView) {}
    ~KeptCamera() {
        camera->GetTransform().SetRotation(rotation, kParentSpace);
        attributes->fFieldOfView = fov;
        // The frame placed the camera as turned: its global placement follows now.
        camera->Update(false);
    }
    KeptCamera(const KeptCamera&) = delete;
    KeptCamera& operator=(const KeptCamera&) = delete;
    Object* camera;
    ObjectCameraAttributes* attributes;
    Quaternion rotation;
    float fov;
};

Quaternion SpecialRenderAngles(float x, float y, float z) {
    Quaternion q;
    q.SetAngles(x, y, z);
    return q;
}

ObjectCameraAttributes* ActiveCameraAttributes(Scene* scene, Object*& camera) {
    camera = scene ? scene->GetActiveCamera() : nullptr;
    return camera ? camera->GetCameraAttributes() : nullptr;
}

}  // namespace

bool Renderer::DrawTile(Scene* scene, float x0, float y0, float x1, float y1, bool clear) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return false;
    Object* camera = nullptr;
    ObjectCameraAttributes* attributes = ActiveCameraAttributes(scene, camera);
    if (!attributes) return false;
    const KeptViewport viewport(target);
    pDevice->SetTileOffsetAndScale(Vector2(x0, y0), Vector2(x1 - x0, y1 - y0));
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    float* tile = attributes->afViewTile;
    tile[0] = x0, tile[1] = y0, tile[2] = x1, tile[3] = y1;
    const bool result = DrawFrame(scene, clear);
    tile[0] = 0.0f, tile[1] = 0.0f, tile[2] = 1.0f, tile[3] = 1.0f;
    pDevice->SetTileOffsetAndScale(Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f));
    return result;
}

bool Renderer::DrawToPixelBuffer(Scene* scene, uint32_t w, uint32_t h, GFXPixelBuffer* destination) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return false;
    if (!destination || uint64_t(w) * h > destination->GetPixelCount()) {
        Log::Warning(Log::kRendering, "Renderer::DrawToPixelBuffer ( ) failed : the destination is too small");
        return false;
    }
    if (!w || !h) return true;  // an empty picture: nothing to draw
    const uint32_t W = target->GetWidth(), H = target->GetHeight();
    if (!W || !H) return false;
    const KeptViewport viewport(target);

    if (W >= w && H >= h) {
        target->SetViewport(0.0f, 0.0f, float(w) / float(W), float(h) / float(H));
        return DrawFrame(scene, true) && target->CopyToPixelBuffer(destination, 0, 0, uint16_t(w), uint16_t(h));
    }

    // Tiles of the target's size; each covers W x H pixels of the picture, so
    // the last column and row are cut where the picture ends.
    Object* camera = nullptr;
    if (!ActiveCameraAttributes(scene, camera)) return true;  // no tile can be drawn
    const uint32_t nx = (w + W - 1) / W, ny = (h + H - 1) / H;
    const uint64_t p = destination->GetBytesPerPixel();
    GFXPixelBuffer* tileBuffer = nullptr;
    if (!GFXPixelBuffer::Create(W * H, destination->GetPixelFormat(), &tileBuffer) || !tileBuffer->GetData() || !p) {
        if (tileBuffer) tileBuffer->Release();
        return false;
    }
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    const bool bloom = scene && scene->GetEnvironment().fBloomExposure > 0.000001f;
    const float tileWidth = float(W) / float(w), tileHeight = float(H) / float(h);
    bool result = true;
    for (uint32_t i = 0; i < nx && result; ++i) {
        for (uint32_t j = 0; j < ny; ++j) {
            // Bloom keeps per-frame buffers: remade before each tile.
            if (bloom) {
                target->EnableFSFXSupport(false);
                target->EnableFSFXSupport(true);
            }
            if (!DrawTile(scene, float(i) * tileWidth, float(j) * tileHeight, float(i + 1) * tileWidth,
                          float(j + 1) * tileHeight, true))
                continue;
            if (!target->CopyToPixelBuffer(tileBuffer, 0, 0, uint16_t(W), uint16_t(H))) {
                result = false;
                break;
            }
            const bool lockedDestination = destination->Lock(GFXPixelBuffer::kLockReadWrite, 0, 0);
            const bool lockedTile = tileBuffer->Lock(GFXPixelBuffer::kLockRead, 0, 0);
            if (lockedDestination && lockedTile) {
                CopyPixelTile(tileBuffer->GetLockedData(), W, H, destination->GetLockedData(), w, h, i, j,
                              uint32_t(p));
            }
            if (lockedDestination) destination->Unlock();
            if (lockedTile) tileBuffer->Unlock();
        }
    }
    tileBuffer->Release();
    return result;
}

void Renderer::CopyPixelTile(const uint8_t* tile, uint32_t W, uint32_t H, uint8_t* picture, uint32_t w, uint32_t h,
                             uint32_t i, uint32_t j, uint32_t p) {
    const uint64_t X = uint64_t(i) * W, Y0 = uint64_t(j) * H;
    if (X >= w || Y0 >= h) return;
    const uint64_t columns = std::min<uint64_t>(W, w - X), rows = std::min<uint64_t>(H, h - Y0);
    for (uint64_t r = 0; r < rows; ++r)
        std::memcpy(picture + ((Y0 + r) * w + X) * p, tile + r * W * p, size_t(columns * p));
}

bool Renderer::DrawCubeFace(Scene* scene, uint32_t face, bool clear) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return false;
    Object* camera = nullptr;
    ObjectCameraAttributes* attributes = ActiveCameraAttributes(scene, camera);
    if (!attributes || face >= kCubeFaceCount) return false;
    static const float kFaceAngles[kCubeFaceCount][3] = {
        {0.0f, 0.0f, 0.0f},         {0.0f, kHalfPi, 0.0f}, {0.0f, 2.0f * kHalfPi, 0.0f},
        {0.0f, -kHalfPi, 0.0f},     {kHalfPi, 0.0f, 0.0f}, {-kHalfPi, 0.0f, 0.0f},
    };
    const KeptViewport viewport(target);
    const KeptCamera kept(camera, attributes);
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    const float* a = kFaceAngles[face];
    camera->GetTransform().SetRotation(SpecialRenderAngles(a[0], a[1], a[2]), kParentSpace);
    attributes->fFieldOfView = kCubeFaceFieldOfView;
    return DrawFrame(scene, clear);
}

bool Renderer::DrawPanoramic(Scene* scene, bool) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return false;
    Object* camera = nullptr;
    ObjectCameraAttributes* attributes = ActiveCameraAttributes(scene, camera);
    if (!attributes || !target->GetWidth()) return false;
    const KeptViewport viewport(target);
    const KeptCamera kept(camera, attributes);
    // The heading: the turn about y alone.
    Quaternion heading(0.0f, kept.rotation.y, 0.0f, kept.rotation.w);
    if (heading.GetLength() > 0.000001f) heading.Normalize();
    const float fov = std::atan(4.0f * float(target->GetHeight()) / float(target->GetWidth()));
    bool any = false;
    for (uint32_t i = 0; i < 4; ++i) {
        target->SetViewport(0.25f * float(i), 0.0f, 0.25f, 1.0f);
        camera->GetTransform().SetRotation(SpecialRenderAngles(0.0f, float(i) * kHalfPi, 0.0f), kParentSpace);
        camera->GetTransform().Rotate(heading, kLocalSpace);
        attributes->fFieldOfView = fov;
        // Only the first quarter clears: the four end up in one picture.
        any = DrawFrame(scene, i == 0) || any;
    }
    return any;
}

}  // namespace EngineCore
}  // namespace Tarvex
