// Editor and debug geometry drawn in immediate mode: the ground grid and
// point lists. Both draw with the device's current matrices, so the caller
// sets the model matrix first.
#include <cstring>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

constexpr GFXColor kMajorColor{0x4C4C4CFFu};
constexpr GFXColor kMinorColor{0x666666FFu};

// Scales each byte to 0..1, so 0x4C (76) goes out as about 0.298. The colour's own alpha is
// ignored and 1 is sent.
void SendColor(GFXColor c) {
    constexpr float kByte = 1.0f / 255.0f;
    glDriver.glColor4f(c.GetRed() * kByte, c.GetGreen() * kByte, c.GetBlue() * kByte, 1.0f);
}

void DrawSegment(float x0, float z0, float x1, float z1) {
    glDriver.glVertex3f(x0, 0.0f, z0);
    glDriver.glVertex3f(x1, 0.0f, z1);
}

}  // namespace

// Returns null when no context is current, and both callers then draw nothing. The caller still
// has to run ApplyChanges, and before glBegin, since GL accepts no state changes between glBegin
// and glEnd.
C* GFXDevice::PrepareDebugDraw() {
    SetupViewport();
    SetupRS();
    C* context = C::GetCurrent();
    if (!context) return nullptr;
    // Unbind every texture so the next apply leaves the stages empty.
    const uint32_t stages = GetStageCount();
    for (uint32_t s = 0; s < stages; ++s)
        if (context->stages[s].texture != 0) {
            context->stages[s].texture = 0;
            context->stages[s].isPowerOfTwo = true;
            context->stages[s].isCube = false;
            // The fields above are written directly, so the stage has to be marked by hand for the
            // apply to pick it up.
            context->MarkStageTextureDirty(s);
        }
    context->SetDepthTestEnable(true);
    context->SetLightingEnable(false);
    context->SetBlendEnable(false);
    context->SetCullEnable(false);
    context->SetFogEnable(false);
    return context;
}

bool GFXDevice::DrawGrid(float spacing, uint32_t lineCount, bool coloredAxes) {
    if (!glDriver.glColor4f) return false;
    C* context = PrepareDebugDraw();
    if (!context) return true;
    context->SetColorMaterialEnable(true);
    context->ApplyChanges();

    const float extent = float(lineCount) * spacing;
    glDriver.glBegin(GL_LINES);
    // Starts at 1 because the centre lines come after the loop. Each step adds eight half lines,
    // at +d and -d along both axes. With spacing 0.5 and 20 lines, extent is 10 and j = 10 lies at
    // d = 5 in the major colour.
    for (uint32_t j = 1; j <= lineCount; ++j) {
        SendColor(j % 10 == 0 ? kMajorColor : kMinorColor);
        const float d = float(j) * spacing, e = extent;
        DrawSegment(0, d, e, d);
        DrawSegment(d, 0, d, e);
        DrawSegment(0, -d, -e, -d);
        DrawSegment(-d, 0, -d, -e);
        DrawSegment(0, -d, e, -d);
        DrawSegment(d, 0, d, -e);
        DrawSegment(0, d, -e, d);
        DrawSegment(-d, 0, -d, e);
    }
    // The negative half axes stay grey even with coloredAxes; the positive halves turn red for x
    // and blue for z, and the green y line is drawn only then.
    SendColor(kMajorColor);
    DrawSegment(0, 0, -extent, 0);
    DrawSegment(0, 0, 0, -extent);
    if (coloredAxes)
        glDriver.glColor4f(1.0f, 0.0f, 0.0f, 1.0f);
    else
        SendColor(kMajorColor);
    DrawSegment(0, 0, extent, 0);
    if (coloredAxes) {
        glDriver.glColor4f(0.0f, 1.0f, 0.0f, 1.0f);
        glDriver.glVertex3f(0.0f, 0.0f, 0.0f);
        glDriver.glVertex3f(0.0f, extent, 0.0f);
        glDriver.glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
    } else {
        SendColor(kMajorColor);
    }
    DrawSegment(0, 0, 0, extent);
    glDriver.glEnd();
    // glColor4f changed the current colour behind the cache.
    context->SetCurrentColor(GFXColor(0u));
    return true;
}

// False means only that the GL entry point is missing; without a context the result is true. Null
// points or a zero count leave an empty glBegin and glEnd pair.
bool GFXDevice::DrawPoints(const void* points, uint32_t count, uint32_t stride, GFXColor color, uint32_t size) {
    if (!glDriver.glVertex3f) return false;
    C* context = PrepareDebugDraw();
    if (!context) return true;
    context->SetCurrentColor(color);
    context->ApplyChanges();
    glDriver.glPointSize(float(size));
    glDriver.glBegin(GL_POINTS);
    const uint8_t* at = static_cast<const uint8_t*>(points);
    for (uint32_t i = 0; at && i < count; ++i, at += stride) {
        float xyz[3];
        // Copied out because a caller's stride need not keep the floats aligned.
        std::memcpy(xyz, at, sizeof(xyz));
        glDriver.glVertex3f(xyz[0], xyz[1], xyz[2]);
    }
    glDriver.glEnd();
    // The size was set outside the context, so it is put back to GL's default by hand.
    glDriver.glPointSize(1.0f);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
