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
#include "EngineCore/LowLevel/Core/PrintableText.h"

namespace Tarvex {
namespace Player {

namespace {

// A settings file is a few lines; anything larger is not one.
constexpr size_t kMaxFileSize = 4u << 20;

// A pair of sizes taken only together: one given alone, or one out of its
// range, drops both, and the fallback applies.
struct SizePair {
    const char* subject;  // what the pair sets, in the warning
    const char* first;
    const char* second;
    const char* fallback;  // what is used instead, as the usage text and the warning say it
    bool PlayerStartup::*fellBack;  // set when the fallback is taken; may be null
};

// Both sides at 0 give the window half the screen; the full screen needs its
// flag, or the client would take the settings' mode.
const SizePair kWindowSize = {"a window size", "-w", "-h", "the window is half the screen's width and height",
                              nullptr};
const SizePair kFullScreenMode = {"a full-screen mode", "-fw", "-fh", "the full screen takes the desktop's size",
                                  &PlayerStartup::desktopFullScreen};

// Sizes have no upper bound here: a display or a window refuses what it cannot take.
constexpr int32_t kNoLimit = INT32_MAX;

// One option of the command line: its short name (compared exactly), its long
// names (any case; written as the usage text shows them), what it sets, and
// its entry in the usage text. A number has its range; out of it (or, for one
// of a pair, given alone) the option is warned about and its fallback taken:
// the pair's, or the option's default (`fallbackValue`, told by `fallback`).
// The usage text is made from this table, so it lists every option the
// parser takes and each number's range and fallback in the warning's words.
struct Option {
    const char* shortName;
    const char* longNames[3];
    enum Kind { kNumber, kText, kOptionsPanel, kAboutBox, kHelp } kind;
    int32_t PlayerStartup::*number;  // null for -f, which sets fullScreen
    const char* help;                // the usage lines under the names, each ended by a line feed
    const char* value = nullptr;     // after "=" in the usage text for text; numbers show their range
    int32_t low = 0, high = 0;       // a number's range
    const SizePair* pair = nullptr;
    int32_t fallbackValue = 0;
    const char* fallback = nullptr;
};

const Option kOptions[] = {
    {"-c", {"--Config", "--Server"}, Option::kText, nullptr,
     "  set the path or the url to retrieve the start environnement xml.\n", "PATH/URL"},
    {"-w", {"--Width"}, Option::kNumber, &PlayerStartup::width, "  set the width of window engine\n", nullptr, 1,
     kNoLimit, &kWindowSize},
    {"-h", {"--Height"}, Option::kNumber, &PlayerStartup::height, "  set the height of window engine\n", nullptr, 1,
     kNoLimit, &kWindowSize},
    {"-fw", {"--FullWidth"}, Option::kNumber, &PlayerStartup::fullWidth,
     "  set the width of the fullscreen display mode\n", nullptr, 1, kNoLimit, &kFullScreenMode},
    {"-fh", {"--FullHeight"}, Option::kNumber, &PlayerStartup::fullHeight,
     "  set the height of the fullscreen display mode\n", nullptr, 1, kNoLimit, &kFullScreenMode},
    {"-f", {"--Fullscreen"}, Option::kNumber, nullptr,
     "  set 0 to force windowed mode at start\n"
     "  set 1 to force fullscreen mode at start (default)\n",
     nullptr, 0, 1, nullptr, 1, "the game starts in full screen"},
    {"-F", {"--Failsafe", "--ForceFailsafe"}, Option::kNumber, &PlayerStartup::forceFailsafe,
     "  set 0 to start the application normally (default)\n"
     "  set 1 to force failsafe mode at start\n",
     nullptr, 0, 1, nullptr, 0, "the application starts normally"},
    {"-a", {"--Antialias", "--AppAALevel"}, Option::kNumber, &PlayerStartup::antialiasLevel,
     "  set antialias level\n"
     "  \t- set 0 to use user settings for antialias (default)\n"
     "  \t- set 1 for antialias to None\n"
     "  \t- set 2 for antialias to 2x\n"
     "  \t- set 3 for antialias to 4x\n",
     nullptr, 0, 3, nullptr, 0, "antialias follows the user settings"},
    {"-s", {"--Shadows", "--AppShadowLevel"}, Option::kNumber, &PlayerStartup::shadowLevel,
     "  set the use of shadows\n"
     "  \t- set 0 to use user settings for shadows (default)\n"
     "  \t- set 1 not to use shadows\n",
     nullptr, 0, 1, nullptr, 0, "shadows follow the user settings"},
    {"-p", {"--post-render-effects", "--AppPostRELevel"}, Option::kNumber, &PlayerStartup::postRenderLevel,
     "  set the use of post render effects\n"
     "  \t- set 0 to use user settings for post render effects (default)\n"
     "  \t- set 1 not to use post render effects\n",
     nullptr, 0, 1, nullptr, 0, "post render effects follow the user settings"},
    {"-r", {"--Reflections", "--AppReflectLevel"}, Option::kNumber, &PlayerStartup::reflectionLevel,
     "  set the use of reflections\n"
     "  \t- set 0 to use user settings for reflections (default)\n"
     "  \t- set 1 not to use reflections\n",
     nullptr, 0, 1, nullptr, 0, "reflections follow the user settings"},
    {"-g", {"--SoftwareFullPath"}, Option::kNumber, &PlayerStartup::softwareFullPath,
     "  set the rendering path on a software renderer (such as Mesa's llvmpipe)\n"
     "  \t- set 0 for the reduced path: no shadows nor effects (default)\n"
     "  \t- set 1 for the full path: shadows and effects, drawn more slowly\n",
     nullptr, 0, 1, nullptr, 0, "a software renderer takes the reduced path"},
    {"-o", {"--Options"}, Option::kOptionsPanel, nullptr, "  open the options panel instead of the game\n"},
    {nullptr, {"--About"}, Option::kAboutBox, nullptr, "  open the About box instead of the game\n"},
    {"-?", {"--help"}, Option::kHelp, nullptr, "  print this text and exit\n"},
};

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

bool InRange(const Option& option, int32_t value) { return value >= option.low && value <= option.high; }

// "above 0", "from 0 to 3": a number's range as the usage text and the warnings say it.
std::string RangeText(const Option& option) {
    if (option.high == kNoLimit) return "above " + std::to_string(int64_t(option.low) - 1);
    return "from " + std::to_string(option.low) + " to " + std::to_string(option.high);
}

// A number's value in the usage text: "NUM", or its range ("0-3").
std::string UsageValue(const Option& option) {
    if (option.high == kNoLimit) return "NUM";
    return std::to_string(option.low) + "-" + std::to_string(option.high);
}

// What a number needs: "both -w and -h" for a pair, "a value" for the others.
std::string Needed(const Option& option) {
    if (option.pair) return std::string("both ") + option.pair->first + " and " + option.pair->second;
    return "a value";
}
const char* Fallback(const Option& option) { return option.pair ? option.pair->fallback : option.fallback; }

// The usage text's line of a number: "  both -w and -h are needed, each above
// 0; otherwise the window is half the screen's width and height", "  a value
// from 0 to 3 is needed; otherwise antialias follows the user settings".
std::string UsageRangeLine(const Option& option) {
    const std::string need = option.pair ? Needed(option) + " are needed, each " + RangeText(option)
                                         : Needed(option) + " " + RangeText(option) + " is needed";
    return "  " + need + "; otherwise " + Fallback(option) + "\n";
}

// The warning for a number out of its range or one of a pair given alone, in
// the usage text's words: "TVQEngine: a window size needs both -w and -h, each
// above 0; the window is half the screen's width and height", "TVQEngine: -a
// needs a value from 0 to 3; antialias follows the user settings".
std::string RangeWarning(const Option& option) {
    const std::string subject = option.pair ? option.pair->subject : option.shortName;
    return std::string(kProgramName) + ": " + subject + " needs " + Needed(option) + (option.pair ? ", each " : " ") +
           RangeText(option) + "; " + Fallback(option);
}

void SetNumber(const Option& option, PlayerStartup& s, int32_t value) {
    if (option.number)
        s.*(option.number) = value;
    else
        s.fullScreen = value > 0;
}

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

// A name or value from the command line or the disk, as the player prints it.
std::string Printable(const std::string& text) { return EngineCore::PrintableText::Escape(text); }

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

// The last value of each number the command line gave, against its range: a
// value out of it, or one of a pair given alone, takes the fallback with one
// warning (one for a pair). A pair's fallback is both sides at 0, which the
// window and the full screen read as "not given".
void CheckRanges(const bool* named, const int32_t* given, PlayerStartup& s) {
    for (size_t i = 0; i < kOptionCount; ++i) {
        const Option& option = kOptions[i];
        if (option.kind != Option::kNumber) continue;
        if (!option.pair) {
            if (named[i] && !InRange(option, given[i])) {
                s.warnings.push_back(RangeWarning(option));
                SetNumber(option, s, option.fallbackValue);
            }
            continue;
        }
        // A pair is checked once, at its first option.
        if (std::strcmp(option.shortName, option.pair->first) != 0) continue;
        const size_t j = size_t(FindOption(option.pair->second) - kOptions);
        const Option& second = kOptions[j];
        if (!named[i] && !named[j]) continue;
        if (named[i] && named[j] && InRange(option, given[i]) && InRange(second, given[j])) continue;
        s.warnings.push_back(RangeWarning(option));
        SetNumber(option, s, 0);
        SetNumber(second, s, 0);
        if (option.pair->fellBack) s.*(option.pair->fellBack) = true;
    }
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
    // The numbers the command line gave, by option, for the range check.
    bool named[kOptionCount] = {};
    int32_t given[kOptionCount] = {};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (s.hasPack)
                return fail("more than one game pack: '" + Printable(s.pack) + "' and '" + Printable(arg) + "'");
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
        if (!option) return fail("unknown option '" + Printable(name) + "'");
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
            return fail("option '" + name + "' needs a whole number, not '" + Printable(value) + "'");
        SetNumber(*option, s, number);
        const size_t index = size_t(option - kOptions);
        named[index] = true;
        given[index] = number;
    }
    CheckRanges(named, given, s);
    return ParseOutcome::kRun;
}

std::string UsageHint() { return std::string("Try '") + kProgramName + " --help' for the options."; }

std::string UsageText() {
    std::string text = std::string("\nUlmix Standalone Engine 1.8.0.0\nTarvex desktop player for Linux\n\nUsage : ") +
                       kProgramName + " [OPTIONS] [QVKfile]\n\n";
    for (const Option& option : kOptions) {
        text += '\n';
        const std::string value = UsageValue(option);
        const char* shown = option.kind == Option::kNumber ? value.c_str() : option.value;
        if (option.shortName) AppendUsageName(text, option.shortName, shown);
        for (const char* longName : option.longNames)
            if (longName) AppendUsageName(text, longName, shown);
        text += '\n';
        text += option.help;
        if (option.kind == Option::kNumber) text += UsageRangeLine(option);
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
        std::fprintf(stderr, "%s: settings file '%s' is not a regular file: ignored\n", kProgramName,
                     Printable(path).c_str());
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
                                      Printable(path).c_str());
            return true;
        }
    }
    std::fclose(f);
    ReadGeometry(bytes.data(), bytes.size(), s);
    return true;
}

}  // namespace Player
}  // namespace Tarvex
