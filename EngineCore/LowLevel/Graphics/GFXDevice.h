// GFXDevice: the one graphics device of the process.
//
// This is the start of the device: its driver number, the rule by which every
// operation with back-end variants picks its body, and the capabilities detected
// from the driver. The rest of its record (render targets, matrices, per-draw
// inputs, resources, program caches) joins with the graphics resources.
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

#include <cstdint>
#include <memory>
#include <vector>

#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedFragmentPrograms.h"
#include "EngineCore/LowLevel/Graphics/GFXFixedVertexPrograms.h"

namespace Tarvex {
namespace EngineCore {

class GFXDeviceContext;
class GFXIndexBuffer;
class GFXPBuffer;
class GFXTexture;
class GFXVertexBuffer;

class GFXDevice {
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
    ~GFXDevice() = default;
    GFXDevice(const GFXDevice&) = delete;
    GFXDevice& operator=(const GFXDevice&) = delete;

    uint32_t GetDriver() const { return driver; }
    // Chosen by device initialisation (always OpenGL here); tests set it directly.
    void SetDriver(uint32_t number) { driver = number; }
    bool IsOpenGL() const { return driver == kDriverOpenGL; }

    const Caps& GetCaps() const { return caps; }
    // For detection and tests; everything else only reads the record.
    Caps& GetCapsForUpdate() { return caps; }

    // Fills the capabilities from the current driver and logs them; false when
    // the driver is unusable (OpenGL 1.0) or when no OpenGL back end is chosen.
    // `failsafe` is the player's failsafe render level: no advanced paths.
    bool DetectCaps(bool failsafe);

    // The number of texture stages the device context visits: the texture unit
    // count clamped to 0..8.
    uint32_t GetStageCount() const;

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
                                    uint8_t usage);
    // Lock option 1 drops the old contents before the range is written.
    bool UpdateHardwareVertexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                    const void* data, uint8_t lockOption);
    void DestroyHardwareVertexBuffer(uint32_t name);
    bool CreateHardwareIndexBuffer(uint32_t& name, uint8_t indexSize, uint32_t byteSize,
                                   uint8_t usage);
    bool UpdateHardwareIndexBuffer(uint32_t name, uint32_t offset, uint32_t size,
                                   const void* data, uint8_t lockOption);
    void DestroyHardwareIndexBuffer(uint32_t name);
    const std::vector<uint32_t>& GetVertexBufferNames() const { return aVertexBufferNames; }
    const std::vector<uint32_t>& GetIndexBufferNames() const { return aIndexBufferNames; }

    // ---- Textures and render buffers ----
    // A texture of `mipCount` levels in engine format `format`; `data` (or null)
    // holds the levels one after another in `dataFormat` (1 RGB, 3 RGBA, or the
    // compressed format itself). Non-power-of-two sizes make a rectangle texture.
    // A dynamic texture (usage 1) gets an upload buffer in `pixelBuffer`.
    bool CreateHardwareTexture2D(uint32_t& name, uint8_t format, uint16_t width, uint16_t height,
                                 uint8_t mipCount, uint8_t usage, const uint8_t* data,
                                 uint8_t dataFormat, uint32_t& pixelBuffer, uint32_t borderColor);
    // Level −1: level 0, then the mip chain regenerated. Updates the texture on
    // the target it was created with; true for name 0 (nothing to do).
    bool UpdateHardwareTexture2D(uint32_t name, int32_t level, uint16_t x, uint16_t y,
                                 uint16_t width, uint16_t height, const uint8_t* data,
                                 uint8_t dataFormat, uint32_t pixelBuffer);
    void DestroyHardwareTexture2D(uint32_t name, uint32_t pixelBuffer);
    // A depth render buffer of format 14, 15 or 16.
    bool CreateHardwareRenderBuffer(uint32_t& name, uint8_t format, uint16_t width, uint16_t height);
    void DestroyHardwareRenderBuffer(uint32_t name);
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
    // The sources of the next draw (not owned: the caller keeps them alive
    // through DrawPrimitives), its primitive type (0 triangle list, 1 strip,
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
    void SetVertexSource(GFXVertexBuffer* source) { pVertexSource = source; }
    GFXVertexBuffer* GetVertexSource() const { return pVertexSource; }
    void SetIndexSource(GFXIndexBuffer* source) { pIndexSource = source; }
    GFXIndexBuffer* GetIndexSource() const { return pIndexSource; }
    void SetPrimitiveType(uint32_t type) { iPrimitiveType = type; }
    uint32_t GetPrimitiveType() const { return iPrimitiveType; }
    void SetBatch(uint32_t batch, bool active, uint32_t first, uint32_t end) {
        if (batch < kBatchCount) aBatches[batch] = {active, first, end};
    }
    const BatchRange& GetBatch(uint32_t batch) const { return aBatches[batch < kBatchCount ? batch : 0]; }
    void SetSfxMode(bool on) { bSfxMode = on; }
    bool IsSfxMode() const { return bSfxMode; }
    // Sends the current context's pending state and draws the bound sources
    // with it. Skips, with a warning, an unknown primitive type, an index
    // size other than 2 or 4, and a draw that would read past the vertex
    // source (a vertex range past its count, or a known largest index at or
    // past it).
    void DrawPrimitives();

    // ---- Occlusion queries (samples passed) ----
    // False, touching nothing, without the occlusion-query capability.
    bool CreateOcclusionQuery(uint32_t& query);
    void DestroyOcclusionQuery(uint32_t query);
    bool BeginOcclusionQuery(uint32_t query);
    // Ends the open query, whichever it is.
    void EndOcclusionQuery(uint32_t query);
    // True and the count written once the result is available; never waits.
    bool CheckOcclusionQuery(uint32_t query, uint32_t& sampleCount);

private:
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
    GFXVertexBuffer* pVertexSource = nullptr;
    GFXIndexBuffer* pIndexSource = nullptr;
    uint32_t iPrimitiveType = 0;
    BatchRange aBatches[kBatchCount] = {};
    bool bSfxMode = false;
    uint32_t iFramebuffer = 0;
    GFXTexture* pRenderColor = nullptr;
    GFXTexture* pRenderDepth = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
