// The "string" package: Lua's own string functions, installed into each game's
// state, and the engine's text functions.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_String.h"

#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Md5.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

namespace StringRows {

// The registry key of the table that keeps, by row name, the library functions
// CompleteTable installed: the forwarders find them there.
const void* const kLibraryKey = &oAIScriptAPI_String;

// The field of Lua's string library behind each row that forwards to it.
struct LibraryRow {
    const char* row;
    const char* library;
};
constexpr LibraryRow kLibraryRows[] = {
    {"format", "format"}, {"lower", "lower"}, {"upper", "upper"}, {"len", "len"},
    {"sub", "sub"},       {"char", "char"},   {"rep", "rep"},     {"byte", "byte"},
    {"dump", "dump"},     {"find", "find"},   {"gfind", "gmatch"}, {"gsub", "gsub"},
};
constexpr int kLibraryRowCount = int(sizeof(kLibraryRows) / sizeof(kLibraryRows[0]));
constexpr int kGsubRow = kLibraryRowCount - 1;

// gsub as scripts have always had it: a function replacement whose result is
// neither a string nor a number removes the match (the newer library keeps
// it for nil and false and raises an error for the rest), and a replacement
// that is neither a string, a number nor a function is an argument error.
constexpr char kGsubWrapper[] =
    "local gsub, type, error = ...\n"
    "return function(s, pattern, repl, n)\n"
    "  local kind = type(repl)\n"
    "  if kind == 'function' then\n"
    "    local f = repl\n"
    "    repl = function(...)\n"
    "      local v = f(...)\n"
    "      local k = type(v)\n"
    "      if k == 'string' or k == 'number' then return v end\n"
    "      return ''\n"
    "    end\n"
    "  elseif kind ~= 'string' and kind ~= 'number' then\n"
    "    error(\"bad argument #3 to 'gsub' (string or function expected)\", 2)\n"
    "  end\n"
    "  return gsub(s, pattern, repl, n)\n"
    "end\n";

// Calls the installed library function of row `Row` with this call's arguments
// and returns what it returns. Pushes nothing when the state has no library.
template <int Row>
int Forward(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<void*>(kLibraryKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_getfield(L, -1, kLibraryRows[Row].row);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// A text argument: its bytes up to the first zero; "" when missing.
struct Text {
    const char* bytes;
    size_t length;
};
Text ReadText(lua_State* L, int index) {
    const char* bytes = ScriptAPIHelpers::ReadText(L, index);
    return {bytes, std::strlen(bytes)};
}

// Whether the argument is a text at all (a string or a number).
bool IsGiven(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

// Where `pattern` first occurs in `text` from `from` on; `text.length` when absent.
size_t FindBytes(Text text, size_t from, Text pattern) {
    if (pattern.length == 0 || pattern.length > text.length) return text.length;
    const size_t last = text.length - pattern.length;
    for (size_t at = from; at <= last; ++at) {
        const void* hit = std::memchr(text.bytes + at, pattern.bytes[0], last - at + 1);
        if (!hit) break;
        at = size_t(static_cast<const char*>(hit) - text.bytes);
        if (std::memcmp(text.bytes + at, pattern.bytes, pattern.length) == 0) return at;
    }
    return text.length;
}

int IsEmpty(lua_State* L) {
    lua_pushboolean(L, ReadText(L, 1).length == 0);
    return 1;
}

int GetLength(lua_State* L) {
    lua_pushnumber(L, lua_Number(ReadText(L, 1).length));
    return 1;
}

int Replace(lua_State* L) {
    const Text text = ReadText(L, 1), pattern = ReadText(L, 2), replacement = ReadText(L, 3);
    if (pattern.length == 0) {
        lua_pushlstring(L, text.bytes, text.length);
        return 1;
    }
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    size_t p = 0;
    while (p < text.length) {
        size_t k = 0;
        while (k < pattern.length && p + k < text.length && text.bytes[p + k] == pattern.bytes[k]) ++k;
        if (k == pattern.length) {
            luaL_addlstring(&out, replacement.bytes, replacement.length);
            p += k;
        } else {
            // The bytes compared and the one that failed go over unchanged: a
            // match starting inside them is not looked for.
            const size_t copied = k + 1 < text.length - p ? k + 1 : text.length - p;
            luaL_addlstring(&out, text.bytes + p, copied);
            p += copied;
        }
    }
    luaL_pushresult(&out);
    return 1;
}

int Contains(lua_State* L) {
    if (!IsGiven(L, 2)) {
        lua_pushboolean(L, true);
        return 1;
    }
    if (!IsGiven(L, 1)) {
        lua_pushboolean(L, false);
        return 1;
    }
    const Text text = ReadText(L, 1), pattern = ReadText(L, 2);
    lua_pushboolean(L, pattern.length == 0 || FindBytes(text, 0, pattern) != text.length);
    return 1;
}

int Explode(lua_State* L) {
    const Text text = ReadText(L, 1), delimiter = ReadText(L, 3);
    AIVariable::Table* table = ScriptAPIHelpers::ReadTable(L, 2);
    if (!table || text.length == 0 || delimiter.length == 0) {
        lua_pushboolean(L, false);
        return 1;
    }
    size_t at = FindBytes(text, 0, delimiter);
    if (at == text.length) {
        lua_pushboolean(L, false);
        return 1;
    }
    size_t start = 0;
    for (;;) {
        if (at > start) ScriptAPIHelpers::AppendString(*table, text.bytes + start, at - start);
        if (at == text.length) break;
        start = at + delimiter.length;
        at = FindBytes(text, start, delimiter);
    }
    lua_pushboolean(L, true);
    return 1;
}

int ToNumber(lua_State* L) {
    const Text text = ReadText(L, 1);
    if (text.length >= 2 && text.bytes[0] == '0' && text.bytes[1] == 'x') {
        // The C library's reading (the bytes end with Lua's terminating zero),
        // in 64 bits so that a long text saturates rather than wraps.
        const unsigned long long value = std::strtoull(text.bytes + 2, nullptr, 16);
        lua_pushnumber(L, lua_Number(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value));
        return 1;
    }
    float value = 0.0f;
    if (text.length != 0 && String(text.bytes).IsFloat(&value))
        lua_pushnumber(L, lua_Number(value));
    else
        lua_pushnil(L);
    return 1;
}

int GetSubString(lua_State* L) {
    const Text text = ReadText(L, 1);
    int64_t start = ScriptAPIHelpers::ToSaturatedInt64(ScriptAPIHelpers::ReadNumber(L, 2));
    const int64_t count = ScriptAPIHelpers::ToSaturatedInt64(ScriptAPIHelpers::ReadNumber(L, 3));
    const int64_t length = int64_t(text.length);
    if (length == 0 || count <= 0) {
        lua_pushliteral(L, "");
        return 1;
    }
    if (start < 0) start = start < -length ? 0 : length + start;
    if (start >= length) {
        lua_pushliteral(L, "");
        return 1;
    }
    const int64_t taken = count < length - start ? count : length - start;
    lua_pushlstring(L, text.bytes + start, size_t(taken));
    return 1;
}

int Crc32Row(lua_State* L) {
    const Text text = ReadText(L, 1);
    lua_pushnumber(L, lua_Number(Crc32::Update(0, text.bytes, text.length)));
    return 1;
}

int Md5Row(lua_State* L) {
    const Text text = ReadText(L, 1);
    // A Lua string is shorter than 2 GiB: its length fits the digest's 32 bits.
    char digest[Md5::kHexLength + 1];
    Md5::Compute(text.bytes, uint32_t(text.length), digest);
    lua_pushlstring(L, digest, Md5::kHexLength);
    return 1;
}

int Reverse(lua_State* L) {
    const Text text = ReadText(L, 1);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (size_t i = text.length; i-- > 0;) luaL_addchar(&out, text.bytes[i]);
    luaL_pushresult(&out);
    return 1;
}

int Compare(lua_State* L) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(ReadText(L, 1).bytes);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(ReadText(L, 2).bytes);
    while (*a && *a == *b) ++a, ++b;
    lua_pushnumber(L, lua_Number(int(*a) - int(*b)));
    return 1;
}

// Runs one of String's in-place escapes over the text and pushes the result.
template <String& (String::*Escape)()>
int Escaped(lua_State* L) {
    String text(ReadText(L, 1).bytes);
    (text.*Escape)();
    lua_pushlstring(L, text.GetBuffer(), text.GetCharCount());
    return 1;
}

}  // namespace StringRows

void AIScriptAPI_String::CompleteTable(lua_State* L) const {
    const int package = lua_gettop(L);
    // The library registers itself as the global "string" and in _LOADED: clear
    // both for the time it opens, so that it makes a table of its own.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    const int loaded = lua_gettop(L);
    if (lua_istable(L, loaded)) {
        lua_pushnil(L);
        lua_setfield(L, loaded, "string");
    }
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "string");
    lua_pushcfunction(L, luaopen_string);
    lua_call(L, 0, 1);
    const int library = lua_gettop(L);

    // The functions, by row name, for the package and the forwarders.
    lua_pushlightuserdata(L, const_cast<void*>(StringRows::kLibraryKey));
    lua_createtable(L, 0, StringRows::kLibraryRowCount);
    const int kept = lua_gettop(L);
    for (int i = 0; i < StringRows::kLibraryRowCount; ++i) {
        lua_getfield(L, library, StringRows::kLibraryRows[i].library);
        if (i == StringRows::kGsubRow) {
            if (luaL_loadbuffer(L, StringRows::kGsubWrapper, sizeof(StringRows::kGsubWrapper) - 1, "=gsub") != 0)
                lua_error(L);
            lua_insert(L, -2);
            lua_getfield(L, LUA_GLOBALSINDEX, "type");
            lua_getfield(L, LUA_GLOBALSINDEX, "error");
            lua_call(L, 3, 1);
        }
        lua_pushvalue(L, -1);
        lua_setfield(L, kept, StringRows::kLibraryRows[i].row);
        lua_setfield(L, package, StringRows::kLibraryRows[i].row);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);

    // Back to the package as "string"; strings lose the library's metatable.
    lua_pushvalue(L, package);
    lua_setfield(L, LUA_GLOBALSINDEX, "string");
    if (lua_istable(L, loaded)) {
        lua_pushvalue(L, package);
        lua_setfield(L, loaded, "string");
    }
    lua_pushliteral(L, "");
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    lua_settop(L, package);
}

const ScriptAPIFunction AIScriptAPI_String::aTheFunctions[] = {
    {"isEmpty", &StringRows::IsEmpty, "bEmpty", "sString", "Call this function to know if a string is empty.", 0},
    {"getLength", &StringRows::GetLength, "nLength", "sString", "Call this function to get the length of the string.", 0},
    {"format", &StringRows::Forward<0>, "sString", "sFormat, ...", "", 0},
    {"replace", &StringRows::Replace, "sString", "sString, sPattern0, sPattern1", "", 0},
    {"contains", &StringRows::Contains, "bYes", "sString, sPattern", "", 0},
    {"explode", &StringRows::Explode, "bOK", "sString, tResult, sDelimiter", "", 0},
    {"lower", &StringRows::Forward<1>, "sString", "sString", "", 0},
    {"upper", &StringRows::Forward<2>, "sString", "sString", "", 0},
    {"toNumber", &StringRows::ToNumber, "nNumber", "sString", "", 0},
    {"getSubString", &StringRows::GetSubString, "sString", "sString, nStart, nLength", "", 0},
    {"crc32", &StringRows::Crc32Row, "nNumber", "sString", "", 0},
    {"md5", &StringRows::Md5Row, "sString", "sString", "", 0},
    {"reverse", &StringRows::Reverse, "sString", "sString", "", 0},
    {"compare", &StringRows::Compare, "nResult", "sString, sOtherString", "", 0},
    {"encodeHTML", &StringRows::Escaped<&String::HTMLEncode>, "sString", "sString", "", 0},
    {"decodeHTML", &StringRows::Escaped<&String::HTMLDecode>, "sString", "sString", "", 0},
    {"encodeURL", &StringRows::Escaped<&String::URLEncode>, "sString", "sString", "", 0},
    {"decodeURL", &StringRows::Escaped<&String::URLDecode>, "sString", "sString", "", 0},
    {"len", &StringRows::Forward<3>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"sub", &StringRows::Forward<4>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"char", &StringRows::Forward<5>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"rep", &StringRows::Forward<6>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"byte", &StringRows::Forward<7>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"dump", &StringRows::Forward<8>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"find", &StringRows::Forward<9>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"gfind", &StringRows::Forward<10>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"gsub", &StringRows::Forward<11>, "", "", "", ScriptAPIFunction::kFlagInternal},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_String::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_String::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_String::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_String oAIScriptAPI_String;

}  // namespace EngineCore
}  // namespace Tarvex
