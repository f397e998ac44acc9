/*
 * Plays several clips of one bank at once, a clip per layer, and blends them into the transform of
 * the owning object and the joints of its skinned mesh. The Change methods only edit layer state.
 * RunOneFrame decides whether a new pose is due, has the object and joint passes evaluate the
 * tracks at each layer's cursor and blend them by level, and then advances the cursors. Both
 * passes start from GatherParts, so they agree on which layers count. Without a bank or an owner a
 * frame does nothing, and the cursors stand still.
 */
#include "EngineCore/HighLevel/Animation/AnimController.h"

#include <cmath>

#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Graphics/ObjectMesh.h"
#include "EngineCore/LowLevel/Graphics/ObjectMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkeleton.h"
#include "EngineCore/LowLevel/Graphics/ObjectSkinningData.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "EngineCore/LowLevel/Resource/ResourceRef.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// Serves as the lowest audible level, the smallest distance and threshold range to divide by, and
// the limit below which rotations count as equal.
constexpr float kEpsilon = 0.000001f;
// A mesh not drawn for longer than this keeps its joints still.
constexpr float kUndrawnJointsDelay = 1.0f;

// One layer that takes part in a pass.
struct Part {
    // Both pointers are borrowed, from the bank's clips and the controller's layers, and are used
    // only within the pass that gathered them.
    const AnimClip* pClip;
    const AnimController::Layer* pLayer;
};

// The per-pass blend tables: at most one entry per layer, in layer order.

// Plain float storage: a pass fills at most one entry per layer and reads back
// only what it filled, so nothing is initialised up front.
struct VectorTable {
    float afWeight[AnimController::kLayerCount];
    float afValue[AnimController::kLayerCount][3];
    uint32_t iCount = 0;

    // There is no bounds check: a pass adds at most once per gathered part, and GatherParts yields
    // at most kLayerCount parts.
    void Add(float weight, const Vector3& v) {
        afWeight[iCount] = weight;
        afValue[iCount][0] = v.x;
        afValue[iCount][1] = v.y;
        afValue[iCount][2] = v.z;
        ++iCount;
    }
    // The weighted sum with weights divided by their total.
    Vector3 Blend() const {
        // Needs at least one entry and a total above 0. Callers test iCount first, and GatherParts
        // lets no level below kEpsilon through. Levels 1 and 0.5 become 2/3 and 1/3, so values 3
        // and 6 blend to 4.
        float total = 0.0f;
        for (uint32_t i = 0; i < iCount; ++i) total += afWeight[i];
        const float inverse = 1.0f / total;
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t i = 0; i < iCount; ++i) {
            const float w = afWeight[i] * inverse;
            for (int c = 0; c < 3; ++c) sum[c] += afValue[i][c] * w;
        }
        return Vector3(sum[0], sum[1], sum[2]);
    }
};

struct RotationTable {
    float afWeight[AnimController::kLayerCount];
    float afValue[AnimController::kLayerCount][4];
    uint32_t iCount = 0;

    void Add(float weight, const Quaternion& q) {
        afWeight[iCount] = weight;
        afValue[iCount][0] = q.x;
        afValue[iCount][1] = q.y;
        afValue[iCount][2] = q.z;
        afValue[iCount][3] = q.w;
        ++iCount;
    }
    // From the first entry, each further one blends in spherically by its
    // normalised weight along the shorter arc. Not renormalised.
    Quaternion Blend() const {
        // Levels 1 and 0.5 give the second entry w = 1/3, a third of the way from the first
        // rotation to the second. The first entry's own weight counts only through the total. With
        // three or more entries the result depends on layer order, as each step mixes into what
        // the earlier ones made.
        float total = 0.0f;
        for (uint32_t i = 0; i < iCount; ++i) total += afWeight[i];
        const float inverse = 1.0f / total;
        float q[4] = {afValue[0][0], afValue[0][1], afValue[0][2], afValue[0][3]};
        for (uint32_t i = 1; i < iCount; ++i) {
            const float w = afWeight[i] * inverse;
            float r[4] = {afValue[i][0], afValue[i][1], afValue[i][2], afValue[i][3]};
            float dot = q[0] * r[0] + q[1] * r[1] + q[2] * r[2] + q[3] * r[3];
            // A quaternion and its negative stand for the same rotation, so the flip changes only
            // the path taken.
            if (dot < 0.0f) {
                for (float& c : r) c = -c;
                dot = -dot;
            }
            float wq = 1.0f - w, wr = w;
            // For nearly equal rotations sin(theta) approaches 0 and the division would break
            // down, so the linear weights above stay in use. A dot rounded to just over 1 takes
            // that way too and does not reach acos.
            if (1.0f - dot > kEpsilon) {
                const float theta = std::acos(dot);
                const float inverseSin = 1.0f / std::sin(theta);
                wq = std::sin((1.0f - w) * theta) * inverseSin;
                wr = std::sin(w * theta) * inverseSin;
            }
            for (int c = 0; c < 4; ++c) q[c] = q[c] * wq + r[c] * wr;
        }
        return Quaternion(q[0], q[1], q[2], q[3]);
    }
};

}  // namespace

using Layer = AnimController::Layer;

// ---------------------------------------------------------------------------
// Life, bank and object channel

AnimController::AnimController() { aLayers[0].fLevel = 1.0f; }

AnimController::~AnimController() { SetAnimBank(nullptr); }

// Holds one reference on the bank. Setting the same bank again returns early and so keeps the
// playback position. The new bank is in place before the old one is released. A bank with clips
// resets only the range and cursor of layer 0; slot choices and the other layers stay as they are.
void AnimController::SetAnimBank(AnimBank* bank) {
    if (bank == pBank) return;
    AnimBank* old = pBank;
    pBank = bank;
    if (bank) bank->AddRef();
    if (old) old->Release();
    if (!bank || bank->GetClipCount() == 0) return;
    // The lowest slot is the first in key order.
    if (const AnimClip* clip = bank->GetClips().GetValueAt(0)) {
        Layer& layer = aLayers[0];
        layer.iKeyFrameBegin = clip->iFirstKeyFrame;
        layer.iKeyFrameEnd = clip->iLastKeyFrame;
        layer.fCursor = float(layer.iKeyFrameBegin);
    }
}

// Name and key change together: Save writes the name, while RunOneFrame_Object searches by the
// key.
void AnimController::SetObjectChannel(const String& name) {
    sObjectChannelName = name;
    iObjectChannelKey = AnimClip::ChannelKey(name);
}

// ---------------------------------------------------------------------------
// Layers

void AnimController::ChangeClip(uint8_t index, uint32_t slot) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    // Choosing the current slot again does not restart it.
    if (layer.iClip == slot) return;
    // The slot is remembered even when no clip is found there. Range and cursor then keep their
    // values, and GatherParts passes over the layer.
    layer.iClip = slot;
    // Forward is set again so that a mirrored loop starts by running up from the begin frame.
    layer.iFlags = uint8_t((layer.iFlags | kLayerFlagForward) & ~kLayerFlagFinished);
    const AnimClip* clip = pBank ? pBank->GetClip(slot) : nullptr;
    if (!clip) return;
    layer.iKeyFrameBegin = clip->iFirstKeyFrame;
    layer.iKeyFrameEnd = clip->iLastKeyFrame;
    layer.fCursor = float(layer.iKeyFrameBegin);
}

void AnimController::ChangePlaybackMode(uint8_t index, uint32_t mode) {
    if (index >= kLayerCount) return;
    aLayers[index].iMode = mode;
    // This wakes a finished layer without moving its cursor: switching from once to once reversed
    // at the end frame plays the clip backwards from there.
    aLayers[index].iFlags &= uint8_t(~kLayerFlagFinished);
}

void AnimController::ChangePlaybackSpeed(uint8_t index, float keyFramesPerSecond) {
    if (index < kLayerCount) aLayers[index].fSpeed = keyFramesPerSecond;
}

// Level 0 silences a layer without stopping it. UpdateCursors still moves its cursor, so raising
// the level later joins the motion midway.
void AnimController::ChangePlaybackLevel(uint8_t index, float level) {
    if (index >= kLayerCount) return;
    // Written so that NaN lands on 0 as well.
    aLayers[index].fLevel = level > 0.0f ? (level < 1.0f ? level : 1.0f) : 0.0f;
}

void AnimController::ChangePlaybackKeyFrameBegin(uint8_t index, uint32_t frame) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    layer.iKeyFrameBegin = frame;
    // A cursor at 4 jumps to 10 when the range now begins at 10; one already beyond 10 stays.
    if (layer.fCursor < float(frame)) layer.fCursor = float(frame);
}

void AnimController::ChangePlaybackKeyFrameEnd(uint8_t index, uint32_t frame) {
    if (index >= kLayerCount) return;
    Layer& layer = aLayers[index];
    layer.iKeyFrameEnd = frame;
    if (layer.fCursor > float(frame)) layer.fCursor = float(frame);
}

void AnimController::ChangePlaybackCursor(uint8_t index, float cursor) {
    if (index >= kLayerCount) return;
    // The value is taken as given, not limited to the layer's range.
    aLayers[index].fCursor = cursor;
    aLayers[index].iFlags &= uint8_t(~kLayerFlagFinished);
}

void AnimController::ChangePlaybackIgnoreNotAnimatedChannels(uint8_t index, bool ignore) {
    if (index >= kLayerCount) return;
    if (ignore)
        aLayers[index].iFlags |= kLayerFlagIgnoreNotAnimatedChannels;
    else
        aLayers[index].iFlags &= uint8_t(~kLayerFlagIgnoreNotAnimatedChannels);
}

void AnimController::ChangeSkeletonScale(uint8_t index, float scale) {
    if (index < kLayerCount) aLayers[index].fSkeletonScale = scale;
}

// ---------------------------------------------------------------------------
// Frames

namespace {

// The layers that take part: playing, audible, with a clip that has channels.
uint32_t GatherParts(const AnimBank& bank, const Layer* layers, Part* parts) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < AnimController::kLayerCount; ++i) {
        const Layer& layer = layers[i];
        // The negated comparison drops a NaN level as well, which would otherwise spoil the weight
        // totals.
        if ((layer.iFlags & AnimController::kLayerFlagFinished) || !(layer.fLevel >= kEpsilon)) continue;
        const AnimClip* clip = bank.GetClip(layer.iClip);
        if (!clip || clip->GetChannelCount() == 0) continue;
        parts[count++] = Part{clip, &layer};
    }
    return count;
}

// The clip's channel under `key`, or null. Channels are in ascending key
// order; this bisection moves by conditional selects rather than branches, as
// joint keys hit unpredictable halves (it runs per joint and layer).
inline const AnimChannel* ChannelOf(const AnimClip& clip, uint32_t key) {
    const AnimClip::ChannelTable& channels = clip.GetChannels();
    uint32_t n = channels.GetCount();
    if (n == 0) return nullptr;
    const uint32_t* keys = channels.GetKeys().GetItems();
    const uint32_t* base = keys;
    // If the key is present it stays within the n entries from base. With keys 10, 20, 30, 40, 50
    // and key 40, base moves to 30 (n = 3), then to 40 (n = 2), stays as 50 is too large (n = 1),
    // and position 3 is returned.
    while (n > 1) {
        const uint32_t half = n / 2;
        base = base[half] <= key ? base + half : base;
        n -= half;
    }
    return *base == key ? &channels.GetValueAt(uint32_t(base - keys)) : nullptr;
}

// The channel's tracks are kept in type order, one per mask bit, so a type's
// position is the count of mask bits below it: no search.
inline const AnimTrack* TrackOf(const AnimChannel& channel, uint32_t type) {
    const uint32_t mask = channel.GetTrackMask();
    if (!(mask & (1u << type))) return nullptr;
    const AnimChannel::TrackTable& tracks = channel.GetTracks();
    uint32_t index = 0;
    // Each round clears the lowest set bit, so the rounds count the tracks before this one. With
    // types 0 and 2 present the mask is 5; for type 2 one bit lies below, giving index 1.
    for (uint32_t below = mask & ((1u << type) - 1u); below; below &= below - 1u) ++index;
    if (index < tracks.GetCount() && tracks.GetKeyAt(index) == type) return &tracks.GetValueAt(index);
    // A table whose entry at the counted position is of another type is searched by key instead.
    return channel.GetTrack(type);
}

}  // namespace

bool AnimController::RunOneFrame(float frameTime, Object* camera, bool force) {
    if (!pBank || !pOwner) return true;
    // Each frame gets a pose when forced, when there is no camera to measure by, or when the
    // longest interval does not exceed the shortest. The negated test sends NaN limits the same
    // way.
    bool update = force || !camera || !(fMaxUpdateInterval - fMinUpdateInterval > kEpsilon);
    if (!update) {
        fUpdateTime += frameTime;
        // With an interval of 0.1 and frames of 0.03 the sum runs 0.03, 0.06, 0.09, 0.12, so the
        // fourth frame gets the pose. The reset below drops the surplus.
        update = !(ComputeUpdateInterval(ComputeScreenSize(*camera)) > fUpdateTime);
    }
    if (update) {
        RunOneFrame_Object(frameTime, force);
        RunOneFrame_Joints(frameTime, force);
        fUpdateTime = 0.0f;
    }
    // Cursors move even when the pose was skipped, so a distant object stays in time and merely
    // shows fewer poses. They move after posing, so a newly chosen clip can show its begin frame
    // first.
    UpdateCursors(frameTime);
    return true;
}

// Divides the box diagonal by the distance from the camera to the box centre and multiplies by the
// camera's factor. A diagonal of 2 at distance 10 with factor 1.5 gives 0.3. Without camera
// attributes the size is 0.
float AnimController::ComputeScreenSize(const Object& camera) const {
    const Transform& view = camera.GetTransform();
    // Without a parent the parent-space translation already is the global one.
    const Vector3 eye = view.GetParent() ? view.ComputeGlobalTranslation() : view.GetTranslation(kParentSpace);
    const Box& box = pOwner->GetBoundingBox();
    const float length = (box.vMax - box.vMin).GetLength();
    const float distance = (box.GetCenter() - eye).GetLength();
    const ObjectCameraAttributes* lens = camera.GetCameraAttributes();
    const float factor = lens ? lens->fScreenSizeFactor : 0.0f;
    const float size = distance < kEpsilon ? 0.0f : length / distance * factor;
    // Limits the size to 0 to 1; the order of the tests turns NaN into 0.
    return size > 0.0f ? (size < 1.0f ? size : 1.0f) : 0.0f;
}

// Larger on screen means a shorter interval, linear between the two thresholds. With thresholds
// 0.5 and 0.1 and intervals from 0 to 0.2, size 0.3 gives f = 0.5 and an interval of 0.1.
float AnimController::ComputeUpdateInterval(float size) const {
    if (size >= fUpperSizeThreshold) return fMinUpdateInterval;
    if (size <= fLowerSizeThreshold) return fMaxUpdateInterval;
    const float range = fUpperSizeThreshold - fLowerSizeThreshold;
    // Thresholds that nearly coincide would make the division unstable, so the longest interval is
    // used.
    const float f = std::fabs(range) < kEpsilon ? 1.0f : (fUpperSizeThreshold - size) / range;
    return fMinUpdateInterval + f * (fMaxUpdateInterval - fMinUpdateInterval);
}

bool AnimController::RunOneFrame_Object(float, bool) {
    if (!pBank || !pOwner) return true;
    Part parts[kLayerCount];
    const uint32_t partCount = GatherParts(*pBank, aLayers, parts);
    VectorTable translations, scales;
    RotationTable rotations;
    for (uint32_t p = 0; p < partCount; ++p) {
        const AnimChannel* channel = ChannelOf(*parts[p].pClip, iObjectChannelKey);
        // A layer without the object's channel adds nothing, and the others share its weight.
        // There is no default pose to fall back on, unlike for joints.
        if (!channel) continue;
        const Layer& layer = *parts[p].pLayer;
        Vector3 v;
        Quaternion q;
        if (const AnimTrack* t = TrackOf(*channel, AnimTrack::kTrackTypeTranslation))
            if (t->GetCurve().Evaluate(layer.fCursor, v)) translations.Add(layer.fLevel, v);
        if (const AnimTrack* t = TrackOf(*channel, AnimTrack::kTrackTypeRotation))
            if (t->GetCurve().Evaluate(layer.fCursor, q)) rotations.Add(layer.fLevel, q);
        if (const AnimTrack* t = TrackOf(*channel, AnimTrack::kTrackTypeScale))
            if (t->GetCurve().Evaluate(layer.fCursor, v)) scales.Add(layer.fLevel, v);
    }
    Transform& transform = pOwner->GetTransform();
    // Only what some layer animates is written: a clip with just a rotation track leaves the
    // object's position and scale alone.
    if (translations.iCount) transform.SetTranslation(translations.Blend(), kParentSpace);
    if (rotations.iCount) transform.SetRotation(rotations.Blend(), kParentSpace);
    if (scales.iCount) transform.SetScale(scales.Blend());
    return true;
}

// False means that no joint pass took place; RunOneFrame does not look at the result.
bool AnimController::RunOneFrame_Joints(float, bool force) {
    if (!pBank || !pOwner || !pOwner->HasType(Object::kTypeShape)) return false;
    const ObjectShapeAttributes* shape = pOwner->GetShapeAttributes();
    ObjectMeshInstance* instance = shape ? shape->GetMeshInstance() : nullptr;
    if (!instance) return false;
    if (!force && !(iOptions & kOptionAnimateUndrawnJoints) &&
        instance->GetLastRenderingTimeDelta() > kUndrawnJointsDelay)
        return false;
    ObjectSkinningData* skin = instance->GetSkinningData();
    if (!instance->GetMesh() || !(instance->GetInstanceFlags() & ObjectMeshInstance::kFlagHasSkinningData) || !skin)
        return false;
    const ObjectSkeleton* skeleton = skin->GetJointSkeleton();
    // The lock comes as the last test, so that no return lies between it and UnlockJoints.
    if (!skeleton || !skin->LockJointsForWriting()) return false;

    Part parts[kLayerCount];
    const uint32_t partCount = GatherParts(*pBank, aLayers, parts);
    uint32_t jointCount = skeleton->GetSkeletonJointCount();
    if (jointCount > kMaxJoints) jointCount = kMaxJoints;
    // With no part to play the loop is skipped and the joints keep their last pose.
    for (uint32_t j = 0; j < jointCount && partCount; ++j) {
        const uint32_t key = skeleton->GetSkeletonJointKeyAt(j);
        VectorTable translations;
        RotationTable rotations;
        bool haveDefault = false;
        Vector3 defaultTranslation;
        Quaternion defaultRotation;
        // Fetched at most once per joint and only when a layer lacks something, since several
        // layers may need it.
        const auto fetchDefault = [&]() {
            if (!haveDefault) skeleton->GetSkeletonJointDefaultPoseAt(j, defaultTranslation, defaultRotation);
            haveDefault = true;
        };
        for (uint32_t p = 0; p < partCount; ++p) {
            const Layer& layer = *parts[p].pLayer;
            const AnimChannel* channel = ChannelOf(*parts[p].pClip, key);
            if (!channel) {
                // Take a walk and a wave, both at level 1, where the wave has no channel for a leg
                // joint. With the flag the leg follows the walk alone; without it the leg ends up
                // halfway between the walk and the default pose.
                if (layer.iFlags & kLayerFlagIgnoreNotAnimatedChannels) continue;
                fetchDefault();
                translations.Add(layer.fLevel, defaultTranslation);
                rotations.Add(layer.fLevel, defaultRotation);
                continue;
            }
            Vector3 t;
            const AnimTrack* track = TrackOf(*channel, AnimTrack::kTrackTypeTranslation);
            if (track && track->GetCurve().Evaluate(layer.fCursor, t)) {
                // Only animated translations are scaled; the skeleton's default translation is
                // used as it is.
                if (layer.fSkeletonScale != 1.0f) t *= layer.fSkeletonScale;
            } else {
                fetchDefault();
                t = defaultTranslation;
            }
            Quaternion r;
            track = TrackOf(*channel, AnimTrack::kTrackTypeRotation);
            // A missing track is filled from the default pose whatever the layer's flag says, as
            // the flag covers only joints without a channel.
            if (!track || !track->GetCurve().Evaluate(layer.fCursor, r)) {
                fetchDefault();
                r = defaultRotation;
            }
            translations.Add(layer.fLevel, t);
            rotations.Add(layer.fLevel, r);
        }
        // Both tables are filled in pairs, so one count answers for both. A joint that no layer
        // touched keeps its pose.
        if (translations.iCount) skin->SetJointLocalPose(j, translations.Blend(), rotations.Blend());
    }
    skin->UnlockJoints();
    pOwner->SetRuntimeState(pOwner->GetRuntimeState() | Object::kStateBoundsOutOfDate);
    return true;
}

// Moves each unfinished layer by frameTime * fSpeed key frames: 0.02 s at speed 30 is a step of
// 0.6. Silent layers and layers without a clip move too, and an unknown mode holds the cursor
// still.
void AnimController::UpdateCursors(float frameTime) {
    for (Layer& layer : aLayers) {
        if (layer.iFlags & kLayerFlagFinished) continue;
        const float b = float(layer.iKeyFrameBegin), e = float(layer.iKeyFrameEnd);
        const float step = frameTime * layer.fSpeed;
        float& c = layer.fCursor;
        switch (layer.iMode) {
            case kPlaybackModeOnce:
                // The layer finishes one call after reaching the end, not on arrival. GatherParts
                // drops finished layers, so this leaves a frame in which the end pose can be
                // shown. The exact comparison works because the clamp below assigns e itself.
                if (c == e) {
                    layer.iFlags |= kLayerFlagFinished;
                } else {
                    c += step;
                    if (c > e) c = e;
                }
                break;
            case kPlaybackModeOnceReversed:
                if (c == b) {
                    layer.iFlags |= kLayerFlagFinished;
                } else {
                    c -= step;
                    if (c < b) c = b;
                }
                break;
            case kPlaybackModeLoop:
                c += step;
                // The overshoot is dropped: in a range of 0 to 10, 9.8 plus 0.6 restarts at 0, not
                // at 0.4.
                if (c >= e) c = b;
                break;
            case kPlaybackModeLoopReversed:
                c -= step;
                if (c <= b) c = e;
                break;
            case kPlaybackModeLoopMirrored:
                if (layer.iFlags & kLayerFlagForward) {
                    c += step;
                    if (c >= e) {
                        layer.iFlags &= uint8_t(~kLayerFlagForward);
                        // The overshoot is reflected at the end: 9.8 plus 0.6 makes 10.4, which
                        // becomes 9.6, and the next call runs downwards.
                        c = 2.0f * e - c;
                    }
                } else {
                    c -= step;
                    if (c <= b) {
                        layer.iFlags |= kLayerFlagForward;
                        c = 2.0f * b - c;
                    }
                }
                break;
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Copies, queries, record

bool AnimController::Copy(const AnimController* other) {
    if (!other) return false;
    if (other == this) return true;
    // The bank is shared through a reference, not duplicated. Layers, owner and the gathered
    // update time are not copied, though a change of bank resets layer 0 as in SetAnimBank.
    SetAnimBank(other->pBank);
    iObjectChannelKey = other->iObjectChannelKey;
    sObjectChannelName = other->sObjectChannelName;
    iOptions = other->iOptions;
    fMinUpdateInterval = other->fMinUpdateInterval;
    fMaxUpdateInterval = other->fMaxUpdateInterval;
    fUpperSizeThreshold = other->fUpperSizeThreshold;
    fLowerSizeThreshold = other->fLowerSizeThreshold;
    return true;
}

bool AnimController::SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                               bool onlyModified) const {
    if (!pBank) return false;
    bool found = false;
    // With onlyModified an unmodified bank is left out of the list.
    if ((type == Resource::kTypeAnimBank || type == Resource::kTypeAll) && !(onlyModified && !pBank->HasBeenModified()))
        found = ResourceRef::AddIfNotPresent(list, ResourceRef(Resource::kTypeAnimBank, pBank->GetName()));
    // The bank is asked even when it was not listed itself, as it may refer to resources that
    // qualify.
    found |= pBank->SearchReferencedResources(type, list, onlyModified, false);
    return found;
}

// The bank is stored by name, empty when there is none, and layer state is not stored. Load reads
// the fields back in this order.
bool AnimController::Save(File& file) const {
    if (!file.BeginWriteSection()) return false;
    file << (pBank ? pBank->GetName() : String()) << sObjectChannelName << iOptions << fMinUpdateInterval
         << fMaxUpdateInterval << fUpperSizeThreshold << fLowerSizeThreshold;
    file.EndWriteSection();
    return true;
}

bool AnimController::Load(File& file, uint8_t version) {
    // Dropping the bank first means that a missing or failed one leaves none set, and that the
    // same bank loaded again resets layer 0.
    SetAnimBank(nullptr);
    if (!file.BeginReadSection()) return false;
    String name;
    file.GetSecureString(name, file.GetSectionBytesLeft());
    ResourceFactory* factory = Resource::GetFactory();
    if (!file.HasError() && !name.IsEmpty() && factory) {
        Resource* found = factory->GetPackResource(Resource::kTypeAnimBank, name);
        // The type is checked before the cast. SetAnimBank takes its own reference, so the one
        // from the factory is released afterwards in either case.
        if (found && found->GetType() == Resource::kTypeAnimBank) SetAnimBank(static_cast<AnimBank*>(found));
        if (found) found->Release();
    }
    // Records before version 30 end after the bank name and those before 37 after the channel
    // name; fields they lack keep their current values.
    if (version >= 30) {
        String channel;
        file.GetSecureString(channel, file.GetSectionBytesLeft());
        SetObjectChannel(channel);
    }
    if (version >= 37)
        file >> iOptions >> fMinUpdateInterval >> fMaxUpdateInterval >> fUpperSizeThreshold >> fLowerSizeThreshold;
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
