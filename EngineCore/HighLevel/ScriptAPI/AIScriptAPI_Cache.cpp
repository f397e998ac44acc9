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

namespace {

using H = ScriptAPIHelpers;

// The file name (or address) of the argument, as the kernel takes it.
String CacheText(lua_State* L, int index) { return String(H::ReadText(L, index)); }

int cache_addFile(lua_State* L) {
    Kernel::GetInstance()->AddCacheFile(CacheText(L, 1), CacheText(L, 2), String(), false);
    return 0;
}

int cache_addStreamFile(lua_State* L) {
    Kernel::GetInstance()->AddCacheFile(CacheText(L, 1), CacheText(L, 2), String(), true);
    return 0;
}

int cache_getFileStatus(lua_State* L) {
    return H::PushNumber(L, Kernel::GetInstance()->GetCacheFileStatus(CacheText(L, 1)));
}

int cache_sendFile(lua_State* L) {
    return H::PushBoolean(L, Kernel::GetInstance()->SendCacheFile(CacheText(L, 1), CacheText(L, 2)));
}

int cache_getFileSendStatus(lua_State* L) {
    return H::PushNumber(L, Kernel::GetInstance()->GetCacheFileSendStatus(CacheText(L, 1)));
}

int cache_removeFile(lua_State* L) {
    Kernel::GetInstance()->DeleteCacheFile(CacheText(L, 1));
    return 0;
}

int cache_empty(lua_State*) {
    Kernel::GetInstance()->ClearCache();
    return 0;
}

// The one getter of the package that pushes nil when it has no answer.
int cache_getFileProperty(lua_State* L) {
    float value = 0.0f;
    if (!Kernel::GetInstance()->GetCacheFileProperty(CacheText(L, 1), H::ReadUnsigned(L, 2), value))
        return H::PushNils(L, 1);
    return H::PushNumber(L, value);
}

}  // namespace

const ScriptAPIFunction AIScriptAPI_Cache::aTheFunctions[] = {
    {"addFile", &cache_addFile, "", "sFileName, sFileURI",
     "Asks the cache to download the address into the cache under the file name (of the form name.ext).", 0},
    {"addStreamFile", &cache_addStreamFile, "", "sFileName, sFileURI",
     "Like addFile, but a movie file is downloaded as a stream and can play before it is complete.", 0},
    {"getFileStatus", &cache_getFileStatus, "nStatus", "sFileName",
     "The download progress of the file, from 0 to 1; -1 for an invalid name or without a cache system.", 0},
    {"sendFile", &cache_sendFile, "bOK", "sFileName, sFileURI",
     "Asks the cache to upload the cached file to the address; false for an invalid name or without a cache "
     "system.",
     0},
    {"getFileSendStatus", &cache_getFileSendStatus, "nStatus", "sFileName",
     "The upload progress of the file, from 0 to 1; -1 for an invalid name or without a cache system.", 0},
    {"removeFile", &cache_removeFile, "", "sFileName", "Asks the cache to delete the cached file.", 0},
    {"empty", &cache_empty, "", "", "Asks the cache to remove every cached file.", 1},
    {"getFileProperty", &cache_getFileProperty, "...", "sFileName, kProperty",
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
