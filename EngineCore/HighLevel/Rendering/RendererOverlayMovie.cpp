// Renderer: the overlay movie the kernel shows instead of the scene. The
// picture is drawn over black, fitted to the render target with its aspect
// kept; both through the device's effect-pass quads, each narrowed to its
// rectangle by the viewport.
#include <cmath>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXSfxParameters.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// A divisor closer to zero than a millionth gives 0, so the caller gets an empty extent and not an
// infinite one.
float Quotient(float a, float b) { return std::fabs(b) < 0.000001f ? 0.0f : a / b; }

}  // namespace

// Takes the picture's aspect g and the target's aspect r, and fills rect with left, bottom, right
// and top in -1 to 1. Equal aspects keep the full square.
void Renderer::ComputeOverlayMovieRect(float g, float r, float (&rect)[4]) {
    rect[0] = -1.0f, rect[1] = -1.0f, rect[2] = 1.0f, rect[3] = 1.0f;
    if (g > r) {  // bars above and below
        // A 16:9 picture on a 4:3 target has g = 1.778 and r = 1.333, so h = 0.75 and the
        // rectangle runs from -0.75 to 0.75 in height.
        const float h = Quotient(r, g);
        rect[1] = -h, rect[3] = h;
    } else if (g < r) {  // bars left and right
        const float w = Quotient(g, r);
        rect[0] = -w, rect[2] = w;
    }
}

void Renderer::DrawOverlayMovie(KernelMovie* movie) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return;
    const float vx = target->GetViewportX(), vy = target->GetViewportY();
    const float vw = target->GetViewportWidth(), vh = target->GetViewportHeight();
    // DrawOverlayQuad places its rectangle inside the current viewport, so that is widened to the
    // whole target first. The caller's viewport is put back at the end.
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    const float whole[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    DrawOverlayQuad(whole, nullptr);

    // A null movie or one of another class gives null here, which leaves the screen black.
    MOVMovie* mov = dynamic_cast<MOVMovie*>(movie);
    GFXTexture* texture = mov ? mov->GetTexture() : nullptr;
    // The zero tests guard the two divisions below.
    if (texture && mov->GetVideoWidth() && mov->GetVideoHeight() && target->GetHeight()) {
        const float g = float(mov->GetVideoWidth()) / float(mov->GetVideoHeight());
        const float r = float(target->GetWidth()) / float(target->GetHeight());
        float rect[4];
        ComputeOverlayMovieRect(g, r, rect);
        DrawOverlayQuad(rect, texture);
    }
    target->SetViewport(vx, vy, vw, vh);
}

void Renderer::DrawOverlayQuad(const float (&rect)[4], GFXTexture* texture) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice->GetRenderTarget(target) || !target) return;
    const float vx = target->GetViewportX(), vy = target->GetViewportY();
    const float vw = target->GetViewportWidth(), vh = target->GetViewportHeight();
    // Maps -1..1 onto the viewport. In a full viewport, a rectangle from -0.75 to 0.75 in height
    // starts at 0.125 and is 0.75 high.
    target->SetViewport(vx + (rect[0] + 1.0f) * 0.5f * vw, vy + (rect[1] + 1.0f) * 0.5f * vh,
                        (rect[2] - rect[0]) * 0.5f * vw, (rect[3] - rect[1]) * 0.5f * vh);
    if (pDevice->DrawSfxBegin()) {
        if (texture)
            pDevice->DrawSfxByPass(texture, GFXSfx::kBlendReplace, 1.0f);
        else
            pDevice->DrawSfxColor(GFXColor(0x000000FFu), GFXSfx::kBlendReplace, 1.0f);
        pDevice->DrawSfxEnd();
    }
    // Reached whether or not DrawSfxBegin succeeded, so the next quad starts from the same
    // viewport.
    target->SetViewport(vx, vy, vw, vh);
}

}  // namespace EngineCore
}  // namespace Tarvex
