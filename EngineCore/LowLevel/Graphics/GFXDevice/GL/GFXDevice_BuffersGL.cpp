// OpenGL bodies of the device's buffer objects and occlusion queries.
//
// Every body tests the entries it calls: an extension group the driver lacks
// leaves its entries null, and a body then refuses instead of calling them.
#include <algorithm>
#include <cstdint>

#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace Tarvex {
namespace EngineCore {

namespace {

bool HaveBufferEntries() {
    return glDriver.glGenBuffersARB && glDriver.glBindBufferARB && glDriver.glBufferDataARB &&
           glDriver.glBufferSubDataARB && glDriver.glDeleteBuffersARB &&
           glDriver.glGetBufferParameterivARB;
}

bool HaveQueryEntries() {
    return glDriver.glGenQueriesARB && glDriver.glDeleteQueriesARB && glDriver.glBeginQueryARB &&
           glDriver.glEndQueryARB && glDriver.glGetQueryObjectuivARB;
}

}  // namespace

// ---------------------------------------------------------------- buffers

bool GFXDevice::CreateHardwareBuffer_GL(uint32_t target, std::vector<uint32_t>& names,
                                        uint32_t& name, uint32_t byteSize, uint8_t usage) {
    name = 0;
    // Dynamic buffers stay in system memory: they change every frame.
    if (!caps.vertexBufferObjects || usage != 0 || !HaveBufferEntries()) return false;
    GLuint made = 0;
    glDriver.glGenBuffersARB(1, &made);
    if (made == 0) return false;
    glDriver.glBindBufferARB(target, made);
    glDriver.glBufferDataARB(target, GLsizeiptrARB(byteSize), nullptr, GL_STATIC_DRAW_ARB);
    glDriver.glBindBufferARB(target, 0);
    name = made;
    names.push_back(made);
    return true;
}

bool GFXDevice::UpdateHardwareBuffer_GL(uint32_t target, uint32_t name, uint32_t offset,
                                        uint32_t size, const void* data, bool discard) {
    if (name == 0 || !data || !HaveBufferEntries()) return false;
    glDriver.glBindBufferARB(target, name);
    if (discard) {
        // Re-allocating at the same size and usage drops the old contents, so the
        // driver need not wait for draws that still read them.
        GLint bytes = 0, bufferUsage = GL_STATIC_DRAW_ARB;
        glDriver.glGetBufferParameterivARB(target, GL_BUFFER_SIZE_ARB, &bytes);
        glDriver.glGetBufferParameterivARB(target, GL_BUFFER_USAGE_ARB, &bufferUsage);
        glDriver.glBufferDataARB(target, GLsizeiptrARB(bytes), nullptr, GLenum(bufferUsage));
    }
    glDriver.glBufferSubDataARB(target, GLintptrARB(offset), GLsizeiptrARB(size), data);
    glDriver.glBindBufferARB(target, 0);
    return true;
}

void GFXDevice::DestroyHardwareBuffer_GL(std::vector<uint32_t>& names, uint32_t name) {
    if (name == 0 || !glDriver.glDeleteBuffersARB) return;
    const GLuint n = name;
    glDriver.glDeleteBuffersARB(1, &n);
    auto it = std::find(names.begin(), names.end(), name);
    if (it != names.end()) names.erase(it);
}

// ---------------------------------------------------------------- occlusion queries

bool GFXDevice::CreateOcclusionQuery_GL(uint32_t& query) {
    if (!HaveQueryEntries()) return false;
    GLuint made = 0;
    glDriver.glGenQueriesARB(1, &made);
    query = made;
    return made != 0;
}

void GFXDevice::DestroyOcclusionQuery_GL(uint32_t query) {
    if (query == 0 || !glDriver.glDeleteQueriesARB) return;
    const GLuint n = query;
    glDriver.glDeleteQueriesARB(1, &n);
}

bool GFXDevice::BeginOcclusionQuery_GL(uint32_t query) {
    if (query == 0 || !glDriver.glBeginQueryARB) return false;
    glDriver.glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
    return true;
}

void GFXDevice::EndOcclusionQuery_GL(uint32_t) {
    if (glDriver.glEndQueryARB) glDriver.glEndQueryARB(GL_SAMPLES_PASSED_ARB);
}

bool GFXDevice::CheckOcclusionQuery_GL(uint32_t query, uint32_t& sampleCount) {
    if (query == 0 || !glDriver.glGetQueryObjectuivARB) return false;
    GLuint available = 0;
    glDriver.glGetQueryObjectuivARB(query, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
    if (!available) return false;
    GLuint count = 0;
    glDriver.glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &count);
    sampleCount = count;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
