// GFXDeviceDriverGL: the table of OpenGL entry points through which the engine
// makes every OpenGL call (`glDriver`), and the functions that fill it.
//
// Promises:
// - Entries are looked up by name through the platform GL layer (or a lookup the
//   caller gives), with a context current. The core entries (OpenGL 1.1) are
//   always filled; each extension group is filled only when the driver's
//   extension string names its extension, and stays null otherwise. Code that
//   uses an optional entry tests it for null first.
// - Extension names match whole space-separated words of GL_EXTENSIONS: asking
//   for GL_ARB_shadow never finds GL_ARB_shadow_ambient. A null extension string
//   means no extensions.
// - The table is the test seam: tests install entries of their own (a recording
//   table) and the device cannot tell.
// Threads: main thread only; filled while the window's context is current, read
// without locks afterwards.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

// The 81 core entries, always filled.
#define TVX_GL_CORE_ENTRIES(X)                                                                     \
    X(glAlphaFunc) X(glArrayElement) X(glBegin) X(glBindTexture) X(glBlendFunc) X(glClear)          \
    X(glClearColor) X(glClearDepth) X(glClearStencil) X(glColor4f) X(glColor4ub) X(glColorMask)      \
    X(glColorMaterial) X(glColorPointer) X(glCopyTexSubImage2D) X(glCopyTexImage2D) X(glCullFace)    \
    X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDisable) X(glDisableClientState)           \
    X(glDrawArrays) X(glDrawBuffer) X(glDrawElements) X(glEnable) X(glEnableClientState) X(glEnd)    \
    X(glFinish) X(glFlush) X(glFogf) X(glFogfv) X(glGenTextures) X(glGetBooleanv) X(glGetError)      \
    X(glGetFloatv) X(glGetIntegerv) X(glGetTexLevelParameteriv) X(glGetTexLevelParameterfv)          \
    X(glGetString) X(glHint) X(glIsEnabled) X(glLightf) X(glLightfv) X(glLightModelfv)               \
    X(glLightModeli) X(glLineWidth) X(glLoadIdentity) X(glLoadMatrixf) X(glMaterialfv)               \
    X(glMateriali) X(glMultMatrixf) X(glMatrixMode) X(glNormalPointer) X(glOrtho) X(glPixelStorei)   \
    X(glPointSize) X(glPolygonMode) X(glPolygonOffset) X(glPopAttrib) X(glPopMatrix) X(glPushAttrib) \
    X(glPushMatrix) X(glReadBuffer) X(glReadPixels) X(glStencilMask) X(glShadeModel)                 \
    X(glTexCoordPointer) X(glTexEnvf) X(glTexEnvfv) X(glTexEnvi) X(glTexEnviv) X(glTexGenfv)         \
    X(glTexGeni) X(glTexImage2D) X(glTexParameterfv) X(glTexParameteri) X(glTexSubImage2D)           \
    X(glVertex3f) X(glVertexPointer) X(glViewport)

// Extension groups: X(entry, pointer type).
#define TVX_GL_MULTITEXTURE_ENTRIES(X)                      \
    X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC)        \
    X(glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC)
#define TVX_GL_BUFFER_OBJECT_ENTRIES(X)                          \
    X(glBindBufferARB, PFNGLBINDBUFFERARBPROC)                   \
    X(glBufferDataARB, PFNGLBUFFERDATAARBPROC)                   \
    X(glBufferSubDataARB, PFNGLBUFFERSUBDATAARBPROC)             \
    X(glDeleteBuffersARB, PFNGLDELETEBUFFERSARBPROC)             \
    X(glGenBuffersARB, PFNGLGENBUFFERSARBPROC)                   \
    X(glGetBufferSubDataARB, PFNGLGETBUFFERSUBDATAARBPROC)       \
    X(glIsBufferARB, PFNGLISBUFFERARBPROC)                       \
    X(glMapBufferARB, PFNGLMAPBUFFERARBPROC)                     \
    X(glUnmapBufferARB, PFNGLUNMAPBUFFERARBPROC)                 \
    X(glGetBufferParameterivARB, PFNGLGETBUFFERPARAMETERIVARBPROC)
#define TVX_GL_PROGRAM_ENTRIES(X)                                          \
    X(glBindProgramARB, PFNGLBINDPROGRAMARBPROC)                           \
    X(glDeleteProgramsARB, PFNGLDELETEPROGRAMSARBPROC)                     \
    X(glDisableVertexAttribArrayARB, PFNGLDISABLEVERTEXATTRIBARRAYARBPROC) \
    X(glEnableVertexAttribArrayARB, PFNGLENABLEVERTEXATTRIBARRAYARBPROC)   \
    X(glGenProgramsARB, PFNGLGENPROGRAMSARBPROC)                           \
    X(glGetProgramivARB, PFNGLGETPROGRAMIVARBPROC)                         \
    X(glProgramLocalParameter4fvARB, PFNGLPROGRAMLOCALPARAMETER4FVARBPROC) \
    X(glProgramStringARB, PFNGLPROGRAMSTRINGARBPROC)                       \
    X(glVertexAttribPointerARB, PFNGLVERTEXATTRIBPOINTERARBPROC)
#define TVX_GL_COMPRESSION_ENTRIES(X) X(glCompressedTexImage2DARB, PFNGLCOMPRESSEDTEXIMAGE2DARBPROC)
#define TVX_GL_FRAMEBUFFER_ENTRIES(X)                                    \
    X(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC)                 \
    X(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC)               \
    X(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC)           \
    X(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC)         \
    X(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)   \
    X(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)       \
    X(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC) \
    X(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC)                 \
    X(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC)               \
    X(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC)
#define TVX_GL_RANGE_DRAW_ENTRIES(X) X(glDrawRangeElementsEXT, PFNGLDRAWRANGEELEMENTSEXTPROC)
#define TVX_GL_OCCLUSION_QUERY_ENTRIES(X)                        \
    X(glGenQueriesARB, PFNGLGENQUERIESARBPROC)                   \
    X(glDeleteQueriesARB, PFNGLDELETEQUERIESARBPROC)             \
    X(glIsQueryARB, PFNGLISQUERYARBPROC)                         \
    X(glBeginQueryARB, PFNGLBEGINQUERYARBPROC)                   \
    X(glEndQueryARB, PFNGLENDQUERYARBPROC)                       \
    X(glGetQueryivARB, PFNGLGETQUERYIVARBPROC)                   \
    X(glGetQueryObjectivARB, PFNGLGETQUERYOBJECTIVARBPROC)       \
    X(glGetQueryObjectuivARB, PFNGLGETQUERYOBJECTUIVARBPROC)
#define TVX_GL_PROGRAM_PARAMETERS_ENTRIES(X)                               \
    X(glProgramEnvParameters4fvEXT, PFNGLPROGRAMENVPARAMETERS4FVEXTPROC)   \
    X(glProgramLocalParameters4fvEXT, PFNGLPROGRAMLOCALPARAMETERS4FVEXTPROC)

// Every extension group: X(group's extension name, binding logged, group list).
#define TVX_GL_EXTENSION_GROUPS(X)                                           \
    X("GL_ARB_multitexture", true, TVX_GL_MULTITEXTURE_ENTRIES)             \
    X("GL_ARB_vertex_buffer_object", true, TVX_GL_BUFFER_OBJECT_ENTRIES)    \
    X("GL_ARB_vertex_program", true, TVX_GL_PROGRAM_ENTRIES)                \
    X("GL_ARB_texture_compression", true, TVX_GL_COMPRESSION_ENTRIES)       \
    X("GL_EXT_framebuffer_object", true, TVX_GL_FRAMEBUFFER_ENTRIES)        \
    X("GL_EXT_draw_range_elements", true, TVX_GL_RANGE_DRAW_ENTRIES)        \
    X("GL_ARB_occlusion_query", false, TVX_GL_OCCLUSION_QUERY_ENTRIES)      \
    X("GL_EXT_gpu_program_parameters", false, TVX_GL_PROGRAM_PARAMETERS_ENTRIES)

namespace Tarvex {
namespace EngineCore {

struct GFXDeviceDriverGL {
#define TVX_GL_CORE_FIELD(name) decltype(&::name) name;
#define TVX_GL_EXT_FIELD(name, type) type name;
#define TVX_GL_GROUP_FIELDS(ext, logged, list) list(TVX_GL_EXT_FIELD)
    TVX_GL_CORE_ENTRIES(TVX_GL_CORE_FIELD)
    TVX_GL_EXTENSION_GROUPS(TVX_GL_GROUP_FIELDS)
#undef TVX_GL_GROUP_FIELDS
#undef TVX_GL_EXT_FIELD
#undef TVX_GL_CORE_FIELD
};

// The one table of the process.
extern GFXDeviceDriverGL glDriver;

// Looks an entry point up by name; null when the driver has none.
using GLProcLookup = void* (*)(const char* name);

// Clears the core entries and fills them through `lookup` (the platform GL layer
// when null). False, after a warning naming each one, when an entry is missing.
bool GFXDeviceDriverGL_InitCore(bool unused, GLProcLookup lookup = nullptr);
// Clears the extension entries and fills the groups whose extension the driver
// names, logging each bound group. Needs the core table (it reads the extension
// string through glGetString); true.
bool GFXDeviceDriverGL_InitExtensions(bool unused, GLProcLookup lookup = nullptr);

// Whether `name` is a whole word of `extensions` (null for either: false). No log.
bool GLExtensionListContains(const char* extensions, const char* name);
// Whether the current driver names the extension; logs "GL Extension Found : %s"
// or the warning "GL Extension Not Found : %s".
bool QueryGLExtension(const char* name);
// No window-system extensions exist here: logs the miss and answers false.
bool QueryWGLExtension(const char* name, void* unused);

// Reads glGetError; logs "OpenGL error : %#.8x" under rendering when it is not 0.
void glRealCheckError();

}  // namespace EngineCore
}  // namespace Tarvex
