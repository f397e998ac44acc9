// The "microphone" package over the kernel's sound device on OpenAL Soft's null
// driver: argument conversions, the spectrum width rounding, recordings started
// and stopped from scripts, and the failure paths without a current game.
#include <lua.hpp>

#include <cstring>
#include <string>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Microphone.h"
#include "tests/EngineCore/LowLevel/Sound/SoundTestSupport.h"

using namespace SoundTest;

namespace {

// Runs the package's functions on a bare Lua state with no game behind it, while `device` from the
// sound fixture shows what reached the kernel's sound device.
class MicrophonePackageTest : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        L = luaL_newstate();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override {
        // The Lua state is closed while the sound device still exists, the reverse of the order in
        // SetUp().
        lua_close(L);
        SoundFixture::TearDown();
    }
    // Calls the package's function `name` with the arguments `push` leaves on
    // an empty stack; the results are on the stack after the arguments.
    int Call(const char* name, void (*push)(lua_State*, double), double value = 0.0) {
        // The table is searched by name on each call, so a test needs no knowledge of the order of
        // its rows.
        const ScriptAPIFunction* row = nullptr;
        for (uint32_t i = 0; i < oAIScriptAPI_Microphone.GetFunctionsCount(); ++i)
            if (std::strcmp(oAIScriptAPI_Microphone.GetFunctionAt(i)->pName, name) == 0)
                row = oAIScriptAPI_Microphone.GetFunctionAt(i);
        EXPECT_NE(row, nullptr) << name;
        // EXPECT_NE records the failure but does not leave the function, so the null row has to be
        // caught here.
        if (!row) return 0;
        // Drops the arguments and results of the previous call, so that the new argument lies at
        // index 1, where the function looks for it.
        lua_settop(L, 0);
        if (push) push(L, value);
        // The function is called directly and not through lua_pcall, so its return value is the
        // number of results it pushed. A Lua error raised inside would be unprotected and end the
        // test program.
        return row->pFunction(L);
    }
    static void Number(lua_State* l, double v) { lua_pushnumber(l, v); }
    static void Boolean(lua_State* l, double v) { lua_pushboolean(l, v != 0.0); }
    // Reads the last result, so it means something only after a call that returned at least one;
    // otherwise the top is still the argument.
    bool TopBool() const { return lua_toboolean(L, -1) != 0; }
    double TopNumber() const { return lua_tonumber(L, -1); }

    lua_State* L = nullptr;
};

TEST_F(MicrophonePackageTest, SpectrumWidthRoundsToAPowerOfTwo) {
    // Values go to the nearer power of two, and a tie goes down: 100 gives 128, but 96, halfway
    // between 64 and 128, gives 64, and 12 gives 8 while 13 gives 16. Large values stop at 256.
    // Zero and negative values give 2, although 1 stays 1.
    const std::pair<double, double> cases[] = {{100, 128}, {96, 64}, {1000, 256}, {3, 2},  {5, 4},   {6, 4},
                                               {7, 8},     {12, 8},  {13, 16},    {0, 2},  {-4, 2},  {1, 1},
                                               {256, 256}, {4e12, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call("setSpectrumWidth", &Number, c.first), 0);
        EXPECT_EQ(Call("getSpectrumWidth", nullptr), 1);
        EXPECT_EQ(TopNumber(), c.second) << c.first;
    }
}

TEST_F(MicrophonePackageTest, RatesAndCaptureSwitch) {
    // Rates settle on one the device offers: 30000 becomes 22050 and 9000 becomes 8000. Values off
    // either end become 5000 or 44100.
    const std::pair<double, double> rates[] = {{30000, 22050}, {9000, 8000}, {0, 5000}, {-1, 5000}, {1e10, 44100}};
    for (const auto& c : rates) {
        Call("setRate", &Number, c.first);
        EXPECT_EQ(device->GetAudioCaptureFrequency(), uint32_t(c.second)) << c.first;
    }
    EXPECT_EQ(Call("enable", &Boolean, 1), 1);
    EXPECT_FALSE(TopBool());  // no microphone here
    EXPECT_EQ(Call("getActivityLevel", nullptr), 1);
    EXPECT_EQ(TopNumber(), 0.0);
    Call("setRecordingQuality", &Number, 0.25);
    EXPECT_EQ(device->GetRecordingQuality(), 0.25f);

    // Levels need the analyser and a table handle of the running handler.
    EXPECT_EQ(Call("getSpectrumLevels", nullptr), 1);
    EXPECT_FALSE(TopBool());
    EXPECT_EQ(Call("enableSpectrumAnalyzer", &Boolean, 1), 1);
    EXPECT_TRUE(TopBool());
    EXPECT_TRUE(device->IsAudioCaptureSpectrumAnalyzerEnabled());
    EXPECT_EQ(Call("getSpectrumLevels", nullptr), 1);
    EXPECT_FALSE(TopBool());  // no handle resolves without a game
    // The result tells that the switch succeeded, not what state it is in: switching off returns
    // true as well.
    EXPECT_EQ(Call("enableSpectrumAnalyzer", &Boolean, 0), 1);
    EXPECT_TRUE(TopBool());
    EXPECT_FALSE(device->IsAudioCaptureSpectrumAnalyzerEnabled());
}

TEST_F(MicrophonePackageTest, EitherStopEndsEitherRecording) {
    lua_settop(L, 0);
    // The Number and Boolean helpers cannot push a name, so the string is pushed by hand and the
    // row is looked up here.
    const auto startMusic = [&] {
        lua_settop(L, 0);
        lua_pushstring(L, "Take1");
        for (uint32_t i = 0; i < oAIScriptAPI_Microphone.GetFunctionsCount(); ++i)
            if (std::strcmp(oAIScriptAPI_Microphone.GetFunctionAt(i)->pName, "startRecordingAsMusic") == 0)
                oAIScriptAPI_Microphone.GetFunctionAt(i)->pFunction(L);
        return TopBool();
    };
    ASSERT_TRUE(startMusic());
    // The device holds the file name with the ".mus" extension added to the name the script gave.
    EXPECT_EQ(std::string(device->GetMusicFileName().GetBuffer()), "Take1.mus");
    EXPECT_FALSE(startMusic());  // already recording
    // The stop calls are crossed on purpose: stopDiffusion ends the music recording here, and
    // stopRecording ends the stream recording below.
    Call("stopDiffusion", nullptr);
    EXPECT_FALSE(device->IsRecording());

    device->SetRecordingQuality(0.5f);
    EXPECT_EQ(Call("startDiffusion", nullptr), 1);
    EXPECT_TRUE(TopBool());
    EXPECT_TRUE(device->IsRecordingForStream());
    Call("stopRecording", nullptr);
    EXPECT_FALSE(device->IsRecording());
}

TEST_F(MicrophonePackageTest, DiffusionListWithoutACurrentUser) {
    struct Case {
        const char* name;
        int results;
        int type;  // of the result
    };
    // Each row gives the number of results and the type of the last one. Without a current user
    // the additions and lookups give false, the count is 0 and the user ID is nil.
    const Case cases[] = {
        {"addUserToDiffusionList", 1, LUA_TBOOLEAN},  {"removeUserFromDiffusionList", 0, LUA_TNONE},
        {"isUserInDiffusionList", 1, LUA_TBOOLEAN},   {"emptyDiffusionList", 0, LUA_TNONE},
        {"getDiffusionListUserCount", 1, LUA_TNUMBER}, {"getDiffusionListUserIDAt", 1, LUA_TNIL},
    };
    for (const Case& c : cases) {
        // The argument 3 is passed to every function, also to those that take none, which must
        // ignore it.
        EXPECT_EQ(Call(c.name, &Number, 3), c.results) << c.name;
        // With no results the top of the stack is still the argument 3, so the type checks below
        // would look at the wrong value.
        if (c.results == 0) continue;
        EXPECT_EQ(lua_type(L, -1), c.type) << c.name;
        // Only boolean results are held to false here; a number converts to true in Lua even when
        // it is 0.
        EXPECT_FALSE(lua_toboolean(L, -1) && c.type == LUA_TBOOLEAN) << c.name;
        if (c.type == LUA_TNUMBER) EXPECT_EQ(TopNumber(), 0.0);
    }
}

}  // namespace
