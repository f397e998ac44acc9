// Kernel: the naming of cache files. A file named by a script or a pack
// ("Hero.jpg") is kept by the host's cache under a name that places it among
// the game's files ("Resources/Textures/Hero.jpg"). Names come from outside, so
// one that could reach outside the cache is refused here, before any host
// callback sees it.
#include "EngineCore/Kernel/Kernel.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The folders of the scene and object-model factories.
constexpr const char* kScenesFolder = "Scenes/";
constexpr const char* kModelsFolder = "Models/";

char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Relative, no "..", no backslash, no control character (nor an embedded zero).
bool StaysInsideCache(const String& name) {
    const char* bytes = name.GetBuffer();
    const uint32_t n = name.GetCharCount();
    if (n == 0) return false;
    if (bytes[0] == '/') return false;
    if (n >= 2 && bytes[1] == ':') return false;  // a drive letter
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(bytes[i]);
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
        if (c == '.' && i + 1 < n && bytes[i + 1] == '.') return false;
    }
    return true;
}

}  // namespace

bool Kernel::CheckCacheFileName(const String& fileName) {
    const uint32_t n = fileName.GetCharCount();
    // Read through the count, which GCC's bounds check follows (it takes an
    // unknown String's text for the one-byte empty one).
    if (n < 5 || fileName.Mid(n - 4, 1) != ".") {
        Log::WarningF(Log::kDebug, "Cache : invalid file name ( '%s' ) : format must be 'filename.ext'",
                      fileName.GetBuffer());
        return false;
    }
    if (!StaysInsideCache(fileName)) {
        Log::WarningF(Log::kDebug,
                      "Cache : invalid file name ( '%s' ) : must be a relative path without '..', '\\' "
                      "or control characters",
                      fileName.GetBuffer());
        return false;
    }
    return true;
}

String Kernel::BuildCompleteFileNameForCaching(const String& fileName) const {
    String result;
    if (!CheckCacheFileName(fileName)) return result;
    const char* bytes = fileName.GetBuffer();
    const uint32_t n = fileName.GetCharCount();
    const char extension[4] = {LowerCase(bytes[n - 3]), LowerCase(bytes[n - 2]), LowerCase(bytes[n - 1]), 0};
    const String ext(extension);

    if (ext == "qvk" || ext == "xml") {
        result = fileName;
    } else if (ext == "scn") {
        result = kScenesFolder;
        result += fileName;
    } else if (ext == "mdo") {
        result = kModelsFolder;
        result += fileName;
    } else {
        const Resource::Type type = ResourceTypeTable::GetTypeFromExtension(ext);
        result = ResourceTypeTable::kResourceFolder;
        if (type >= 1 && type <= 24) {
            result += ResourceTypeTable::GetFolder(type);
        } else {
            Log::Warning(Log::kNone, "Unknown resource type");
            result += ResourceTypeTable::kUnknownFolder;
        }
        result += fileName;
    }
    return result;
}

}  // namespace EngineCore
}  // namespace Tarvex
