// Occlusion boxes: a frame's query boxes drawn in one go. The states are set
// once, the boxes go into the occlusion buffer as unit-cube strips scaled
// onto each box, and the context draws them run by run, each inside its
// query, with the streams bound once around a lock's worth of boxes.
#include <cassert>
#include <cstring>

#include "EngineCore/LowLevel/Core/Box.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using C = GFXDeviceContext;

// The unit cube as one triangle strip: corner c has x from bit 0, y from bit
// 1 and z from bit 2 (0: the box's minimum, 1: its maximum). Its twelve
// triangles are the six faces, two each; both faces are drawn, so the
// winding does not matter.
constexpr uint8_t kStripCorners[] = {0, 1, 2, 3, 7, 1, 5, 0, 4, 2, 6, 7, 4, 5};
constexpr uint32_t kStripLength = sizeof(kStripCorners);

}  // namespace

uint32_t GFXDevice::DrawOcclusionBoxes(const Box* boxes, const uint32_t* queries, uint32_t count) {
    C* context = C::GetCurrent();
    if (count == 0 || !context) return 0;
    assert(boxes && queries);
    if (!IsOpenGL() || !glDriver.glBeginQueryARB || !glDriver.glEndQueryARB) return 0;
    if (!pOcclusionBoxBuffer &&
        !GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPC, GFXVertexBuffer::kUsageDynamic,
                                 kOcclusionBoxesPerLock * kStripLength, &pOcclusionBoxBuffer)) {
        if (pOcclusionBoxBuffer) pOcclusionBoxBuffer->Release();
        pOcclusionBoxBuffer = nullptr;
        if (!bOcclusionBoxBufferWarned)
            Log::Warning(Log::kRendering, "The occlusion box buffer could not be created: no object is tested");
        bOcclusionBoxBufferWarned = true;
        return 0;
    }
    GFXVertexBuffer* buffer = pOcclusionBoxBuffer;
    const int8_t positionAt = buffer->GetOffset(GFXVertexBuffer::kPosition);
    if (positionAt < 0) return 0;
    const uint32_t stride = buffer->GetStride();
    const bool fixedPoint = buffer->UsesFixedPoint();

    SetupViewport();
    SetupRS_Matrices();
    context->modelMatrix = Matrix44();  // the boxes are written in world space
    context->SetFillMode(C::kFillSolid);
    context->SetPolygonOffsetEnable(false);
    context->SetCullEnable(false);
    context->SetDepthWriteEnable(false);
    context->SetDepthFunc(C::kCompareLessEqual);
    context->SetBlendEnable(false);
    context->SetAlphaTestEnable(false);
    context->SetFogEnable(false);
    context->SetLightingEnable(false);
    context->SetColorMaterialEnable(false);
    const uint32_t units = GetStageCount() < C::kMaxStages ? GetStageCount() : C::kMaxStages;
    for (uint32_t s = 0; s < units; ++s) context->SetStageTexture(s, 0, true, false);
    context->vertexProgram = 0;
    context->fragmentProgram = 0;
    context->ClearStreams();
    if (buffer->GetDeviceHandle())
        context->SetStreamBuffer(C::kStreamPosition, buffer->GetDeviceHandle(), stride, uint32_t(positionAt));
    else
        context->SetStreamPointer(C::kStreamPosition, buffer->GetSystemData(), stride, uint32_t(positionAt));

    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = count - done < kOcclusionBoxesPerLock ? count - done : kOcclusionBoxesPerLock;
        if (!buffer->Lock(GFXVertexBuffer::kLockWrite, 0, n * kStripLength, GFXVertexBuffer::kLockOptionDiscard))
            break;
        uint8_t* vertex = buffer->GetLockedData() + positionAt;
        for (uint32_t b = 0; b < n; ++b) {
            const Box& box = boxes[done + b];
            const float x[2] = {box.vMin.x, box.vMax.x}, y[2] = {box.vMin.y, box.vMax.y},
                        z[2] = {box.vMin.z, box.vMax.z};
            // Coordinate by coordinate: a store of the three at once would be
            // read back wider than written and stall the copy.
            for (uint32_t v = 0; v < kStripLength; ++v, vertex += stride) {
                const uint32_t c = kStripCorners[v];
                GFXVertexBuffer::PutCoordinate(vertex, x[c & 1], fixedPoint);
                GFXVertexBuffer::PutCoordinate(vertex + 4, y[c >> 1 & 1], fixedPoint);
                GFXVertexBuffer::PutCoordinate(vertex + 8, z[c >> 2], fixedPoint);
            }
        }
        buffer->Unlock();
        context->ApplyChanges();
        context->DrawPrimitiveRunsInQueries(GL_TRIANGLE_STRIP, 0, kStripLength, queries + done, n);
        done += n;
    }
    context->ClearStreams();
    return done;
}

}  // namespace EngineCore
}  // namespace Tarvex
