// The "cache" package: files fetched from an address into the host's download
// cache, their progress, the size of a cached image, uploads and removal.
// Every row hands its request to the kernel, which checks and completes the
// file name (refusing names that could leave the cache) before the host's
// callbacks see it; the package adds no check of its own.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_Cache.h"

#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

int AIScriptAPI_Cache_addFile(lua_State* L) {
    Kernel::GetInstance()->AddCacheFile(String(ScriptAPIHelpers::ReadText(L, 1)), String(ScriptAPIHelpers::ReadText(L, 2)),
                                        String(), false);
    return 0;
}

int AIScriptAPI_Cache_addStreamFile(lua_State* L) {
    Kernel::GetInstance()->AddCacheFile(String(ScriptAPIHelpers::ReadText(L, 1)), String(ScriptAPIHelpers::ReadText(L, 2)),
                                        String(), true);
    return 0;
}

int AIScriptAPI_Cache_getFileStatus(lua_State* L) {
    lua_pushnumber(L, Kernel::GetInstance()->GetCacheFileStatus(String(ScriptAPIHelpers::ReadText(L, 1))));
    return 1;
}

int AIScriptAPI_Cache_sendFile(lua_State* L) {
    lua_pushboolean(L, Kernel::GetInstance()->SendCacheFile(String(ScriptAPIHelpers::ReadText(L, 1)),
                                                            String(ScriptAPIHelpers::ReadText(L, 2))));
    return 1;
}

int AIScriptAPI_Cache_getFileSendStatus(lua_State* L) {
    lua_pushnumber(L, Kernel::GetInstance()->GetCacheFileSendStatus(String(ScriptAPIHelpers::ReadText(L, 1))));
    return 1;
}

int AIScriptAPI_Cache_removeFile(lua_State* L) {
    Kernel::GetInstance()->DeleteCacheFile(String(ScriptAPIHelpers::ReadText(L, 1)));
    return 0;
}

int AIScriptAPI_Cache_empty(lua_State*) {
    Kernel::GetInstance()->ClearCache();
    return 0;
}

// The one getter of the package that pushes nil when it has no answer.
int AIScriptAPI_Cache_getFileProperty(lua_State* L) {
    float value = 0.0f;
    if (Kernel::GetInstance()->GetCacheFileProperty(String(ScriptAPIHelpers::ReadText(L, 1)),
                                                    ScriptAPIHelpers::ReadUnsigned(L, 2), value))
        lua_pushnumber(L, value);
    else
        lua_pushnil(L);
    return 1;
}

const ScriptAPIFunction AIScriptAPI_Cache::aTheFunctions[] = {
    {"addFile", AIScriptAPI_Cache_addFile, "", "sFileName, sFileURI",
     "Asks the cache to download the address into the cache under the file name (of the form name.ext).", 0},
    {"addStreamFile", AIScriptAPI_Cache_addStreamFile, "", "sFileName, sFileURI",
     "Like addFile, but a movie file is downloaded as a stream and can play before it is complete.", 0},
    {"getFileStatus", AIScriptAPI_Cache_getFileStatus, "nStatus", "sFileName",
     "The download progress of the file, from 0 to 1; -1 for an invalid name or without a cache system.", 0},
    {"sendFile", AIScriptAPI_Cache_sendFile, "bOK", "sFileName, sFileURI",
     "Asks the cache to upload the cached file to the address; false for an invalid name or without a cache "
     "system.",
     0},
    {"getFileSendStatus", AIScriptAPI_Cache_getFileSendStatus, "nStatus", "sFileName",
     "The upload progress of the file, from 0 to 1; -1 for an invalid name or without a cache system.", 0},
    {"removeFile", AIScriptAPI_Cache_removeFile, "", "sFileName", "Asks the cache to delete the cached file.", 0},
    {"empty", AIScriptAPI_Cache_empty, "", "", "Asks the cache to remove every cached file.", 1},
    {"getFileProperty", AIScriptAPI_Cache_getFileProperty, "...", "sFileName, kProperty",
     "The width or height in pixels of a cached TGA, JPEG, DDS or DDZ image; nil when it cannot be read.", 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const ScriptAPIConstant AIScriptAPI_Cache::aTheConstants[] = {
    {"kPropertyWidth", ScriptAPIConstant::kKindNumber, {float(Kernel::kPropertyWidth)}, 0},
    {"kPropertyHeight", ScriptAPIConstant::kKindNumber, {float(Kernel::kPropertyHeight)}, 0},
    {nullptr, 0, {0.0f}, 0},
};

uint32_t AIScriptAPI_Cache::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

uint32_t AIScriptAPI_Cache::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_Cache oAIScriptAPI_Cache;

}  // namespace EngineCore
}  // namespace Tarvex
