// Scene: queries over its objects: counts and lists by kind, names, referenced
// models and resources, sphere and ray searches, the nearest mesh and sensor
// hits, and the bounding sphere of a kind of object.
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/ObjectEditionHook.h"
#include "EngineCore/HighLevel/Object/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Lowers a text byte by byte as the C library does.
String Lowered(const String& text) {
    // Works on a copy, so the caller's text stays as it is. The write through const_cast relies on
    // a copied String having characters of its own.
    String out = text;
    if (out.GetCharCount()) {
        char* p = const_cast<char*>(out.GetBuffer());
        // The cast to unsigned char matters: a byte of 0x80 or more may be negative as a plain
        // char, and std::tolower is undefined for negative values other than EOF.
        for (uint32_t i = 0; i < out.GetCharCount(); ++i) p[i] = char(std::tolower(static_cast<unsigned char>(p[i])));
    }
    return out;
}

// Whether `name` contains (or begins with) `pattern`, the pattern already
// lowered when the match is not case-sensitive.
bool NameMatches(const String& name, const String& pattern, bool caseSensitive, bool beginsWith) {
    // Only the name is lowered here, once per call. Callers lower the pattern a single time before
    // their loop, and a pattern left in mixed case would never match a lowered name.
    const String subject = caseSensitive ? name : Lowered(name);
    if (beginsWith) return subject.BeginsBy(pattern);
    return std::strstr(subject.GetBuffer(), pattern.GetBuffer()) != nullptr;
}

// Compares squared lengths to spare a square root. The test is strict, so spheres that merely
// touch do not overlap: radii 1 and 2 with centers 3 apart give 9 < 9, which is false.
inline bool SpheresOverlap(const Sphere& a, const Sphere& b) {
    const float r = a.fRadius + b.fRadius;
    return (a.vCenter - b.vCenter).GetSquaredLength() < r * r;
}

// The name filter of the model and resource searches: every entry of the list
// whose non-empty name does not match goes.
template <typename Entry, typename NameOf>
bool FilterByName(Array<Entry, kMemTagDefault>& list, bool found, const String& text, bool caseSensitive,
                  bool beginsWith, NameOf nameOf) {
    // With an empty text the answer is false, but the list keeps whatever the search put in it.
    if (!found || text.IsEmpty()) return false;
    const String pattern = caseSensitive ? text : Lowered(text);
    // The index moves on only when an entry is kept, since after a removal another entry stands at
    // the same index. The loop covers the whole list, including entries the caller had in it
    // before the search.
    for (uint32_t i = 0; i < list.GetCount();) {
        const String& name = nameOf(list[i]);
        if (name.IsEmpty() || NameMatches(name, pattern, caseSensitive, beginsWith))
            ++i;
        else
            list.RemoveAt(i);
    }
    // True says that the search before the filter found something; it does not say that an entry
    // survived the filter.
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Counting and listing

bool Scene::ContainsObjectsOfType(uint32_t type) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    // Stops at the first object of the kind, so this costs less than comparing SearchObjectCount
    // with zero.
    return it.GetNextObject() != nullptr;
}

uint32_t Scene::SearchObjectCount(uint32_t type) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    uint32_t n = 0;
    while (it.GetNextObject()) ++n;
    return n;
}

uint32_t Scene::SearchTemporaryObjectCount(uint32_t type) const {
    if (type == Object::kTypeAll) {
        // The packed flags and the identifier keys answer for every object
        // without loading one (a loaded scene counts them at once).
        Compact();
        // Fetched after Compact, because row i of the packed columns has to describe the same
        // object as entry i of oObjects for the loop below to combine them.
        const uint32_t* flags = oPacked.GetFlagsColumn();
        uint32_t n = 0;
        // Either mark is enough, the temporary flag or the runtime bit in the identifier, and an
        // object with both still counts once.
        for (uint32_t i = 0; i < oObjects.GetCount(); ++i)
            n += ((flags[i] & Object::kFlagTemporary) || (oObjects.GetKeyAt(i) & kRuntimeIDBit)) ? 1 : 0;
        return n;
    }
    // Any other kind is walked object by object, with IsTemporary deciding.
    SceneObjectIterator it;
    InitIterator(it, type);
    uint32_t n = 0;
    while (const Object* o = it.GetNextObject()) n += IsTemporary(o) ? 1 : 0;
    return n;
}

uint32_t Scene::SearchInGroupObjectCount(uint32_t type) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    uint32_t n = 0;
    while (const Object* o = it.GetNextObject()) n += (o->GetFlags() & Object::kFlagHasParent) ? 1 : 0;
    return n;
}

// Counts objects that are neither temporary nor children of another object. Of 10 objects with 3
// temporary, 4 parented and 1 of these being both, 6 are left out and 4 are counted.
uint32_t Scene::SearchSaveableObjectCount(uint32_t type) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    uint32_t n = 0;
    while (const Object* o = it.GetNextObject())
        n += (!IsTemporary(o) && !(o->GetFlags() & Object::kFlagHasParent)) ? 1 : 0;
    return n;
}

// Appends to the list without clearing it. The result is true once at least one Add succeeded, so
// it stays false when objects exist but none could be stored.
bool Scene::SearchAllObjects(uint32_t type, ObjectList& list) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    bool found = false;
    while (Object* o = it.GetNextObject()) found |= list.Add(o) != list.kInvalidIndex;
    return found;
}

// The result tells whether the scene has an object of the kind at all, not whether one is in the
// frustum: true with nothing added to the list is a normal outcome. Callers that need the visible
// ones must look at the list.
bool Scene::SearchAllObjectsInFrustum(uint32_t type, const Frustum& frustum, ObjectList& list) const {
    // Streams the packed columns; an object is loaded only once it is found.
    // The planes are laid out for the tests once, not twice per object: the
    // list's growth could write anywhere, so the compiler cannot keep them.
    Compact();
    const uint32_t n = oPacked.GetCount();
    const uint32_t* types = oPacked.GetTypes();
    const Sphere* spheres = oPacked.GetSpheres();
    const Box* boxes = oPacked.GetBoxes();
    const FrustumPlanes planes(frustum.aPlanes);
    bool visited = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The kind is checked first because it is a plain comparison, which spares other kinds the
        // plane tests.
        if (!SceneObjectArrays::KindMatches(types[i], type)) continue;
        visited = true;
        // A result of 0 means outside. The sphere is tried first and the box only when the sphere
        // passes, so an object is listed when neither test rules it out. Index i is shared by the
        // packed columns and oObjects, which is why Compact has to come first.
        if (planes.Intersect(spheres[i]) != 0 && planes.Intersect(boxes[i]) != 0) list.Add(oObjects.GetValueAt(i));
    }
    return visited;
}

// ---------------------------------------------------------------------------
// Names (objects with edition data only)

Object* Scene::SearchObjectWithName(uint32_t type, const String& name) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    // Compares the whole name as stored, with no lowering, and returns the first match in
    // iteration order. When several objects share a name, the others are not reported.
    while (Object* o = it.GetNextObject())
        if (const ObjectEditionData* data = o->GetEditionData())
            if (ObjectEditionHook::Get()->GetName(*data) == name) return o;
    return nullptr;
}

// Shared loop of the two name searches below; match decides on each non-empty name. Objects
// without edition data or with an empty name are passed over, and matches are appended to the
// list.
template <typename Match>
bool Scene::SearchByName(uint32_t type, ObjectList& list, Match match) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    bool found = false;
    while (Object* o = it.GetNextObject()) {
        const ObjectEditionData* data = o->GetEditionData();
        if (!data) continue;
        const String& name = ObjectEditionHook::Get()->GetName(*data);
        if (!name.IsEmpty() && match(name)) found |= list.Add(o) != list.kInvalidIndex;
    }
    return found;
}

bool Scene::SearchObjectsWitchNameContains(uint32_t type, const String& text, ObjectList& list,
                                           bool caseSensitive) const {
    // An empty text is refused up front, because strstr finds an empty pattern in any string and
    // each named object would match.
    if (text.IsEmpty()) return false;
    const String pattern = caseSensitive ? text : Lowered(text);
    // The lambda captures the pattern by reference, which holds because SearchByName calls it only
    // before returning.
    return SearchByName(type, list,
                        [&](const String& name) { return NameMatches(name, pattern, caseSensitive, false); });
}

bool Scene::SearchObjectsWitchNameBeginsWith(uint32_t type, const String& text, ObjectList& list,
                                             bool caseSensitive) const {
    // Refused for the same reason as in the search above: an empty text names nothing to look for.
    if (text.IsEmpty()) return false;
    const String pattern = caseSensitive ? text : Lowered(text);
    return SearchByName(type, list,
                        [&](const String& name) { return NameMatches(name, pattern, caseSensitive, true); });
}

// ---------------------------------------------------------------------------
// Referenced models and resources

bool Scene::SearchReferencedObjectModels(uint32_t type, Array<ObjectModel*, kMemTagDefault>& list,
                                         bool terrainOnly) const {
    bool found = false;
    // With terrainOnly the objects are skipped and only the terrain, if there is one, adds its
    // models.
    if (!terrainOnly) {
        SceneObjectIterator it;
        InitIterator(it, type);
        while (const Object* o = it.GetNextObject()) found |= o->SearchReferencedObjectModels(type, list);
    }
    if (pTerrain) found |= pTerrain->SearchReferencedObjectModels(type, list);
    return found;
}

bool Scene::SearchReferencedObjectModelsWitchNameContains(uint32_t type, const String& text,
                                                          Array<ObjectModel*, kMemTagDefault>& list,
                                                          bool caseSensitive) const {
    // The search gathers models from objects and terrain alike, then the filter trims the list in
    // place. The same two steps make up the three similar searches that follow.
    const bool found = SearchReferencedObjectModels(type, list, false);
    return FilterByName(list, found, text, caseSensitive, false,
                        [](ObjectModel* m) -> const String& { return m->GetName(); });
}

bool Scene::SearchReferencedObjectModelsWitchNameBeginsWith(uint32_t type, const String& text,
                                                            Array<ObjectModel*, kMemTagDefault>& list,
                                                            bool caseSensitive) const {
    const bool found = SearchReferencedObjectModels(type, list, false);
    return FilterByName(list, found, text, caseSensitive, true,
                        [](ObjectModel* m) -> const String& { return m->GetName(); });
}

// Gathers from four sources in turn: the objects of the kind, the sound manager, the scene's own
// background and sky box textures, and the terrain. The type argument narrows only the objects;
// the other sources are asked whatever its value.
bool Scene::SearchReferencedResources(uint32_t type, Resource::Type resourceType,
                                      Array<ResourceRef, kMemTagDefault>& list, bool onlyModified, bool skipModels,
                                      bool skipTerrain) const {
    bool found = false;
    SceneObjectIterator it;
    InitIterator(it, type);
    while (const Object* o = it.GetNextObject())
        found |= o->SearchReferencedResources(resourceType, list, onlyModified, skipModels);
    if (pSoundManager) found |= pSoundManager->SearchReferencedResources(resourceType, list, onlyModified);
    if (resourceType == Resource::kTypeTexture || resourceType == Resource::kTypeAll) {
        // Slot 0 is the background texture and slots 1 onward the sky box faces, so one loop
        // handles them together. Slots may be null and are skipped there.
        const Resource* textures[1 + kSkyBoxFaceCount] = {pBackgroundTexture};
        for (uint32_t f = 0; f < kSkyBoxFaceCount; ++f) textures[1 + f] = apSkyBoxFaces[f];
        for (const Resource* t : textures) {
            if (!t || (onlyModified && !t->HasBeenModified())) continue;
            // Comparing the count before and after shows whether the reference was new. A texture
            // already in the list therefore does not turn the result true by itself.
            const uint32_t before = list.GetCount();
            ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeTexture, t->GetName()));
            found |= list.GetCount() != before;
        }
    }
    if (pTerrain && !skipTerrain) found |= pTerrain->SearchReferencedResources(resourceType, list, onlyModified, false);
    return found;
}

bool Scene::SearchReferencedResourcesWitchNameContains(uint32_t type, Resource::Type resourceType,
                                                       const String& text, Array<ResourceRef, kMemTagDefault>& list,
                                                       bool caseSensitive) const {
    const bool found = SearchReferencedResources(type, resourceType, list, false, false, false);
    return FilterByName(list, found, text, caseSensitive, false,
                        [](const ResourceRef& r) -> const String& { return r.GetName(); });
}

bool Scene::SearchReferencedResourcesWitchNameBeginsWith(uint32_t type, Resource::Type resourceType,
                                                         const String& text,
                                                         Array<ResourceRef, kMemTagDefault>& list,
                                                         bool caseSensitive) const {
    const bool found = SearchReferencedResources(type, resourceType, list, false, false, false);
    return FilterByName(list, found, text, caseSensitive, true,
                        [](const ResourceRef& r) -> const String& { return r.GetName(); });
}

// ---------------------------------------------------------------------------
// Geometry

bool Scene::SearchCollidingObjects(uint32_t type, const Object* object, ObjectList& list) const {
    // A null object gives false. The object itself is not excluded: if it is in this scene and of
    // the kind, its sphere overlaps itself whenever its radius is above zero.
    return object && SearchCollidingObjects(type, object->GetBoundingSphere(), list);
}

bool Scene::SearchCollidingObjects(uint32_t type, const Sphere& sphere, ObjectList& list) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    bool found = false;
    while (Object* o = it.GetNextObject())
        if (SpheresOverlap(o->GetBoundingSphere(), sphere)) found |= list.Add(o) != list.kInvalidIndex;
    return found;
}

// Tests bounding spheres only, so a listed object may still be missed by the ray at mesh level.
// LaunchRay uses this as its coarse pass.
bool Scene::SearchCollidingObjects(uint32_t type, const Ray3& ray, ObjectList& list) const {
    SceneObjectIterator it;
    InitIterator(it, type);
    bool found = false;
    while (Object* o = it.GetNextObject())
        if (ray.Intersect(o->GetBoundingSphere())) found |= list.Add(o) != list.kInvalidIndex;
    return found;
}

// Two passes: the sphere search collects candidates, then the mesh test picks the nearest. The
// output pointers may be null, and they are written only on a hit, so after a false result the
// caller's values are unchanged.
bool Scene::LaunchRay(uint32_t type, const Ray3& ray, Object** hitObject, Vector3* hitPoint, Vector3* hitNormal) {
    // The candidate list is a member reused between calls. It has to be emptied first because the
    // search only appends.
    aRayCandidates.RemoveAll(false);
    if (!SearchCollidingObjects(type, ray, aRayCandidates)) return false;
    // Distances here are squared. Starting from the squared length of the direction rejects hits
    // at or beyond that length: a direction of (10, 0, 0) gives a limit of 100, so a hit 5 units
    // away, with d = 25, is accepted.
    float best = ray.GetDirection().GetSquaredLength();
    Object* hit = nullptr;
    for (Object* o : aRayCandidates) {
        const ObjectShapeAttributes* shape = o->GetShapeAttributes();
        uint32_t subset;
        float d;
        // The strict comparison keeps the first candidate when two are equally near. The subset
        // index is needed by the call but not used afterwards.
        if (shape && shape->SearchNearestIntersectingMeshSubset(ray, subset, &d, nullptr) && d < best) {
            best = d;
            hit = o;
        }
    }
    if (!hit) return false;
    if (hitObject) *hitObject = hit;
    if (hitPoint) {
        const Vector3 dir = ray.GetDirection();
        // A direction too short to normalize becomes the zero vector, which avoids a division by
        // zero and puts the hit point at the start of the ray. Otherwise the root of best turns
        // the squared distance back into a length: 25 places the point 5 units along.
        const Vector3 unit = dir.GetSquaredLength() > 1e-10f ? dir * (1.0f / dir.GetLength()) : Vector3(0, 0, 0);
        *hitPoint = ray.vStart + unit * std::sqrt(best);
    }
    if (hitNormal) *hitNormal = Vector3(0.0f, 1.0f, 0.0f);
    return true;
}

// Common search behind the three sensor queries. It walks the sensor table, discards objects by
// bounding sphere, then tests each accepted sensor and keeps the nearest hit. The accept callback
// filters by sensor identifier.
template <typename Visit>
bool Scene::FirstHitSensor(const Ray3& ray, Object*& object, float& distance, uint8_t* sensorID,
                           Visit accept) const {
    // The outputs are reset before anything else, so a miss leaves a null object, FLT_MAX and
    // identifier 0. The distance then serves as the running best.
    object = nullptr;
    distance = FLT_MAX;
    if (sensorID) *sensorID = 0;
    const KindTable& table = aKindTables[5];  // sensors
    for (uint32_t k = 0; k < table.GetCount(); ++k) {
        Object* o = table.GetValueAt(k);
        float sphereDistance;
        if (!(o->GetRuntimeState() & Object::kStateActive)) continue;
        // An object whose sphere is not hit nearer than the best so far is skipped whole. This
        // counts on its sensors lying within its bounding sphere.
        if (!ray.Intersect(o->GetBoundingSphere(), sphereDistance) || !(sphereDistance < distance)) continue;
        const ObjectSensorAttributes* sensors = o->GetSensorAttributes();
        if (!sensors) continue;
        bool haveLocalRay = false;
        Ray3 local;
        for (uint32_t i = 0; i < sensors->GetSensorCount(); ++i) {
            const ObjectSensor& s = *sensors->GetSensorAt(i);
            // Sensors turned down here are never tested against the ray, so they cannot hide an
            // accepted sensor behind them.
            if (!s.IsActive() || s.iType != 2 || !accept(s.iID)) continue;
            float d;
            bool hit = false;
            if (s.iShapeType == kObjectSensorShapeSphere) {
                hit = ray.Intersect(sensors->GetSensorSphereAt(i), d);
            } else if (s.iShapeType == kObjectSensorShapeBox) {
                // The local ray is built at most once per object, and only when a box sensor needs
                // it.
                if (!haveLocalRay) {
                    const Transform& t = o->GetTransform();
                    const Quaternion inverse = t.ComputeGlobalRotation().GetConjugate();
                    const Vector3 origin = t.ComputeGlobalTranslation();
                    // Both ends are moved relative to the object, then turned by the conjugate of
                    // its rotation, which is the inverse for a unit quaternion. Lengths are
                    // preserved, so box distances compare directly with the sphere distances
                    // measured in world space. Scale is left out of the ray, which is why the box
                    // is asked for already scaled.
                    local = Ray3(inverse.TransformVector(ray.vStart - origin), inverse.TransformVector(ray.vEnd - origin));
                    haveLocalRay = true;
                }
                hit = local.Intersect(sensors->GetSensorLocalBoxScaledAt(i), d);
            }
            // Testing hit first also keeps d from being read unset when the shape is neither a
            // sphere nor a box.
            if (hit && d < distance) {
                distance = d;
                object = o;
                if (sensorID) *sensorID = s.iID;
            }
        }
    }
    return object != nullptr;
}

bool Scene::GetFirstHitSensorObject(const Ray3& ray, Object*& object, float& distance, uint8_t& sensorID) const {
    return FirstHitSensor(ray, object, distance, &sensorID, [](uint8_t) { return true; });
}

bool Scene::GetFirstHitSensorObjectWithID(const Ray3& ray, Object*& object, float& distance, uint8_t sensorID) const {
    // No identifier is passed back, since the caller already knows the one it asked for.
    return FirstHitSensor(ray, object, distance, nullptr, [sensorID](uint8_t id) { return id == sensorID; });
}

bool Scene::GetFirstHitSensorObjectWithIDInRange(const Ray3& ray, Object*& object, float& distance,
                                                 uint8_t& sensorID, uint8_t minimumID, uint8_t maximumID) const {
    // Both bounds are inclusive. A minimum above the maximum accepts no sensor, and the query then
    // reports a miss.
    return FirstHitSensor(ray, object, distance, &sensorID,
                          [=](uint8_t id) { return minimumID <= id && id <= maximumID; });
}

// Makes two passes over the objects: the first averages their centers for a starting point, the
// second grows the result around one bounding sphere after another.
Sphere Scene::ComputeBoundingSphere(uint32_t type, bool excludeActiveCamera) {
    UpdateAllObjects();
    Sphere result(Vector3(0.0f, 0.0f, 0.0f), 0.0f);
    // A null skip matches no object, so the loops need no separate test for the flag.
    const Object* skip = excludeActiveCamera ? pActiveCamera : nullptr;
    SceneObjectIterator it;
    InitIterator(it, type);
    Vector3 sum(0.0f, 0.0f, 0.0f);
    uint32_t n = 0;
    while (const Object* o = it.GetNextObject()) {
        if (o == skip) continue;
        sum += o->GetBoundingSphere().vCenter;
        ++n;
    }
    // Nothing to measure: a zero sphere at the origin is returned, and the division below is
    // avoided.
    if (n == 0) return result;
    result.vCenter = sum * (1.0f / float(n));
    // The first pass ran the iterator to its end, so it must be set up again.
    InitIterator(it, type);
    while (const Object* o = it.GetNextObject()) {
        if (o == skip) continue;
        const Sphere& s = o->GetBoundingSphere();
        Vector3 mn, mx;
        // Per axis, takes the extent covering both the result so far and this object's sphere.
        for (int axis = 0; axis < 3; ++axis) {
            const float a0 = result.vCenter[axis] - result.fRadius, a1 = result.vCenter[axis] + result.fRadius;
            const float b0 = s.vCenter[axis] - s.fRadius, b1 = s.vCenter[axis] + s.fRadius;
            mn[axis] = a0 < b0 ? a0 : b0;
            mx[axis] = a1 > b1 ? a1 : b1;
        }
        const Vector3 size = mx - mn;
        float largest = size.x > size.y ? size.x : size.y;
        largest = largest > size.z ? largest : size.z;
        // The new center is the middle of the combined box and the radius half its longest side.
        // With spheres of radius 1 at x = 0 and x = 4, the start is x = 2 with radius 0; the first
        // gives -1 to 2, so center 0.5 and radius 1.5; the second gives -1 to 5, so center 2 and
        // radius 3.
        result.vCenter = (mn + mx) * 0.5f;
        result.fRadius = largest * 0.5f;
    }
    return result;
}

}  // namespace EngineCore
}  // namespace Tarvex
