// tvqcontent: writes the work folders of the packs the player ships, from the
// readable sources of demo/, with the engine's own classes, for tvqpack to pack.
//
//   tvqcontent [-v] [-s SOURCEDIR] demo|startup|options OUTDIR
//
// SOURCEDIR holds the sources ("DemoMain.lua", "TVQStartup.lua",
// "TVQOptions.lua", "TVQFont.txt"); it defaults
// to the repository's demo/ folder that the tool was built from. The output is
// written into a fresh folder beside OUTDIR, then put in its place in one step
// (OutputFolder): OUTDIR is either as it was or the whole new output, even when
// a run is killed. An existing OUTDIR is replaced only when it holds nothing
// but what the tool writes. A bad source is one line on stderr, its file (as
// named on the command line) and line first, then the reason:
// "tvqcontent: demo/DemoMain.lua:48: unexpected symbol near '*'". Exit status:
// 0 written, 1 not written, 2 on a usage error; --help prints the usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/Kernel/Kernel.h"
#include "tools/common/ToolConsole.h"
#include "tools/tvqcontent/ContentBuilder.h"
#include "tools/tvqcontent/OutputFolder.h"

#ifndef TVQCONTENT_SOURCE_DIR
#define TVQCONTENT_SOURCE_DIR "demo"
#endif

using namespace Tarvex::EngineCore;
using TvqContent::ContentBuilder;

namespace {

const char kUsage[] =
    "usage: tvqcontent [-v] [-s SOURCEDIR] demo|startup|options OUTDIR\n"
    "\n"
    "Writes the work folder of one of the player's packs into the folder OUTDIR\n"
    "(made when missing), ready for tvqpack build:\n"
    "  demo          the bundled demo game (Demo.qvk), from DemoMain.lua and\n"
    "                TVQFont.txt\n"
    "  startup       the loading pack (TVQStartup.qvk), from TVQStartup.lua\n"
    "  options       the options panel and About box (TVQOptions.qvk), from\n"
    "                TVQOptions.lua and TVQFont.txt\n"
    "  -s SOURCEDIR  the folder holding the sources; default: the demo/ folder of\n"
    "                the sources the tool was built from\n"
    "  -v            shows the engine's messages on stderr\n"
    "\n"
    "Example: tvqcontent demo DemoWork && tvqpack build Demo.qvk DemoWork\n";

TvqTools::ToolConsole gConsole("tvqcontent", kUsage);

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    bool verbose = false;
    std::string sources = TVQCONTENT_SOURCE_DIR;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            sources = argv[++i];
        else
            return gConsole.UsageError();
    }
    if (argc - i != 2) return gConsole.UsageError();
    const std::string mode = argv[i], out = argv[i + 1];
    bool (*write)(const std::string&, const std::string&, std::string&) = nullptr;
    if (mode == "demo")
        write = &ContentBuilder::WriteDemo;
    else if (mode == "startup")
        write = &ContentBuilder::WriteStartup;
    else if (mode == "options")
        write = &ContentBuilder::WriteOptions;
    else
        return gConsole.UsageError("unknown pack '" + mode + "'");

    gConsole.RouteLog(verbose);
    Kernel* kernel = Kernel::GetInstance();
    kernel->InstallEngineSubsystems();
    kernel->SetSubsystemCreator(Kernel::kSlotSoundDevice, nullptr);  // files only: no device
    // Editor mode: the scripts keep their source text, which the chunks carry.
    if (!kernel->Init(Kernel::kModeEditor)) return gConsole.Fail("the engine could not start");
    gConsole.RouteLog(verbose);  // the kernel's start set its own
    gConsole.Forget();
    int status = 0;
    {
        // Written beside OUTDIR, which changes only once the output is whole.
        TvqContent::OutputFolder folder(out);
        std::string error, fault;
        if (!folder.Begin(error)) {
            status = gConsole.Fail(error);
        } else if (!write(sources, folder.GetPath(), fault)) {
            // A bad source is the whole story: nothing was wrong with writing.
            if (!fault.empty()) gConsole.Forget();
            status = gConsole.Fail(fault.empty() ? "cannot write '" + out + "'" : fault);
        } else {
            gConsole.Forget();
            if (!folder.Commit(error)) status = gConsole.Fail(error);
        }
    }
    kernel->Shutdown();
    return status;
}
