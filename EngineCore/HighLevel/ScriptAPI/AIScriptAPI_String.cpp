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

namespace {

using H = ScriptAPIHelpers;

// The registry key of the table that keeps, by row name, the library functions
// CompleteTable installed: the forwarders find them there.
const void* const kStringLibraryKey = &oAIScriptAPI_String;

// The field of Lua's string library behind each row that forwards to it.
struct StringLibraryRow {
    const char* row;
    const char* library;
};
constexpr StringLibraryRow kStringLibraryRows[] = {
    {"format", "format"}, {"lower", "lower"}, {"upper", "upper"},  {"len", "len"},
    {"sub", "sub"},       {"char", "char"},   {"rep", "rep"},      {"byte", "byte"},
    {"dump", "dump"},     {"find", "find"},   {"gfind", "gmatch"}, {"gsub", "gsub"},
};
constexpr int kStringLibraryRowCount = int(sizeof(kStringLibraryRows) / sizeof(kStringLibraryRows[0]));
constexpr int kStringGsubRow = kStringLibraryRowCount - 1;

// gsub as scripts have always had it: a function replacement whose result is
// neither a string nor a number removes the match (the newer library keeps
// it for nil and false and raises an error for the rest), and a replacement
// that is neither a string, a number nor a function is an argument error.
constexpr char kStringGsubWrapper[] =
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
int StringForward(lua_State* L) {
    lua_pushlightuserdata(L, const_cast<void*>(kStringLibraryKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_getfield(L, -1, kStringLibraryRows[Row].row);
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
struct StringText {
    const char* bytes;
    size_t length;
};
StringText StringRead(lua_State* L, int index) {
    const char* bytes = H::ReadText(L, index);
    return {bytes, std::strlen(bytes)};
}

// Whether the argument is a text at all (a string or a number).
bool StringIsGiven(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

// Where `pattern` first occurs in `text` from `from` on; `text.length` when absent.
size_t StringFind(StringText text, size_t from, StringText pattern) {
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

int string_isEmpty(lua_State* L) { return H::PushBoolean(L, StringRead(L, 1).length == 0); }

int string_getLength(lua_State* L) { return H::PushNumber(L, StringRead(L, 1).length); }

int string_replace(lua_State* L) {
    const StringText text = StringRead(L, 1), pattern = StringRead(L, 2), replacement = StringRead(L, 3);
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

int string_contains(lua_State* L) {
    if (!StringIsGiven(L, 2)) return H::PushBoolean(L, true);
    if (!StringIsGiven(L, 1)) return H::PushBoolean(L, false);
    const StringText text = StringRead(L, 1), pattern = StringRead(L, 2);
    return H::PushBoolean(L, pattern.length == 0 || StringFind(text, 0, pattern) != text.length);
}

int string_explode(lua_State* L) {
    const StringText text = StringRead(L, 1), delimiter = StringRead(L, 3);
    AIVariable::Table* table = H::ReadTable(L, 2);
    if (!table || text.length == 0 || delimiter.length == 0) return H::PushBoolean(L, false);
    size_t at = StringFind(text, 0, delimiter);
    if (at == text.length) return H::PushBoolean(L, false);
    size_t start = 0;
    for (;;) {
        if (at > start) H::AppendString(*table, text.bytes + start, at - start);
        if (at == text.length) break;
        start = at + delimiter.length;
        at = StringFind(text, start, delimiter);
    }
    return H::PushBoolean(L, true);
}

int string_toNumber(lua_State* L) {
    const StringText text = StringRead(L, 1);
    if (text.length >= 2 && text.bytes[0] == '0' && text.bytes[1] == 'x') {
        // The C library's reading (the bytes end with Lua's terminating zero),
        // in 64 bits so that a long text saturates rather than wraps.
        const unsigned long long value = std::strtoull(text.bytes + 2, nullptr, 16);
        return H::PushNumber(L, value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
    }
    float value = 0.0f;
    const bool number = text.length != 0 && String(text.bytes).IsFloat(&value);
    return number ? H::PushNumber(L, value) : H::PushNils(L, 1);
}

int string_getSubString(lua_State* L) {
    const StringText text = StringRead(L, 1);
    int64_t start = H::ToSaturatedInt64(H::ReadNumber(L, 2));
    const int64_t count = H::ToSaturatedInt64(H::ReadNumber(L, 3));
    const int64_t length = int64_t(text.length);
    if (length == 0 || count <= 0) return H::PushEmptyText(L);
    if (start < 0) start = start < -length ? 0 : length + start;
    if (start >= length) return H::PushEmptyText(L);
    const int64_t taken = count < length - start ? count : length - start;
    lua_pushlstring(L, text.bytes + start, size_t(taken));
    return 1;
}

int string_crc32(lua_State* L) {
    const StringText text = StringRead(L, 1);
    return H::PushNumber(L, Crc32::Update(0, text.bytes, text.length));
}

int string_md5(lua_State* L) {
    const StringText text = StringRead(L, 1);
    // A Lua string is shorter than 2 GiB: its length fits the digest's 32 bits.
    char digest[Md5::kHexLength + 1];
    Md5::Compute(text.bytes, uint32_t(text.length), digest);
    lua_pushlstring(L, digest, Md5::kHexLength);
    return 1;
}

int string_reverse(lua_State* L) {
    const StringText text = StringRead(L, 1);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (size_t i = text.length; i-- > 0;) luaL_addchar(&out, text.bytes[i]);
    luaL_pushresult(&out);
    return 1;
}

int string_compare(lua_State* L) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(StringRead(L, 1).bytes);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(StringRead(L, 2).bytes);
    while (*a && *a == *b) ++a, ++b;
    return H::PushNumber(L, int(*a) - int(*b));
}

// Runs one of String's in-place escapes over the text and pushes the result.
template <String& (String::*Escape)()>
int StringEscaped(lua_State* L) {
    String text(StringRead(L, 1).bytes);
    (text.*Escape)();
    lua_pushlstring(L, text.GetBuffer(), text.GetCharCount());
    return 1;
}

int string_format(lua_State* L) { return StringForward<0>(L); }
int string_lower(lua_State* L) { return StringForward<1>(L); }
int string_upper(lua_State* L) { return StringForward<2>(L); }
int string_encodeHTML(lua_State* L) { return StringEscaped<&String::HTMLEncode>(L); }
int string_decodeHTML(lua_State* L) { return StringEscaped<&String::HTMLDecode>(L); }
int string_encodeURL(lua_State* L) { return StringEscaped<&String::URLEncode>(L); }
int string_decodeURL(lua_State* L) { return StringEscaped<&String::URLDecode>(L); }
int string_len(lua_State* L) { return StringForward<3>(L); }
int string_sub(lua_State* L) { return StringForward<4>(L); }
int string_char(lua_State* L) { return StringForward<5>(L); }
int string_rep(lua_State* L) { return StringForward<6>(L); }
int string_byte(lua_State* L) { return StringForward<7>(L); }
int string_dump(lua_State* L) { return StringForward<8>(L); }
int string_find(lua_State* L) { return StringForward<9>(L); }
int string_gfind(lua_State* L) { return StringForward<10>(L); }
int string_gsub(lua_State* L) { return StringForward<11>(L); }

}  // namespace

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
    lua_pushlightuserdata(L, const_cast<void*>(kStringLibraryKey));
    lua_createtable(L, 0, kStringLibraryRowCount);
    const int kept = lua_gettop(L);
    for (int i = 0; i < kStringLibraryRowCount; ++i) {
        lua_getfield(L, library, kStringLibraryRows[i].library);
        if (i == kStringGsubRow) {
            if (luaL_loadbuffer(L, kStringGsubWrapper, sizeof(kStringGsubWrapper) - 1, "=gsub") != 0) lua_error(L);
            lua_insert(L, -2);
            lua_getfield(L, LUA_GLOBALSINDEX, "type");
            lua_getfield(L, LUA_GLOBALSINDEX, "error");
            lua_call(L, 3, 1);
        }
        lua_pushvalue(L, -1);
        lua_setfield(L, kept, kStringLibraryRows[i].row);
        lua_setfield(L, package, kStringLibraryRows[i].row);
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
    {"isEmpty", &string_isEmpty, "bEmpty", "sString", "Call this function to know if a string is empty.", 0},
    {"getLength", &string_getLength, "nLength", "sString", "Call this function to get the length of the string.", 0},
    {"format", &string_format, "sString", "sFormat, ...", "", 0},
    {"replace", &string_replace, "sString", "sString, sPattern0, sPattern1", "", 0},
    {"contains", &string_contains, "bYes", "sString, sPattern", "", 0},
    {"explode", &string_explode, "bOK", "sString, tResult, sDelimiter", "", 0},
    {"lower", &string_lower, "sString", "sString", "", 0},
    {"upper", &string_upper, "sString", "sString", "", 0},
    {"toNumber", &string_toNumber, "nNumber", "sString", "", 0},
    {"getSubString", &string_getSubString, "sString", "sString, nStart, nLength", "", 0},
    {"crc32", &string_crc32, "nNumber", "sString", "", 0},
    {"md5", &string_md5, "sString", "sString", "", 0},
    {"reverse", &string_reverse, "sString", "sString", "", 0},
    {"compare", &string_compare, "nResult", "sString, sOtherString", "", 0},
    {"encodeHTML", &string_encodeHTML, "sString", "sString", "", 0},
    {"decodeHTML", &string_decodeHTML, "sString", "sString", "", 0},
    {"encodeURL", &string_encodeURL, "sString", "sString", "", 0},
    {"decodeURL", &string_decodeURL, "sString", "sString", "", 0},
    {"len", &string_len, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"sub", &string_sub, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"char", &string_char, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"rep", &string_rep, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"byte", &string_byte, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"dump", &string_dump, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"find", &string_find, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"gfind", &string_gfind, "", "", "", ScriptAPIFunction::kFlagInternal},
    {"gsub", &string_gsub, "", "", "", ScriptAPIFunction::kFlagInternal},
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
