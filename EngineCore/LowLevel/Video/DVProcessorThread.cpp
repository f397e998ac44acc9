/*
 * Runs image analysis on a worker thread for named zones that other threads set up and query.
 * Callers change the shared zone table under oZoneMutex; the worker merges it into a table of its
 * own, grabs a frame, analyses it without holding that lock, then writes values and ready bits
 * back. Each zone keeps its trackers as bit masks, one bit per type, for present, started, paused
 * and ready. Between passes the worker sleeps until it is woken or a time limit ends the wait.
 */
#include "EngineCore/LowLevel/Video/DVProcessorThread.h"

#include <chrono>

#include "EngineCore/LowLevel/Video/VIDDevice.h"

namespace Tarvex {
namespace EngineCore {

namespace {

// The mask bit of a tracker type; 0 for types outside 1 to 5, which no zone has.
inline uint8_t TrackerBit(uint8_t type) { return type >= 1 && type <= 5 ? uint8_t(1u << type) : 0; }

// Types 1 and 5 are both Vector3 but have separate members, so clearing one leaves the other's
// value alone.
void ClearValue(DVProcessorThread::Zone& zone, uint8_t type) {
    switch (type) {
        case 1: zone.vValue1 = Vector3(); break;
        case 2: zone.fValue2 = 0.0f; break;
        case 3: zone.vValue3 = Vector2(); break;
        case 4: zone.vValue4 = Vector4(); break;
        case 5: zone.vValue5 = Vector3(); break;
        default: break;
    }
}

}  // namespace

DVProcessorThread::~DVProcessorThread() {
    Stop();
    StopAndWait(kDestroyWaitMilliseconds);
    // Comes after the wait, since a pass still under way may write its results into this table.
    RemoveAllZones();
}

bool DVProcessorThread::StartWorker() {
    if (IsRunning()) return true;
    // Run tests this flag before anything else, so a flag left set by an earlier Stop would end
    // the new thread at once.
    bStop.store(false, std::memory_order_release);
    return Start();
}

// Pausing takes effect at the worker's next loop test, and a pass under way is finished first.
// Resuming also wakes the worker, so it need not sleep out its current wait.
void DVProcessorThread::Pause(bool paused) {
    bPaused.store(paused, std::memory_order_release);
    if (!paused) Wake();
}

void DVProcessorThread::Stop() {
    // Set before the wake, so that a worker roused by it finds the flag already up. This call does
    // not wait for the thread to end.
    bStop.store(true, std::memory_order_release);
    RequestStop();
    Wake();
}

void DVProcessorThread::Wake() {
    {
        std::lock_guard<std::mutex> lock(oWakeMutex);
        // The flag remembers a wake sent while the worker is busy, which a bare notify would lose.
        // Several wakes before the next wait count as one.
        bWakePending = true;
    }
    oWake.notify_all();
}

bool DVProcessorThread::WaitForWake() {
    iWaits.fetch_add(1, std::memory_order_acq_rel);
    std::unique_lock<std::mutex> lock(oWakeMutex);
    // The predicate filters out spurious wakeups and returns at once if a wake is already pending.
    // The result is true for a wake and false when the time ran out.
    const bool woken = oWake.wait_for(lock, std::chrono::milliseconds(kPassMilliseconds),
                                      [this] { return bWakePending; });
    // Cleared while the mutex is still held, so a wake arriving just after this is kept for the
    // next wait.
    bWakePending = false;
    bLastWaitWoken.store(woken, std::memory_order_release);
    return woken;
}

// ---- Zones ----

bool DVProcessorThread::AddZone(const String& name, const Vector2& first, const Vector2& second) {
    Zone zone;
    zone.vFirst = first;
    zone.vSecond = second;
    oZoneMutex.Lock();
    const bool added = oZones.Add(name, zone);
    oZoneMutex.Unlock();
    return added;
}

void DVProcessorThread::RemoveZone(const String& name) {
    oZoneMutex.Lock();
    oZones.Remove(name);
    oZoneMutex.Unlock();
}

void DVProcessorThread::RemoveAllZones() {
    oZoneMutex.Lock();
    oZones.RemoveAll();
    oZoneMutex.Unlock();
}

uint32_t DVProcessorThread::GetZoneCount() {
    oZoneMutex.Lock();
    // The count is a snapshot: another thread may add or remove zones as soon as the lock is
    // released.
    const uint32_t count = oZones.GetCount();
    oZoneMutex.Unlock();
    return count;
}

bool DVProcessorThread::AddZoneTracker(const String& name, uint8_t type) {
    const uint8_t bit = TrackerBit(type);
    oZoneMutex.Lock();
    Zone* zone = oZones.GetValue(name);
    // Adding a tracker that is already present changes nothing, so its state and last value
    // survive. A type outside 1 to 5 has bit 0 and is ignored too.
    if (zone && bit && !(zone->iTrackersPresent & bit)) {
        zone->iTrackersPresent |= bit;
        // StartZoneTracker does not check that the tracker is present, so a bit may be left from
        // an earlier call. Clearing it means a tracker must be started after it is added. For type
        // 3 the bit is 8 and the mask 0xF7.
        zone->iTrackersStarted &= uint8_t(~bit);
        zone->iTrackersPaused &= uint8_t(~bit);
        zone->iTrackersReady &= uint8_t(~bit);
        ClearValue(*zone, type);
    }
    oZoneMutex.Unlock();
    return false;
}

void DVProcessorThread::RemoveZoneTracker(const String& name, uint8_t type) {
    const uint8_t bit = TrackerBit(type);
    oZoneMutex.Lock();
    Zone* zone = oZones.GetValue(name);
    if (zone && bit && (zone->iTrackersPresent & bit)) {
        const uint8_t keep = uint8_t(~bit);
        zone->iTrackersPresent &= keep;
        zone->iTrackersStarted &= keep;
        zone->iTrackersPaused &= keep;
        zone->iTrackersReady &= keep;
        // The value goes together with the ready bit, so nothing of the removed tracker remains in
        // the zone.
        ClearValue(*zone, type);
    }
    oZoneMutex.Unlock();
}

bool DVProcessorThread::StartZoneTracker(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    if (Zone* zone = oZones.GetValue(name)) zone->iTrackersStarted |= TrackerBit(type);
    oZoneMutex.Unlock();
    return true;
}

// Paused is a bit of its own beside started, so ResumeZoneTracker only has to clear it and the
// tracker is started as before.
void DVProcessorThread::PauseZoneTracker(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    if (Zone* zone = oZones.GetValue(name)) zone->iTrackersPaused |= TrackerBit(type);
    oZoneMutex.Unlock();
}

void DVProcessorThread::ResumeZoneTracker(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    if (Zone* zone = oZones.GetValue(name)) zone->iTrackersPaused &= uint8_t(~TrackerBit(type));
    oZoneMutex.Unlock();
}

// Ready and the value are left alone, so the last result can still be read after a stop.
void DVProcessorThread::StopZoneTracker(const String& name, uint8_t type) {
    const uint8_t keep = uint8_t(~TrackerBit(type));
    oZoneMutex.Lock();
    if (Zone* zone = oZones.GetValue(name)) {
        zone->iTrackersStarted &= keep;
        zone->iTrackersPaused &= keep;
    }
    oZoneMutex.Unlock();
}

bool DVProcessorThread::IsZoneTrackerReady(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    const Zone* zone = oZones.GetValue(name);
    // Tested before unlocking, because the pointer leads into a table that another thread could
    // change. The ready bit reaches this table from the worker's copy, through
    // UpdateZonesFromCache.
    const bool set = zone && (zone->iTrackersReady & TrackerBit(type));
    oZoneMutex.Unlock();
    return set;
}

bool DVProcessorThread::IsZoneTrackerStarted(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    const Zone* zone = oZones.GetValue(name);
    const bool set = zone && (zone->iTrackersStarted & TrackerBit(type));
    oZoneMutex.Unlock();
    return set;
}

bool DVProcessorThread::IsZoneTrackerPaused(const String& name, uint8_t type) {
    oZoneMutex.Lock();
    const Zone* zone = oZones.GetValue(name);
    const bool set = zone && (zone->iTrackersPaused & TrackerBit(type));
    oZoneMutex.Unlock();
    return set;
}

// One reader for the four destinations: `wanted` lists the types the
// destination's kind fits, `source` picks the zone's value of that type.
#define TVX_ZONE_VALUE_GETTER(Kind, Fits, Source)                                             \
    bool DVProcessorThread::GetZoneTrackerValue(const String& name, uint8_t type, Kind& value) { \
        oZoneMutex.Lock();                                                                    \
        const Zone* zone = oZones.GetValue(name);                                             \
        const bool ok = zone && (Fits) && (zone->iTrackersReady & TrackerBit(type));          \
        if (ok) value = (Source);                                                             \
        oZoneMutex.Unlock();                                                                  \
        return ok;                                                                            \
    }

// The destination's type has to match the tracker's: asking for type 3 with a float fails even
// when that tracker is ready. On failure the caller's value is left untouched.
TVX_ZONE_VALUE_GETTER(float, type == 2, zone->fValue2)
TVX_ZONE_VALUE_GETTER(Vector2, type == 3, zone->vValue3)
TVX_ZONE_VALUE_GETTER(Vector3, type == 1 || type == 5, type == 1 ? zone->vValue1 : zone->vValue5)
TVX_ZONE_VALUE_GETTER(Vector4, type == 4, zone->vValue4)

#undef TVX_ZONE_VALUE_GETTER

void DVProcessorThread::UpdateCacheFromZones(ZoneTable& workingCopy) {
    // Held over the whole walk, since a zone added or removed by another thread could shift the
    // entries being read by index.
    oZoneMutex.Lock();
    const uint32_t count = oZones.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t index;
        if (!workingCopy.SearchIndex(oZones.GetKeyAt(i), index))
            workingCopy.Add(oZones.GetKeyAt(i), oZones.GetValueAt(i));
    }
    oZoneMutex.Unlock();
}

void DVProcessorThread::UpdateZonesFromCache(const ZoneTable& workingCopy) {
    oZoneMutex.Lock();
    const uint32_t count = workingCopy.GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Looked up by name, not by index, because the table may have changed during the analysis.
        // Results for a zone removed meanwhile are dropped.
        Zone* zone = oZones.GetValue(workingCopy.GetKeyAt(i));
        if (!zone) continue;
        const Zone& from = workingCopy.GetValueAt(i);
        // Only results are copied back. The present, started and paused bits belong to the
        // callers, who may have changed them while the frame was analysed.
        zone->iTrackersReady = from.iTrackersReady;
        zone->vValue1 = from.vValue1;
        zone->fValue2 = from.fValue2;
        zone->vValue3 = from.vValue3;
        zone->vValue4 = from.vValue4;
        zone->vValue5 = from.vValue5;
    }
    oZoneMutex.Unlock();
}

// ---- The worker ----

VIDDevice* DVProcessorThread::GetCaptureDevice() const {
    // Read once into a local, so the pointer tested is the one returned. A device set here takes
    // precedence over the kernel's.
    VIDDevice* device = pCaptureDevice.load(std::memory_order_acquire);
    return device ? device : VIDDevice::GetKernelDevice();
}

void DVProcessorThread::Pass(ZoneTable& workingCopy, uint8_t*& image, uint32_t& imageCapacity) {
    oTimer.Update();
    if (oTimer.GetElapsed() < fAnalysisInterval) return;
    // Restarted before the device is checked, so a pass that finds no image waits a full interval
    // before trying again.
    oTimer.Reset();
    UpdateCacheFromZones(workingCopy);
    iCopies.fetch_add(1, std::memory_order_acq_rel);

    // With no zones the device is not even looked up, and no image is captured.
    VIDDevice* device = workingCopy.GetCount() ? GetCaptureDevice() : nullptr;
    uint16_t width = 0, height = 0;
    if (!device || !device->IsCapturing() || !device->CaptureGetImageSize(width, height)) return;
    // Three bytes per pixel: a 640 by 480 image takes 921600 bytes.
    const uint32_t bytes = uint32_t(width) * height * 3;
    if (bytes > imageCapacity) {
        // The new block is obtained before the old one is freed, so after a failure the old image
        // and its capacity still match. The buffer only grows and is reused by later passes.
        uint8_t* grown = static_cast<uint8_t*>(TVX_MALLOC(bytes, kMemTagDefault));
        if (!grown) return;  // skips this pass
        if (image) TVX_FREE(image, imageCapacity);
        image = grown;
        imageCapacity = bytes;
    }
    if (!device->CaptureGetImageData(image, width, height)) return;
    // Runs on the worker's own table with oZoneMutex free, so a long analysis does not hold up
    // callers.
    RunOneFrame(width, height, image, workingCopy);
    iAnalyses.fetch_add(1, std::memory_order_acq_rel);
    UpdateZonesFromCache(workingCopy);
}

// The zone copy and the image buffer live here, outside Pass, so they last from one pass to the
// next.
int32_t DVProcessorThread::Run() {
    ZoneTable workingCopy;
    uint8_t* image = nullptr;
    uint32_t imageCapacity = 0;
    while (!bStop.load(std::memory_order_acquire)) {
        // While paused the loop goes on waiting and counting passes, but does no capture or
        // analysis.
        if (!bPaused.load(std::memory_order_acquire)) Pass(workingCopy, image, imageCapacity);
        iPasses.fetch_add(1, std::memory_order_acq_rel);
        // A stop that came during the pass ends the loop without another wait.
        if (bStop.load(std::memory_order_acquire)) break;
        WaitForWake();
    }
    if (image) TVX_FREE(image, imageCapacity);
    workingCopy.RemoveAll();
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
