#include "Player/Linux/PlayerStartup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace Player {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxFileSize = 4u << 20;

bool Is(const char* arg, const char* a, const char* b = nullptr, const char* c = nullptr) {
    return std::strcmp(arg, a) == 0 || (b && std::strcmp(arg, b) == 0) || (c && std::strcmp(arg, c) == 0);
}

// Applies one option and its value; unknown names (and "-o", "--about" before
// the end) do nothing, their value being swallowed all the same.
void ApplyPair(const char* name, const char* value, PlayerStartup& s) {
    if (Is(name, "-w", "--width"))
        s.width = ReadDecimal(value);
    else if (Is(name, "-h", "--height"))
        s.height = ReadDecimal(value);
    else if (Is(name, "-fw", "--fullwidth"))
        s.fullWidth = ReadDecimal(value);
    else if (Is(name, "-fh", "--fullheight"))
        s.fullHeight = ReadDecimal(value);
    else if (Is(name, "-f", "--fullscreen"))
        s.fullScreen = ReadDecimal(value) > 0;
    else if (Is(name, "-F", "--failsafe", "--forcefailsafe"))
        s.forceFailsafe = ReadDecimal(value);
    else if (Is(name, "-a", "--antialias", "--appaalevel"))
        s.antialiasLevel = ReadDecimal(value);
    else if (Is(name, "-s", "--shadows", "--appshadowlevel"))
        s.shadowLevel = ReadDecimal(value);
    else if (Is(name, "-p", "--post-render-effects", "--apppostrelevel"))
        s.postRenderLevel = ReadDecimal(value);
    else if (Is(name, "-r", "--reflections", "--appreflectlevel"))
        s.reflectionLevel = ReadDecimal(value);
    else if (Is(name, "-c", "--config", "--server")) {
        s.hasConfig = true;
        s.config = value;
    }
}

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

bool ParseCommandLine(int argc, const char* const* argv, PlayerStartup& s) {
    if (argc < 2 || !argv || !argv[1] || std::strstr(argv[1], "-psn_")) return true;
    for (int i = 1; i < argc; ++i)
        if (argv[i] && Is(argv[i], "-?", "--help")) return false;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i] ? argv[i] : "";
        if (i == argc - 1) {
            if (Is(arg, "-o", "--options"))
                s.mode = PlayerStartup::kOptionsPanel;
            else if (Is(arg, "--about"))
                s.mode = PlayerStartup::kAboutBox;
            else {
                s.hasPack = true;
                s.pack = arg;
            }
            break;
        }
        ApplyPair(arg, argv[i + 1] ? argv[i + 1] : "", s);
        i += 2;
    }
    return true;
}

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
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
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
