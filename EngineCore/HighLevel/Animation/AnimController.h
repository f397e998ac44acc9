// AnimController: an object's key-frame player. It plays clips of one
// animation bank on eight blend layers (each with its slot, playback mode,
// cursor, speed, level and key frame range) and, once per pose update, blends
// the layers into the owner's transform (the object channel) and into the
// joints of the owner's skinned mesh (one clip channel per joint name).
//
// Promises:
// - Layer operations take a layer index 0..7 and ignore anything above.
// - A pass blends through fixed arrays on its own stack: passes share no state
//   and allocate nothing.
// - The joint pass drives at most the first 255 joints of a skeleton (joint
//   indices are bytes) whatever joint count the mesh file announced.
// - Small or distant owners update their pose less often (down to once per
//   maximum update interval); cursors advance every frame regardless.
// - The record section holds the bank's name, the object channel's name and
//   the update-rate settings, never the layers.
// Main thread only.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Tarvex {
namespace EngineCore {

class AnimBank;
class File;
class Object;
struct ResourceRef;

class AnimController {
public:
    enum PlaybackMode : uint32_t {
        kPlaybackModeOnce = 0,
        kPlaybackModeOnceReversed = 1,
        kPlaybackModeLoop = 2,
        kPlaybackModeLoopReversed = 3,
        kPlaybackModeLoopMirrored = 4,
    };
    enum LayerFlag : uint8_t {
        kLayerFlagForward = 0x01,  // direction of the mirrored loop
        kLayerFlagFinished = 0x02,
        kLayerFlagIgnoreNotAnimatedChannels = 0x04,
    };
    // Bit 0x1: the joint pass runs even for a mesh not drawn for over a second.
    enum Option : uint32_t { kOptionAnimateUndrawnJoints = 0x1 };
    static constexpr uint8_t kLayerCount = 8;
    // Joint indices are bytes.
    static constexpr uint32_t kMaxJoints = 255;

    struct Layer {
        uint8_t iFlags = kLayerFlagForward | kLayerFlagIgnoreNotAnimatedChannels;
        uint32_t iMode = kPlaybackModeLoop;
        uint32_t iClip = 0;
        float fCursor = 1.0f;
        float fSpeed = 60.0f;  // key frames per second
        float fLevel = 0.0f;
        uint32_t iKeyFrameBegin = 0;
        uint32_t iKeyFrameEnd = 1;
        float fSkeletonScale = 1.0f;  // factor on animated joint translations
    };

    AnimController();
    // Releases the bank.
    ~AnimController();
    AnimController(const AnimController&) = delete;
    AnimController& operator=(const AnimController&) = delete;

    void SetOwner(Object* owner) { pOwner = owner; }
    Object* GetOwner() const { return pOwner; }

    // ---- Bank and object channel ----
    // Keeps one reference on the new bank (null clears) and, when its lowest
    // slot holds a clip, sets layer 0's range to that clip's and its cursor to
    // the begin (layer 0's slot is kept).
    void SetAnimBank(AnimBank* bank);
    AnimBank* GetAnimBank() const { return pBank; }
    // Names the clip channel that animates the owner itself.
    void SetObjectChannel(const String& name);
    const String& GetObjectChannelName() const { return sObjectChannelName; }
    uint32_t GetObjectChannelKey() const { return iObjectChannelKey; }

    // ---- Layers ----
    // Null above layer 7.
    const Layer* GetLayer(uint8_t layer) const { return layer < kLayerCount ? &aLayers[layer] : nullptr; }
    // Plays `slot` from its clip's first key frame (range and cursor kept when
    // the slot is empty); nothing when the layer plays that slot already.
    void ChangeClip(uint8_t layer, uint32_t slot);
    // Stores the mode and plays again; cursor and direction are kept.
    void ChangePlaybackMode(uint8_t layer, uint32_t mode);
    void ChangePlaybackSpeed(uint8_t layer, float keyFramesPerSecond);
    // Clamped to 0..1.
    void ChangePlaybackLevel(uint8_t layer, float level);
    // Moves the cursor inside the new bound when it lies outside.
    void ChangePlaybackKeyFrameBegin(uint8_t layer, uint32_t frame);
    void ChangePlaybackKeyFrameEnd(uint8_t layer, uint32_t frame);
    // Stores the cursor and plays again.
    void ChangePlaybackCursor(uint8_t layer, float cursor);
    void ChangePlaybackIgnoreNotAnimatedChannels(uint8_t layer, bool ignore);
    void ChangeSkeletonScale(uint8_t layer, float scale);

    // ---- Frames ----
    // Updates the pose when due (see the header), then advances the cursors;
    // nothing without a bank or an owner. `camera` may be null (always due).
    bool RunOneFrame(float frameTime, Object* camera, bool force);
    // Blends the object channel into the owner's transform; true.
    bool RunOneFrame_Object(float frameTime, bool force);
    // Blends the joints' channels into the owner's skinning data; false when
    // the owner has no drawn, skinned mesh with a skeleton (unless `force` or
    // option 0x1 lifts the drawing condition) or the joints cannot be locked.
    bool RunOneFrame_Joints(float frameTime, bool force);
    void UpdateCursors(float frameTime);
    // The pose update interval for an owner covering `screenSize` (0..1) of
    // the view height.
    float ComputeUpdateInterval(float screenSize) const;
    // Seconds gathered since the last pose update.
    float GetUpdateTime() const { return fUpdateTime; }

    // ---- Copies, queries, record ----
    // Bank, object channel, options and update-rate settings (not the layers);
    // false for null.
    bool Copy(const AnimController* other);
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef, kMemTagDefault>& list,
                                   bool onlyModified) const;
    bool Reinit() { return true; }
    // False only when the section cannot be begun.
    bool Save(File& file) const;
    // Reads the section of an object record of `version`; the bank is looked
    // up under the kernel's pack name. False when the section cannot be opened.
    bool Load(File& file, uint8_t version);

    // Update-rate settings (seconds; thresholds in view-height fractions).
    uint32_t iOptions = 0;
    float fMinUpdateInterval = 0.0f;
    float fMaxUpdateInterval = 0.1f;
    float fUpperSizeThreshold = 0.0f;
    float fLowerSizeThreshold = 0.0f;

private:
    // The owner's size on screen seen from `camera`, 0..1.
    float ComputeScreenSize(const Object& camera) const;

    Object* pOwner = nullptr;
    AnimBank* pBank = nullptr;
    Layer aLayers[kLayerCount];
    uint32_t iObjectChannelKey = 0;
    String sObjectChannelName;
    float fUpdateTime = 3.4028235e38f;
};

}  // namespace EngineCore
}  // namespace Tarvex
