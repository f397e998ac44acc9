/*
 * Turns log calls into callback calls and file lines, and keeps a table of category names beside
 * them. The plain calls go straight to Write, while the formatted ones build their text in WriteV
 * first and then join the same path. All shared state is a set of file-level atomics, so no lock
 * is taken, and each entry loads the callback, file and clock afresh. The name table plays no part
 * in writing: an entry under an unregistered number is logged like any other.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include <atomic>
#include <cstdarg>

namespace Tarvex {
namespace EngineCore {

namespace {

// The values index aLevelCallbacks, aDebugCallbacks and kMarks, so all of them must keep this
// order and size.
enum Level { kLevelMessage = 0, kLevelWarning = 1, kLevelError = 2 };

std::atomic<const char*> aLogCategories[Log::kCategoryCount];
std::atomic<std::FILE*> pOutputFile{nullptr};
std::atomic<Log::Callback> aLevelCallbacks[3];
std::atomic<Log::Callback> aDebugCallbacks[3];
std::atomic<Log::Clock> pClock{nullptr};

bool SystemClock(std::tm* out) {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills the caller's struct, where localtime would share one static result between
    // threads.
    return localtime_r(&now, out) != nullptr;
}

// Guards the indexing of aLogCategories only; Write passes a number such as 300 on to the callback
// unchecked.
bool ValidCategory(int32_t category) {
    return category >= 0 && category < Log::kCategoryCount;
}

void Write(Level level, int32_t category, const char* text, bool callback = true) {
    if (!text) text = "";
    // The pointer is loaded once into a local, so a host setting null meanwhile cannot come
    // between the test and the call.
    if (Log::Callback cb = callback ? aLevelCallbacks[level].load(std::memory_order_acquire) : nullptr)
        cb(category, text);

    std::FILE* file = pOutputFile.load(std::memory_order_acquire);
    if (!file) return;
    std::tm t{};
    Log::Clock clock = pClock.load(std::memory_order_acquire);
    // A failed clock drops only the file line, as the callback has already run.
    if (!(clock ? clock(&t) : SystemClock(&t))) return;
    static const char* const kMarks[3] = {"...", "!!!", "XXX"};
    // tm_mon counts from 0, so March, stored as 2, prints as 03.
    std::fprintf(file, "[%.2d/%.2d %.2d:%.2d:%.2d] %s %s\n", t.tm_mon + 1, t.tm_mday, t.tm_hour,
                 t.tm_min, t.tm_sec, kMarks[level], text);
    std::fflush(file);
}

void WriteV(Level level, int32_t category, const char* format, va_list args, bool callback = true) {
    char buffer[Log::kFormatBufferSize];
    if (!format) format = "";
    // A text of 3000 characters is cut to 2047 plus the terminator; only a negative result, an
    // encoding error, empties it.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) buffer[0] = '\0';
    Write(level, category, buffer, callback);
}

}  // namespace

void Log::Init() {
    for (auto& name : aLogCategories) name.store(nullptr, std::memory_order_relaxed);
    aLogCategories[0].store("None", std::memory_order_release);
}

void Log::Shutdown() {
    for (auto& name : aLogCategories) name.store(nullptr, std::memory_order_relaxed);
}

void Log::RegisterCategory(int32_t category, const char* name) {
    if (!ValidCategory(category) || !name) return;
    const char* expected = nullptr;
    // The exchange succeeds only on a null slot, so changing a name takes UnregisterCategory
    // first; that holds for category 0 too once Init has named it.
    aLogCategories[category].compare_exchange_strong(expected, name, std::memory_order_acq_rel);
}

void Log::UnregisterCategory(int32_t category) {
    if (ValidCategory(category)) aLogCategories[category].store(nullptr, std::memory_order_release);
}

bool Log::IsCategoryRegistered(int32_t category) { return GetCategoryName(category) != nullptr; }

const char* Log::GetCategoryName(int32_t category) {
    return ValidCategory(category) ? aLogCategories[category].load(std::memory_order_acquire)
                                   : nullptr;
}

void Log::Message(int32_t category, const char* text) { Write(kLevelMessage, category, text); }
void Log::Warning(int32_t category, const char* text) { Write(kLevelWarning, category, text); }
void Log::Error(int32_t category, const char* text) { Write(kLevelError, category, text); }

// C varargs cannot be passed on as they are, so each variant opens its own va_list for WriteV.
#define TVX_LOG_FORMATTED(name, level)                          \
    void Log::name(int32_t category, const char* format, ...) { \
        va_list args;                                           \
        va_start(args, format);                                 \
        WriteV(level, category, format, args);                  \
        va_end(args);                                           \
    }
TVX_LOG_FORMATTED(MessageF, kLevelMessage)
TVX_LOG_FORMATTED(WarningF, kLevelWarning)
TVX_LOG_FORMATTED(ErrorF, kLevelError)
TVX_LOG_FORMATTED(DebugMessageF, kLevelMessage)
TVX_LOG_FORMATTED(DebugWarningF, kLevelWarning)
TVX_LOG_FORMATTED(DebugErrorF, kLevelError)
#undef TVX_LOG_FORMATTED

void Log::FileOnlyWarningF(int32_t category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteV(kLevelWarning, category, format, args, false);
    va_end(args);
}

// An entry that has already loaded the old pointer still finishes on that file.
void Log::SetOutputFile(std::FILE* file) { pOutputFile.store(file, std::memory_order_release); }
void Log::SetMessageCallback(Callback cb) { aLevelCallbacks[kLevelMessage].store(cb); }
void Log::SetWarningCallback(Callback cb) { aLevelCallbacks[kLevelWarning].store(cb); }
void Log::SetErrorCallback(Callback cb) { aLevelCallbacks[kLevelError].store(cb); }
void Log::SetDebugMessageCallback(Callback cb) { aDebugCallbacks[kLevelMessage].store(cb); }
void Log::SetDebugWarningCallback(Callback cb) { aDebugCallbacks[kLevelWarning].store(cb); }
void Log::SetDebugErrorCallback(Callback cb) { aDebugCallbacks[kLevelError].store(cb); }
void Log::SetClock(Clock clock) { pClock.store(clock, std::memory_order_release); }

}  // namespace EngineCore
}  // namespace Tarvex
