// Scene: its ocean: creation on the graphics device's path (the simulation,
// then its surface on the device), the frame update from the active camera,
// the point queries and the file section.
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneOcean.h"
#include "EngineCore/HighLevel/Scene/SceneOceanSurface.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/Kernel/KernelGraphicsDevice.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The program path: the device runs both vertex and fragment programs.
bool OceanProgramPath() {
    // Asked afresh on each call: CreateOcean builds for the answer, and UpdateOcean compares it
    // with the ocean's own every frame. Without a device the answer is false.
    const KernelGraphicsDevice* device = Kernel::GetInstance()->GetGraphicsDevice();
    return device && device->UsesVertexPrograms() && device->UsesFragmentPrograms();
}

}  // namespace

// Any earlier ocean is gone even when this returns false. The simulation comes first because the
// surface is built from it, and a failed surface takes the simulation down again. The sizes are
// passed by value, so callers can hand in pOcean's own fields although DestroyOcean runs first.
bool Scene::CreateOcean(uint16_t gridSize, float unitSize, float tiling) {
    DestroyOcean();
    if (!pOcean || !pOceanSurface || !pOcean->Create(gridSize, unitSize, tiling, OceanProgramPath())) return false;
    if (!pOceanSurface->Create(*pOcean)) {
        pOcean->Destroy();
        return false;
    }
    return true;
}

// Empties the simulation and the surface but keeps both objects for the next CreateOcean. The foam
// map goes too, so a caller that wants to keep it must hold its own reference and set it again.
void Scene::DestroyOcean() {
    if (pOceanSurface) pOceanSurface->Destroy();
    if (pOcean) pOcean->Destroy();
    Hold(pOceanFoamMap, nullptr);
}

GFXMeshInstance* Scene::GetOceanMeshInstance() const {
    return pOceanSurface ? pOceanSurface->GetMeshInstance() : nullptr;
}

Object* Scene::GetOceanReflector() const { return pOceanSurface ? pOceanSurface->GetReflector() : nullptr; }

GFXTexture* Scene::GetOceanNormalMap() const { return pOceanSurface ? pOceanSurface->GetNormalMap() : nullptr; }

// The surface takes colour and density together, so each of the two fog setters passes the other
// value as stored in pOcean.
void Scene::SetOceanUnderwaterFogDensity(float density) {
    if (!pOcean) return;
    pOcean->fUnderwaterFogDensity = density;
    if (pOceanSurface) pOceanSurface->SetUnderwaterFog(pOcean->iUnderwaterFogColor, density);
}

void Scene::SetOceanUnderwaterFogColor(uint32_t rgba) {
    if (!pOcean) return;
    pOcean->iUnderwaterFogColor = rgba;
    if (pOceanSurface) pOceanSurface->SetUnderwaterFog(rgba, pOcean->fUnderwaterFogDensity);
}

void Scene::UpdateOcean(float frameTime) {
    if (!pOcean || !pOcean->Exists()) return;
    if (pOcean->IsProgramPath() != OceanProgramPath()) {
        // The device's programs changed since creation: made again in the
        // other form, keeping the foam map.
        Resource* foam = pOceanFoamMap;
        // This reference keeps the texture alive while CreateOcean, through DestroyOcean, lets go
        // of the scene's.
        if (foam) foam->AddRef();
        if (CreateOcean(pOcean->iGridSize, pOcean->fUnitSize, pOcean->fWavesTiling)) {
            SetOceanFoamMap(foam);
            // The nested call gives the new ocean this frame's update; if creation failed, the
            // frame goes without one.
            UpdateOcean(frameTime);
        }
        if (foam) foam->Release();
        return;
    }
    if (!pOceanSurface || !pOceanSurface->GetVertexBuffer()) {
        pOcean->Update(frameTime, nullptr, nullptr);  // no surface: time only
        return;
    }
    if (!pActiveCamera) {
        pOcean->Update(frameTime, nullptr, nullptr);
        return;
    }
    const Transform& t = pActiveCamera->GetTransform();
    const Vector3 camera = t.ComputeGlobalTranslation();
    const Quaternion rotation = t.GetRotation(kParentSpace);
    pOcean->Update(frameTime, &camera, &rotation);
    // Follows Update, since the surface is filled from the simulation's new state.
    pOceanSurface->Upload(*pOcean);
}

float Scene::GetOceanHeightAtPoint(float x, float z) const {
    return pOcean ? pOcean->GetHeightAtPoint(x, z) : 0.0f;
}

Vector3 Scene::GetOceanNormalAtPoint(float x, float z) const {
    return pOcean ? pOcean->GetNormalAtPoint(x, z) : Vector3(0.0f, 1.0f, 0.0f);
}

bool Scene::SaveOceanSettings(File& file) const {
    // An empty section still marks the ocean's place in the file.
    if (!pOcean) return file.BeginWriteSection() && file.EndWriteSection();
    return pOcean->Save(file, pOcean->Exists(), pOceanFoamMap ? pOceanFoamMap->GetName() : String());
}

bool Scene::LoadOceanSettings(File& file, uint8_t) {
    if (!pOcean) return false;
    bool exists = false;
    String foamName;
    if (!pOcean->Load(file, exists, foamName)) return false;
    if (!foamName.IsEmpty()) {
        if (Resource* texture = LoadSettingsTexture(foamName)) {
            SetOceanFoamMap(texture);
            texture->Release();  // the scene holds its own
        } else {
            // A missing texture does not fail the load: the ocean is still created, without foam
            // from this file.
            Log::Warning(Log::kLoadSave, "Could not load ocean foam texture");
        }
    }
    if (exists) {
        // The foam map was set above, before creation, which drops it; hence the same hold and set
        // again as in UpdateOcean.
        Resource* foam = pOceanFoamMap;
        if (foam) foam->AddRef();
        if (CreateOcean(pOcean->iGridSize, pOcean->fUnitSize, pOcean->fWavesTiling)) SetOceanFoamMap(foam);
        if (foam) foam->Release();
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
