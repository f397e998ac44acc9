// Feeds arbitrary bytes to the mesh instance record reader: the first byte
// picks the object record version (0 to 38), the rest is the record, as a
// damaged or hostile scene file would hold it. A factory serves one mesh
// ("Box": two subsets of 4 and 3 vertices) and one material ("Lit", pre-lit).
// Whatever was read must save, load and save again to the same bytes.
#include <cstdlib>
#include <cstring>

#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

void MeshQuiet(int32_t, const char*) {}

// The kernel with its resource factory, serving the mesh and the material.
struct MeshSetup {
    GFXMesh* mesh = nullptr;
    GFXMaterial* material = nullptr;
    bool ready = false;

    MeshSetup() {
        Log::SetMessageCallback(&MeshQuiet);
        Log::SetWarningCallback(&MeshQuiet);
        Log::SetErrorCallback(&MeshQuiet);
        Kernel* kernel = Kernel::GetInstance();
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
        kernel->Init(Kernel::kModePlayer);
        Log::SetMessageCallback(&MeshQuiet);
        Log::SetWarningCallback(&MeshQuiet);
        Log::SetErrorCallback(&MeshQuiet);
        ResourceFactory* factory = kernel->GetResourceFactory();
        if (!factory || !GFXMesh::Create(&mesh) || !GFXMaterial::Create(&material)) return;
        mesh->SetName(String("Box"));
        for (uint32_t count : {4u, 3u}) {
            GFXVertexBuffer* vb = nullptr;
            if (!GFXVertexBuffer::Create(GFXVertexBuffer::kFormatPNT0, GFXVertexBuffer::kUsageStatic, count, &vb)) {
                if (vb) vb->Release();
                return;
            }
            mesh->CreateSubset()->SetVB(vb);
            vb->Release();
        }
        material->SetName(String("Lit"));
        material->SetPreLightingReceiver(true);
        material->SetDynLightingShadowCaster(true);
        factory->AddPersistantResource(mesh);
        factory->AddPersistantResource(material);
        ready = true;
    }
    ~MeshSetup() {
        if (mesh) mesh->Release();
        if (material) material->Release();
        Kernel* kernel = Kernel::GetInstance();
        kernel->Shutdown();
        // Other targets start the kernel too: leave it with no factory.
        for (uint32_t s = 0; s < Kernel::kSlotCount; ++s) kernel->SetSubsystemCreator(Kernel::Slot(s), nullptr);
    }
};

void SaveTo(const GFXMeshInstance& instance, File& out) {
    if (!out.OpenForSaveInMemory(true, 256) || !instance.Save(out)) std::abort();
}

}  // namespace

TVX_FUZZ_TARGET(mesh_instance_record) {
#if defined(TVX_FUZZ_REPLAY)
    // Among other targets: the kernel lives for one input only.
    MeshSetup setup;
#else
    static MeshSetup setup;
#endif
    if (size < 1 || !setup.ready) return 0;
    const uint8_t version = data[0] % 39;
    File file;
    if (!file.OpenForLoadFromMemory(data + 1, uint32_t(size - 1), true)) return 0;
    GFXMeshInstance instance;  // destroyed before the setup
    if (!instance.Load(file, version)) std::abort();
    instance.GetRuntimeInterleavedVB(0);
    instance.GetRuntimeInterleavedVB(1);
    File first;
    SaveTo(instance, first);
    File in;
    if (!in.OpenForLoadFromMemory(first.GetStream().GetData(), first.GetSize(), true)) return 0;
    GFXMeshInstance again;
    if (!again.Load(in, 38)) std::abort();
    File second;
    SaveTo(again, second);
    if (second.GetSize() != first.GetSize() ||
        std::memcmp(second.GetStream().GetData(), first.GetStream().GetData(), first.GetSize()) != 0)
        std::abort();
    return 0;
}
