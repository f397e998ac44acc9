/*
 * Fills a GFXDevice::Caps from the current GL driver: it identifies vendor and version, sets
 * feature flags for the chosen rendering path, clears those the extension list doesn't back, then
 * reads and logs numeric limits. The struct is the only state shared between the steps, and each
 * step relies on what the earlier ones stored. The order is therefore fixed: vendor and version
 * first, then path flags, extensions and limits. After the path flags are set, later steps only
 * turn features off, apart from the limits they fill in. Software renderers normally take a
 * reduced path that skips the extension test.
 */
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceCapsGL.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDeviceDriverGL.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr const char* kDashLine = "--------------------------------------------";

struct VendorName {
    const char* substring;
    // Ends up in Caps::vendor, which SetPathFlags compares to single out ATI and S3 drivers.
    int32_t code;
};
// The first match wins, in this order. Mesa's software rasterisers (llvmpipe,
// softpipe) report "Mesa/X.org" as their vendor on Debian.
constexpr VendorName kVendors[] = {
    {"Apple", GFXDevice::kVendorApple},         {"ATI", GFXDevice::kVendorATI},
    {"Mesa/X.org", GFXDevice::kVendorSoftware}, {"Intel", GFXDevice::kVendorIntel},
    {"Matrox", GFXDevice::kVendorMatrox},       {"Microsoft", GFXDevice::kVendorMicrosoft},
    {"NVIDIA", GFXDevice::kVendorNVIDIA},       {"S3", GFXDevice::kVendorS3},
    {"SiS", GFXDevice::kVendorSiS},
};

// Matches anywhere in the string and is case-sensitive, which matters for the table order: "NVIDIA
// Corporation" contains "ati" in lower case, so a case-insensitive search would stop at the
// earlier ATI row. A null or unlisted vendor gives kVendorUnknown, which counts as hardware later
// on.
int32_t VendorCode(const char* vendor) {
    if (!vendor) return GFXDevice::kVendorUnknown;
    for (const VendorName& v : kVendors)
        if (std::strstr(vendor, v.substring)) return v.code;
    return GFXDevice::kVendorUnknown;
}

// Maps a GL_VERSION string to major * 10 + minor, ignoring whatever follows the first three
// characters: "2.1.2 NVIDIA" gives 21. The argument must not be null; GFXDeviceGL_DetectCaps
// returns before this call when the driver gives no version.
int32_t VersionNumber(const char* version) {
    struct Known {
        const char* prefix;
        int32_t number;
    };
    // Each prefix must be exactly three characters long, because the comparison below looks at
    // three characters.
    static constexpr Known kKnown[] = {{"1.1", 11}, {"1.2", 12}, {"1.3", 13}, {"1.4", 14}, {"1.5", 15},
                                       {"2.0", 20}, {"2.1", 21}, {"3.0", 30}, {"3.1", 31}};
    for (const Known& k : kKnown)
        if (std::strncmp(version, k.prefix, 3) == 0) return k.number;
    // Anything not in the table counts as 3.2 or newer, so "3.3" and "4.6" both yield 32. An
    // unlisted old version would land here as well, which is why the caller turns away "1.0"
    // beforehand.
    return 32;
}

const char* GetString(GLenum name) {
    return reinterpret_cast<const char*>(glDriver.glGetString(name));
}

// Copies at most 63 characters and leaves the last byte zero, so the field is always terminated
// even when a long driver string is cut. Null text leaves an empty string, which makes the field
// fit to pass to "%s".
void CopyName(char (&field)[64], const char* text) {
    std::memset(field, 0, sizeof(field));
    if (text) std::strncpy(field, text, sizeof(field) - 1);
}

// Only the exact value "1" counts; an unset variable, "true" or "01" leaves the reduced path in
// place.
bool FullPathForced() {
    const char* value = std::getenv("TVQ_GL_FULL_PATH");
    return value && std::strcmp(value, "1") == 0;
}

// Tests one extension row: the names in order until one is found; logs each.
class ExtensionProbe {
public:
    // Keeps the pointer without copying, so the extension string must outlive the probe.
    explicit ExtensionProbe(const char* list) : extensions(list) {}
    // The names in a row are alternatives for one feature. The search stops at the first hit, so
    // later names are neither tested nor logged, while each miss before it is logged even if the
    // row succeeds.
    bool Any(std::initializer_list<const char*> names) const {
        for (const char* name : names) {
            if (GLExtensionListContains(extensions, name)) {
                Log::MessageF(Log::kDebug, "GL Extension Found : %s", name);
                return true;
            }
            // The driver's to offer: the user can do nothing about it.
            Log::FileOnlyWarningF(Log::kDebug, "GL Extension Not Found : %s", name);
        }
        return false;
    }

private:
    const char* extensions;
};

// Only ever clears flags, so a feature that SetPathFlags withheld, for example in failsafe mode,
// stays off even if the driver lists its extension. SetPathFlags must run first, since it assigns
// the flags outright and would overwrite these results.
void TestExtensions(GFXDevice::Caps& c, const char* extensions) {
    const ExtensionProbe probe(extensions);
    Log::Message(Log::kDebug, kDashLine);
    Log::Message(Log::kDebug, "GL Extensions :");
    Log::Message(Log::kDebug, kDashLine);
    if (!probe.Any({"GL_ARB_multitexture"})) c.multitexture = false;
    if (!probe.Any({"GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine"})) c.textureEnvCombine = false;
    if (!probe.Any({"GL_ARB_texture_env_add", "GL_EXT_texture_env_add"})) c.textureEnvAdd = false;
    if (!probe.Any({"GL_EXT_draw_range_elements"})) c.rangeElements = false;
    if (!probe.Any({"GL_EXT_texture_edge_clamp", "GL_SGIS_texture_edge_clamp"})) c.edgeClamp = false;
    // Mipmapping is tied to border clamping here: without either border clamp extension both
    // features go off.
    if (!probe.Any({"GL_ARB_texture_border_clamp", "GL_SGIS_texture_border_clamp"})) {
        c.borderClamp = false;
        c.mipmapping = false;
    }
    if (!probe.Any({"GL_ARB_texture_mirrored_repeat", "GL_IBM_texture_mirrored_repeat"})) c.mirroredRepeat = false;
    // Texture compression needs both this general extension and the S3TC formats in the next row;
    // missing either one clears the same flag.
    if (!probe.Any({"GL_ARB_texture_compression"})) c.textureCompression = false;
    if (!probe.Any({"GL_EXT_texture_compression_s3tc"})) c.textureCompression = false;
    if (!probe.Any({"GL_ARB_texture_cube_map", "GL_EXT_texture_cube_map"})) c.cubeMaps = false;
    if (!probe.Any({"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle", "GL_NV_texture_rectangle"}))
        c.rectangleTextures = false;
    if (!probe.Any({"GL_EXT_texture_lod_bias"})) c.textureLodBias = false;
    if (!probe.Any({"GL_ARB_pixel_buffer_object", "GL_EXT_pixel_buffer_object"})) c.pixelBufferObjects = false;
    if (!probe.Any({"GL_ARB_vertex_buffer_object"})) c.vertexBufferObjects = false;
    if (!probe.Any({"GL_ARB_vertex_program"})) c.vertexPrograms = false;
    if (!probe.Any({"GL_ARB_fragment_program"})) c.fragmentPrograms = false;
    if (!probe.Any({"GL_EXT_gpu_program_parameters"})) c.gpuProgramParameters = false;
    if (!probe.Any({"GL_ARB_depth_texture"})) c.depthTextures = false;
    if (!probe.Any({"GL_ARB_shadow"})) c.shadowCompare = false;
    if (!probe.Any({"GL_ARB_fragment_program_shadow"})) c.fragmentProgramShadow = false;
    if (!probe.Any({"GL_SGIS_generate_mipmap"})) c.generateMipmap = false;
    if (!probe.Any({"GL_EXT_framebuffer_object"})) c.framebufferObjects = false;
    // No flag depends on this row. The call is made for its log entry alone, as are the other bare
    // probe calls below.
    probe.Any({"GL_EXT_framebuffer_blit"});
    if (!probe.Any({"GL_EXT_texture_filter_anisotropic"})) c.anisotropicFiltering = false;
    if (!probe.Any({"GL_ARB_occlusion_query"})) c.occlusionQueries = false;
    if (!probe.Any({"GL_ARB_draw_buffers"})) c.drawBuffers = false;
    if (!probe.Any({"GL_ARB_multisample"})) c.multisample = false;
    if (!probe.Any({"GL_APPLE_pixel_buffer"})) c.pixelBuffers = false;
    probe.Any({"GL_EXT_bgra"});
    probe.Any({"GL_ARB_texture_float"});
    if (!probe.Any({"GL_ARB_texture_env_crossbar"})) c.textureEnvCrossbar = false;
    probe.Any({"GL_ATI_meminfo"});
    probe.Any({"GL_AMD_performance_monitor"});
    Log::Message(Log::kDebug, kDashLine);
}

// Sets the starting flags from c.vendor and c.glVersion, so both must be final before the call.
// Flags not assigned here keep the zero from the caller's memset.
void SetPathFlags(GFXDevice::Caps& c, bool hardware, bool failsafe) {
    // Covers ATI drivers up to GL 1.3. They lose vertex buffer objects and range elements: an ATI
    // driver at 13 gets neither, one at 14 can have both.
    const bool oldATI = c.vendor == GFXDevice::kVendorATI && c.glVersion <= 13;
    // Failsafe keeps the hardware path but drops the features tied to this flag, such as programs,
    // framebuffer objects and multisampling. Vertex buffers, texture compression and occlusion
    // queries depend on hardware alone and survive it.
    const bool advanced = hardware && !failsafe;
    c.multitexture = true;
    c.vertexBufferObjects = hardware && !oldATI;
    c.textureCompression = hardware && !(c.vendor == GFXDevice::kVendorS3 && c.glVersion <= 11);
    c.edgeClamp = c.borderClamp = c.mirroredRepeat = c.mipmapping = true;
    c.textureEnvAdd = c.textureEnvCombine = c.textureEnvCrossbar = c.cubeMaps = c.quadPrimitives = true;
    c.textureLodBias = hardware;
    // The reduced path sets glVersion to 11, but the hardware test is still needed as the flag is
    // assigned without any other check on that path.
    c.generateMipmap = hardware && c.glVersion >= 14;
    c.threeUnitEffects = c.anisotropicFiltering = c.rectangleTextures = c.depthTextures = advanced;
    c.shadowCompare = c.multisample = c.vertexPrograms = c.fragmentPrograms = advanced;
    c.fragmentProgramShadow = c.framebufferObjects = c.gpuProgramParameters = advanced;
    c.rangeElements = advanced && !oldATI;
    c.swapIntervalControl = c.pixelBufferObjects = c.occlusionQueries = c.drawBuffers = hardware;
    c.hardwareRendering = hardware;
    // pvrtcTextures, fixedPointVertices, pixelBuffers, depthPixelBuffers,
    // interleavedVertexBuffers, skipAlphaTest and linkedPrograms stay false.
}

// Only for names that return a single value, since there is room for just one GLint. Starting at
// zero matters: a query GL rejects leaves the variable untouched, so an unsupported limit reads as
// 0. Limits that GL holds as floats, such as the maximum point size, arrive rounded.
GLint GetInteger(GLenum name) {
    GLint value = 0;
    glDriver.glGetIntegerv(name, &value);
    return value;
}

// Calls glGetProgramivARB without checking the pointer, so callers first make sure that
// HasProgramEntries is true. As in GetInteger, a rejected query yields 0.
GLint GetProgramLimit(GLenum target, GLenum name) {
    GLint value = 0;
    glDriver.glGetProgramivARB(target, name, &value);
    return value;
}

// The smaller of a program limit and its native counterpart.
GLint GetNativeLimit(GLenum target, GLenum limit, GLenum native) {
    // The native figure is what the hardware can run without falling back to emulation, so a limit
    // of 1024 with a native limit of 96 gives 96.
    return std::min(GetProgramLimit(target, limit), GetProgramLimit(target, native));
}

// An extension name in the list doesn't prove that its functions were bound, so program support
// also needs every one of these pointers. Both program detectors share this check.
bool HasProgramEntries() {
    return glDriver.glBindProgramARB && glDriver.glDeleteProgramsARB && glDriver.glDisableVertexAttribArrayARB &&
           glDriver.glEnableVertexAttribArrayARB && glDriver.glGenProgramsARB && glDriver.glGetProgramivARB &&
           glDriver.glProgramLocalParameter4fvARB && glDriver.glProgramStringARB &&
           glDriver.glVertexAttribPointerARB;
}

// Same idea for occlusion queries: one missing pointer makes DetectLimits turn the feature off.
bool HasQueryEntries() {
    return glDriver.glGenQueriesARB && glDriver.glDeleteQueriesARB && glDriver.glIsQueryARB &&
           glDriver.glBeginQueryARB && glDriver.glEndQueryARB && glDriver.glGetQueryivARB &&
           glDriver.glGetQueryObjectivARB && glDriver.glGetQueryObjectuivARB;
}

// Decides whether vertex programs stay enabled and fills their limits. Values are read into locals
// first, so the struct gets either a full set of limits or all zeros with the flag cleared. It
// must run before DetectFragmentProgramLimits, which depends on the resulting flag.
void DetectVertexProgramLimits(GFXDevice::Caps& c) {
    if (!c.vertexPrograms || !HasProgramEntries()) {
        c.vertexPrograms = false;
        c.vpMaxInstructions = c.vpMaxTemporaries = c.vpMaxParameters = c.vpMaxLocalParameters = 0;
        c.vpMaxEnvParameters = c.vpMaxAddressRegisters = c.vpMaxAttributes = 0;
        return;
    }
    const GLenum t = GL_VERTEX_PROGRAM_ARB;
    const GLint instructions = GetProgramLimit(t, GL_MAX_PROGRAM_INSTRUCTIONS_ARB);
    const GLint nativeInstructions = GetProgramLimit(t, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    const GLint temporaries = GetProgramLimit(t, GL_MAX_PROGRAM_TEMPORARIES_ARB);
    const GLint nativeTemporaries = GetProgramLimit(t, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    const GLint parameters = GetProgramLimit(t, GL_MAX_PROGRAM_PARAMETERS_ARB);
    const GLint nativeParameters = GetProgramLimit(t, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    const GLint addressRegisters = GetProgramLimit(t, GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB);
    const GLint nativeAddressRegisters = GetProgramLimit(t, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB);
    const GLint attributes = GetProgramLimit(t, GL_MAX_PROGRAM_ATTRIBS_ARB);
    const GLint nativeAttributes = GetProgramLimit(t, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
    const GLint locals = GetProgramLimit(t, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB);
    const GLint envs = GetProgramLimit(t, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB);

    // One bad value here rejects vertex programs altogether. A native limit of 0 fails on any
    // version, while 65535 fails at glVersion 15 but passes at 20.
    const GLint natives[] = {nativeInstructions, nativeTemporaries, nativeAttributes, nativeAddressRegisters};
    bool usable = true;
    for (GLint n : natives) {
        if (n < 1) usable = false;
        // Old drivers report "unlimited" software emulation this way.
        if (c.glVersion < 20 && n > 65534) usable = false;
    }
    if (!usable) {
        c.vertexPrograms = false;
        c.vpMaxInstructions = c.vpMaxTemporaries = c.vpMaxParameters = c.vpMaxLocalParameters = 0;
        c.vpMaxEnvParameters = c.vpMaxAddressRegisters = c.vpMaxAttributes = 0;
        return;
    }
    c.vpMaxInstructions = std::min(instructions, nativeInstructions);
    c.vpMaxTemporaries = std::min(temporaries, nativeTemporaries);
    c.vpMaxParameters = std::min(parameters, nativeParameters);
    c.vpMaxAddressRegisters = std::min(addressRegisters, nativeAddressRegisters);
    c.vpMaxAttributes = std::min(attributes, nativeAttributes);
    // Local and env parameters are capped by the total just computed, so vpMaxParameters has to be
    // set first: 1024 locals with a total of 256 gives 256.
    c.vpMaxLocalParameters = std::min(locals, c.vpMaxParameters);
    c.vpMaxEnvParameters = std::min(envs, c.vpMaxParameters);
}

// Clears the flag together with the limits, so a disabled feature never shows leftover numbers
// from this path.
void ClearFragmentProgramLimits(GFXDevice::Caps& c) {
    c.fragmentPrograms = false;
    c.fpMaxInstructions = c.fpMaxTexInstructions = c.fpMaxTexIndirections = c.fpMaxAluInstructions = 0;
    c.fpMaxTemporaries = c.fpMaxParameters = c.fpMaxLocalParameters = c.fpMaxEnvParameters = 0;
    c.fpMaxAttributes = c.fpMaxTextureCoords = c.fpMaxTextureImageUnits = 0;
}

void DetectFragmentProgramLimits(GFXDevice::Caps& c) {
    // Fragment programs are only offered alongside vertex programs, so a vertex limit rejected
    // just before also disables them here.
    c.fragmentPrograms = c.fragmentPrograms && c.vertexPrograms;
    if (!c.fragmentPrograms || !HasProgramEntries()) {
        ClearFragmentProgramLimits(c);
        return;
    }
    const GLenum t = GL_FRAGMENT_PROGRAM_ARB;
    c.fpMaxInstructions = GetNativeLimit(t, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    c.fpMaxTexInstructions =
        GetNativeLimit(t, GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
    c.fpMaxTexIndirections =
        GetNativeLimit(t, GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB);
    c.fpMaxAluInstructions =
        GetNativeLimit(t, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
    c.fpMaxTemporaries = GetNativeLimit(t, GL_MAX_PROGRAM_TEMPORARIES_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    c.fpMaxParameters = GetNativeLimit(t, GL_MAX_PROGRAM_PARAMETERS_ARB, GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB);
    c.fpMaxAttributes = GetNativeLimit(t, GL_MAX_PROGRAM_ATTRIBS_ARB, GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB);
    // There is no native counterpart read for local and env parameters; the overall parameter
    // limit, already reduced to its native value, serves as the cap. It must be assigned before
    // these two lines.
    c.fpMaxLocalParameters = std::min(GetProgramLimit(t, GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB), c.fpMaxParameters);
    c.fpMaxEnvParameters = std::min(GetProgramLimit(t, GL_MAX_PROGRAM_ENV_PARAMETERS_ARB), c.fpMaxParameters);
    c.fpMaxTextureCoords = GetInteger(GL_MAX_TEXTURE_COORDS_ARB);
    c.fpMaxTextureImageUnits = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
    // A zero from either the general or the native instruction limit disables the feature. The
    // other limits keep the values read above, so callers should test the flag and not a limit.
    if (c.fpMaxInstructions == 0) c.fragmentPrograms = false;
}

// Reads limits only for features whose flag is still set, since asking for an unsupported name
// would raise a GL error. Disabled features get a neutral value instead: 1 for draw buffers and
// anisotropy, 0 for cube map and rectangle sizes. It also withdraws flags whose entry points or
// limits turn out to be unusable.
void DetectLimits(GFXDevice::Caps& c, bool hardware) {
    c.maxDrawBuffers = c.drawBuffers ? GetInteger(GL_MAX_DRAW_BUFFERS_ARB) : 1;
    if (!hardware)
        c.maxTextureUnits = 2;
    else
        c.maxTextureUnits = c.multitexture ? GetInteger(GL_MAX_TEXTURE_UNITS_ARB) : 1;
    c.maxLights = GetInteger(GL_MAX_LIGHTS);
    c.maxTextureSize = GetInteger(GL_MAX_TEXTURE_SIZE);
    c.maxPointSize = GetInteger(GL_POINT_SIZE_MAX);

    c.maxElementsVertices = c.maxElementsIndices = 0;
    // Range drawing stays on only if the function is bound and both limits are positive. Otherwise
    // both limits stay 0 and the flag is cleared, so the flag and the limits always agree.
    if (c.rangeElements && glDriver.glDrawRangeElementsEXT) {
        const GLint vertices = GetInteger(GL_MAX_ELEMENTS_VERTICES);
        const GLint indices = GetInteger(GL_MAX_ELEMENTS_INDICES);
        if (vertices > 0 && indices > 0) {
            c.maxElementsVertices = vertices;
            c.maxElementsIndices = indices;
        } else {
            c.rangeElements = false;
        }
    } else {
        c.rangeElements = false;
    }

    c.maxCubeMapSize = c.cubeMaps ? GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE) : 0;
    c.maxRectangleTextureSize = c.rectangleTextures ? GetInteger(GL_MAX_RECTANGLE_TEXTURE_SIZE_ARB) : 0;
    // An anisotropy of 1 is ordinary isotropic filtering, so it is the right value when the
    // extension is off.
    c.maxTextureAnisotropy = c.anisotropicFiltering ? GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;

    DetectVertexProgramLimits(c);
    DetectFragmentProgramLimits(c);

    if (c.occlusionQueries && HasQueryEntries()) {
        GLint bits = 0;
        // A driver may expose the query functions yet report a counter of zero bits, meaning it
        // can't count samples. Such a driver is treated as having no occlusion queries.
        glDriver.glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
        c.occlusionQueries = bits > 0;
    } else {
        c.occlusionQueries = false;
    }
    // Has to follow DetectFragmentProgramLimits, which may have just cleared fragmentPrograms;
    // shadow lookups in a fragment program are useless without it.
    c.fragmentProgramShadow = c.fragmentProgramShadow && c.fragmentPrograms;

    // This name returns two values, minimum then maximum, so it needs an array and can't go
    // through GetInteger. The zeros remain if the query fails.
    GLfloat range[2] = {0.0f, 0.0f};
    glDriver.glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    c.minLineWidth = range[0];
    c.maxLineWidth = range[1];
}

// Prints the final values after all the flags have been settled, so zeros in the program sections
// can mean the feature was turned off and not that the driver reported 0.
void LogLimits(const GFXDevice::Caps& c) {
    const int32_t k = Log::kRendering;
    Log::Message(k, "GPU Max Capabilities :");
    Log::Message(k, kDashLine);
    Log::MessageF(k, "GPU Max Texture Units : %d ( 4 recommended ).", c.maxTextureUnits);
    Log::MessageF(k, "GPU Max Hardware Lights : %d", c.maxLights);
    Log::MessageF(k, "GPU Max Draw Buffers : %d", c.maxDrawBuffers);
    Log::Message(k, kDashLine);
    // The "npots" figure is the rectangle texture limit; it and the cube map size read 0 when
    // their feature is off.
    Log::MessageF(k, "GPU Max Texture Size : %d ( %d npots, %d cubemaps )", c.maxTextureSize,
                  c.maxRectangleTextureSize, c.maxCubeMapSize);
    Log::MessageF(k, "GPU Max Texture Anisotropy : %d", c.maxTextureAnisotropy);
    Log::MessageF(k, "GPU Max Point Size : %d", c.maxPointSize);
    Log::MessageF(k, "GPU Min Line Width : %.2f", double(c.minLineWidth));
    Log::MessageF(k, "GPU Max Line Width : %.2f", double(c.maxLineWidth));
    Log::MessageF(k, "GPU Max Elements Vertices : %d", c.maxElementsVertices);
    Log::MessageF(k, "GPU Max Elements Indices : %d", c.maxElementsIndices);
    Log::Message(k, kDashLine);
    Log::MessageF(k, "GPU Max Vertex Program Instructions : %d", c.vpMaxInstructions);
    Log::MessageF(k, "GPU Max Vertex Program Temporaries : %d", c.vpMaxTemporaries);
    Log::MessageF(k, "GPU Max Vertex Program Parameters : %d ( %d local, %d env )", c.vpMaxParameters,
                  c.vpMaxLocalParameters, c.vpMaxEnvParameters);
    Log::MessageF(k, "GPU Max Vertex Program Attributes : %d", c.vpMaxAttributes);
    Log::MessageF(k, "GPU Max Vertex Program Address Registers : %d", c.vpMaxAddressRegisters);
    Log::Message(k, kDashLine);
    Log::MessageF(k, "GPU Max Fragment Program Instructions : %d", c.fpMaxInstructions);
    Log::MessageF(k, "GPU Max Fragment Program TEX Instructions : %d", c.fpMaxTexInstructions);
    Log::MessageF(k, "GPU Max Fragment Program TEX Indirections : %d", c.fpMaxTexIndirections);
    Log::MessageF(k, "GPU Max Fragment Program ALU Instructions : %d", c.fpMaxAluInstructions);
    Log::MessageF(k, "GPU Max Fragment Program Temporaries : %d", c.fpMaxTemporaries);
    Log::MessageF(k, "GPU Max Fragment Program Parameters : %d ( %d local, %d env )", c.fpMaxParameters,
                  c.fpMaxLocalParameters, c.fpMaxEnvParameters);
    Log::MessageF(k, "GPU Max Fragment Program Attributes : %d", c.fpMaxAttributes);
    Log::MessageF(k, "GPU Max Fragment Program Texture Coords : %d", c.fpMaxTextureCoords);
    Log::MessageF(k, "GPU Max Fragment Program Image Units : %d", c.fpMaxTextureImageUnits);
    Log::Message(k, kDashLine);
}

}  // namespace

// Returns false when the GL functions are unbound, or when the version is missing or starts with
// "1.0". In the last two cases c already holds the vendor and names but no flags or limits, so its
// contents are only complete after true.
bool GFXDeviceGL_DetectCaps(GFXDevice::Caps& c, void*, bool failsafe) {
    Log::Message(Log::kRendering, kDashLine);
    // Every flag and limit starts at zero, which SetPathFlags relies on for the features it never
    // assigns.
    std::memset(&c, 0, sizeof(c));
    // These three functions are called without further checks by the code below, so detection
    // stops here if any is absent.
    if (!glDriver.glGetString || !glDriver.glGetIntegerv || !glDriver.glGetFloatv) {
        Log::Warning(Log::kRendering, "GL entry points are not bound: no driver to detect");
        return false;
    }

    const char* vendor = GetString(GL_VENDOR);
    // Passing null to "%s" is undefined, hence the empty string. The renderer and version lines
    // need no such guard because they print the copied fields.
    Log::MessageF(Log::kRendering, "GL Vendor : %s", vendor ? vendor : "");
    c.vendor = VendorCode(vendor);

    const char* renderer = GetString(GL_RENDERER);
    CopyName(c.rendererName, renderer);
    Log::MessageF(Log::kRendering, "GL Device : %s", c.rendererName);
    const char* version = GetString(GL_VERSION);
    CopyName(c.versionString, version);
    Log::MessageF(Log::kRendering, "GL Driver : %s", c.versionString);
    // Without a version string there is no usable context at all.
    if (!version || std::strncmp(version, "1.0", 3) == 0) return false;
    c.glVersion = VersionNumber(version);

    const bool softwareVendor = c.vendor == GFXDevice::kVendorSoftware || c.vendor == GFXDevice::kVendorMicrosoft;
    bool hardware = !softwareVendor;
    // The override changes only the path: vendor stays software. A "Mesa/X.org" driver reporting
    // "4.5" then keeps glVersion 32 and has its extensions tested, where it would otherwise be
    // treated as 11.
    if (softwareVendor && FullPathForced()) {
        Log::Message(Log::kRendering, "TVQ_GL_FULL_PATH=1: using the full rendering path on a software renderer");
        hardware = true;
    }
    // The reduced path ignores the driver's real version. This must come before SetPathFlags,
    // which reads glVersion.
    if (!hardware) c.glVersion = 11;
    SetPathFlags(c, hardware, failsafe);
    // On the reduced path the flags from SetPathFlags stand as they are, without being checked
    // against the driver's extension list.
    if (hardware) TestExtensions(c, GetString(GL_EXTENSIONS));

    DetectLimits(c, hardware);
    LogLimits(c);
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
