// tvqdemo: writes the bundled demo game's work folder (or the start-up pack's
// with --startup) with the engine's own classes, for tvqpack to pack.
//
//   tvqdemo [--startup] [-v] [-s SOURCEDIR] OUTDIR
//
// SOURCEDIR holds the readable Lua of the AI models ("DemoMain.lua",
// "TVQStartup.lua"); it defaults to the repository's demo/ folder that the tool
// was built from. OUTDIR is made when missing. Warnings and errors go to
// stderr, the engine's other log lines too with -v. Exit status: 0 written,
// 1 bad usage, 2 not written.
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "tools/tvqdemo/DemoBuilder.h"

#ifndef TVQDEMO_SOURCE_DIR
#define TVQDEMO_SOURCE_DIR "demo"
#endif

using namespace Tarvex::EngineCore;

namespace {

void PrintLog(int32_t, const char* text) { std::fprintf(stderr, "%s\n", text); }
void Quiet(int32_t, const char*) {}

int Usage() {
    std::fprintf(stderr, "usage: tvqdemo [--startup] [-v] [-s SOURCEDIR] OUTDIR\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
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

    Log::SetMessageCallback(verbose ? &PrintLog : &Quiet);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);
    Kernel* kernel = Kernel::GetInstance();
    kernel->InstallEngineSubsystems();
    kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);  // files only: no device
    // Editor mode: the scripts keep their source text, which the chunks carry.
    if (!kernel->Init(Kernel::kModeEditor)) return 2;
    Log::SetMessageCallback(verbose ? &PrintLog : &Quiet);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);
    bool ok = FileUtils::CreateDirectory(String(out.c_str()));
    if (!ok) std::fprintf(stderr, "tvqdemo: cannot make %s\n", out.c_str());
    if (ok)
        ok = startup ? TvqDemo::DemoBuilder::WriteStartup(sources, out) : TvqDemo::DemoBuilder::WriteDemo(sources, out);
    kernel->Shutdown();
    return ok ? 0 : 2;
}
