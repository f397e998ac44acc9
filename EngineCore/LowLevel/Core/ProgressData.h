// ProgressData: the progress record of a long operation.
//
// The thread that runs the operation updates it: a total and a current step (in
// the operation's own unit), a title and the item being worked on, calling the
// optional callback after each change; between steps it polls IsProgressStopped
// and ends early when set. Another thread may read it, stop it, reset it or
// destroy it.
//
// Records form a tree: an operation hangs a sub-operation's record under its own
// (AddProgressChild); the last child is the active one and receives StopProgress.
// A stop reaches one level only, and comes back up when the child is removed.
// A record never owns its children or its parent.
//
// Thread safety: current, total, stop and the callback are atomics. The busy
// flag guards the texts and the child list. Both sides take it, a short
// spin lock that yields the processor while it waits, so that no side reads
// the list or a text while the other changes it.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class ProgressData {
public:
    using Callback = void (*)();

    ProgressData();
    // Stops the active child (or this record) and forgets the children, whose
    // parent pointers are cleared; destroys none of them.
    virtual ~ProgressData();

    // Back to the empty state: stop, current and total cleared, texts emptied,
    // child list emptied and released. Parent and callback stay.
    void ResetProgress();
    // Hangs `child` under this record as its active sub-operation; false, with
    // nothing changed, for a null child or when the list cannot grow (logged).
    // The list keeps a plain pointer: remove the child before destroying it.
    bool AddProgressChild(ProgressData* child);
    // Removes the active child; a stop it received is kept by this record.
    void RemoveProgressChild();
    // Requests a stop of the active child, or of this record when it has none.
    void StopProgress();
    ProgressData* GetParentProgress() const { return pParent.load(std::memory_order_acquire); }

    // Updating side: each setter stores, then calls the callback when one is set.
    void SetProgressTotal(uint32_t total) {
        iTotal.store(total, std::memory_order_relaxed);
        CallProgressCallback();
    }
    void SetProgressCurrent(uint32_t current) {
        iCurrent.store(current, std::memory_order_relaxed);
        CallProgressCallback();
    }
    void SetProgressTitle(const String& title);
    void SetProgressItem(const String& item);
    bool IsProgressStopped() const { return bStop.load(std::memory_order_acquire); }
    // Calls the callback when one is set.
    void CallProgressCallback() const {
        if (Callback callback = pCallback.load(std::memory_order_acquire)) callback();
    }

    // Reading side, from any thread.
    uint32_t GetProgressTotal() const { return iTotal.load(std::memory_order_relaxed); }
    uint32_t GetProgressCurrent() const { return iCurrent.load(std::memory_order_relaxed); }
    // Copies of the texts, taken while no one changes them.
    String GetProgressTitle() const;
    String GetProgressItem() const;
    uint32_t GetProgressChildCount() const;
    // The active sub-operation's record, or null.
    ProgressData* GetActiveProgressChild() const;

    // The owner stores the callback; null for none. No engine code installs one.
    void SetProgressCallback(Callback callback) { pCallback.store(callback, std::memory_order_release); }
    Callback GetProgressCallback() const { return pCallback.load(std::memory_order_acquire); }

private:
    ProgressData(const ProgressData&) = delete;
    ProgressData& operator=(const ProgressData&) = delete;

    // Takes the busy flag, yielding the processor with a zero-length sleep
    // while another thread holds it.
    void LockBusy() const;
    void UnlockBusy() const { bBusy.store(false, std::memory_order_release); }
    // Sets stop on the last child, or on this record; busy held.
    void StopActiveLocked();

    std::atomic<uint32_t> iCurrent;
    std::atomic<uint32_t> iTotal;
    String sItem;
    String sTitle;
    Array<ProgressData*> aChildren;
    std::atomic<ProgressData*> pParent;
    mutable std::atomic<bool> bBusy;
    std::atomic<bool> bStop;
    std::atomic<Callback> pCallback;
};

}  // namespace EngineCore
}  // namespace Tarvex
