// Feeds arbitrary bytes to the material reader (header and body), as a material
// from a pack would arrive, then saves the result back and answers a reference
// search. Without a resource factory every named map is missing, so the slots
// stay empty. Input: the file's bytes.
#include <cstdint>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

TVX_FUZZ_TARGET(material_file) {
    if (size > (1u << 20)) return 0;
    static bool quiet = [] {
        Log::SetWarningCallback([](int32_t, const char*) {});
        Log::SetMessageCallback([](int32_t, const char*) {});
        Log::SetErrorCallback([](int32_t, const char*) {});
        return true;
    }();
    (void)quiet;
    File file;
    if (!file.OpenForLoadFromMemory(data, uint32_t(size), true)) return 0;
    GFXMaterial* material = nullptr;
    if (!GFXMaterial::Create(&material)) return 0;
    uint8_t version = 0;
    if (material->ReadHeader(file, version, GFXMaterial::kVersion) && material->LoadBody(file, version)) {
        File out;
        if (out.OpenForSaveInMemory(true)) material->SaveBody(out);
        Array<ResourceRef, kMemTagDefault> refs;
        material->SearchReferencedResources(Resource::kTypeAll, refs, false, false);
    }
    material->Release();
    return 0;
}
