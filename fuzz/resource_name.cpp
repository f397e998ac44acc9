// Feeds arbitrary names, extensions, types and headers to the resource layer, as
// scripts, game files and packs can. Input: one type byte, then a name up to the
// first 0xFF byte (zero bytes included), then header bytes.
#include <cstdlib>
#include <cstring>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceTypeTable.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

class FuzzResource : public Resource {
public:
    explicit FuzzResource(Type type) : Resource(type) {}
    bool Load() override { return false; }
    bool Reload() override { return false; }
    bool Save() override { return false; }
};

// No "..", backslash or control character may reach a built path.
void CheckPath(const String& path) {
    const char* p = path.GetBuffer();
    if (std::strstr(p, "/../") || std::strchr(p, '\\')) std::abort();
    for (; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20) std::abort();
}

}  // namespace

TVX_FUZZ_TARGET(resource_name) {
    if (size < 1) return 0;
    const Resource::Type type = Resource::Type(data[0] < 0xF0 ? data[0] % 30 : 0xFFFFFFF0u + data[0]);
    const uint8_t* nameStart = data + 1;
    const uint8_t* end = data + size;
    const uint8_t* nameEnd = static_cast<const uint8_t*>(std::memchr(nameStart, 0xFF, size - 1));
    if (!nameEnd) nameEnd = end;
    String name;
    name.AddData(uint32_t(nameEnd - nameStart), reinterpret_cast<const char*>(nameStart));

    const bool accepted = ResourceTypeTable::CheckFileName(name);
    ResourceTypeTable::GetTypeFromFileName(name);
    ResourceTypeTable::GetTypeFromExtension(name);

    FuzzResource* resource = new FuzzResource(type);
    if (!resource) return 0;
    resource->SetName(name);
    String path;
    if (resource->GetLoadPath(path, nullptr)) CheckPath(path);
    else if (accepted) std::abort();  // a name the factory accepts always has a path
    if (resource->GetSavePath(path)) CheckPath(path);

    const uint8_t* header = nameEnd < end ? nameEnd + 1 : end;
    File file;
    if (file.OpenForLoadFromMemory(header, uint32_t(end - header), true)) {
        uint8_t version = 0;
        const bool ok = resource->ReadHeader(file, version, 3);
        if (ok && (file.GetPosition() != 8 || resource->GetHeaderKind() < 1 || resource->GetHeaderKind() > 3))
            std::abort();
    }
    resource->Release();
    return 0;
}
