// tvqdemo: writes the bundled demo game's work folder (or the start-up pack's
// with --startup) with the engine's own classes, for tvqpack to pack.
//
//   tvqdemo [--startup] [-v] [-s SOURCEDIR] OUTDIR
//
// SOURCEDIR holds the readable Lua of the AI models ("DemoMain.lua",
// "TVQStartup.lua"); it defaults to the repository's demo/ folder that the tool
// was built from. OUTDIR is made when missing. Warnings and errors go to
// stderr, the engine's other log lines too with -v. Exit status: 0 written,
// 1 not written (one line naming what), 2 on a usage error; --help prints the
// usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tools/common/ToolConsole.h"
#include "tools/tvqdemo/DemoBuilder.h"

#ifndef TVQDEMO_SOURCE_DIR
#define TVQDEMO_SOURCE_DIR "demo"
#endif

using namespace Tarvex::EngineCore;

namespace {

void PrintLog(int32_t, const char* text) { std::fprintf(stderr, "%s\n", text); }
void Quiet(int32_t, const char*) {}

const char kUsage[] =
    "usage: tvqdemo [--startup] [-v] [-s SOURCEDIR] OUTDIR\n"
    "\n"
    "Writes the bundled demo game's work folder into the folder OUTDIR (made when missing),\n"
    "ready for tvqpack build.\n"
    "  --startup     writes the start-up pack's work folder instead\n"
    "  -s SOURCEDIR  the folder holding the models' Lua (DemoMain.lua, TVQStartup.lua);\n"
    "                default: the demo/ folder of the sources the tool was built from\n"
    "  -v            shows the engine's messages on stderr\n"
    "\n"
    "Example: tvqdemo DemoWork && tvqpack build Demo.qvk DemoWork\n";

TvqTools::ToolConsole gConsole("tvqdemo", kUsage);

int Usage() { return gConsole.UsageError(); }

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    bool startup = false, verbose = false;
    std::string sources = TVQDEMO_SOURCE_DIR;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--startup") == 0)
            startup = true;
        else if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            sources = argv[++i];
        else
            return Usage();
    }
    if (argc - i != 1) return Usage();
    const std::string out = argv[i];
    const std::string lua = sources + (startup ? "/TVQStartup.lua" : "/DemoMain.lua");
    if (FILE* source = std::fopen(lua.c_str(), "rb"))
        std::fclose(source);
    else
        return gConsole.FailWithErrno("cannot read", lua);

    Log::SetMessageCallback(verbose ? &PrintLog : &Quiet);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);
    Kernel* kernel = Kernel::GetInstance();
    kernel->InstallEngineSubsystems();
    kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);  // files only: no device
    // Editor mode: the scripts keep their source text, which the chunks carry.
    if (!kernel->Init(Kernel::kModeEditor)) return gConsole.Fail("the engine could not start");
    Log::SetMessageCallback(verbose ? &PrintLog : &Quiet);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);
    int status = 0;
    if (!FileUtils::CreateDirectory(String(out.c_str())))
        status = gConsole.Fail("cannot make the folder '" + out + "'");
    else if (!(startup ? TvqDemo::DemoBuilder::WriteStartup(sources, out)
                       : TvqDemo::DemoBuilder::WriteDemo(sources, out)))
        status = gConsole.Fail("cannot write the work folder '" + out + "' from '" + sources + "'");
    kernel->Shutdown();
    return status;
}
