/*
 * Checks the registry of script packages and the function and constant rows those packages hold.
 * Each test constructs its own AIScriptAPI, whose construction alone registers the packages, and
 * most then walk them by index. The fixed order of the packages matters, because the expected
 * names and the expected row counts are matched by position. The packages are not owned by the
 * registry: it refers to objects that exist apart from it and outlive it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {
namespace {

TEST(AIScriptAPI, RegistersThe32PackagesInOrder) {
    const char* const expected[] = {"ai",     "animation", "application", "camera",     "cache",   "debug",
                                    "dynamics", "group",   "hashtable",   "hud",        "input",   "light",
                                    "log",    "math",      "microphone",  "music",      "navigation", "network",
                                    "object", "pixelmap",  "scene",       "sensor",     "server",  "session",
                                    "sfx",    "shape",     "sound",       "string",     "system",  "table",
                                    "user",   "xml"};
    AIScriptAPI api;
    // Stops the test on a wrong count, since the loop below would otherwise ask for packages that
    // aren't there.
    ASSERT_EQ(api.GetPackageCount(), 32u);
    for (uint32_t i = 0; i < 32; ++i) {
        const ScriptAPIPackage* package = api.GetPackageAt(i);
        EXPECT_STREQ(package->GetName(), expected[i]) << i;
        EXPECT_STREQ(package->GetDescription(), "");
        // Each table ends with its row of zeros, right after the counted rows.
        const ScriptAPIFunction* endF = package->GetFunctionAt(package->GetFunctionsCount());
        // The getter must accept an index equal to the count, as that is where the closing row
        // lies. A null name there lets code walk the rows without knowing their number.
        EXPECT_EQ(endF->pName, nullptr);
        EXPECT_EQ(endF->pFunction, nullptr);
        const ScriptAPIConstant* endC = package->GetConstantAt(package->GetConstantsCount());
        EXPECT_EQ(endC->pName, nullptr);
        EXPECT_EQ(endC->iKind, 0u);
    }
    // Compares addresses: the registry must hold the package object itself, not a copy of it.
    EXPECT_EQ(api.GetPackageAt(31), &oAIScriptAPI_XML);
}

// A finished package has its listing checked in beside the tvqapi tests.
bool IsFinished(const char* package) {
    // Only the presence of the listing counts, its contents aren't read. Where the source
    // directory can't be found at run time, every package passes for unfinished and only the upper
    // limits below are checked.
    const std::string path = std::string(TVX_SOURCE_DIR) + "/tests/tools/tvqapi/listings/" + package + ".txt";
    return std::ifstream(path).good();
}

// Rows per package: functions (of which flagged), constants (of which flagged).
// Rows join the tables with the parts they drive, so a package never holds more
// than its full table, and a finished package holds exactly its full table;
// every row has a function or a number and a unique name.
TEST(AIScriptAPI, RowsStayWithinTheFullTablesWithUniqueNames) {
    struct Rows {
        uint32_t functions, flaggedFunctions, constants, flaggedConstants;
    };
    // In registration order, matched by index alone: entry 9, with 209 functions, belongs to hud,
    // and entry 29, with 17, to table. A package that moves in the order must have its entry moved
    // too.
    static const Rows kRows[32] = {
        {9, 9, 0, 0},     {20, 0, 5, 0},    {54, 3, 29, 0},  {28, 0, 0, 0},    {8, 1, 2, 0},   {2, 0, 0, 0},
        {88, 10, 2, 0},   {2, 0, 0, 0},     {10, 0, 0, 0},   {209, 20, 162, 20}, {9, 1, 97, 11}, {6, 0, 2, 0},
        {3, 0, 0, 0},     {41, 0, 3, 0},    {18, 0, 0, 0},   {8, 3, 0, 0},     {18, 0, 0, 0},  {9, 0, 5, 0},
        {57, 3, 19, 0},   {26, 0, 8, 0},    {114, 1, 8, 0},  {18, 0, 2, 0},    {10, 0, 3, 0},  {2, 0, 3, 0},
        {24, 3, 0, 0},    {76, 10, 9, 0},   {15, 1, 0, 0},   {27, 9, 0, 0},    {39, 1, 52, 0}, {17, 0, 0, 0},
        {13, 2, 0, 0},    {33, 0, 0, 0}};
    AIScriptAPI api;
    ASSERT_EQ(api.GetPackageCount(), 32u);
    uint32_t functions = 0, flaggedFunctions = 0, constants = 0, flaggedConstants = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        const ScriptAPIPackage* package = api.GetPackageAt(i);
        // Adds the package name to each failure message in this round of the loop.
        SCOPED_TRACE(package->GetName());
        // The two totals come from the package, while the flagged counts start at 0 and are
        // counted row by row below.
        Rows rows{package->GetFunctionsCount(), 0, package->GetConstantsCount(), 0};
        // One set for functions and constants together, so a constant can't take the name of a
        // function in its package. It is new for each package, so two packages may use the same
        // name.
        std::set<std::string> names;
        for (uint32_t f = 0; f < rows.functions; ++f) {
            const ScriptAPIFunction* row = package->GetFunctionAt(f);
            // An ASSERT, because the set below builds a std::string from the name, which must not
            // be done from null.
            ASSERT_NE(row->pName, nullptr) << f;
            EXPECT_NE(row->pFunction, nullptr) << row->pName;
            EXPECT_TRUE(names.insert(row->pName).second) << row->pName;
            // The comparison adds 1 for a nonzero flag and 0 otherwise, whatever the flag's value.
            rows.flaggedFunctions += row->iFlag != 0;
        }
        for (uint32_t c = 0; c < rows.constants; ++c) {
            const ScriptAPIConstant* row = package->GetConstantAt(c);
            ASSERT_NE(row->pName, nullptr) << c;
            EXPECT_EQ(row->iKind, uint32_t(ScriptAPIConstant::kKindNumber)) << row->pName;
            EXPECT_TRUE(names.insert(row->pName).second) << row->pName;
            rows.flaggedConstants += row->iFlag != 0;
        }
        // A finished package must match exactly, so a lost row is an error there; elsewhere it
        // passes, as only the upper limits apply.
        if (IsFinished(package->GetName())) {
            EXPECT_EQ(rows.functions, kRows[i].functions);
            EXPECT_EQ(rows.flaggedFunctions, kRows[i].flaggedFunctions);
            EXPECT_EQ(rows.constants, kRows[i].constants);
            EXPECT_EQ(rows.flaggedConstants, kRows[i].flaggedConstants);
        }
        EXPECT_LE(rows.functions, kRows[i].functions);
        EXPECT_LE(rows.flaggedFunctions, kRows[i].flaggedFunctions);
        EXPECT_LE(rows.constants, kRows[i].constants);
        EXPECT_LE(rows.flaggedConstants, kRows[i].flaggedConstants);
        functions += rows.functions;
        flaggedFunctions += rows.flaggedFunctions;
        constants += rows.constants;
        flaggedConstants += rows.flaggedConstants;
    }
    // 1013 is the sum of the functions column in kRows.
    EXPECT_LE(functions, 1013u);
    EXPECT_LE(flaggedFunctions, 77u);
    EXPECT_LE(constants, 411u);
    EXPECT_LE(flaggedConstants, 32u);
}

// Rows that share one C function (a hidden alias, or one operation under
// several names), and only these: moving functions between files or renaming
// them must not point a row at another row's function.
TEST(AIScriptAPI, RowsShareAFunctionOnlyWhereTheyAreOneOperation) {
    // Each string lists the rows of one function, joined by spaces in the order they are
    // registered. Changing the order of two such rows therefore changes the string and needs the
    // same change here.
    const std::set<std::string> expected = {
        "ai.set ai.setBaseVariable",
        "ai.changeState ai.sendStateChange",
        "application.unsetCurrentUserEnvironmentVariable application.removeCurrentUserEnvironmentVariable",
        "dynamics.addForce dynamics.addConstantForce",
        "dynamics.addTorque dynamics.addConstantTorque",
        "dynamics.addLinearImpulse dynamics.addPonctualForce",
        "dynamics.addAngularImpulse dynamics.addPonctualTorque",
        "dynamics.setHinge2JointAxis1AngleMin dynamics.setHinge2JointAxis1AngleLimitMin",
        "dynamics.setHinge2JointAxis1AngleMax dynamics.setHinge2JointAxis1AngleLimitMax",
        "hud.enableLabelTextAntialiasing hud.enableEditTextAntialiasing hud.enableButtonTextAntialiasing "
        "hud.enableListTextAntialiasing",
        "hud.setDefaultOnKeyUpAction hud.setDefaultOnKeyDownAction hud.setDefaultHilightedBackgroundColor "
        "hud.setDefaultHilightedForegroundColor hud.setDefaultHilightedBorderColor "
        "hud.setDefaultFocusedBackgroundColor hud.setDefaultFocusedForegroundColor "
        "hud.setDefaultFocusedBorderColor hud.setDefaultClickedBackgroundColor "
        "hud.setDefaultClickedForegroundColor hud.setDefaultClickedBorderColor",
        "microphone.stopRecording microphone.stopDiffusion",
        "object.rotateAround object.rotateAroundTo",
        "sfx.startParticleEmitterAt sfx.playParticleEmitterAt",
        "shape.setSkeletonJointCustomScale shape.setSkeletonJointScale",
        "system.getOSLanguage system.getLanguage",
    };
    AIScriptAPI api;
    std::map<lua_CFunction, std::string> rowsOf;
    // Holds each function once, in the order first met.
    std::vector<lua_CFunction> order;
    for (uint32_t i = 0; i < api.GetPackageCount(); ++i) {
        const ScriptAPIPackage* package = api.GetPackageAt(i);
        for (uint32_t f = 0; f < package->GetFunctionsCount(); ++f) {
            const ScriptAPIFunction* row = package->GetFunctionAt(f);
            // The lookup creates an empty string for a function not met before, and the next line
            // relies on that to tell a first meeting from a repeat.
            std::string& rows = rowsOf[row->pFunction];
            if (rows.empty()) order.push_back(row->pFunction);
            // For a shared function the string grows from "ai.set" to "ai.set ai.setBaseVariable".
            rows += (rows.empty() ? "" : " ") + std::string(package->GetName()) + "." + row->pName;
        }
    }
    std::set<std::string> shared;
    for (lua_CFunction function : order)
        if (rowsOf[function].find(' ') != std::string::npos) shared.insert(rowsOf[function]);
    // Equality works both ways: a new, unlisted sharing fails, and so does a listed one that has
    // been split into separate functions.
    EXPECT_EQ(shared, expected);
}

// The constructor has already registered this package, so a second attempt must return false and
// leave the count alone.
TEST(AIScriptAPI, APackageRegistersOnce) {
    AIScriptAPI api;
    EXPECT_FALSE(api.RegisterPackage(&oAIScriptAPI_XML));
    EXPECT_EQ(api.GetPackageCount(), 32u);
}

TEST(AIScriptAPI, DestroyingTheRegistryLeavesThePackages) {
    // Taken before the registry exists, so that the comparison after its deletion covers both the
    // object and whatever it allocated for itself.
    const int64_t blocks = Memory::GetAllocCount();
    {
        AIScriptAPI* api = TVX_NEW(AIScriptAPI, kMemTagAI);
        ASSERT_NE(api, nullptr);
        TVX_DELETE(api);
    }
    EXPECT_EQ(Memory::GetAllocCount(), blocks);
    // Reads from a package after its registry is gone, which works only if the deletion left the
    // package intact.
    EXPECT_STREQ(oAIScriptAPI_XML.GetName(), "xml");
}

}  // namespace
}  // namespace EngineCore
}  // namespace Tarvex
