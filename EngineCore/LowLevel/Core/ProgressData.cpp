/*
 * A progress record carries counters, two texts, a stop flag and a list of child records, of which
 * the one added last is the active one. The texts and the list are guarded by the spin flag bBusy,
 * while counters, stop flag and parent pointer are atomics. Setters change a text under the flag
 * and report through the callback once it is free again.
 */
#include "EngineCore/LowLevel/Core/ProgressData.h"

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

ProgressData::ProgressData()
    : iCurrent(0), iTotal(0), pParent(nullptr), bBusy(false), bStop(false), pCallback(nullptr) {
    ResetProgress();
}

ProgressData::~ProgressData() {
    LockBusy();
    StopActiveLocked();
    // The children outlive this record: leave them no pointer to it.
    for (ProgressData* child : aChildren) {
        // Only a child that still names this record is detached; one since added elsewhere keeps
        // its new parent. A failed exchange overwrites expected, so it is set anew for each child.
        ProgressData* expected = this;
        child->pParent.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    }
    aChildren.RemoveAll(true);
    sItem.Empty();
    sTitle.Empty();
    UnlockBusy();
}

void ProgressData::ResetProgress() {
    LockBusy();
    bStop.store(false, std::memory_order_release);
    iCurrent.store(0, std::memory_order_relaxed);
    iTotal.store(0, std::memory_order_relaxed);
    sItem.Empty();
    sTitle.Empty();
    aChildren.RemoveAll(true);
    UnlockBusy();
}

bool ProgressData::AddProgressChild(ProgressData* child) {
    assert(child && child != this && "a record cannot be its own child");
    if (!child || child == this) return false;
    LockBusy();
    const bool added = aChildren.Add(child) != Array<ProgressData*>::kInvalidIndex;
    // The parent is set only after the list has accepted the child, so a failed add leaves the
    // child's link unchanged.
    if (added) child->pParent.store(this, std::memory_order_release);
    UnlockBusy();
    if (!added) Log::Error(Log::kNone, "Not enough memory to add a progress child");
    return added;
}

// Removes the child added last, which makes the one before it active again; an empty list is left
// as it is.
void ProgressData::RemoveProgressChild() {
    LockBusy();
    const uint32_t count = aChildren.GetCount();
    if (count > 0) {
        // Keep a stop that reached the child; never clear one this record has.
        if (aChildren[count - 1]->IsProgressStopped()) bStop.store(true, std::memory_order_release);
        aChildren.RemoveAt(count - 1);
    }
    UnlockBusy();
}

void ProgressData::StopProgress() {
    LockBusy();
    StopActiveLocked();
    UnlockBusy();
}

// The caller must hold bBusy. With children A and then B, only B is flagged; this record is
// flagged only when it has none.
void ProgressData::StopActiveLocked() {
    const uint32_t count = aChildren.GetCount();
    ProgressData* target = count > 0 ? aChildren[count - 1] : this;
    target->bStop.store(true, std::memory_order_release);
}

void ProgressData::SetProgressTitle(const String& title) {
    LockBusy();
    sTitle = title;
    UnlockBusy();
    // The flag must be free by now: it is not recursive, so a callback that reads the title on
    // this thread would otherwise spin forever.
    CallProgressCallback();
}

void ProgressData::SetProgressItem(const String& item) {
    LockBusy();
    sItem = item;
    UnlockBusy();
    CallProgressCallback();
}

String ProgressData::GetProgressTitle() const {
    LockBusy();
    // The copy is made under the flag, so a concurrent setter cannot change the text halfway
    // through.
    String copy(sTitle);
    UnlockBusy();
    return copy;
}

String ProgressData::GetProgressItem() const {
    LockBusy();
    String copy(sItem);
    UnlockBusy();
    return copy;
}

uint32_t ProgressData::GetProgressChildCount() const {
    LockBusy();
    const uint32_t count = aChildren.GetCount();
    UnlockBusy();
    return count;
}

// The flag guards only the lookup, so the caller must make sure the child stays alive while using
// the pointer.
ProgressData* ProgressData::GetActiveProgressChild() const {
    LockBusy();
    const uint32_t count = aChildren.GetCount();
    ProgressData* child = count > 0 ? aChildren[count - 1] : nullptr;
    UnlockBusy();
    return child;
}

void ProgressData::LockBusy() const {
    // The exchange that finds the flag clear takes it. Waiters only read in the inner loop, which
    // avoids repeated writes to the contended flag.
    while (bBusy.exchange(true, std::memory_order_acquire)) {
        while (bBusy.load(std::memory_order_relaxed)) Thread::Sleep(0);
    }
}

}  // namespace EngineCore
}  // namespace Tarvex
