// GFXDevice: the one graphics device of the process.
//
// The device holds its driver number (the rule by which every operation with
// back-end variants picks its body), the capabilities detected from the driver,
// the program caches, the hardware object lists, and its record: render
// targets, matrices, per-draw inputs, built-in resources and the dynamic
// buffers its draw families stream into. It is the kernel's graphics device and
// the resources' hardware-object seam.
//
// Counted references held in fields change by one rule: the same pointer again
// changes nothing; otherwise the old object is released, the new one stored
// and, when not null, referenced. Getters hand out stored pointers without a
// new reference.
//
// Back-end dispatch: an operation `Foo` with back-end variants is a dispatcher
// that calls `Foo_GL` when the driver number is kDriverOpenGL and returns that
// result; for any other driver number (none yet, OpenGL ES, OpenGL ES 2,
// Direct3D, GX: back ends that have no bodies here) it does nothing and answers
// false. New operations follow the same pattern through IsOpenGL().
//
// Threads: main thread only; no locks. The capability record is written once by
// detection and read without locks afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector4.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceInputDatas.h"
#include "EngineCore/LowLevel/Graphics/GFXDrawObserver.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedFragmentPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedVertexPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceMaterialSource.h"
#include "EngineCore/LowLevel/Graphics/GFXDeviceMaterialState.h"
#include "EngineCore/LowLevel/Graphics/GFXHardwareObjects.h"
#include "EngineCore/LowLevel/Graphics/GFXLight.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "Platform/Display/DisplayMode.h"
#include "Platform/GL/GLContext.h"

namespace Tarvex {
namespace EngineCore {

class GFXDeviceContext;
struct Box;
class GFXFont;
class GFXIndexBuffer;
class GFXMaterial;
class GFXPBuffer;
class GFXRenderTarget;
class GFXTexture;
struct GFXParticle;
struct GFXEntityAnchor;
class GFXCurve;
class GFXPolygonTrail;
class GFXVertexBuffer;

// The 2D blend factors of `mode` into the current context (blending itself untouched).
void GFXDevice_Draw2D_SetupAlphaBlending(unsigned char mode);

class GFXDevice : public KernelGraphicsDevice, public GFXHardwareObjects {
public:
    enum Driver : uint32_t {
        kDriverNone = 0,  // before initialisation
        kDriverOpenGL = 1,
        kDriverOpenGLES = 2,
        kDriverOpenGLES2 = 3,
        kDriverDirect3D = 4,
        kDriverGX = 5,
    };

    // Vendor codes of Caps::vendor; 3 and 6 are the software renderers.
    enum Vendor : int32_t {
        kVendorUnknown = 0,
        kVendorApple = 1,
        kVendorATI = 2,
        kVendorSoftware = 3,
        kVendorIntel = 4,
        kVendorMatrox = 5,
        kVendorMicrosoft = 6,
        kVendorNVIDIA = 7,
        kVendorS3 = 8,
        kVendorSiS = 9,
    };

    // The driver's capabilities: which rendering paths the device may take and
    // the limits they must respect. Zeroed, then filled by detection.
    struct Caps {
        int32_t vendor;
        int32_t glVersion;  // 11, 12, 13, 14, 15, 20, 21, 30, 31 or 32 (anything newer)
        int32_t maxTextureUnits;
        int32_t maxTextureSize;
        int32_t maxRectangleTextureSize;
        int32_t maxCubeMapSize;
        int32_t maxPointSize;
        float minLineWidth;
        float maxLineWidth;
        int32_t maxLights;
        int32_t maxElementsVertices;
        int32_t maxElementsIndices;
        int32_t maxDrawBuffers;
        int32_t vpMaxInstructions;
        int32_t vpMaxTemporaries;
        int32_t vpMaxParameters;
        int32_t vpMaxLocalParameters;
        int32_t vpMaxEnvParameters;
        int32_t vpMaxAddressRegisters;
        int32_t vpMaxAttributes;
        int32_t fpMaxInstructions;
        int32_t fpMaxTexInstructions;
        int32_t fpMaxTexIndirections;
        int32_t fpMaxAluInstructions;
        int32_t fpMaxTemporaries;
        int32_t fpMaxParameters;
        int32_t fpMaxLocalParameters;
        int32_t fpMaxEnvParameters;
        int32_t fpMaxAttributes;
        int32_t fpMaxTextureCoords;
        int32_t fpMaxTextureImageUnits;
        int32_t maxTextureAnisotropy;
        bool multitexture;
        bool vertexBufferObjects;
        bool textureCompression;  // S3TC
        bool pvrtcTextures;       // never on this back end
        bool edgeClamp;
        bool borderClamp;
        bool mirroredRepeat;
        bool mipmapping;  // textures get mipmaps and mipmapped filters only with it
        bool textureLodBias;
        bool generateMipmap;
        bool textureEnvAdd;
        bool textureEnvCombine;
        bool textureEnvCrossbar;
        bool threeUnitEffects;  // the fixed-function bump effect
        bool anisotropicFiltering;
        bool cubeMaps;
        bool rectangleTextures;  // non-power-of-two textures only with it
        bool pixelBuffers;
        bool depthPixelBuffers;
        bool depthTextures;
        bool shadowCompare;
        bool multisample;
        bool swapIntervalControl;
        bool vertexPrograms;
        bool fragmentPrograms;
        bool fragmentProgramShadow;
        bool framebufferObjects;
        bool quadPrimitives;
        bool fixedPointVertices;
        bool rangeElements;
        bool pixelBufferObjects;
        bool occlusionQueries;
        bool gpuProgramParameters;
        bool drawBuffers;
        bool hardwareRendering;
        bool interleavedVertexBuffers;
        bool skipAlphaTest;
        bool linkedPrograms;
        // Shadow maps in colour pixel buffers; the OpenGL detection never sets it.
        bool colorPBufferShadows;
        char rendererName[64];  // GL_RENDERER, cut to 63 characters
        char versionString[64];  // GL_VERSION, cut to 63 characters
    };

    // One compiled ARB fragment program: the generated per-material programs
    // and the fixed slots use it. In a fixed slot, handle all ones means its
    // compilation failed and is never retried.
    struct FragmentProgram {
        uint32_t handle;  // OpenGL program name; 0 = not created
        uint16_t texInstructions;
        uint16_t aluInstructions;
        uint16_t texIndirections;
        uint16_t parameters;
        uint16_t attributes;
        uint16_t temporaries;
        uint16_t length;  // characters as the driver counts them (device memory)
    };
    static constexpr uint32_t kFailedProgram = 0xFFFFFFFFu;

    // ---- Program keys ----
    // The vertex stage of a draw pass, as the per-draw set-up describes it.
    // Packed field by field into the vertex key (never compared as memory:
    // the record has unused fields).
    struct VPUConfig {
        uint8_t weights;        // skinning weights per vertex in the program, 0-4 (bits 0-2)
        uint8_t dirLights;      // 0-3 (bits 3-4)
        uint8_t pointLights;    // 0-3 (bits 5-6)
        uint8_t vertexColorLighting;  // baked lighting in vertex colours (bit 7)
        uint8_t vertexAlpha;    // bit 23
        uint8_t perPixelLighting;  // bit 8
        uint8_t normalMapping;  // bit 21
        uint8_t lightMapping;   // bit 22
        uint8_t heightFog;      // bit 24
        uint8_t secondUV;       // bit 25
        uint8_t fresnel;        // bit 26
        uint8_t shadowMaps;     // bit 27
        uint8_t texGen[4];      // stages 0-3: 0 none, 1 sphere, 2 object linear, 3 eye linear (bits 9+3s)
        uint8_t unused[4];      // not part of the key
        uint8_t texMatrix[4];   // stages 0-3 have a texture matrix (bits 11+3s)
    };
    // The fragment stage of a draw pass; packed like VPUConfig.
    struct FPUConfig {
        uint8_t dirLights;            // lit per pixel (bits 10-11)
        uint8_t pointLights;          // bits 12-13
        uint8_t combineType;          // texture combine type (bits 0-7)
        uint8_t vertexColor;          // always 1 (bit 8)
        uint8_t fog;                  // bit 9
        uint8_t specularMap;          // bit 14
        uint8_t normalMap;            // bit 15
        uint8_t normalMapAlpha;       // bit 22
        uint8_t lightMap;             // bit 21
        uint8_t reserved20;           // always 0 (bit 20)
        uint8_t sharpLighting;        // bit 16
        uint8_t specularLighting;     // bit 17
        uint8_t normalMapBaseUV;      // bit 18
        uint8_t specularMapBaseUV;    // bit 19
        uint8_t baseAlphaMasksEffect; // bit 23
        uint8_t fresnelOpacity;       // bit 24
        uint8_t fresnelColor;         // bit 25
        uint8_t fresnelInverse;       // bit 26
        uint8_t reserved27;           // always 0 (bit 27)
        uint8_t effectFactorActive;   // the effect factor is below 0.999 (bit 28)
        float effectFactor;           // not part of the key
        uint8_t normalMapFactorActive;  // bit 29
    };
    // 0 on a device without vertex programs.
    uint32_t GetVertexProgramID(const VPUConfig& config) const;
    // 0 on a device without fragment programs; otherwise at least 256.
    uint32_t GetFragmentProgramID(const FPUConfig& config) const;
    // The vertex key low, the fragment key high.
    static uint64_t GetLinkedProgramID(uint32_t vertexKey, uint32_t fragmentKey) {
        return uint64_t(vertexKey) | (uint64_t(fragmentKey) << 32);
    }
    // No back end links programs: always false.
    bool CreateLinkedProgram(uint64_t linkedKey) { return false; }

    // ---- Vertex programs ----
    // One compiled ARB vertex program; `bones` is the palette size a
    // generated program declares (0 without skinning).
    struct VertexProgram {
        uint32_t handle;  // OpenGL program name; 0 = not created
        uint16_t instructions;
        uint16_t parameters;
        uint16_t attributes;
        uint16_t temporaries;
        uint16_t bones;
        uint16_t length;
    };
    // The cached program of `key`; null on a miss.
    const VertexProgram* FindVertexProgram(uint32_t key) const { return vertexPrograms.GetValue(key); }
    uint32_t GetVertexProgramCount() const { return vertexPrograms.GetCount(); }
    // The key at `index` of the cache (ascending order).
    uint32_t GetVertexProgramKeyAt(uint32_t index) const { return vertexPrograms.GetKeyAt(index); }
    // True once `key` failed to build (until ReloadShaders).
    bool IsVertexProgramFailed(uint32_t key) const { return failedVertexPrograms.GetValue(key) != nullptr; }
    // Generates, compiles and caches the program of `key`; false when the key
    // is already cached, failed before, or does not build.
    bool CreateVertexProgram(uint32_t key);
    // Compiles `text` into a new program object (bone count untouched).
    bool CompileVertexProgram(VertexProgram& program, const char* text);
    // Deletes one program object; false for name 0.
    bool DestroyVertexProgram(uint32_t handle);
    // Releases every cached and fixed vertex program (failed slots stay
    // failed) and forgets the failed keys.
    void DestroyVertexPrograms();
    // The fixed programs: built on first call, then only answered.
    bool CreateVertexProgramGrass();
    bool CreateVertexProgramOcean();
    bool CreateVertexProgramBlur3U();
    bool CreateVertexProgramBlur3V();
    // A fixed slot (GFXFixedVertexProgram order).
    const VertexProgram& GetFixedVertexProgram(uint32_t slot) const { return fixedVertexPrograms[slot]; }

    GFXDevice();
    ~GFXDevice() override;
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    uint32_t GetDriver() const override { return driver; }
    // Chosen by device initialisation (always OpenGL here); tests set it directly.
    void SetDriver(uint32_t number) { TouchStates(), driver = number; }
    bool IsOpenGL() const { return driver == kDriverOpenGL; }

    const Caps& GetCaps() const { return caps; }
    // For detection and tests; everything else only reads the record.
    Caps& GetCapsForUpdate() { return TouchStates(), caps; }

    // Fills the capabilities from the current driver and logs them; false when
    // the driver is unusable (OpenGL 1.0) or when no OpenGL back end is chosen.
    // `failsafe` is the player's failsafe render level: no advanced paths.
    bool DetectCaps(bool failsafe);

    // The number of texture stages the device context visits: the texture unit
    // count clamped to 0..8 (read by every draw's stream set-up).
    uint32_t GetStageCount() const {
        const int32_t units = caps.maxTextureUnits;
        return units <= 0 ? 0u : units > 8 ? 8u : uint32_t(units);
    }

    // Fragment programs (main thread, with the render target's GL context
    // current). The generated programs live in a cache keyed by the 32-bit
    // fragment program key; a key whose program failed to compile is kept in
    // a small negative cache so it is neither compiled nor logged again until
    // ReloadShaders.

    // The cached program of `key`; null on a miss.
    const FragmentProgram* FindFragmentProgram(uint32_t key) const { return fragmentPrograms.GetValue(key); }
    uint32_t GetFragmentProgramCount() const { return fragmentPrograms.GetCount(); }
    // True once `key` failed to compile (until ReloadShaders).
    bool IsFragmentProgramFailed(uint32_t key) const { return failedFragmentPrograms.GetValue(key) != nullptr; }
    // Generates, compiles and caches the program of `key`; false when the key
    // is already cached, failed before, or does not compile.
    bool CreateFragmentProgram(uint32_t key);
    // Compiles `text` into `program`; on success the program is left bound.
    bool CompileFragmentProgram(FragmentProgram& program, const char* text);
    // Releases one program name (0 is ignored); true on OpenGL.
    bool DestroyFragmentProgram(uint32_t handle);
    // Releases every generated program and every compiled fixed slot (failed
    // slots stay failed) and forgets the failed keys.
    bool DestroyFragmentPrograms();
    // Releases every vertex and fragment program; each is compiled again when
    // next asked for, failed fixed slots included. True.
    bool ReloadShaders();

    // The fixed programs: each operation compiles its variants the first time
    // and afterwards only answers whether all of them are usable.
    bool CreateFragmentProgramLuminance();
    bool CreateFragmentProgramMonochrome();
    bool CreateFragmentProgramContrast();
    bool CreateFragmentProgramBlur3U();
    bool CreateFragmentProgramBlur3V();
    bool CreateFragmentProgramSobelU();
    bool CreateFragmentProgramSobelV();
    bool CreateFragmentProgramByPass();
    bool CreateFragmentProgramHiPass();
    bool CreateFragmentProgramCSMShadow2();
    bool CreateFragmentProgramCSMShadow3();
    bool CreateFragmentProgramCSMShadow4();
    bool CreateFragmentProgramCSMShadow4_PCF4();
    bool CreateFragmentProgramCSMShadow4_PCF8();
    bool CreateFragmentProgramDepthBlend();
    bool CreateFragmentProgramDistortion();
    bool CreateFragmentProgramSSAO();
    bool CreateFragmentProgramDepthOutline();
    bool CreateFragmentProgramOcean();
    // A fixed slot (GFXFixedFragmentProgram order).
    const FragmentProgram& GetFixedFragmentProgram(uint32_t slot) const { return fixedFragmentPrograms[slot]; }

    // ---- Vertex and index buffer objects ----
    // Only static buffers (usage 0) get an object; the others draw from their
    // system copy. Created names are listed until destroyed.
    bool CreateHardwareVertexBuffer(uint32_t& name, uint8_t vertexFormat, uint32_t byteSize,
                                    uint8_t usage) override;
    // Lock option 1 drops the old contents before the range is written.
    bool UpdateHardwareVertexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                    const void* data, uint8_t lockOption) override;
    void DestroyHardwareVertexBuffer(uint32_t name) override;
    bool CreateHardwareIndexBuffer(uint32_t& name, uint8_t indexSize, uint32_t byteSize,
                                   uint8_t usage) override;
    bool UpdateHardwareIndexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                   const void* data, uint8_t lockOption) override;
    void DestroyHardwareIndexBuffer(uint32_t name) override;
    const std::vector<uint32_t>& GetVertexBufferNames() const { return aVertexBufferNames; }
    const std::vector<uint32_t>& GetIndexBufferNames() const { return aIndexBufferNames; }

    // ---- Textures and render buffers ----
    // A texture of `mipCount` levels in engine format `format`; `data` (or null)
    // holds the levels one after another in `dataFormat` (1 RGB, 3 RGBA, or the
    // compressed format itself). Non-power-of-two sizes make a rectangle texture.
    // A dynamic texture (usage 1) gets an upload buffer in `pixelBuffer`.
    bool CreateHardwareTexture2D(uint32_t& name, uint8_t format, uint16_t width, uint16_t height,
                                 uint8_t mipCount, uint8_t usage, const uint8_t* data,
                                 uint8_t dataFormat, uint32_t& pixelBuffer, uint32_t borderColor) override;
    // Level −1: level 0, then the mip chain regenerated. Updates the texture on
    // the target it was created with; true for name 0 (nothing to do).
    bool UpdateHardwareTexture2D(uint32_t name, int32_t level, uint16_t x, uint16_t y,
                                 uint16_t width, uint16_t height, const uint8_t* data,
                                 uint8_t dataFormat, uint32_t pixelBuffer);
    void DestroyHardwareTexture2D(uint32_t name, uint32_t pixelBuffer) override;
    // A depth render buffer of format 14, 15 or 16.
    bool CreateHardwareRenderBuffer(uint32_t& name, uint8_t format, uint16_t width, uint16_t height) override;
    void DestroyHardwareRenderBuffer(uint32_t name) override;
    const std::vector<uint32_t>& GetTexture2DNames() const { return aTexture2DNames; }
    const std::vector<uint32_t>& GetRenderBufferNames() const { return aRenderBufferNames; }
    // The GL target a listed texture was created on (0 when not listed).
    uint32_t GetTexture2DTarget(uint32_t name) const;

    // ---- Render to texture (one frame buffer object) ----
    // A colour texture needs a depth texture beside it, and either the colour's
    // usage 2 or the depth's usage 3 (a render buffer); a depth texture alone
    // needs usage 2. An incomplete frame buffer is refused with a warning. On
    // any refusal the window frame buffer (0) is bound again.
    bool EnableRenderToTexture(GFXTexture* color, GFXTexture* depth);
    // Detaches the textures and binds the window frame buffer; true.
    bool DisableRenderToTexture();
    uint32_t GetFramebufferName() const { return iFramebuffer; }
    GFXTexture* GetRenderTargetColor() const { return pRenderColor; }
    GFXTexture* GetRenderTargetDepth() const { return pRenderDepth; }

    // ---- Cube textures ----
    // Six square faces (+X, -X, +Y, -Y, +Z, -Z) of `mipCount` levels each;
    // `faces` (or null) holds each face's levels one after another.
    bool CreateHardwareTextureCUBE(uint32_t& name, uint8_t format, uint16_t edge, uint8_t mipCount,
                                   const uint8_t* const faces[6], uint8_t dataFormat);
    // Updates the rectangle at `level` of every face whose data is given;
    // true for name 0 (nothing to do).
    bool UpdateHardwareTextureCUBE(uint32_t name, int32_t level, uint16_t x, uint16_t y, uint16_t width,
                                   uint16_t height, const uint8_t* const faces[6], uint8_t dataFormat);
    void DestroyHardwareTextureCUBE(uint32_t name);
    const std::vector<uint32_t>& GetTextureCubeNames() const { return aTextureCubeNames; }

    // ---- Render to a pixel buffer ----
    // Makes the pixel buffer's own device context current, remembering the
    // current one; false (records cleared) for null or a context that cannot
    // be made current.
    bool EnableRenderToPBuffer(GFXPBuffer* pbuffer);
    // Makes the remembered context current again (its answer; true without
    // one) and clears the records.
    bool DisableRenderToPBuffer();
    GFXPBuffer* GetRenderTargetPBuffer() const { return pRenderPBuffer; }

    // ---- The next draw ----
    // The sources of the next draw, its primitive type (0 triangle list, 1 strip,
    // 2 fan, 3 line list, 4 line strip, 5 quad list) and the batches of the
    // dynamic vertex buffers: a non-indexed draw takes the vertices [first,
    // end) of the first active batch in kBatch order (the effect-pass mode
    // draws the 2D batch), else the vertex source's used vertices.
    enum Batch : uint32_t { kBatch2D = 0, kBatchParticle, kBatchTrail, kBatchGrass, kBatchCurve, kBatchCount };
    struct BatchRange {
        bool active;
        uint32_t first;
        uint32_t end;
    };
    // The sources are the record's counted references (SetVertexSource,
    // SetIndexSource below); these read them without a new reference.
    GFXVertexBuffer* GetVertexSource() const { return inputs.vertexSource; }
    GFXIndexBuffer* GetIndexSource() const { return inputs.indexSource; }
    void SetPrimitiveType(uint32_t type) { TouchStates(), inputs.primitiveType = type; }
    uint32_t GetPrimitiveType() const { return inputs.primitiveType; }
    void SetBatch(uint32_t batch, bool active, uint32_t first, uint32_t end) {
        TouchStates();
        if (batch < kBatchCount) aBatches[batch] = {active, first, end};
    }
    const BatchRange& GetBatch(uint32_t batch) const { return aBatches[batch < kBatchCount ? batch : 0]; }
    void SetSfxMode(bool on) { TouchStates(), bSfxMode = on; }
    bool IsSfxMode() const { return bSfxMode; }
    // Sends the current context's pending state and draws the bound sources
    // with it. Skips, with a warning, an unknown primitive type, an index
    // size other than 2 or 4, and a draw that would read past the vertex
    // source (a vertex range past its count, or a known largest index at or
    // past it).
    void DrawPrimitives() {
        if (IsOpenGL()) DrawPrimitives_GL();
    }

    // ---- Occlusion queries (samples passed) ----
    // False, touching nothing, without the occlusion-query capability.
    bool CreateOcclusionQuery(uint32_t& query);
    void DestroyOcclusionQuery(uint32_t query);
    bool BeginOcclusionQuery(uint32_t query);
    // Ends the open query, whichever it is.
    void EndOcclusionQuery(uint32_t query);
    // True and the count written once the result is available; never waits.
    bool CheckOcclusionQuery(uint32_t query, uint32_t& sampleCount);
    // Draws the world box boxes[i] inside the query queries[i], for every i
    // below `count`, in that order: one state set-up for them all (no colour
    // or depth writes touched, depth writes off, both faces, no blending,
    // alpha test, fog, lighting, textures or programs; the current view and
    // projection), each box a 14-vertex strip of the unit cube's corners
    // scaled onto it, written into the occlusion buffer (made on first use,
    // 256 boxes a lock). Answers how many boxes, from the first, were drawn in
    // their queries: 0 without a current context, query entries or buffer.
    // Leaves the inputs as they are.
    uint32_t DrawOcclusionBoxes(const Box* boxes, const uint32_t* queries, uint32_t count);
    static constexpr uint32_t kOcclusionBoxesPerLock = 256;
    // The boxes' vertex buffer (position and colour, only positions used);
    // null before the first boxes. Released with the built-in resources.
    const GFXVertexBuffer* GetOcclusionBoxBuffer() const { return pOcclusionBoxBuffer; }

    // ==== Particle drawing (GFXDevice_Particles.cpp) ====
    // Begin puts the device into particle mode (blended, unlit, flat, stage 0
    // modulating texture and vertex colour); each DrawParticles then writes
    // one emitter's quads behind the last ones in the particle buffer and
    // draws them (more particles than the buffer holds go in several
    // batches, each locked and drawn on its own); End leaves the mode. All
    // three answer true (nothing to draw is not an error), except Begin
    // without a current device context: false, and nothing can be drawn.
    bool DrawParticlesBegin();
    bool DrawParticles(const GFXParticle* particles, uint32_t count, GFXTexture* texture, bool additive,
                       bool localSpace, float opacity, bool facingUp, bool rotate);
    bool DrawParticlesEnd();
    bool IsInParticles() const { return bInParticles; }

    // ==== Grass drawing (GFXDevice_Grass.cpp) ====
    // Begin puts the device into grass mode (depth tested and written, alpha
    // tested, blended, unlit, flat, both faces, stage 0 modulating texture and
    // vertex colour; fog as the scene has it). DrawGrass writes one quad per
    // anchor, in array order, into the grass buffer in batches of at most one
    // buffer each locked and drawn on its own; the wind sways the blades' tops
    // on the processor, or in the grass vertex program when the device uses
    // vertex programs. A null array or a zero count draws nothing; a missing
    // buffer skips with one warning. End leaves the mode. All answer true.
    bool DrawGrassBegin();
    bool DrawGrass(const GFXEntityAnchor* anchors, uint32_t count, GFXTexture* texture, float alphaReference,
                   float windAmplitude, float windSpeed);
    bool DrawGrassEnd();
    bool IsInGrass() const { return bInGrass; }

    // ==== Polygon trail drawing (GFXDevice_Trails.cpp) ====
    // Begin puts the device into trail mode (depth tested, blended, alpha
    // tested, unlit, smooth, both faces, stage 0 modulating texture and vertex
    // colour, V repeating). DrawTrail writes two vertices per live segment,
    // oldest first, into the trail buffer (a ring across calls) and draws them
    // as triangle strips that end at each break mark; a trail longer than the
    // buffer goes in several locks, each strip crossing a lock boundary
    // repeating the boundary pair so no gap shows. Vertex alpha is multiplied
    // by `opacity` and clamped to 0..255. A null instance, one without trail
    // or segments draws nothing; a missing buffer skips with one warning.
    // End leaves the mode. All answer true, except Begin without a current
    // device context: false, and nothing can be drawn.
    bool DrawTrailBegin();
    bool DrawTrail(const GFXPolygonTrailInstance* instance, float opacity);
    // DrawTrail's body over a ring of `ringSize` segment records whose `count`
    // live ones start at `firstIndex` (a ring that breaks these bounds is
    // skipped with a warning).
    bool DrawTrailRing(const GFXPolygonTrail& trail, const GFXPolygonTrailInstance::Segment* segments,
                       uint32_t ringSize, uint32_t firstIndex, uint32_t count, float opacity);
    bool DrawTrailEnd();
    bool IsInTrails() const { return bInTrails; }
    // The break positions one lock of a trail holds before its strips are drawn.
    static constexpr uint32_t kTrailBreakCapacity = 259;

    // ==== Curve drawing (GFXDevice_Curves.cpp) ====
    // Begin puts the device into curve mode (depth tested, blended, unlit,
    // untextured, both faces, lines one pixel wide); each DrawCurve then
    // writes the curve's line strip behind the last one in the curve buffer
    // (its points for a poly-line, 4 x points - 3 samples of the others) with
    // the colour running from the start colour towards the end colour, the
    // alpha gradient scaled by `alphaFactor`, and draws it with the current
    // model matrix. A curve longer than the buffer goes in strips sharing
    // their boundary vertex. Fewer than 2 points, two transparent ends or an
    // unknown type draw nothing; a missing buffer skips with one warning.
    // End leaves the mode. All answer true.
    bool DrawCurveBegin();
    bool DrawCurve(const GFXCurve& curve, bool additive, float alphaFactor);
    bool DrawCurveEnd();
    bool IsInCurves() const { return bInCurves; }

    // ==== Device record: targets, matrices, per-draw inputs, scene protocol ====
    using InputDatas = GFXDeviceInputDatas;
    using Projector = GFXDeviceProjector;
    using DisplayMode = Platform::DisplayMode;
    static constexpr uint8_t kShadowSlotCount = uint8_t(InputDatas::kShadowSlotCount);

    // Set by the start-up once the driver's resources exist; tests set it.
    void SetInitialized(bool on) { TouchStates(), bInitialized = on; }
    // The per-draw inputs; the renderer writes the plain values directly, the
    // counted references only through the setters below.
    // The writable record: a draw after this call sets its passes up again.
    InputDatas& GetInputs() { return TouchStates(), inputs; }
    const InputDatas& GetInputs() const { return inputs; }

    bool GetDefaultRenderTarget(GFXRenderTarget*& target) const {
        target = pDefaultRenderTarget;
        return true;
    }
    bool GetRenderTarget(GFXRenderTarget*& target) const {
        target = inputs.renderTarget;
        return true;
    }
    // Stores `target` (counted) as the default render target.
    void SetDefaultRenderTargetReference(GFXRenderTarget* target);
    // Switches the current target: drops the sources, material, lights and
    // skinning matrices, then makes the target's context current (its own, else
    // its pixel buffer's; none for null). False when that context fails.
    bool SetRenderTarget(GFXRenderTarget* target);
    bool SetRenderTarget(std::nullptr_t) { return SetRenderTarget(static_cast<GFXRenderTarget*>(nullptr)); }
    bool SetDefaultRenderTarget();
    // The dummy texture; true when it exists.
    bool GetDummyTexture(GFXTexture*& texture) const {
        texture = pDummyTexture;
        return texture != nullptr;
    }
    GFXTexture* GetNoiseTexture() const { return pNoiseTexture; }
    GFXTexture* GetProjectorMaskTexture() const { return pProjectorMaskTexture; }
    GFXTexture* GetProjectorFadeTexture() const { return pProjectorFadeTexture; }
    // The font of text drawn without one (counted; null clears it).
    bool SetDefaultFont(GFXFont* font);
    bool GetDefaultFont(GFXFont*& font) const {
        font = pDefaultFont;
        return true;
    }

    // Shadow settings and slots. Slot indices of 4 or more: setters answer false
    // and change nothing, getters give null.
    bool SetShadowAmbient(GFXColor color);
    bool SetShadowFadeDistance(float distance);
    bool SetShadowClipDistance(float distance);
    bool SetShadowPCFScale(float scale);
    bool SetShadowPCFSamples(uint8_t samples);
    bool SetShadowPBuffer(uint8_t slot, GFXPBuffer* pbuffer);
    bool SetShadowColorTexture(uint8_t slot, GFXTexture* texture);
    bool SetShadowDepthTexture(uint8_t slot, GFXTexture* texture);
    bool GetShadowPBuffer(uint8_t slot, GFXPBuffer*& pbuffer) const;
    bool GetShadowColorTexture(uint8_t slot, GFXTexture*& texture) const;
    bool GetShadowDepthTexture(uint8_t slot, GFXTexture*& texture) const;
    bool SetShadowSplitDistance(uint8_t slot, float distance);
    // The transpose of the product that maps the receiver's object space to
    // the slot's map (the object's global matrix applied first).
    bool SetShadowMatrix(uint8_t slot, const Matrix44* matrix);
    bool GetShadowMatrix(uint8_t slot, Matrix44* matrix) const;

    // Matrices. A null inverse is computed from the model matrix.
    bool SetModelMatrix(const Matrix44* model, const Matrix44* inverse);
    bool GetModelMatrix(Matrix44* matrix) const;
    bool GetViewMatrix(Matrix44* matrix) const;
    bool GetProjMatrix(Matrix44* matrix) const;
    bool SetProjMatrix(const Matrix44* matrix);
    // Also derives the view position, rotation, scale, shear and axes.
    bool SetViewMatrix(const Matrix44* matrix);
    bool SetTileOffsetAndScale(const Vector2& offset, const Vector2& scale);

    // Sources (counted references).
    bool SetIndexSource(GFXIndexBuffer* buffer);
    bool SetVertexSource(GFXVertexBuffer* buffer);
    bool SetColorSource(GFXVertexBuffer* buffer);
    bool SetTangentSource(GFXVertexBuffer* buffer);
    bool SetLightMapSource(GFXVertexBuffer* buffer);
    bool SetLightMap(GFXTexture* texture);
    bool GetIndexSource(GFXIndexBuffer*& buffer) const { return buffer = inputs.indexSource, true; }
    bool GetVertexSource(GFXVertexBuffer*& buffer) const { return buffer = inputs.vertexSource, true; }
    bool GetColorSource(GFXVertexBuffer*& buffer) const { return buffer = inputs.colorSource, true; }
    bool GetTangentSource(GFXVertexBuffer*& buffer) const { return buffer = inputs.tangentSource, true; }
    bool GetLightMapSource(GFXVertexBuffer*& buffer) const { return buffer = inputs.lightMapSource, true; }

    // The material of the next draws (counted; null for none). Takes the
    // per-draw snapshot of its fields; setting the current material again
    // keeps the reference and takes the snapshot afresh.
    bool SetMaterial(GFXMaterial* material);
    GFXMaterial* GetMaterial() const { return pMaterial; }
    // Takes the snapshot again from the current material (after its fields
    // changed); a device without material keeps the snapshot it has. SetupRS
    // calls it, so every pass reads the material as it is now. Inline: every
    // draw asks, and the material has rarely changed.
    void RefreshMaterialState() {
        if (pMaterial && !oMaterialSource.Matches(*pMaterial)) TakeMaterialState();
    }
    // Fills `state` from `material` (null gives a state without material).
    // The modifiers are copied into `modifiers`, which the state points to.
    // True when anything differs from what `state` held.
    static bool FillMaterialState(const GFXMaterial* material, GFXDeviceMaterialState& state,
                                  GFXTextureMappingModifier (&modifiers)[2]);

    // Map overrides: the same resource again changes nothing, not even the kind.
    void SetMaterialOverriddenBaseMap(Resource* map, uint8_t kind);
    void SetMaterialOverriddenEffectMap(Resource* map, uint8_t kind);
    void ResetMaterialOverrides();
    // Empties the light lists of the draw and of its passes (none lit until lights are added again).
    void EmptyLightLists();
    // Non-zero values (not NaN) set their flag bit and their wave's base.
    bool SetLightMapMappingModifier(const Vector2& offset, const Vector2& scale);

    // Lights are borrowed for the frame; a light without red, green and blue is
    // not added.
    void AddLight(const GFXLight* light);
    void AddProjector(const Matrix44* placement, const Matrix44* projection, float clipMin, float clipMax,
                      uint8_t mapKind, Resource* map, GFXColor color, uint8_t blendMode);

    bool SetColorBufferAcces(bool write);
    bool SetDepthBufferAcces(bool test, bool write);
    bool SetStencilBufferAcces(bool test, bool write);

    bool BeginScene(bool clear);
    bool EndScene();
    // Drops the per-draw references and the shadow slots; true.
    bool Reset() override;
    // (Clear with the viewport set-up and the device's clear colour: with the
    // start-up calls.)
    // With `color`, inside the current viewport.
    bool Clear(bool color, bool depth, bool stencil, GFXColor clearColor);
    bool IsInScene() const { return bInScene; }
    float GetSceneTime() const { return fSceneTime; }
    // Seconds on the device timer at the last BeginScene (tests set it).
    void SetSceneTime(float seconds) { TouchStates(), fSceneTime = seconds; }

    // Light limits per pass (the mesh draw lowers them when a pass fails).
    uint32_t maxDirLightsPerPass = 3;
    uint32_t maxPointLightsPerPass = 3;
    uint32_t maxLightsPerPass = 6;
    // The full-screen resolutions found at start-up.
    Array<DisplayMode> aDisplayModes;

    // ---- Kernel graphics device ----
    bool IsInitialized() const override { return bInitialized; }
    KernelRenderTarget* GetRenderTarget() const override;
    void SetRenderTarget(KernelRenderTarget* target) override;
    void Swap() override;
    void SwitchToWindowed() override;
    void SwitchToFullScreen(uint16_t width, uint16_t height) override;
    void SetSwapInterval(int32_t interval) override;
    uint32_t GetMaxTextureAnisotropy() const override { return uint32_t(caps.maxTextureAnisotropy); }
    void SetTextureAnisotropy(uint32_t anisotropy) override { TouchStates(), inputs.anisotropyLevel = anisotropy; }
    bool SupportsVertexPrograms() const override { return caps.vertexPrograms; }
    bool SupportsFragmentPrograms() const override { return caps.fragmentPrograms; }
    void SetUseVertexPrograms(bool use) override {
        TouchStates();
        inputs.useVertexPrograms = use && caps.vertexPrograms;
    }
    void SetUseFragmentPrograms(bool use) override {
        TouchStates();
        inputs.useFragmentPrograms = use && caps.fragmentPrograms;
    }
    bool UsesVertexPrograms() const override { return inputs.useVertexPrograms; }
    bool UsesFragmentPrograms() const override { return inputs.useFragmentPrograms; }
    void SetViewportRotation(int16_t degrees) override { TouchStates(), inputs.viewportRotation = degrees; }
    int16_t GetViewportRotation() const override { return inputs.viewportRotation; }

    // ---- Hardware-object seam (the resources' view of the device) ----
    const GFXHardwareObjects::Caps& GetHardwareCaps() const override;
    // Level 0 with a row length: `rowLength` texels between row starts (0: width).
    bool UpdateHardwareTexture2D(uint32_t handle, uint8_t level, uint16_t x, uint16_t y, uint16_t width,
                                 uint16_t height, uint16_t rowLength, const uint8_t* data, uint8_t dataFormat,
                                 uint32_t auxHandle) override;

    // ==== Device resources: dynamic buffers and built-in resources ====
    enum DynamicBuffer : uint8_t {
        kBuffer2D = 0, kBufferSkinning, kBufferParticle, kBufferTrail, kBufferGrass, kBufferCurve,
        kDynamicBufferCount,
    };
    struct DynamicBufferRange {
        GFXVertexBuffer* buffer = nullptr;  // counted
        uint32_t first = 0;  // first vertex of the current range
        uint32_t end = 0;    // end of the current range: where the next one may start
    };
    DynamicBufferRange& GetDynamicBuffer(DynamicBuffer which) { return aDynamicBuffers[which]; }
    const DynamicBufferRange& GetDynamicBuffer(DynamicBuffer which) const { return aDynamicBuffers[which]; }

    bool Create2DRenderingBuffer(uint32_t count);
    bool CreateSkinningBuffer(uint32_t count);
    // These two also fill the quads' texture coordinates.
    bool CreateParticleBuffer(uint32_t count);
    bool CreateGrassBuffer(uint32_t count);
    bool CreateTrailBuffer(uint32_t count);
    bool CreateCurveBuffer(uint32_t count);
    void Destroy2DRenderingBuffer() { DestroyDynamicBuffer(kBuffer2D); }
    void DestroySkinningBuffer() { DestroyDynamicBuffer(kBufferSkinning); }
    void DestroyParticleBuffer() { DestroyDynamicBuffer(kBufferParticle); }
    void DestroyTrailBuffer() { DestroyDynamicBuffer(kBufferTrail); }
    void DestroyGrassBuffer() { DestroyDynamicBuffer(kBufferGrass); }
    void DestroyCurveBuffer() { DestroyDynamicBuffer(kBufferCurve); }
    // Keeps the skinning buffer when it holds at least `count` vertices, else
    // replaces it with one of exactly `count`.
    bool CheckSkinningBuffer(uint32_t count);
    // A draw family about to stream into `which`: true when the buffer exists or (particle and
    // grass, made by their first draw) could be made now; else false with one warning per buffer.
    bool CanUseDynamicBuffer(DynamicBuffer which);
    // A draw family's begin: `which` is the vertex and colour source (no
    // indices, no tangents), then the viewport, render states and streams are
    // set up.
    void BeginDynamicDraws(DynamicBuffer which) {
        SetIndexSource(nullptr);
        SetVertexSource(aDynamicBuffers[which].buffer);
        SetColorSource(aDynamicBuffers[which].buffer);
        SetTangentSource(nullptr);
        SetupViewport();
        SetupRS();
        SetupVPU_Streams();
    }
    // Its end: no vertex or colour source, and its batch closed.
    void EndDynamicDraws(Batch batch) {
        SetVertexSource(nullptr);
        SetColorSource(nullptr);
        SetBatch(batch, false, 0, 0);
    }

    bool CreateDummyTexture();
    // A material with its defaults.
    bool CreateDummyMaterial();
    void ReleaseDummyMaterial();
    GFXMaterial* GetDummyMaterial() const { return pDummyMaterial; }
    bool CreateNoiseTexture();
    // The projector material (colours black, no depth write, effect type 2,
    // clamped bilinear maps, base generation 5 and effect generation 4) with
    // its window (mask) and fade textures; true (each skipped when it fails).
    bool CreateProjectorMaterial();
    GFXMaterial* GetProjectorMaterial() const { return pProjectorMaterial; }
    // The depth window of the projector passes: the mask texture.
    GFXTexture* GetProjectorWindowTexture() const { return pProjectorMaskTexture; }
    void ReleaseDummyTexture();
    void ReleaseNoiseTexture();
    void ReleaseProjectorMaterial();
    // The start-up's creation sequence, stopping at the first failure; no particle or grass buffer.
    bool CreateBuiltInResources();
    // Releases the built-in resources and destroys the dynamic buffers.
    void ReleaseBuiltInResources();

    // ==== Per-draw set-up: viewport, texture stages, render states, units ====
    using MaterialState = GFXDeviceMaterialState;
    // The draw's material as the set-up reads it (taken when the material is
    // set); `present` false for a draw without material.
    void SetMaterialState(const MaterialState& state) {
        TouchMaterial(), oMaterial = state;
        oMaterialSource.known = false;
    }
    const MaterialState& GetMaterialState() const { return oMaterial; }

    // One pass: SetupRS, SetupVPU, SetupFPU, SetupVPU2, the draw, PostDrawCleanup;
    // a step answering false cancels the pass.
    bool SetupRS();
    // SetupRS on the snapshot as it stands (the lit draw takes it once for all
    // its passes).
    bool SetupRS_States();
    bool SetupRS_AlphaBlending();
    bool SetupRS_Material();
    bool SetupRS_CullMode() { return SetupRS_CullModeFor(oMaterial.present && oMaterial.Has(MaterialState::kDoubleSided)); }
    bool SetupVPU();
    bool SetupVPU2();
    bool SetupFPU();
    bool SetupVPUConfig();
    bool SetupFPUConfig();
    bool SetupVPU_FFP();
    bool SetupVPU_PFP();
    bool SetupVPU_SkinningVP();
    bool SetupVPU2_PFP();
    bool SetupVPU_Streams();
    bool SetupFPU_PFP();
    bool SetupNormalTexture(uint32_t stage);
    bool SetupSpecularTexture(uint32_t stage);
    void PostDrawCleanup();
    const VPUConfig& GetVPUConfig() const { return oVPUConfig; }
    const FPUConfig& GetFPUConfig() const { return oFPUConfig; }
    float GetNormalMapIntensity() const { return fNormalMapIntensity; }
    bool UsesPerVertexColors() const { return bPerVertexColors; }
    // The shadow-receiver pass flag (between the shadow pass's begin and end).
    void SetInShadowPass(bool on) { TouchStates(), bInShadowPass = on; }

    // Viewport of the current context and the aspect ratio, from the surface drawn to.
    void SetupViewport();
    // Generation and texture matrix of stage `stage` from a modifier (may be
    // null) and the additional offset, scale and rotation.
    void SetupTextureMappingModifier(const GFXTextureMappingModifier* modifier, const Vector2& offset,
                                     const Vector2& scale, const Vector3& rotation, uint32_t stage);
    // The base (effect) map of the draw on `stage`, with its filters and its
    // modifier; false when the map resolves to no texture.
    bool SetupBaseTexture(uint32_t stage);
    bool SetupEffectTexture(uint32_t stage);
    bool SetupLightMapTexture(uint32_t stage);
    bool SetupDummyTexture(uint32_t stage);
    bool SetupNoiseTexture(uint32_t stage);
    // Wrap and filter codes of a material's addressing and filtering modes.
    void SetupTextureAddressingAndFiltering(uint8_t addressingMode, uint8_t filteringMode, uint32_t stage,
                                            bool noMipmaps);

    bool SetupRS_Matrices();
    bool SetupRS_FillMode();
    bool SetupRS_Fog();
    bool SetupRS_Lights();
    // The cull face and normalisation of the model matrix; `doubleSided` is
    // the material's flag.
    bool SetupRS_CullModeFor(bool doubleSided);

    // The fixed-function combiners of `effectType` (lowered to 1 when the
    // driver cannot build it); `bumpScale` is the material's bump scale. True.
    bool SetupFPU_FFP(uint8_t& effectType, bool lightMapping, float bumpScale);

    // Blends the skinned vertex source into the skinning buffer; false only when
    // that buffer cannot hold the mesh.
    bool SetupVPU_SkinningC();
    // The processor paths of SetupVPU_SkinningC, widest first. Every path writes
    // the same bits; the widest the processor has runs unless a test picks
    // another to compare them.
    enum SkinningPath : uint8_t { kSkinningWidest, kSkinning128, kSkinningScalar };
    static void SetSkinningPathForTesting(SkinningPath path);
    // True when the processor runs the 256-bit path.
    static bool HasWideSkinning();
    bool IsSkinnedDraw() const { return bSkinnedDraw; }
    bool IsSkinningInVertexProgram() const { return bSkinningInVertexProgram; }
    void SetSkinnedDraw(bool skinned, bool inVertexProgram) {
        TouchStates();
        bSkinnedDraw = skinned;
        bSkinningInVertexProgram = inVertexProgram;
    }
    float GetFinalOpacity() const { return fFinalOpacity; }
    // Written by the render-state set-up; the draw families that skip it set it.
    void SetFinalOpacity(float opacity) { TouchStates(), fFinalOpacity = opacity; }
    // Per-stage generation modes and texture-matrix flags of the vertex unit.
    const uint8_t* GetStageTexGenModes() const { return aStageTexGenModes; }
    const uint8_t* GetStageTexMatrixFlags() const { return aStageTexMatrixFlags; }

    // ==== Lit mesh draw and shadow receiver passes ====
    // What the caller draws; the mesh draw only hands it on.
    enum DrawPass : uint32_t { kDrawPassDepth = 1, kDrawPassFull = 15 };
    // Draws the bound mesh: its lights split over additive passes (the pre-lit
    // unlit pass first when it applies), then one blended pass per projector.
    // A refused pass lowers the light limits (warning) and the draw carries on
    // from that pass's lights. True when drawn or skipped by rule (no vertex
    // source, no material, nothing visible); false when no limit is left to lower.
    //
    // Steady draws: a draw whose inputs have not changed since the previous
    // draw of the same pass (one light pass, no projector, not skinned on the
    // processor) skips the pass set-up and draws with the context as that
    // draw left it. Each input has a generation counter that its writers move
    // (matrices, lights, the material snapshot, render states: the writable
    // GetInputs and every setter), and the context counts its own changes.
    bool Draw(bool wireframe, bool reverseCulling, DrawPass pass, float opacity, float depthBias, float lineWidth);
    // Draws that took the steady path since the device was made.
    uint64_t GetSteadyDrawCount() const { return iSteadyDraws; }
    // Lowers the point, else directional, else total light limit by one with
    // its warning; false when all are at 1.
    bool LowerLightLimits();
    // Test hook: the pass set-up attempts of Draw (light and projector passes,
    // counted from 0 since the call) whose bit is set in `mask` are refused as
    // a program that does not compile would be. 0, the default: none.
    void SetRefusedPassAttempts(uint64_t mask) {
        TouchStates();
        iRefusedPassAttempts = mask;
        iPassAttempt = 0;
    }

    // Shadow stage set-ups of `slot` on texture stage `stage`.
    bool SetupShadowPBuffer(uint8_t slot, uint32_t stage);
    bool SetupShadowColorTexture(uint8_t slot, uint32_t stage);
    bool SetupShadowDepthTexture(uint8_t slot, uint32_t stage);
    void ReleaseShadowPBuffer(uint8_t) {}
    // The receiver pass over up to four cascades. Begin is false when slot 0
    // holds no map; `stagesOnly` keeps the cascaded-shadow programs out.
    bool DrawShadowBegin();
    bool DrawShadow(bool stagesOnly);
    bool DrawShadowEnd();
    // The screen-space soft pass; Begin is false without a colour texture in slot 0.
    bool DrawSoftShadowBegin();
    bool DrawSoftShadow();
    bool DrawSoftShadowEnd();
    // The fixed program DrawShadow bound last (a GFXFixedFragmentProgram slot),
    // or kFixedFragmentProgramCount when it drew through the stages.
    uint32_t GetLastShadowProgram() const { return iLastShadowProgram; }

    // ==== Full-screen effect passes (GFXDevice_Sfx.cpp) ====
    // Each pass draws one quad over the viewport through a fixed effect
    // program and blends it over the frame by its blend type (GFXSfx::BlendType
    // 0 to 4; any other value leaves the blend states as they are). Passes are
    // drawn between DrawSfxBegin and DrawSfxEnd. A textured pass answers false,
    // drawing nothing, for a null texture or a program that cannot be built
    // (no fragment programs, or a variant that failed to compile); it answers
    // true when it drew, and also when the 2D buffer is missing or cannot be
    // locked. Outside Begin/End every pass answers false with a warning.
    using SfxBlendType = uint32_t;
    // False when no device context is current.
    bool DrawSfxBegin();
    bool DrawSfxEnd();
    bool DrawSfxMonochrome(GFXTexture* texture, SfxBlendType blend, float opacity, float red, float green, float blue);
    bool DrawSfxContrast(GFXTexture* texture, SfxBlendType blend, float amount);
    bool DrawSfxLuminance(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxByPass(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxDistortion(GFXTexture* texture, SfxBlendType blend, float opacity, float strength, float speed,
                           float frequency);
    bool DrawSfxDepthOutline(GFXColor color, SfxBlendType blend, float opacity, float depthThreshold,
                             GFXTexture* depth, float nearDistance, float farDistance);
    bool DrawSfxHiPass(GFXTexture* texture, SfxBlendType blend, float opacity, float threshold, float saturation);
    bool DrawSfxBlur3U(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxBlur3V(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxSobelU(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxSobelV(GFXTexture* texture, SfxBlendType blend, float opacity);
    bool DrawSfxDepthBlend(GFXTexture* color, SfxBlendType blend, float opacity, GFXTexture* depth,
                           float nearDistance, float farDistance, float range, float focus);
    bool DrawSfxSSAO(GFXColor color, SfxBlendType blend, float opacity, float radius, GFXTexture* depth,
                     float nearDistance, float farDistance);
    // An untextured quad of `color` with every channel scaled by `opacity`.
    bool DrawSfxColor(GFXColor color, SfxBlendType blend, float opacity);

    // ==== Ocean surface (GFXDevice_Ocean.cpp) ====
    // Draws the bound vertex and index sources as a triangle list with the
    // ocean programs, or, without them, the reflection map projected on the
    // screen by the fixed-function stages. Null maps bind no texture. True.
    bool DrawOcean(GFXColor surface, GFXTexture* reflection, GFXTexture* refraction, GFXTexture* normalMap,
                   float normalTiling, GFXTexture* foamMap, float foamTiling, float amplitude,
                   float reflectionNoise, float refractionNoise, float fresnelPower, float fresnelBias,
                   float surfaceMaxDistance, bool wireframe);

    // ==== 2D drawing (GFXDevice_2D.cpp) ====
    // Shapes in the square from -1 to 1 over the viewport, drawn between
    // Draw2DBegin and Draw2DEnd, each written into the 2D buffer and drawn at
    // once. Colours are doubled (128 is full intensity); blend modes: 0 alpha
    // blend, 1 modulate, 2 add. A shape that cannot be drawn (no context, no 2D
    // buffer) is skipped and still answers true.
    // False without a current device context.
    bool Draw2DBegin();
    bool Draw2DEnd();
    bool IsIn2D() const { return bIn2D; }
    bool Draw2DLine(const Vector2& start, const Vector2& end, float depth, GFXColor startColor, GFXColor endColor,
                    uint8_t mode);
    // `first` and `second` are the box's minimum and maximum corners; `angle`
    // turns it about its centre (radians); the crops move the edges inwards as
    // fractions of the box (left, right, top, bottom); the texture window is
    // offset + scale x [0, 1]; addressing 0 repeats, anything else clamps.
    bool Draw2DRectangle(const Vector2& first, const Vector2& second, float angle, bool filled, float depth,
                         GFXColor color0, GFXColor color1, uint8_t mode, bool unused, const GFXTexture* texture,
                         float cropLeft, float cropRight, float cropTop, float cropBottom, float uOffset,
                         float vOffset, float uScale, float vScale, uint8_t addressU, uint8_t addressV);
    // Corners of `radius` (in y units), kept round under the viewport ratio;
    // the upper half in color0, the lower in color1. Nothing for an empty box.
    bool Draw2DRoundRectangle(const Vector2& first, const Vector2& second, float angle, bool filled, float depth,
                              GFXColor color0, GFXColor color1, uint8_t mode, bool unused,
                              const GFXTexture* texture, float cropLeft, float cropRight, float cropTop,
                              float cropBottom, float uOffset, float vOffset, float uScale, float vScale,
                              uint8_t addressU, uint8_t addressV, float radius);
    // The ellipse in the box (crops are not used).
    bool Draw2DEllipsoid(const Vector2& first, const Vector2& second, float angle, bool filled, float depth,
                         GFXColor color0, GFXColor color1, uint8_t mode, bool unused, const GFXTexture* texture,
                         float cropLeft, float cropRight, float cropTop, float cropBottom, float uOffset,
                         float vOffset, float uScale, float vScale, uint8_t addressU, uint8_t addressV);
    // `text` laid out in the box with `font` (null: the default font): wrapped
    // into lines ('\n' breaks), aligned (0 centre, 1 left, 2 right, 3 justify;
    // vertical 0 centres, else top), clipped to the band between the top and
    // bottom clip fractions, one quad per glyph; a cursor line at character
    // `cursor` (0xFFFF: none). False without a font or its texture.
    bool Draw2DText(const Vector2& first, const Vector2& second, float angle, const char* text, GFXFont* font,
                    float depth, GFXColor color, GFXColor unusedColor, uint8_t mode, bool unusedFlag,
                    float heightFraction, uint8_t alignment, uint8_t verticalAlignment, bool fixedPitch,
                    float letterSpacing, float lineSpacing, uint16_t cursor, GFXColor cursorColor,
                    uint16_t unused0, uint16_t unused1, float unused2, float unused3, float topClip,
                    float bottomClip, bool trilinear);
    // The whole viewport in `color` at `opacity`: the renderer's fades. True.
    bool BlendColor(GFXColor color, float opacity);
    // Red, green and blue doubled, 128 and above saturating (alpha kept).
    static GFXColor DoubleColor2D(GFXColor color);

    // ==== Start-up, shut-down, window and full screen (GFXDevice_Startup.cpp,
    // GFXDevice/GL/GFXDevice_WindowGL.cpp) ====
    // The kernel's graphics-device slot creator: a device not yet started, made
    // the resources' hardware-object seam when none is.
    static KernelSubsystem* Create();
    // Logs the display, chooses the driver, makes the window render target
    // (current and default: two references) and runs the back end's start-up.
    // `failsafe` makes the window without antialiasing while the back end still
    // receives `samples`. True once initialised; a built-in resource that cannot
    // be made does not fail it (its draws skip with a warning).
    bool Init(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool targetFlag,
              uint8_t samples, bool fullScreenEffects, void* window, bool failsafe, bool software) override;
    // Leaves full screen, releases the built-in resources, buffers and programs,
    // then shuts the back end down (the contexts and both target references).
    // True when there was nothing to do; false for a driver without back end.
    bool ShutdownDevice();
    void Shutdown() override { ShutdownDevice(); }
    // "Unknown": the system names no adapter here.
    String DetectPrimaryDisplayAdapter() const override;
    bool DetectCurrentDisplayMode(DisplayMode& mode) const;
    // Each usable full-screen size once; true when there is one.
    bool DetectValidDisplayModes(Array<DisplayMode>& modes) const;
    // Always OpenGL.
    uint32_t DetectBestDriver(bool failsafe, bool software) const { return kDriverOpenGL; }
    // The back end's window render target with one reference, or null.
    GFXRenderTarget* CreateWindowRenderTarget(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                              bool fullScreen, bool targetFlag, uint8_t samples, void* window,
                                              bool software);
    bool GetFullScreenState() const override;
    bool IsHardwareRendering() const override { return caps.hardwareRendering; }
    void SetClearColor(uint32_t rgba) override { TouchStates(), inputs.clearColor = GFXColor(rgba); }
    bool Clear(bool color, bool depth, bool stencil) override;
    // Whether the window got a multisampled pixel format.
    bool IsMultisampledWindow() const { return bMultisampledWindow; }
    // The full-screen switches with their answers (the kernel's forms above
    // drop them): false without a window target or a fitting display mode;
    // true when switched or already in the asked state. 0 by 0 takes the
    // display's current size. Full screen shows a hidden window.
    bool SwitchToFullScreenMode(uint16_t width, uint16_t height);
    bool SwitchToWindowedMode();
    // The sample counts the window's pixel format tries, best first: 4, 2, 0
    // for 4; 2, 0 for 2; 0 for anything else. Returns how many (1 to 3).
    static uint32_t PixelFormatSampleCounts(uint8_t samples, uint8_t (&counts)[3]);
    // The window's GL attributes for a sample count: RGBA 8, double buffer,
    // depth 24, stencil 8, and one sample buffer of `samples` when not 0.
    static Platform::GLContext::Attributes PixelFormatAttributes(uint8_t samples);
    // The swap interval on the window target's contexts (0 or less: no
    // synchronisation; a full-screen context made later takes it too).
    // Nothing without the swap-interval capability or the window context; a
    // refused interval is logged once. True on OpenGL.
    bool ApplySwapInterval(int32_t interval);
    // Where the interval goes (SDL_GL_SetSwapInterval on the current context);
    // tests record it. Null restores SDL's.
    using SwapIntervalSetter = int (*)(int interval);
    static void SetSwapIntervalSetter(SwapIntervalSetter setter);

    // ==== Debug primitives (GFXDevice_DebugDraw.cpp) ====
    // Immediate-mode editor geometry with the current matrices; neither
    // restores the states it writes (depth test on; lighting, blending,
    // culling, fog off; textures unbound).
    // The ground grid in y = 0: `lineCount` lines each side of each axis,
    // `spacing` apart (every tenth in the major colour), and the axes (red,
    // green, blue with `coloredAxes`). False without glColor4f.
    bool DrawGrid(float spacing, uint32_t lineCount, bool coloredAxes);
    // `count` points, each three floats at the start of a `stride`-byte
    // record, in `color` at `size` pixels. False without glVertex3f.
    bool DrawPoints(const void* points, uint32_t count, uint32_t stride, GFXColor color, uint32_t size);

    // ==== Shape-pass options (read by the renderer's shape drawing) ====
    // Draw subsets from the mesh instances' run-time interleaved buffers.
    void SetUseRuntimeInterleavedVBs(bool on) { TouchStates(), bRuntimeInterleavedVBs = on; }
    bool UsesRuntimeInterleavedVBs() const { return bRuntimeInterleavedVBs; }
    // Skip the depth-only pre-pass of transparent z-shell materials.
    void SetNoZShellPrePass(bool on) { TouchStates(), bNoZShellPrePass = on; }
    bool HasNoZShellPrePass() const { return bNoZShellPrePass; }
    // Whether draws may light per pixel (the renderer turns it off per draw
    // for small objects and restores this afterwards).
    void SetPerPixelLightingAllowed(bool on) { TouchStates(), bPerPixelLightingAllowed = on; }
    bool IsPerPixelLightingAllowed() const { return bPerPixelLightingAllowed; }

    // ==== Draw observer (GFXDrawObserver.h) ====
    // One observer (not owned; null for none) that every drawing entry point of
    // the device and of its render targets reports to before it works.
    void SetDrawObserver(GFXDrawObserver* observer) { pDrawObserver = observer; }
    GFXDrawObserver* GetDrawObserver() const { return pDrawObserver; }
    // The entry points' report: one pointer test without an observer.
    void ReportCall(GFXDrawCall::Kind kind, uint32_t i0 = 0, uint32_t i1 = 0, float f0 = 0.0f, float f1 = 0.0f,
                    float f2 = 0.0f, float f3 = 0.0f, const void* p0 = nullptr, const void* p1 = nullptr,
                    const GFXDraw2DDetails* details = nullptr) {
        if (pDrawObserver) ReportCallToObserver(kind, i0, i1, f0, f1, f2, f3, p0, p1, details);
    }

private:
    void ReportCallToObserver(GFXDrawCall::Kind kind, uint32_t i0, uint32_t i1, float f0, float f1, float f2,
                              float f3, const void* p0, const void* p1, const GFXDraw2DDetails* details);
    // A 2D shape's report with its details (built only for an observer).
    void ReportShape2D(GFXDrawCall::Shape2D shape, const Vector2& first, const Vector2& second, float angle,
                       bool filled, GFXColor color0, GFXColor color1, uint8_t mode, const GFXTexture* texture,
                       const float (&crops)[4], const float (&uv)[4], uint8_t addressU, uint8_t addressV,
                       float radius);
    GFXDrawObserver* pDrawObserver = nullptr;
    bool bRuntimeInterleavedVBs = false;
    bool bNoZShellPrePass = false;
    bool bPerPixelLightingAllowed = false;

    // The debug draws' shared set-up; the current context, or null.
    GFXDeviceContext* PrepareDebugDraw();
    // ---- Effect pass helpers (GFXDevice_Sfx.cpp) ----
    // The frame's checks: in effect mode, a texture, and `create` succeeding.
    bool SfxCanDraw(const GFXTexture* texture, bool (GFXDevice::*create)());
    // Steps shared by the textured passes once their checks passed: fragment
    // program `slot`, parameters c0..c[count-1], stage 0, blending, the quad.
    bool DrawSfxTextured(const GFXTexture& texture, uint32_t slot, const Vector4* params, uint32_t count,
                         SfxBlendType blend, float factor, bool unitQuad);
    // Reserves, writes and draws the 4-vertex quad; `color` non-null writes
    // that colour instead of texture coordinates. True (also when nothing
    // could be drawn).
    bool DrawSfxQuad(float u, float v, const GFXColor* color);

    // ---- 2D drawing helpers ----
    // The 2D buffer is there (and the dummy texture when `needsDummy`);
    // otherwise one warning per frame and false.
    bool Can2DDraw(bool needsDummy);
    void Setup2DModelMatrix(const Vector2& first, const Vector2& second, float angle);
    void Setup2DStages(const GFXTexture* texture, uint8_t addressU, uint8_t addressV, bool blend, uint8_t mode);
    // Matrices, stages, blending and colour doubling of a box shape; false
    // when it cannot be drawn.
    bool Begin2DShape(const Vector2& first, const Vector2& second, float angle, bool filled, GFXColor& c0,
                      GFXColor& c1, uint8_t mode, const GFXTexture* texture, uint8_t addressU, uint8_t addressV);
    // Locks `count` vertices of the 2D ring (behind the last shape, or from 0
    // with discard); null when they cannot be had.
    uint8_t* Reserve2DVertices(uint32_t count);
    void Write2DVertex(uint8_t*& at, float x, float y, float z, GFXColor color, float u, float v) const;
    // Unlocks the reserved vertices and draws them as `primitiveType`.
    void Draw2DReserved(uint32_t primitiveType);

    // ---- Start-up back end (OpenGL) ----
    bool Init_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height, bool fullScreen, bool targetFlag,
                 uint8_t samples, bool fullScreenEffects, void* window, bool failsafe, bool software);
    bool Shutdown_GL();
    GFXRenderTarget* CreateWindowRenderTarget_GL(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                 bool fullScreen, bool targetFlag, uint8_t samples, void* window,
                                                 bool software);
    bool SetSwapInterval_GL(int32_t interval);
    // Makes the window target's full-screen context, sharing the window
    // context's objects, unless it exists; false (logged) when it cannot.
    bool CreateFullScreenContext_GL(GFXRenderTarget& target);
    bool bMultisampledWindow = false;
    int32_t iSwapInterval = 1;  // the last interval asked for, for a context made later
    uint16_t iBeforeSwitchWidth = 0;   // the window target's size before full screen
    uint16_t iBeforeSwitchHeight = 0;
    int32_t aBeforeSwitchWindow[4] = {};  // the window's x, y, width and height before full screen
    bool bBeforeSwitchSaved = false;
    bool bSwapIntervalWarned = false;

    bool DetectCaps_GL(bool failsafe);
    bool CreateVertexProgram_GL(uint32_t key);
    bool CompileVertexProgram_GL(VertexProgram& program, const char* text);
    bool DestroyVertexProgram_GL(uint32_t handle);
    bool CreateFixedVertexProgram_GL(uint32_t slot);
    bool CreateFragmentProgram_GL(uint32_t key);
    bool CompileFragmentProgram_GL(FragmentProgram& program, const char* text);
    bool DestroyFragmentProgram_GL(uint32_t handle);
    // Compiles the fixed slots first..last in order; see the create operations.
    bool CreateFixedFragmentPrograms_GL(uint32_t first, uint32_t last);
    // The gates of the fixed operations.
    bool HasEffectPrograms() const { return caps.fragmentPrograms && caps.rectangleTextures; }
    bool HasFilteredShadowPrograms(int32_t minTexInstructions) const;
    bool HasDepthEffectPrograms() const;

    bool CreateHardwareBuffer_GL(uint32_t target, std::vector<uint32_t>& names, uint32_t& name,
                                 uint32_t byteSize, uint8_t usage);
    bool UpdateHardwareBuffer_GL(uint32_t target, uint32_t name, uint32_t offset, uint32_t size,
                                 const void* data, bool discard);
    void DestroyHardwareBuffer_GL(std::vector<uint32_t>& names, uint32_t name);
    bool CreateHardwareTexture2D_GL(uint32_t& name, uint8_t format, uint16_t width, uint16_t height,
                                    uint8_t mipCount, uint8_t usage, const uint8_t* data,
                                    uint8_t dataFormat, uint32_t& pixelBuffer, uint32_t borderColor);
    bool UpdateHardwareTexture2D_GL(uint32_t name, int32_t level, uint16_t x, uint16_t y,
                                    uint16_t width, uint16_t height, const uint8_t* data,
                                    uint8_t dataFormat, uint32_t pixelBuffer);
    void DestroyHardwareTexture2D_GL(uint32_t name, uint32_t pixelBuffer);
    bool CreateHardwareRenderBuffer_GL(uint32_t& name, uint8_t format, uint16_t width,
                                       uint16_t height);
    void DestroyHardwareRenderBuffer_GL(uint32_t name);
    bool EnableRenderToTexture_GL(GFXTexture* color, GFXTexture* depth);
    bool DisableRenderToTexture_GL();
    bool CreateHardwareTextureCUBE_GL(uint32_t& name, uint8_t format, uint16_t edge, uint8_t mipCount,
                                      const uint8_t* const faces[6], uint8_t dataFormat);
    bool UpdateHardwareTextureCUBE_GL(uint32_t name, int32_t level, uint16_t x, uint16_t y, uint16_t width,
                                      uint16_t height, const uint8_t* const faces[6], uint8_t dataFormat);
    void DestroyHardwareTextureCUBE_GL(uint32_t name);
    bool EnableRenderToPBuffer_GL(GFXPBuffer* pbuffer);
    bool DisableRenderToPBuffer_GL();
    void DrawPrimitives_GL();
    // Texture creation and updates bind on unit 0 behind the context's back:
    // the next apply must bind stage 0's texture again.
    static void MarkStageZeroBindingDirty();
    bool CreateOcclusionQuery_GL(uint32_t& query);
    void DestroyOcclusionQuery_GL(uint32_t query);
    bool BeginOcclusionQuery_GL(uint32_t query);
    void EndOcclusionQuery_GL(uint32_t query);
    bool CheckOcclusionQuery_GL(uint32_t query, uint32_t& sampleCount);

    uint32_t driver = kDriverNone;
    Caps caps;
    IntegerHashTable<FragmentProgram, kMemTagShaders> fragmentPrograms;
    IntegerHashTable<uint8_t, kMemTagShaders> failedFragmentPrograms;
    FragmentProgram fixedFragmentPrograms[kFixedFragmentProgramCount];
    IntegerHashTable<VertexProgram, kMemTagShaders> vertexPrograms;
    IntegerHashTable<uint8_t, kMemTagShaders> failedVertexPrograms;
    VertexProgram fixedVertexPrograms[kFixedVertexProgramCount];
    std::unique_ptr<char[]> vertexProgramText;  // kVertexProgramTextSize, made on first use
    std::vector<uint32_t> aVertexBufferNames;
    std::vector<uint32_t> aIndexBufferNames;
    std::vector<uint32_t> aRenderBufferNames;
    std::vector<uint32_t> aTexture2DNames;
    std::vector<uint32_t> aTexture2DTargets;  // beside aTexture2DNames
    std::vector<uint32_t> aTextureCubeNames;
    GFXPBuffer* pRenderPBuffer = nullptr;
    GFXDeviceContext* pBackupContext = nullptr;  // current before rendering into a pixel buffer
    BatchRange aBatches[kBatchCount] = {};
    bool bSfxMode = false;
    uint32_t iFramebuffer = 0;
    GFXTexture* pRenderColor = nullptr;
    GFXTexture* pRenderDepth = nullptr;

    // ==== Device record fields ====
    void DestroyDynamicBuffer(DynamicBuffer which);
    bool CreateDynamicBuffer(DynamicBuffer which, uint8_t format, uint32_t count);
    bool FillQuadTexCoords(GFXVertexBuffer* buffer);
    void ReleaseSources();
    void RefreshHardwareCaps();
    bool BindStageTexture(uint32_t stage, const GFXTexture* texture, bool isPowerOfTwo);
    // The texture map 0 (base) or 1 (effect) of the draw resolves to, or null;
    // `firstFrame` takes a clip's first frame instead of the current one.
    const GFXTexture* ResolveMapTexture(uint32_t map, bool& noMipmaps, bool firstFrame = false) const;
    // Whether the draw has map 0 or 1 at all (an override or a material map).
    bool HasMap(uint32_t map) const;
    bool SetupMapTexture(uint32_t map, uint32_t stage);
    // The fixed-function stages of one effect type; the first stage not used.
    uint32_t BuildCombinerStages(uint8_t effectType, bool lightMapping, float bumpScale, bool& fallBack);
    void DropPerDrawReferences();

    bool bInitialized = false;
    GFXRenderTarget* pDefaultRenderTarget = nullptr;  // counted
    GFXTexture* pDummyTexture = nullptr;              // counted, as every built-in below
    GFXTexture* pNoiseTexture = nullptr;
    GFXMaterial* pDummyMaterial = nullptr;
    GFXTexture* pProjectorMaskTexture = nullptr;
    GFXTexture* pProjectorFadeTexture = nullptr;
    GFXMaterial* pProjectorMaterial = nullptr;
    GFXFont* pDefaultFont = nullptr;  // counted
    DynamicBufferRange aDynamicBuffers[kDynamicBufferCount];
    GFXVertexBuffer* pOcclusionBoxBuffer = nullptr;  // counted
    bool bOcclusionBoxBufferWarned = false;
    bool aDynamicBufferWarned[kDynamicBufferCount] = {};
    InputDatas inputs;
    // Mode flags.
    bool bInScene = false;
    bool bIn2D = false;
    bool b2DWarned = false;  // a 2D draw skipped for a missing resource: once per frame
    bool bInShadowPass = false;
    bool bInParticles = false;
    bool bInTrails = false;
    bool bInGrass = false;
    bool bInCurves = false;
    bool bInFullScreenEffect = false;
    // Per-draw set-up results.
    bool bSkinnedDraw = false;
    bool bSkinningInVertexProgram = false;
    bool bPerVertexColors = false;
    float fFinalOpacity = 0.0f;
    uint8_t aStageTexGenModes[8] = {};
    uint8_t aStageTexMatrixFlags[8] = {};
    Timer oTimer;
    float fSceneTime = 0.0f;
    mutable GFXHardwareObjects::Caps oHardwareCaps;
    MaterialState oMaterial;
    GFXMaterial* pMaterial = nullptr;                     // counted
    GFXTextureMappingModifier aMaterialModifiers[2];      // what oMaterial.modifier points to
    // What the snapshot was last taken from; known while its bytes are all
    // the snapshot depends on.
    GFXDeviceMaterialSource oMaterialSource;
    // Takes the snapshot from the current material and keeps its source.
    void TakeMaterialState();
    // Lit draw and shadow passes.
    bool PassSetup();
    // Texture stages 0 and 1 of a projector pass: its map and its depth window.
    void SetupProjectorStages(const Projector& p, const Matrix44& bias, const Matrix44& rx);
    bool SetupShadowSlot(uint8_t slot, uint32_t stage);
    void SetupShadowStates();
    uint64_t iRefusedPassAttempts = 0;
    uint64_t iPassAttempt = 0;

    // ---- Steady draws (GFXDevice_SteadyDraw.cpp) ----
    void TouchMatrices() { ++iMatrixGeneration; }
    void TouchLights() { ++iLightGeneration; }
    void TouchMaterial() { ++iMaterialGeneration; }
    void TouchStates() { ++iStateGeneration; }
    // What a steady draw must match, and what it puts back of what the
    // clean-up after the recorded draw undid.
    struct SteadyDraw {
        bool valid = false;
        uint64_t matrices = 0, lights = 0, material = 0, states = 0;
        const GFXDeviceContext* context = nullptr;
        uint64_t contextChanges = 0;
        uint32_t pass = 0;
        bool wireframe = false, reverseCulling = false;
        float opacity = 0.0f, depthBias = 0.0f, lineWidth = 0.0f;
        uint32_t lightLimits[3] = {};
        uint32_t vertexProgram = 0, fragmentProgram = 0;
        bool perVertexColors = false;
        bool perPixelLights = false;
        // The pass's borrowed lights as they were when last sent.
        static constexpr uint32_t kKeptLights = 8;
        GFXLight keptLights[kKeptLights];
        uint32_t keptLightCount = 0;
        bool lightsKept = false;
    };
    // Keeps the pass's lights as they are now; false when there are too many.
    bool KeepSteadyLights();
    // True when every pass light still holds what was kept.
    bool SteadyLightsUnchanged() const;
    // PostDrawCleanup's body, inline in the steady draw (GFXDevice_SteadyDraw.cpp).
    void CleanUpAfterPass();
    // Draws the recorded draw again when nothing it depends on has moved.
    // The call's own arguments come as they were passed (the inputs just
    // written from them are not read back: narrow stores read back wide stall).
    bool DrawSteady(DrawPass pass, bool wireframe, bool reverseCulling, float opacity, float depthBias,
                    float lineWidth);
    // Keeps what the clean-up after the first pass will undo.
    void KeepSteadySetUp();
    // Makes the draw just made (its one pass) the one later draws may repeat.
    void RecordSteadyDraw(DrawPass pass, float opacity, float depthBias);
    uint64_t iMatrixGeneration = 1, iLightGeneration = 1, iMaterialGeneration = 1, iStateGeneration = 1;
    uint64_t iSteadyDraws = 0;
    SteadyDraw oSteady;
    bool bProjectorWarned = false;  // once per frame
    uint32_t iLastShadowProgram = kFixedFragmentProgramCount;
    VPUConfig oVPUConfig = {};
    FPUConfig oFPUConfig = {};
    float fNormalMapIntensity = 1.0f;
};

}  // namespace EngineCore
}  // namespace Tarvex
