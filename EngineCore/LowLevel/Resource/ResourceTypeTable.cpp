/*
 * Answers questions about resource types from one constant array indexed by type number. Lookups
 * by type check the number before indexing, and each has its own fallback for a number outside the
 * array. The reverse lookup scans the array for an extension, and a file name is first reduced to
 * its lower-cased extension and then goes through that same scan. The name checks do not use the
 * array; they judge only the text of the name.
 */
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"

#include <cctype>
#include <cstring>

#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Slots of extensions past extensionCount are null, so readers must stay below the count.
struct TypeEntry {
    const char* folder;
    uint32_t extensionCount;
    const char* extensions[ResourceTypeTable::kMaxExtensions];
    bool canHaveReferences;
};

// The row position is the type number, so rows must stay in the order of Resource::Type. The
// extension scan takes the first match: an extension listed in two rows would resolve to the lower
// type.
const TypeEntry kTypes[Resource::kTypeCount] = {
    {"", 0, {}, false},                                  // 0 none
    {"Textures/", 4, {"tga", "jpg", "dds", "ddz"}, false},  // 1
    {"Meshes/", 1, {"msh"}, true},                       // 2
    {"Materials/", 1, {"mat"}, true},                    // 3
    {"Fonts/", 1, {"fnt"}, true},                        // 4
    {"Scripts/", 2, {"lua", "lub"}, false},              // 5
    {"", 0, {}, true},                                   // 6 not assigned
    {"", 0, {}, true},                                   // 7 not assigned
    {"AIModels/", 1, {"aim"}, true},                     // 8
    {"AnimClips/", 1, {"ani"}, false},                   // 9
    {"AnimBanks/", 1, {"anb"}, true},                    // 10
    {"Skeletons/", 1, {"ske"}, false},                   // 11
    {"Sounds/", 1, {"snd"}, false},                      // 12
    {"Musics/", 1, {"mus"}, false},                      // 13
    {"Particles/", 1, {"par"}, true},                    // 14
    {"Cursors/", 1, {"cur"}, false},                     // 15
    {"Movies/", 1, {"ogg"}, false},                      // 16
    {"TextureClips/", 1, {"txc"}, true},                 // 17
    {"SoundBanks/", 1, {"snb"}, true},                   // 18
    {"HUD/", 1, {"hud"}, true},                          // 19
    {"Trails/", 1, {"tra"}, true},                       // 20
    {"TextureCubes/", 1, {"tcm"}, true},                 // 21
    {"RenderMaps/", 1, {"rmp"}, false},                  // 22
    {"HeightMaps/", 1, {"hmp"}, false},                  // 23
    {"PixelMaps/", 1, {"pmp"}, false},                   // 24
};

// The unsigned cast turns a negative number into a large one, so one comparison covers both ends
// of the range.
bool IsKnown(Resource::Type type) { return uint32_t(type) < Resource::kTypeCount; }

void LogUnknownType() { Log::Warning(Log::kNone, "Unknown resource type"); }

}  // namespace

const char* ResourceTypeTable::GetFolder(Resource::Type type) {
    if (IsKnown(type)) return kTypes[type].folder;
    LogUnknownType();
    return kUnknownFolder;
}

const char* ResourceTypeTable::GetFirstExtension(Resource::Type type) {
    if (IsKnown(type)) return kTypes[type].extensionCount ? kTypes[type].extensions[0] : "";
    LogUnknownType();
    return kUnknownExtension;
}

uint32_t ResourceTypeTable::GetExtensionCount(Resource::Type type) {
    return IsKnown(type) ? kTypes[type].extensionCount : 0;
}

// An index past the count gives an empty string instead of the null slot: for type 5, index 1
// gives "lub" and index 2 gives "".
const char* ResourceTypeTable::GetExtension(Resource::Type type, uint32_t index) {
    return IsKnown(type) && index < kTypes[type].extensionCount ? kTypes[type].extensions[index] : "";
}

Resource::Type ResourceTypeTable::GetTypeFromExtension(const String& extension) {
    // The length test must come before the four-byte comparison below, which reads three
    // characters and the terminator. Table extensions must have three characters for the same
    // reason.
    if (extension.GetCharCount() != 3) {
        Log::WarningF(Log::kLoadSave, "Invalid file extension ( '%s' )", extension.GetBuffer());
        return Resource::kTypeNone;
    }
    for (uint32_t t = 0; t < Resource::kTypeCount; ++t) {
        for (uint32_t i = 0; i < kTypes[t].extensionCount; ++i) {
            // Three characters and the terminator: an embedded zero never matches.
            if (std::memcmp(extension.GetBuffer(), kTypes[t].extensions[i], 4) == 0)
                return Resource::Type(t);
        }
    }
    // An unlisted extension of the right length gives type 0 without a log line.
    return Resource::kTypeNone;
}

Resource::Type ResourceTypeTable::GetTypeFromFileName(const String& fileName) {
    const uint32_t n = fileName.GetCharCount();
    const char* text = fileName.GetBuffer();
    // The length is tested first because n - 4 would wrap around for names under four characters.
    // "a.tga" just passes, with n = 5 and the dot at index 1; "a.jpeg" fails, as index 2 holds
    // "j".
    if (n < 5 || text[n - 4] != '.') {
        Log::WarningF(Log::kLoadSave, "Invalid file name ( '%s' ) : format must be 'filename.ext'", text);
        return Resource::kTypeNone;
    }
    char lowered[4];
    // "Wall.TGA" has n = 8, so indices 5 to 7 become "tga" and give type 1. The cast to unsigned
    // char is needed because tolower is undefined for negative values other than EOF.
    for (uint32_t i = 0; i < 3; ++i)
        lowered[i] = char(std::tolower(static_cast<unsigned char>(text[n - 3 + i])));
    lowered[3] = '\0';
    return GetTypeFromExtension(String(lowered));
}

bool ResourceTypeTable::IsSafeName(const String& name) {
    // An embedded zero would cut the path short where the file layer reads it.
    if (name.IsEmpty() || std::strlen(name.GetBuffer()) != name.GetCharCount()) return false;
    return FileUtils::IsSafeRelativePath(name);
}

bool ResourceTypeTable::CheckFileName(const String& name) {
    if (name.IsEmpty()) return false;
    // The whole path is searched, folders included: "Walls/brick.tga" is refused for the dot at
    // index 11. strchr stops at an embedded zero, but IsSafeName then refuses such a name by its
    // length.
    const char* dot = std::strchr(name.GetBuffer(), '.');
    if (dot && dot != name.GetBuffer()) return false;
    return IsSafeName(name);
}

bool ResourceTypeTable::CanHaveReferences(Resource::Type type) {
    // An unknown type answers true, like the unassigned types 6 and 7, and logs nothing.
    return IsKnown(type) ? kTypes[type].canHaveReferences : true;
}

}  // namespace EngineCore
}  // namespace Tarvex
