// tvqaim: loads an AI model the way the engine does and prints it as JSON, so
// that model files (".aim") can be inspected and checked outside a game.
//
//   tvqaim [-e] [-s] WORKPATH NAME
//
// Loads the model NAME from WORKPATH/Resources/AIModels/NAME.aim, with its body
// scripts from WORKPATH/Resources/Scripts/, in player mode (-e: editor mode, in
// which old files are rewritten at once), prints one JSON object on stdout and,
// with -s, saves the model back afterwards. The engine's warnings go to stderr
// (its messages too with -v). Exit status: 0 loaded (and saved), 1 not loaded
// or not saved (one line naming the file), 2 on a usage error; --help prints
// the usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/StandaloneFileServices.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "tools/common/ToolConsole.h"

using namespace Tarvex::EngineCore;

namespace {

// Turns one AI model into hand-written JSON by walking its maps. main parses the options, routes
// the engine's log to stderr, sets up file services and a resource factory, then asks the factory
// for the model and passes it to PrintModel. PrintModel prints the scalar fields and four maps,
// and hands texts to Quote, scripts to PrintScript and initial values to PrintValue, which calls
// itself for nested values. Nothing builds a document in memory, so the order of the printf calls
// is the JSON syntax, and stdout must receive nothing else.
const char kUsage[] =
    "usage: tvqaim [-e] [-s] [-v] WORKPATH NAME\n"
    "\n"
    "Loads the AI model NAME from WORKPATH/Resources/AIModels/NAME.aim (its scripts from\n"
    "WORKPATH/Resources/Scripts/) as the engine does and prints it as one JSON object.\n"
    "  -e  editor mode (old files are rewritten at once)\n"
    "  -s  saves the model back afterwards\n"
    "  -v  shows the engine's messages on stderr\n"
    "\n"
    "Example: tvqaim GameFolder DemoMain\n";

TvqTools::ToolConsole gConsole("tvqaim", kUsage);
// Set by main while it reads the options and read by PrintMessage on every engine message, so it
// has to be settled before the engine starts working.
bool gVerbose = false;

void PrintLog(int32_t, const char* text) { std::fprintf(stderr, "%s\n", text); }
// Installed for plain messages only. Warnings and errors go to PrintLog directly and so appear
// without -v as well.
void PrintMessage(int32_t, const char* text) {
    if (gVerbose) PrintLog(0, text);
}

// A JSON string; bytes outside printable ASCII as \u00XX.
void Quote(const char* text) {
    std::putchar('"');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '"' || *p == '\\')
            std::printf("\\%c", *p);
        else if (*p < 0x20 || *p >= 0x7F)
            std::printf("\\u%04x", *p);
        else
            std::putchar(*p);
    }
    std::putchar('"');
}
void Quote(const String& text) { Quote(text.GetBuffer()); }

// Only the sizes of the byte code and source are printed, not their contents. A missing script
// becomes a JSON null, so callers can pass a getter's result unchecked.
void PrintScript(const Script* script) {
    if (!script) {
        std::printf("null");
        return;
    }
    std::printf("{\"name\": ");
    Quote(script->GetName());
    std::printf(", \"byteCode\": %u, \"source\": %u}", script->GetByteCode().GetSize(),
                script->GetSourceText().GetCharCount());
}

void PrintValue(const AIVariable& value) {
    switch (value.GetType()) {
        case AIVariable::kTypeNil:
            std::printf("null");
            break;
        case AIVariable::kTypeNumber:
            // Nine significant digits are enough to tell any two floats apart: 0.1f prints as
            // 0.100000001.
            std::printf("%.9g", double(value.GetNumberValue()));
            break;
        case AIVariable::kTypeString:
            Quote(value.GetStringValue());
            break;
        case AIVariable::kTypeBoolean:
            std::printf(value.GetBooleanValue() ? "true" : "false");
            break;
        case AIVariable::kTypeTable: {
            std::printf("[");
            const AIVariable::Table* table = value.GetTableValue();
            // The pointer is tested in the loop condition, so a table value without a table prints
            // as an empty array.
            for (uint32_t i = 0; table && i < table->GetCount(); ++i) {
                if (i) std::printf(", ");
                PrintValue((*table)[i]);
            }
            std::printf("]");
            break;
        }
        case AIVariable::kTypeObject:
            // An object is printed as its pair of IDs, scene first; it is not looked up, so no
            // scene has to be loaded.
            std::printf("{\"object\": [%u, %u]}", value.GetObjectSceneID(), value.GetObjectID());
            break;
        case AIVariable::kTypeHashTable: {
            // The map sits inside a one-member wrapper, which keeps it distinct from the "object",
            // "xml" and "kind" forms whatever its own keys are.
            std::printf("{\"hash\": {");
            const AIVariable::HashTable* table = value.GetHashTableValue();
            for (uint32_t i = 0; table && i < table->GetCount(); ++i) {
                if (i) std::printf(", ");
                Quote(table->GetKeyAt(i));
                std::printf(": ");
                PrintValue(table->GetValueAt(i));
            }
            std::printf("}}");
            break;
        }
        case AIVariable::kTypeXML: {
            String text;
            // Without an XML object the text stays empty and the output is {"xml": ""}.
            if (value.GetXMLValue()) value.GetXMLValue()->DumpToString(text);
            std::printf("{\"xml\": ");
            Quote(text);
            std::printf("}");
            break;
        }
        default:
            // A type without a case of its own still gives valid JSON, with its number in place of
            // a value.
            std::printf("{\"kind\": %u}", value.GetType());
            break;
    }
}

void PrintModel(const AIModel& model) {
    std::printf("{\n  \"flags\": %u,\n  \"luaName\": ", model.GetModelFlags());
    Quote(model.GetLuaName());
    std::printf(",\n  \"namespaces\": [");
    for (uint32_t i = 0; i < model.GetLuaNamespaces().GetCount(); ++i) {
        if (i) std::printf(", ");
        Quote(model.GetLuaNamespaces()[i]);
    }
    std::printf("],\n  \"initialState\": ");
    Quote(model.GetInitialStateName());

    std::printf(",\n  \"variables\": [");
    const AIModel::Variables& variables = model.GetVariables();
    for (uint32_t i = 0; i < variables.GetCount(); ++i) {
        const AIVariableTemplate& v = variables.GetValueAt(i);
        // The comma is written before each entry except the first, so the last one has no trailing
        // comma and an empty map gives []. The three lists below follow the same pattern.
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        Quote(variables.GetKeyAt(i));
        std::printf(", \"kind\": %u, \"description\": ", v.oInitialValue.GetType());
        Quote(v.sDescription);
        std::printf(", \"viewType\": %u, \"flags\": %u, \"viewParams\": ", v.iDesignerViewType, v.iFlags);
        Quote(v.sDesignerViewParams);
        std::printf(", \"value\": ");
        PrintValue(v.oInitialValue);
        std::printf("}");
    }
    std::printf("],\n  \"functions\": [");
    const AIModel::Functions& functions = model.GetFunctions();
    for (uint32_t i = 0; i < functions.GetCount(); ++i) {
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        Quote(functions.GetKeyAt(i));
        std::printf(", \"script\": ");
        PrintScript(functions.GetValueAt(i).GetScript());
        std::printf("}");
    }
    std::printf("],\n  \"states\": [");
    const AIModel::States& states = model.GetStates();
    for (uint32_t i = 0; i < states.GetCount(); ++i) {
        const AIState& s = states.GetValueAt(i);
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        Quote(states.GetKeyAt(i));
        std::printf(", \"flags\": %u, \"onEnter\": ", s.GetFlags());
        // Each of the three scripts may be absent, and then prints as null.
        PrintScript(s.GetOnEnterScript());
        std::printf(", \"onLoop\": ");
        PrintScript(s.GetOnLoopScript());
        std::printf(", \"onLeave\": ");
        PrintScript(s.GetOnLeaveScript());
        std::printf("}");
    }
    std::printf("],\n  \"handlers\": [");
    const AIModel::Handlers& handlers = model.GetHandlers();
    for (uint32_t i = 0; i < handlers.GetCount(); ++i) {
        const AIHandler& h = handlers.GetValueAt(i);
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        Quote(handlers.GetKeyAt(i));
        std::printf(", \"flags\": %u, \"script\": ", h.GetFlags());
        PrintScript(h.GetScript());
        std::printf("}");
    }
    // main calls this before it saves, so the flag shows the state the load left behind, even with
    // -s.
    std::printf("],\n  \"modified\": %s\n}\n", model.HasFlags(Resource::kFlagModified) ? "true" : "false");
}

}  // namespace

int main(int argc, char** argv) {
    if (TvqTools::ToolConsole::AsksForHelp(argc, argv)) return gConsole.Help();
    bool editor = false, save = false;
    int first = 1;
    // Options end at the first argument without a leading '-', so they must come before WORKPATH.
    // For "tvqaim -e -s Game Demo" the loop stops at first = 3, and argc - first = 5 - 3 = 2
    // leaves exactly the two names.
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-e") == 0)
            editor = true;
        else if (std::strcmp(argv[first], "-s") == 0)
            save = true;
        else if (std::strcmp(argv[first], "-v") == 0)
            gVerbose = true;
        else
            return gConsole.UsageError(std::string("unknown option '") + argv[first] + "'");
    }
    if (argc - first != 2) return gConsole.UsageError();
    // The callbacks go in before any engine set-up, so that what is logged from here on reaches
    // stderr and stays out of the JSON.
    Log::SetMessageCallback(&PrintMessage);
    Log::SetWarningCallback(&PrintLog);
    Log::SetErrorCallback(&PrintLog);

    String workPath(argv[first]);
    // The path is later joined to the rest by plain concatenation, so it needs its final slash:
    // "Game" becomes "Game/". An empty path is left alone, since a slash would turn it into the
    // root directory.
    if (!workPath.IsEmpty() && workPath.GetBuffer()[workPath.GetCharCount() - 1] != '/') workPath += "/";
    // The AI model and its scripts are classes of the high level: the factory
    // gets them, and the editor's data its resources carry, through the hooks.
    Kernel::InstallEngineHooks();
    StandaloneFileServices services;
    services.SetWorkPath(workPath);
    // The mode has to be chosen before the model is requested, as it affects what loading does to
    // old files.
    services.SetMode(editor ? FileServices::kModeEditor : FileServices::kModePlayer);
    ResourceFactory* factory = TVX_NEW(ResourceFactory, kMemTagDefault);
    if (!factory) return gConsole.Fail("not enough memory");
    ResourceContext::SetFactory(factory);

    int status = 0;
    // A name "D/B" lies in D/Resources/AIModels/B.aim.
    const std::string name = argv[first + 1];
    // With WORKPATH "Game" and NAME "Lib/Main", slash is 3 and baseAt 4, giving
    // "Game/Lib/Resources/AIModels/Main.aim". Without a slash baseAt is 0 and the directory part
    // is empty.
    const size_t slash = name.rfind('/');
    const size_t baseAt = slash == std::string::npos ? 0 : slash + 1;
    const std::string file = std::string(workPath.GetBuffer()) + name.substr(0, baseAt) + "Resources/AIModels/" +
                             name.substr(baseAt) + ".aim";
    Resource* resource = nullptr;
    // The composed path serves this check and the error lines; the factory is given NAME itself.
    // Testing first lets a missing file be reported differently from one that does not load.
    if (!FileUtils::FileExists(String(file.c_str())))
        status = gConsole.Fail("'" + file + "' not found");
    else if (!(resource = factory->GetResource(Resource::kTypeAIModel, String(argv[first + 1]))))
        status = gConsole.Fail("cannot load '" + file + "'");
    if (resource) {
        // The cast relies on the request above having asked for kTypeAIModel.
        AIModel* model = static_cast<AIModel*>(resource);
        PrintModel(*model);
        // The JSON is already out by now, so a failed save changes only the exit status and adds a
        // line on stderr.
        if (save && !model->Save()) status = gConsole.Fail("cannot save '" + file + "'");
        // Gives up the reference obtained from GetResource while the factory still exists.
        model->Release();
    }
    // The context is cleared before the factory is deleted, so it never holds a dangling pointer.
    // Failed loads pass through here too, which is why the errors above set status instead of
    // returning.
    ResourceContext::SetFactory(nullptr);
    TVX_DELETE(factory);
    return status;
}
