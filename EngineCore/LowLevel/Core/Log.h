// Log: the process-wide log of the engine.
//
// Every entry carries a category number (0..255) and a text. It goes first to the
// host callback of its level, then, when the host has given an open file, to that
// file as one time-stamped line, flushed at once:
//     "[MM/DD hh:mm:ss] ... text\n"   ("!!!" for warnings, "XXX" for errors)
// where MM is the month, 01 to 12.
//
// Safe from any thread: formatted variants format into a per-call 2048-byte stack
// buffer (longer texts are cut), each line is one fprintf, and the callbacks, the
// file and the clock are atomics set by the host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#if defined(__GNUC__)
#define TVX_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TVX_PRINTF_LIKE(fmt, args)
#endif

namespace Tarvex {
namespace EngineCore {

class Log {
public:
    using Callback = void (*)(int32_t category, const char* text);
    // Fills `out` with the local time to stamp a line with; false skips the line.
    using Clock = bool (*)(std::tm* out);

    // Engine categories; the client also logs under numbers nobody registers.
    enum Category : int32_t {
        kNone = 0,
        kDebug = 1,
        kRendering = 2,
        kLoadSave = 3,
        kImportExport = 4,
        kScripting = 5,
        kGame = 6,
        kSound = 7,
        kHUD = 8,
        kAnimation = 9,
        kLoading = 102,
        kSystemInfo = 110,
        kStartup = 113,
        kGraphicsDevice = 114,
        kNetworkConfig = 115,
        kNetwork = 116,
    };

    static constexpr int32_t kCategoryCount = 256;
    static constexpr size_t kFormatBufferSize = 2048;

    // Clears every category name, then names category 0 "None".
    static void Init();
    // Clears every category name; callbacks and file stay as the host left them.
    static void Shutdown();

    // Stores a name for an unnamed category; the first name wins. The name is not copied.
    static void RegisterCategory(int32_t category, const char* name);
    static void UnregisterCategory(int32_t category);
    static bool IsCategoryRegistered(int32_t category);
    static const char* GetCategoryName(int32_t category);

    static void Message(int32_t category, const char* text);
    static void Warning(int32_t category, const char* text);
    static void Error(int32_t category, const char* text);
    static void MessageF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);
    static void WarningF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);
    static void ErrorF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);
    // A warning for the file alone: the warning callback is not called. For
    // what the user can do nothing about (an extension the driver lacks): the
    // file keeps the line, the host's terminal stays clear of it.
    static void FileOnlyWarningF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);

    // The debug variants are exactly the plain ones.
    static void DebugMessage(int32_t category, const char* text) { Message(category, text); }
    static void DebugWarning(int32_t category, const char* text) { Warning(category, text); }
    static void DebugError(int32_t category, const char* text) { Error(category, text); }
    static void DebugMessageF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);
    static void DebugWarningF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);
    static void DebugErrorF(int32_t category, const char* format, ...) TVX_PRINTF_LIKE(2, 3);

    // The file lines are written to, or null. The log never opens or closes it.
    static void SetOutputFile(std::FILE* file);
    static void SetMessageCallback(Callback callback);
    static void SetWarningCallback(Callback callback);
    static void SetErrorCallback(Callback callback);
    // Stored for the host; no entry calls them.
    static void SetDebugMessageCallback(Callback callback);
    static void SetDebugWarningCallback(Callback callback);
    static void SetDebugErrorCallback(Callback callback);
    // Replaces the local-time clock (tests pin it); null restores the system clock.
    static void SetClock(Clock clock);

private:
    Log() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
