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
// names (any case), and what it sets.
struct Option {
    const char* shortName;
    const char* longNames[3];
    enum Kind { kNumber, kText, kOptionsPanel, kAboutBox } kind;
    int32_t PlayerStartup::*number;
};

const Option kOptions[] = {
    {"-w", {"--width"}, Option::kNumber, &PlayerStartup::width},
    {"-h", {"--height"}, Option::kNumber, &PlayerStartup::height},
    {"-fw", {"--fullwidth"}, Option::kNumber, &PlayerStartup::fullWidth},
    {"-fh", {"--fullheight"}, Option::kNumber, &PlayerStartup::fullHeight},
    {"-f", {"--fullscreen"}, Option::kNumber, nullptr},
    {"-F", {"--failsafe", "--forcefailsafe"}, Option::kNumber, &PlayerStartup::forceFailsafe},
    {"-a", {"--antialias", "--appaalevel"}, Option::kNumber, &PlayerStartup::antialiasLevel},
    {"-s", {"--shadows", "--appshadowlevel"}, Option::kNumber, &PlayerStartup::shadowLevel},
    {"-p", {"--post-render-effects", "--apppostrelevel"}, Option::kNumber, &PlayerStartup::postRenderLevel},
    {"-r", {"--reflections", "--appreflectlevel"}, Option::kNumber, &PlayerStartup::reflectionLevel},
    {"-c", {"--config", "--server"}, Option::kText, nullptr},
    {"-o", {"--options"}, Option::kOptionsPanel, nullptr},
    {nullptr, {"--about"}, Option::kAboutBox, nullptr},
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
    }
    return ParseOutcome::kRun;
}

std::string UsageHint() { return std::string("Try '") + kProgramName + " --help' for the options."; }

std::string UsageText() {
    static const char* const kLines[] = {
        "",
        "Ulmix Standalone Engine 1.8.0.0",
        "Tarvex desktop player for Linux",
        "",
        "Usage : %s [OPTIONS] [QVKfile]",
        "",
        "",
        "-c=PATH/URL, --Server=PATH/URL",
        "  set the path or the url to retrieve the start environnement xml.",
        "",
        "-w=NUM, --Width=NUM",
        "  set the width of window engine",
        "",
        "-h=NUM, --Height=NUM",
        "  set the height of window engine",
        "",
        "-f=0-1, --Fullscreen=0-1",
        "  set 0 to force windowed mode at start",
        "  set 1 to force fullscreen mode at start (default)",
        "",
        "-F=0-1, --ForceFailsafe=0-1",
        "  set 0 to start the application normally (default)",
        "  set 1 to force failsafe mode at start",
        "",
        "-a=0-3, --AppAALevel=0-3",
        "  set antialias level",
        "  \t- set 0 to use user settings for antialias (default)",
        "  \t- set 1 for antialias to None",
        "  \t- set 2 for antialias to 2x",
        "  \t- set 3 for antialias to 4x",
        "",
        "-s=0-1, --AppShadowLevel=0-1",
        "  set the use of shadows",
        "  \t- set 0 to use user settings for shadows (default)",
        "  \t- set 1 not to use shadows",
        "",
        "-p=0-1, --AppPostRELevel=0-1",
        "  set the use of post render effects",
        "  \t- set 0 to use user settings for post render effects (default)",
        "  \t- set 1 not to use post render effects",
        "",
        "-r=0-1, --AppReflectLevel=0-1",
        "  set the use of reflections",
        "  \t- set 0 to use user settings for reflections (default)",
        "  \t- set 1 not to use reflections",
        "",
        "Note: if QVKfile is not specified, Ulmix Engine will launch the first .qvk file found different from %s .",
        "",
        "Example: %s -w=800 -h=600 -f=0 Demo-1.0.qvk",
        "",
        "Example: %s --config =http://www.example.com/start-environment.xml --width=800 --height=600 "
        "--fullscreen=0 Demo-2.0.qvk",
    };
    std::string text;
    for (const char* line : kLines) {
        const char* mark = std::strstr(line, "%s");
        if (mark) {
            const char* fill = std::strncmp(line, "Note:", 5) == 0 ? kLoadingPackName : kProgramName;
            text.append(line, size_t(mark - line));
            text += fill;
            text += mark + 2;
        } else {
            text += line;
        }
        text += '\n';
    }
    return text;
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
