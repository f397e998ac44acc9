// tvqapi: prints the script packages the engine registers, in registration
// order, so that a package's rows can be checked against what was designed.
//
//   tvqapi [PACKAGE...]
//       lists the named packages (every package when none is named).
//
// A listing is plain text, one package after another:
//   package NAME
//   functions COUNT
//   INDEX<TAB>NAME<TAB>FLAG<TAB>RETURNS<TAB>ARGUMENTS      (one line per row)
//   constants COUNT
//   NAME<TAB>KIND<TAB>VALUE                                (one line per row)
// A number constant's value is written with nine significant digits (the
// float read back exactly), a text constant's value as it is.
// Exit status 0, or 1 when a named package is not registered.
#include <cstdio>
#include <cstring>

#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIPackage.h"

using namespace Tarvex::EngineCore;

namespace {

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
    AIScriptAPI api;
    if (argc < 2) {
        for (uint32_t i = 0; i < api.GetPackageCount(); ++i) List(*api.GetPackageAt(i));
        return 0;
    }
    int status = 0;
    for (int a = 1; a < argc; ++a) {
        const ScriptAPIPackage* found = nullptr;
        for (uint32_t i = 0; i < api.GetPackageCount() && !found; ++i)
            if (std::strcmp(api.GetPackageAt(i)->GetName(), argv[a]) == 0) found = api.GetPackageAt(i);
        if (found) {
            List(*found);
        } else {
            std::fprintf(stderr, "tvqapi: no package '%s'\n", argv[a]);
            status = 1;
        }
    }
    return status;
}
