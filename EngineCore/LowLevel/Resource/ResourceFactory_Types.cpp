// The engine's resource classes of this layer join the factory here, one line
// per class, as each subsystem builds its class:
//     SetCreateFunction(Resource::kTypeMesh, &CreateThrough<GFXMesh>);
// Pixel maps and movies also hand materials their texture (installed below).
// Types and the class whose Create function serves them:
//     1 GFXTexture (CreateEmpty)  2 GFXMesh  3 GFXMaterial  4 GFXFont (font type 1)
//     11 GFXSkeleton  12 SNDSound  13 SNDMusic  14 GFXParticleSystem  16 MOVMovie
//     17 GFXTextureClip  20 GFXPolygonTrail  21 GFXTextureCube  22 GFXRenderMap
//     24 GFXPixelMap
// The classes of the high level (5 Script, 8 AIModel, 9 AnimClip, 10 AnimBank,
// 15 HUDCursor, 18 SoundBank, 19 HUDTemplate, 23 TerrainHeightMap) join through
// the types installer, called last (HighLevelResourceTypes).
// A type without a line answers null, with a log line, until its class exists.
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureCube.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"

namespace Tarvex {
namespace EngineCore {

namespace {
// Textures are made by CreateEmpty rather than Create.
Resource* CreateTextureThrough() {
    GFXTexture* texture = nullptr;
    return GFXTexture::CreateEmpty(&texture) ? texture : nullptr;
}
// What a material binds for a pixel map or a movie in one of its slots; the
// type is checked because the slot holds a plain resource.
GFXTexture* PixelMapTexture(Resource* object) {
    return object && object->GetType() == Resource::kTypePixelMap ? static_cast<GFXPixelMap*>(object)->GetTexture()
                                                                  : nullptr;
}
GFXTexture* MovieTexture(Resource* object) {
    return object && object->GetType() == Resource::kTypeMovie ? static_cast<MOVMovie*>(object)->GetTexture()
                                                               : nullptr;
}
ResourceFactory::TypesInstaller pResourceTypesInstaller = nullptr;
}  // namespace

void ResourceFactory::SetTypesInstaller(TypesInstaller installer) { pResourceTypesInstaller = installer; }
ResourceFactory::TypesInstaller ResourceFactory::GetTypesInstaller() { return pResourceTypesInstaller; }

void ResourceFactory::InstallEngineCreateFunctions() {
    SetCreateFunction(Resource::kTypeTexture, &CreateTextureThrough);
    SetCreateFunction(Resource::kTypeTextureCube, &CreateThrough<GFXTextureCube>);
    SetCreateFunction(Resource::kTypeTextureClip, &CreateThrough<GFXTextureClip>);
    SetCreateFunction(Resource::kTypeRenderMap, &CreateThrough<GFXRenderMap>);
    SetCreateFunction(Resource::kTypeMaterial, &CreateThrough<GFXMaterial>);
    SetCreateFunction(Resource::kTypeFont, &CreateThrough<GFXFont>);
    SetCreateFunction(Resource::kTypeSound, &CreateThrough<SNDSound>);
    SetCreateFunction(Resource::kTypeMusic, &CreateThrough<SNDMusic>);
    SetCreateFunction(Resource::kTypeSkeleton, &CreateThrough<GFXSkeleton>);
    SetCreateFunction(Resource::kTypePixelMap, &CreateThrough<GFXPixelMap>);
    SetCreateFunction(Resource::kTypeMovie, &CreateThrough<MOVMovie>);
    SetCreateFunction(Resource::kTypeMesh, &CreateThrough<GFXMesh>);
    SetCreateFunction(Resource::kTypeTrail, &CreateThrough<GFXPolygonTrail>);
    SetCreateFunction(Resource::kTypeParticleSystem, &CreateThrough<GFXParticleSystem>);
    GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapPixelMap, &PixelMapTexture);
    GFXMaterial::SetKindTextureFunction(GFXMaterial::kMapMovie, &MovieTexture);
    if (pResourceTypesInstaller) pResourceTypesInstaller(*this);
}

}  // namespace EngineCore
}  // namespace Tarvex
