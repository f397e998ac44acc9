// Materials: the files test_material_font_files.py writes from the file table
// (every version's conversions, a byte-identical version-20 round trip), the
// map slots of every kind loaded through the kernel's factory from a work
// folder, the player-mode rule for normal maps, setters and reference searches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "RecordingHardwareObjects.h"
#include "tests/EngineCore/Kernel/KernelTestDoubles.h"

namespace Tarvex {
namespace EngineCore {
namespace {

using Testing::RecordedLog;
using Testing::RecordingHardwareObjects;

const std::string kMaterialData = std::string(TVX_SOURCE_DIR) + "/tests/data/";

// A file that cannot be opened gives an empty vector and no error, so a missing fixture shows up
// later, when the load or comparison fails.
std::vector<uint8_t> ReadMaterialFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Adds 0 or 1 for each recorded line, so a line that holds the text twice still counts once.
int CountMaterialLines(const std::string& text) {
    int n = 0;
    for (const std::string& line : RecordedLog::Lines()) n += line.find(text) != std::string::npos;
    return n;
}

// A resource of a map kind whose class lives elsewhere (pixel maps, movies):
// its file is the header alone, its texture one it owns.
class KindDouble : public Resource {
public:
    // The texture is made in the constructor, so TextureOf has one to return without waiting for a
    // load.
    explicit KindDouble(Type type) : Resource(type) {
        AddFlags(kFlagSaveable);
        GFXTexture::CreateEmpty(&pTexture);
    }
    // Checks the header and reads nothing after it, which is why the files made by HeaderOnly are
    // enough. The version is filled in by the check but not used further.
    bool Load() override {
        File file;
        uint8_t version;
        return OpenForLoadAndCheckHeader(file, version, 1);
    }
    bool Reload() override { return Load(); }
    bool Save() override { return false; }
    // The cast is unchecked. It holds because SetUp registers KindDouble as the class created for
    // both kinds this function serves.
    static GFXTexture* TextureOf(Resource* r) { return static_cast<KindDouble*>(r)->pTexture; }
    GFXTexture* pTexture = nullptr;

protected:
    // Protected, so an instance cannot live on the stack or be deleted directly by a test; it ends
    // through Release.
    ~KindDouble() override { pTexture->Release(); }
};

// Runs each test on a player-mode kernel whose one subsystem is a test graphics device, with a new
// temporary folder as its work path. The materials under test find their maps in that folder
// through the kernel's resource factory.
class GFXMaterialTest : public ::testing::Test {
protected:
    static Kernel& kernel() { return *Kernel::GetInstance(); }
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tvx-mat-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        workDir = std::string(pattern) + "/";
        // Creators are cleared before the one that is wanted is set, and both steps come before
        // Init, so the kernel does not start subsystems left registered by something else.
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel().SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &Testing::TestGraphicsDevice::Create);
        ASSERT_TRUE(kernel().Init(Kernel::kModePlayer));
        kernel().SetWorkPath(String(workDir.c_str()));
        factory = Resource::GetFactory();
        ASSERT_NE(factory, nullptr);
        // The cast makes the lambda's return type Resource*. Without it the type would be deduced
        // as KindDouble*, which does not match a function that returns Resource*.
        factory->SetCreateFunction(Resource::kTypePixelMap, [] { return static_cast<Resource*>(new KindDouble(Resource::kTypePixelMap)); });
        factory->SetCreateFunction(Resource::kTypeMovie, [] { return static_cast<Resource*>(new KindDouble(Resource::kTypeMovie)); });
        // Tells GFXMaterial how to get a texture out of these two kinds. The setting is static and
        // would outlive the test, so TearDown puts both back to null.
        GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapPixelMap, &KindDouble::TextureOf);
        GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapMovie, &KindDouble::TextureOf);
        // Made up front because the pixel map test saves a material here without first placing a
        // file through Write.
        ASSERT_EQ(std::system(("mkdir -p '" + workDir + "Resources/Materials'").c_str()), 0);
        PlaceTexture("wall");
        PlaceTexture("bump");
    }
    void TearDown() override {
        GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapPixelMap, nullptr);
        GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapMovie, nullptr);
        kernel().Shutdown();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel().SetSubsystemCreator(Kernel::Slot(s), nullptr);
        Log::Init();
        (void)std::system(("rm -rf '" + workDir + "'").c_str());
    }
    // Creates the parent folders first, since an output stream does not. For
    // "Resources/Textures/wall.tga" that is everything up to the last slash, and workDir ends in a
    // slash, so one is found even for a bare file name.
    void Write(const std::string& relative, const std::vector<uint8_t>& bytes) {
        const std::string path = workDir + relative;
        (void)std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // All placed textures have the same pixels and differ in name alone, so tests tell them apart
    // by GetName.
    void PlaceTexture(const char* name) {
        Write(std::string("Resources/Textures/") + name + ".tga", ReadMaterialFile(kMaterialData + "textures/rgba32.tga"));
    }
    // A resource file of the kernel's header kind (as the fixtures are).
    std::vector<uint8_t> HeaderOnly(Resource::Type type) {
        // The resource is created just so that it can write its header, then released. Callers
        // also pass kTypeMaterial for pixel map and movie files, and KindDouble accepts that
        // header.
        Resource* r = factory->CreateGenericResource(type);
        File f;
        f.OpenForSaveInMemory(true);
        r->WriteHeader(f, 1);
        r->Release();
        return std::vector<uint8_t>(f.GetStream().GetData(), f.GetStream().GetData() + f.GetStream().GetSize());
    }
    // Each fixture under its own name: the kernel's file manager keeps what it read.
    GFXMaterial* LoadFixture(const char* fixture, const char* as = nullptr) {
        // Without a name of its own the fixture loses its extension: "v7.mat" becomes the material
        // "v7". A given name is used as it stands. The caller gets a reference and must release
        // it.
        std::string name = as ? as : fixture;
        if (!as) name = name.substr(0, name.rfind('.'));
        Write("Resources/Materials/" + name + ".mat", ReadMaterialFile(kMaterialData + "materials/" + fixture));
        auto* m = static_cast<GFXMaterial*>(factory->CreateGenericResource(Resource::kTypeMaterial));
        m->SetName(String(name.c_str()));
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return the material.
        EXPECT_TRUE(m->Load()) << fixture;
        return m;
    }
    // As a member of the fixture it is built before SetUp and destroyed after TearDown, so it
    // outlasts the kernel and the device objects released during shutdown.
    RecordingHardwareObjects device;
    ResourceFactory* factory = nullptr;
    std::string workDir;
};

TEST_F(GFXMaterialTest, VersionsConvertAsTheFileTableSays) {
    // Going down the table, a field changes from its default at the first listed version that
    // carries it: addressing and filtering at v5, priority 9 at v11, threshold 77 at v15, extra 5
    // and Fresnel alpha 10 at v18. The two version-16 files show that parameter 0 depends on the
    // effect type: type 5 gives 0.25, while type 3 gives 1.0.
    struct Case {
        const char* file;
        uint8_t effectType;
        float parameter0;
        uint8_t specularPower, opacity;
        uint8_t renderPriority, depthOffset, threshold, extra;
        float parameter4;
        uint8_t addressing, filtering;
        uint8_t fresnelAlpha;
    };
    // Defaults: priority 127, depth offset 0, threshold 0, extra 0, parameter 4 1.0,
    // addressing 0, filtering 1, Fresnel alpha 0.
    const Case cases[] = {
        {"v3.mat", 1, 1.0f, 127, 127, 127, 0, 0, 0, 1.0f, 0, 1, 0},
        {"v5.mat", 1, 1.0f, 127, 127, 127, 0, 0, 0, 1.0f, 2, 3, 0},
        {"v7.mat", 3, 1.0f, 127, 127, 127, 0, 0, 0, 1.0f, 2, 3, 0},
        {"v11.mat", 3, 1.0f, 255, 0, 9, 0, 0, 0, 1.0f, 2, 3, 0},
        {"v12.mat", 3, 1.0f, 200, 100, 9, 3, 0, 0, 1.0f, 2, 3, 0},
        {"v15.mat", 3, 1.0f, 200, 100, 9, 3, 77, 0, 1.0f, 2, 3, 0},
        {"v16_type5.mat", 5, 0.25f, 200, 100, 9, 3, 77, 0, 6.5f, 2, 3, 0},
        {"v16_type3.mat", 3, 1.0f, 200, 100, 9, 3, 77, 0, 6.5f, 2, 3, 0},
        {"v18.mat", 3, 1.0f, 200, 100, 9, 3, 77, 5, 6.5f, 2, 3, 10},
        {"v20.mat", 4, 0.25f, 200, 100, 9, 3, 77, 5, 6.5f, 2, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GFXMaterial* m = LoadFixture(c.file);
        EXPECT_EQ(m->GetTextureEffectType(), c.effectType);
        EXPECT_FLOAT_EQ(m->GetTextureEffectParameter(0), c.parameter0);
        EXPECT_EQ(m->iSpecularPower, c.specularPower);
        EXPECT_EQ(m->iOpacity, c.opacity);
        EXPECT_EQ(m->iRenderPriority, c.renderPriority);
        EXPECT_EQ(m->iDepthOffset, c.depthOffset);
        EXPECT_EQ(m->iOpacityThreshold, c.threshold);
        EXPECT_EQ(m->iExtraSetting, c.extra);
        EXPECT_FLOAT_EQ(m->GetTextureEffectParameter(4), c.parameter4);
        EXPECT_EQ(m->GetTextureAddressingMode(), c.addressing);
        EXPECT_EQ(m->GetTextureFilteringMode(), c.filtering);
        EXPECT_EQ(m->oFresnel.GetAlpha(), c.fresnelAlpha);
        // Files up to version 11 always write depth; later ones say so in their flags.
        const std::string f = c.file;
        // v20.mat is in the list because its own flags set the bit; the files of versions 12 to 18
        // leave it clear.
        const bool depthWrite = f == "v3.mat" || f == "v5.mat" || f == "v7.mat" || f == "v11.mat" || f == "v20.mat";
        EXPECT_EQ((m->GetFlags() & GFXMaterial::kFlagDepthWrite) != 0, depthWrite);
        // Emissive bytes 01 02 03 04 are red 1 ... alpha 4.
        EXPECT_EQ(m->oEmissive.GetRed(), 1);
        EXPECT_EQ(m->oEmissive.GetAlpha(), 4);
        EXPECT_EQ(m->oSpecular.GetGreen(), 100);
        // Converting old fields must not mark the material as changed, since nobody has edited it.
        EXPECT_FALSE(m->HasBeenModified());
        m->Release();
    }
}

TEST_F(GFXMaterialTest, ModifiersOnlyFromVersion7) {
    for (const char* file : {"v5.mat", "v5_modifier_bits.mat"}) {
        GFXMaterial* m = LoadFixture(file);
        // 0x300 is bits 8 and 9. After a version-5 load both must be clear and both modifiers
        // null, so the flags never announce a modifier that does not exist.
        EXPECT_EQ(m->GetFlags() & 0x300u, 0u) << file;
        EXPECT_EQ(m->GetBaseMapModifier(), nullptr);
        EXPECT_EQ(m->GetEffectMapModifier(), nullptr);
        m->Release();
    }
    // From version 7 on the modifier is read. This file has one for the base slot alone, so the
    // null effect modifier shows that the two slots are handled separately.
    GFXMaterial* m = LoadFixture("v7.mat");
    ASSERT_NE(m->GetBaseMapModifier(), nullptr);
    EXPECT_EQ(m->GetBaseMapModifier()->iAnimationFlags, 0);
    EXPECT_FLOAT_EQ(m->GetBaseMapModifier()->oOffsetU.fBase, 0.5f);
    EXPECT_FLOAT_EQ(m->GetBaseMapModifier()->oScaleV.fFrequency, 4.0f);
    EXPECT_EQ(m->GetEffectMapModifier(), nullptr);
    m->Release();
}

TEST_F(GFXMaterialTest, Version20SavesBackByteIdentical) {
    // Loaded under another name so that Save writes round.mat in the work folder and leaves the
    // fixture as it is.
    GFXMaterial* m = LoadFixture("v20.mat", "round");
    // These checks come before the save to show that the fields were really understood, since
    // equal bytes alone would not prove it.
    ASSERT_EQ(m->GetSlotKind(GFXMaterial::kSlotBase), GFXMaterial::kMapTexture);
    EXPECT_STREQ(m->GetBaseMap()->GetName().GetBuffer(), "wall");
    ASSERT_NE(m->GetEffectMapModifier(), nullptr);
    EXPECT_EQ(m->GetEffectMapModifier()->iGenerationMode, 5);
    EXPECT_EQ(m->GetBaseMapAlphaMode(), 1);
    // LoadFixture already put the same bytes at this path, so the true result of Save matters as
    // much as the comparison that follows.
    ASSERT_TRUE(m->Save());
    EXPECT_EQ(ReadMaterialFile(workDir + "Resources/Materials/round.mat"), ReadMaterialFile(kMaterialData + "materials/v20.mat"));
    m->Release();
}

TEST_F(GFXMaterialTest, EverySlotAndKindLoadsUnderThePackPrefix) {
    Write("pk/Resources/Textures/t.tga", ReadMaterialFile(kMaterialData + "textures/rgba32.tga"));
    {
        // The clip and the render map below are created just to write their headers. The bodies
        // are then streamed by hand, which fixes the file layout independently of their own Save
        // methods.
        GFXTextureClip* clip = nullptr;
        GFXTextureClip::Create(&clip);
        File f;
        f.OpenForSaveInMemory(true);
        clip->WriteHeader(f, 1);
        // One texture, named "t" without the prefix. The clip can load it because "pk/" is on the
        // pack name stack by then.
        f << uint32_t(1) << String("t");
        Write("pk/Resources/TextureClips/c.txc",
              std::vector<uint8_t>(f.GetStream().GetData(), f.GetStream().GetData() + f.GetStream().GetSize()));
        clip->Release();
        GFXRenderMap* map = nullptr;
        GFXRenderMap::Create(&map);
        File g;
        g.OpenForSaveInMemory(true);
        map->WriteHeader(g, 1);
        g << uint32_t(0) << uint16_t(64) << uint16_t(64);
        Write("pk/Resources/RenderMaps/r.rmp",
              std::vector<uint8_t>(g.GetStream().GetData(), g.GetStream().GetData() + g.GetStream().GetSize()));
        map->Release();
    }
    Write("pk/Resources/PixelMaps/p.pmp", HeaderOnly(Resource::kTypeMaterial));
    Write("pk/Resources/Movies/v.ogg", HeaderOnly(Resource::kTypeMaterial));

    // word picks the flag word to test, 0 for GetFlags and 1 for GetFlags2, and bit is the flag
    // that announces this kind in this slot. missing is the line the log must hold when the named
    // file does not exist.
    struct Case {
        GFXMaterial::Slot slot;
        GFXMaterial::MapKind kind;
        uint8_t word;
        uint32_t bit;
        const char* name;
        const char* missing;
    };
    const Case cases[] = {
        {GFXMaterial::kSlotBase, GFXMaterial::kMapTexture, 0, 1u << 0, "t", "Could not load texture : 'x'"},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapClip, 0, 1u << 17, "c", "Could not load texture clip : 'x'"},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapRenderMap, 0, 1u << 25, "r", "Could not load render map : 'x'"},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapPixelMap, 1, 1u << 1, "p", "Could not load pixel map : 'x'"},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapMovie, 0, 1u << 27, "v", "Could not load movie : 'x'"},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapTexture, 0, 1u << 1, "t", "Could not load texture : 'x'"},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapClip, 0, 1u << 18, "c", "Could not load texture clip : 'x'"},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapRenderMap, 0, 1u << 26, "r", "Could not load render map : 'x'"},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapPixelMap, 1, 1u << 3, "p", "Could not load pixel map : 'x'"},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapMovie, 1, 1u << 2, "v", "Could not load movie : 'x'"},
        {GFXMaterial::kSlotNormal, GFXMaterial::kMapTexture, 0, 1u << 2, "t", "Could not load texture : 'x'"},
        {GFXMaterial::kSlotNormal, GFXMaterial::kMapClip, 0, 1u << 20, "c", "Could not load texture clip : 'x'"},
        {GFXMaterial::kSlotSpecular, GFXMaterial::kMapTexture, 0, 1u << 3, "t", "Could not load texture : 'x'"},
        {GFXMaterial::kSlotSpecular, GFXMaterial::kMapClip, 0, 1u << 21, "c", "Could not load texture clip : 'x'"},
    };
    // While this prefix is pushed, plain names inside a material resolve under it: "t" in the body
    // comes back as an object named "pk/t".
    kernel().PushPackName(String("pk/"));
    for (const Case& c : cases) {
        // Each case runs twice, once with a name that was placed above and once with "x", for
        // which there is no file.
        for (bool present : {true, false}) {
            SCOPED_TRACE(testing::Message() << "slot " << int(c.slot) << " kind " << int(c.kind)
                                            << (present ? " present" : " missing"));
            // A version-20 body naming one map, then a Fresnel colour to show the
            // later fields still read right.
            GFXMaterial* m = nullptr;
            GFXMaterial::Create(&m);
            File f;
            f.OpenForSaveInMemory(true);
            m->WriteHeader(f, 20);
            // The casts fix the width of each field, so changing one would shift everything after
            // it. Exactly one of the two flag words has a bit set, so the reader should expect one
            // map name.
            f << uint8_t(1) << 1.0f << 1.0f << 1.0f << 1.0f << uint32_t(c.word == 0 ? c.bit : 0)
              << uint32_t(c.word == 1 ? c.bit : 0);
            for (int i = 0; i < 16; ++i) f << uint8_t(i);
            f << uint8_t(1) << uint8_t(2) << uint8_t(3) << uint8_t(4) << uint8_t(5) << uint8_t(6) << 1.0f
              << uint8_t(0) << uint8_t(1) << String(present ? c.name : "x");
            // The Fresnel bytes come right after the map name. If the name were skipped or read at
            // the wrong length, red would not be 0x11.
            f << uint8_t(0x11) << uint8_t(0x22) << uint8_t(0x33) << uint8_t(0x44);
            // Slot, kind and the p or x suffix make a new name for each of the 28 runs. A repeated
            // name could be answered with file contents the kernel already holds.
            const std::string name = "m" + std::to_string(int(c.slot)) + std::to_string(int(c.kind)) + (present ? "p" : "x");
            Write("pk/Resources/Materials/" + name + ".mat",
                  std::vector<uint8_t>(f.GetStream().GetData(), f.GetStream().GetData() + f.GetStream().GetSize()));
            m->SetName(String(("pk/" + name).c_str()));
            // Starts after the files are written and just before the load, so the counts below
            // cover this load.
            RecordedLog log;
            // A missing map does not fail the load. The material comes back with an empty slot and
            // one log line.
            ASSERT_TRUE(m->Load());
            EXPECT_EQ(m->oFresnel.GetRed(), 0x11);
            EXPECT_EQ(m->oFresnel.GetAlpha(), 0x44);
            const uint32_t word = c.word == 0 ? m->GetFlags() : m->GetFlags2();
            if (present) {
                EXPECT_EQ(m->GetSlotKind(c.slot), c.kind);
                ASSERT_NE(m->GetSlotObject(c.slot), nullptr);
                EXPECT_EQ(std::string(m->GetSlotObject(c.slot)->GetName().GetBuffer()), std::string("pk/") + c.name);
                EXPECT_TRUE(word & c.bit);
                EXPECT_EQ(CountMaterialLines("Could not load"), 0);
            } else {
                EXPECT_EQ(m->GetSlotObject(c.slot), nullptr);
                // The file did set this bit, so the load has to clear it again. Otherwise the
                // flags would claim a map while the slot is empty.
                EXPECT_FALSE(word & c.bit);
                EXPECT_EQ(CountMaterialLines(c.missing), 1);
            }
            m->Release();
        }
    }
    kernel().PopPackName();
}

TEST_F(GFXMaterialTest, PlayerWithoutFragmentProgramsSkipsNormalMapsQuietly) {
    // pLast is the device that SetUp's kernel created. The switch has to be thrown before the
    // load, since the normal map is accepted or skipped while the file is read.
    Testing::TestGraphicsDevice::pLast->bSupportsFP = false;
    RecordedLog log;
    GFXMaterial* m = LoadFixture("v20_normal.mat");
    EXPECT_EQ(m->GetNormalMap(), nullptr);
    // The flag must go along with the map, although the file sets it.
    EXPECT_EQ(m->GetFlags() & GFXMaterial::kFlagNormalTexture, 0u);
    EXPECT_TRUE(RecordedLog::Lines().empty());
    EXPECT_EQ(m->oFresnel.GetAlpha(), 10);  // read past the skipped name
    m->Release();
    // Loading the same fixture again with support turned on shows that the file does name a normal
    // map, so the null above came from the device setting.
    Testing::TestGraphicsDevice::pLast->bSupportsFP = true;
    m = LoadFixture("v20_normal.mat");
    ASSERT_NE(m->GetNormalMap(), nullptr);
    EXPECT_STREQ(m->GetNormalMap()->GetName().GetBuffer(), "bump");
    m->Release();
}

TEST_F(GFXMaterialTest, PixelMapBaseWithMovieEffectRoundTrips) {
    Write("Resources/PixelMaps/p.pmp", HeaderOnly(Resource::kTypeMaterial));
    Write("Resources/Movies/v.ogg", HeaderOnly(Resource::kTypeMaterial));
    GFXMaterial* m = nullptr;
    GFXMaterial::Create(&m);
    // Each GetResource call gives the test a reference of its own, released after the save. The
    // material keeps the objects alive through the references its setters took.
    Resource* pixels = factory->GetResource(Resource::kTypePixelMap, String("p"));
    Resource* movie = factory->GetResource(Resource::kTypeMovie, String("v"));
    ASSERT_TRUE(pixels && movie);
    m->SetBasePixelMap(pixels);
    m->SetEffectMapMovie(movie);
    m->CreateEffectMapModifier();
    m->oFresnel = GFXColor(1, 2, 3, 4);
    // For these kinds GetBaseMap and GetEffectMap return the texture inside the object, found
    // through the function set in SetUp, and not the object itself.
    EXPECT_EQ(m->GetBaseMap(), static_cast<KindDouble*>(pixels)->pTexture);
    EXPECT_EQ(m->GetEffectMap(), static_cast<KindDouble*>(movie)->pTexture);
    m->SetName(String("pm"));
    ASSERT_TRUE(m->Save());
    pixels->Release();
    movie->Release();
    m->Release();

    // The first material was made by Create and not by the factory, so this request has to read
    // the saved file.
    GFXMaterial* back = static_cast<GFXMaterial*>(factory->GetResource(Resource::kTypeMaterial, String("pm")));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSlotKind(GFXMaterial::kSlotBase), GFXMaterial::kMapPixelMap);
    EXPECT_EQ(back->GetSlotKind(GFXMaterial::kSlotEffect), GFXMaterial::kMapMovie);
    EXPECT_TRUE(back->GetFlags2() & GFXMaterial::kFlag2BasePixelMap);
    EXPECT_TRUE(back->GetFlags2() & GFXMaterial::kFlag2EffectMovie);
    EXPECT_NE(back->GetEffectMapModifier(), nullptr);
    EXPECT_EQ(back->oFresnel.GetValue(), GFXColor(1, 2, 3, 4).GetValue());
    // A pixel-map base (and a movie in the effect slot) answer a texture search
    // as textures; asked for movies, the effect slot's movie is not one.
    Array<ResourceRef, kMemTagDefault> refs;
    EXPECT_TRUE(back->SearchReferencedResources(Resource::kTypeTexture, refs, false, false));
    // The order follows the slots, base before effect. The names are those of the pixel map and
    // the movie, although the type is reported as a texture.
    ASSERT_EQ(refs.GetCount(), 2u);
    EXPECT_EQ(refs[0].GetType(), Resource::kTypeTexture);
    EXPECT_STREQ(refs[0].GetName().GetBuffer(), "p");
    EXPECT_STREQ(refs[1].GetName().GetBuffer(), "v");
    Array<ResourceRef, kMemTagDefault> movies;
    EXPECT_FALSE(back->SearchReferencedResources(Resource::kTypeMovie, movies, false, false));
    back->Release();
}

TEST_F(GFXMaterialTest, SettersAndReferences) {
    GFXMaterial* m = nullptr;
    GFXMaterial::Create(&m);
    auto* wall = static_cast<GFXTexture*>(factory->GetResource(Resource::kTypeTexture, String("wall")));
    ASSERT_NE(wall, nullptr);
    // This one reference belongs to the test. Later counts build on it: 2 while the base slot
    // holds the texture, and 1 again once the slot is emptied.
    EXPECT_EQ(wall->GetRefCount(), 1u);
    EXPECT_TRUE(m->SlotHolds(GFXMaterial::kSlotBase, GFXMaterial::kMapTexture, nullptr));  // empty already
    m->SetBaseMap(wall);
    m->SetBaseMap(wall);
    EXPECT_EQ(wall->GetRefCount(), 2u);  // the same texture twice: one reference
    // What a setter would leave alone, for callers that set a map per draw.
    struct Holds {
        GFXMaterial::Slot slot;
        GFXMaterial::MapKind kind;
        GFXTexture* object;
        bool holds;
    };
    // Slot, kind and object must all agree. Null matches a slot that is empty, so it is false for
    // the base slot, which holds wall, and true for the effect slot.
    const Holds holds[] = {
        {GFXMaterial::kSlotBase, GFXMaterial::kMapTexture, wall, true},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapClip, wall, false},
        {GFXMaterial::kSlotBase, GFXMaterial::kMapTexture, nullptr, false},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapTexture, wall, false},
        {GFXMaterial::kSlotEffect, GFXMaterial::kMapTexture, nullptr, true},
    };
    for (const Holds& h : holds)
        EXPECT_EQ(m->SlotHolds(h.slot, h.kind, h.object), h.holds) << int(h.slot) << " " << int(h.kind);
    // Setting a null clip empties the slot even though it holds a texture, so the setter must
    // release whatever kind is there and clear that kind's flag.
    m->SetBaseMapClip(nullptr);
    EXPECT_EQ(wall->GetRefCount(), 1u);
    EXPECT_EQ(m->GetBaseMap(), nullptr);
    EXPECT_EQ(m->GetFlags() & GFXMaterial::kFlagBaseTexture, 0u);

    m->SetUseFresnelInvOpacity(true);
    // Turning the inverse form off must clear its own flag and leave the plain Fresnel opacity
    // flag set.
    m->SetUseFresnelInvOpacity(false);
    EXPECT_TRUE(m->GetFlags() & GFXMaterial::kFlagFresnelOpacity);
    EXPECT_FALSE(m->GetFlags() & GFXMaterial::kFlagFresnelInvOpacity);
    {
        RecordedLog log;
        const uint32_t before = m->GetFlags();
        // Mode 5 and parameter index 5 are out of range. Each must leave the flags unchanged and
        // write one log line, hence the two lines expected.
        m->SetBaseMapAlphaMode(5);
        m->SetTextureEffectParameter(5, 9.0f);
        EXPECT_EQ(m->GetFlags(), before);
        EXPECT_EQ(RecordedLog::Lines().size(), 2u);
        m->SetBaseMapAlphaMode(2);
        EXPECT_EQ(m->GetBaseMapAlphaMode(), 2);
        // With the alpha mode bits masked out the flags must equal the earlier value, so setting
        // the mode disturbs no other flag.
        EXPECT_EQ(m->GetFlags() & ~uint32_t(GFXMaterial::kFlagAlphaModeMask), before);
    }

    // Searches by filter, with and without only-modified.
    GFXTextureClip* clip = nullptr;
    GFXTextureClip::Create(&clip);
    clip->SetName(String("frames"));
    clip->AddTexture(wall);
    m->SetBaseMapClip(clip);
    // wall is now held twice over, by the clip in the base slot and directly by the normal slot.
    m->SetNormalMap(wall);
    struct Case {
        Resource::Type type;
        bool onlyModified;
        // The numbers are resource type values: 1 goes with kTypeTexture and 17 with
        // kTypeTextureClip. In the search for all types wall appears once, from the normal slot,
        // so the texture inside the clip is not listed.
        std::vector<std::pair<int, std::string>> refs;
    };
    const Case cases[] = {
        {Resource::kTypeTexture, false, {{1, "wall"}}},
        {Resource::kTypeTextureClip, false, {{17, "frames"}}},
        {Resource::kTypeRenderMap, false, {}},
        {Resource::kTypeAll, false, {{17, "frames"}, {1, "wall"}}},
        {Resource::kTypeAll, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.onlyModified ? " modified only" : ""));
        Array<ResourceRef, kMemTagDefault> refs;
        EXPECT_EQ(m->SearchReferencedResources(c.type, refs, c.onlyModified, false), !c.refs.empty());
        std::vector<std::pair<int, std::string>> got;
        for (const ResourceRef& r : refs) got.push_back({int(r.GetType()), r.GetName().GetBuffer()});
        EXPECT_EQ(got, c.refs);
    }
    clip->Release();
    // Releasing the material drops its hold on the clip, and with the test's clip reference
    // already gone the clip lets go of wall too. That is why the count returns to 1.
    m->Release();
    EXPECT_EQ(wall->GetRefCount(), 1u);
    wall->Release();
}

TEST_F(GFXMaterialTest, CutFilesAreRefused) {
    const std::vector<uint8_t> whole = ReadMaterialFile(kMaterialData + "materials/v20.mat");
    RecordedLog log;
    // The cuts fall near the start, in the middle and one byte before the end. The last one shows
    // that even a single missing byte must be noticed.
    for (size_t cut : {size_t(9), whole.size() / 2, whole.size() - 1}) {
        // The length is part of the name, as in "cut9", so each load reads its own file and not
        // contents kept from the one before.
        const std::string name = "cut" + std::to_string(cut);
        Write("Resources/Materials/" + name + ".mat", std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
        GFXMaterial* m = nullptr;
        GFXMaterial::Create(&m);
        m->SetName(String(name.c_str()));
        // A refused load does not free the material, so the test still has to release it.
        EXPECT_FALSE(m->Load()) << cut;
        m->Release();
    }
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
