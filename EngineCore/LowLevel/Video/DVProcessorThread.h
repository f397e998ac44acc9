// DVProcessorThread: the vision processor's worker and its zone table.
//
// Named rectangular zones each carry up to five trackers (types 1 to 5, bit t
// of each mask is 1 << t); the analysis of captured images writes tracker
// values and ready bits that the game reads back. The worker analyses on a
// working copy of the zones, so the zone mutex is held only by the two copy
// steps and by each zone operation, which runs whole under it and calls nothing
// out. The working copy takes only the zones it lacks: trackers added to a zone
// it already holds are not seen by the analysis.
//
// The worker passes once a second; a pass that is not paused analyses when the
// analysis interval (0.15 s) has gone by, there are zones and the video device
// captures. The wait between passes is interruptible: Stop, Pause(false) and
// Wake end it at once, so the worker ends within one pass of Stop.
//
// RunOneFrame is the analysis; this engine has none, and a subclass (tests
// have one) supplies it. Such a subclass's owner stops the worker
// (StopAndWait) before destroying it.
//
// Threads: zone operations, Pause, Stop and Wake may come from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/StringHashTable.h"
#include "EngineCore/LowLevel/Core/Thread.h"
#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Core/Vector4.h"

namespace Tarvex {
namespace EngineCore {

class VIDDevice;

class DVProcessorThread : public Thread {
public:
    struct Zone {
        Vector2 vFirst;
        Vector2 vSecond;
        uint8_t iTrackersPresent = 0;
        uint8_t iTrackersStarted = 0;
        uint8_t iTrackersPaused = 0;
        uint8_t iTrackersReady = 0;
        Vector3 vValue1;
        float fValue2 = 0.0f;
        Vector2 vValue3;
        Vector4 vValue4;
        Vector3 vValue5;
    };
    using ZoneTable = StringHashTable<Zone>;

    static constexpr float kAnalysisInterval = 0.15f;
    static constexpr uint32_t kPassMilliseconds = 1000;

    DVProcessorThread() = default;
    ~DVProcessorThread() override;

    // Counted heap, as the kernel's parts (sized delete of the dynamic type).
    static void* operator new(size_t size) noexcept {
        return Memory::OptimizedMalloc(size, kMemTagDefault, __FILE__, __LINE__);
    }
    static void operator delete(void* block, size_t size) noexcept { Memory::OptimizedFree(block, size); }
    static void* operator new[](size_t) = delete;
    static void operator delete[](void*) = delete;

    // Starts the worker unless it runs (clearing an earlier Stop); false when
    // the system refused the thread.
    bool StartWorker();
    // Sets or clears the paused flag; clearing it ends the current wait.
    void Pause(bool paused);
    bool IsPaused() const { return bPaused.load(std::memory_order_acquire); }
    // Asks the worker to end and ends its current wait.
    void Stop();
    // Ends the current wait at once, so a pass runs now.
    void Wake();

    // ---- Zones (each under the zone mutex) ----
    // False when a zone of that name exists; otherwise a zone with no trackers.
    bool AddZone(const String& name, const Vector2& first, const Vector2& second);
    void RemoveZone(const String& name);
    void RemoveAllZones();
    uint32_t GetZoneCount();
    // Adds a tracker the zone lacks; answers false whatever happens.
    bool AddZoneTracker(const String& name, uint8_t type);
    void RemoveZoneTracker(const String& name, uint8_t type);
    // Sets the started bit even without the tracker; answers true whatever happens.
    bool StartZoneTracker(const String& name, uint8_t type);
    void PauseZoneTracker(const String& name, uint8_t type);
    void ResumeZoneTracker(const String& name, uint8_t type);
    void StopZoneTracker(const String& name, uint8_t type);
    bool IsZoneTrackerReady(const String& name, uint8_t type);
    bool IsZoneTrackerStarted(const String& name, uint8_t type);
    bool IsZoneTrackerPaused(const String& name, uint8_t type);
    // True and the value when the tracker is ready and the destination fits
    // its type (float: 2, Vector2: 3, Vector3: 1 and 5, Vector4: 4); otherwise
    // false with the destination unchanged.
    bool GetZoneTrackerValue(const String& name, uint8_t type, float& value);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector2& value);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector3& value);
    bool GetZoneTrackerValue(const String& name, uint8_t type, Vector4& value);

    // Copies into the working copy every zone that it lacks.
    void UpdateCacheFromZones(ZoneTable& workingCopy);
    // Hands the ready masks and values of the working copy's zones back to the
    // zones that still exist.
    void UpdateZonesFromCache(const ZoneTable& workingCopy);

    // The capture device the worker reads; null (the default) reads the kernel's.
    void SetCaptureDevice(VIDDevice* device) { pCaptureDevice.store(device, std::memory_order_release); }

    // ---- What the worker has done, for owners and tests ----
    uint32_t GetPassCount() const { return iPasses.load(std::memory_order_acquire); }
    uint32_t GetCopyCount() const { return iCopies.load(std::memory_order_acquire); }
    uint32_t GetAnalysisCount() const { return iAnalyses.load(std::memory_order_acquire); }
    // How the last finished wait ended: true when woken, false when timed out.
    bool WasLastWaitWoken() const { return bLastWaitWoken.load(std::memory_order_acquire); }
    uint32_t GetWaitCount() const { return iWaits.load(std::memory_order_acquire); }

protected:
    // The analysis of one image (3 bytes per pixel): writes ready bits and
    // values into the working copy. None in this engine.
    virtual void RunOneFrame(uint16_t width, uint16_t height, const uint8_t* image, ZoneTable& workingCopy) {}
    int32_t Run() override;

private:
    void Pass(ZoneTable& workingCopy, uint8_t*& image, uint32_t& imageCapacity);
    // Sleeps up to the pass period; true when woken before it ran out.
    bool WaitForWake();
    VIDDevice* GetCaptureDevice() const;

    std::atomic<bool> bStop{false};
    std::atomic<bool> bPaused{false};
    float fAnalysisInterval = kAnalysisInterval;
    Timer oTimer;  // worker only
    Thread::Mutex oZoneMutex;
    ZoneTable oZones;  // guarded by oZoneMutex

    std::mutex oWakeMutex;
    std::condition_variable oWake;
    bool bWakePending = false;  // guarded by oWakeMutex

    std::atomic<VIDDevice*> pCaptureDevice{nullptr};
    std::atomic<uint32_t> iPasses{0};
    std::atomic<uint32_t> iCopies{0};
    std::atomic<uint32_t> iAnalyses{0};
    std::atomic<uint32_t> iWaits{0};
    std::atomic<bool> bLastWaitWoken{false};
};

}  // namespace EngineCore
}  // namespace Tarvex
