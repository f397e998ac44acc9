// The "shape" package's rows on opacity, materials, overrides and effect
// maps, run from Lua by the AI model "Scripts/Door" on a shape object whose
// mesh has 3 subsets. Materials are saved in the scratch work folder and
// loaded by name; textures, a movie, a second movie and a pixel map are
// registered resources of the folder "Scripts".
//   host.object(1): the shape (mesh of 3 subsets, materials Metal on 0 and 1)
//   host.object(2): an object without the shape bit
//   host.object(3): a shape without a mesh instance
//   host.object(4): a shape whose mesh instance has no mesh
//   host.object(5): a second shape on the same mesh, no materials
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/AI/AIKernelContext.h"
#include "EngineCore/HighLevel/AI/ScriptStackSlots.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Shape.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ShapePackageFixture.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using MI = GFXMeshInstance;

// Adds nothing to the shared fixture but a suite name of its own. GoogleTest builds a new fixture
// object for each TEST_F, so overrides, materials and reference counts left by one test are not
// what the next one starts from.
class ShapePackageTest : public ShapePackageFixture {};

// The rows run in order on the same objects, and each read shows what the rows before it left.
// Opacity is kept in steps of 1/255, rounded down: 0.5 * 255 = 127.5 is stored as 127 and read
// back as 127/255. Values outside 0 to 1 are clamped, and NaN (0/0) gives 0; opacity is set to 1
// just before the NaN row so that the 0 read afterwards can only come from it.
TEST_F(ShapePackageTest, OpacityAndMaterials) {
    // Setters take a bare name and find it under "Scripts/", while the compare row wants the full
    // name, matches case and counts the characters after an embedded zero. A name that cannot be
    // loaded leaves the material in place: Stone, Bad.name and Stripes all fail on subset 1, which
    // still reads Scripts/Metal. An empty name is no failure: it clears the subset, and a cleared
    // subset does not even compare equal to "".
    ExpectCases(R"({
        {"shape.setMeshOpacity", {host.object(1), 0.5}, {}},
        {"shape.getMeshOpacity", {host.object(1)}, {F32(127 * F32(1 / 255))}},
        {"shape.setMeshOpacity", {host.object(1), 2}, {}},
        {"shape.getMeshOpacity", {host.object(1)}, {1}},
        {"shape.setMeshOpacity", {host.object(1), -1}, {}},
        {"shape.getMeshOpacity", {host.object(1)}, {0}},
        {"shape.setMeshOpacity", {host.object(1), 1}, {}},
        {"shape.setMeshOpacity", {host.object(1), 0/0}, {}},
        {"shape.getMeshOpacity", {host.object(1)}, {0}},
        {"shape.getMeshSubsetCount", {host.object(1)}, {3}},
        {"shape.getMeshSubsetCount", {host.object(4)}, {0}},
        {"shape.getMeshSubsetCount", {host.object(3)}, {0}},
        {"shape.getMeshSubsetCount", {host.object(2)}, {0}},
        {"shape.getMeshOpacity", {host.object(2)}, {0}},
        {"shape.getMeshOpacity", {host.user()}, {0}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 0}, {"Scripts/Metal"}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 2, "Wood"}, {}},
        {"shape.setMeshMaterial", {host.object(1), "Wood"}, {}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 0}, {"Scripts/Wood"}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 2}, {"Scripts/Wood"}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 3}, {NIL}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 0, "Wood"}, {false}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 0, "Scripts/Wood"}, {true}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 0, "scripts/wood"}, {false}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 0, "Scripts/Wood\0x"}, {false}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 3, "Scripts/Wood"}, {false}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 1, ""}, {}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 1}, {NIL}},
        {"shape.compareMeshSubsetMaterial", {host.object(1), 1, ""}, {false}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 1, "Metal"}, {}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 1, "Stone"}, {}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 1, "Bad.name"}, {}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 1, "Stripes"}, {}},
        {"shape.setMeshMaterial", {host.object(1), "Stone"}, {}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 1}, {"Scripts/Metal"}},
        {"shape.getMeshSubsetMaterialName", {host.object(1), 0}, {"Scripts/Wood"}},
        {"shape.setMeshMaterial", {host.object(4), "Wood"}, {}},
        {"shape.overrideMeshMaterialDiffuse", {host.object(4), 1, 1, 1, 1}, {}},
        {"shape.setMeshSubsetMaterial", {host.object(4), 1, "Wood"}, {}},
        {"shape.setMeshMaterial", {host.object(2), "Wood"}, {}},
        {"shape.getMeshSubsetMaterialName", {host.object(2), 0}, {NIL}},
        {"shape.compareMeshSubsetMaterial", {host.object(2), 0, "Scripts/Wood"}, {false}},
    })");
    // The rows that read or compared index 3 did not lengthen the list, and the three setters
    // aimed at object 4, which has no mesh, created neither materials nor overrides.
    EXPECT_EQ(Instance(1)->GetMaterialCount(), 3u);
    EXPECT_EQ(Instance(4)->GetMaterialCount(), 0u);
    EXPECT_EQ(Instance(4)->GetOverrideCount(), 0u);
    // The factory's two warnings, once for each look-up (the whole-mesh row
    // looks up once); the mesh instance's for the index it cannot take.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Cannot load Resource 'Scripts/Stone'"), 2);
    // A name with a dot in it is turned down as a file name, which is a different line from the
    // one for a well-formed name that finds nothing.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Bad resource file name"), 1);
    // Stripes is registered, but as a texture. Asking for it as a material fails just like a name
    // that does not exist, so a look-up depends on the kind as well as the name.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Cannot load Resource 'Scripts/Stripes'"), 1);
    // Only the row naming subset 1 of object 4 logs this. The whole-mesh row on the same object
    // adds no line, having no subset to set.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kRendering, "SetMaterial: the mesh instance has no mesh"), 1);

    // An empty name clears every subset; each material is referenced once
    // per subset that shows it.
    GFXMaterial* wood = Instance(1)->GetGFXMaterialAt(0);
    ASSERT_NE(wood, nullptr);
    // This extra reference keeps the material alive while the mesh instance lets go of it; without
    // it the count read after the call could come from a destroyed object. It is given back once
    // the count has been checked.
    wood->AddRef();
    const uint32_t before = wood->GetRefCount();
    // A nil name acts as the empty one does.
    ASSERT_TRUE(Run("shape.setMeshMaterial(host.object(1), nil)")) << lastError;
    // Two, not three: Wood was on subsets 0 and 2, while subset 1 still showed Metal after the
    // failed loads.
    EXPECT_EQ(wood->GetRefCount(), before - 2);
    wood->Release();
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(Instance(1)->GetGFXMaterialAt(i), nullptr) << i;
}

// The rows build up three override entries on object 1 and are checked together afterwards, so a
// later row that is refused must leave what an earlier one stored. Colours are packed with red in
// the top byte and alpha in the lowest, each component clamped to 0 to 1, multiplied by 255 and
// cut to a whole number.
TEST_F(ShapePackageTest, ColourAndValueOverrides) {
    ExpectCases(R"({
        {"shape.overrideMeshSubsetMaterialDiffuse", {host.object(1), 2, 1, 0.5, 0, 1}, {}},
        {"shape.overrideMeshSubsetMaterialEmissive", {host.object(1), 0, 2, -1, 0/0, 0.999}, {}},
        {"shape.overrideMeshSubsetMaterialAmbient", {host.object(1), 1, "1", 0, 0, 0.5}, {}},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", {host.object(1), 0, 2.5, 3}, {}},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", {host.object(1), 1, -4, -1}, {}},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", {host.object(1), 2, 1, 0/0}, {}},
        {"shape.overrideMeshSubsetMaterialOpacity", {host.object(1), -1, 0.25, 3}, {}},
        {"shape.overrideMeshSubsetMaterialOpacityThreshold", {host.object(1), 1, -2, 0.5}, {}},
        {"shape.overrideMeshSubsetMaterialOpacity", {host.object(1), 0, 0/0, 1}, {}},
        {"shape.overrideMeshSubsetMaterialOpacityThreshold", {host.object(1), 1, 0, 1/0}, {}},
        {"shape.overrideMeshSubsetMaterialEffectIntensity", {host.object(1), 0, -1/0, 1}, {}},
        {"shape.overrideMeshSubsetMaterialDiffuse", {host.object(1), 3, 1, 1, 1, 1}, {}},
        {"shape.overrideMeshSubsetMaterialDiffuse", {host.object(1), 4294967296, 1, 1, 1, 1}, {}},
        {"shape.overrideMeshMaterialSpecular", {host.object(5), 0, 0, 1, 0.5}, {}},
        {"shape.overrideMeshSubsetMaterialDiffuse", {host.object(2), 0, 1, 1, 1, 1}, {}},
        {"shape.overrideMeshSubsetMaterialDiffuse", {host.object(3), 0, 1, 1, 1, 1}, {}},
        {"shape.setMeshSubsetMaterial", {host.object(1), 2, "Metal"}, {}},
    })");
    const MI* one = Instance(1);
    // The very first row writes subset 2 and so brings entries 0 to 2 into being; the refused
    // indices add no more. This has to be an ASSERT, since the three entries are dereferenced
    // right below.
    ASSERT_EQ(one->GetOverrideCount(), 3u);
    EXPECT_NE(one->GetStateFlags() & MI::kStateHasOverrides, 0u);
    const MI::MaterialOverride& e0 = *one->GetOverrideAt(0);
    const MI::MaterialOverride& e1 = *one->GetOverrideAt(1);
    const MI::MaterialOverride& e2 = *one->GetOverrideAt(2);
    // The diffuse colour survives the change of material that followed it.
    EXPECT_EQ(e2.oDiffuse.GetValue(), 0xFF7F00FFu);
    EXPECT_STREQ(one->GetGFXMaterialAt(2)->GetName().GetBuffer(), "Scripts/Metal");
    // From 2, -1, NaN and 0.999: 2 clamps to 1 (FF), -1 and NaN give 00, and 0.999 * 255 = 254.7
    // is cut to 254 (FE).
    EXPECT_EQ(e0.oEmissive.GetValue(), 0xFF0000FEu);
    // The red component was passed as the string "1", which is read as a number. Alpha 0.5 gives
    // 127, or 7F.
    EXPECT_EQ(e1.oAmbient.GetValue(), 0xFF00007Fu);
    // No row wrote a diffuse colour to subset 0. A refused index that fell back to 0, instead of
    // being dropped, would show up here as FFFFFFFF.
    EXPECT_EQ(e0.oDiffuse.GetValue(), 0u);
    // The intensity itself is stored without clamping, so 2.5 and -4 both survive, but its factor
    // is held to 0 to 1: 3 becomes 1, -1 becomes 0 and NaN becomes 0.
    EXPECT_EQ(e0.fEffectIntensity, 2.5f);
    EXPECT_EQ(e0.fEffectIntensityFactor, 1.0f);
    EXPECT_EQ(e1.fEffectIntensity, -4.0f);
    EXPECT_EQ(e1.fEffectIntensityFactor, 0.0f);
    EXPECT_EQ(e2.fEffectIntensityFactor, 0.0f);
    // Opacity and threshold factors are stored as given (index -1 reads as
    // 0); non-finite values left the entries as they were.
    EXPECT_EQ(e0.fOpacity, 0.25f);
    // Unlike the factor of the effect intensity, the factors for opacity and threshold are not
    // clamped: 3 stays 3.
    EXPECT_EQ(e0.fOpacityFactor, 3.0f);
    EXPECT_EQ(e1.fAlphaRef, -2.0f);
    EXPECT_EQ(e1.fAlphaRefFactor, 0.5f);
    EXPECT_EQ(e0.fEffectIntensity, 2.5f);
    // One refusal for each of these rows: NaN as the opacity, infinity as the threshold factor and
    // minus infinity as the intensity. The NaN given as the intensity factor of subset 2 is not
    // among them, since that argument turns it into 0 without a warning.
    for (const char* row : {"overrideMeshSubsetMaterialOpacity", "overrideMeshSubsetMaterialOpacityThreshold",
                            "overrideMeshSubsetMaterialEffectIntensity"})
        EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                              std::string("shape.") + row + " : a value that is not a finite number is refused"),
                  1)
            << row;
    // Indices 3 and 4294967295 (2^32 clamps there) were refused.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kRendering,
                          "SetOverriddenDiffuse: subset index 3 is out of range (3 subsets)"),
              1);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kRendering,
                          "SetOverriddenDiffuse: subset index 4294967295 is out of range (3 subsets)"),
              1);
    // The whole-mesh row wrote subsets 0 to 2 and no others.
    const MI* five = Instance(5);
    // Object 5 has no materials, so override entries do not depend on there being a material to
    // override.
    ASSERT_EQ(five->GetOverrideCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(five->GetOverrideAt(i)->oSpecular.GetValue(), 0x0000FF7Fu) << i;
}

// The per-subset colour rows take a short path when their six arguments are
// the handle of the object handed out last, a shape, and five plain numbers,
// and the full reads for anything else. Each case runs three ways: its handle
// made just before the call (the short path when the numbers are plain),
// another object's handle made after it, and inside a coroutine (another
// state): all three store what the rules say, on the row's own field, with
// the same warnings. "dead" is a shape destroyed once its handle was the last
// one made.
TEST_F(ShapePackageTest, SubsetColourRowsAnswerAlikeOnAndOffTheirShortPath) {
    using Field = GFXColor MI::MaterialOverride::*;
    // A row's script name suffix together with the member it should write. The pointer to member
    // lets one loop check that the row wrote its own field and left the other three at 0.
    struct Row {
        const char* name;
        Field field;
    };
    // The order matters: Case::row is an index into this array.
    const Row rows[] = {{"Diffuse", &MI::MaterialOverride::oDiffuse},
                        {"Emissive", &MI::MaterialOverride::oEmissive},
                        {"Ambient", &MI::MaterialOverride::oAmbient},
                        {"Specular", &MI::MaterialOverride::oSpecular}};
    // One call and its full outcome. The same expectation serves all three ways of making the
    // call, which is how the test shows that they agree.
    struct Case {
        int row;             // in rows
        const char* handle;  // Lua expression ("o": host.object(1), made again)
        const char* args;    // after the handle
        // This also fixes the expected length of the override list, because writing entry n
        // creates entries 0 to n: 2 means three entries, and -1 means none at all.
        int subset;          // the entry of host.object(1) written, -1: none
        uint32_t colour;     // what it holds afterwards
        // Written with the word Diffuse in it; the loop puts the row's own name in its place.
        const char* warning; // the one line logged, or null
    };
    // Worked example, the second case: 0.1 * 255 = 25.5 gives 19 in hex, 0.999 gives FE, 0.5 gives
    // 7F and 1 gives FF, packed as 19FE7FFF. Components are narrowed to float first, so
    // 0.99999999999 becomes exactly 1 and gives FF, while 0.9999999 stays below 1 and gives FE. A
    // missing or non-numeric argument counts as 0 but does not stop the call: with no arguments
    // after the handle, entry 0 is still created, with colour 0.
    const Case cases[] = {
        {0, "o", "1, 1, 0.5, 0, 1", 1, 0xFF7F00FFu, nullptr},
        {1, "o", "0, 0.1, 0.999, 0.5, 1", 0, 0x19FE7FFFu, nullptr},
        {2, "o", "2, 0, 1, 0, 0.5", 2, 0x00FF007Fu, nullptr},
        {3, "o", "1, 1, 1, 1, 0", 1, 0xFFFFFF00u, nullptr},
        // Subset indices: truncated, clamped, NaN and below 0 giving 0.
        {0, "o", "1.9, 1, 1, 1, 1", 1, 0xFFFFFFFFu, nullptr},
        {0, "o", "-1, 1, 1, 1, 1", 0, 0xFFFFFFFFu, nullptr},
        {0, "o", "0/0, 1, 1, 1, 1", 0, 0xFFFFFFFFu, nullptr},
        {0, "o", "3, 1, 1, 1, 1", -1, 0, "SetOverriddenDiffuse: subset index 3 is out of range (3 subsets)"},
        {0, "o", "2^32, 1, 1, 1, 1", -1, 0,
         "SetOverriddenDiffuse: subset index 4294967295 is out of range (3 subsets)"},
        {0, "o", "1/0, 1, 1, 1, 1", -1, 0,
         "SetOverriddenDiffuse: subset index 4294967295 is out of range (3 subsets)"},
        // Components out of range: clamped; NaN gives 0; a float that rounds
        // to 1 gives 255, one that is 0 gives 0.
        {0, "o", "0, 2, -1, 1/0, -1/0", 0, 0xFF00FF00u, nullptr},
        {0, "o", "0, 0/0, 1e300, -1e300, -0", 0, 0x00FF0000u, nullptr},
        {0, "o", "0, 0.99999999999, 1e-300, 0.9999999, 2^-149", 0, 0xFF00FE00u, nullptr},
        // Other types where numbers go, fewer arguments, one more.
        {0, "o", "'2', '0.5', 1, 1, 1", 2, 0x7FFFFFFFu, nullptr},
        {0, "o", "1, 1, ' 0.5 ', 0, '1'", 1, 0xFF7F00FFu, nullptr},
        {0, "o", "1, true, {}, 'x', o", 1, 0u, nullptr},
        {0, "o", "nil, 1, 1, 1, 1", 0, 0xFFFFFFFFu, nullptr},
        {0, "o", "1, 1, 0.5", 1, 0xFF7F0000u, nullptr},
        {0, "o", "1, 1, 0.5, 0, 1, 'more'", 1, 0xFF7F00FFu, nullptr},
        {0, "o", "", 0, 0u, nullptr},
        // Handles that give no mesh instance, or none: nothing stored.
        {0, "host.object(2)", "0, 1, 1, 1, 1", -1, 0, nullptr},
        {0, "host.object(3)", "0, 1, 1, 1, 1", -1, 0, nullptr},
        {0, "host.object(4)", "0, 1, 1, 1, 1", -1, 0, "SetOverriddenDiffuse: the mesh instance has no mesh"},
        {0, "host.user()", "0, 1, 1, 1, 1", -1, 0, nullptr},
        {0, "nil", "0, 1, 1, 1, 1", -1, 0, nullptr},
        {0, "1", "0, 1, 1, 1, 1", -1, 0, nullptr},
        // The mesh instance of a destroyed shape is gone: index 3 would warn
        // were it reached.
        {0, "dead", "3, 1, 1, 1, 1", -1, 0, nullptr},
    };
    // Each format takes the row name, a separator and the arguments, in that order. The second
    // makes a handle to object 5 after h, so h is no longer the latest one; the third runs the
    // call on the coroutine's own Lua state.
    const char* const ways[] = {
        "shape.overrideMeshSubsetMaterial%s(h%s%s)",
        "local other = host.object(5) shape.overrideMeshSubsetMaterial%s(h%s%s)",
        "coroutine.wrap(function() shape.overrideMeshSubsetMaterial%s(h%s%s) end)()",
    };
    // Checked once, ahead of the loop, so that no case runs and reports agreement unless both
    // conditions hold.
    ASSERT_TRUE(ScriptStackSlots::IsActive());
    ASSERT_NE(AIKernelContext::PublishedAIStack(), nullptr);
    for (const Case& c : cases) {
        const Row& row = rows[c.row];
        for (const char* way : ways) {
            // A shape of its own for every run, destroyed once its handle was the last made.
            Object* victim = NewSceneObject(Object::kTypeShape);
            ASSERT_NE(victim, nullptr);
            // The victim needs a mesh instance of its own. The "dead" case passes index 3, which
            // would log an out-of-range warning if the call still got through to that instance, so
            // silence proves that it did not.
            ASSERT_TRUE(victim->GetShapeAttributes()->CreateMeshInstance(mesh));
            // Must hold the longest format with its row name and arguments filled in. snprintf
            // would cut a longer call short, and the script would then fail to compile instead of
            // overrunning the buffer.
            char call[256];
            // The separator is dropped when there are no arguments, so that the call reads (h) and
            // not (h, ), which Lua would reject.
            std::snprintf(call, sizeof call, way, row.name, *c.args ? ", " : "", c.args);
            // The order of the statements is the point. The victim is the newest test object, so
            // the size of the list is its index in Lua. Its handle is made after o and then
            // destroyed; h comes last. For "o" the handle is made anew with host.object(1), since
            // the local o is older than dead and would not be the latest handle. For "dead", h
            // only copies the local, so the destroyed shape's handle remains the last one made.
            const std::string script = "local o = host.object(1) local dead = host.object(" +
                                       std::to_string(testObjects.size()) + ") host.destroy(dead) local h = " +
                                       (std::strcmp(c.handle, "o") ? c.handle : "host.object(1)") + " " + call;
            SCOPED_TRACE(script);
            // Each run starts with no entries, so the count below comes from this call alone. The
            // log is emptied after the victim has been set up, which keeps lines from that work
            // out of the comparison.
            Instance(1)->ClearOverrides();
            LoggedLines().clear();
            ASSERT_TRUE(Run(script)) << lastError;
            const MI* one = Instance(1);
            // With subset -1 the sum is 0, so a refused call must leave the list empty.
            EXPECT_EQ(one->GetOverrideCount(), uint32_t(c.subset + 1));
            // The count check above is an EXPECT and lets the test go on, so the count is tested
            // again here before the entry is dereferenced.
            if (c.subset >= 0 && one->GetOverrideCount() == uint32_t(c.subset + 1)) {
                const MI::MaterialOverride& entry = *one->GetOverrideAt(uint32_t(c.subset));
                // row is a reference into rows, so comparing addresses picks out the field this
                // call should have written; the other three must still be 0.
                for (const Row& other : rows)
                    EXPECT_EQ((entry.*other.field).GetValue(), &other == &row ? c.colour : 0u) << other.name;
            }
            // The whole log is compared, not searched, so an extra line from one of the three ways
            // fails as surely as a missing one.
            std::vector<LoggedLine> expected;
            if (c.warning) {
                std::string text = c.warning;
                // 7 is the length of "Diffuse". A warning in the table without that word would
                // make replace throw, because find would then return npos.
                text.replace(text.find("Diffuse"), 7, row.name);
                expected.push_back({LoggedLine::kWarning, Log::kRendering, text});
            }
            EXPECT_EQ(LoggedLines(), expected);
        }
    }
    // The loop never clears object 4, so this covers all the runs made on it: the warning was
    // logged and nothing was stored.
    EXPECT_EQ(Instance(4)->GetOverrideCount(), 0u);
}

// Entries made to reach a later index stay at their defaults.
TEST_F(ShapePackageTest, SettersOnALaterSubsetLeaveEarlierEntriesAtTheirDefaults) {
    // One setter of each sort, a colour, a UV transform and a map, all aimed at index 2 so that
    // entries 0 and 1 exist only as filling.
    const struct {
        const char* call;
    } cases[] = {
        {"shape.overrideMeshSubsetMaterialDiffuse(host.object(5), 2, 1, 1, 1, 1)"},
        {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset(host.object(5), 2, 0.5, 0.5)"},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(5), 2, 'Stripes')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Without this the second and third calls would find the entries already made and would
        // not test how they are created.
        Instance(5)->ClearOverrides();
        ASSERT_TRUE(Run(c.call)) << lastError;
        ASSERT_EQ(Instance(5)->GetOverrideCount(), 3u);
        // Stops before entry 2, the one the call wrote.
        for (uint32_t i = 0; i < 2; ++i) {
            const MI::MaterialOverride& e = *Instance(5)->GetOverrideAt(i);
            EXPECT_EQ(e.oDiffuse.GetValue(), 0u);
            EXPECT_EQ(e.iBaseMapKind, 0u);
            EXPECT_EQ(e.pBaseMap, nullptr);
            // Scales start at 1, unlike the other fields checked here, which start at 0 or null.
            // An entry that was merely zeroed would fail on these lines.
            EXPECT_EQ(e.vBaseMapUVScale.x, 1.0f);
            EXPECT_EQ(e.vBaseMapUVScale.y, 1.0f);
            EXPECT_EQ(e.vEffectMapUVScale.x, 1.0f);
            EXPECT_EQ(e.vEffectMapUVOffset.x, 0.0f);
        }
    }
}

// The calls build on each other: a call that is refused must leave the map set by the one before
// it, which is why a run of failing cases goes on expecting Pix. In the override entry, effect map
// 0 is held in the base map fields and effect map 1 in the effect map fields.
TEST_F(ShapePackageTest, EffectMapOverrides) {
    // Counts taken before any override exists, to be compared at the end so that a reference
    // leaked or dropped on any path shows up.
    const uint32_t stripes = Stripes()->GetRefCount(), pix = Pix()->GetRefCount();
    struct Case {
        const char* call;
        uint8_t kind;  // effect map 0 of subset 0 afterwards
        Resource* source;
    };
    // The kind is cut to a whole number and then to its low byte: 4.9 reads as 4, a movie, and 261
    // = 256 + 5 as 5, a pixel map. It is used only when it is the last of exactly four arguments.
    // Left out, or followed by a fifth argument, the name is looked up as a texture, so 'Clip', 4,
    // 'x' fails while 'Stripes', 4, 'x' works. An explicit nil is not the same as leaving it out:
    // it is no valid kind, and the call changes nothing. An empty or nil name removes the map,
    // even with a nil kind.
    const Case cases[] = {
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Stripes')", MI::kMapTexture, Stripes()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 4.9)", MI::kMapMovie, Clip()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Pix', 261)", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', -1)", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 0)", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 6)", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Stripes', nil)", MI::kMapPixelMap, Pix()},
        // Another kind than the resource's: found under no such name.
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Stripes', 3)", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 4, 'x')", MI::kMapPixelMap, Pix()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Stripes', 4, 'x')", MI::kMapTexture,
         Stripes()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, '', 4)", MI::kMapNone, nullptr},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 4)", MI::kMapMovie, Clip()},
        {"shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, nil, nil)", MI::kMapNone, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(Run(c.call)) << lastError;
        const MI::MaterialOverride* e = Instance(1)->GetOverrideAt(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->iBaseMapKind, c.kind);
        EXPECT_EQ(e->pBaseMap, c.source);
        // Calls for map 0 must not spill into map 1 of the same entry.
        EXPECT_EQ(e->iEffectMapKind, 0u);
    }
    // This comes from the call with kind 3. The call with a nil kind adds no such line, so it is
    // turned down before any look-up is made.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, "Cannot load Resource 'Scripts/Stripes'"), 1);

    // Map 1, and the whole mesh with one look-up; "" removes on every subset.
    ASSERT_TRUE(Run("shape.overrideMeshMaterialEffectMap1(host.object(5), 'Pix', 5)")) << lastError;
    ASSERT_EQ(Instance(5)->GetOverrideCount(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Instance(5)->GetOverrideAt(i)->iEffectMapKind, MI::kMapPixelMap) << i;
        EXPECT_EQ(Instance(5)->GetOverrideAt(i)->pEffectMap, Pix()) << i;
        EXPECT_EQ(Instance(5)->GetOverrideAt(i)->iBaseMapKind, 0u) << i;
    }
    // Map 0 is set before map 1 is removed, so the loop that follows can show that removing one
    // map leaves the other alone.
    ASSERT_TRUE(Run("shape.overrideMeshMaterialEffectMap0(host.object(5), 'Stripes')")) << lastError;
    ASSERT_TRUE(Run("shape.overrideMeshMaterialEffectMap1(host.object(5), '', 5)")) << lastError;
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Instance(5)->GetOverrideAt(i)->iEffectMapKind, 0u) << i;
        EXPECT_EQ(Instance(5)->GetOverrideAt(i)->iBaseMapKind, MI::kMapTexture) << i;
    }
    // Kind 1 spelled out gives the same result as leaving the kind out: a texture. The entry
    // written is subset 1's, which adds the last of the Stripes references counted at the end.
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialEffectMap1(host.object(1), 1, 'Stripes', 1)")) << lastError;
    EXPECT_EQ(Instance(1)->GetOverrideAt(1)->pEffectMap, Stripes());
    // With no mesh there are no subsets to write, so the call succeeds in Lua and creates no
    // entry.
    ASSERT_TRUE(Run("shape.overrideMeshMaterialEffectMap0(host.object(4), 'Stripes')")) << lastError;
    EXPECT_EQ(Instance(4)->GetOverrideCount(), 0u);
    // The textures each hold one reference per entry that shows them: the
    // factory's were given back.
    EXPECT_EQ(Stripes()->GetRefCount(), stripes + 3u + 1u);
    // Back to where it began: subset 0 of object 1 replaced Pix, and removing map 1 from object 5
    // gave back its three references.
    EXPECT_EQ(Pix()->GetRefCount(), pix);
}

// Rotation rows take a centre x and y and an angle in degrees, which is stored in radians as the z
// of the rotation. The last three rows are refused, and each aims at something that would show if
// it were not: an angle already set, a scale already set and an index past the mesh.
TEST_F(ShapePackageTest, AdditionalUVTransforms) {
    ExpectCases(R"({
        {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset", {host.object(1), 0, 0.25, -0.5}, {}},
        {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale", {host.object(1), 0, 2, 3}, {}},
        {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation", {host.object(1), 0, 0.5, 0.5, 90}, {}},
        {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset", {host.object(1), 1, -1, 1}, {}},
        {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale", {host.object(1), 1, 0, -2}, {}},
        {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation", {host.object(1), 1, 1, 2, 180}, {}},
        {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation", {host.object(1), 1, 1, 2, 1/0}, {}},
        {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale", {host.object(1), 0, 0/0, 1}, {}},
        {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset", {host.object(1), 3, 1, 1}, {}},
    })");
    const MI::MaterialOverride& e0 = *Instance(1)->GetOverrideAt(0);
    const MI::MaterialOverride& e1 = *Instance(1)->GetOverrideAt(1);
    // Index 3 was refused; had it been accepted the list would hold four entries.
    EXPECT_EQ(Instance(1)->GetOverrideCount(), 2u);
    EXPECT_EQ(e0.vBaseMapUVOffset.x, 0.25f);
    EXPECT_EQ(e0.vBaseMapUVOffset.y, -0.5f);
    // Still 2 after the later row that passed NaN as x. That row's y was a plain 1, yet y is still
    // 3 as well: one bad value refuses the whole call.
    EXPECT_EQ(e0.vBaseMapUVScale.x, 2.0f);
    EXPECT_EQ(e0.vBaseMapUVScale.y, 3.0f);
    EXPECT_EQ(e0.vBaseMapUVRotation.x, 0.5f);
    // 90 degrees is pi/2. The comparison allows a small error because the conversion is done in
    // floating point.
    EXPECT_NEAR(e0.vBaseMapUVRotation.z, 1.5707963f, 1e-6f);
    // Entry 0 was only written through the map 0 rows, so its map 1 scale keeps the default of 1;
    // the same holds the other way round for entry 1.
    EXPECT_EQ(e0.vEffectMapUVScale.x, 1.0f);
    EXPECT_EQ(e1.vEffectMapUVOffset.x, -1.0f);
    EXPECT_EQ(e1.vEffectMapUVScale.y, -2.0f);
    EXPECT_EQ(e1.vEffectMapUVRotation.y, 2.0f);
    // 180 degrees is pi. The row after it gave the same centre with an infinite angle and did not
    // disturb this one.
    EXPECT_NEAR(e1.vEffectMapUVRotation.z, 3.14159265f, 1e-6f);
    EXPECT_EQ(e1.vBaseMapUVScale.x, 1.0f);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation : a value that is not a finite "
                          "number is refused"),
              1);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting,
                          "shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale : a value that is not a finite "
                          "number is refused"),
              1);
}

// Subset 0 overrides map 0 with the movie Clip; subset 1's material shows the
// movie Film as its base map; subset 2's material shows none.
TEST_F(ShapePackageTest, MovieOfEffectMap0) {
    // Built in code, not loaded by name, because it has to show a movie as its base map. Once the
    // mesh instance holds it for subset 1, the local reference is released.
    GFXMaterial* filmMaterial = nullptr;
    ASSERT_TRUE(GFXMaterial::Create(&filmMaterial));
    filmMaterial->SetBaseMapMovie(Film());
    ASSERT_TRUE(Instance(1)->SetMaterial(1, filmMaterial));
    filmMaterial->Release();
    // Both movies start out paused, so that whichever one is running after a play call must have
    // been started by it.
    Clip()->Pause();
    Film()->Pause();
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 4)")) << lastError;
    // The movie is found by subset: the override's if there is one, otherwise the base map of the
    // subset's material. Subset 0 therefore reaches Clip and subset 1 reaches Film, and each call
    // is checked against the other movie or its own earlier state.
    ASSERT_TRUE(Run("shape.playMeshSubsetMaterialEffectMap0Movie(host.object(1), 0)")) << lastError;
    EXPECT_FALSE(Clip()->IsPaused());
    EXPECT_TRUE(Film()->IsPaused());
    ASSERT_TRUE(Run("shape.playMeshSubsetMaterialEffectMap0Movie(host.object(1), 1)")) << lastError;
    EXPECT_FALSE(Film()->IsPaused());
    ASSERT_TRUE(Run("shape.pauseMeshSubsetMaterialEffectMap0Movie(host.object(1), 0)")) << lastError;
    EXPECT_TRUE(Clip()->IsPaused());
    ASSERT_TRUE(Run("shape.stopMeshSubsetMaterialEffectMap0Movie(host.object(1), 1)")) << lastError;
    // Stopping sets both bits. Masking with the pair and comparing with the pair fails if either
    // is missing, which a plain test for non-zero would let through.
    EXPECT_EQ(Film()->GetState() & (MOVMovie::kStatePaused | MOVMovie::kStateStopRequested),
              uint32_t(MOVMovie::kStatePaused | MOVMovie::kStateStopRequested));

    // The result tells two situations apart: 0 is a movie that was found and has made no progress,
    // and -1 means there is no movie to ask. The latter covers a material without one, an index
    // past the mesh, an object that is no shape and a shape without a mesh instance.
    ExpectCases(R"({
        {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress", {host.object(1), 0}, {0}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", {host.object(1), 1}, {0}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", {host.object(1), 0}, {0}},
        {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress", {host.object(1), 2}, {-1}},
        {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress", {host.object(1), 3}, {-1}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", {host.object(1), 3}, {-1}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", {host.object(1), 3}, {-1}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", {host.object(2), 0}, {-1}},
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", {host.object(3), 0}, {-1}},
    })");

    // Transparent colour: the key of subset 0 goes to Clip.
    ASSERT_TRUE(Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(host.object(1), 0, 1, 0.5, 0, 0)"))
        << lastError;
    EXPECT_NE(Clip()->GetState() & MOVMovie::kStateColorKey, 0u);
    // The key packs red, green, blue and the last argument into one byte each: 1, 0.5, 0, 0 gives
    // FF 7F 00 00.
    EXPECT_EQ(Clip()->GetTransparentColorKey().GetValue(), 0xFF7F0000u);
    ASSERT_TRUE(Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(host.object(1), 0, 2, -0.1, 1.5, 0.1)"))
        << lastError;
    // Components are not clamped here, unlike in the colour overrides; the low byte of each
    // product is kept. 2 * 255 = 510 = 1FE gives FE, -0.1 * 255 cut to -25 gives E7, 1.5 * 255 cut
    // to 382 = 17E gives 7E, and 0.1 gives 19.
    EXPECT_EQ(Clip()->GetTransparentColorKey().GetValue(), 0xFEE77E19u);
    ASSERT_TRUE(Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(host.object(1), 0, 1, 1, 1, -0.1)"))
        << lastError;
    // The last argument also acts as the switch: below 0 it turns the key off.
    EXPECT_EQ(Clip()->GetState() & MOVMovie::kStateColorKey, 0u);
    ASSERT_TRUE(Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(host.object(1), 0, 1, 1, 1, 0)"))
        << lastError;
    // Exactly 0 belongs to the "on" side. This call also turns the key back on, so that the NaN
    // call after it has something to switch off.
    EXPECT_NE(Clip()->GetState() & MOVMovie::kStateColorKey, 0u);
    ASSERT_TRUE(Run("shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor(host.object(1), 0, 1, 1, 1, 0/0)"))
        << lastError;
    // NaN counts as off, as a comparison with it is false.
    EXPECT_EQ(Clip()->GetState() & MOVMovie::kStateColorKey, 0u);
    EXPECT_EQ(Film()->GetState() & MOVMovie::kStateColorKey, 0u);

    // The override removed, subset 0 shows its material's movie: none (Metal
    // shows none); with a null material the override no longer counts.
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, '', 4)")) << lastError;
    EXPECT_EQ(Instance(1)->GetOverrideAt(0)->iBaseMapKind, 0u);
    // Paused again first, so that a play call still reaching Clip by way of the removed override
    // would be seen.
    Clip()->Pause();
    ASSERT_TRUE(Run("shape.playMeshSubsetMaterialEffectMap0Movie(host.object(1), 0)")) << lastError;
    EXPECT_TRUE(Clip()->IsPaused());
    ASSERT_TRUE(Run("shape.overrideMeshSubsetMaterialEffectMap0(host.object(1), 0, 'Clip', 4)")) << lastError;
    // The override naming Clip stays in its entry, but a subset without a material yields no
    // movie: play does nothing and the cursor reads -1.
    ASSERT_TRUE(Instance(1)->SetMaterial(0, nullptr));
    ASSERT_TRUE(Run("shape.playMeshSubsetMaterialEffectMap0Movie(host.object(1), 0)")) << lastError;
    EXPECT_TRUE(Clip()->IsPaused());
    ExpectCases(R"({
        {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", {host.object(1), 0}, {-1}},
    })");
}

// The handle kind given for the first argument in every row of the sweep below. In those rows S()
// stands for the shape, and the quoted text after this constant is the failure result in Lua:
// empty where nothing is returned, otherwise the same 0, nil, false or -1 that the earlier tests
// get from objects that are not shapes.
constexpr uint32_t kShapeObject = AIStack::kHandleObject;

// Every row on the shape itself, each argument replaced in turn by bad values.
const SweepCall kShapeSweep[] = {
    {"shape.setMeshOpacity", "S(), 0.5", 1, kShapeObject, "", false},
    {"shape.getMeshOpacity", "S()", 1, kShapeObject, "0", false},
    {"shape.getMeshSubsetCount", "S()", 1, kShapeObject, "0", false},
    {"shape.setMeshSubsetMaterial", "S(), 0, 'Wood'", 1, kShapeObject, "", false},
    {"shape.getMeshSubsetMaterialName", "S(), 0", 1, kShapeObject, "nil", false},
    {"shape.setMeshMaterial", "S(), 'Wood'", 1, kShapeObject, "", false},
    {"shape.compareMeshSubsetMaterial", "S(), 0, 'Scripts/Wood'", 1, kShapeObject, "false", false},
    {"shape.overrideMeshSubsetMaterialEmissive", "S(), 0, 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialAmbient", "S(), 0, 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialDiffuse", "S(), 0, 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialSpecular", "S(), 0, 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialOpacity", "S(), 0, 0.5, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialOpacityThreshold", "S(), 0, 0.5, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialEffectIntensity", "S(), 0, 0.5, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialEmissive", "S(), 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialAmbient", "S(), 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialDiffuse", "S(), 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialSpecular", "S(), 1, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialEffectMap0", "S(), 0, 'Clip', 4", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialEffectMap0", "S(), 'Stripes', 1", 1, kShapeObject, "", false},
    {"shape.overrideMeshSubsetMaterialEffectMap1", "S(), 0, 'Pix', 5", 1, kShapeObject, "", false},
    {"shape.overrideMeshMaterialEffectMap1", "S(), 'Pix', 5", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVOffset", "S(), 0, 0.5, 0.5", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVScale", "S(), 0, 2, 2", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap0AdditionalUVRotation", "S(), 0, 0.5, 0.5, 45", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVOffset", "S(), 0, 0.5, 0.5", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVScale", "S(), 0, 2, 2", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetMaterialEffectMap1AdditionalUVRotation", "S(), 0, 0.5, 0.5, 45", 1, kShapeObject, "", false},
    {"shape.playMeshSubsetMaterialEffectMap0Movie", "S(), 0", 1, kShapeObject, "", false},
    {"shape.pauseMeshSubsetMaterialEffectMap0Movie", "S(), 0", 1, kShapeObject, "", false},
    {"shape.stopMeshSubsetMaterialEffectMap0Movie", "S(), 0", 1, kShapeObject, "", false},
    {"shape.getMeshSubsetMaterialEffectMap0MovieBufferingProgress", "S(), 0", 1, kShapeObject, "-1", false},
    {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackProgress", "S(), 0", 1, kShapeObject, "-1", false},
    {"shape.getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", "S(), 0", 1, kShapeObject, "-1", false},
    {"shape.setMeshSubsetMaterialEffectMap0MovieTransparentColor", "S(), 0, 1, 0, 1, 0.1", 1, kShapeObject, "", false},
    {"shape.getMeshName", "S()", 1, kShapeObject, "''", false},
    {"shape.getMeshTriangleCount", "S()", 1, kShapeObject, "0", false},
    {"shape.getMeshVertexCount", "S()", 1, kShapeObject, "0", false},
    {"shape.addCurve", "S(), 0", 1, kShapeObject, "nil", false},
    {"shape.removeCurve", "S(), 0", 1, kShapeObject, "", false},
    {"shape.getCurveCount", "S()", 1, kShapeObject, "0", false},
    {"shape.addCurvePoint", "S(), 0, 1, 2, 3", 1, kShapeObject, "", false},
    {"shape.removeCurvePoint", "S(), 0, 0", 1, kShapeObject, "", false},
    {"shape.getCurvePointCount", "S(), 0", 1, kShapeObject, "0", false},
    {"shape.getCurvePoint", "S(), 0, 0", 1, kShapeObject, "0, 0, 0", false},
    {"shape.setCurvePoint", "S(), 0, 0, 1, 2, 3", 1, kShapeObject, "", false},
    {"shape.setCurveStartColor", "S(), 0, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setCurveEndColor", "S(), 0, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setCurveStartOpacity", "S(), 0, 1", 1, kShapeObject, "", false},
    {"shape.setCurveEndOpacity", "S(), 0, 1", 1, kShapeObject, "", false},
    {"shape.getCurveStartColor", "S(), 0", 1, kShapeObject, "0, 0, 0", false},
    {"shape.getCurveEndColor", "S(), 0", 1, kShapeObject, "0, 0, 0", false},
    {"shape.evaluateCurve", "S(), 0, 0.5", 1, kShapeObject, "0, 0, 0, 0, 0, 0, 0", false},
    {"shape.setMeshSubsetAdditionalEmissive", "S(), 0, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetAdditionalAmbient", "S(), 0, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setMeshSubsetAdditionalDiffuse", "S(), 0, 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setMeshAdditionalEmissive", "S(), 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setMeshAdditionalAmbient", "S(), 1, 1, 1", 1, kShapeObject, "", false},
    {"shape.setMeshAdditionalDiffuse", "S(), 1, 1, 1", 1, kShapeObject, "", false},
};

// What the sweep may log: the factory refusing or missing a name, the mesh
// instance refusing an index, and the package refusing a non-finite number.
const char* const kShapeAllowedLines[] = {
    R"(Bad resource file name)",
    // (a long name is cut off with the rest of its line)
    R"(Cannot load Resource '.*)",
    R"(Cannot open resource file '.*)",
    R"(Failed to load resource '.*)",
    R"(Could not load texture '.*)",
    R"(Set\w+: subset index \d+ is out of range \(3 subsets\))",
    R"(shape\.\w+ : a value that is not a finite number is refused)",
};

// S is defined as a local function ahead of the generated source and in the same chunk, so the
// argument texts of the sweep rows can call it. It makes a new handle to object 1 at each use, so
// a row does not depend on one made earlier.
TEST_F(ShapePackageTest, ArgumentSweepAndPackageTable) {
    // The handle argument of a kind-2 sweep value is another object: the
    // shape rows' failure path (it has no shape bit).
    const std::string source = "local function S() return host.object(1) end\n" +
                               SweepSource(kShapeSweep, "{2, host.other()}, {3, host.user()}");
    // An EXPECT, so the log and the list lengths are still checked when the sweep itself reports a
    // failure.
    EXPECT_TRUE(Run(source)) << lastError;
    for (const LoggedLine& line : LoggedLines()) {
        bool allowed = false;
        // regex_match has to cover the whole line, so a pattern without a trailing wildcard admits
        // that exact message and nothing added to it. A new warning in the package fails here
        // until its pattern is listed.
        for (const char* pattern : kShapeAllowedLines)
            allowed = allowed || std::regex_match(line.text, std::regex(pattern));
        // Sweep values can include very long names, so only the first 200 characters are printed.
        EXPECT_TRUE(allowed) << line.text.substr(0, 200);
    }
    // The sweep's indices never made a list longer than the mesh.
    EXPECT_LE(Instance(1)->GetMaterialCount(), 3u);
    EXPECT_LE(Instance(1)->GetOverrideCount(), 3u);
    CheckPackageTable(game->GetAIStack()->GetLuaState(), oAIScriptAPI_Shape);
}

// Scripts pass these numbers as the kind argument of the effect map rows, where 4 selects a movie
// and 5 a pixel map, so changing a value changes what existing calls look up.
TEST_F(ShapePackageTest, Constants) {
    ASSERT_TRUE(Run(R"(
        assert(shape.kCurveTypePolyLine == 0 and shape.kCurveTypeBSpline == 1)
        assert(shape.kCurveTypeBezier == 2 and shape.kCurveTypeCatmullRom == 3)
        assert(shape.kMapTypeTexture == 1 and shape.kMapTypeTextureClip == 2 and shape.kMapTypeRenderMap == 3)
        assert(shape.kMapTypeMovie == 4 and shape.kMapTypePixelMap == 5)
    )")) << lastError;
    // Four curve types and five map types. The total makes a constant that is added without an
    // assertion above fail the test.
    EXPECT_EQ(oAIScriptAPI_Shape.GetConstantsCount(), 9u);
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
