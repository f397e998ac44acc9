// The calling convention every script package shares: the number and colour
// rules, the argument shapes and warnings rows share, handles (stale keys,
// other kinds, targets freed during the call) and the events that
// ai.sendEvent and ai.postEvent build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "EngineCore/External/LUA/LUAMemoryWrapper.h"
#include "EngineCore/HighLevel/AI/MessageManager.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tests/EngineCore/HighLevel/ScriptAPI/ScriptAPITestHost.h"
#include "tests/Support/LogLines.h"

namespace Tarvex {
namespace EngineCore {
namespace ScriptAPITesting {
namespace {

using H = ScriptAPIHelpers;

TEST(ScriptAPIHelpers, NumberAndColourRules) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        uint32_t unsignedValue;
        uint8_t byte;
        uint8_t channel;
        uint8_t clampedChannel;
    };
    const Case cases[] = {
        {-1, 0, 255, 1, 0},
        {2.9, 2, 2, 227, 255},
        {3.99, 3, 3, 249, 255},
        {256, 256, 0, 0, 255},
        {4294967296.0, 4294967295u, 0, 0, 255},
        {1e12, 4294967295u, 0, 0, 255},
        {inf, 4294967295u, 255, 255, 255},
        {-inf, 0, 0, 0, 0},
        {nan, 0, 0, 0, 0},
        {1, 1, 1, 255, 255},
        {0.5, 0, 0, 127, 127},
        {0.999, 0, 0, 254, 254},
        {1.5, 1, 1, 126, 255},
        {-0.1, 0, 0, 231, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(H::ToUnsigned(c.value), c.unsignedValue);
        EXPECT_EQ(H::ToByte(c.value), c.byte);
        EXPECT_EQ(H::ToColorChannel(c.value), c.channel);
        EXPECT_EQ(H::ToClampedColorChannel(c.value), c.clampedChannel);
    }
    // The int32 byte rule agrees with ToByte inside +-2^31 and gives the low
    // byte of -2^31 (0) beyond it, where ToByte keeps the saturated int64's.
    const std::pair<double, uint8_t> int32Bytes[] = {
        {256, 0},          {-1, 255},        {254.9, 254}, {0.5, 0},         {-0.5, 0},    {nan, 0},
        {2147483647.9, 255}, {2147483648.0, 0}, {-2147483648.9, 0}, {-2147483649.0, 0}, {inf, 0}, {-inf, 0},
        {1099511627775.0, 0}, {-257, 255}};
    for (const auto& c : int32Bytes) EXPECT_EQ(H::ToInt32LowByte(c.first), c.second) << c.first;
    EXPECT_NE(H::ToByte(1099511627775.0), H::ToInt32LowByte(1099511627775.0));

    EXPECT_EQ(double(H::FromColorChannel(127)), 0.49803924560546875);  // 0.49803925 as a float
    EXPECT_EQ(H::FromColorChannel(255), 1.0f);

    const std::pair<uint32_t, uint32_t> powers[] = {{0, 2},          {1, 1},           {2, 2},
                                                    {3, 2},          {5, 4},           {6, 4},
                                                    {7, 8},          {1024, 1024},     {0x80000000u, 0x80000000u},
                                                    {0x80000001u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u},
                                                    {0x60000000u, 0x40000000u}, {0x60000001u, 0x80000000u}};
    for (const auto& p : powers) EXPECT_EQ(H::NearestPowerOfTwo(p.first), p.second) << p.first;

    // Signed: toward zero; out of range, NaN and infinities give INT32_MIN.
    const std::pair<double, int32_t> signedCases[] = {
        {70000.9, 70000},         {-1.9, -1},           {2147483647.5, 2147483647}, {2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN}, {-2147483649.0, INT32_MIN}, {5e9, INT32_MIN}, {nan, INT32_MIN},
        {inf, INT32_MIN},         {-inf, INT32_MIN},    {-0.5, 0}};
    for (const auto& c : signedCases) EXPECT_EQ(H::ToSignedInt32(c.first), c.second) << c.first;
}

// 16-bit values (ports, slider positions) follow the int32 rule and keep the
// low 16 bits, read from an argument as from a number in hand.
TEST(ScriptAPIHelpers, SixteenBitValuesKeepTheLowBitsOfTheInt32Rule) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<double, uint16_t> cases[] = {
        {70000, 4464},       {70000.9, 4464}, {65535, 65535}, {65536, 0},           {-1, 65535},
        {-32769, 32767},     {0.5, 0},        {-0.5, 0},      {2147483647.0, 65535}, {2147483648.0, 0},
        {-2147483649.0, 0},  {nan, 0},        {inf, 0},       {-inf, 0},            {1099511627775.0, 0}};
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(H::ToInt32Low16(c.first), c.second);
        lua_settop(L, 0);
        lua_pushnumber(L, c.first);
        EXPECT_EQ(H::ReadInt32Low16(L, 1), c.second);
        EXPECT_EQ(H::ReadInt32Low16(ScriptStackSlots::Span(L), L, 1), c.second);
        // The low byte of the same rule is the low byte of these bits.
        EXPECT_EQ(H::ToInt32LowByte(c.first), uint8_t(c.second));
    }
    lua_close(L);

    const float fnan = std::numeric_limits<float>::quiet_NaN(), finf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(H::IsFinite(Vector3(1.0f, -2.0f, 3e38f)));
    for (const Vector3& v : {Vector3(fnan, 0, 0), Vector3(0, finf, 0), Vector3(0, 0, -finf)})
        EXPECT_FALSE(H::IsFinite(v)) << v.x << " " << v.y << " " << v.z;
}

// A text argument stored in a String holds the bytes before the first zero
// byte, whatever the text's length and wherever the zero falls against the
// word-at-a-time scan (word edges, the short-text limit, longer texts).
TEST(ScriptAPIHelpers, TextIntoAStringStopsAtTheFirstZeroByte) {
    std::vector<std::string> texts = {"", "a", "0123456789abcdef0123456789ABCDEF", std::string(200, 'x')};
    for (size_t length : {1u, 7u, 8u, 9u, 16u, 63u, 64u, 65u, 130u})
        for (size_t zero : {size_t(0), size_t(1), length / 2, length - 1}) {
            std::string text(length, 'q');
            text[zero] = '\0';
            texts.push_back(text);
        }
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::Message() << "length " << text.size() << ", first zero " << std::strlen(text.c_str()));
        EXPECT_EQ(H::LengthToZero(text.data(), uint32_t(text.size())), std::strlen(text.c_str()));
        lua_settop(L, 0);
        lua_pushlstring(L, text.data(), text.size());
        String assigned, read("old text");
        assigned = H::ReadText(L, 1);
        H::ReadTextInto(L, 1, read);
        EXPECT_TRUE(read == assigned);
        EXPECT_EQ(read.GetLength(), assigned.GetLength());
    }
    // Numbers read as their text, anything else as the empty string.
    lua_settop(L, 0);
    lua_pushnumber(L, 2.5);
    lua_pushboolean(L, 1);
    String number, other("old");
    H::ReadTextInto(L, 1, number);
    H::ReadTextInto(L, 2, other);
    H::ReadTextInto(L, 3, other);  // past the top
    EXPECT_TRUE(number == "2.5");
    EXPECT_TRUE(other.IsEmpty());
    lua_close(L);
}

// The argument shapes rows read, each from a number, a numeric text, a text
// that is no number and a missing argument: degrees as radians, factors
// clamped to 0..1, spaces by the unsigned rule, and the three colour rules.
TEST(ScriptAPIHelpers, ArgumentShapesReadAsTheRowsStoreThem) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        float radians, factor;
        Space space;
    };
    const Case cases[] = {
        {180, 3.14159274f, 1.0f, Space(180)},     {-90, -1.57079637f, 0.0f, kGlobalSpace},
        {0.25, 0.0043633231f, 0.25f, kGlobalSpace}, {1, 0.0174532924f, 1.0f, kParentSpace},
        {2.9, 0.0506145507f, 1.0f, kLocalSpace},   {nan, float(nan), 0.0f, kGlobalSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        lua_settop(L, 0);
        lua_pushnumber(L, c.value);
        if (std::isnan(c.radians))
            EXPECT_TRUE(std::isnan(H::ReadDegrees(L, 1)));
        else
            EXPECT_EQ(H::ReadDegrees(L, 1), c.radians);
        EXPECT_EQ(H::ReadFactor(L, 1), c.factor);
        EXPECT_EQ(H::ReadSpace(L, 1), c.space);
    }
    // A numeric text reads as its number; other texts and nothing read as 0.
    lua_settop(L, 0);
    lua_pushstring(L, "0.5");
    lua_pushstring(L, "half");
    EXPECT_EQ(H::ReadFactor(L, 1), 0.5f);
    EXPECT_EQ(H::ReadFactor(L, 2), 0.0f);
    EXPECT_EQ(H::ReadDegrees(L, 3), 0.0f);

    // Vectors: a non-finite component refuses the whole vector, but reads.
    lua_settop(L, 0);
    for (double v : {1.5, 1e39, -2.0}) lua_pushnumber(L, v);
    Vector3 v;
    EXPECT_FALSE(H::ReadFiniteVector(L, 1, v));
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_TRUE(std::isinf(v.y));
    EXPECT_TRUE(H::ReadFiniteVector(L, 3, v));  // -2, then two missing
    EXPECT_EQ(v.x, -2.0f);
    EXPECT_EQ(v.z, 0.0f);

    // Colours from four arguments: the plain rule wraps, the clamped one
    // saturates, the byte rule keeps the low byte of the truncated int32.
    lua_settop(L, 0);
    for (double c : {1.5, -0.1, 0.5, 1.0}) lua_pushnumber(L, c);
    EXPECT_EQ(H::ReadColor(L, 1, true).GetValue(), GFXColor(126, 231, 127, 255).GetValue());
    EXPECT_EQ(H::ReadColor(L, 1, false).GetValue(), GFXColor(126, 231, 127, 255).GetValue());
    EXPECT_EQ(H::ReadColor(L, 2, true).GetValue(), GFXColor(231, 127, 255, 0).GetValue());
    EXPECT_EQ(H::ReadClampedColor(L, 1, true).GetValue(), GFXColor(255, 0, 127, 255).GetValue());
    EXPECT_EQ(H::ReadClampedColor(L, 2, false).GetValue(), GFXColor(0, 127, 255, 255).GetValue());
    lua_settop(L, 0);
    for (double c : {256.0, -1.0, 254.9, 5e9}) lua_pushnumber(L, c);
    EXPECT_EQ(H::ReadByteColor(L, 1).GetValue(), GFXColor(0, 255, 254, 0).GetValue());
    lua_close(L);
}

// Numbers are read in place where they are plain numbers, and every value of
// every type reads as lua_tonumber reads it: in a C function's call (its
// arguments, then past them) and on a state's own stack.
TEST(ScriptAPIHelpers, NumbersReadAsLuaReadsThemWhateverTheValue) {
    EXPECT_TRUE(ScriptStackSlots::IsActive());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    static int marker;
    const double inf = std::numeric_limits<double>::infinity();
    auto pushAll = [&](lua_State* S) {
        for (double v : {0.0, -0.0, 1.5, -2.25, 1e300, -4.9e-324, 9007199254740993.0, inf, -inf,
                         std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()})
            lua_pushnumber(S, v);
        for (const char* text : {"12", " 0x10 ", "1e2", "x", ""}) lua_pushstring(S, text);
        lua_pushnil(S);
        lua_pushboolean(S, 1);
        lua_pushboolean(S, 0);
        lua_pushlightuserdata(S, reinterpret_cast<void*>(uintptr_t(1)));
        lua_pushlightuserdata(S, &marker);
        lua_newtable(S);
        lua_pushcfunction(S, [](lua_State*) { return 0; });
        lua_newuserdata(S, 8);
    };
    // Each index from -count to count + 2 (missing ones too): the same bits,
    // or NaN both ways, read alone or through slots found once for all.
    // Returns the number of differences.
    static const auto compare = [](lua_State* S) {
        const int count = lua_gettop(S);
        const ScriptStackSlots::Span slots(S);
        int differences = 0;
        for (int i = -count; i <= count + 2; ++i) {
            if (i == 0) continue;
            const double expected = double(lua_tonumber(S, i)), got = H::ReadNumber(S, i);
            const double gotBySpan = H::ReadNumber(slots, S, i);
            const bool same = std::isnan(expected) ? std::isnan(got) && std::isnan(gotBySpan)
                                                   : std::memcmp(&expected, &got, 8) == 0 &&
                                                         std::memcmp(&expected, &gotBySpan, 8) == 0;
            const float expectedFloat = float(lua_tonumber(S, i)), gotFloat = H::ReadFloat(S, i);
            const bool sameFloat = std::isnan(expectedFloat) ? std::isnan(gotFloat)
                                                             : std::memcmp(&expectedFloat, &gotFloat, 4) == 0;
            if (!same || !sameFloat) {
                ADD_FAILURE() << "argument " << i << " of " << count << ": " << got << " (" << gotBySpan
                              << " through the slots) instead of " << expected;
                ++differences;
            }
        }
        return differences;
    };
    pushAll(L);
    EXPECT_EQ(compare(L), 0);
    lua_settop(L, 0);
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushnumber(S, compare(S));
        return 1;
    });
    pushAll(L);
    const int count = lua_gettop(L) - 1;
    ASSERT_EQ(lua_pcall(L, count, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 0.0);
    lua_close(L);
}

// A Span made before a read that moves the stack still reads the running
// function's own arguments after it. A deep call grows the stack; a number
// read as text may run a collection step and a full collection shrinks a
// grown stack, in a block the engine's allocator always moves: a Span that
// kept the old base read freed memory (ASan sees it).
TEST(ScriptAPIHelpers, SpansReadTheStackWhereItIsAfterItMoves) {
    ASSERT_TRUE(ScriptStackSlots::IsActive());
    // Counts shrinks of large blocks (the grown stack is the only one here).
    struct Shrinks {
        static void* Alloc(void* count, void* block, size_t oldSize, size_t newSize) {
            if (block && newSize != 0 && newSize < oldSize && oldSize >= (64u << 10)) ++*static_cast<int*>(count);
            return LUAMemoryWrapper_Alloc(nullptr, block, oldSize, newSize);
        }
    };
    static int shrinks = 0;
    lua_State* L = lua_newstate(&Shrinks::Alloc, &shrinks);
    if (!L) GTEST_SKIP() << "the interpreter refuses custom allocators";
    lua_register(L, "probe", [](lua_State* S) {
        const ScriptStackSlots::Span slots(S);
        const int before = shrinks;
        const double first = H::ReadNumber(slots, S, 1);
        size_t length = 0;
        lua_tolstring(S, 2, &length);  // the number becomes text in its slot
        lua_gc(S, LUA_GCCOLLECT, 0);
        lua_pushboolean(S, shrinks > before);
        lua_pushnumber(S, first);
        lua_pushnumber(S, H::ReadNumber(slots, S, 1));
        lua_pushnumber(S, H::ReadNumber(slots, S, 3));
        lua_pushnumber(S, H::ReadNumber(slots, S, 2));  // the text, converted back
        return 5;
    });
    ASSERT_EQ(luaL_dostring(L, R"(
        local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
        depth = deep(8000)
        moved, first, again, third, text = probe(1.5, 42, -7.25)
    )"), 0) << lua_tostring(L, -1);
    for (const char* name : {"moved", "first", "again", "third", "text", "depth"}) lua_getglobal(L, name);
    EXPECT_EQ(lua_tonumber(L, 6), 8000.0);
    EXPECT_TRUE(lua_toboolean(L, 1)) << "the stack did not move: the test shows nothing";
    EXPECT_EQ(lua_tonumber(L, 2), 1.5);
    EXPECT_EQ(lua_tonumber(L, 3), 1.5);
    EXPECT_EQ(lua_tonumber(L, 4), -7.25);
    EXPECT_EQ(lua_tonumber(L, 5), 42.0);
    lua_close(L);
}

// The globals' address read off the state is the one Lua gives, on the main
// state and on a thread, after a script gave either of them other globals.
TEST(ScriptAPIHelpers, GlobalsReadOffTheStateAreLuasOwn) {
    EXPECT_EQ(ScriptStackSlots::ReadsGlobalsInPlace(), ScriptStackSlots::IsActive());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    lua_State* thread = lua_newthread(L);
    const void* first = lua_topointer(L, LUA_GLOBALSINDEX);
    const char* const steps[] = {nullptr, "setfenv(0, setmetatable({}, {__index = _G}))", "setfenv(0, {})"};
    for (int step = 0; step < 3; ++step) {
        lua_State* runner = step == 2 ? thread : L;
        if (steps[step]) ASSERT_EQ(luaL_dostring(runner, steps[step]), 0) << lua_tostring(runner, -1);
        for (lua_State* S : {L, thread}) {
            EXPECT_EQ(ScriptStackSlots::Globals(S), lua_topointer(S, LUA_GLOBALSINDEX)) << step;
        }
    }
    EXPECT_NE(ScriptStackSlots::Globals(L), first) << "the main state's globals were not replaced";
    EXPECT_NE(ScriptStackSlots::Globals(thread), ScriptStackSlots::Globals(L));
    lua_close(L);
}

// Whether a stack holds values above its base, read off the state, is
// lua_gettop's answer: on the main state and a thread, with none, one and
// many values (a grown stack), and inside a C function with and without
// arguments (whose base is not the stack's first slot).
TEST(ScriptAPIHelpers, StackEmptinessReadOffTheStateIsLuasOwn) {
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    lua_State* thread = lua_newthread(L);
    for (lua_State* S : {L, thread}) {
        const int base = lua_gettop(S);
        lua_settop(S, 0);
        for (int height : {0, 1, 2, 300}) {
            ASSERT_TRUE(lua_checkstack(S, height + 1));
            lua_settop(S, height);
            EXPECT_EQ(ScriptStackSlots::IsEmpty(S), lua_gettop(S) == 0) << height;
        }
        lua_settop(S, base);
    }
    lua_pushcfunction(L, [](lua_State* S) {
        lua_pushboolean(S, ScriptStackSlots::IsEmpty(S));
        return 1;
    });
    lua_setglobal(L, "isEmpty");
    ASSERT_EQ(luaL_loadstring(L, "local x = 1 return isEmpty(), isEmpty(x), isEmpty(nil)"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0) << lua_tostring(L, -1);
    EXPECT_TRUE(lua_toboolean(L, -3));
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_FALSE(lua_toboolean(L, -1));
    lua_close(L);
}

// The first upvalue's block read off the running closure is the one Lua
// gives: closures of one, two and five upvalues, called from Lua on the main
// state and on a thread, with no, one and many arguments, through a call, a
// tail call, pcall and a call from C; where the first upvalue is no full
// userdata (a light userdata, a number, nil) the answer is Lua's too.
TEST(ScriptAPIHelpers, FirstUpvalueBlocksReadOffTheClosureAreLuasOwn) {
    EXPECT_EQ(ScriptStackSlots::ReadsUpvaluesInPlace(), ScriptStackSlots::IsActive());
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    // Each call logs whether both answers agree, and that one was not null.
    const auto compare = [](lua_State* S) {
        void* inPlace = ScriptStackSlots::FirstUpvalueUserdata(S);
        void* lua = lua_touserdata(S, lua_upvalueindex(1));
        lua_getglobal(S, "gAnswers");
        lua_pushstring(S, inPlace != lua ? "differs" : lua ? "same" : "null");
        lua_rawseti(S, -2, int(lua_objlen(S, -2)) + 1);
        lua_pop(S, 1);
        return 0;
    };
    const struct {
        const char* name;
        int upvalues;
        int firstKind;  // 0 full userdata, 1 light userdata, 2 number, 3 nil
    } kClosures[] = {{"one", 1, 0}, {"two", 2, 0}, {"five", 5, 0}, {"light", 2, 1}, {"number", 1, 2}, {"none", 1, 3}};
    static char marker;
    for (const auto& c : kClosures) {
        switch (c.firstKind) {
            case 0: lua_newuserdata(L, 24); break;
            case 1: lua_pushlightuserdata(L, &marker); break;
            case 2: lua_pushnumber(L, 7.0); break;
            default: lua_pushnil(L); break;
        }
        for (int i = 1; i < c.upvalues; ++i) lua_pushnumber(L, double(i));
        lua_pushcclosure(L, compare, c.upvalues);
        lua_setglobal(L, c.name);
    }
    lua_newtable(L);
    lua_setglobal(L, "gAnswers");
    const char* const kCalls =
        "local function all(...) for _, f in ipairs({one, two, five, light, number, none}) do f(...) end end "
        "local function tail(f, ...) return f(...) end "
        "all() all(1) all(1, 'a', {}, nil, 5, 6, 7, 8, 9, 10) "
        "for _, f in ipairs({one, five, light}) do tail(f, 1, 2) pcall(f) pcall(f, 1, 2, 3) end "
        "coroutine.wrap(function(...) all(...) coroutine.yield() all() end)(1, 2) "
        "local deep = coroutine.create(function() for i = 1, 200 do local t = {} end all(string.rep('x', 3)) end) "
        "coroutine.resume(deep)";
    ASSERT_EQ(luaL_dostring(L, kCalls), 0) << lua_tostring(L, -1);
    for (const char* name : {"one", "five", "number"}) {
        lua_getglobal(L, name);
        lua_pushnumber(L, 1.0);
        ASSERT_EQ(lua_pcall(L, 1, 0, 0), 0) << name;
    }
    lua_getglobal(L, "gAnswers");
    std::map<std::string, int> answers;
    for (int i = 1; i <= int(lua_objlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        ++answers[lua_tostring(L, -1)];
        lua_pop(L, 1);
    }
    // Five runs of all (six closures each), nine of the three, three from C;
    // "number" and "none" hold no address (light holds one): null in each
    // run of all and in the call of "number" from C.
    EXPECT_EQ(answers["differs"], 0);
    EXPECT_EQ(answers["null"], 5 * 2 + 1);
    EXPECT_EQ(answers["same"], 5 * 4 + 9 + 2);
    lua_close(L);
}

// A warning names its row as scripts spell it, from the row function's own
// name; the log cuts a long one where it cut the whole line before.
TEST(ScriptAPIHelpers, WarningsNameTheirRowFromTheFunctionsName) {
    ::Tarvex::Testing::LogLines lines;
    H::WarnF("table_reserve", "%u elements refused", 7u);
    H::WarnF("hud_setComponentPosition", "plain");
    H::WarnF("noPackage", "as it is");
    EXPECT_FALSE(H::CheckFinite("sound_setPitch", {1.0f, std::nanf("")}));
    EXPECT_FALSE(H::CheckFinite("hud_setTimerTickTime", {INFINITY}, H::kWasRefused));
    EXPECT_TRUE(H::CheckFinite("sound_setPitch", {1.0f, -3e38f}));
    const std::vector<std::string> expected = {
        "table.reserve : 7 elements refused",
        "hud.setComponentPosition : plain",
        "noPackage : as it is",
        "sound.setPitch : a value that is not a finite number is refused",
        "hud.setTimerTickTime : a value that is not a finite number was refused",
    };
    EXPECT_EQ(::Tarvex::Testing::LogLines::Lines(), expected);

    ::Tarvex::Testing::LogLines::Clear();
    const std::string longText(3000, 'x');
    H::WarnF("system_getFiles", "folder '%s' refused", longText.c_str());
    ASSERT_EQ(::Tarvex::Testing::LogLines::Lines().size(), 1u);
    const std::string whole = "system.getFiles : folder '" + longText + "' refused";
    EXPECT_EQ(::Tarvex::Testing::LogLines::Lines()[0], whole.substr(0, Log::kFormatBufferSize - 1));
}

class ScriptAPIHelpersTest : public ScriptAPITestHost {
protected:
    void SetUp() override {
        ScriptAPITestHost::SetUp();
        AddVariable("target", AIVariable::kTypeObject);
        AddVariable("list", AIVariable::kTypeTable);
        // Event handlers that write what arrived: "type:value;" per argument.
        AIRuntimeTesting::AddHandler(
            HostModel(), "onEvt",
            "function Host.onEvt(...) local s = '' for i = 1, select('#', ...) do local v = select(i, ...) "
            "if type(v) == 'userdata' then v = host.kind(v) end "
            "s = s .. type(select(i, ...)) .. ':' .. tostring(v) .. ';' end events = (events or '') .. s .. '|' end",
            AIHandler::kFlagCustom);
        AIRuntimeTesting::AddState(HostModel(), "Idle",
                                   "function Host.Idle_onEnter() events = (events or '') .. 'Idle|' end", nullptr,
                                   nullptr);
    }
    // Delivers the game's queue and returns (and empties) what the handlers wrote.
    std::string Deliver(float elapsed = 0.0f) {
        MessageManager* messages = game->GetMessageManager();
        messages->UpdateAIPendingMessages(elapsed);
        messages->FlushAIMessages();
        return TakeLog("events");  // "log" is the log package here
    }
};

TEST_F(ScriptAPIHelpersTest, HandlesResolveOnlyWithinTheirCallAndOnlyWhileTheTargetLives) {
    // A key kept from a previous call fails, or names whatever holds it now.
    ASSERT_TRUE(Run("saved = ai.getLinkedObject() assert(host.kind(saved) == 2)")) << lastError;
    ASSERT_TRUE(Run("assert(host.kind(saved) == nil) "
                    "local other = host.other() assert(host.kind(saved) == 2 and host.key(saved) == host.key(other))"))
        << lastError;

    ExpectCases(R"({
        {"host.kind", {ai.getLinkedObject()}, {2}},
        {"host.kind", {ai.getLinkedObject()}, {2}},
        {"host.kind", {{}}, {}},
        {"host.kind", {5}, {}},
        {"host.kind", {host.full()}, {}},
        {"host.kind", {NIL}, {}},
        {"host.kind", {host.userdata(0)}, {}},
        {"host.kind", {host.userdata(4294967297)}, {}},
        {"host.kind", {host.userdata(99)}, {}},
        -- another kind takes the function's failure path
        {"host.kind", {host.user()}, {3}},
        {"this.target", {host.user()}, {NIL}},
        {"this.target", {host.other()}, {HANDLE(2)}},
        {"this.target", {host.user()}, {HANDLE(2)}},
        {"this.target", {NIL}, {NIL}},
        {"microphone.getSpectrumLevels", {host.user()}, {false}},
        {"microphone.getSpectrumLevels", {ai.getLinkedObject()}, {false}},
        {"microphone.getSpectrumLevels", {host.userdata(4294967297)}, {false}},
    })");
    // Keys of the first page need no type test; past it the test is made:
    // handles numbered there resolve like the first ones, and a full
    // userdata (never in the first page) is still no handle.
    ASSERT_TRUE(Run("local h for i = 1, 5000 do h = ai.getLinkedObject() end "
                    "assert(host.key(h) > 4096) assert(host.kind(h) == 2) "
                    "assert(host.kind(host.userdata(4096)) == 2) assert(host.kind(host.userdata(4095)) == 2) "
                    "assert(host.key(host.full()) >= 4096) assert(host.kind(host.full()) == nil) "
                    "assert(host.kind(host.userdata(6000)) == nil)"))
        << lastError;
    // Two handles of one object in one call both name it.
    ASSERT_TRUE(Run("local a, b = ai.getLinkedObject(), ai.getLinkedObject() "
                    "assert(host.key(a) ~= host.key(b)) this.target(a) assert(host.kind(this.target()) == 2) "
                    "this.target(b) assert(host.kind(b) == 2)"))
        << lastError;

    // An object destroyed within the call: its handle fails at once.
    ASSERT_TRUE(Run("local o = host.other() this.target(o) host.destroy(o) "
                    "assert(host.kind(o) == nil) assert(this.target() == nil) "
                    "assert(this.target(o) == nil)"))
        << lastError;
    EXPECT_EQ(otherObject, nullptr);
}

TEST_F(ScriptAPIHelpersTest, EventsCarryTypedArgumentsAndLogWhatTheyCannot) {
    Start();
    ASSERT_TRUE(Run("ai.sendEvent('onEvt', nil, true, 1.5, 'text', ai.getLinkedObject())")) << lastError;
    EXPECT_EQ(Deliver(), "nil:nil;boolean:true;number:1.5;string:text;userdata:2;|");

    // A table is dropped with an error line; a user handle becomes a null object.
    LoggedLines().clear();
    ASSERT_TRUE(Run("ai.sendEvent('onEvt', 1, {}, 2) ai.postEvent(0, 'onEvt', host.userdata(77), 3)")) << lastError;
    EXPECT_EQ(Deliver(), "number:1;number:2;|");
    EXPECT_EQ(Deliver(0.01f), "nil:nil;number:3;|");
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting,
                          "Unsupported argument : please contact support (because it should be)"),
              1);
    EXPECT_EQ(CountLogged(LoggedLine::kError, Log::kScripting,
                          "Unsupported handle argument type : only use object handles"),
              1);

    // 300 arguments: the handler name and 254 values travel, the rest is refused.
    LoggedLines().clear();
    ASSERT_TRUE(Run("local t = {} for i = 1, 299 do t[i] = i end ai.sendEvent('onEvt', unpack(t))")) << lastError;
    const std::string delivered = Deliver();
    EXPECT_NE(delivered.find("number:254;|"), std::string::npos);
    EXPECT_EQ(delivered.find("number:255;"), std::string::npos);
    EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kScripting, "Too many message arguments (max 255)"), 45);

    // A user's instance: events of type 17 and a posted state change of type
    // 18 that arrives once its 2 seconds ran out.
    ASSERT_TRUE(Run("ai.sendEvent('onEvt', 'mine') this.postStateChange(2, 'Idle')", true)) << lastError;
    EXPECT_EQ(Deliver(), "string:mine;|");
    EXPECT_EQ(Deliver(1.9f), "");
    EXPECT_EQ(Deliver(0.2f), "Idle|");
    EXPECT_EQ(userInstance->GetCurrentState(), 0);
}

TEST_F(ScriptAPIHelpersTest, ResourcesByNameLeaveOnlyTheSettersReference) {
    Start();
    ResourceFactory* factory = kernel().GetResourceFactory();
    ASSERT_NE(factory, nullptr);
    Resource* font = factory->CreatePersistantResource(Resource::kTypeFont, String("Menu"));
    ASSERT_NE(font, nullptr);
    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);

    // Found: the setter sees it with the lookup's reference, which is then dropped.
    lua_pushstring(L, "Menu");
    Resource* held = nullptr;
    EXPECT_TRUE(H::SetResource(L, 1, Resource::kTypeFont, [&](Resource* r) {
        EXPECT_EQ(r->GetRefCount(), 2u);
        held = r;
        r->AddRef();  // the component's own reference
    }));
    EXPECT_EQ(held, font);
    EXPECT_EQ(font->GetRefCount(), 2u);
    font->Release();

    // Refused or missing: the setter is not called and the factory says why.
    const struct {
        const char* name;  // null: nil
        const char* logged;
    } misses[] = {{nullptr, "Bad resource file name"},
                  {"", "Bad resource file name"},
                  {"Menu.fnt", "Bad resource file name"},
                  {"../Menu", "Bad resource file name"},
                  {"Missing", "Cannot load Resource 'Missing'"}};
    for (const auto& m : misses) {
        lua_settop(L, 0);
        if (m.name)
            lua_pushstring(L, m.name);
        else
            lua_pushnil(L);
        LoggedLines().clear();
        bool called = false;
        EXPECT_FALSE(H::SetResource(L, 1, Resource::kTypeFont, [&](Resource*) { called = true; })) << m.logged;
        EXPECT_FALSE(called);
        EXPECT_EQ(CountLogged(LoggedLine::kWarning, Log::kLoadSave, m.logged), 1) << (m.name ? m.name : "nil");
    }
    EXPECT_EQ(font->GetRefCount(), 1u);
    lua_close(L);
    font->Release();
}

}  // namespace
}  // namespace ScriptAPITesting
}  // namespace EngineCore
}  // namespace Tarvex
