// Feeds arbitrary bytes to the mesh loader (header, subsets with their index
// and vertex records, the skeleton name), as a damaged or hostile ".msh" file
// from a pack would be, with a resource factory that serves one skeleton
// ("Body"). Counts must stay inside the bytes; a mesh that loads must be
// searchable and savable, and its skinned flag must match its skeleton.
#include <cstdlib>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceContext.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "FuzzTarget.h"

using namespace Tarvex::EngineCore;

namespace {

// The factory lives for the process; its one skeleton stays registered.
ResourceFactory* ServingFactory() {
    static ResourceFactory* factory = [] {
        ResourceFactory* made = TVX_NEW(ResourceFactory, kMemTagDefault);
        ResourceContext::SetFactory(made);
        GFXSkeleton* skeleton = nullptr;
        if (made && GFXSkeleton::Create(&skeleton)) {
            skeleton->SetName(String("Body"));
            skeleton->AddEmptyJoint(String("spine"));
            made->AddPersistantResource(skeleton);
        }
        return made;
    }();
    return factory;
}

}  // namespace

TVX_FUZZ_TARGET(mesh_file) {
    ResourceFactory* factory = ServingFactory();
    ResourceContext::SetFactory(factory);
    GFXMesh* mesh = nullptr;
    if (!GFXMesh::Create(&mesh)) return 0;
    if (mesh->LoadFromMemory(data, uint32_t(size))) {
        if (mesh->IsSkinned() != (mesh->GetSkeleton() != nullptr)) std::abort();
        uint64_t vertices = 0;
        for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i)
            if (GFXVertexBuffer* vb = mesh->GetSubsetAt(i)->GetVB()) vertices += vb->GetVertexCount();
        if (vertices <= 4096) {
            Array<uint32_t, kMemTagDefault> subsets, faces;
            Array<float, kMemTagDefault> distances;
            mesh->SearchIntersectingSubsets(Ray3(Vector3(-3, -2, -1), Vector3(3, 2, 1)), subsets, &distances, &faces);
            Array<Vector3, kMemTagDefault> corners;
            mesh->SearchIntersectingTriangles(Box(Vector3(-1, -1, -1), Vector3(1, 1, 1)), corners);
            mesh->ComputeAverageNormals();
            for (uint32_t i = 0; i < mesh->GetSubsetCount(); ++i) mesh->GetSubsetAt(i)->BuildTangentSpace();
            File out;
            if (out.OpenForSaveInMemory(true)) {
                mesh->ComputeBoundingVolumes();
                mesh->WriteHeader(out, GFXMesh::kVersion);
                mesh->WriteBody(out);
            }
        }
    }
    mesh->Release();
    return 0;
}
