// Every finished package: its Lua table holds exactly its rows, and the
// argument sweep (see ScriptAPIPackageChecks.h) over each of its functions.
#include <gtest/gtest.h>

#include <regex>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Input.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_XML.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPIPackageChecks.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Drives two tests over eleven script packages in a running game's Lua state. The first compares
// each package's table with the package's own rows. The second turns kSweep into one Lua chunk
// through SweepSource and runs it, so that each call has exactly one argument replaced by a bad
// value. That chunk gathers its failures into a single error, and the lines logged afterwards must
// fit the patterns of kAllowedLines. Both tests share the fixture, which gives the host the
// variables that the chunk's helper functions read. A new function needs a row in kSweep, and a
// message it may log needs a pattern.
constexpr uint32_t kChecksT = AIStack::kHandleTable, kChecksH = AIStack::kHandleHashTable, kChecksU = AIStack::kHandleUser;
// SweepSource writes these kinds into the Lua text as plain numbers and compares them there with
// the numbers paired with the handles in ArgumentSweep. The two must agree: when they do, a handle
// of the function's own kind is left out for its handle argument. If they differed, a valid handle
// would be passed there and the call would be expected to give the failure results.
constexpr uint32_t kChecksS = AIStack::kHandleServer, kChecksP = AIStack::kHandleSession, kChecksX = AIStack::kHandleXML,
                   kChecksE = AIStack::kHandleXMLElement, kChecksA = AIStack::kHandleXMLAttribute;

// T() and H() give handles of the host's table and hash table variables; S()
// and P() of the current server and session (making them current again), X(),
// E() and A() of the host's XML variable, its root and an attribute of it.
const SweepCall kSweep[] = {
    {"table.isEmpty", "T()", 1, kChecksT, "true", false},
    {"table.getSize", "T()", 1, kChecksT, "nil", false},
    {"table.getAt", "T(), 0", 1, kChecksT, "nil", false},
    {"table.getLast", "T()", 1, kChecksT, "nil", false},
    {"table.getFirst", "T()", 1, kChecksT, "nil", false},
    {"table.setAt", "T(), 0, 1", 1, kChecksT, "", false},
    {"table.empty", "T()", 1, kChecksT, "", false},
    {"table.add", "T(), 1", 1, kChecksT, "", false},
    {"table.removeAt", "T(), 0", 1, kChecksT, "", false},
    {"table.removeLast", "T()", 1, kChecksT, "", false},
    {"table.removeFirst", "T()", 1, kChecksT, "", false},
    {"table.insertAt", "T(), 0, 'x'", 1, kChecksT, "", false},
    {"table.contains", "T(), 'x'", 1, kChecksT, "false", false},
    {"table.shuffle", "T()", 1, kChecksT, "", false},
    {"table.reverse", "T()", 1, kChecksT, "", false},
    {"table.swap", "T(), 0, 1", 1, kChecksT, "", false},
    {"table.reserve", "T(), 4", 1, kChecksT, "false", false},
    {"hashtable.isEmpty", "H()", 1, kChecksH, "true", false},
    {"hashtable.getSize", "H()", 1, kChecksH, "nil", false},
    {"hashtable.get", "H(), 'k'", 1, kChecksH, "nil", false},
    {"hashtable.getAt", "H(), 0", 1, kChecksH, "nil", false},
    {"hashtable.getKeyAt", "H(), 0", 1, kChecksH, "nil", false},
    {"hashtable.set", "H(), 'k', 1", 1, kChecksH, "", false},
    {"hashtable.empty", "H()", 1, kChecksH, "", false},
    {"hashtable.add", "H(), 'k', 1", 1, kChecksH, "", false},
    {"hashtable.remove", "H(), 'k'", 1, kChecksH, "", false},
    {"hashtable.contains", "H(), 'k'", 1, kChecksH, "false", false},
    {"string.isEmpty", "'abc'", 0, 0, "", false},
    {"string.getLength", "'abc'", 0, 0, "", false},
    {"string.format", "'%s %d', 'a', 1", 0, 0, "", true},
    {"string.replace", "'abc', 'b', 'x'", 0, 0, "", false},
    {"string.contains", "'abc', 'b'", 0, 0, "", false},
    {"string.explode", "'a,b', T(), ','", 2, kChecksT, "false", false},
    {"string.lower", "'ABC'", 0, 0, "", true},
    {"string.upper", "'abc'", 0, 0, "", true},
    {"string.toNumber", "'0x10'", 0, 0, "", false},
    {"string.getSubString", "'hello', 1, 2", 0, 0, "", false},
    {"string.crc32", "'abc'", 0, 0, "", false},
    {"string.md5", "'abc'", 0, 0, "", false},
    {"string.reverse", "'abc'", 0, 0, "", false},
    {"string.compare", "'abc', 'abd'", 0, 0, "", false},
    {"string.encodeHTML", "'a<b'", 0, 0, "", false},
    {"string.decodeHTML", "'&lt;'", 0, 0, "", false},
    {"string.encodeURL", "'a b'", 0, 0, "", false},
    {"string.decodeURL", "'a%20b'", 0, 0, "", false},
    {"string.len", "'abc'", 0, 0, "", true},
    {"string.sub", "'abc', 1, 2", 0, 0, "", true},
    {"string.char", "65, 66", 0, 0, "", true},
    {"string.rep", "'ab', 3", 0, 0, "", true},
    {"string.byte", "'abc', 1", 0, 0, "", true},
    {"string.dump", "function() end", 0, 0, "", true},
    {"string.find", "'abc', 'b', 1", 0, 0, "", true},
    {"string.gfind", "'a b', '%a'", 0, 0, "", true},
    {"string.gsub", "'abc', 'b', 'x', 1", 0, 0, "", true},
    {"user.getSceneName", "host.user()", 1, kChecksU, "''", false},
    {"user.isLocal", "host.user()", 1, kChecksU, "false", false},
    {"user.getID", "host.user()", 1, kChecksU, "0", false},
    {"user.sendEvent", "host.user(), 'Host', 'onSweep', 1", 1, kChecksU, "", false},
    {"user.postEvent", "host.user(), 1, 'Host', 'onSweep', 1", 1, kChecksU, "", false},
    {"user.setLocalSoundSourceObject", "host.user(), host.other()", 1, kChecksU, "", false},
    {"user.getLocalSoundSourceObject", "host.user()", 1, kChecksU, "nil", false},
    {"user.setLocalSoundSourceRolloffFactor", "host.user(), 1", 1, kChecksU, "", false},
    {"user.getLocalSoundSourceRolloffFactor", "host.user()", 1, kChecksU, "0", false},
    {"user.setLocalSoundSourceReferenceDistance", "host.user(), 1", 1, kChecksU, "", false},
    {"user.getLocalSoundSourceReferenceDistance", "host.user()", 1, kChecksU, "0", false},
    {"user.getMainCamera", "host.user()", 1, kChecksU, "nil", false},
    {"user.getMainObject", "host.user()", 1, kChecksU, "nil", false},
    {"system.getOSType", "", 0, 0, "", false},
    {"system.getOSVersion", "", 0, 0, "", false},
    {"system.getOSVersionString", "", 0, 0, "", false},
    {"system.getOSLanguage", "", 0, 0, "", false},
    {"system.getGPUModelDescription", "", 0, 0, "", false},
    {"system.getGPUDriverDescription", "", 0, 0, "", false},
    {"system.getGPUCapability", "3", 0, 0, "", false},
    {"system.getDeviceUniqueIdentifier", "", 0, 0, "", false},
    {"system.getDeviceModel", "", 0, 0, "", false},
    {"system.getDeviceName", "", 0, 0, "", false},
    {"system.getSupportedScreenResolutionCount", "", 0, 0, "", false},
    {"system.getSupportedScreenResolutionAt", "0", 0, 0, "", false},
    {"system.getCurrentScreenResolution", "", 0, 0, "", false},
    {"system.getClientType", "", 0, 0, "", false},
    {"system.getYear", "", 0, 0, "", false},
    {"system.getMonth", "", 0, 0, "", false},
    {"system.getDayOfMonth", "", 0, 0, "", false},
    {"system.getDayOfWeek", "", 0, 0, "", false},
    {"system.getTimeOfDay", "", 0, 0, "", false},
    {"system.areLocationUpdatesSupported", "", 0, 0, "", false},
    {"system.areLocationUpdatesEnabled", "", 0, 0, "", false},
    {"system.enableLocationUpdates", "true", 0, 0, "", false},
    {"system.getLastKnownLocation", "", 0, 0, "", false},
    {"system.areHeadingUpdatesSupported", "", 0, 0, "", false},
    {"system.areHeadingUpdatesEnabled", "", 0, 0, "", false},
    {"system.enableHeadingUpdates", "true", 0, 0, "", false},
    {"system.getLastKnownHeading", "", 0, 0, "", false},
    {"system.getLastKnownTrueHeading", "", 0, 0, "", false},
    {"system.openURL", "'http://x', '_blank'", 0, 0, "", false},
    {"system.getHomeDirectory", "", 0, 0, "", false},
    {"system.getDocumentsDirectory", "", 0, 0, "", false},
    {"system.getPicturesDirectory", "", 0, 0, "", false},
    {"system.findFiles", "T(), '/tmp', '*.png'", 1, kChecksT, "false", false},
    {"system.findDirectories", "T(), '/tmp'", 1, kChecksT, "false", false},
    {"system.install", "'a.tvq'", 0, 0, "", false},
    {"system.isInstalled", "'a.tvq'", 0, 0, "", false},
    {"system.getInstallationStatus", "'a.tvq'", 0, 0, "", false},
    {"system.launch", "'a.tvq', 'none'", 0, 0, "", false},
    {"network.authenticate", "'http://x', 'l', 'p'", 0, 0, "", false},
    {"network.disconnect", "", 0, 0, "", false},
    {"network.getStatus", "", 0, 0, "", false},
    {"network.getServerCount", "", 0, 0, "", false},
    {"network.getServerNameAt", "0", 0, 0, "", false},
    {"network.setCurrentServer", "'s'", 0, 0, "", false},
    {"network.getCurrentServer", "", 0, 0, "", false},
    {"network.createServer", "5354", 0, 0, "", false},
    {"network.searchForServers", "5354", 0, 0, "", false},
    {"server.getStatus", "S()", 1, kChecksS, "0", false},
    {"server.getName", "S()", 1, kChecksS, "''", false},
    {"server.getCurrentPingDelay", "S()", 1, kChecksS, "0", false},
    {"server.getAveragePingDelay", "S()", 1, kChecksS, "0", false},
    {"server.getSessionCount", "S()", 1, kChecksS, "0", false},
    {"server.getSessionNameAt", "S(), 0", 1, kChecksS, "''", false},
    {"server.getSessionUserCountAt", "S(), 0", 1, kChecksS, "0", false},
    {"server.setCurrentSession", "S(), 'p'", 1, kChecksS, "", false},
    {"server.getCurrentSession", "S()", 1, kChecksS, "nil", false},
    {"server.sendEvent", "S(), 'Host', 'onSweep', 1", 1, kChecksS, "", false},
    {"session.getStatus", "P()", 1, kChecksP, "0", false},
    {"session.getName", "P()", 1, kChecksP, "''", false},
    {"microphone.setRate", "22050", 0, 0, "", false},
    {"microphone.enable", "true", 0, 0, "", false},
    {"microphone.getActivityLevel", "", 0, 0, "", false},
    {"microphone.enableSpectrumAnalyzer", "true", 0, 0, "", false},
    {"microphone.setSpectrumWidth", "64", 0, 0, "", false},
    {"microphone.getSpectrumWidth", "", 0, 0, "", false},
    {"microphone.getSpectrumLevels", "T()", 1, kChecksT, "false", false},
    {"microphone.setRecordingQuality", "0.5", 0, 0, "", false},
    {"microphone.startRecordingAsMusic", "'Take'", 0, 0, "", false},
    {"microphone.stopRecording", "", 0, 0, "", false},
    {"microphone.startDiffusion", "", 0, 0, "", false},
    {"microphone.stopDiffusion", "", 0, 0, "", false},
    {"microphone.addUserToDiffusionList", "3", 0, 0, "", false},
    {"microphone.removeUserFromDiffusionList", "3", 0, 0, "", false},
    {"microphone.isUserInDiffusionList", "3", 0, 0, "", false},
    {"microphone.emptyDiffusionList", "", 0, 0, "", false},
    {"microphone.getDiffusionListUserCount", "", 0, 0, "", false},
    {"microphone.getDiffusionListUserIDAt", "0", 0, 0, "", false},
    {"xml.getRootElement", "X()", 1, kChecksX, "nil", false},
    {"xml.getElementName", "E()", 1, kChecksE, "nil", false},
    {"xml.setElementName", "E(), 'xml'", 1, kChecksE, "", false},
    {"xml.getElementValue", "E()", 1, kChecksE, "nil", false},
    {"xml.setElementValue", "E(), ''", 1, kChecksE, "", false},
    {"xml.getElementChildCount", "E()", 1, kChecksE, "0", false},
    {"xml.getElementChildAt", "E(), 0", 1, kChecksE, "nil", false},
    {"xml.getElementAttributeCount", "E()", 1, kChecksE, "0", false},
    {"xml.getElementAttributeAt", "E(), 0", 1, kChecksE, "nil", false},
    {"xml.getElementAttributeWithName", "E(), 'k'", 1, kChecksE, "nil", false},
    {"xml.getElementParent", "E()", 1, kChecksE, "nil", false},
    {"xml.getElementFirstChild", "E()", 1, kChecksE, "nil", false},
    {"xml.getElementNextSibling", "E()", 1, kChecksE, "nil", false},
    {"xml.getElementFirstChildWithName", "E(), 'c'", 1, kChecksE, "nil", false},
    {"xml.getElementNextSiblingWithName", "E(), 'c'", 1, kChecksE, "nil", false},
    {"xml.appendElementChild", "E(), 'c', ''", 1, kChecksE, "nil", false},
    {"xml.insertElementChildAt", "E(), 0, 'c', ''", 1, kChecksE, "nil", false},
    {"xml.removeElementChildAt", "E(), 0", 1, kChecksE, "", false},
    {"xml.removeElementChild", "E(), xml.getElementFirstChild(E())", 1, kChecksE, "", false},
    {"xml.appendElementAttribute", "E(), 'k', 'v'", 1, kChecksE, "nil", false},
    {"xml.removeElementAttributeAt", "E(), 0", 1, kChecksE, "", false},
    {"xml.removeElementAttribute", "E(), A()", 1, kChecksE, "", false},
    {"xml.getAttributeName", "A()", 1, kChecksA, "nil", false},
    {"xml.setAttributeName", "A(), 'k'", 1, kChecksA, "", false},
    {"xml.getAttributeValue", "A()", 1, kChecksA, "nil", false},
    {"xml.setAttributeValue", "A(), 'v'", 1, kChecksA, "", false},
    {"xml.empty", "X()", 1, kChecksX, "", false},
    {"xml.toString", "E()", 1, kChecksE, "''", false},
    {"xml.createFromString", "X(), '<a/>'", 1, kChecksX, "false", false},
    {"xml.send", "X(), 'http://x'", 1, kChecksX, "false", false},
    {"xml.receive", "X(), 'http://x', 'h'", 1, kChecksX, "false", false},
    {"xml.getSendStatus", "X()", 1, kChecksX, "-1", false},
    {"xml.getReceiveStatus", "X()", 1, kChecksX, "-1", false},
    {"input.setJoypadVibrationsMagnitude", "host.user(), 0, 0.5", 1, kChecksU, "", false},
    {"input.getJoypadType", "host.user(), 0", 1, kChecksU, "0", false},
    {"input.enableJoypadMotionSensors", "host.user(), 0, true", 1, kChecksU, "", false},
    {"input.enableJoypadIRMotionSensors", "host.user(), 0, true", 1, kChecksU, "", false},
    {"input.enableMultiTouch", "host.user(), true", 1, kChecksU, "false", false},
    {"input.enableVirtualMouse", "host.user(), true", 1, kChecksU, "false", false},
    {"input.setVirtualMousePosition", "host.user(), 0.5, 0.5", 1, kChecksU, "", false},
    {"input.setVirtualMouseButtonDown", "host.user(), 0, true", 1, kChecksU, "", false},
    {"input.bindEvent", "host.user(), 4, 0, 255, 'Host'", 0, 0, "", false},
};

// What the listed functions may write in the log.
const char* const kAllowedLines[] = {
    R"(table\.reserve : \d+ elements refused \(at most 16777216\))",
    // user.sendEvent and user.postEvent, for values an event cannot carry
    R"(Unsupported argument : please contact support \(because it should be\))",
    R"(Unsupported handle argument type : only use object handles)",
    R"(Message argument too long, dropped)",
    // the system package: folders outside the allowed ones, and hosts without callbacks
    R"(system\.find(Files|Directories) : folder '.*' refused \(outside the allowed folders\))",
    R"(Pack install system not available\.\.\.)",
    R"(OpenURL system not available\.\.\.)",
    R"(AI message for '.*' refused: its arguments are too long \(\d+ bytes\))",
    // network, server and session without a networking system or a current server
    R"(Networking system not available\.\.\.)",
    R"(You must connect to a server in order to create or connect to a session)",
    // xml transfers without a cache system, texts that do not parse, and
    // recording names the cache refuses
    R"(Cache system not available\.\.\.)",
    R"(XML parse error \d+ at line \d+: [\s\S]*)",
    R"(XML document could not be parsed)",
    R"(Cache : invalid file name \( '[\s\S]*' \) : [\s\S]*)",
    R"(input\.bindEvent : event type \d+ or filter \d+ out of range: nothing bound)",
};

// Adds to the test host what the sweep needs: one variable each of table, hash table and XML type,
// and a Lua global that gives a scene handle. The variables are there for both tests, while the
// scene global exists only after RegisterSceneHandle has been called, which starts the host first.
class PackageChecksTest : public ScriptAPITestHost {
protected:
    // GoogleTest calls SetUp before each test body, so the variables are added before either test
    // reaches Run or Start.
    void SetUp() override {
        // This override replaces the host's SetUp, so the host's own preparation happens only
        // because it is called here.
        ScriptAPITestHost::SetUp();
        // The three names are spelled again in the Lua text of ArgumentSweep, where T(), H() and
        // X() call this.tSweep(), this.hSweep() and this.xSweep(). A rename has to be made in both
        // places. Each helper goes back to the same variable every time, so what one row stores or
        // removes is still so for the rows after it.
        AddVariable("tSweep", AIVariable::kTypeTable);
        AddVariable("hSweep", AIVariable::kTypeHashTable);
        AddVariable("xSweep", AIVariable::kTypeXML);
    }
    // Makes __scene() push a handle of the host's scene.
    void RegisterSceneHandle() {
        // Start comes first because the lines below read the scene and the Lua state of the game's
        // AI stack.
        Start();
        // The lambda below has to convert to a plain lua_CFunction, which only a lambda without
        // captures can do. A static local can be used without capturing it, so the scene travels
        // through this pointer. It owns nothing, and __scene() may be called only while that scene
        // exists.
        static Scene* level = nullptr;
        // The assignment stands apart from the declaration because a static's initializer takes
        // effect only once in the process. Set this way, each call puts in the scene of the
        // current test's host, not the one of an earlier test.
        level = scene;
        // The value the lambda returns is what Lua takes as the number of results on the stack, so
        // PushScene's return value is passed on as it is. lua_register is a macro: a comma in the
        // lambda outside parentheses would split it into further macro arguments.
        lua_register(game->GetAIStack()->GetLuaState(), "__scene",
                     [](lua_State* L) { return ScriptAPIHelpers::PushScene(L, level); });
    }
};

// Checks both directions: a listed row that the table lacks fails, and so does a key in the table
// that no row lists. It reads the tables of a live state through the C API, without a script of
// its own.
TEST_F(PackageChecksTest, PackageTablesHoldExactlyTheirRows) {
    // An assertion and not an expectation, because the next line goes through the game's AI stack
    // and has no use if the run failed.
    ASSERT_TRUE(Run("")) << lastError;
    // CheckPackageTable pops what it pushed when it runs to its end. If a package's global is no
    // table, its assertion leaves only that helper, with one value still on the stack, and the
    // loop goes on to the next package. That does no harm there, as the helper finds its table by
    // the stack top it reads itself.
    lua_State* L = game->GetAIStack()->GetLuaState();
    // A braced list in a range-for must have a single element type, so each package object is cast
    // to a pointer to the common base. The list is written by hand: a package added to the sweep
    // is not checked here until it is added too.
    for (const ScriptAPIPackage* package :
         {static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Table), static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_HashTable),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_String),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_User),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_System),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Network),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Server),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Session),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Microphone),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_XML),
          static_cast<const ScriptAPIPackage*>(&oAIScriptAPI_Input)})
        CheckPackageTable(L, *package);
}

// The number of calls for a row follows from its arguments. There are 20 bad values: ten fixed
// ones in SweepSource and the ten handles listed here. For table.getAt with T(), 0 the first
// argument takes 19 of them, its own kind being left out, and the second takes all 20, which makes
// 39 calls. Results are compared only when the handle argument was the one replaced; the other
// calls must merely not raise an error, unless the row may.
TEST_F(PackageChecksTest, ArgumentSweep) {
    // Must come before Run, because the chunk calls __scene() while it builds its list of handles.
    RegisterSceneHandle();
    // The helpers stand in front of the sweep's text because Lua locals are visible only to code
    // after them in the same chunk. The bad handles are made once, before the first row, while a
    // row's own arguments are evaluated once as that row begins and then shared by its calls. S()
    // and P() therefore select the server and session anew, whatever earlier rows selected. Each
    // A() appends another attribute to the root, so it always has a fresh one to hand out.
    const std::string source =
        "local function T() return this.tSweep() end\n"
        "local function H() return this.hSweep() end\n"
        "local function S() network.setCurrentServer('s') return network.getCurrentServer() end\n"
        "local function P() server.setCurrentSession(S(), 'p') return server.getCurrentSession(S()) end\n"
        "local function X() return this.xSweep() end\n"
        "local function E() return xml.getRootElement(X()) end\n"
        "local function A() return xml.appendElementAttribute(E(), 'k', 'v') end\n" +
        SweepSource(kSweep, "{2, host.other()}, {3, host.user()}, {4, __scene()}, {8, T()}, "
                            "{11, H()}, {12, X()}, {9, S()}, {10, P()}, {13, E()}, {14, A()}");
    // The chunk ends by raising all its failures as one error, so lastError can hold many lines,
    // each naming the function, the argument's position and the value put there. As an
    // expectation, it lets the log be checked even when calls failed.
    EXPECT_TRUE(Run(source)) << lastError;
    // A call can give the right results and still log something unexpected, which the Lua side
    // cannot see, so the log is judged separately here.
    for (const LoggedLine& line : LoggedLines()) {
        bool allowed = false;
        // regex_match must cover the whole line, so a pattern that fits only a part of it does not
        // allow it. The pattern for table.reserve takes "table.reserve : 20000000 elements refused
        // (at most 16777216)", but not the same text with a minus sign before the number or words
        // after it. Patterns whose text may hold line breaks use [\s\S]*, since a dot does not
        // match a line break. Once one pattern fits, the rest are not compiled for that line.
        for (const char* pattern : kAllowedLines) allowed = allowed || std::regex_match(line.text, std::regex(pattern));
        // An expectation, so one run reports every line that no pattern fits.
        EXPECT_TRUE(allowed) << line.text;
    }
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
