// ScriptChunk: loads the text chunk of a script resource into a Lua state, so
// that Lua's messages name the line the author wrote.
//
// A content tool that cuts a source file into body scripts may open each chunk
// with a source record, a Lua comment line of its own:
//     --@source DemoMain.lua:42
// It says that the chunk's next line is line 42 of "DemoMain.lua". Load then
// names the chunk after that file and starts counting lines there, so an error
// in that line reads "DemoMain.lua:42: ...". A chunk without the record (every
// older file, and linked byte code) loads exactly as before, named after the
// script: "=" and its name. Since the record is a comment, an engine that
// does not read it still runs the chunk, with its lines counted from the
// record.
//
// Promises: the record is read from the chunk's first line only, within
// kMaxRecordSize bytes; a malformed one is an ordinary comment. The name holds
// 1 to kMaxNameLength bytes, none below 0x20 or 0x7F; the line is a decimal
// number from 1 to kMaxFirstLine without a leading zero, and a carriage return
// may end the line. Loading allocates nothing besides what Lua allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

extern "C" {
#include <lua.h>
}

namespace Tarvex {
namespace EngineCore {

class ScriptChunk {
public:
    static constexpr uint32_t kMaxNameLength = 200;
    static constexpr uint32_t kMaxFirstLine = 9999999;
    // "--@source ", the name, ":", seven digits, "\r\n".
    static constexpr uint32_t kMaxRecordSize = 10 + kMaxNameLength + 1 + 7 + 2;

    // Where a chunk's lines come from, read from its source record.
    struct Source {
        char name[kMaxNameLength + 1] = "";
        uint32_t firstLine = 0;  // the source's line of the chunk's line after the record
        uint32_t codeOffset = 0;  // bytes of the record, its line end included
    };

    // Reads the source record that opens `code`; false when there is none.
    static bool ReadSource(const uint8_t* code, size_t size, Source& source);
    // The record's line, line feed included, for the source `name` and the
    // line that follows it; empty when either is out of bounds.
    static String FormatSource(const char* name, uint32_t firstLine);

    // Loads the chunk (lua_loadx with `mode`) and leaves the function, or
    // Lua's message, on top of the stack; Lua's status. Without a source
    // record the chunk is named "=" and `scriptName` (Lua's own name for an
    // unnamed chunk when it is empty).
    static int Load(lua_State* state, const uint8_t* code, size_t size, const char* scriptName, const char* mode);

private:
    ScriptChunk() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
