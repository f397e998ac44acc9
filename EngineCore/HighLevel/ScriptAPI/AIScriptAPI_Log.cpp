// The "log" package: script lines in the engine log, category 5, at the three
// levels. One string argument is written as it is (never as a format); any
// other call joins its arguments into one line of at most 2047 bytes.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Log.h"

#include <cstdio>
#include <cstring>

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The joined line, on the caller's stack: each string part cut at
// kPartLimit bytes, the whole at kSize - 1; nothing is written past the end.
class LogLine {
public:
    static constexpr uint32_t kSize = 2048;
    // LogJoin applies this to string arguments; Append knows only the room left in the line, so an
    // object's name is not cut at this limit.
    static constexpr uint32_t kPartLimit = 512;

    void Append(const char* text, size_t length) {
        // The length never passes kSize - 1, so this cannot wrap below zero. At 2040 bytes the
        // room is 7: a text of 20 is cut to 7 and the closing zero goes in the last byte. Once
        // full, later parts add nothing.
        const size_t room = kSize - 1 - iLength;
        if (length > room) length = room;
        std::memcpy(aText + iLength, text, length);
        iLength += uint32_t(length);
        aText[iLength] = 0;
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    template <typename... A>
    void AppendF(const char* format, A... values) {
        char piece[64];
        const int n = std::snprintf(piece, sizeof piece, format, values...);
        // snprintf returns the length it wanted, not what it wrote. 1e300 with five decimals wants
        // 307 characters, but the piece holds 63 and its zero, so the length is cut to 63. A
        // negative result, an error, adds nothing.
        if (n > 0) Append(piece, size_t(n) < sizeof piece ? size_t(n) : sizeof piece - 1);
    }
    const char* GetText() const { return aText; }

private:
    // Zeroed so that the text is valid before the first part: a call without arguments logs an
    // empty line.
    char aText[kSize] = {0};
    uint32_t iLength = 0;
};

void LogAppendHandle(lua_State* L, int index, LogLine& line) {
    const AIStack::Handle* handle = H::LookUpHandle(L, index);
    // The kind must be tested before the cast below, since pObject is untyped.
    if (handle && handle->iKind == AIStack::kHandleObject) {
        const Object* object = static_cast<const Object*>(handle->pObject);
        if (object->GetEditionData())
            line.Append(object->GetName());
        else
            line.AppendF("%#.8x", unsigned(object->GetID()));
        return;
    }
    // Reached by handles that do not resolve and by those of other kinds. A key of 255 prints as
    // 0x000000ff; 0 prints as 00000000, because the # flag adds no prefix to zero.
    line.AppendF("%#.8x", unsigned(H::ReadHandleKey(L, index)));
}

void LogJoin(lua_State* L, LogLine& line) {
    const int top = lua_gettop(L);
    // Parts are joined without a separator: "a", 1, true becomes "a1.00000true".
    for (int i = 1; i <= top; ++i) {
        switch (lua_type(L, i)) {
            case LUA_TNIL:
                line.Append("nil");
                break;
            case LUA_TBOOLEAN:
                line.Append(lua_toboolean(L, i) ? "true" : "false");
                break;
            case LUA_TLIGHTUSERDATA:
                LogAppendHandle(L, i, line);
                break;
            case LUA_TNUMBER:
                line.AppendF("%.5f", double(lua_tonumber(L, i)));
                break;
            case LUA_TSTRING: {
                size_t length = 0;
                const char* text = lua_tolstring(L, i, &length);
                line.Append(text, length < LogLine::kPartLimit ? length : LogLine::kPartLimit);
                break;
            }
            // Tables, functions and the other types add nothing, and the arguments after them are
            // still joined.
            default:
                break;
        }
    }
}

int LogPrint(lua_State* L, void (*write)(int32_t, const char*)) {
    // Tests the exact type because lua_isstring also accepts numbers: a lone 5 must go through the
    // join and come out as 5.00000. A lone string skips LogLine and so its length limits.
    if (lua_gettop(L) == 1 && lua_type(L, 1) == LUA_TSTRING) {
        write(Log::kScripting, lua_tostring(L, 1));
        return 0;
    }
    LogLine line;
    LogJoin(L, line);
    write(Log::kScripting, line.GetText());
    return 0;
}

int log_message(lua_State* L) { return LogPrint(L, &Log::Message); }
int log_warning(lua_State* L) { return LogPrint(L, &Log::Warning); }
int log_error(lua_State* L) { return LogPrint(L, &Log::Error); }

}  // namespace

const ScriptAPIFunction AIScriptAPI_Log::aTheFunctions[] = {
    {"message", &log_message, "", "...", "", 0},
    {"warning", &log_warning, "", "...", "", 0},
    {"error", &log_error, "", "...", "", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Log::aTheConstants[] = {
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Log::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Log::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Log oAIScriptAPI_Log;

}  // namespace EngineCore
}  // namespace Tarvex
