// SystemUtils: questions about the user and the machine: home, documents and
// pictures folders, the system language as an engine language number, the
// system's version and name, the computer's name, processor count and a stable
// machine identifier.
//
// On Linux: the home folder is HOME, else the password entry's; the language
// comes from LC_ALL, then LC_MESSAGES, then LANG; the version from uname; the
// name from gethostname; the processor count from sysconf; the identifier from
// /etc/machine-id (then /var/lib/dbus/machine-id, then the host name), salted
// and hashed with MD5. There are no system bundles:
// MacOS_GetBundleVersion answers false with 0.0.0.
//
// Returned C texts are owned by the module (static text or process-wide caches
// that, once filled, never change); callers copy them and never free them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class SystemUtils {
public:
    // Size of the process-wide texts, terminator included.
    static constexpr size_t kTextSize = 255;

    // "HOME" (the password entry's folder when HOME is unset or empty), then the
    // same followed by "/Documents" or "/Pictures". False, with an empty path,
    // when neither gives a folder.
    static bool GetCurrentUserHomeDirectory(String& path);
    static bool GetCurrentUserDocumentsDirectory(String& path);
    static bool GetCurrentUserPicturesDirectory(String& path);
    // Where applications keep the user's data: XDG_DATA_HOME when it is an
    // absolute path, else the home folder followed by "/.local/share". No
    // trailing "/". False, with an empty path, when there is no home either.
    static bool GetCurrentUserDataDirectory(String& path);

    // The engine's language number of the user's language (0 when not recognised).
    static uint32_t GetLanguage();
    // The language number of a locale name such as "fr_FR.UTF-8", "de" or "FR"
    // (its language code compared without case); 0 for null, "C" or unknown codes.
    static uint32_t GetLanguageFromLocale(const char* locale);

    // The kernel's release numbers; false when the system does not answer.
    static bool GetVersion(uint32_t& major, uint32_t& minor, uint32_t& revision);
    static const char* GetVersionString() { return "Linux"; }
    // Always the empty text: there is no model to report.
    static const char* GetDeviceModel();
    // The computer's name (at most 254 bytes); empty when the system gives none.
    static const char* GetDeviceName();
    static uint32_t GetDeviceProcessorCount();
    // 32 lowercase hexadecimal digits, the same for every call and every process
    // on this machine; empty when no source answers (asked again next time).
    static const char* GetDeviceUniqueIdentifier();
    // No bundles on this system: sets 0.0.0 and answers false.
    static bool MacOS_GetBundleVersion(const char* bundleIdentifier, uint32_t& major,
                                       uint32_t& minor, uint32_t& revision);

    // The serial text of raw identifier data: the second zero-separated field
    // followed by the first, each cut to 63 bytes. Writes at most `room` - 1 bytes
    // and a terminator; returns the text's length.
    static size_t SerialText(const uint8_t* data, size_t size, char* out, size_t room);
    // The identifier of a serial text: MD5 of the salt and the text, in hex.
    static void HashSerialText(const char* serial, size_t length, char out[33]);

private:
    SystemUtils() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
