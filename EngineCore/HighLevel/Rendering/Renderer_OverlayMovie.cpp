// Renderer: the overlay movie the kernel shows instead of the scene. The
// picture is drawn over black with the 2D calls, fitted to the render target
// with its aspect kept, its texture window cut to the decoded picture (movie
// textures are padded to powers of two).
#include <cmath>

#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

namespace {

float Quotient(float a, float b) { return std::fabs(b) < 0.000001f ? 0.0f : a / b; }

}  // namespace

void Renderer::ComputeOverlayMovieRect(float g, float r, float (&rect)[4]) {
    rect[0] = -1.0f, rect[1] = -1.0f, rect[2] = 1.0f, rect[3] = 1.0f;
    if (g > r) {  // bars above and below
        const float h = Quotient(r, g);
        rect[1] = -h, rect[3] = h;
    } else if (g < r) {  // bars left and right
        const float w = Quotient(g, r);
        rect[0] = -w, rect[2] = w;
    }
}

float Renderer::ComputeOverlayMovieTextureScale(uint16_t picture, uint16_t texture) {
    if (!texture) return 0.0f;
    return picture >= texture ? 1.0f : float(picture) / float(texture);
}

void Renderer::DrawOverlayMovie(KernelMovie* movie) {
    GFXRenderTarget* target = nullptr;
    if (!pDevice || !pDevice->GetRenderTarget(target) || !target) return;
    const float vx = target->GetViewportX(), vy = target->GetViewportY();
    const float vw = target->GetViewportWidth(), vh = target->GetViewportHeight();
    target->SetViewport(0.0f, 0.0f, 1.0f, 1.0f);
    pDevice->SetColorBufferAcces(true);
    pDevice->SetDepthBufferAcces(false, false);
    if (pDevice->Draw2DBegin()) {
        const GFXColor black(0x000000FFu);
        pDevice->Draw2DRectangle(Vector2(-1.0f, -1.0f), Vector2(1.0f, 1.0f), 0.0f, true, 0.0f, black, black, 0, false,
                                 nullptr, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1, 1);
        MOVMovie* mov = dynamic_cast<MOVMovie*>(movie);
        GFXTexture* texture = mov ? mov->GetTexture() : nullptr;
        if (texture && mov->GetVideoWidth() && mov->GetVideoHeight() && target->GetHeight()) {
            const float g = float(mov->GetVideoWidth()) / float(mov->GetVideoHeight());
            const float r = float(target->GetWidth()) / float(target->GetHeight());
            float rect[4];
            ComputeOverlayMovieRect(g, r, rect);
            // The texels run bottom row first, so the picture starts at (0, 0).
            const float u = ComputeOverlayMovieTextureScale(mov->GetVideoWidth(), mov->GetTextureWidth());
            const float v = ComputeOverlayMovieTextureScale(mov->GetVideoHeight(), mov->GetTextureHeight());
            const GFXColor white(128, 128, 128, 255);  // 2D colours are doubled: 128 is full intensity
            pDevice->Draw2DRectangle(Vector2(rect[0], rect[1]), Vector2(rect[2], rect[3]), 0.0f, true, 0.0f, white,
                                     white, 0, false, texture, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, u, v, 1, 1);
        }
        pDevice->Draw2DEnd();
    }
    target->SetViewport(vx, vy, vw, vh);
}

}  // namespace EngineCore
}  // namespace Tarvex
