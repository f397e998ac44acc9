// The system package: machine answers, date and time from an injected clock,
// the language of the locale, GPU capabilities, confined folder listings and
// the host's requests.
#include <gtest/gtest.h>

#include <SDL.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "Platform/Window/HostWindow.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

// Tests the system rows by first fixing what the machine would answer, then running Lua and
// comparing the results. The instant set here reaches scripts through SystemTestClock, installed
// with SetClock; environment variables are swapped by SystemScopedEnv, host requests go to
// callbacks on the kernel, and folders are made under a temporary HOME. Most tests store a result
// in a Lua global and read it back as text with TakeLog. The last fixture swaps in a real graphics
// device and window, which must be started and shut down in a set order.
time_t gSystemTestNow = 0;
bool SystemTestClock(time_t& now) {
    now = gSystemTestNow;
    return true;
}
// Leaves the argument alone and reports failure, which the date rows must turn into zeros.
bool SystemTestFailingClock(time_t&) { return false; }

// Sets an environment variable for one test and puts the old value back.
class SystemScopedEnv {
public:
    // The old value is copied, because the pointer from getenv need not stay valid once the
    // variable is changed. A null value unsets the variable.
    SystemScopedEnv(const char* name, const char* value) : sName(name) {
        const char* old = std::getenv(name);
        bHad = old != nullptr;
        if (old) sOld = old;
        value ? setenv(name, value, 1) : unsetenv(name);
        // tzset makes the C library read TZ again. It runs whichever variable was changed, which
        // does no harm for the others.
        tzset();
    }
    ~SystemScopedEnv() {
        // Puts back an unset variable as unset, not as an empty one. Several guards in one scope
        // are undone in reverse order.
        bHad ? setenv(sName.c_str(), sOld.c_str(), 1) : unsetenv(sName.c_str());
        tzset();
    }

private:
    std::string sName, sOld;
    // Tells a variable that was unset from one that was set to an empty text; sOld is empty in
    // both cases.
    bool bHad = false;
};

class SystemPackageTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("found", AIVariable::kTypeTable);
    }
    void TearDown() override {
        // The clock is set through a static function and would outlast the test's game. Resetting
        // it here also covers a test that ended early at a failed assertion.
        AIScriptAPI_System::SetClock(nullptr);
        ScriptAPITestHost::TearDown();
    }
};

TEST_F(SystemPackageTest, MachineLocationAndHostAnswers) {
    Kernel* kernel = Kernel::GetInstance();
    // With both callbacks cleared, the install, launch and URL rows below take the path for a host
    // that offers neither service.
    kernel->SetPackLaunchCallback(nullptr, nullptr);
    kernel->SetOpenURLCallback(nullptr, nullptr);
    // ANY stands where the answer depends on the machine, as with the three version numbers. The
    // screen row gives two nils for 0, for -1 and for a value that is not a number, and an unknown
    // heading is -1 while an unknown location is three zeros.
    ExpectCases(R"({
        {"system.getOSType", {}, {system.kOSTypeLinux}},
        {"system.getOSVersionString", {}, {"Linux"}},
        {"system.getDeviceModel", {}, {""}},
        {"system.getOSVersion", {}, {ANY, ANY, ANY}},
        {"system.areLocationUpdatesSupported", {}, {false}},
        {"system.areLocationUpdatesEnabled", {}, {false}},
        {"system.enableLocationUpdates", {true}, {false}},
        {"system.getLastKnownLocation", {}, {0, 0, 0}},
        {"system.areHeadingUpdatesSupported", {}, {false}},
        {"system.areHeadingUpdatesEnabled", {}, {false}},
        {"system.enableHeadingUpdates", {true}, {false}},
        {"system.getLastKnownHeading", {}, {-1}},
        {"system.getLastKnownTrueHeading", {}, {-1}},
        {"system.getGPUCapability", {0}, {false}},
        {"system.getSupportedScreenResolutionAt", {0}, {NIL, NIL}},
        {"system.getSupportedScreenResolutionAt", {-1}, {NIL, NIL}},
        {"system.getSupportedScreenResolutionAt", {0/0}, {NIL, NIL}},
        {"system.getGPUModelDescription", {}, {""}},
        {"system.install", {"http://x/a.tvq"}, {}},
        {"system.isInstalled", {"http://x/a.tvq"}, {false}},
        {"system.getInstallationStatus", {"http://x/a.tvq"}, {0}},
        {"system.launch", {"a.tvq", "none"}, {false}},
        {"system.openURL", {"http://x", "_blank"}, {}},
    })");
    // Four calls above warn once each: install, isInstalled, getInstallationStatus and launch.
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "Pack install system not available..."), 4);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kNone, "OpenURL system not available..."), 1);
    // These answers vary by machine, so only their form is checked: an empty identifier or 32
    // lower-case hexadecimal digits, and a client type of 0 or 2. getLanguage is compared only
    // where the package has it.
    ASSERT_TRUE(Run("local id = system.getDeviceUniqueIdentifier() "
                    "assert(id == '' or (#id == 32 and not string.find(id, '[^0-9a-f]'))) "
                    "assert(system.getClientType() == 0 or system.getClientType() == 2) "
                    "assert(system.getLanguage == nil or system.getLanguage() == system.getOSLanguage())"))
        << lastError;

    // The host receives the script's strings unchanged.
    static std::string launched;
    // The lambda captures nothing, so that it can be passed as a plain function pointer. That is
    // why the received strings go into a static variable.
    kernel->SetPackLaunchCallback(
        [](const String& pack, const String& conf, void*) {
            launched = std::string(pack.GetBuffer()) + "|" + conf.GetBuffer();
            return true;
        },
        nullptr);
    // The space and the "&" would show any quoting or escaping on the way to the host.
    ExpectCases(R"({ {"system.launch", {"/tmp/my pack&b.tvq", "none"}, {true}} })");
    EXPECT_EQ(launched, "/tmp/my pack&b.tvq|none");
    kernel->SetPackLaunchCallback(nullptr, nullptr);
}

TEST_F(SystemPackageTest, DateFromTheClockInLocalTime) {
    // With the zone set to UTC, local time equals the times written beside the cases, whatever the
    // machine's own zone.
    SystemScopedEnv tz("TZ", "UTC");
    struct Case {
        time_t instant;
        const char* expected;  // year, month, day, weekday, seconds of day
    };
    // Months count from 0 and weekdays from 0 for Sunday, but days of the month from 1. The last
    // second of a day is 23 * 3600 + 59 * 60 + 59 = 86399.
    const Case cases[] = {
        {1231027201, "2009 0 4 0 1"},      // 2009-01-04 00:00:01, a Sunday
        {1709251199, "2024 1 29 4 86399"}, // 2024-02-29 23:59:59, a Thursday
    };
    const char* const row = "return string.format('%d %d %d %d %d', system.getYear(), system.getMonth(), "
                            "system.getDayOfMonth(), system.getDayOfWeek(), system.getTimeOfDay())";
    for (const Case& c : cases) {
        gSystemTestNow = c.instant;
        AIScriptAPI_System::SetClock(&SystemTestClock);
        // The row text is a return statement, so it is wrapped in a function and called to give a
        // value that can be assigned.
        ASSERT_TRUE(Run(std::string("date = (function() ") + row + " end)()")) << lastError;
        EXPECT_EQ(TakeLog("date"), c.expected);
    }
    AIScriptAPI_System::SetClock(&SystemTestFailingClock);
    ASSERT_TRUE(Run(std::string("date = (function() ") + row + " end)()")) << lastError;
    EXPECT_EQ(TakeLog("date"), "0 0 0 0 0");
}

// The date rows read the kept conversion in place: an instant that does not
// convert (past the years a struct tm holds) answers zeros, never the date
// kept before it, and the next instant that converts is read afresh.
TEST_F(SystemPackageTest, DateRowsAnswerZerosForAnInstantThatDoesNotConvert) {
    SystemScopedEnv tz("TZ", "UTC");
    AIScriptAPI_System::SetClock(&SystemTestClock);
    const char* const row = "return string.format('%d %d %d %d %d', system.getYear(), system.getMonth(), "
                            "system.getDayOfMonth(), system.getDayOfWeek(), system.getTimeOfDay())";
    // The order carries the test. The first instant fills the kept conversion, so a stale answer
    // for the second would show 2009 instead of zeros. Going back to the first instant shows that
    // the zeros are not kept either.
    const std::pair<time_t, const char*> cases[] = {
        {1231027201, "2009 0 4 0 1"},
        {std::numeric_limits<time_t>::max(), "0 0 0 0 0"},
        {1231027201, "2009 0 4 0 1"},
        {1709251199, "2024 1 29 4 86399"},
    };
    for (const auto& c : cases) {
        gSystemTestNow = c.first;
        ASSERT_TRUE(Run(std::string("date = (function() ") + row + " end)()")) << lastError;
        EXPECT_EQ(TakeLog("date"), c.second) << c.first;
    }
}

// The date rows keep the last conversion for its second: another second, or
// the zone changed (tzset) within the same second, is converted afresh.
TEST_F(SystemPackageTest, TimeOfDayFollowsTheSecondAndTheZone) {
    AIScriptAPI_System::SetClock(&SystemTestClock);
    const time_t midnight = 1709251200;  // 2024-03-01 00:00:00 UTC
    struct Case {
        const char* zone;
        time_t instant;
        const char* expected;  // seconds of the day
    };
    // In a TZ text a minus sign means east of Greenwich, so "AAA-3" adds 3 hours: 6 + 3 * 3600 =
    // 10806, and "AAA-4" gives 6 + 4 * 3600 = 14406. The first two cases are equal, so the second
    // can be answered from the kept conversion.
    const Case cases[] = {
        {"UTC0", midnight + 5, "5"},
        {"UTC0", midnight + 5, "5"},
        {"UTC0", midnight + 6, "6"},
        {"AAA-3", midnight + 6, "10806"},  // 3 hours east, same instant
        {"AAA-4", midnight + 6, "14406"},  // same name, another offset
        {"BBB-4", midnight + 6, "14406"},
        {"UTC0", midnight + 6, "6"},
    };
    for (const Case& c : cases) {
        // Lives for one round: the zone is set and read here, and the old one comes back at the
        // end of the round, before the next case sets its own.
        SystemScopedEnv tz("TZ", c.zone);
        gSystemTestNow = c.instant;
        ASSERT_TRUE(Run("t = system.getTimeOfDay()")) << lastError;
        EXPECT_EQ(TakeLog("t"), c.expected) << c.zone << " " << c.instant;
    }
}

TEST_F(SystemPackageTest, LanguageOfTheLocale) {
    // Both are unset so that LC_ALL alone decides in the loop, and a null LC_ALL there leaves no
    // locale variable to read.
    SystemScopedEnv messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    // The language is taken from the part before "_", in either letter case: "FR" answers 12 just
    // as "fr_FR.UTF-8" does. A language without a number of its own, such as sw, answers 0 like
    // "C".
    const std::pair<const char*, int> cases[] = {
        {"fr_FR.UTF-8", 12}, {"zh_CN", 6}, {"sq_AL", 1}, {"sw_KE", 0}, {"C", 0}, {nullptr, 0}, {"FR", 12},
    };
    for (const auto& c : cases) {
        SystemScopedEnv all("LC_ALL", c.first);
        ASSERT_TRUE(Run("lang = system.getOSLanguage()")) << lastError;
        EXPECT_EQ(TakeLog("lang"), std::to_string(c.second)) << (c.first ? c.first : "unset");
    }
    // Nothing switched the C locale: numbers keep their ".".
    ASSERT_TRUE(Run("assert(string.format('%.1f', 1.5) == '1.5')")) << lastError;
}

// Needs no fixture: HasGPUCapability answers from the flags and the bool it is given, without a
// running game.
TEST(SystemPackage, GPUCapabilityTruthTable) {
    GFXDevice::Caps caps{};
    EXPECT_FALSE(AIScriptAPI_System::HasGPUCapability(caps, false, 11));
    EXPECT_FALSE(AIScriptAPI_System::HasGPUCapability(caps, false, -1));
    // Two flags together give more than each alone. Capability 7 is true here without the bool,
    // though the table below shows it false for either flag by itself. The bool turns 3 on and 7
    // off, and 11 stays false as it is past the last capability.
    caps.framebufferObjects = caps.fragmentPrograms = true;
    EXPECT_TRUE(AIScriptAPI_System::HasGPUCapability(caps, true, 3));
    EXPECT_FALSE(AIScriptAPI_System::HasGPUCapability(caps, true, 7));
    EXPECT_TRUE(AIScriptAPI_System::HasGPUCapability(caps, false, 7));
    EXPECT_FALSE(AIScriptAPI_System::HasGPUCapability(caps, false, 11));
    // Each flag alone: the capabilities it makes true.
    struct Flag {
        // A pointer to member lets a table row name the flag that the loop sets.
        bool GFXDevice::Caps::*flag;
        const char* expected;  // capabilities 0..10
    };
    // The character at position i is the answer for capability i, counted from 0:
    // framebufferObjects alone turns on 5, and occlusionQueries alone turns on 9.
    const Flag flags[] = {
        {&GFXDevice::Caps::hardwareRendering, "10000000000"},
        {&GFXDevice::Caps::vertexPrograms, "01000000000"},
        {&GFXDevice::Caps::fragmentPrograms, "00100000000"},
        {&GFXDevice::Caps::framebufferObjects, "00000100000"},
        {&GFXDevice::Caps::occlusionQueries, "00000000010"},
    };
    for (const Flag& f : flags) {
        GFXDevice::Caps one{};
        one.*f.flag = true;
        std::string got;
        for (int i = 0; i <= 10; ++i) got += AIScriptAPI_System::HasGPUCapability(one, false, i) ? '1' : '0';
        EXPECT_EQ(got, f.expected);
    }
}

TEST_F(SystemPackageTest, FolderListingsStayInsideTheAllowedFolders) {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char base[] = "/tmp/tvq-system-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    const std::string home = base, docs = home + "/Documents", dir = docs + "/fixture";
    // Moves the user's documents folder into the temporary tree, which makes the fixture's folders
    // allowed ones. It has to be in place before the first listing.
    SystemScopedEnv homeVariable("HOME", home.c_str());
    mkdir(docs.c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    mkdir((dir + "/sub").c_str(), 0755);
    // The temporary stream closes at the end of its statement, so the file exists with its content
    // when the next one is made.
    for (const char* name : {"a.png", "b.png", ".h.png", "c.jpeg", ".hidden"}) std::ofstream(dir + "/" + name) << "x";
    // A link that lies inside the allowed folder but leads out of it, for the refusal check below.
    ASSERT_EQ(symlink("/etc", (docs + "/out").c_str()), 0);

    // Joins the table's entries with commas and then empties it, so the next listing starts from
    // nothing.
    const std::string listing = "local t = this.found() local s = '' for i = 0, table.getSize(t) - 1 do "
                                "s = s .. table.getAt(t, i) .. ',' end table.empty(t) return s";
    // Gives the call's result, a colon and the entries, as in "true:sub,". The call stands on the
    // left so that it fills the table before the listing reads it. EXPECT is used because a
    // failing ASSERT cannot return from a function that gives a value.
    auto list = [&](const std::string& call) {
        EXPECT_TRUE(Run("local t = this.found() got = tostring(" + call + ") .. ':' .. (function() " + listing +
                        " end)()"))
            << lastError;
        return TakeLog("got");
    };
    const std::string d = "'" + dir + "'";
    // Names come in descending byte order, which puts ".h.png" last. ".hidden" is left out
    // although ".h.png" is listed.
    EXPECT_EQ(list("system.findFiles(t, " + d + ", '*')"), "true:sub,c.jpeg,b.png,a.png,.h.png,");
    EXPECT_EQ(list("system.findFiles(t, " + d + ", '*.png')"), "true:b.png,a.png,.h.png,");
    // The pattern is case-sensitive, and a search that finds nothing answers false.
    EXPECT_EQ(list("system.findFiles(t, " + d + ", '*.PNG')"), "false:");
    // The second search appends to the table instead of replacing the first one's results, so the
    // names appear twice.
    EXPECT_EQ(list("system.findFiles(t, " + d + ", '*.png') and system.findFiles(t, " + d + ", '*.png')"),
              "true:b.png,a.png,.h.png,b.png,a.png,.h.png,");
    EXPECT_EQ(list("system.findDirectories(t, " + d + ")"), "true:sub,");
    EXPECT_EQ(list("system.findDirectories(t, " + d + " .. '/a.png')"), "false:");
    EXPECT_EQ(list("system.findFiles(nil, " + d + ", '*')"), "false:");
    EXPECT_EQ(list("system.findFiles(t, '', '')"), "false:");

    // Outside: refused with a warning, nothing appended.
    LoggedLines().clear();
    EXPECT_EQ(list("system.findFiles(t, '/etc', '*')"), "false:");
    // Three steps up from fixture pass Documents and the temporary home and end in /tmp, above the
    // allowed folder.
    EXPECT_EQ(list("system.findDirectories(t, " + d + " .. '/../../..')"), "false:");
    EXPECT_EQ(list("system.findFiles(t, '" + docs + "/out', '*')"), "false:");
    // The four backslashes become two in the Lua source and one in the path. On Linux that is an
    // ordinary character in a name, not a separator.
    EXPECT_EQ(list("system.findFiles(t, " + d + " .. '\\\\sub', '*')"), "false:");
    int refused = 0;
    for (const LoggedLine& line : LoggedLines()) refused += line.text.find("refused (outside the allowed folders)") != std::string::npos;
    // Four calls answered false above, but only three of them leave this warning.
    EXPECT_EQ(refused, 3);
    ExpectCases(R"({ {"system.getDocumentsDirectory", {}, {")" + docs + R"("}} })");

    // rm removes the link itself and does not follow it, so /etc is not touched.
    std::system(("rm -rf '" + home + "'").c_str());
}

// The GPU and screen rows on the kernel's real graphics device, started on an
// SDL offscreen window (llvmpipe): what the device reports reaches scripts.
class SystemPackageRealDeviceTest : public SystemPackageTest {
protected:
    void RegisterDevices() override {
        SystemPackageTest::RegisterDevices();
        // Set after the base registration, so the real device takes the graphics slot while the
        // other devices stay as the fixture registered them.
        kernel().SetSubsystemCreator(Kernel::kSlotGraphicsDevice, &GFXDevice::Create);
    }
    void SetUp() override {
        SystemPackageTest::SetUp();
        host = Platform::HostWindow::Create("SystemPackageRealDeviceTest", 64, 48, false, false);
        // The skip returns from SetUp with both pointers still null. TearDown runs all the same,
        // which is why it checks each pointer.
        if (!host) GTEST_SKIP() << "no GL-capable SDL video driver here";
        device = dynamic_cast<GFXDevice*>(kernel().GetGraphicsDevice());
        ASSERT_NE(device, nullptr);
        // The device makes real textures at start-up, not the world's doubles:
        // the engine's own classes, as a new factory has them.
        const ResourceFactory engine;
        // Types for which the engine has no create function keep what is already registered. This
        // must be done before Init, where the device makes its textures.
        for (uint32_t t = 0; t < Resource::kTypeCount; ++t)
            if (const ResourceFactory::CreateFunction create = engine.GetCreateFunction(Resource::Type(t)))
                kernel().GetResourceFactory()->SetCreateFunction(Resource::Type(t), create);
        ASSERT_TRUE(device->Init(0, 0, 64, 48, false, true, 0, false, host, false, false));
    }
    void TearDown() override {
        // The order matters: the device shuts down while the kernel and the window still exist,
        // then the game is torn down, and the window it was started on goes last.
        if (device) device->ShutdownDevice();
        SystemPackageTest::TearDown();
        if (host) Platform::HostWindow::Destroy(host);
    }
    Platform::HostWindow* host = nullptr;
    GFXDevice* device = nullptr;
};

TEST_F(SystemPackageRealDeviceTest, GPURowsReadTheStartedDevice) {
    ASSERT_TRUE(device->IsInitialized());
    // Everything is read in one chunk into globals, and caps is built as a text of ones and zeros
    // so that it can be compared as a whole below.
    ASSERT_TRUE(Run("model = system.getGPUModelDescription() driver = system.getGPUDriverDescription() "
                    "count = system.getSupportedScreenResolutionCount() "
                    "w, h = system.getSupportedScreenResolutionAt(0) "
                    "caps = '' for i = 0, 10 do caps = caps .. (system.getGPUCapability(i) and '1' or '0') end"))
        << lastError;
    const std::string model = TakeLog("model"), driver = TakeLog("driver");
    EXPECT_FALSE(model.empty());
    // Descriptions are at most 63 characters long, and they must equal the device's own texts
    // exactly.
    EXPECT_LE(model.size(), 63u) << model;
    EXPECT_EQ(model, device->GetCaps().rendererName);
    EXPECT_FALSE(driver.empty());
    EXPECT_LE(driver.size(), 63u) << driver;
    EXPECT_EQ(driver, device->GetCaps().versionString);
    // SDL's offscreen driver lists one 0 x 0 mode: no resolution.
    if (std::string(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "") == "offscreen") {
        EXPECT_EQ(TakeLog("count"), "0");
        // The row returned nil for both sizes, which TakeLog gives back as an empty text.
        EXPECT_EQ(TakeLog("w"), "");
        EXPECT_EQ(TakeLog("h"), "");
    }
    // The capability row answers as the device's flags say; llvmpipe is a
    // software renderer, so hardware rendering reads false without the full
    // GL path.
    std::string expected;
    // Worked out from the device's own flags and window, so the comparison holds on any renderer.
    // It checks that the row passes both on, while the truth table test covers the rules
    // themselves.
    for (int i = 0; i <= 10; ++i)
        expected += AIScriptAPI_System::HasGPUCapability(device->GetCaps(), device->IsMultisampledWindow(), i) ? '1'
                                                                                                              : '0';
    const std::string caps = TakeLog("caps");
    EXPECT_EQ(caps, expected);
    if (model.find("llvmpipe") != std::string::npos && !std::getenv("TVQ_GL_FULL_PATH")) EXPECT_EQ(caps[0], '0');
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
