// The OpenGL body of the final call of every draw: the pending state goes to
// OpenGL, then the bound index source, or a vertex range, is drawn.
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Sends the current context's pending state to OpenGL, then issues one draw from the device's
// inputs: indexed when an index source is bound, otherwise a range of vertices. Without a current
// context or a vertex source the call ends silently. An unsupported primitive type, a bad index
// size or a range past the vertex source is logged and the draw dropped.
constexpr uint32_t kUnknownIndex = 0xFFFFFFFFu;

bool PrimitiveMode(uint32_t type, GLenum& mode) {
    // The primitive type is the index into this table, so its order must follow the numbering of
    // the types: 1 gives a triangle strip, 5 gives quads. For 6 and above mode is left untouched.
    static const GLenum kModes[6] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                                     GL_LINES,     GL_LINE_STRIP,     GL_QUADS};
    if (type >= 6) return false;
    mode = kModes[type];
    return true;
}

}  // namespace

void GFXDevice::DrawPrimitives_GL() {
    GFXDeviceContext* context = GFXDeviceContext::GetCurrent();
    if (!context) return;
    // Runs before the vertex source is tested, so pending state is applied even when nothing gets
    // drawn.
    context->ApplyChanges();
    if (!inputs.vertexSource) return;
    GLenum mode = 0;
    if (!PrimitiveMode(inputs.primitiveType, mode)) {
        Log::Warning(Log::kRendering, "Unsupported Primitive Type");
        return;
    }
    // System copies are read as client arrays: a draw reaching past the
    // vertex source would read past its memory.
    const uint32_t vertexCount = inputs.vertexSource->GetVertexCount();
    if (inputs.indexSource) {
        const uint8_t size = inputs.indexSource->GetIndexSize();
        if (size != 2 && size != 4) {
            Log::Warning(Log::kRendering, "Bad Index Size");
            return;
        }
        const uint32_t maxIndex = inputs.indexSource->GetMaxIndex();
        // With 100 vertices a highest index of 99 passes and 100 is refused. The unknown marker is
        // excluded first, as it would otherwise compare as a huge index and drop the draw.
        if (maxIndex != kUnknownIndex && maxIndex >= vertexCount) {
            Log::WarningF(Log::kRendering, "Draw skipped: index %u past the %u vertices of its source", maxIndex,
                          vertexCount);
            return;
        }
        const GLenum type = size == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
        const uint32_t count = inputs.indexSource->GetDrawCount();
        if (inputs.indexSource->GetDeviceHandle())
            context->DrawIndexedPrimitiveBuffer(mode, 0, count, type, inputs.indexSource->GetDeviceHandle(),
                                                inputs.indexSource->GetMinIndex(), maxIndex);
        else
            context->DrawIndexedPrimitivePointer(mode, 0, count, type, inputs.indexSource->GetSystemData(),
                                                 inputs.indexSource->GetMinIndex(), maxIndex);
        return;
    }
    uint32_t first = 0, end = inputs.vertexSource->GetUsedVertexCount();
    static const uint32_t kBatchOrder[5] = {kBatch2D, kBatchParticle, kBatchTrail, kBatchGrass, kBatchCurve};
    // The first active batch in this order supplies the range and the rest are ignored. bSfxMode
    // selects the 2D batch even when it is not active.
    for (uint32_t batch : kBatchOrder) {
        const bool on = aBatches[batch].active || (batch == kBatch2D && bSfxMode);
        if (!on) continue;
        first = aBatches[batch].first;
        end = aBatches[batch].end;
        break;
    }
    // The end is exclusive: first 10 and end 40 draw 30 vertices. An empty range passes this test
    // and is skipped below without a warning.
    if (end < first || end > vertexCount) {
        Log::WarningF(Log::kRendering, "Draw skipped: vertices %u to %u past the %u of their source", first, end,
                      vertexCount);
        return;
    }
    if (end > first) context->DrawPrimitive(mode, first, end - first);
}

}  // namespace EngineCore
}  // namespace Tarvex
