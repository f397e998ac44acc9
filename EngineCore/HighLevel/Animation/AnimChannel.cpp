/*
 * Keeps the tracks of one channel and its type mask in step, and moves them to and from a file.
 * Tracks enter the table through AddTrack, also when loading, and Copy carries mask and table over
 * together. Optimize, Scale and the memory count pass the work on to each track's curve. Save and
 * Load must mirror each other field by field.
 */
#include "EngineCore/HighLevel/Animation/AnimChannel.h"

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Tarvex {
namespace EngineCore {

// The range test also keeps the shift below 32, where it is defined; type 2, for example, sets
// mask value 4.
bool AnimChannel::AddTrack(uint32_t type) {
    if (type > kMaxTrackType || oTracks.GetValue(type)) return false;
    if (!oTracks.Add(type, AnimTrack())) return false;
    iTrackMask |= 1u << type;
    return true;
}

void AnimChannel::Copy(const AnimChannel& other) {
    if (&other == this) return;
    iTrackMask = other.iTrackMask;
    oTracks.Copy(other.oTracks);
    sName = other.sName;
}

// &= does not short-circuit, so after one failure the remaining curves are still processed.
bool AnimChannel::Optimize() {
    bool ok = true;
    for (uint32_t i = 0; i < oTracks.GetCount(); ++i) ok &= oTracks.GetValueAt(i).GetCurve().Optimize();
    return ok;
}

bool AnimChannel::Scale(float factor) {
    bool ok = true;
    for (uint32_t i = 0; i < oTracks.GetCount(); ++i) ok &= oTracks.GetValueAt(i).GetCurve().Scale(factor);
    return ok;
}

uint32_t AnimChannel::ComputeSystemMemoryUsed() const {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < oTracks.GetCount(); ++i) bytes += oTracks.GetValueAt(i).GetCurve().ComputeSystemMemoryUsed();
    return bytes;
}

bool AnimChannel::Save(File& file) const {
    if (!file.BeginWriteSection()) return true;
    file << oTracks.GetCount();
    for (uint32_t i = 0; i < oTracks.GetCount(); ++i) {
        file << oTracks.GetKeyAt(i);
        oTracks.GetValueAt(i).Save(file);
    }
    file.EndWriteSection();
    return true;
}

bool AnimChannel::Load(File& file, uint8_t version) {
    if (file.GetSectionBytesLeft() < 4 || !file.BeginReadSection()) return true;
    uint32_t count = 0;
    file >> count;
    // Each track takes at least its type and an empty curve section (4 + 9 bytes).
    if (count > file.GetSectionBytesLeft() / 13) {
        // With 40 bytes left at most 3 tracks fit (40 / 13), so a count of 4 is refused before any
        // track is read.
        Log::WarningF(Log::kAnimation, "Skipping animation channel '%s' with %u tracks in %u bytes",
                      sName.GetBuffer() ? sName.GetBuffer() : "", count, file.GetSectionBytesLeft());
        file.EndReadSection();
        return true;
    }
    for (uint32_t i = 0; i < count && !file.HasError(); ++i) {
        uint32_t type = 0;
        file >> type;
        if (type > kMaxTrackType) {
            Log::WarningF(Log::kAnimation, "Skipping animation track of unknown type %u", type);
            // Reading the curve into a throwaway track leaves the file at the next type word.
            AnimTrack skipped;
            skipped.Load(file, version);
            continue;
        }
        if (!oTracks.GetValue(type)) AddTrack(type);
        if (AnimTrack* track = oTracks.GetValue(type)) track->Load(file, version);
    }
    file.EndReadSection();
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
