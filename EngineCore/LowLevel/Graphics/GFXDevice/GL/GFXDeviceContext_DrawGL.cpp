// The OpenGL back end of draw submission: every draw binds the context's vertex
// streams and programs, makes one OpenGL draw call and unbinds both, so no array,
// buffer or program binding survives a draw.
#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceContext.h"

namespace Tarvex {
namespace EngineCore {

namespace {

inline bool HasMultitexture(const GFXDevice* device) {
    return device && device->GetCaps().multitexture && glDriver.glClientActiveTextureARB;
}

inline const void* AtOffset(const void* base, uintptr_t offset) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + offset);
}

void UploadParams(GLenum target, uint32_t& first, uint32_t& end, const Vector4* params) {
    const GFXDeviceDriverGL& gl = glDriver;
    if (gl.glProgramLocalParameters4fvEXT) {
        if (first != GFXDeviceContext::kNoParam && first < end)
            gl.glProgramLocalParameters4fvEXT(target, first, GLsizei(end - first), &params[first].x);
    } else {
        for (uint32_t k = first; k < end; ++k) gl.glProgramLocalParameter4fvARB(target, k, &params[k].x);
    }
    first = GFXDeviceContext::kNoParam;
    end = 0;
}

}  // namespace

uint32_t GFXDeviceContext::TexCoordStreamForUnit(uint32_t unit) const {
    const bool lightMap = StreamPresent(kStreamLightMap);
    if (unit == 0 && lightMap) return kStreamLightMap;
    // The second set goes to the unit after the first set's.
    const uint32_t secondSetUnit = lightMap ? 2 : 1;
    if (unit == secondSetUnit && StreamPresent(kStreamTexCoord1)) return kStreamTexCoord1;
    return kStreamTexCoord0;
}

const void* GFXDeviceContext::BindStream_GL(uint32_t stream) {
    const GFXDeviceDriverGL& gl = glDriver;
    if (streamBuffer[stream]) {
        gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, streamBuffer[stream]);
        return reinterpret_cast<const void*>(uintptr_t(streamOffset[stream]));
    }
    if (gl.glBindBufferARB) gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    return AtOffset(streamPointer[stream], streamOffset[stream]);
}

void GFXDeviceContext::SetupStreams_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    if (StreamPresent(kStreamWeights)) {
        const void* at = BindStream_GL(kStreamWeights);
        gl.glVertexAttribPointerARB(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(streamStride[kStreamWeights]), at);
        gl.glEnableVertexAttribArrayARB(1);
    }
    if (StreamPresent(kStreamNormal)) {
        const void* at = BindStream_GL(kStreamNormal);
        gl.glNormalPointer(GL_FLOAT, GLsizei(streamStride[kStreamNormal]), at);
        gl.glEnableClientState(GL_NORMAL_ARRAY);
    }
    if (StreamPresent(kStreamTangent)) {
        const void* at = BindStream_GL(kStreamTangent);
        gl.glVertexAttribPointerARB(6, 4, GL_FLOAT, GL_FALSE, GLsizei(streamStride[kStreamTangent]), at);
        gl.glEnableVertexAttribArrayARB(6);
    }
    if (HasMultitexture(device)) {
        const uint32_t units = TextureUnitCount();
        if (units != 0 && stages[0].texture != 0) {
            for (uint32_t u = 0;; ++u) {
                gl.glClientActiveTextureARB(GL_TEXTURE0 + u);
                const uint32_t stream = TexCoordStreamForUnit(u);
                if (StreamPresent(stream)) {
                    const void* at = BindStream_GL(stream);
                    gl.glTexCoordPointer(2, GL_FLOAT, GLsizei(streamStride[stream]), at);
                    gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                }
                if (u + 1 >= units || stages[u + 1].texture == 0) break;
            }
        }
    } else if (StreamPresent(kStreamTexCoord0)) {
        const void* at = BindStream_GL(kStreamTexCoord0);
        gl.glTexCoordPointer(2, GL_FLOAT, GLsizei(streamStride[kStreamTexCoord0]), at);
        gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (StreamPresent(kStreamIndices)) {
        const void* at = BindStream_GL(kStreamIndices);
        gl.glVertexAttribPointerARB(5, 4, GL_UNSIGNED_BYTE, GL_FALSE, GLsizei(streamStride[kStreamIndices]), at);
        gl.glEnableVertexAttribArrayARB(5);
    }
    if (StreamPresent(kStreamColor)) {
        const void* at = BindStream_GL(kStreamColor);
        gl.glColorPointer(4, GL_UNSIGNED_BYTE, GLsizei(streamStride[kStreamColor]), at);
        gl.glEnableClientState(GL_COLOR_ARRAY);
    }
    if (StreamPresent(kStreamPosition)) {
        const void* at = BindStream_GL(kStreamPosition);
        gl.glVertexPointer(3, GL_FLOAT, GLsizei(streamStride[kStreamPosition]), at);
        gl.glEnableClientState(GL_VERTEX_ARRAY);
    }
}

void GFXDeviceContext::CloseStreams_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    if (StreamPresent(kStreamWeights)) gl.glDisableVertexAttribArrayARB(1);
    if (StreamPresent(kStreamNormal)) gl.glDisableClientState(GL_NORMAL_ARRAY);
    if (StreamPresent(kStreamTangent)) gl.glDisableVertexAttribArrayARB(6);
    if (HasMultitexture(device)) {
        const uint32_t units = TextureUnitCount();
        if (units != 0 && stages[0].texture != 0) {
            for (uint32_t u = 0;; ++u) {
                gl.glClientActiveTextureARB(GL_TEXTURE0 + u);
                gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                if (u + 1 >= units || stages[u + 1].texture == 0) break;
            }
        }
    } else {
        gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (StreamPresent(kStreamIndices)) gl.glDisableVertexAttribArrayARB(5);
    if (StreamPresent(kStreamColor)) gl.glDisableClientState(GL_COLOR_ARRAY);
    if (gl.glBindBufferARB) gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    if (StreamPresent(kStreamPosition)) gl.glDisableClientState(GL_VERTEX_ARRAY);
}

void GFXDeviceContext::SetupShaders_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    if (!gl.glBindProgramARB) return;
    if (vertexProgram != 0) {
        gl.glEnable(GL_VERTEX_PROGRAM_ARB);
        gl.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, vertexProgram);
        UploadParams(GL_VERTEX_PROGRAM_ARB, vertexParamFirst, vertexParamEnd, vertexParams);
    }
    if (fragmentProgram != 0) {
        gl.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        gl.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, fragmentProgram);
        UploadParams(GL_FRAGMENT_PROGRAM_ARB, fragmentParamFirst, fragmentParamEnd, fragmentParams);
    }
}

void GFXDeviceContext::CloseShaders_GL() {
    const GFXDeviceDriverGL& gl = glDriver;
    if (!gl.glBindProgramARB) return;
    if (fragmentProgram != 0) {
        gl.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
        gl.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    }
    if (vertexProgram != 0) {
        gl.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
        gl.glDisable(GL_VERTEX_PROGRAM_ARB);
    }
}

void GFXDeviceContext::DrawPrimitive_GL(uint32_t mode, uint32_t first, uint32_t count) {
    SetupStreams_GL();
    // Fixed function (most draws) binds no program: nothing to set up or close.
    const bool programs = (vertexProgram | fragmentProgram) != 0;
    if (programs) SetupShaders_GL();
    glDriver.glDrawArrays(mode, GLint(first), GLsizei(count));
    if (programs) CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawPrimitiveRunsInQueries_GL(uint32_t mode, uint32_t first, uint32_t runLength,
                                                     const uint32_t* queries, uint32_t count) {
    const GFXDeviceDriverGL& gl = glDriver;
    SetupStreams_GL();
    SetupShaders_GL();
    for (uint32_t i = 0; i < count; ++i) {
        gl.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries[i]);
        gl.glDrawArrays(mode, GLint(first + i * runLength), GLsizei(runLength));
        gl.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    }
    CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawElements_GL(uint32_t mode, uint32_t count, uint32_t indexType, const void* address,
                                       uint32_t minIndex, uint32_t maxIndex) {
    const GFXDeviceDriverGL& gl = glDriver;
    const GFXDevice::Caps* caps = device ? &device->GetCaps() : nullptr;
    // The ranged draw lets the driver transfer only the vertices in range.
    const bool ranged = indexType == GL_UNSIGNED_SHORT && caps && caps->rangeElements &&
                        gl.glDrawRangeElementsEXT && count <= uint32_t(caps->maxElementsIndices) &&
                        maxIndex != 0xFFFFFFFFu && maxIndex - minIndex <= uint32_t(caps->maxElementsVertices);
    if (ranged)
        gl.glDrawRangeElementsEXT(mode, minIndex, maxIndex, GLsizei(count), GL_UNSIGNED_SHORT, address);
    else
        gl.glDrawElements(mode, GLsizei(count), indexType, address);
}

void GFXDeviceContext::DrawIndexedPrimitivePointer_GL(uint32_t mode, uint32_t offset, uint32_t count,
                                                      uint32_t indexType, const void* indices, uint32_t minIndex,
                                                      uint32_t maxIndex) {
    SetupStreams_GL();
    SetupShaders_GL();
    DrawElements_GL(mode, count, indexType, AtOffset(indices, offset), minIndex, maxIndex);
    CloseShaders_GL();
    CloseStreams_GL();
}

void GFXDeviceContext::DrawIndexedPrimitiveBuffer_GL(uint32_t mode, uint32_t offset, uint32_t count,
                                                     uint32_t indexType, uint32_t indexBuffer, uint32_t minIndex,
                                                     uint32_t maxIndex) {
    const GFXDeviceDriverGL& gl = glDriver;
    SetupStreams_GL();
    SetupShaders_GL();
    gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, indexBuffer);
    DrawElements_GL(mode, count, indexType, reinterpret_cast<const void*>(uintptr_t(offset)), minIndex, maxIndex);
    gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    CloseShaders_GL();
    CloseStreams_GL();
}

}  // namespace EngineCore
}  // namespace Tarvex
