// Game: the game file (".gam" under "Games/"): the default player's main AI
// models and main models, the referenced scenes, the additional references,
// the initial environment, the editor's test-script commands and the game's
// identifier, after the engine's tag and a version byte.
//
// Every count is bounded by the bytes left before anything is looped or
// reserved; a body that is cut or damaged fails the load with a warning, so
// the game factory drops the game rather than run half of it.
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GameEditionData.h"
#include "EngineCore/HighLevel/Game/GameFactory.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Save() and Load() build the path and handle the header, while their overloads that take a File
// write and read the body in one fixed order, so a change to one needs the matching change in the
// other. The version byte from the header decides which fields the body reader expects. The main
// models are held by reference: each setter takes its own, and removing or replacing a model gives
// it back. The body reader clears nothing itself, which is why Reload empties the game before it
// loads.
constexpr uint32_t kSaveReserve = 0x100000;

// Reads a count of entries at least `minBytes` long each; false (warned) when
// the bytes left cannot hold them.
bool ReadCount(File& file, uint32_t& count, uint32_t minBytes, const char* what) {
    // Zeroed first, so the test and the warning have a defined value even if the read fails.
    count = 0;
    file >> count;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: with 40 bytes
    // left and entries of 4, a count of 10 passes and 11 fails. minBytes must not be zero.
    if (!file.HasError() && count <= file.GetSectionBytesLeft() / minBytes) return true;
    Log::WarningF(Log::kLoadSave, "Corrupted game file: %u %s in %u bytes", count, what, file.GetSectionBytesLeft());
    count = 0;
    return false;
}

// The bytes left in the section are the limit for the name's length, so a damaged length cannot
// ask for more than the file holds.
bool ReadName(File& file, String& name) { return file.GetSecureString(name, file.GetSectionBytesLeft()) && !file.HasError(); }

// Points the slot at another model and moves the reference with it. A null model just empties the
// slot. The new model gains its reference before the old one loses its own.
void Hold(ObjectModel*& slot, ObjectModel* model) {
    if (model == slot) return;
    if (model) model->AddRef();
    if (slot) slot->Release();
    slot = model;
}

}  // namespace

// ---------------------------------------------------------------------------
// Members the file fills

bool Game::AddPlayerMainAIModel(AIModel* model) {
    // Returns false for null, for a model already in the list and when the array cannot grow. The
    // reference is taken only after the add succeeded, so a refused model needs no undoing and the
    // caller's own reference is never touched.
    if (!model) return false;
    for (AIModel* held : aMainAIModels)
        if (held == model) return false;
    if (aMainAIModels.Add(model) == aMainAIModels.kInvalidIndex) return false;
    model->AddRef();
    return true;
}

void Game::RemovePlayerMainAIModelAt(uint32_t index) {
    if (index >= aMainAIModels.GetCount()) return;
    // The pointer is copied out first because RemoveAt drops the entry; the list's reference is
    // released only once the list no longer shows the model.
    AIModel* model = aMainAIModels[index];
    aMainAIModels.RemoveAt(index);
    model->Release();
}

void Game::RemoveAllPlayerMainAIModels() {
    for (AIModel* model : aMainAIModels) model->Release();
    aMainAIModels.RemoveAll(true);
}

void Game::SetPlayerMainObjectModel(ObjectModel* model) { Hold(pMainObjectModel, model); }
void Game::SetPlayerMainCameraModel(ObjectModel* model) { Hold(pMainCameraModel, model); }

bool Game::CreateEditionData() {
    // Old edition data goes first, so a failed allocation leaves the pointer null and not the
    // previous object.
    DestroyEditionData();
    pEditionData = TVX_NEW(GameEditionData, kMemTagDefault);
    return pEditionData != nullptr;
}

void Game::DestroyEditionData() {
    GameEditionData* data = pEditionData;
    // Cleared before the delete, so code reached from the destructor finds no edition data instead
    // of a half-destroyed object.
    pEditionData = nullptr;
    TVX_DELETE(data);
}

bool Game::SaveEditionData(File& file) const {
    if (!file.BeginWriteSection()) return false;
    // Without edition data the section is still opened and closed, which keeps its place in the
    // file; the result is then false, and Save(File&) accepts that.
    const bool ok = pEditionData && pEditionData->Save(file);
    return file.EndWriteSection() && ok;
}

bool Game::LoadEditionData(File& file, uint8_t version) {
    if (version <= 5) return false;
    // This check also keeps the unsigned subtraction below from wrapping around.
    if (file.GetSectionBytesLeft() < 4) {
        Log::Warning(Log::kLoadSave, "Corrupted game file: no edition data section");
        return false;
    }
    // Measured before the section opens, with 4 bytes set aside for its opening: with 20 bytes
    // left, a section may claim 16 at most.
    const uint32_t left = file.GetSectionBytesLeft() - 4;
    if (!file.BeginReadSection()) return false;  // no memory to open it: there is nothing to end
    bool ok = file.GetCurrentSectionSize() <= left;
    if (!ok) Log::Warning(Log::kLoadSave, "Corrupted game file: cut edition data section");
    // An empty section is valid and leaves the edition data as it is. With no edition data to
    // fill, the contents are not parsed.
    if (ok && pEditionData && file.GetCurrentSectionSize() != 0) ok = pEditionData->Load(file);
    // Once opened, the section is ended on failure too, so the file returns to the enclosing
    // level.
    file.EndReadSection();
    return ok;
}

// ---------------------------------------------------------------------------
// Saving

bool Game::GetFilePath(String& path) const {
    // The name is checked before it is joined to any folder, and on refusal the caller's path is
    // left untouched. For the name "Demo" and no factory, the result is the work path followed by
    // "Games/Demo.gam".
    if (!FileUtils::IsSafeRelativePath(sName)) {
        Log::WarningF(Log::kLoadSave, "Refusing game name '%s': unsafe path", sName.GetBuffer());
        return false;
    }
    GameFactory* factory = GameFactory::GetKernelFactory();
    path = Kernel::GetInstance()->GetWorkPath();
    path += factory ? factory->GetFolder() : String("Games/");
    path += sName;
    path += ".gam";
    return true;
}

bool Game::Save() {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to save a Game file an empty file name");
        return false;
    }
    String path;
    if (!GetFilePath(path)) return false;
    FileUtils::CreateDirectory(path.TrimAfterLastSlash(true, true));
    File file;
    if (!file.OpenForSave(path.GetBuffer(), true, kSaveReserve)) return false;
    // The kind is the one Load stored from the header it read, so a game that is loaded and saved
    // keeps it.
    file << String(Resource::GetHeaderTag(iHeaderKind)) << kFileVersion;
    const bool written = Save(file);
    // Close stands first in the condition so that it runs even when the body failed, and its own
    // failure counts as a failed save.
    if (!file.Close() || !written) {
        Log::WarningF(Log::kLoadSave, "Could not save game '%s'", sName.GetBuffer());
        return false;
    }
    return true;
}

bool Game::Save(File& file) {
    file << aMainAIModels.GetCount();
    for (const AIModel* model : aMainAIModels) file << model->GetName();
    // A missing model is written as an empty name, because the reader expects both names in every
    // current file.
    file << (pMainObjectModel ? pMainObjectModel->GetName() : String());
    file << (pMainCameraModel ? pMainCameraModel->GetName() : String());
    bool ok = SaveReferencedScenes(file);
    // The &= does not short-circuit: later parts are still written after one has failed, and the
    // failure is reported at the end.
    ok &= SaveAdditionalResourcesReferences(file);
    ok &= SaveAdditionalModelsReferences(file);
    ok &= SavePlayerInitialEnvironment(file);
    ok &= SaveEditionData(file) || !pEditionData;
    file << iGameID;
    return ok && !file.HasError();
}

// ---------------------------------------------------------------------------
// Loading

namespace {

bool ReadGameHeader(File& file, uint8_t& kind, uint8_t& version, const char* where) {
    if (!Resource::ReadHeaderTag(file, kind)) {
        Log::WarningF(Log::kLoadSave, "Trying to load game file '%s' with a bad magic number", where);
        return false;
    }
    version = 0;
    file >> version;
    if (file.HasError()) {
        Log::WarningF(Log::kLoadSave, "Trying to load game file '%s' with a cut header", where);
        return false;
    }
    // A newer version is only a warning here; Load(File&, version) then reads the body as the
    // current format.
    if (version > Game::kFileVersion)
        Log::WarningF(Log::kLoadSave, "Trying to load file '%s' which has been saved in a more recent format...",
                      where);
    return true;
}

}  // namespace

bool Game::Load() {
    if (sName.IsEmpty()) {
        Log::Warning(Log::kLoadSave, "Trying to load a game file an empty file name");
        return false;
    }
    String path;
    if (!GetFilePath(path)) return false;
    File file;
    if (!file.OpenForLoad(path.GetBuffer(), true)) {
        Log::WarningF(Log::kLoadSave, "Cannot open %s", path.GetBuffer());
        return false;
    }
    uint8_t kind = 0, version = 0;
    if (!ReadGameHeader(file, kind, version, path.GetBuffer())) return false;
    iHeaderKind = kind;
    const bool read = Load(file, version);
    file.Close();
    if (!read) {
        Log::WarningF(Log::kLoadSave, "Game file '%s' is damaged", path.GetBuffer());
        return false;
    }
    Log::MessageF(Log::kLoadSave, "Loaded game '%s'", sName.GetBuffer());
    return true;
}

bool Game::LoadFromMemory(const void* data, uint32_t size) {
    File file;
    if (!file.OpenForLoadFromMemory(data, size, true)) return false;
    uint8_t kind = 0, version = 0;
    // The game's name serves only as a label in the warnings here; no path is built, so an empty
    // name does not stop the load.
    if (!ReadGameHeader(file, kind, version, sName.GetBuffer())) return false;
    iHeaderKind = kind;
    return Load(file, version);
}

bool Game::Load(File& file, uint8_t version) {
    if (version > kFileVersion) version = kFileVersion;
    String name;
    // Main AI models, by their resource names as stored.
    uint32_t count = 1;
    if (version > 7 && !ReadCount(file, count, 4, "main AI models")) return false;
    ResourceFactory* resources = Resource::GetFactory();
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadName(file, name)) return false;
        // Skipped only after the name was read, so the file position stays right even without a
        // factory. A model that cannot be found is not an error either.
        if (name.IsEmpty() || !resources) continue;
        if (Resource* model = resources->GetResource(Resource::kTypeAIModel, name)) {
            AddPlayerMainAIModel(static_cast<AIModel*>(model));
            // Gives back the reference from GetResource; the list took its own, or none if it
            // refused a duplicate.
            model->Release();
        }
    }
    // Versions before 4 have one more name here; it is read to move past it, then ignored.
    if (version < 4 && !ReadName(file, name)) return false;
    if (version > 2) {
        ObjectModelFactory* models = ObjectModel::GetFactory();
        // Version 3 and later store two names: the main object model first, then the main camera
        // model.
        for (int which = 0; which < 2; ++which) {
            if (!ReadName(file, name)) return false;
            if (name.IsEmpty() || !models) continue;
            ObjectModel* model = models->GetObjectModel(Kernel::GetInstance()->GetPackName() + name);
            if (!model) continue;
            if (which == 0) {
                SetPlayerMainObjectModel(model);
                Log::Warning(Log::kLoadSave,
                             "Detected use of a user main object model : this is a deprecated feature, please "
                             "recreate your game");
            } else {
                SetPlayerMainCameraModel(model);
            }
            model->Release();
        }
    }
    if (!LoadReferencedScenes(file, version)) return false;
    if (version > 4 && !LoadAdditionalResourcesReferences(file)) return false;
    if (version > 6 && !LoadAdditionalModelsReferences(file)) return false;
    if (version > 8 && !LoadPlayerInitialEnvironment(file)) return false;
    // A failure here stops the load only if the game has edition data to fill; otherwise the load
    // goes on.
    if (version > 5 && !LoadEditionData(file, version) && pEditionData) return false;
    // Files up to version 10 carry no identifier, so the game keeps the one it has.
    if (version > 10) file >> iGameID;
    return !file.HasError();
}

bool Game::Reload() {
    // Everything the file fills is emptied first, or the load would add to the old content.
    // Players and runtime objects go before the models they were created from. The edition data
    // object stays, only its commands are removed. If Load fails, the old content is already gone.
    StopOverlayMovie();
    DropPlayersAndRuntimeObjects();
    RemoveAllObjectModelsForcedToBeLoaded();
    RemoveAllResourcesForcedToBeLoaded();
    RemoveAllPlayerMainAIModels();
    SetPlayerMainObjectModel(nullptr);
    SetPlayerMainCameraModel(nullptr);
    RemoveAllReferencedScenes();
    if (pEditionData) pEditionData->RemoveAllTestScriptCommands();
    return Load();
}

}  // namespace EngineCore
}  // namespace Tarvex
