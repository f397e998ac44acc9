#include "Player/Linux/SoundLibraryNoise.h"

#include <dlfcn.h>

#include <cstdlib>

namespace Tarvex {
namespace Player {

namespace {

// ALSA's error handler type, as its header declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* format,
                                  ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler handler);

void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void QuietSoundLibraries() {
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    if (level && level[0]) {
        if (std::atoi(level) > 0) return;
    } else {
        setenv("ALSOFT_LOGLEVEL", "0", 0);
    }
    // Kept loaded for the whole run: OpenAL opens this same library later, and
    // the handler lives in it.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    const auto setHandler = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (setHandler) setHandler(&DropAlsaMessage);
}

}  // namespace Player
}  // namespace Tarvex
