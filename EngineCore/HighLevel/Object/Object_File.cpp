// Object: the object record, the serialised form of one object that scene
// files, model files and group records embed (each inside a section of its
// own). The record carries its own version; every older version is mapped on
// reading. Reads are bounded by the stream (which reads zeros past its end)
// and by each section: a controller or block whose section is damaged fails
// alone, and the reader resumes after that section.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Scene/NAVController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectEditionHook.h"
#include "EngineCore/HighLevel/Object/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

constexpr uint32_t kControllerFlags = Object::kFlagHasAIController | Object::kFlagHasAnimController |
                                      Object::kFlagHasNavController | Object::kFlagHasDynController |
                                      Object::kFlagHasSoundController;

// Type codes of records up to version 7, by code.
uint32_t MapOldTypeCode(uint32_t code) {
    switch (code) {
        case 1: return Object::kTypeCamera;
        case 2: return Object::kTypeShape;
        case 3: return Object::kTypeGroup;
        case 4: return Object::kTypeNone;
        case 5: return Object::kTypeLight;
        case 6: return Object::kTypeSfx;
        case 7: return Object::kTypeSensor;
        default: return code;
    }
}

// How deep the reader is inside group records (main thread only).
uint32_t gRecordDepth = 0;

struct DepthGuard {
    DepthGuard() { ++gRecordDepth; }
    ~DepthGuard() { --gRecordDepth; }
};

// Passes over one section, whatever it holds.
void SkipSection(File& file) {
    if (file.GetSectionBytesLeft() < 4) {
        // Not even a size word: the stream's end (reads past it flag the error).
        uint32_t none;
        file >> none;
        return;
    }
    if (file.BeginReadSection()) file.EndReadSection();
}

// Transform flags of records up to version 19: the rotated and scaled
// translation bits follow the rotation and matrix bits, and the node is dirty.
uint32_t ConvertOldTransformFlags(uint32_t flags) {
    flags &= ~uint32_t(Transform::kFlagInheritTranslationRotated | Transform::kFlagInheritTranslationScaled);
    if (flags & Transform::kFlagInheritRotation) flags |= Transform::kFlagInheritTranslationRotated;
    if (flags & Transform::kFlagInheritMatrix) flags |= Transform::kFlagInheritTranslationScaled;
    return flags | Transform::kFlagDirty;
}

// Records begin with an 8-byte header (type, version and two reserved
// fields); since version 35 the body begins with 20 fixed 32-bit fields:
// identifier, flags, the four distances, transform flags, translation,
// rotation (x, y, z, w), scale and shear.
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kFixedRunBytes = 20 * 4;

// Bytes the stream handed over as one run (File::TakeBinaryRun), read in
// order as the stream reads its values (little-endian), with no bound check:
// the run holds every field read from it.
class RecordRun {
public:
    explicit RecordRun(const uint8_t* bytes) : pNext(bytes) {}
    RecordRun& operator>>(uint8_t& v) { return Take(v); }
    RecordRun& operator>>(uint16_t& v) { return Take(v); }
    RecordRun& operator>>(uint32_t& v) { return Take(v); }
    RecordRun& operator>>(float& v) { return Take(v); }
    // Whole, as the setters copy them: a vector stored a float at a time and
    // then read back in one wider load waits for the stores to retire (no
    // forwarding from several stores to one load), on every record.
    RecordRun& operator>>(Vector3& v) { return Take(v); }
    RecordRun& operator>>(Quaternion& v) { return Take(v); }

private:
    template <typename T>
    RecordRun& Take(T& v) {
        std::memcpy(&v, pNext, sizeof v);
        pNext += sizeof v;
        return *this;
    }
    const uint8_t* pNext;
};
static_assert(sizeof(Vector3) == 3 * sizeof(float) && offsetof(Vector3, z) == 2 * sizeof(float),
              "a vector is its three floats in order");
static_assert(sizeof(Quaternion) == 4 * sizeof(float) && offsetof(Quaternion, w) == 3 * sizeof(float),
              "a rotation is its four floats in order (x, y, z, w)");

// Fields 1 to 4, from a run or from the stream.
template <typename Source>
void DecodeHeader(Source& in, Object::FileHeader& header) {
    in >> header.iType >> header.iVersion >> header.iReserved8 >> header.iReserved16;
}

bool SaveRecord(const Object& object, File& file) { return object.Save(file); }
bool LoadRecord(Object& object, File& file) { return object.Load(file); }

}  // namespace

void Object::InstallRecordIO() { ObjectGroupAttributes::SetRecordIO(&SaveRecord, &LoadRecord); }

// ---------------------------------------------------------------------------
// Writing

bool Object::Save(File& file) const {
    const_cast<Object*>(this)->CheckIntegrity();
    const Transform& t = oTransform;
    // Controllers this object lacks (a bare flag) are left out of the flags,
    // so that readers find exactly the sections that follow.
    uint32_t savedFlags = iFlags;
    if (!pAnimController) savedFlags &= ~uint32_t(kFlagHasAnimController);
    if (!pNavController) savedFlags &= ~uint32_t(kFlagHasNavController);
    file << iType << kRecordVersion << uint8_t(0) << uint16_t(0) << iID << savedFlags;
    file << fActivationDistance << fClippingInDistance << fClippingOutDistance << fClippingFadeTime;
    // Without the dirty bit, which readers clear: saves of one scene stay
    // byte-identical whether or not its transforms were updated in between.
    file << t.GetFileFlags();
    file << t.GetTranslation(kParentSpace) << t.GetRotation(kParentSpace) << t.GetScale() << t.GetShear();
    file << (pModel && pModel->GetDefaultObject() != this ? pModel->GetName() : String());

    bool ok = file.BeginWriteSection();
    if (pEditionData) ok &= ObjectEditionHook::Get()->Save(*pEditionData, file);
    ok &= file.EndWriteSection();

    if (iFlags & kFlagHasAIController) ok &= pAIController && pAIController->Save(file);
    if (savedFlags & kFlagHasAnimController) ok &= pAnimController->Save(file);
    if (savedFlags & kFlagHasNavController) ok &= pNavController->Save(file);
    if (savedFlags & kFlagHasDynController) {
        if (const DYNController* dyn = GetDYNController()) {
            ok &= dyn->Save(file);
        } else {
            // A flag without a rigid body of this class (a bare flag, or
            // another controller kind): an empty section keeps the record
            // readable, and reads back as default settings.
            ok &= file.BeginWriteSection();
            ok &= file.EndWriteSection();
        }
    }
    if (iFlags & kFlagHasSoundController) ok &= pSoundController && pSoundController->Save(file);

    for (uint32_t i = 0; i < kBlockCount; ++i)
        if (apBlocks[i]) ok &= apBlocks[i]->Save(file);
    return ok && !file.HasError();
}

// ---------------------------------------------------------------------------
// Reading

bool Object::LoadHeader(File& file, FileHeader& header) {
    // One bound check when the data holds the whole header, else field by
    // field (the zeros and error of a read past the end fall on the same fields).
    if (const uint8_t* bytes = file.TakeBinaryRun(kHeaderBytes)) {
        RecordRun run(bytes);
        DecodeHeader(run, header);
    } else {
        DecodeHeader(file, header);
    }
    if (header.iVersion <= 7) header.iType = MapOldTypeCode(header.iType);
    return true;
}

bool Object::Load(File& file) {
    if (gRecordDepth >= kMaxRecordDepth) {
        Log::WarningF(Log::kLoadSave, "Skipping an object record nested deeper than %u group records",
                      kMaxRecordDepth);
        return false;
    }
    DepthGuard depth;
    const bool hadError = file.HasError();
    FileHeader header;
    LoadHeader(file, header);
    if (!hadError && file.HasError()) {
        Log::Warning(Log::kLoadSave, "Corrupted object record: its header is cut");
        return false;
    }
    // Only the bits of a known kind have blocks and sections.
    const uint32_t blocks = header.iType & ((1u << kBlockCount) - 1);
    // Both calls tell a scene even when no block comes or goes; an object out
    // of any scene (a fresh one, as loads make) skips what would do nothing.
    if (iType || pScene) DestroyAttributes(kTypeAll);
    if (blocks || pScene) CreateAttributes(header.iType);
    return LoadBody(file, header.iVersion, blocks);
}

bool Object::Load(File& file, uint8_t version) { return LoadBody(file, version, iType); }

bool Object::LoadFromMemory(const void* data, uint32_t size) {
    File file;
    if (!file.OpenForLoadFromMemory(data, size, true)) return false;
    return Load(file);
}

template <typename Source>
void Object::DecodeFields(Source& in, uint8_t version, uint32_t& flags, uint32_t& transformFlags,
                          Vector3& translation, Quaternion& rotation, Vector3& scale, Vector3& shear) {
    in >> iID >> flags;
    iFlags = flags & ~kControllerFlags;
    if (pScene) ReportToScene();
    if (version <= 16) {
        // A run is taken from version 35 on only: these come from the stream.
        if constexpr (std::is_same<Source, File>::value) {
            String oldName;
            in >> oldName;
        }
    }
    if (version >= 21) in >> fActivationDistance;
    if (version >= 22) in >> fClippingInDistance;
    if (version >= 26) {
        in >> fClippingOutDistance >> fClippingFadeTime;
        if (fClippingInDistance > fClippingOutDistance) fClippingOutDistance = fClippingInDistance + 5.0f;
    } else if (version >= 22) {
        fClippingOutDistance = fClippingInDistance + 5.0f;
    }

    if (version >= 10) {
        in >> transformFlags;
        transformFlags &= ~uint32_t(Transform::kFlagHasParent | Transform::kFlagDirty);
    }
    if (version <= 19) transformFlags = ConvertOldTransformFlags(transformFlags);
    in >> translation >> rotation >> scale;
    if (version >= 35) in >> shear;
}

bool Object::LoadBody(File& file, uint8_t version, uint32_t sectionMask) {
    if (version > kRecordVersion) version = kRecordVersion;
    if (pAIController) DestroyAIController();
    if (pAnimController) DestroyAnimController();
    if (pSoundController) DestroySoundController();
    if (pNavController) DestroyNAVController();
    if (pDynController) DestroyDYNController();
    iFlags &= ~kControllerFlags;

    uint32_t flags = 0;
    uint32_t transformFlags = oTransform.GetFlags();
    Vector3 translation, scale(1.0f, 1.0f, 1.0f), shear;
    Quaternion rotation;
    // Records since version 35 begin with a run of fixed fields: taken with
    // one bound check when the data holds all of it, else read field by field
    // (the zeros and error of a read past the end fall on the same fields);
    // one decoder either way.
    if (const uint8_t* bytes = version >= 35 ? file.TakeBinaryRun(kFixedRunBytes) : nullptr) {
        RecordRun run(bytes);
        DecodeFields(run, version, flags, transformFlags, translation, rotation, scale, shear);
    } else {
        DecodeFields(file, version, flags, transformFlags, translation, rotation, scale, shear);
    }
    oTransform.SetFilePlacement(translation, rotation, scale, shear, transformFlags);

    String modelName;
    file.GetSecureString(modelName, file.GetSectionBytesLeft());
    if (!modelName.IsEmpty()) LoadModelReference(modelName);

    // Edition data.
    if (file.GetSectionBytesLeft() >= 4 && file.BeginReadSection()) {
        if (pEditionData && file.GetCurrentSectionSize() != 0 && !ObjectEditionHook::Get()->Load(*pEditionData, file))
            Log::WarningF(Log::kLoadSave, "Corrupted edition data in object '%s'", GetName());
        file.EndReadSection();
    } else {
        SkipSection(file);
    }

    if (flags & kControllerFlags) LoadControllers(file, version, flags & kControllerFlags);
    oTransform.SetDirty();

    // The sections of the blocks, in bit order.
    for (uint32_t rest = sectionMask & ((1u << kBlockCount) - 1); rest; rest &= rest - 1) {
        const uint32_t i = uint32_t(__builtin_ctz(rest));
        if (!apBlocks[i] || !apBlocks[i]->Load(file, version)) {
            if (apBlocks[i])
                Log::WarningF(Log::kLoadSave, "Corrupted attributes section in object '%s'", GetName());
            else
                SkipSection(file);
        }
    }
    return true;
}

void Object::LoadControllers(File& file, uint8_t version, uint32_t controllerFlags) {
    if (controllerFlags & kFlagHasAIController) {
        if (!CreateAIController()) {
            Log::WarningF(Log::kLoadSave, "Unable to create AIController when loading object '%s'", GetName());
            SkipSection(file);
        } else {
            if (!pAIController->Load(file)) SkipSection(file);
            if (pAIController->GetAIInstanceCount() == 0) DestroyAIController();
        }
    }
    if (controllerFlags & kFlagHasAnimController) {
        if (!CreateAnimController()) {
            Log::WarningF(Log::kLoadSave, "Unable to create AnimController when loading object '%s'", GetName());
            SkipSection(file);
        } else {
            if (!pAnimController->Load(file, version)) SkipSection(file);
            if (!pAnimController->GetAnimBank()) DestroyAnimController();
        }
    }
    if (controllerFlags & kFlagHasNavController) {
        if (!CreateNAVController()) {
            Log::WarningF(Log::kLoadSave, "Unable to create NAVController when loading object '%s'", GetName());
            SkipSection(file);
        } else if (!pNavController->Load(file)) {
            SkipSection(file);
        }
    }
    if (controllerFlags & kFlagHasDynController) {
        if (!CreateDYNController() || !GetDYNController()) {
            Log::WarningF(Log::kLoadSave, "Unable to create DYNController when loading object '%s'", GetName());
            SkipSection(file);
        } else if (!GetDYNController()->Load(file, version)) {
            // Load consumed what there was of the section; a cut one leaves
            // no rigid body rather than one with half-read settings.
            Log::WarningF(Log::kLoadSave, "Corrupted dynamics section in object '%s' : no rigid body", GetName());
            DestroyDYNController();
        }
    }
    if (controllerFlags & kFlagHasSoundController) {
        if (!CreateSoundController()) {
            Log::WarningF(Log::kLoadSave, "Unable to create SoundController when loading object '%s'", GetName());
            SkipSection(file);
        } else {
            if (!pSoundController->Load(file)) SkipSection(file);
            if (!pSoundController->GetSoundBank()) DestroySoundController();
        }
    }
}

void Object::LoadModelReference(const String& name) {
    Kernel* kernel = Kernel::GetInstance();
    const String fullName = kernel->GetPackName() + name;
    ObjectModelFactory* factory = ObjectModelFactory::GetKernelFactory();
    if (!factory) return;
    ObjectModel* model = factory->GetObjectModel(fullName);
    if (!model && kernel->GetMode() == Kernel::kModePlayer) {
        // A named placeholder: later records naming it find it without
        // another search for its file.
        model = factory->CreateObjectModel(0);
        if (model) model->SetName(fullName);
    }
    if (!model) return;
    SetModel(model);
    model->Release();  // the object holds its own reference now
}

}  // namespace EngineCore
}  // namespace Tarvex
