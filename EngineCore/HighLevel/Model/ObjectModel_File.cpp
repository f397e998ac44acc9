// ObjectModel and ObjectModelFactory: model files (".mdo" under "Models/").
//
// A model file is the engine's tag and a short header, the two model words and
// one section holding the default object's record. Reading goes through the
// engine's lookup order (packs, cache, disk) from work path + folder part +
// "Models/" + base name; saving writes work path + "Models/" + whole name.
// Names that could leave the work path are refused before any path is made.
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kSaveReserve = 1048576;

// `what` is the verb put into the warning, "save" or "load".
bool IsSafeName(const String& name, const char* what) {
    if (FileUtils::IsSafeRelativePath(name)) return true;
    Log::WarningF(Log::kLoadSave, "Refusing to %s model '%s': unsafe name", what, name.GetBuffer());
    return false;
}

// Pushes a pack name for the time of a read.
struct PackNameScope {
    // Bound to a scope so that each early return of LoadBody also pops the name and the kernel's
    // pushes and pops stay paired.
    explicit PackNameScope(const String& name) { Kernel::GetInstance()->PushPackName(name); }
    ~PackNameScope() { Kernel::GetInstance()->PopPackName(); }
};

}  // namespace

String ObjectModel::GetFolderPart(const String& name) {
    const int32_t slash = name.FindLast("/");
    // The slash is kept: in "props/crate" it is at index 5, so Left(6) gives "props/". For "crate"
    // the result is empty.
    return slash < 0 ? String() : name.Left(uint32_t(slash) + 1);
}

// ---------------------------------------------------------------------------
// Reading

bool ObjectModel::LoadHeader(File& file, FileHeader& header) {
    uint8_t kind = 0;
    if (!Resource::ReadHeaderTag(file, kind)) {
        Log::Warning(Log::kLoadSave, "Trying to load a model file with a bad magic number");
        return false;
    }
    // Set only once the tag has been accepted, so a bad file leaves the old kind. SaveToDisk
    // writes its tag from this value.
    iHeaderKind = kind;
    // The order and widths must match what SaveToDisk writes after the tag.
    file >> header.iReserved32 >> header.iVersion >> header.iReserved8 >> header.iReserved16;
    return true;
}

bool ObjectModel::Load(File& file) { return LoadBody(file, true); }

bool ObjectModel::LoadFromMemory(const void* data, uint32_t size) {
    File file;
    if (!file.OpenForLoadFromMemory(data, size, true)) return false;
    return LoadBody(file, false);
}

bool ObjectModel::LoadBody(File& file, bool rewriteOldFiles) {
    // Lives until the function returns, so it covers the default object's record and also a
    // rewrite of the file.
    PackNameScope pack(GetFolderPart(sName));
    FileHeader header;
    if (!LoadHeader(file, header)) return false;
    const uint8_t version = header.iVersion;
    if (!Load(file, version)) return false;
    // Versions 3 and 4 are read as they are and stay on disk unchanged. A failed rewrite is only a
    // warning, because the model itself has been read by then.
    if (rewriteOldFiles && (version == 1 || version == 2) && !SaveToDisk())
        Log::WarningF(Log::kLoadSave, "Could not rewrite model '%s' in the current format", sName.GetBuffer());
    return true;
}

bool ObjectModel::Load(File& file, uint8_t version) {
    if (version == 0) {
        Log::Warning(Log::kLoadSave, "Trying to load a model with an unknown file version number");
        return false;
    }
    file >> iModelWord1 >> iModelWord2;
    // Fields of older versions are read and dropped, to bring the stream to the default object's
    // section. Version 3 has both the string here and the vector and float below, version 4 only
    // the latter two, version 5 neither.
    if (version <= 3) {
        String oldName;
        file >> oldName;
    }
    if (version <= 4) {
        Vector3 oldVector;
        float oldValue;
        file >> oldVector >> oldValue;
    }
    return LoadDefaultObject(file);
}

bool ObjectModel::LoadDefaultObject(File& file) {
    if (file.GetSectionBytesLeft() < 4 || !file.BeginReadSection()) {
        Log::WarningF(Log::kLoadSave, "Model '%s' has no default object section", sName.GetBuffer());
        return false;
    }
    // An empty section is accepted and leaves the default object as it was; SaveDefaultObject
    // writes one when the model has no default object.
    if (file.GetCurrentSectionSize() != 0) {
        // A model from LoadObjectModel already has its type 0 object; this serves a model that is
        // loaded without one.
        if (!pDefaultObject) CreateDefaultObject(0);
        if (pDefaultObject) {
            pDefaultObject->Load(file);
            // Set again after the read, since the record is saved without a model and the default
            // object must have identifier 0 and name this one.
            pDefaultObject->SetID(0);
            pDefaultObject->SetModel(this);
        }
    }
    file.EndReadSection();
    return true;
}

// ---------------------------------------------------------------------------
// Writing

bool ObjectModel::SaveToDisk() {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save a model with an empty name");
        return false;
    }
    if (!IsSafeName(sName, "save")) return false;
    ObjectModelFactory* factory = GetFactory();
    String path = Kernel::GetInstance()->GetWorkPath();
    // Without a factory the folder falls back to the same value the factory's constructor sets.
    path += factory ? factory->GetFolder() : String("Models/");
    path += sName;
    path += ".mdo";
    FileUtils::CreateDirectory(path.TrimAfterLastSlash(true, true));  // a folder part may be new
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kSaveReserve)) return false;
    // The casts fix the width of each field as LoadHeader reads it: 32, 8, 8 and 16 bits after the
    // tag.
    file << String(Resource::GetHeaderTag(iHeaderKind)) << uint32_t(0) << kFileVersion << uint8_t(0) << uint16_t(0);
    // The result is held back so that the file is closed whether or not the save worked.
    const bool saved = Save(file);
    if (!file.Close()) {
        Log::WarningF(Log::kLoadSave, "Could not save model '%s'", sName.GetBuffer());
        return false;
    }
    return saved;
}

bool ObjectModel::Save(File& file) {
    // This is the layout of kFileVersion: the two words are followed directly by the section. A
    // field added here needs a new version number and a matching branch in Load.
    file << iModelWord1 << iModelWord2;
    return SaveDefaultObject(file);
}

bool ObjectModel::SaveDefaultObject(File& file) {
    if (!file.BeginWriteSection()) return false;
    if (!pDefaultObject) {
        Log::WarningF(Log::kLoadSave, "Trying to save model '%s' without default object", sName.GetBuffer());
        // The section has been opened, so it is closed on this path too, and stays empty.
        file.EndWriteSection();
        return false;
    }
    Object* object = pDefaultObject;
    object->SetID(0);
    // This extra reference keeps the object alive while it is unlinked, saved and linked again.
    object->AddRef();
    object->SetModel(nullptr);  // the record names no model
    const bool saved = object->Save(file);
    // The link is restored whether or not the save worked, as the object must name its model
    // again.
    object->SetModel(this);
    object->Release();
    // EndWriteSection stands first in the condition so that it runs even when `saved` is false.
    return file.EndWriteSection() && saved;
}

// ---------------------------------------------------------------------------
// Factory

ObjectModel* ObjectModelFactory::GetObjectModel(const String& name) {
    if (name.IsEmpty()) return nullptr;
    // A listed model gains a reference for the caller. A loaded one gains none, because the count
    // of 1 from its creation is already the caller's.
    if (ObjectModel* model = SearchObjectModel(name)) return model->AddRef();
    ObjectModel* model = LoadObjectModel(name);
    if (!model) Log::WarningF(Log::kNone, "Cannot load object model '%s'", name.GetBuffer());
    return model;
}

ObjectModel* ObjectModelFactory::LoadObjectModel(const String& name) {
    if (name.IsEmpty()) {
        Log::Warning(Log::kNone, "Trying to load a model with an empty name");
        return nullptr;
    }
    if (!IsSafeName(name, "load")) return nullptr;
    const String folder = ObjectModel::GetFolderPart(name);
    // For "props/crate" the folder has 6 characters, so Mid(6, 5) gives "crate" and the path ends
    // in "props/Models/crate.mdo".
    String base = name.Mid(folder.GetCharCount(), name.GetCharCount() - folder.GetCharCount());
    // A name ending in a slash has no base part, so the whole name is used in its place.
    if (base.IsEmpty()) base = name;
    String path = Kernel::GetInstance()->GetWorkPath();
    path += folder;
    path += sFolder;
    path += base;
    path += ".mdo";
    File file;
    // Opened before the model is made, so a file that is not found adds nothing to the list.
    if (!file.OpenForLoad(path.GetBuffer(), true)) return nullptr;
    ObjectModel* model = CreateObjectModel(0);
    if (!model) return nullptr;
    // Must come before Load, which takes the pack name from the model's name and uses that name in
    // its warnings.
    model->SetName(name);
    model->Load(file);  // a damaged file leaves the model listed, as far as it was read
    file.Close();
    return model;
}

}  // namespace EngineCore
}  // namespace Tarvex
