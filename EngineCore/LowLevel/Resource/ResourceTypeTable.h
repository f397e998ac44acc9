// ResourceTypeTable: the constant table of resource types: the folder each type's
// files lie in under a game's "Resources/" folder, the file extensions that belong
// to it (the first one names its files), and what the type can do.
//
// Types 0, 6 and 7 have an empty folder and no extension. A number above 24 gets
// "Unknown/" and "xxx" when a path is built, and each such lookup logs "Unknown
// resource type"; the open of such a path then fails. The table is static data:
// building paths needs no factory and allocates nothing.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class ResourceTypeTable {
public:
    static constexpr uint32_t kMaxExtensions = 8;
    static constexpr const char* kResourceFolder = "Resources/";
    static constexpr const char* kUnknownFolder = "Unknown/";
    static constexpr const char* kUnknownExtension = "xxx";

    // The type's folder ("Textures/"...); "Unknown/" (logged) above 24.
    static const char* GetFolder(Resource::Type type);
    // The extension that names the type's files, without the dot; "" for types
    // without one, "xxx" (logged) above 24.
    static const char* GetFirstExtension(Resource::Type type);
    // How many extensions belong to the type (0 above 24), and each of them.
    static uint32_t GetExtensionCount(Resource::Type type);
    static const char* GetExtension(Resource::Type type, uint32_t index);

    // The type an extension of exactly three characters stands for
    // (case-sensitive); 0 when none. Other lengths log "Invalid file extension".
    static Resource::Type GetTypeFromExtension(const String& extension);
    // The type of "name.ext" (at least five characters, a "." fourth from the
    // end); the extension is lower-cased first. 0, logged, for other forms.
    static Resource::Type GetTypeFromFileName(const String& fileName);
    // A resource name: not empty and without an extension (no "." after the
    // first character), and a relative path that stays under the folder it is
    // joined to (no absolute path, ".." folder, backslash, control character or
    // embedded zero).
    static bool CheckFileName(const String& name);
    // Whether a name can be joined to a folder without leaving it (the second
    // half of CheckFileName).
    static bool IsSafeName(const String& name);
    static bool CanHaveReferences(Resource::Type type);
    static bool CanBeStreamed(Resource::Type type) { return type == Resource::kTypeMovie; }

private:
    ResourceTypeTable() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
