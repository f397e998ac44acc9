// The "system" package: the machine (operating system, language, device,
// screen, graphics processor), the local date and time, location and heading,
// the user's folders, the names in a folder, and the host's requests (opening
// an address, installing and launching packs).
//
// Folder listings take paths from scripts, and a downloaded game could send
// the names it finds away: a folder is listed only when its resolved path lies
// inside the kernel's work folder or the home's Documents or Pictures folder.
#include "EngineCore/HighLevel/ScriptAPI/AIScriptAPI_System.h"

#include <climits>
#include <cstdlib>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/HighLevel/ScriptAPI/ScriptAPIHelpers.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/SystemUtils.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice.h"
#include "EngineCore/LowLevel/Input/LocationManager.h"

namespace Tarvex {
namespace EngineCore {

namespace {

using H = ScriptAPIHelpers;

// The same number as kOSTypeLinux in the constants table below, which scripts compare it with; the
// two must change together.
constexpr double kSystemOSTypeLinux = 4.0;

// The default clock. time() reports failure as -1, which is turned into false here so that callers
// never convert it as a date.
bool SystemClockNow(time_t& now) {
    now = time(nullptr);
    return now != time_t(-1);
}

// Every time row reads the clock through this pointer, so SetClock can put another source of time
// in its place. It is never null: SetClock turns null back into the default.
AIScriptAPI_System::Clock pSystemClock = &SystemClockNow;

// The last conversion, kept for the second it names: scripts read the time
// many times a second and the zone conversion is most of a call. The zone's
// names and offsets (which tzset updates) belong to the key, so a zone change
// within that second is converted afresh.
struct SystemLocalTimeCache {
    // Needed because instant 0 is a valid time: without the flag, an unused cache could pass for a
    // conversion of that second.
    bool bValid = false;
    time_t iInstant = 0;
    // The two zone names are compared by address only and never read through, so it does not
    // matter here how long the texts they point to live.
    const char* pStandardName = nullptr;
    const char* pDaylightName = nullptr;
    long iZoneOffset = 0;
    int iDaylight = 0;
    struct tm oLocal = {};

    // A hit needs the same whole second and the same four zone values. A script that asks for
    // year, month and day within one second converts once and is served twice from the cache.
    bool Holds(time_t instant) const {
        return bValid && instant == iInstant && tzname[0] == pStandardName && tzname[1] == pDaylightName &&
               timezone == iZoneOffset && daylight == iDaylight;
    }
    // Call it only after a conversion that succeeded. The zone values are read at this point,
    // after localtime_r, so they include whatever zone data the conversion itself may have loaded.
    void Keep(time_t instant, const struct tm& local) {
        bValid = true;
        iInstant = instant;
        pStandardName = tzname[0];
        pDaylightName = tzname[1];
        iZoneOffset = timezone;
        iDaylight = daylight;
        oLocal = local;
    }
};

// Shared by all the time rows and guarded by no lock, so those rows must run on one thread. Each
// new second overwrites it in place, which changes the fields behind pointers handed out earlier.
SystemLocalTimeCache oSystemLocalTimeCache;

// The local date and time now, as the cache keeps it (valid until the next
// call); null when the clock or the conversion fails. Read in place: the rows
// want one or three of its fields, not a copy of all of them.
const struct tm* SystemLocalTime() {
    time_t now = 0;
    // A failed clock returns before the cache is touched, so the last good conversion stays usable
    // for its own second.
    if (!pSystemClock(now)) return nullptr;
    SystemLocalTimeCache& cache = oSystemLocalTimeCache;
    if (cache.Holds(now)) return &cache.oLocal;
    // Converted into a local first: if localtime_r fails, the cache still holds a matching pair of
    // key and fields.
    struct tm local = {};
    if (!localtime_r(&now, &local)) return nullptr;
    cache.Keep(now, local);
    return &cache.oLocal;
}

// Null when the kernel has no graphics device or has one of another type, since dynamic_cast gives
// null in both cases. Each caller tests for it before using the device.
GFXDevice* SystemDevice() { return dynamic_cast<GFXDevice*>(Kernel::GetInstance()->GetGraphicsDevice()); }

int system_getOSType(lua_State* L) { return H::PushNumber(L, kSystemOSTypeLinux); }

// Gives three results, and the return value is their count, as Lua expects of a C function: 1 + 1
// for the first two pushes plus what the last push returns.
int system_getOSVersion(lua_State* L) {
    uint32_t major = 0, minor = 0, bugfix = 0;
    // On failure all three are set back to 0, so a call that filled only some of them cannot give
    // a mixed version.
    if (!SystemUtils::GetVersion(major, minor, bugfix)) major = minor = bugfix = 0;
    H::PushNumber(L, major);
    H::PushNumber(L, minor);
    return 1 + 1 + H::PushNumber(L, bugfix);
}

int system_getOSVersionString(lua_State* L) { return H::PushText(L, SystemUtils::GetVersionString()); }

int system_getOSLanguage(lua_State* L) { return H::PushNumber(L, SystemUtils::GetLanguage()); }

int system_getGPUModelDescription(lua_State* L) {
    // The capabilities are read only from an initialized device; without one the script gets an
    // empty text, not nil.
    const GFXDevice* device = SystemDevice();
    return H::PushText(L, device && device->IsInitialized() ? device->GetCaps().rendererName : "");
}

int system_getGPUDriverDescription(lua_State* L) {
    const GFXDevice* device = SystemDevice();
    return H::PushText(L, device && device->IsInitialized() ? device->GetCaps().versionString : "");
}

// Without a device the answer is false whatever was asked. The window's multisampling goes along
// because capability 7 depends on it and it is not part of the device's caps.
int system_getGPUCapability(lua_State* L) {
    const GFXDevice* device = SystemDevice();
    return H::PushBoolean(L, device && AIScriptAPI_System::HasGPUCapability(
                                           device->GetCaps(), device->IsMultisampledWindow(), H::ReadNumber(L, 1)));
}

int system_getDeviceUniqueIdentifier(lua_State* L) { return H::PushText(L, SystemUtils::GetDeviceUniqueIdentifier()); }
int system_getDeviceModel(lua_State* L) { return H::PushText(L, SystemUtils::GetDeviceModel()); }
int system_getDeviceName(lua_State* L) { return H::PushText(L, SystemUtils::GetDeviceName()); }

// SDL's offscreen driver reports a 0x0 mode: not a resolution.
bool SystemIsResolution(const GFXDevice::DisplayMode& mode) { return mode.width != 0 && mode.height != 0; }

// Counts only modes with a real size, the same selection that getSupportedScreenResolutionAt
// numbers, so valid indices there run from 0 to this count minus 1. With modes 1920x1080, 0x0 and
// 1280x720 the count is 2.
int system_getSupportedScreenResolutionCount(lua_State* L) {
    const GFXDevice* device = SystemDevice();
    uint32_t count = 0;
    if (device)
        for (uint32_t i = 0; i < device->aDisplayModes.GetCount(); ++i)
            count += SystemIsResolution(device->aDisplayModes[i]);
    return H::PushNumber(L, count);
}

int system_getSupportedScreenResolutionAt(lua_State* L) {
    const GFXDevice* device = SystemDevice();
    const double index = H::ReadNumber(L, 1);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    // 4294967296 is 2^32, the first value a uint32_t cannot hold; converting it or a negative
    // index would be undefined. A fraction is cut: 1.9 asks for index 1. Refusals give two nils,
    // keeping the number of results the same.
    if (!device || !(index >= 0.0 && index < 4294967296.0)) return H::PushNils(L, 2);
    const uint32_t wanted = uint32_t(index);
    uint32_t seen = 0;
    for (uint32_t i = 0; i < device->aDisplayModes.GetCount(); ++i) {
        const GFXDevice::DisplayMode& mode = device->aDisplayModes[i];
        // The order of the two tests matters: seen goes up only for modes with a real size, so 0x0
        // entries take no index. With 1920x1080, 0x0, 1280x720 and wanted 1, the first mode raises
        // seen to 1, the second leaves it alone, and the third matches and is pushed.
        if (!SystemIsResolution(mode) || seen++ != wanted) continue;
        H::PushNumber(L, mode.width);
        return 1 + H::PushNumber(L, mode.height);
    }
    // Reached when the index is at or past the count of real modes.
    return H::PushNils(L, 2);
}

int system_getCurrentScreenResolution(lua_State* L) {
    const GFXDevice* device = SystemDevice();
    GFXDevice::DisplayMode mode;
    // The tests run left to right: mode is filled by DetectCurrentDisplayMode and is looked at
    // only if that succeeded. Each failure gives two nils, as in getSupportedScreenResolutionAt.
    if (!device || !device->DetectCurrentDisplayMode(mode) || !SystemIsResolution(mode)) return H::PushNils(L, 2);
    H::PushNumber(L, mode.width);
    return 1 + H::PushNumber(L, mode.height);
}

int system_getClientType(lua_State* L) {
    const Kernel* kernel = Kernel::GetInstance();
    // The editor is tested first, so it answers 2 even when the kernel is also embedded. The
    // numbers 2, 1 and 0 are the kClientType constants below.
    if (kernel->GetMode() == Kernel::kModeEditor) return H::PushNumber(L, 2.0);
    return H::PushNumber(L, kernel->GetEmbedded() ? 1.0 : 0.0);
}

int system_getYear(lua_State* L) {
    const struct tm* t = SystemLocalTime();
    // tm_year counts from 1900, so 124 becomes 2024. A result of 0 means that the time could not
    // be read.
    return H::PushNumber(L, t ? 1900.0 + t->tm_year : 0.0);
}

int system_getMonth(lua_State* L) {
    const struct tm* t = SystemLocalTime();
    // Months count from 0: January is 0 and December is 11. A failed clock gives 0 as well.
    return H::PushNumber(L, t ? t->tm_mon : 0);
}

int system_getDayOfMonth(lua_State* L) {
    const struct tm* t = SystemLocalTime();
    // Days count from 1 to 31, unlike the months, so 0 appears only when the time could not be
    // read.
    return H::PushNumber(L, t ? t->tm_mday : 0);
}

int system_getDayOfWeek(lua_State* L) {
    const struct tm* t = SystemLocalTime();
    // Days count from Sunday as 0 to Saturday as 6; a failed clock gives 0 as well.
    return H::PushNumber(L, t ? t->tm_wday : 0);
}

int system_getTimeOfDay(lua_State* L) {
    const struct tm* t = SystemLocalTime();
    if (!t) return H::PushNumber(L, 0.0);
    // Seconds on the local wall clock since 00:00:00: 13:30:05 gives 46800 + 1800 + 5 = 48605.
    // Values of this size are whole numbers that a float holds exactly.
    return H::PushNumber(L, float(t->tm_hour * 3600 + t->tm_min * 60 + t->tm_sec));
}

int system_areLocationUpdatesSupported(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    // A missing location manager reads as "not supported"; the location and heading rows that
    // follow handle null in the same way.
    return H::PushBoolean(L, manager && manager->IsLocationSupported());
}

int system_areLocationUpdatesEnabled(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushBoolean(L, manager && manager->IsLocationEnabled());
}

// Passes the wanted state on, true to enable and false to disable, and returns what the manager
// answers. Without a manager nothing happens and the result is false.
int system_enableLocationUpdates(lua_State* L) {
    LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushBoolean(L, manager && manager->EnableLocation(H::ReadBoolean(L, 1)));
}

int system_getLastKnownLocation(lua_State* L) {
    // The zeros are what the script gets when there is no manager, so 0, 0, 0 does not prove that
    // a position was measured.
    float latitude = 0.0f, longitude = 0.0f, altitude = 0.0f;
    if (const LocationManager* manager = LocationManager::GetKernelManager())
        manager->GetLocation(latitude, longitude, altitude);
    return H::PushVector(L, latitude, longitude, altitude);
}

int system_areHeadingUpdatesSupported(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushBoolean(L, manager && manager->IsHeadingSupported());
}

int system_areHeadingUpdatesEnabled(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushBoolean(L, manager && manager->IsHeadingEnabled());
}

int system_enableHeadingUpdates(lua_State* L) {
    LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushBoolean(L, manager && manager->EnableHeading(H::ReadBoolean(L, 1)));
}

int system_getLastKnownHeading(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    // Without a manager the heading is -1, a value outside the range of compass degrees;
    // getLastKnownTrueHeading does the same.
    return H::PushNumber(L, manager ? manager->GetHeading() : -1.0f);
}

int system_getLastKnownTrueHeading(lua_State* L) {
    const LocationManager* manager = LocationManager::GetKernelManager();
    return H::PushNumber(L, manager ? manager->GetTrueHeading() : -1.0f);
}

int system_openURL(lua_State* L) {
    // Both texts go to the kernel as given and the script gets no result, so it cannot tell
    // whether the address was opened.
    Kernel::GetInstance()->OpenURL(String(H::ReadText(L, 1)), String(H::ReadText(L, 2)));
    return 0;
}

// The home folders with every backslash turned into "/" ("" when unknown).
int SystemPushFolder(lua_State* L, bool (*folder)(String&)) {
    String path;
    if (!folder(path)) return H::PushEmptyText(L);
    // The slashes are changed in a copy of the path, taken by its length.
    std::string text(path.GetBuffer(), path.GetCharCount());
    for (char& c : text)
        if (c == '\\') c = '/';
    return H::PushText(L, text.c_str());
}

// The three folder rows differ only in the SystemUtils function they hand to SystemPushFolder;
// each returns false when its folder is unknown, which the script sees as an empty text.
int system_getHomeDirectory(lua_State* L) { return SystemPushFolder(L, &SystemUtils::GetCurrentUserHomeDirectory); }
int system_getDocumentsDirectory(lua_State* L) {
    return SystemPushFolder(L, &SystemUtils::GetCurrentUserDocumentsDirectory);
}
int system_getPicturesDirectory(lua_State* L) {
    return SystemPushFolder(L, &SystemUtils::GetCurrentUserPicturesDirectory);
}

// True when `resolved` (a realpath) is `root`'s real path or lies below it.
bool SystemIsBelow(const std::string& resolved, const String& root) {
    // A root that is unknown, and so left empty, allows nothing.
    if (root.GetCharCount() == 0) return false;
    char real[PATH_MAX];
    // The root is resolved as well, because `resolved` has no symbolic links left: a root reached
    // through a link would otherwise never match. A root that does not exist allows nothing.
    if (!realpath(root.GetBuffer(), real)) return false;
    const std::string base(real);
    if (resolved == base) return true;
    // The closing "/" makes the match end at a whole folder name: with base /home/a/Documents, the
    // folder /home/a/Documents2 does not match. The base "/" already ends in one, and "//" would
    // match no resolved path.
    const std::string prefix = base == "/" ? base : base + "/";
    return resolved.compare(0, prefix.size(), prefix) == 0;
}

// The real path of `folder` when it may be listed: it exists and lies in the
// work folder or the home's Documents or Pictures folder; else "" and a warning
// naming the row (its __func__).
std::string SystemAllowedFolder(const char* row, const std::string& folder) {
    // Refuses an empty path, backslashes and control characters. That includes a zero byte, at
    // which c_str() would end the path early.
    bool clean = !folder.empty();
    // The cast is needed where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative there and count as control characters.
    for (char c : folder) clean = clean && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    char real[PATH_MAX];
    // realpath removes ".." and symbolic links before the comparison, so /work/../etc is judged as
    // /etc. It fails for a path that does not exist; such a path, like an unclean one, returns ""
    // without a warning.
    if (clean && realpath(folder.c_str(), real)) {
        const std::string resolved(real);
        String documents, pictures;
        // The results of these two calls are not tested: a folder that stays empty is turned down
        // by SystemIsBelow, and the other roots still count.
        SystemUtils::GetCurrentUserDocumentsDirectory(documents);
        SystemUtils::GetCurrentUserPicturesDirectory(pictures);
        if (SystemIsBelow(resolved, Kernel::GetInstance()->GetWorkPath()) || SystemIsBelow(resolved, documents) ||
            SystemIsBelow(resolved, pictures))
            return resolved;
        // Only a folder that exists but lies outside the roots gets here. The text shown is the
        // script's own spelling, not the resolved path, and holds no control characters because of
        // the check above.
        H::WarnF(row, "folder '%s' refused (outside the allowed folders)", folder.c_str());
    }
    return std::string();
}

// Adds the names in order and stops at the first one that fails. The result tells whether at least
// one name was added: if the second of three fails, i is 1 and the answer is still true. An empty
// list gives false.
bool SystemAppendNames(AIVariable::Table& table, const Array<String, kMemTagDefault>& names) {
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        if (!H::AppendString(table, names[i].GetBuffer(), names[i].GetCharCount())) return i > 0;
    return names.GetCount() > 0;
}

int system_findFiles(lua_State* L) {
    AIVariable::Table* table = H::ReadTable(L, 1);
    // Without a table there is nowhere to put the names, so the row ends before it touches the
    // file system.
    if (!table) return H::PushFalse(L);
    String path;
    path = H::ReadText(L, 2);
    path += "/";
    path += H::ReadText(L, 3);
    FileUtils::ConvertToValidFileName(path);
    const std::string text(path.GetBuffer(), path.GetCharCount());
    // Splitting at the last "/" leaves none in the filter, so the pattern cannot lead into a
    // folder other than the one checked. Folder names at the front of a filter end up in the
    // folder part and are checked with it.
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return H::PushFalse(L);
    // When the only "/" is the first character, the part before it is empty, which
    // SystemAllowedFolder refuses; the folder is then passed as "/" instead.
    const std::string filter = text.substr(slash + 1);
    // Only the folder part is a path: a "/" left in the filter names no folder.
    const std::string folder = SystemAllowedFolder(__func__, slash == 0 ? "/" : text.substr(0, slash));
    if (folder.empty()) return H::PushFalse(L);
    // Built from the resolved path that was checked, not from the script's text, so the listing
    // does not follow the original links or ".." again.
    String pattern((folder + "/" + filter).c_str());
    Array<String, kMemTagDefault> names;
    if (!FileUtils::FindFiles(pattern, names)) return H::PushFalse(L);
    // True only when at least one name reached the table; a listing that succeeds but finds
    // nothing gives false.
    return H::PushBoolean(L, SystemAppendNames(*table, names));
}

int system_findDirectories(lua_State* L) {
    AIVariable::Table* table = H::ReadTable(L, 1);
    if (!table) return H::PushFalse(L);
    String path;
    path = H::ReadText(L, 2);
    FileUtils::ConvertToValidFileName(path);
    // The whole argument is the folder here, with no filter to split off. The same check applies
    // as in findFiles, and __func__ makes the warning name this row.
    const std::string folder = SystemAllowedFolder(__func__, std::string(path.GetBuffer(), path.GetCharCount()));
    if (folder.empty()) return H::PushFalse(L);
    Array<String, kMemTagDefault> names;
    // Lists the resolved path that SystemAllowedFolder returned, as findFiles does.
    if (!FileUtils::FindDirectories(String(folder.c_str()), names)) return H::PushFalse(L);
    return H::PushBoolean(L, SystemAppendNames(*table, names));
}

// The host vets addresses and pack paths: they pass unchanged.
int system_install(lua_State* L) {
    Kernel::GetInstance()->Install(String(H::ReadText(L, 1)));
    return 0;
}

int system_isInstalled(lua_State* L) {
    return H::PushBoolean(L, Kernel::GetInstance()->IsInstalled(String(H::ReadText(L, 1))));
}

int system_getInstallationStatus(lua_State* L) {
    // The kernel's number is passed on unchanged, so its meaning is set there; no constants for it
    // stand in the table below.
    return H::PushNumber(L, Kernel::GetInstance()->GetInstallationStatus(String(H::ReadText(L, 1))));
}

int system_launch(lua_State* L) {
    return H::PushBoolean(L, Kernel::GetInstance()->Launch(String(H::ReadText(L, 1)), String(H::ReadText(L, 2))));
}

}  // namespace

// Null brings the default clock back. The cache needs no clearing: it is keyed by the instant, so
// a new clock that names another second is converted afresh.
void AIScriptAPI_System::SetClock(Clock clock) { pSystemClock = clock ? clock : &SystemClockNow; }

bool AIScriptAPI_System::HasGPUCapability(const GFXDevice::Caps& caps, bool multisampledWindow, double capability) {
    if (!(capability >= 0.0 && capability <= 10.0)) return false;
    // The screen filters need both features: framebuffer objects to draw the scene into and
    // fragment programs to process it.
    const bool filters = caps.framebufferObjects && caps.fragmentPrograms;
    switch (uint32_t(capability)) {
        case 0: return caps.hardwareRendering;
        case 1: return caps.vertexPrograms;
        case 2: return caps.fragmentPrograms;
        case 5: return caps.framebufferObjects;
        // Besides what the other filters need, depth blur requires a window without multisampling.
        case 7: return filters && !multisampledWindow;
        case 9: return caps.occlusionQueries;
        default: return filters;  // 3, 4, 6, 8, 10: the screen filters
    }
}

// Scripts find a function by the name in its row. getLanguage is a second name for getOSLanguage's
// function and the one row whose last value is 1. New rows go before the row of zeros, which
// GetFunctionsCount leaves out.
const ScriptAPIFunction AIScriptAPI_System::aTheFunctions[] = {
    {"getOSType", &system_getOSType, "kType", "", "", 0},
    {"getOSVersion", &system_getOSVersion, "nMajor, nMinor, nBugfix", "", "", 0},
    {"getOSVersionString", &system_getOSVersionString, "sVersion", "", "", 0},
    {"getOSLanguage", &system_getOSLanguage, "kLanguage", "", "", 0},
    {"getGPUModelDescription", &system_getGPUModelDescription, "sModelDescription", "", "", 0},
    {"getGPUDriverDescription", &system_getGPUDriverDescription, "sDriverDescription", "", "", 0},
    {"getGPUCapability", &system_getGPUCapability, "bSupport", "kCapability", "", 0},
    {"getDeviceUniqueIdentifier", &system_getDeviceUniqueIdentifier, "sIdentifier", "", "", 0},
    {"getDeviceModel", &system_getDeviceModel, "sModel", "", "", 0},
    {"getDeviceName", &system_getDeviceName, "sName", "", "", 0},
    {"getSupportedScreenResolutionCount", &system_getSupportedScreenResolutionCount, "nCount", "", "", 0},
    {"getSupportedScreenResolutionAt", &system_getSupportedScreenResolutionAt, "nWidth, nHeight", "nIndex", "", 0},
    {"getCurrentScreenResolution", &system_getCurrentScreenResolution, "nWidth, nHeight", "", "", 0},
    {"getClientType", &system_getClientType, "kType", "", "", 0},
    {"getYear", &system_getYear, "nYear", "", "", 0},
    {"getMonth", &system_getMonth, "nMonth", "", "", 0},
    {"getDayOfMonth", &system_getDayOfMonth, "nDayOfMonth", "", "", 0},
    {"getDayOfWeek", &system_getDayOfWeek, "nDayOfWeek", "", "", 0},
    {"getTimeOfDay", &system_getTimeOfDay, "nTimeOfDay", "", "", 0},
    {"areLocationUpdatesSupported", &system_areLocationUpdatesSupported, "bYes", "", "", 0},
    {"areLocationUpdatesEnabled", &system_areLocationUpdatesEnabled, "bYes", "", "", 0},
    {"enableLocationUpdates", &system_enableLocationUpdates, "bOK", "bEnable", "", 0},
    {"getLastKnownLocation", &system_getLastKnownLocation, "nLatitude, nLongitude, nAltitude", "", "", 0},
    {"areHeadingUpdatesSupported", &system_areHeadingUpdatesSupported, "bYes", "", "", 0},
    {"areHeadingUpdatesEnabled", &system_areHeadingUpdatesEnabled, "bYes", "", "", 0},
    {"enableHeadingUpdates", &system_enableHeadingUpdates, "bOK", "bEnable", "", 0},
    {"getLastKnownHeading", &system_getLastKnownHeading, "nHeading", "", "", 0},
    {"getLastKnownTrueHeading", &system_getLastKnownTrueHeading, "nHeading", "", "", 0},
    {"openURL", &system_openURL, "", "sURL, sTarget", "Call this function to open an URL.", 0},
    {"getHomeDirectory", &system_getHomeDirectory, "sPath", "", "", 0},
    {"getDocumentsDirectory", &system_getDocumentsDirectory, "sPath", "", "", 0},
    {"getPicturesDirectory", &system_getPicturesDirectory, "sPath", "", "", 0},
    {"findFiles", &system_findFiles, "bFound", "tResult, sDirectory, sFilter", "", 0},
    {"findDirectories", &system_findDirectories, "bFound", "tResult, sDirectory", "", 0},
    {"install", &system_install, "", "sPackURI", "", 0},
    {"isInstalled", &system_isInstalled, "", "sPackURI", "", 0},
    {"getInstallationStatus", &system_getInstallationStatus, "nStatus", "sPackURI", "", 0},
    {"launch", &system_launch, "bOK", "sPackURI, sConfURI", "", 0},
    {"getLanguage", &system_getOSLanguage, "kLanguage", "", "", 1},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

// Builds one number row, so that the lines of the table differ only in name and value; it is
// undefined again after the table.
#define SYSTEM_CONSTANT(name, value) {name, ScriptAPIConstant::kKindNumber, {value}, 0}

// These numbers are repeated in code: the client types in getClientType, the capabilities as case
// labels in HasGPUCapability, Linux in kSystemOSTypeLinux. getOSLanguage pushes the number from
// SystemUtils as it is, so the languages must agree with that. They skip 3, 6 and 24; closing the
// gaps would shift the later ones.
const ScriptAPIConstant AIScriptAPI_System::aTheConstants[] = {
    SYSTEM_CONSTANT("kOSTypeLinux", 4.0f),
    SYSTEM_CONSTANT("kOSTypeMac", 3.0f),
    SYSTEM_CONSTANT("kOSTypeSymbian", 6.0f),
    SYSTEM_CONSTANT("kOSTypeWindows", 1.0f),
    SYSTEM_CONSTANT("kOSTypeWindowsCE", 2.0f),
    SYSTEM_CONSTANT("kOSTypeIPhone", 7.0f),
    SYSTEM_CONSTANT("kOSTypeWii", 8.0f),
    SYSTEM_CONSTANT("kClientTypeStandalone", 0.0f),
    SYSTEM_CONSTANT("kClientTypeEmbedded", 1.0f),
    SYSTEM_CONSTANT("kClientTypeEditor", 2.0f),
    SYSTEM_CONSTANT("kLanguageUnknown", 0.0f),
    SYSTEM_CONSTANT("kLanguageAlbanian", 1.0f),
    SYSTEM_CONSTANT("kLanguageArabic", 2.0f),
    SYSTEM_CONSTANT("kLanguageBulgarian", 4.0f),
    SYSTEM_CONSTANT("kLanguageCatalan", 5.0f),
    SYSTEM_CONSTANT("kLanguageCzech", 7.0f),
    SYSTEM_CONSTANT("kLanguageDanish", 8.0f),
    SYSTEM_CONSTANT("kLanguageDutch", 9.0f),
    SYSTEM_CONSTANT("kLanguageEnglish", 10.0f),
    SYSTEM_CONSTANT("kLanguageFinnish", 11.0f),
    SYSTEM_CONSTANT("kLanguageFrench", 12.0f),
    SYSTEM_CONSTANT("kLanguageGerman", 13.0f),
    SYSTEM_CONSTANT("kLanguageGreek", 14.0f),
    SYSTEM_CONSTANT("kLanguageHebrew", 15.0f),
    SYSTEM_CONSTANT("kLanguageHungarian", 16.0f),
    SYSTEM_CONSTANT("kLanguageIcelandic", 17.0f),
    SYSTEM_CONSTANT("kLanguageItalian", 18.0f),
    SYSTEM_CONSTANT("kLanguageJapanese", 19.0f),
    SYSTEM_CONSTANT("kLanguageKorean", 20.0f),
    SYSTEM_CONSTANT("kLanguageNorwegian", 21.0f),
    SYSTEM_CONSTANT("kLanguagePolish", 22.0f),
    SYSTEM_CONSTANT("kLanguagePortuguese", 23.0f),
    SYSTEM_CONSTANT("kLanguageRomanian", 25.0f),
    SYSTEM_CONSTANT("kLanguageRussian", 26.0f),
    SYSTEM_CONSTANT("kLanguageSerboCroatian", 27.0f),
    SYSTEM_CONSTANT("kLanguageSlovak", 28.0f),
    SYSTEM_CONSTANT("kLanguageSpanish", 29.0f),
    SYSTEM_CONSTANT("kLanguageSwedish", 30.0f),
    SYSTEM_CONSTANT("kLanguageThai", 31.0f),
    SYSTEM_CONSTANT("kLanguageTurkish", 32.0f),
    SYSTEM_CONSTANT("kLanguageUrdu", 33.0f),
    SYSTEM_CONSTANT("kGPUCapabilityHardwareRenderingSupport", 0.0f),
    SYSTEM_CONSTANT("kGPUCapabilityVertexShaderSupport", 1.0f),
    SYSTEM_CONSTANT("kGPUCapabilityPixelShaderSupport", 2.0f),
    SYSTEM_CONSTANT("kGPUCapabilityBloomFilterSupport", 3.0f),
    SYSTEM_CONSTANT("kGPUCapabilityMonochromeFilterSupport", 4.0f),
    SYSTEM_CONSTANT("kGPUCapabilityDynamicShadowsSupport", 5.0f),
    SYSTEM_CONSTANT("kGPUCapabilityMotionBlurFilterSupport", 6.0f),
    SYSTEM_CONSTANT("kGPUCapabilityDepthBlurFilterSupport", 7.0f),
    SYSTEM_CONSTANT("kGPUCapabilityDistortionFilterSupport", 8.0f),
    SYSTEM_CONSTANT("kGPUCapabilityHardwareOcclusionSupport", 9.0f),
    SYSTEM_CONSTANT("kGPUCapabilityContrastFilterSupport", 10.0f),
    {nullptr, 0, {0.0f}, 0},
};

#undef SYSTEM_CONSTANT

// sizeof needs the whole array, so this has to stand after the table's definition. The 1 taken off
// is the closing row of zeros; without that row the last real function would be lost.
uint32_t AIScriptAPI_System::GetFunctionsCount() const {
    return uint32_t(sizeof(aTheFunctions) / sizeof(aTheFunctions[0])) - 1;
}

// Counted like the functions: the closing row with the null name is not a constant.
uint32_t AIScriptAPI_System::GetConstantsCount() const {
    return uint32_t(sizeof(aTheConstants) / sizeof(aTheConstants[0])) - 1;
}

AIScriptAPI_System oAIScriptAPI_System;

}  // namespace EngineCore
}  // namespace Tarvex
