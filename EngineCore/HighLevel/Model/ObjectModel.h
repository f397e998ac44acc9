// ObjectModel: a named, shareable template of an object. It holds one default
// object, from which scene and runtime objects are made by copy
// (ObjectFactory::CreateObject with a model); objects made from it hold a
// reference on it.
//
// Promises:
//  - Reference counted on its own (not a RefCounter): the creator holds the
//    first reference; the last Release unlists the model, releases the default
//    object (which lives on while something else holds it) and frees the model.
//  - The default object has identifier 0, is in no scene and names this model
//    as its model without holding a reference on it; the model holds the
//    default object's first reference.
//  - Listed by the kernel's ObjectModelFactory from creation to last release.
// Files (".mdo" under "Models/") are read and written with the object record.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

class File;
class Object;
class ObjectModelFactory;

class ObjectModel {
public:
    // Header kind from the kernel; count 1; no name, no default object.
    ObjectModel();
    // Releases the default object, if any.
    ~ObjectModel();
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    ObjectModel* AddRef() {
        ++iRefCount;
        return this;
    }
    // The last reference unlists and destroys the model.
    void Release();
    uint32_t GetRefCount() const { return iRefCount; }
    // The kernel's object model factory, or null.
    static ObjectModelFactory* GetFactory();

    const String& GetName() const { return sName; }
    void SetName(const String& name) { sName = name; }
    uint8_t GetHeaderKind() const { return iHeaderKind; }
    void SetHeaderKind(uint8_t kind) { iHeaderKind = kind; }
    Object* GetDefaultObject() const { return pDefaultObject; }

    // Carried from file to file and by copies; nothing else reads them.
    uint32_t iModelWord1 = 0;
    uint32_t iModelWord2 = 0;

    // True at once when there is one; else a new object of `type`, this model
    // as its model; false when none can be made.
    bool CreateDefaultObject(uint32_t type);
    // Releases the default object, which becomes none.
    void DestroyDefaultObject();
    // Copies `object` (without its model) onto the default object, then puts it
    // at the origin of its parent space, clears its temporary flag and its
    // identifier.
    bool UpdateDefaultObject(const Object* object);
    // The two words, the name and a copy of the other's default object.
    bool Copy(const ObjectModel& other);
    bool CheckIntegrity(bool) const { return true; }

    // The default object's searches; false without one.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified, bool skipModel) const;
    bool SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list) const;

    // ---- Files (ObjectModel_File.cpp) ----
    // Format version written; files of version 1 and 2 are rewritten on load.
    static constexpr uint8_t kFileVersion = 5;
    // Fields 2 to 5 of a model file (after the tag).
    struct FileHeader {
        uint32_t iReserved32 = 0;
        uint8_t iVersion = 0;
        uint8_t iReserved8 = 0;
        uint16_t iReserved16 = 0;
    };
    // Reads a whole model file from the stream, with the folder part of the
    // model's name as the pack name meanwhile; false (warned) for a bad tag,
    // version 0 or an unreadable default-object section.
    bool Load(File& file);
    // Checks the tag (which becomes the header kind), then reads the header.
    bool LoadHeader(File& file, FileHeader& header);
    // Fields 6 on, for a file of `version`.
    bool Load(File& file, uint8_t version);
    bool LoadDefaultObject(File& file);
    // Load over a copy of `size` bytes; never rewrites a file.
    bool LoadFromMemory(const void* data, uint32_t size);
    // Writes work path + "Models/" + whole name + ".mdo"; false when the name
    // is empty or unsafe, the default object is missing or the file could not
    // be written.
    bool SaveToDisk();
    // The two model words and the default-object section.
    bool Save(File& file);
    bool SaveDefaultObject(File& file);
    // The folder part of a name, through its last "/" (empty without one).
    static String GetFolderPart(const String& name);

private:
    bool LoadBody(File& file, bool rewriteOldFiles);

    uint8_t iHeaderKind;
    uint32_t iRefCount = 1;
    String sName;
    Object* pDefaultObject = nullptr;
};

}  // namespace EngineCore
}  // namespace Tarvex
