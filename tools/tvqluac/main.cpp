// tvqluac: checks Lua source and writes the chunks that script resources load
// (".lub" files), so that content can be authored outside the engine.
//
//   tvqluac [-b] [-o OUTPUT] SOURCE.lua
//       writes the chunk to OUTPUT (default: SOURCE with the extension "lub").
//   tvqluac [-b] -w WORKPATH [-n NAME] SOURCE.lua...
//       writes each chunk where the engine looks for the script resource NAME
//       (default: the source's base name): WORKPATH/D/Resources/Scripts/B.lub for
//       a name D/B, WORKPATH/Resources/Scripts/B.lub for a name without a folder.
//
// A chunk for a pack is the source text, once it compiles: the engine refuses
// byte code from files, since LuaJIT runs byte code without verifying it. With
// -b the chunk is byte code (what lua_dump writes, with the chunk name "=NAME"
// so that errors name the script), for a host to link into its program and
// register as its linked byte code. Exit status 0 when every source was
// compiled and written, 1 otherwise (each failure is one line on stderr), 2 on
// a usage error; --help prints the usage.
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

const char kUsage[] =
    "usage: tvqluac [-b] [-o OUTPUT] SOURCE.lua\n"
    "       tvqluac [-b] -w WORKPATH [-n NAME] SOURCE.lua...\n"
    "\n"
    "Checks that each Lua source compiles and writes its chunk:\n"
    "  -o OUTPUT    to the file OUTPUT (default: SOURCE with the extension .lub)\n"
    "  -w WORKPATH  where the engine loads the script resource NAME from:\n"
    "               WORKPATH/Resources/Scripts/NAME.lub (a NAME D/B goes to WORKPATH/D/Resources/Scripts/B.lub)\n"
    "  -n NAME      the script resource's name, with -w and one source (default: the source's base name)\n"
    "  -b           byte code, for linking into a host (packs take source chunks)\n"
    "\n"
    "Example: tvqluac -w GameFolder -n Hero_Handler_onInit onInit.lua\n";

TvqTools::ToolConsole gConsole("tvqluac", kUsage);

int Usage() { return gConsole.UsageError(); }

int Append(lua_State*, const void* bytes, size_t size, void* data) {
    Buffer* out = static_cast<Buffer*>(data);
    if (size > 0xFFFFFFFFu) return 1;
    return out->AddData(uint32_t(size), bytes) ? 0 : 1;
}

// The source's base name without its folders and its last extension.
String BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    String name(slash ? slash + 1 : path);
    const int32_t dot = name.FindLast(".");
    if (dot > 0) name = name.Left(uint32_t(dot));
    return name;
}

// Compiles `source` and puts into `chunk` its text, or its byte code when
// `byteCode`; false with a message on stderr.
bool Compile(const char* source, const String& name, bool byteCode, Buffer& chunk) {
    Buffer text;
    errno = 0;
    if (!text.LoadFromFile(source, 0, 0)) {
        if (errno)
            gConsole.FailWithErrno("cannot read", source);
        else
            std::fprintf(stderr, "tvqluac: cannot read '%s'\n", source);
        return false;
    }
    lua_State* L = luaL_newstate();
    if (!L) {
        std::fprintf(stderr, "tvqluac: cannot create a Lua state\n");
        return false;
    }
    const String chunkName = String("=") + name;
    bool ok = luaL_loadbufferx(L, reinterpret_cast<const char*>(text.GetData()), text.GetSize(),
                               chunkName.GetBuffer(), "t") == 0;
    if (!ok) {
        const char* error = lua_tostring(L, -1);
        std::fprintf(stderr, "tvqluac: %s: %s\n", source, error ? error : "syntax error");
    } else if (!byteCode) {
        if (text.GetSize() == 0) {
            std::fprintf(stderr, "tvqluac: %s: empty source\n", source);
            ok = false;
        } else if (!chunk.AddData(text.GetSize(), text.GetData())) {
            std::fprintf(stderr, "tvqluac: %s: out of memory\n", source);
            ok = false;
        }
    } else if (lua_dump(L, Append, &chunk) != 0 || chunk.GetSize() == 0) {
        std::fprintf(stderr, "tvqluac: %s: cannot dump the compiled chunk\n", source);
        ok = false;
    }
    lua_close(L);
    return ok;
}

bool Write(const Buffer& chunk, const String& path) {
    String folder, file;
    if (path.SplitAfterLastSlash(folder, file, true) && !folder.IsEmpty() &&
        !FileUtils::CreateDirectory(folder)) {
        std::fprintf(stderr, "tvqluac: cannot create the folder '%s'\n", folder.GetBuffer());
        return false;
    }
    if (!chunk.DumpToFile(path.GetBuffer())) {
        std::fprintf(stderr, "tvqluac: cannot write '%s'\n", path.GetBuffer());
        return false;
    }
    return true;
}

// Where the engine loads the byte code of the script resource `name` from.
String ResourcePath(String workPath, const String& name) {
    if (!workPath.IsEmpty() && workPath.GetBuffer()[workPath.GetCharCount() - 1] != '/') workPath += "/";
    String folder, base;
    if (!name.SplitAfterLastSlash(folder, base, false)) base = name;
    return workPath + folder + "Resources/Scripts/" + base + ".lub";
}

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    const char* output = nullptr;
    const char* workPath = nullptr;
    const char* name = nullptr;
    bool byteCode = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const char* option = argv[first];
        if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) return gConsole.Help();
        if (std::strcmp(option, "-b") == 0) {
            byteCode = true;
            continue;
        }
        if (first + 1 >= argc) return Usage();
        if (std::strcmp(option, "-o") == 0) {
            output = argv[++first];
        } else if (std::strcmp(option, "-w") == 0) {
            workPath = argv[++first];
        } else if (std::strcmp(option, "-n") == 0) {
            name = argv[++first];
        } else {
            return Usage();
        }
    }
    const int sources = argc - first;
    if (sources < 1 || (output && (workPath || sources != 1)) || (name && (!workPath || sources != 1)))
        return Usage();

    int status = 0;
    for (int i = first; i < argc; ++i) {
        const String scriptName = name ? String(name) : BaseName(argv[i]);
        if (scriptName.IsEmpty() || !FileUtils::IsSafeRelativePath(scriptName)) {
            std::fprintf(stderr, "tvqluac: '%s' is not a script name\n", scriptName.GetBuffer());
            status = 1;
            continue;
        }
        String path;
        if (workPath) {
            path = ResourcePath(String(workPath), scriptName);
        } else if (output) {
            path = output;
        } else {
            const String source(argv[i]);
            const int32_t dot = source.FindLast(".");
            const int32_t slash = source.FindLast("/");
            path = (dot > slash + 1 ? source.Left(uint32_t(dot)) : source) + ".lub";
        }
        Buffer chunk;
        if (!Compile(argv[i], scriptName, byteCode, chunk) || !Write(chunk, path)) status = 1;
    }
    return status;
}
