// Resource: the reference-counted base of every named, file-backed asset
// (textures, meshes, scripts, AI models, sounds...).
//
// It holds what every resource shares: its type (fixed at construction), its name
// (no extension; an optional folder part ends at the last "/"), a small flag set
// and the header kind its file is saved with. It turns its type and name into the
// path of its file and opens that file for loading or saving, and it writes and
// checks the 8-byte header every engine-format resource file begins with:
//     uint32 3, the tag "RqP" | "RqI" | "RqX" (header kind 1 | 2 | 3), uint8 version
// Subclasses implement Load, Reload and Save on top of these helpers.
//
// Promises:
// - Resources are created by their class's Create function or the factory, and
//   end through Release; the destructor takes the resource out of the factory's
//   name table (when persistent) or temporary list.
// - A name that could leave the work path (absolute, a ".." folder, a backslash,
//   control characters or an embedded zero) never reaches the disk.
// - Every failure is a false result with a log line; nothing throws.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class EditionData;
class File;
class ResourceFactory;
struct ResourceRef;

class Resource : public RefCounter {
public:
    // Resource types. Scripts may hand over any number: kTypeCount and above are
    // invalid, and 6 and 7 are not assigned.
    enum Type : uint32_t {
        kTypeNone = 0,
        kTypeTexture = 1,
        kTypeMesh = 2,
        kTypeMaterial = 3,
        kTypeFont = 4,
        kTypeScript = 5,
        kTypeAIModel = 8,
        kTypeAnimClip = 9,
        kTypeAnimBank = 10,
        kTypeSkeleton = 11,
        kTypeSound = 12,
        kTypeMusic = 13,
        kTypeParticleSystem = 14,
        kTypeCursor = 15,
        kTypeMovie = 16,
        kTypeTextureClip = 17,
        kTypeSoundBank = 18,
        kTypeHUDTemplate = 19,
        kTypeTrail = 20,
        kTypeTextureCube = 21,
        kTypeRenderMap = 22,
        kTypeHeightMap = 23,
        kTypePixelMap = 24,
        kTypeCount = 25,
        // Reference searches take this for "every type".
        kTypeAll = 0x7FFFFFFF,
    };

    enum Flag : uint32_t {
        kFlagLoaded = 1,      // set by the factory once Load succeeded
        kFlagSaveable = 2,    // set by the constructor of classes that can be written
        kFlagModified = 4,    // set by setters, cleared by loads and saves
        kFlagPersistent = 8,  // registered (or meant to be) under its name in the factory
    };

    // Header kinds and the tags that stand for them.
    enum HeaderKind : uint8_t { kHeaderP = 1, kHeaderI = 2, kHeaderX = 3 };
    // Room a save stream reserves first.
    static constexpr uint32_t kSaveReserve = 1048576;

    explicit Resource(Type type);

    Type GetType() const { return eType; }
    const String& GetName() const { return sName; }
    uint32_t GetFlags() const { return iFlags; }
    bool HasFlags(uint32_t mask) const { return (iFlags & mask) == mask; }
    uint8_t GetHeaderKind() const { return iHeaderKind; }
    void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    EditionData* GetEditionData() const { return pEditionData; }

    // The kernel's resource factory, or null while there is none.
    static ResourceFactory* GetFactory();

    // ---- Virtual operations, in the order subclasses override them ----
    virtual bool HasBeenModified() const { return (iFlags & kFlagModified) != 0; }
    // Appends the resources this one refers to (of `type`, or every type for
    // kTypeAll); true when anything was appended.
    virtual bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list,
                                           bool onlyModified, bool option) const;
    virtual uint32_t ComputeDeviceMemoryUsed() const { return 0; }
    virtual uint32_t ComputeSystemMemoryUsed() const { return 32; }
    virtual bool Load() = 0;
    virtual bool Reload() = 0;
    virtual bool Save() = 0;
    // False while a worker thread is still loading; then completes the resource on
    // the main thread and answers true.
    virtual bool FinishLoading() { return true; }
    virtual void SetName(const String& name) { sName = name; }
    virtual bool CheckIntegrity(bool repair) { return true; }
    // Copies the resource's files under a new name; false when the class cannot.
    virtual bool Duplicate(const String& newName) const { return false; }

    // ---- File helpers for Load and Save ----
    // Opens the resource's file for loading (extension: the type's first one when
    // null). Logs and fails for an empty or unsafe name or a missing file.
    bool OpenForLoad(File& file, bool binary, const char* extension) const;
    // Opens the resource's file for saving (the resource must be saveable); the
    // stream is written by FinishSave, or by its Close.
    bool OpenForSave(File& file, bool binary) const;
    // OpenForSave in binary, then the header of the resource's kind and `version`.
    bool OpenForSaveAndSaveHeader(File& file, uint8_t version) const;
    // OpenForLoad in binary, then reads and checks the header: the tag found
    // becomes the header kind. A version above `maxVersion` logs a warning and
    // still succeeds.
    bool OpenForLoadAndCheckHeader(File& file, uint8_t& version, uint8_t maxVersion);
    // Closes a save stream opened with OpenForSave, which writes it to its file.
    // The file is replaced only once every byte is on disk: on failure (a write
    // into the stream that failed, or the disk) the old file stays, the failure is
    // logged and false returned, and the caller keeps its modified flag.
    bool FinishSave(File& file) const;
    // The ".edf" file beside the resource's (editor mode only): false without a
    // store. A store without entries deletes the file instead of writing one.
    bool LoadEditionData();
    bool SaveEditionData();

    // ---- Paths and header, on their own ----
    // work path + folder part + "Resources/" + type folder + base name + "." + ext.
    // A name without "/" (or ending in "/") uses the whole name as its base name.
    // False, with a log line, for an empty or unsafe name.
    bool GetLoadPath(String& path, const char* extension) const;
    // work path + "Resources/" + type folder + whole name + ".edf".
    bool GetEditionDataPath(String& path) const;
    // work path + "Resources/" + type folder + whole name + "." + first extension.
    bool GetSavePath(String& path) const;
    // Work path + "Resources/" + type folder + whole name + "." + extension, for a
    // name that stays inside the work path; false (with a warning) otherwise.
    bool BuildWholeNamePath(String& path, const char* extension) const;
    // Writes the header at the stream's position.
    void WriteHeader(File& file, uint8_t version) const;
    // Reads and checks the header at the stream's position (see OpenForLoadAndCheckHeader).
    bool ReadHeader(File& file, uint8_t& version, uint8_t maxVersion);
    // The tag check every engine file shares (resources, scenes, models, games):
    // reads the tag string and gives its header kind; false, without logging,
    // for any other text or length (each caller logs its own message).
    static bool ReadHeaderTag(File& file, uint8_t& kind);
    // The tag written for a header kind ("RqX" for anything but 1 and 2).
    static const char* GetHeaderTag(uint8_t kind);

protected:
    // Releases the name and takes the resource out of the factory.
    ~Resource() override;

    void AddFlags(uint32_t mask) { iFlags |= mask; }
    void RemoveFlags(uint32_t mask) { iFlags &= ~mask; }

private:
    friend class ResourceFactory;

    Type eType;
    String sName;
    uint32_t iFlags = 0;
    // Editor-side data; only the editor mode creates it (through the
    // ResourceEditionHook the edition level installs), so it stays null in the player.
    EditionData* pEditionData = nullptr;
    uint8_t iHeaderKind;
};

}  // namespace EngineCore
}  // namespace Tarvex
