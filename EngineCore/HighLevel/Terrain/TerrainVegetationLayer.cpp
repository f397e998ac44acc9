/*
 * Manages the grass texture and model references of a vegetation layer and moves its settings,
 * asset name and chunk masks to and from a stream. Save stores the asset by name; Load looks that
 * name up again and hands the result to the same setters other callers use. The type field decides
 * whether a name is present, so Save and Load must agree on it.
 */
#include "EngineCore/HighLevel/Terrain/TerrainVegetationLayer.h"

#include "EngineCore/HighLevel/Terrain/TerrainChunkMaskList.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/MemoryArena.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Tarvex {
namespace EngineCore {

TerrainVegetationLayer::~TerrainVegetationLayer() {
    // A null argument makes the setter release what is held and take nothing new.
    SetGrassTexture(nullptr);
    SetMeshModel(nullptr);
    // Mask blocks return to the arena, so they are freed before it is let go.
    oMaskMaps.RemoveAll(true);
    if (pMaskArena) pMaskArena->Orphan();
}

void TerrainVegetationLayer::SetGrassTexture(Resource* texture) {
    // Without this test, setting the held texture again could release its last reference before
    // the new one is taken.
    if (texture == pGrassTexture) return;
    if (pGrassTexture) pGrassTexture->Release();
    pGrassTexture = texture;
    if (texture) texture->AddRef();
}

void TerrainVegetationLayer::SetMeshModel(ObjectModel* model) {
    // Guards the last reference in the same way as SetGrassTexture.
    if (model == pMeshModel) return;
    if (pMeshModel) pMeshModel->Release();
    pMeshModel = model;
    if (model) model->AddRef();
}

bool TerrainVegetationLayer::ListsChunk(uint32_t chunk) const {
    for (uint32_t c : aChunks)
        if (c == chunk) return true;
    return false;
}

bool TerrainVegetationLayer::Save(File& file) {
    file << iType << iFlags << oGrassColor << vGrassSize << fViewDistance << fAlphaRef << fDensity;
    for (float f : aSlopeRange) file << f;
    for (float f : aHeightRange) file << f;
    file << fWindAmplitude << fWindSpeed << fAlbedoMapMix << fLightMapMix << fScaleRandomFactor;
    // A grass layer without a texture still writes an empty name, because Load expects a string
    // for this type. Types other than grass and mesh write none.
    if (iType == kTypeGrass) file << (pGrassTexture ? pGrassTexture->GetName() : String());
    if (iType == kTypeMesh) file << (pMeshModel ? pMeshModel->GetName() : String());
    TerrainChunkMaskList::Save(file, aChunks, oMaskMaps);
    return true;
}

bool TerrainVegetationLayer::Load(File& file, uint8_t v) {
    file >> iType >> iFlags >> oGrassColor >> vGrassSize >> fViewDistance >> fAlphaRef >> fDensity;
    // The slope range arrived in two halves: versions 2 to 20 hold the first two values, and the
    // last two keep their defaults.
    if (v > 1) file >> aSlopeRange[0] >> aSlopeRange[1];
    if (v > 20) file >> aSlopeRange[2] >> aSlopeRange[3];
    if (v > 28) file >> aHeightRange[0] >> aHeightRange[1] >> aHeightRange[2] >> aHeightRange[3];
    if (v > 2) file >> fWindAmplitude >> fWindSpeed;
    if (v > 19) file >> fAlbedoMapMix >> fLightMapMix;
    if (v > 32) file >> fScaleRandomFactor;
    if (iType == kTypeGrass || iType == kTypeMesh) {
        String name;
        file >> name;
        // An empty name means no asset, so no factory is asked.
        if (!name.IsEmpty() && !file.HasError()) {
            if (iType == kTypeGrass) {
                ResourceFactory* factory = Resource::GetFactory();
                Resource* texture = factory ? factory->GetPackResource(Resource::kTypeTexture, name) : nullptr;
                SetGrassTexture(texture);
                if (texture) texture->Release();  // the layer keeps exactly one reference
            } else {
                ObjectModelFactory* models = ObjectModel::GetFactory();
                // The pack name is put in front here, while the texture branch passes the bare
                // name to GetPackResource.
                ObjectModel* model =
                    models ? models->GetObjectModel(Kernel::GetInstance()->GetPackName() + name) : nullptr;
                SetMeshModel(model);
                // The setter took its own reference, so the one from the lookup is given back.
                if (model) model->Release();
            }
        }
    }
    if (!TerrainChunkMaskList::Load(file, v > 26, "Terrain vegetation layer", aChunks, oMaskMaps, pMaskArena))
        return false;
    if (file.HasError()) {
        Log::Warning(Log::kLoadSave, "Terrain vegetation layer : the record is cut short");
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
