// Recording stand-ins for the graphics instances and resources that the shape
// and effects blocks hold: meshes with triangles per subset, mesh instances,
// skinning data, materials with textures, particle emitters and polygon
// trails. Each notes its calls in one shared trace; an emitter or a trail
// given a tag adds it to its lines ("emitter.Play 1"), so tests can tell list
// order.
//
// Records: the mesh instance's is the byte 0x4D and the mesh's name; the
// emitter's and the trail's follow the graphics resources' layouts (a section
// with a version byte, the resource's name and the placement). Names resolve
// through Doubles::Registry(), which tests fill.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectParticleEmitter.h"
#include "EngineCore/LowLevel/Graphics/ObjectPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {
namespace Doubles {

inline std::vector<std::string>& Trace() {
    static std::vector<std::string> trace;
    return trace;
}

// A plain resource of any type; `modified` answers HasBeenModified. A material
// (type 3) lists `textures` (type 1) from its own search.
class TestGraphicsResource : public Resource {
public:
    TestGraphicsResource(Type type, const char* name) : Resource(type) { SetName(String(name)); }
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return true; }
    bool HasBeenModified() const override { return modified; }
    // Looks only at the listed textures, not at this resource itself, so an untextured resource
    // answers false. With two textures of which one is modified, an onlyModified search offers
    // just that one to the list.
    bool SearchReferencedResources(Type type, Array<ResourceRef, kMemTagDefault>& list, bool onlyModified,
                                   bool) const override {
        bool added = false;
        if (type != kTypeAll && type != kTypeTexture) return false;
        for (const TestGraphicsResource* t : textures)
            if (!onlyModified || t->HasBeenModified())
                added |= ResourceRef::AddIfNotPresent(list, ResourceRef(kTypeTexture, t->GetName()));
        return added;
    }
    bool modified = false;
    std::vector<TestGraphicsResource*> textures;  // not owned
};

// Resources found by name (mesh instance, emitter and trail records).
inline std::map<std::string, Resource*>& Registry() {
    // Holds plain pointers and takes no reference, so a test must keep each registered resource
    // alive for as long as a Load may look it up.
    static std::map<std::string, Resource*> registry;
    return registry;
}
inline Resource* Find(const String& name) {
    // Building a std::string from a null pointer is undefined, hence the fallback to "". Using
    // find rather than operator[] keeps a failed lookup from inserting a null entry.
    auto it = Registry().find(std::string(name.GetBuffer() ? name.GetBuffer() : ""));
    return it == Registry().end() ? nullptr : it->second;
}

class TestMesh : public ObjectMesh {
public:
    struct Triangle {
        Vector3 a, b, c;
    };
    explicit TestMesh(const char* name) { SetName(String(name)); }
    bool Load() override { return true; }
    bool Reload() override { return true; }
    bool Save() override { return true; }
    bool HasBeenModified() const override { return modified; }
    uint32_t GetMeshFlags() const override { return skeleton ? uint32_t(kMeshFlagSkinned) : 0u; }
    uint32_t GetSubsetCount() const override { return uint32_t(subsets.size()); }
    const Box& GetBoundingBox() const override { return box; }
    const Sphere& GetBoundingSphere() const override { return sphere; }
    Resource* GetSkeleton() const override { return skeleton; }
    // Appends one entry per hit triangle to every array given, so the same index in each array
    // describes the same hit, provided they came in equally long. The order is by subset and then
    // by triangle, not by distance, and a subset repeats. Hits on triangles 0 and 1 of subset 0
    // and triangle 1 of subset 2 add subsets 0, 0, 2 and faces 0, 1, 1.
    bool SearchIntersectingSubsets(const Ray3& segment, Array<uint32_t, kMemTagDefault>& hitSubsets,
                                   Array<float, kMemTagDefault>* distances,
                                   Array<uint32_t, kMemTagDefault>* faces) const override {
        if (!segment.Intersect(sphere)) return false;
        bool hit = false;
        for (uint32_t s = 0; s < subsets.size(); ++s) {
            for (uint32_t t = 0; t < subsets[s].size(); ++t) {
                float d = 0.0f;
                const Triangle& tri = subsets[s][t];
                if (!segment.Intersect(tri.a, tri.b, tri.c, d, false)) continue;
                hit = true;
                hitSubsets.Add(s);
                if (distances) distances->Add(d);
                if (faces) faces->Add(t);
            }
        }
        return hit;
    }

    bool modified = false;
    Box box;
    // SearchIntersectingSubsets tests this sphere before any triangle, so a segment that misses it
    // reports no hit whatever the subsets hold. The large default radius lets tests add triangles
    // without setting bounds.
    Sphere sphere{Vector3(), 1000.0f};
    Resource* skeleton = nullptr;  // not owned
    std::vector<std::vector<Triangle>> subsets;
};

class TestSkinningData : public ObjectSkinningData {
public:
    const Box& GetJointsBoundingBox() const override { return joints; }
    void SetInitialPose() override { Trace().push_back("skin.SetInitialPose"); }
    Box joints;
};

class TestMeshInstance : public ObjectMeshInstance {
public:
    static constexpr uint8_t kRecordMarker = 0x4D;
    // The trace line comes before the references are dropped, so anything a release records
    // follows it. The calls resolve to this class's own versions, as virtual calls in a destructor
    // do.
    ~TestMeshInstance() override {
        Trace().push_back("instance.destroy");
        SetMesh(nullptr);
        ClearMaterials();
    }
    static ObjectMeshInstance* Construct() {
        Trace().push_back("instance.create");
        return new TestMeshInstance();
    }
    ObjectMesh* GetMesh() const override { return pMesh; }
    uint8_t GetInstanceFlags() const override { return skinned ? kFlagHasSkinningData : 0; }
    // The data is a member, so the pointer is good only while the instance lives. The cast is
    // needed because the method is const but hands out a pointer that may be written through.
    ObjectSkinningData* GetSkinningData() const override { return skinned ? const_cast<TestSkinningData*>(&skin) : nullptr; }
    uint32_t GetMaterialCount() const override { return uint32_t(materials.size()); }
    Resource* GetMaterialAt(uint32_t index) const override { return index < materials.size() ? materials[index] : nullptr; }
    void SetMesh(ObjectMesh* mesh) override {
        // The new mesh gains its reference before the old one loses its own. Setting the same mesh
        // again at count 1 goes 1, 2, 1; the other order would reach 0 first.
        if (mesh) mesh->AddRef();
        if (pMesh) pMesh->Release();
        pMesh = mesh;
        // Asked once, here. Giving the mesh a skeleton later leaves this flag, and with it
        // GetSkinningData, as it was until SetMesh runs again.
        skinned = mesh && mesh->IsSkinned();
    }
    void ClearColorVBs() override { Trace().push_back("instance.ClearColorVBs"); }
    void ClearMaterials() override {
        for (Resource* m : materials)
            if (m) m->Release();
        materials.clear();
    }
    // Takes over the mesh and the materials through the source's public interface, so any
    // ObjectMeshInstance will do. The skinning data's contents, failSave and loadedVersion are not
    // copied.
    bool Copy(const ObjectMeshInstance* source) override {
        if (!source) return false;
        Trace().push_back("instance.Copy");
        SetMesh(source->GetMesh());
        ClearMaterials();
        // Null materials are carried over too, which keeps each index equal to the source's.
        for (uint32_t i = 0; i < source->GetMaterialCount(); ++i) AddMaterial(source->GetMaterialAt(i));
        return true;
    }
    // With failSave set the record is still written in full and only the result reports failure,
    // so callers are tested on the return value and not on missing bytes.
    bool Save(File& file) const override {
        file << kRecordMarker << (pMesh ? pMesh->GetName() : String());
        return !failSave;
    }
    bool Load(File& file, uint8_t version) override {
        uint8_t marker = 0;
        String name;
        file >> marker >> name;
        // Noted before the marker is checked, so tests can read the version passed in even when
        // the load fails.
        loadedVersion = version;
        if (marker != kRecordMarker) return false;
        // An unknown name, or one registered for something other than a mesh, gives null here.
        // That releases the mesh held before and fails the load, while a wrong marker leaves the
        // old mesh in place.
        SetMesh(dynamic_cast<ObjectMesh*>(Find(name)));
        return pMesh != nullptr;
    }
    void AddMaterial(Resource* material) {
        if (material) material->AddRef();
        materials.push_back(material);
    }

    TestSkinningData skin;
    bool skinned = false;
    bool failSave = false;
    uint8_t loadedVersion = 0;
    // Each non-null entry owns one reference, which ClearMaterials gives back. Add through
    // AddMaterial, since pushing here directly would skip the AddRef.
    std::vector<Resource*> materials;

private:
    ObjectMesh* pMesh = nullptr;
};

// Play, pause and stop as the emitter and trail stand-ins record them: one
// trace line each ("emitter.Play", with " <tag>" when tagged) and the paused
// state; OnStop adds what a stop drops.
template <class Base>
class TestPlayable : public Base {
public:
    void Play() override {
        Note("Play");
        paused = false;
    }
    void Pause() override {
        Note("Pause");
        paused = true;
    }
    // The hook runs last, when the line is already traced and the state already paused. Only Play
    // clears the paused state again.
    void Stop() override {
        Note("Stop");
        paused = true;
        OnStop();
    }
    bool IsPaused() const override { return paused; }

    bool paused = false;
    // Appears only on Play, Pause and Stop lines. Lines for destroy, Reinit and RunOneFrame carry
    // no tag, so they do not tell which object wrote them.
    std::string tag;

protected:
    virtual const char* Kind() const = 0;
    virtual void OnStop() {}

private:
    void Note(const char* call) {
        Trace().push_back(std::string(Kind()) + "." + call + (tag.empty() ? "" : " " + tag));
    }
};

class TestEmitter : public TestPlayable<ObjectParticleEmitter> {
public:
    ~TestEmitter() override {
        Trace().push_back("emitter.destroy");
        SetParticleSystem(nullptr);
    }
    static ObjectParticleEmitter* Construct() { return new TestEmitter(); }
    void SetParticleSystem(Resource* system) override {
        // Same order as in TestMeshInstance::SetMesh: take the new reference first, so that
        // setting the current system again cannot free it.
        if (system) system->AddRef();
        if (pParticleSystem) pParticleSystem->Release();
        pParticleSystem = system;
    }
    void Reinit() override { Trace().push_back("emitter.Reinit"); }
    // The result follows the particle count, which a test sets by hand and which no frame lowers.
    // A count of 5 keeps answering true until Stop sets it to 0; the paused state plays no part.
    bool RunOneFrame(float, Scene*) override {
        Trace().push_back("emitter.RunOneFrame");
        return iDisplayedParticleCount != 0;
    }
    bool Save(File& file) const override {
        if (!file.BeginWriteSection()) return false;
        file << uint8_t(1) << (pParticleSystem ? pParticleSystem->GetName() : String()) << vTranslation << qRotation;
        file.EndWriteSection();
        return true;
    }
    bool Load(File& file) override {
        if (!file.BeginReadSection()) return false;
        uint8_t version = 0;
        String name;
        file >> version >> name >> vTranslation >> qRotation;
        // The section is closed before the name is looked up, so an unknown name fails the load
        // with the section already finished. The placement has been overwritten by then, while the
        // old particle system stays.
        file.EndReadSection();
        Resource* system = Find(name);
        if (!system) return false;
        SetParticleSystem(system);
        return true;
    }
    // Offers at most one entry, the particle system. No system, another type, or an unmodified
    // system in an onlyModified search all answer false and leave the list alone.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const override {
        if (!pParticleSystem) return false;
        if (type != Resource::kTypeAll && type != Resource::kTypeParticleSystem) return false;
        if (onlyModified && !pParticleSystem->HasBeenModified()) return false;
        return ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeParticleSystem, pParticleSystem->GetName()));
    }

protected:
    const char* Kind() const override { return "emitter"; }
    void OnStop() override { iDisplayedParticleCount = 0; }
};

// Works like TestEmitter, but its record holds two anchors in place of a translation and rotation,
// and its Stop drops nothing beyond the paused state because OnStop is not overridden.
class TestTrail : public TestPlayable<ObjectPolygonTrail> {
public:
    ~TestTrail() override {
        Trace().push_back("trail.destroy");
        SetPolygonTrail(nullptr);
    }
    static ObjectPolygonTrail* Construct() { return new TestTrail(); }
    void SetPolygonTrail(Resource* trail) override {
        if (trail) trail->AddRef();
        if (pPolygonTrail) pPolygonTrail->Release();
        pPolygonTrail = trail;
    }
    void Reinit() override { Trace().push_back("trail.Reinit"); }
    void RunOneFrame(float) override { Trace().push_back("trail.RunOneFrame"); }
    bool Save(File& file) const override {
        if (!file.BeginWriteSection()) return false;
        file << uint8_t(1) << (pPolygonTrail ? pPolygonTrail->GetName() : String()) << avAnchors[0] << avAnchors[1];
        file.EndWriteSection();
        return true;
    }
    bool Load(File& file) override {
        if (!file.BeginReadSection()) return false;
        uint8_t version = 0;
        String name;
        file >> version >> name >> avAnchors[0] >> avAnchors[1];
        file.EndReadSection();
        // As with the emitter, a failed lookup leaves the anchors just read beside the trail held
        // before.
        Resource* trail = Find(name);
        if (!trail) return false;
        SetPolygonTrail(trail);
        return true;
    }
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const override {
        if (!pPolygonTrail) return false;
        if (type != Resource::kTypeAll && type != Resource::kTypeTrail) return false;
        if (onlyModified && !pPolygonTrail->HasBeenModified()) return false;
        return ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTrail, pPolygonTrail->GetName()));
    }

protected:
    const char* Kind() const override { return "trail"; }
};

// Registers the stand-ins' creators for its lifetime.
struct UseDoubles {
    // Emptying the trace here gives each scope a clean start, whatever earlier objects recorded on
    // their way out.
    UseDoubles() {
        Trace().clear();
        ObjectMeshInstance::SetCreator(&TestMeshInstance::Construct);
        ObjectParticleEmitter::SetCreator(&TestEmitter::Construct);
        ObjectPolygonTrail::SetCreator(&TestTrail::Construct);
    }
    // Creators are set to null, not back to what they were, and the whole registry is emptied.
    // Scopes must therefore not nest: the end of an inner one would also end the outer one's
    // set-up. The registered resources themselves are not released.
    ~UseDoubles() {
        ObjectMeshInstance::SetCreator(nullptr);
        ObjectParticleEmitter::SetCreator(nullptr);
        ObjectPolygonTrail::SetCreator(nullptr);
        Registry().clear();
    }
};

}  // namespace Doubles
}  // namespace EngineCore
}  // namespace Tarvex
