#include "Player/Linux/PlayerStartup.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Player {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxFileSize = 4u << 20;

// One option of the command line: its short name (compared exactly), its long
// names (any case; written as the usage text shows them), what it sets, and
// its entry in the usage text. The usage text is made from this table, so it
// lists every option the parser takes.
struct Option {
    const char* shortName;
    const char* longNames[3];
    enum Kind { kNumber, kText, kOptionsPanel, kAboutBox, kHelp } kind;
    int32_t PlayerStartup::*number;
    const char* value;  // after "=" in the usage text; null for a flag
    const char* help;   // the usage lines under the names, each ended by a line feed
};

const Option kOptions[] = {
    {"-c", {"--Config", "--Server"}, Option::kText, nullptr, "PATH/URL",
     "  set the path or the url to retrieve the start environnement xml.\n"},
    {"-w", {"--Width"}, Option::kNumber, &PlayerStartup::width, "NUM",
     "  set the width of window engine\n"
     "  both -w and -h are needed, each above 0; otherwise the window is half the screen's width and height\n"},
    {"-h", {"--Height"}, Option::kNumber, &PlayerStartup::height, "NUM",
     "  set the height of window engine\n"
     "  both -w and -h are needed, each above 0; otherwise the window is half the screen's width and height\n"},
    {"-fw", {"--FullWidth"}, Option::kNumber, &PlayerStartup::fullWidth, "NUM",
     "  set the width of the fullscreen display mode\n"
     "  both -fw and -fh are needed, each above 0; otherwise the desktop's size\n"},
    {"-fh", {"--FullHeight"}, Option::kNumber, &PlayerStartup::fullHeight, "NUM",
     "  set the height of the fullscreen display mode\n"
     "  both -fw and -fh are needed, each above 0; otherwise the desktop's size\n"},
    {"-f", {"--Fullscreen"}, Option::kNumber, nullptr, "0-1",
     "  set 0 to force windowed mode at start\n"
     "  set 1 to force fullscreen mode at start (default)\n"},
    {"-F", {"--Failsafe", "--ForceFailsafe"}, Option::kNumber, &PlayerStartup::forceFailsafe, "0-1",
     "  set 0 to start the application normally (default)\n"
     "  set 1 to force failsafe mode at start\n"},
    {"-a", {"--Antialias", "--AppAALevel"}, Option::kNumber, &PlayerStartup::antialiasLevel, "0-3",
     "  set antialias level\n"
     "  \t- set 0 to use user settings for antialias (default)\n"
     "  \t- set 1 for antialias to None\n"
     "  \t- set 2 for antialias to 2x\n"
     "  \t- set 3 for antialias to 4x\n"},
    {"-s", {"--Shadows", "--AppShadowLevel"}, Option::kNumber, &PlayerStartup::shadowLevel, "0-1",
     "  set the use of shadows\n"
     "  \t- set 0 to use user settings for shadows (default)\n"
     "  \t- set 1 not to use shadows\n"},
    {"-p", {"--post-render-effects", "--AppPostRELevel"}, Option::kNumber, &PlayerStartup::postRenderLevel, "0-1",
     "  set the use of post render effects\n"
     "  \t- set 0 to use user settings for post render effects (default)\n"
     "  \t- set 1 not to use post render effects\n"},
    {"-r", {"--Reflections", "--AppReflectLevel"}, Option::kNumber, &PlayerStartup::reflectionLevel, "0-1",
     "  set the use of reflections\n"
     "  \t- set 0 to use user settings for reflections (default)\n"
     "  \t- set 1 not to use reflections\n"},
    {"-g", {"--SoftwareFullPath"}, Option::kNumber, &PlayerStartup::softwareFullPath, "0-1",
     "  set the rendering path on a software renderer (such as Mesa's llvmpipe)\n"
     "  \t- set 0 for the reduced path: no shadows nor effects (default)\n"
     "  \t- set 1 for the full path: shadows and effects, drawn more slowly\n"},
    {"-o", {"--Options"}, Option::kOptionsPanel, nullptr, nullptr, "  open the options panel instead of the game\n"},
    {nullptr, {"--About"}, Option::kAboutBox, nullptr, nullptr, "  open the About box instead of the game\n"},
    {"-?", {"--help"}, Option::kHelp, nullptr, nullptr, "  print this text and exit\n"},
};

const Option* FindOption(const std::string& name) {
    const bool isLong = name.compare(0, 2, "--") == 0;
    for (const Option& option : kOptions) {
        if (!isLong) {
            if (option.shortName && name == option.shortName) return &option;
            continue;
        }
        for (const char* longName : option.longNames)
            if (longName && strcasecmp(name.c_str(), longName) == 0) return &option;
    }
    return nullptr;
}

// One name of the usage text: "-w=NUM" or, for a flag, "-o".
void AppendUsageName(std::string& text, const char* name, const char* value) {
    if (!text.empty() && text.back() != '\n') text += ", ";
    text += name;
    if (value) {
        text += '=';
        text += value;
    }
}

bool IsHelp(const char* arg) { return std::strcmp(arg, "-?") == 0 || std::strcmp(arg, "--help") == 0; }

void ApplyGeometryLine(const std::string& line, PlayerStartup& s) {
    if (line.empty() || line[0] == '[') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "Fullscreen") {
        s.fullScreen = value == "1";
        return;
    }
    int32_t* target = key == "WindowResWidth"    ? &s.width
                      : key == "WindowResHeight" ? &s.height
                      : key == "ResWidth"        ? &s.fullWidth
                      : key == "ResHeight"       ? &s.fullHeight
                                                 : nullptr;
    if (!target) return;
    const int32_t n = ReadDecimal(value.c_str());
    if (n > 0) *target = n;
}

}  // namespace

int32_t ReadDecimal(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long long n = std::strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return int32_t(n);
}

bool ReadNumber(const char* text, int32_t& value) {
    if (!text) return false;
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    for (const char* d = p; *d; ++d)
        if (*d < '0' || *d > '9') return false;
    errno = 0;
    const long long n = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || n > INT32_MAX || n < INT32_MIN) return false;
    value = int32_t(n);
    return true;
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, PlayerStartup& s, std::string* error) {
    if (argc < 2 || !argv || !argv[1] || std::strstr(argv[1], "-psn_")) return ParseOutcome::kRun;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && IsHelp(argv[i])) return ParseOutcome::kUsage;
    const auto fail = [error](const std::string& message) {
        if (error) *error = message;
        return ParseOutcome::kError;
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (s.hasPack) return fail("more than one game pack: '" + s.pack + "' and '" + arg + "'");
            s.hasPack = true;
            s.pack = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = FindOption(name);
        if (!option) return fail("unknown option '" + name + "'");
        if (option->kind == Option::kHelp) return ParseOutcome::kUsage;
        if (option->kind == Option::kOptionsPanel || option->kind == Option::kAboutBox) {
            if (equals != std::string::npos) return fail("option '" + name + "' takes no value");
            s.mode = option->kind == Option::kOptionsPanel ? PlayerStartup::kOptionsPanel : PlayerStartup::kAboutBox;
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else {
            if (i + 1 >= argc || !argv[i + 1]) return fail("option '" + name + "' needs a value");
            value = argv[++i];
            // "--config =URL", as the usage text's example writes it.
            if (!value.empty() && value[0] == '=') value.erase(0, 1);
        }
        if (option->kind == Option::kText) {
            if (value.empty()) return fail("option '" + name + "' needs a value");
            s.hasConfig = true;
            s.config = value;
            continue;
        }
        int32_t number = 0;
        if (!ReadNumber(value.c_str(), number))
            return fail("option '" + name + "' needs a whole number, not '" + value + "'");
        if (option->number)
            s.*(option->number) = number;
        else
            s.fullScreen = number > 0;
        if (option->number == &PlayerStartup::width || option->number == &PlayerStartup::height)
            s.windowSizeNamed = true;
    }
    return ParseOutcome::kRun;
}

std::string UsageHint() { return std::string("Try '") + kProgramName + " --help' for the options."; }

std::string UsageText() {
    std::string text = std::string("\nUlmix Standalone Engine 1.8.0.0\nTarvex desktop player for Linux\n\nUsage : ") +
                       kProgramName + " [OPTIONS] [QVKfile]\n\n";
    for (const Option& option : kOptions) {
        text += '\n';
        if (option.shortName) AppendUsageName(text, option.shortName, option.value);
        for (const char* longName : option.longNames)
            if (longName) AppendUsageName(text, longName, option.value);
        text += '\n';
        text += option.help;
    }
    text += std::string("\nNote: if QVKfile is not specified, Ulmix Engine will launch the first .qvk file found "
                        "different from ") +
            kLoadingPackName + " .\n";
    text += std::string("\nExample: ") + kProgramName + " -w=800 -h=600 -f=0 Demo-1.0.qvk\n";
    text += std::string("\nExample: ") + kProgramName +
            " --config =http://www.example.com/start-environment.xml --width=800 --height=600 "
            "--fullscreen=0 Demo-2.0.qvk\n";
    return text;
}

std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const Option& option : kOptions) {
        if (option.shortName) names.push_back(option.shortName);
        for (const char* longName : option.longNames)
            if (longName) names.push_back(longName);
    }
    return names;
}

std::string WindowSizeWarning(const PlayerStartup& s) {
    if (!s.windowSizeNamed || (s.width > 0 && s.height > 0)) return std::string();
    return std::string(kProgramName) +
           ": a window size needs both -w and -h, each above 0; the window is half the screen's width and height";
}

void ReadGeometry(const char* data, size_t size, PlayerStartup& s) {
    if (!data) return;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '\n' && !line.empty()) {
            ApplyGeometryLine(line, s);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without its line feed is not read.
}

bool ReadGeometryFile(const std::string& path, PlayerStartup& s) {
    bool notRegular = false;
    const int fd = EngineCore::FileUtils::OpenRegularFile(path.c_str(), O_RDONLY, &notRegular);
    if (notRegular)  // a pipe would block the start for ever
        std::fprintf(stderr, "%s: settings file '%s' is not a regular file: ignored\n", kProgramName, path.c_str());
    FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.append(buffer, n);
        if (bytes.size() > kMaxFileSize) {
            std::fclose(f);
            EngineCore::Log::WarningF(0, "Configuration file %s is too large to be settings: window keys ignored",
                                      path.c_str());
            return true;
        }
    }
    std::fclose(f);
    ReadGeometry(bytes.data(), bytes.size(), s);
    return true;
}

}  // namespace Player
}  // namespace Tarvex
