// The "scene" package's rows on the scene's look (background, sky box,
// ambient, fog, colour effects, bloom, lighting thresholds), its ocean and its
// constants, run from Lua in the test host on the user's scene "Level".
// The factory makes real meshes and textures (the ocean's surface needs
// them); "sky" and "foam" are registered textures, any other name has no file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/Object/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Scene.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// The fixture starts the host with factory functions for meshes and textures, then registers two
// textures and a Lua function, level(), that gives scripts a handle of the host's scene. Tests
// drive the package from Lua, through tables of calls with their expected results or through short
// scripts. They then look at Scene, SceneOcean and the reflector in C++ for effects that the
// getters do not report. Rows of a table share one scene, so a setter's row sets up the getter's
// row below it and the order of rows matters.
class SceneLookPackageTest : public ScriptAPITestHost {
protected:
    // The order matters: the base class has to run first so that there is a factory, the create
    // functions must be in place before textures are made by name, and level() needs the scene and
    // Lua state of the started game.
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        ResourceFactory* resources = Resource::GetFactory();
        // The explicit return type lets the conditional yield a GFXMesh pointer or null and still
        // match the factory's Resource pointer; a failed creation is passed on as null.
        resources->SetCreateFunction(Resource::kTypeMesh, []() -> Resource* {
            GFXMesh* mesh = nullptr;
            return GFXMesh::Create(&mesh) ? mesh : nullptr;
        });
        resources->SetCreateFunction(Resource::kTypeTexture, []() -> Resource* {
            GFXTexture* texture = nullptr;
            return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
        });
        Start();
        // The order of the names fixes the indices that Sky() and Foam() use: 0 for "sky" and 1
        // for "foam".
        for (const char* name : {"sky", "foam"}) {
            Resource* texture =
                resources->CreatePersistantResource(Resource::kTypeTexture, String(name), true);
            ASSERT_NE(texture, nullptr);
            // The reference that comes with creation stays with the fixture until TearDown, so a
            // texture survives the scene letting go of it in the middle of a test.
            textures.push_back(texture);
        }
        lua_State* L = game->GetAIStack()->GetLuaState();
        Current() = this;
        // lua_register takes a plain C function, so the lambda can capture nothing and finds the
        // fixture through Current(). The scene is read when the script calls level(), not when the
        // function is registered.
        lua_register(L, "level", [](lua_State* l) { return ScriptAPIHelpers::PushScene(l, Current()->scene); });
        // Start-up messages are dropped so that a test counting log lines sees its own only;
        // CreatingAnOcean relies on this for its exact count of warnings.
        LoggedLines().clear();
    }
    // The host goes down first while the fixture still holds its references, so the two textures
    // stay valid through whatever the scene releases there.
    void TearDown() override {
        ScriptAPITestHost::TearDown();
        for (Resource* texture : textures) texture->Release();
    }
    // Returns a reference to the static pointer so that SetUp can assign through it; each test's
    // SetUp puts its own fixture there before any script runs.
    static SceneLookPackageTest*& Current() {
        static SceneLookPackageTest* current = nullptr;
        return current;
    }
    // Sky() and Foam() lend the fixture's pointer without adding a reference, which keeps the
    // reference count checked in BackgroundTextureAndMapping exact.
    Resource* Sky() const { return textures[0]; }
    Resource* Foam() const { return textures[1]; }

    std::vector<Resource*> textures;
};

// Colour components are stored as bytes: times 255, fraction cut, low 8 bits kept. So 0.5 gives
// 127.5 and reads back as 127/255, 1.5 gives 382, which wraps to 126, and -0.1 gives -25, which
// wraps to 231. There is no clamping, unlike the colour effects in the next test.
TEST_F(SceneLookPackageTest, ColoursFogAndThresholds) {
    // The string "1" converts to a number, while true and nil read as 0. The thresholds and
    // distances are kept as given: -1 and 1e6 come back unchanged, and a fade distance of 10 is
    // accepted beside a maximum of 5. F32 is needed for 0.1 because the value passes through a
    // float, whereas 0.5 and 0.25 are exact in one.
    ExpectCases(R"({
        {"scene.setBackgroundColor", {level(), 1, 0.5, 0}, {}},
        {"scene.getBackgroundColor", {level()}, {NEAR(1, 1e-6), NEAR(127/255, 1e-6), 0}},
        {"scene.setFogColor", {level(), 1.5, 0, 0}, {}},
        {"scene.getFogColor", {level()}, {NEAR(126/255, 1e-6), 0, 0}},
        {"scene.setSkyBoxColor", {level(), 0, 1, -0.1}, {}},
        {"scene.getSkyBoxColor", {level()}, {0, NEAR(1, 1e-6), NEAR(231/255, 1e-6)}},
        {"scene.setAmbientColor", {level(), 0.2, 0.4, 0.6}, {}},
        {"scene.getAmbientColor", {level()}, {NEAR(51/255, 1e-6), NEAR(102/255, 1e-6), NEAR(153/255, 1e-6)}},
        {"scene.setShadowAmbientColor", {level(), "1", true, nil}, {}},
        {"scene.getShadowAmbientColor", {level()}, {NEAR(1, 1e-6), 0, 0}},
        {"scene.setFogDensity", {level(), -4.5}, {}},
        {"scene.getFogDensity", {level()}, {-4.5}},
        {"scene.setPerPixelLightingMinScreenSize", {level(), 0.1}, {}},
        {"scene.getPerPixelLightingMinScreenSize", {level()}, {F32(0.1)}},
        {"scene.setNormalMappingMinScreenSize", {level(), 0.5}, {}},
        {"scene.setNormalMappingFadeScreenSize", {level(), 0.25}, {}},
        {"scene.getNormalMappingMinScreenSize", {level()}, {0.5}},
        {"scene.getNormalMappingFadeScreenSize", {level()}, {0.25}},
        {"scene.setSpecularLightingMinScreenSize", {level(), -1}, {}},
        {"scene.setSpecularLightingFadeScreenSize", {level(), 1e6}, {}},
        {"scene.getSpecularLightingMinScreenSize", {level()}, {-1}},
        {"scene.getSpecularLightingFadeScreenSize", {level()}, {1e6}},
        {"scene.setDynamicShadowsFadeDistance", {level(), 10}, {}},
        {"scene.setDynamicShadowsMaxDistance", {level(), 5}, {}},
        {"scene.getDynamicShadowsFadeDistance", {level()}, {10}},
        {"scene.getDynamicShadowsMaxDistance", {level()}, {5}},
        -- A failed scene: setters change nothing, getters answer 0 (the
        -- largest float for the shadow distances).
        {"scene.setFogDensity", {host.userdata(77), 3}, {}},
        {"scene.setBackgroundColor", {nil, 0, 0, 0}, {}},
        {"scene.getBackgroundColor", {level()}, {NEAR(1, 1e-6), NEAR(127/255, 1e-6), 0}},
        {"scene.getFogDensity", {level()}, {-4.5}},
        {"scene.getBackgroundColor", {nil}, {0, 0, 0}},
        {"scene.getSkyBoxColor", {host.full()}, {0, 0, 0}},
        {"scene.getFogDensity", {"Level"}, {0}},
        {"scene.getDynamicShadowsMaxDistance", {host.userdata(77)}, {3.4028234663852886e+38}},
        {"scene.getDynamicShadowsFadeDistance", {nil}, {3.4028234663852886e+38}},
        {"scene.getPerPixelLightingMinScreenSize", {host.userdata(77)}, {0}},
    })");
}

// Out-of-range values end at the nearest limit: a colour level of 3 becomes 2 and -1 becomes 0,
// while the fourth value, 2, becomes 1. Contrast runs from -1 to 100, and bloom intensity stops at
// 3.
TEST_F(SceneLookPackageTest, EffectsGoThroughTheClamps) {
    // NaN ends at the lower limit, which is 0 for saturation but -1 for contrast. The 100 stored
    // just before makes the contrast row telling, since a NaN that was ignored would leave 100
    // there. The last two rows show that a failed scene leaves the levels set at the top of the
    // table.
    ExpectCases(R"({
        {"scene.setColorLevels", {level(), 3, -1, 1, 2}, {}},
        {"scene.getColorLevels", {level()}, {2, 0, 1, 1}},
        {"scene.setColorSaturation", {level(), 0.5, 2, 0/0, -1}, {}},
        {"scene.getColorSaturation", {level()}, {0.5, 1, 0, 0}},
        {"scene.setMonochromeFilter", {level(), 0.25, 0.5, 0.75, 0.5}, {}},
        {"scene.getMonochromeFilter", {level()}, {0.25, 0.5, 0.75, 0.5}},
        {"scene.setColorContrast", {level(), -5}, {}},
        {"scene.getColorContrast", {level()}, {-1}},
        {"scene.setColorContrast", {level(), 500}, {}},
        {"scene.getColorContrast", {level()}, {100}},
        {"scene.setColorContrast", {level(), 0/0}, {}},
        {"scene.getColorContrast", {level()}, {-1}},
        {"scene.setBloomIntensity", {level(), 10}, {}},
        {"scene.getBloomIntensity", {level()}, {3}},
        {"scene.setBloomThreshold", {level(), 1.5}, {}},
        {"scene.getBloomThreshold", {level()}, {1}},
        {"scene.setBloomColoring", {level(), -2}, {}},
        {"scene.getBloomColoring", {level()}, {0}},
        {"scene.setBloomMotionBlurFactor", {level(), 0.5}, {}},
        {"scene.getBloomMotionBlurFactor", {level()}, {0.5}},
        {"scene.getColorLevels", {nil}, {0, 0, 0, 0}},
        {"scene.getColorSaturation", {host.userdata(77)}, {0, 0, 0, 0}},
        {"scene.getMonochromeFilter", {host.full()}, {0, 0, 0, 0}},
        {"scene.getBloomIntensity", {nil}, {0}},
        {"scene.setColorLevels", {nil, 0, 0, 0, 0}, {}},
        {"scene.getColorLevels", {level()}, {2, 0, 1, 1}},
    })");
}

// The table can only call functions, so math.abs serves to pass a constant through: it returns
// these non-negative values unchanged, and raises an error for a constant that is nil.
TEST_F(SceneLookPackageTest, Constants) {
    ExpectCases(R"({
        {"math.abs", {scene.kAddressingModeClamp}, {1}},
        {"math.abs", {scene.kAddressingModeRepeat}, {0}},
        {"math.abs", {scene.kSkyBoxFaceFront}, {0}},
        {"math.abs", {scene.kSkyBoxFaceRight}, {1}},
        {"math.abs", {scene.kSkyBoxFaceBack}, {2}},
        {"math.abs", {scene.kSkyBoxFaceLeft}, {3}},
        {"math.abs", {scene.kSkyBoxFaceTop}, {4}},
        {"math.abs", {scene.kSkyBoxFaceBottom}, {5}},
    })");
}

// The scene is inspected directly here, as the script only sets these values. Offsets and scales
// are stored as plain floats, so -2 and NaN arrive unaltered.
TEST_F(SceneLookPackageTest, BackgroundTextureAndMapping) {
    ASSERT_TRUE(Run(R"(
        scene.setBackgroundTexture(level(), "sky")
        scene.setBackgroundTextureUVOffset(level(), 0.5, -2)
        scene.setBackgroundTextureUVScale(level(), 3, 0/0)
        scene.setBackgroundTextureAddressingMode(level(), 1, 257)
    )"));
    EXPECT_EQ(scene->GetBackgroundTexture(), Sky());
    const SceneEnvironment& env = scene->GetEnvironment();
    EXPECT_EQ(env.vBackgroundUVOffset.x, 0.5f);
    EXPECT_EQ(env.vBackgroundUVOffset.y, -2.0f);
    EXPECT_EQ(env.vBackgroundUVScale.x, 3.0f);
    // NaN is the one value unequal to itself, so this comparison holds for NaN alone; an equality
    // check against NaN would fail even when the value is right.
    EXPECT_TRUE(env.vBackgroundUVScale.y != env.vBackgroundUVScale.y);
    EXPECT_EQ(env.iBackgroundWrapU, 1);
    // The script passed 257, and an addressing mode keeps its low byte: 257 - 256 = 1, the same
    // mode as the U axis.
    EXPECT_EQ(env.iBackgroundWrapV, 1);
    // A missing texture keeps the current one; a failed scene changes nothing.
    ASSERT_TRUE(Run(R"(
        scene.setBackgroundTexture(level(), "missing")
        scene.setBackgroundTexture(nil, "")
        scene.setBackgroundTextureAddressingMode(host.userdata(77), 0, 0)
    )"));
    EXPECT_EQ(scene->GetBackgroundTexture(), Sky());
    // The call on the failed scene asked for mode 0, so a 1 here shows that it wrote nothing.
    EXPECT_EQ(env.iBackgroundWrapU, 1);
    ASSERT_TRUE(Run(R"(scene.setBackgroundTexture(level(), ""))"));
    EXPECT_EQ(scene->GetBackgroundTexture(), nullptr);
    // The scene's reference is the only one the package leaves.
    EXPECT_TRUE(Run(R"(scene.setBackgroundTexture(level(), "sky"))"));
    // The texture was set, removed and set again by now, so a reference kept by any of those steps
    // would push the count above 2.
    EXPECT_EQ(Sky()->GetRefCount(), 2u);  // the test's and the scene's
}

// Names are looked up in the calling AI model's folder only.
TEST_F(SceneLookPackageTest, TexturesFromTheModelsFolder) {
    // This texture and the fixture's "sky" are different objects whose names differ by the folder
    // "F/", so comparing pointers tells which of the two a lookup found.
    Resource* inFolder =
        Resource::GetFactory()->CreatePersistantResource(Resource::kTypeTexture, String("F/sky"), true);
    ASSERT_NE(inFolder, nullptr);
    AIRuntimeTesting::ModelPtr model = AIRuntimeTesting::NewModel("F/M");
    // The calls must come from a handler of model "F/M" for its folder to apply; the script asks
    // for plain 'sky' and is expected to get "F/sky".
    AIRuntimeTesting::AddHandler(model.get(), "onLook",
                                 "function M.onLook() "
                                 "scene.setSkyBoxFaceMap(level(), scene.kSkyBoxFaceTop, 'sky') "
                                 "scene.setOceanFoamMap(level(), 'foam') end",
                                 AIHandler::kFlagCustom);
    // If the controller cannot be made, the instance is null and the assertion below stops the
    // test before the handler is called.
    AIInstance* instance =
        otherObject->CreateAIController() ? otherObject->GetAIController()->AddAIInstance(model.get()) : nullptr;
    ASSERT_NE(instance, nullptr);
    // The foam map is set beforehand so that the null found after the handler proves that the call
    // cleared it, rather than that nothing was ever there.
    scene->SetOceanFoamMap(Foam());
    instance->CallHandler("onLook", 0, nullptr);
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFacePositiveY), inFolder);
    EXPECT_EQ(scene->GetOceanFoamMap(), nullptr);  // "F/foam" has no file: no second try with "foam"
    // The instance is removed while the local model pointer still holds the model it was built
    // from. Clearing the face then takes the scene's reference off "F/sky" before the test gives
    // up its own.
    otherObject->GetAIController()->RemoveAllAIInstances();
    scene->SetSkyBoxFaceMap(Scene::kFacePositiveY, nullptr);
    inFolder->Release();
}

TEST_F(SceneLookPackageTest, SkyBoxFaces) {
    // Script faces on the scene's axes.
    const uint32_t axes[] = {Scene::kFaceNegativeZ, Scene::kFacePositiveX, Scene::kFacePositiveZ,
                             Scene::kFaceNegativeX, Scene::kFacePositiveY, Scene::kFaceNegativeY};
    // The loop index is the script's face number and axes[face] is where it must land: front, 0,
    // goes to negative Z, right, 1, to positive X, and so on.
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        ASSERT_TRUE(Run("scene.setSkyBoxFaceMap(level(), " + std::to_string(face) + ", 'sky')"));
        // Looking at all six axes catches a texture that lands on a wrong or an additional face.
        // This works only because each round clears its face at the end, so the next one starts
        // from an empty sky box.
        for (uint32_t axis = 0; axis < 6; ++axis)
            EXPECT_EQ(scene->GetSkyBoxFaceMap(axis), axis == axes[face] ? Sky() : nullptr);
        ASSERT_TRUE(Run("scene.setSkyBoxFaceMap(level(), " + std::to_string(face) + ", '')"));
        EXPECT_EQ(scene->GetSkyBoxFaceMap(axes[face]), nullptr);
    }
    // 256 is face 0 by its low byte, -1 is 0 by the unsigned rule; 6 and 255
    // are no face; a failed scene changes nothing.
    ASSERT_TRUE(Run(R"(
        scene.setSkyBoxFaceMap(level(), scene.kSkyBoxFaceTop, "sky")
        scene.setSkyBoxFaceMap(level(), 256, "sky")
        scene.setSkyBoxFaceMap(level(), 6, "")
        scene.setSkyBoxFaceMap(level(), 255, "")
        scene.setSkyBoxFaceMap(nil, scene.kSkyBoxFaceTop, "")
    )"));
    // The top face still has its texture although faces 6 and 255 and a failed scene were
    // addressed after it was set.
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFacePositiveY), Sky());
    // Face 256 keeps its low byte, 0, which is the front face and therefore negative Z.
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFaceNegativeZ), Sky());
    // Here -1 has to become 0 before the low byte is taken. By its low byte alone it would be 255,
    // which is no face, and the front texture would stay.
    ASSERT_TRUE(Run(R"(scene.setSkyBoxFaceMap(level(), -1, ""))"));
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFaceNegativeZ), nullptr);
    // A missing texture clears the face.
    ASSERT_TRUE(Run(R"(scene.setSkyBoxFaceMap(level(), scene.kSkyBoxFaceTop, "missing"))"));
    // This differs from the background texture, where a name that is not found leaves the current
    // texture in place.
    EXPECT_EQ(scene->GetSkyBoxFaceMap(Scene::kFacePositiveY), nullptr);
}

// The scene has a SceneOcean object even when no ocean has been built. Wave, fog, tiling, noise
// and Fresnel settings live there and can be set ahead of creation, while the surface colour
// settings are ignored until there is an ocean.
TEST_F(SceneLookPackageTest, OceanWithoutOcean) {
    ASSERT_NE(scene->GetOcean(), nullptr);
    ASSERT_FALSE(scene->GetOcean()->Exists());
    // With no ocean the height answers 0 even though the mean height was set to -3, and the normal
    // answers straight up, (0, 1, 0). A failed scene gives the same two answers.
    ExpectCases(R"({
        {"scene.setOceanWavesAmplitude", {level(), 7}, {}},
        {"scene.getOceanWavesAmplitude", {level()}, {7}},
        {"scene.setOceanWavesMeanHeight", {level(), -3}, {}},
        {"scene.getOceanWavesMeanHeight", {level()}, {-3}},
        {"scene.setOceanWavesFrequency", {level(), 0.5}, {}},
        {"scene.getOceanWavesFrequency", {level()}, {0.5}},
        {"scene.setOceanUnderwaterFogDensity", {level(), 0.25}, {}},
        {"scene.getOceanUnderwaterFogDensity", {level()}, {0.25}},
        {"scene.setOceanUnderwaterFogColor", {level(), 1, 0, 1.5}, {}},
        {"scene.getOceanUnderwaterFogColor", {level()}, {NEAR(1, 1e-6), 0, NEAR(126/255, 1e-6)}},
        {"scene.setOceanFoamMapTiling", {level(), 2}, {}},
        {"scene.getOceanFoamMapTiling", {level()}, {2}},
        {"scene.setOceanNormalMapTiling", {level(), -2}, {}},
        {"scene.getOceanNormalMapTiling", {level()}, {-2}},
        {"scene.setOceanReflectionNoiseScale", {level(), 0.75}, {}},
        {"scene.getOceanReflectionNoiseScale", {level()}, {0.75}},
        {"scene.setOceanRefractionNoiseScale", {level(), 1.25}, {}},
        {"scene.getOceanRefractionNoiseScale", {level()}, {1.25}},
        {"scene.setOceanFresnelPower", {level(), 16}, {}},
        {"scene.getOceanFresnelPower", {level()}, {16}},
        {"scene.setOceanFresnelBias", {level(), 0.5}, {}},
        {"scene.getOceanFresnelBias", {level()}, {0.5}},
        -- Rows that need an ocean.
        {"scene.setOceanSurfaceColorMaxDistance", {level(), 5}, {}},
        {"scene.getOceanSurfaceColorMaxDistance", {level()}, {0}},
        {"scene.setOceanSurfaceColor", {level(), 1, 1, 1}, {}},
        {"scene.getOceanSurfaceColor", {level()}, {0, 0, 0}},
        {"scene.setOceanSurfaceColorFactor", {level(), 1}, {}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {0}},
        {"scene.getOceanHeight", {level(), 0, 0}, {0}},
        {"scene.getOceanNormal", {level(), 0, 0}, {0, 1, 0}},
        -- A failed scene.
        {"scene.createOcean", {nil, 64, 1, 4}, {false}},
        {"scene.setOceanWavesAmplitude", {host.userdata(77), 1}, {}},
        {"scene.getOceanWavesAmplitude", {level()}, {7}},
        {"scene.getOceanWavesAmplitude", {nil}, {0}},
        {"scene.getOceanUnderwaterFogColor", {host.full()}, {0, 0, 0}},
        {"scene.getOceanNormal", {nil, 0, 0}, {0, 1, 0}},
        {"scene.getOceanHeight", {host.userdata(77), 0, 0}, {0}},
        {"scene.getOceanFresnelBias", {nil}, {0}},
        {"scene.destroyOcean", {nil}, {}},
    })");
    // The getters answer 0 without an ocean whatever is stored, so only the fields can show that
    // the ignored setters left the defaults alone.
    const SceneOcean* ocean = scene->GetOcean();
    EXPECT_EQ(ocean->fSurfaceColorMaxDistance, 1000.0f);
    // The bytes are red, green, blue and alpha from the top, so the default is white with alpha
    // 127; the alpha byte holds the surface colour factor.
    EXPECT_EQ(ocean->iSurfaceColor, 0xFFFFFF7Fu);
}

// A grid size keeps its low 16 bits, so 65537 acts as 1 and succeeds, while 65536 acts as 0 and is
// refused.
TEST_F(SceneLookPackageTest, CreatingAnOcean) {
    ExpectCases(R"({
        {"scene.createOcean", {level(), 64, 1, 4}, {true}},
        {"scene.createOcean", {level(), 1, 1, 1}, {true}},
        {"scene.createOcean", {level(), 65537, 1, 4}, {true}},
    })");
    // Reads the grid size itself, because a result of true would not tell a grid of 1 from some
    // larger one.
    EXPECT_EQ(scene->GetOcean()->iGridSize, 1u);
    ExpectCases(R"({
        {"scene.createOcean", {level(), 64, 1, 4}, {true}},
        {"scene.createOcean", {level(), 100, 1, 4}, {false}},
        {"scene.getOceanHeight", {level(), 0, 0}, {0}},
        {"scene.createOcean", {level(), 32768, 1, 4}, {false}},
        {"scene.createOcean", {level(), 65536, 1, 4}, {false}},
        {"scene.createOcean", {level(), 64, 0, 4}, {false}},
        {"scene.createOcean", {level(), 64, 1, 0/0}, {false}},
    })");
    // The table built a 64 grid before the refused calls, so finding no ocean here means that a
    // refused creation also takes the existing one away.
    EXPECT_FALSE(scene->GetOcean()->Exists());
    int refused = 0;
    // A search limited to position 0 is a prefix test, and the condition adds 1 for each matching
    // warning. The five come from sizes 100, 32768 and 65536, unit 0 and a NaN tiling.
    for (const LoggedLine& line : LoggedLines())
        refused += line.level == LoggedLine::kWarning && line.text.rfind("Ocean : refusing", 0) == 0;
    EXPECT_EQ(refused, 5);  // the scene's own; the package adds none
    // The foam map goes with the old ocean.
    ASSERT_TRUE(Run(R"(
        assert(scene.createOcean(level(), 16, 2, 4))
        scene.setOceanFoamMap(level(), "foam")
    )"));
    EXPECT_EQ(scene->GetOceanFoamMap(), Foam());
    // Repeats the same creation without touching the foam map, so its disappearance can only come
    // from the ocean being replaced. The Lua assert turns a false result into an error, which
    // makes Run fail.
    ASSERT_TRUE(Run(R"(assert(scene.createOcean(level(), 16, 2, 4)))"));
    EXPECT_EQ(scene->GetOceanFoamMap(), nullptr);
    ASSERT_TRUE(Run(R"(
        scene.setOceanFoamMap(level(), "foam")
        scene.setOceanFoamMap(level(), "missing")
    )"));
    // As with the sky box faces, a name that is not found clears the map instead of keeping
    // "foam".
    EXPECT_EQ(scene->GetOceanFoamMap(), nullptr);
    ASSERT_TRUE(Run(R"(
        scene.setOceanFoamMap(level(), "foam")
        scene.destroyOcean(level())
    )"));
    EXPECT_EQ(scene->GetOceanFoamMap(), nullptr);
    EXPECT_FALSE(scene->GetOcean()->Exists());
}

// createOcean(hScene, nGrid, nUnit, nTiling, nFailAfter): the row with the
// allocator failing after that many allocations.
int SceneLookCreateFailing(lua_State* L) {
    // The limit is passed as a fifth argument so that the first four sit where scene_createOcean
    // expects them on the same Lua stack.
    const int64_t failAfter = int64_t(lua_tonumber(L, 5));
    // The limit is set right before the creation and lifted right after it, so the failures fall
    // inside the row under test and not in the script or test code around it.
    Memory::SetFailAfter(failAfter);
    const int pushed = scene_createOcean(L);
    Memory::SetFailAfter(-1);
    // Handing on the row's own count of pushed values makes its boolean the result of
    // createFailing.
    return pushed;
}

// Running out of memory anywhere in the creation answers false and leaves no
// ocean, without leaks (ASan).
TEST_F(SceneLookPackageTest, CreationRunningOutOfMemory) {
    lua_register(game->GetAIStack()->GetLuaState(), "createFailing", &SceneLookCreateFailing);
    int failed = 0, tries = 0;
    // Steps of 7 from 0 to 399 give 58 tries, each letting the creation get a little further
    // before an allocation fails, so different stages of it are interrupted.
    for (int n = 0; n < 400; n += 7, ++tries) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(Run("ok = createFailing(level(), 16, 1, 4, " + std::to_string(n) + ")")) << lastError;
        lua_State* L = game->GetAIStack()->GetLuaState();
        lua_getglobal(L, "ok");
        const bool ok = lua_toboolean(L, -1);
        lua_pop(L, 1);
        // The answer and the scene must agree in both directions: false with a half-built ocean
        // left behind is as wrong as true without one.
        EXPECT_EQ(ok, scene->GetOcean()->Exists());
        failed += !ok;
    }
    // Together the two bounds prove that the range covers both outcomes; without them the loop
    // could pass having tested only failures or only successes.
    EXPECT_GT(failed, 0);
    EXPECT_LT(failed, tries);  // the later tries get far enough to succeed
    // With the limit off again, an ordinary creation must still work after the interrupted ones.
    ASSERT_TRUE(Run("assert(scene.createOcean(level(), 16, 1, 4))"));
}

// The colour factor is clamped to 0..1 and kept as a byte, so 2 reads back as 1 and 0.5 as
// 127/255. Setting the colour leaves the factor alone, and the reverse.
TEST_F(SceneLookPackageTest, SurfaceOfABuiltOcean) {
    // Positions outside the grid answer the mean height alone. The last vertex lies at 2 * 15 - 16
    // = 14, so x = 16 is already beyond it and gives 3, as 1e6 does.
    ExpectCases(R"({
        {"scene.createOcean", {level(), 16, 2, 4}, {true}},
        {"scene.setOceanSurfaceColorFactor", {level(), 2}, {}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {1}},
        {"scene.setOceanSurfaceColor", {level(), 1, 0, 0.5}, {}},
        {"scene.getOceanSurfaceColor", {level()}, {NEAR(1, 1e-6), 0, NEAR(127/255, 1e-6)}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {1}},
        {"scene.setOceanSurfaceColorFactor", {level(), -1}, {}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {0}},
        {"scene.setOceanSurfaceColorFactor", {level(), 0.5}, {}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {NEAR(127/255, 1e-6)}},
        {"scene.setOceanSurfaceColorFactor", {level(), 0/0}, {}},
        {"scene.getOceanSurfaceColorFactor", {level()}, {0}},
        {"scene.getOceanSurfaceColor", {level()}, {NEAR(1, 1e-6), 0, NEAR(127/255, 1e-6)}},
        {"scene.setOceanSurfaceColorMaxDistance", {level(), 50}, {}},
        {"scene.getOceanSurfaceColorMaxDistance", {level()}, {50}},
        {"scene.setOceanWavesMeanHeight", {level(), 3}, {}},
        {"scene.getOceanHeight", {level(), 1e6, -1e6}, {3}},
        {"scene.getOceanHeight", {level(), 16, 0}, {3}},
    })");
    const SceneOcean* ocean = scene->GetOcean();
    // Red 255, green 0, blue 127 and alpha 0: the last factor was NaN, which became 0 without
    // disturbing the colour.
    EXPECT_EQ(ocean->iSurfaceColor, 0xFF007F00u);
    // At a grid point the height is the mean height plus the mesh's; between
    // points it stays within the four neighbours' range.
    // Waves, seen from a camera at the centre, so that the four heights differ.
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    camera->GetTransform().SetTranslation(Vector3(0, 10, 0), kGlobalSpace);
    // The camera's new position has to be brought up to date, and the camera made active, before
    // UpdateOcean computes the waves from it.
    camera->Update(true);
    scene->SetActiveCamera(camera);
    // Must come before any height is read, as the script and the mesh have to be compared in the
    // same state of the waves.
    scene->UpdateOcean(0.5f);
    // The 16 x 16 grid of unit 2 spans -16..16: vertex (a, b) lies at
    // x = 2a - 16, z = 2b - 16.
    auto meshHeight = [ocean](uint32_t a, uint32_t b) { return 3.0f + ocean->GetVertexPosition(a * 16 + b).y; };
    // Point (2, 4) is vertex a = (2 + 16) / 2 = 9, b = (4 + 16) / 2 = 10, at index 9 * 16 + 10 =
    // 154. Point (3, 5) gives 9.5 and 10.5, the middle of a cell.
    ASSERT_TRUE(Run("gridHeight = scene.getOceanHeight(level(), 2, 4) "
                    "midHeight = scene.getOceanHeight(level(), 3, 5)"));
    lua_State* L = game->GetAIStack()->GetLuaState();
    lua_getglobal(L, "gridHeight");
    // Exact equality is possible because a float survives the trip through Lua's double unchanged,
    // and at a vertex no blending between heights takes place.
    EXPECT_EQ(float(lua_tonumber(L, -1)), meshHeight(9, 10));
    lua_getglobal(L, "midHeight");
    const float mid = float(lua_tonumber(L, -1));
    // Removes both globals pushed above, leaving the Lua stack as it was.
    lua_pop(L, 2);
    const float corners[] = {meshHeight(9, 10), meshHeight(9, 11), meshHeight(10, 10), meshHeight(10, 11)};
    // Bounds are used because they hold for any blend of the four corners, so the test does not
    // depend on how a cell is interpolated.
    EXPECT_GE(mid, *std::min_element(corners, corners + 4));
    EXPECT_LE(mid, *std::max_element(corners, corners + 4));
    // Underwater fog reaches the reflector.
    ASSERT_TRUE(Run(R"(
        scene.setOceanUnderwaterFogColor(level(), 0, 1, 0)
        scene.setOceanUnderwaterFogDensity(level(), 0.5)
    )"));
    // The setter takes three components and stores alpha 255, which gives 00 FF 00 FF for green.
    EXPECT_EQ(ocean->iUnderwaterFogColor, 0x00FF00FFu);
    EXPECT_EQ(ocean->fUnderwaterFogDensity, 0.5f);
    Object* reflector = scene->GetOceanReflector();
    // Both pointers are checked first, since the lines below read through them.
    ASSERT_TRUE(reflector && reflector->GetReflectorAttributes());
    // The reflector keeps its own copy of the fog colour and density, so setting them on a built
    // ocean has to update both places.
    EXPECT_EQ(reflector->GetReflectorAttributes()->oRefractionFogColor.GetValue(), 0x00FF00FFu);
    EXPECT_EQ(reflector->GetReflectorAttributes()->fRefractionFogDensity, 0.5f);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
