// GFXDrawObserver: watches every drawing entry point of the graphics device
// and of its render targets.
//
// The device holds at most one observer (none by default: each entry point
// then costs one pointer test). Each entry point reports itself once, before
// it does its work, with the device so the observer can read the per-draw
// state as the call sees it, and a small record of the call's own arguments.
// Tests record frames through it; nothing in the engine depends on it.
//
// Main thread only. The record lives on the caller's stack: copy what must
// outlive the call.
#pragma once

#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class GFXDevice;

// The rest of a 2D shape's or text's arguments, for observers that check how
// the HUD and the renderer call the 2D operations.
struct GFXDraw2DDetails {
    float angle = 0.0f;
    bool filled = true;
    uint32_t color1 = 0;  // shapes: the second colour; text: the cursor colour
    uint8_t mode = 0;
    float crops[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, right, top, bottom (text: top and bottom only)
    float uvOffset[2] = {0.0f, 0.0f};
    float uvScale[2] = {1.0f, 1.0f};
    uint8_t address[2] = {1, 1};
    float radius = 0.0f;  // round rectangles
    // Text only.
    float heightFraction = 0.0f;
    uint8_t alignment = 0, verticalAlignment = 0;
    bool fixedPitch = false, antialiased = false;
    float letterSpacing = 0.0f, lineSpacing = 0.0f;
    uint16_t selectionStart = 0xFFFF, selectionEnd = 0xFFFF;
};

struct GFXDrawCall {
    enum Kind : uint32_t {
        kBeginScene = 0,  // i0 = clear flag
        kEndScene,
        kClear,  // i0 = colour, depth, stencil bits 0x1, 0x2, 0x4
        kDraw,   // i0 = pass, i1 = wireframe | reverse culling << 1; f0 opacity, f1 depth offset, f2 line width
        kSetModelMatrix,
        kSetViewMatrix,
        kSetProjMatrix,
        kEnableRenderToTexture,   // p0 = colour texture, p1 = depth texture
        kDisableRenderToTexture,
        kCopyToTexture,           // p0 = texture
        kDraw2DBegin,
        kDraw2DEnd,
        kDraw2DShape,             // f0..f3 = corners (x0, y0, x1, y1), i0 = colour, i1 = Shape2D, p0 = texture
        kDraw2DText,              // f0..f3 = box corners, i0 = colour, i1 = cursor, p0 = text, p1 = font
        kBlendColor,              // i0 = colour, f0 = opacity
        kDrawParticlesBegin,
        kDrawParticles,           // i0 = particle count, p0 = texture, f0 = opacity
        kDrawParticlesEnd,
        kDrawTrailBegin,
        kDrawTrail,
        kDrawTrailEnd,
        kDrawGrassBegin,
        kDrawGrass,
        kDrawGrassEnd,
        kDrawCurveBegin,
        kDrawCurve,
        kDrawCurveEnd,
        kDrawSfxBegin,
        kDrawSfxEnd,
        kDrawSfxPass,             // i0 = blend type, f0 = opacity, i1 = colour for the colour pass
        kEnableFSFX,              // i0 = type, i1 = on
        kSetFSFXParameter,        // i0 = parameter, f0 = value
        kPerformFSFX,
        kDrawOcean,
        // The shadow receiver passes.
        kDrawShadowBegin,
        kDrawShadow,              // i0 = stages only
        kDrawShadowEnd,
        kDrawSoftShadowBegin,
        kDrawSoftShadow,
        kDrawSoftShadowEnd,
        kKindCount
    };
    // The shape of a kDraw2DShape call (a line's corners are its two ends).
    enum Shape2D : uint32_t { kShapeRectangle = 0, kShapeRoundRectangle, kShapeEllipse, kShapeLine };
    Kind kind;
    uint32_t i0 = 0;
    uint32_t i1 = 0;
    float f[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const void* p0 = nullptr;
    const void* p1 = nullptr;
    const GFXDraw2DDetails* details = nullptr;  // kDraw2DShape and kDraw2DText

    explicit GFXDrawCall(Kind k) : kind(k) {}
};

class GFXDrawObserver {
public:
    virtual ~GFXDrawObserver() {}
    virtual void OnDeviceCall(GFXDevice& device, const GFXDrawCall& call) = 0;
};

}  // namespace EngineCore
}  // namespace Tarvex
