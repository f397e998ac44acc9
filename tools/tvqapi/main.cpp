// tvqapi: prints the script packages the engine registers, in registration
// order, so that a package's rows can be checked against what was designed.
//
//   tvqapi PACKAGE...   lists the named packages
//   tvqapi --all        lists every package
//
// A listing is plain text, one package after another:
//   package NAME
//   functions COUNT
//   INDEX<TAB>NAME<TAB>FLAG<TAB>RETURNS<TAB>ARGUMENTS      (one line per row)
//   constants COUNT
//   NAME<TAB>KIND<TAB>VALUE                                (one line per row)
// A number constant's value is written with nine significant digits (the
// float read back exactly), a text constant's value as it is.
// Exit status 0; 1 when a named package is not registered; 2 on a usage
// error (no argument, an unknown option); --help prints the usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

const char kTvqapiUsage[] =
    "usage: tvqapi PACKAGE...\n"
    "       tvqapi --all\n"
    "\n"
    "  PACKAGE  a script package's name (ai, math, object, scene...): prints its functions\n"
    "           (INDEX NAME FLAG RETURNS ARGUMENTS, tab-separated) and its constants\n"
    "           (NAME KIND VALUE), in the order the engine registers them\n"
    "  --all    prints every package\n"
    "\n"
    "Example: tvqapi math\n";

const char* Text(const char* text) { return text ? text : ""; }

void List(const ScriptAPIPackage& package) {
    std::printf("package %s\n", package.GetName());
    const uint32_t functions = package.GetFunctionsCount();
    std::printf("functions %u\n", functions);
    for (uint32_t i = 0; i < functions; ++i) {
        const ScriptAPIFunction* row = package.GetFunctionAt(i);
        std::printf("%u\t%s\t%u\t%s\t%s\n", i, Text(row->pName), row->iFlag, Text(row->pReturns),
                    Text(row->pArguments));
    }
    const uint32_t constants = package.GetConstantsCount();
    std::printf("constants %u\n", constants);
    for (uint32_t i = 0; i < constants; ++i) {
        const ScriptAPIConstant* row = package.GetConstantAt(i);
        if (row->iKind == ScriptAPIConstant::kKindNumber)
            std::printf("%s\t%u\t%.9g\n", Text(row->pName), row->iKind, double(row->oValue.fNumber));
        else if (row->iKind == ScriptAPIConstant::kKindText)
            std::printf("%s\t%u\t%s\n", Text(row->pName), row->iKind, Text(row->oValue.pText));
        else
            std::printf("%s\t%u\t\n", Text(row->pName), row->iKind);
    }
}

}  // namespace

int main(int argc, char** argv) {
    TvqTools::ToolConsole console("tvqapi", kTvqapiUsage);
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return console.Help();
    if (argc < 2) return console.UsageError();
    AIScriptAPI api;
    if (argc == 2 && std::strcmp(argv[1], "--all") == 0) {
        for (uint32_t i = 0; i < api.GetPackageCount(); ++i) List(*api.GetPackageAt(i));
        return TvqTools::ToolConsole::kSuccess;
    }
    for (int a = 1; a < argc; ++a)
        if (argv[a][0] == '-') return console.UsageError(std::string("unknown option '") + argv[a] + "'");
    int status = TvqTools::ToolConsole::kSuccess;
    for (int a = 1; a < argc; ++a) {
        const ScriptAPIPackage* found = nullptr;
        for (uint32_t i = 0; i < api.GetPackageCount() && !found; ++i)
            if (std::strcmp(api.GetPackageAt(i)->GetName(), argv[a]) == 0) found = api.GetPackageAt(i);
        if (found)
            List(*found);
        else
            status = console.Fail(std::string("no package '") + argv[a] + "'");
    }
    return status;
}
