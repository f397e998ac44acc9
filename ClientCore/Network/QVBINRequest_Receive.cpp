// QVBINRequest's receive side: the worker's split of what a read brought, its
// hand-over to the main thread, and the main thread's takes.
//
// The hand-over's invariants. Debug builds assert 1 to 3 after every
// hand-over and take (CheckReceived, CheckBacklog); 4 and 5 are kept by the
// order of the steps, as the functions that take them say.
//
//  1. Waiting bytes. iReceivedWaiting is the size of what oReceived holds: its
//     AI blocks, its system frames and its voice. Each part changes together
//     with the count, under the part's lock (the message lock for the blocks
//     and the system frames, the stream lock for the voice). The worker's
//     scratch (oSplit) is empty between splits: what was split is counted
//     before the worker next looks at the room.
//  2. The ring. The aiCount blocks from firstAI wait in arrival order; the
//     other slots are empty (their storage kept for later reads). A block's
//     records lie in its bytes, in order, none overlapping the next.
//  3. Backlog. iBacklog is 0 once every record of the AI queue was delivered,
//     and at most the queue's size before: a taken block counts whole from its
//     take until its last record is delivered (the take itself makes no room).
//  4. Room and wake-up. HasReceiveRoom is iReceivedWaiting + iBacklog under the
//     waiting limit. A worker that found no room sets bAwaitingRoom, then looks
//     again (AwaitRoom); a take or delivery that may leave room changes the
//     counts first, then exchanges the mark, and signals the wake descriptor
//     when it was set (WakeIfRoom). Both sides exchange the mark, so the second
//     sees the first's writes: the worker sees the room, or the take sees the
//     mark. No wait for room outlasts the take that makes it (a take that
//     judged by whether the connection was full as it began missed a worker
//     that filled it meanwhile: on the large-record bench row the worker then
//     slept out its 10 ms poll 38 to 93 times a run, 15 to 35% of its time;
//     with the mark 9 to 13 such waits remained, as long as its waits for the
//     socket beside them).
//  5. Order. The main thread takes AI blocks one at a time, the next only once
//     every record of the one before was delivered; each kind's frames reach
//     it in the order they arrived; a hand-over notifies a main thread waiting
//     for frames (ArrivalSignal) after its counts.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "ClientCore/Network/NetworkClock.h"
#include "ClientCore/Network/NetworkRequestInput.h"
#include "ClientCore/Network/QVBINRequest.h"
#include "EngineCore/LowLevel/Core/BufferGrowth.h"

namespace Tarvex {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::CommandBuffer;

namespace {

// Moves what `from` holds to the end of `to`: an empty `to` takes `from`'s
// storage as it is (a large frame is not copied again), else the bytes are
// appended. `from` is left empty; the bytes moved (0 when the append found
// no room: they are dropped).
uint32_t MoveBytes(Buffer& to, Buffer& from) {
    const uint32_t size = from.GetSize();
    bool moved = true;
    if (to.GetSize() == 0)
        to.Swap(from);
    else
        moved = EngineCore::BufferGrowth::Append(to, size, from.GetData());
    from.SetDataSize(0);
    return moved ? size : 0;
}

// Notes the places of the records that follow each other in data[at, end).
// A cut record (callers hand whole ones) goes as the rest, for the message
// manager to refuse.
void NoteRecords(BINFrame::RecordSpans& records, const uint8_t* data, uint32_t at, uint32_t end) {
    while (at < end) {
        uint32_t record = end - at;
        if (record >= 2) record = std::min(record, 2u + (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8));
        records.push_back({at, record});
        at += record;
    }
}

// Appends data[0, size) to `bytes` and the places `from` gives in it to
// `records`, moved past what `bytes` held; false, with nothing noted, when the
// bytes found no room.
bool AppendWithRecords(Buffer& bytes, BINFrame::RecordSpans& records, const uint8_t* data, uint32_t size,
                       const BINFrame::RecordSpans& from) {
    const uint32_t base = bytes.GetSize();
    if (!EngineCore::BufferGrowth::Append(bytes, size, data)) return false;
    for (const BINFrame::RecordSpan& record : from) records.push_back({base + record.offset, record.size});
    return true;
}

}  // namespace

void QVBINRequest::ArrivalSignal::Notify() {
    // Both sides exchange the mark (see WaitForInput): when the waiter's
    // exchange comes first this one sees it and signals; else the waiter's
    // look comes after the counts of this hand-over. The count changes
    // before the wake, so a waiter not yet asleep does not sleep on it.
    const uint8_t waiter = awaited.exchange(kNoWaiter, std::memory_order_acq_rel);
    if (waiter == kNoWaiter) return;
    signals.fetch_add(1, std::memory_order_release);
    if (waiter == kPollWaiter && iPollDescriptor != -1) {
        const uint64_t one = 1;
        // A full counter already wakes the poll: the result does not matter.
        [[maybe_unused]] const ssize_t written = write(iPollDescriptor, &one, sizeof(one));
        return;
    }
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signals), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool QVBINRequest::ArrivalSignal::Wait(uint32_t seen, const timespec& wait) {
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
                  "the futex word is the count itself");
    const long result =
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&signals), FUTEX_WAIT_PRIVATE, seen, &wait, nullptr, 0);
    return result == 0 || errno != ETIMEDOUT;
}

bool QVBINRequest::AIBlock::Append(AIBlock& from) {
    if (bytes.GetSize() == 0) {
        bytes.Swap(from.bytes);
        records.swap(from.records);
        return true;
    }
    return AppendWithRecords(bytes, records, from.bytes.GetData(), from.bytes.GetSize(), from.records);
}

void QVBINRequest::AIBlock::AppendRecords(const uint8_t* data, uint32_t size) {
    const uint32_t at = bytes.GetSize();
    if (size != 0 && EngineCore::BufferGrowth::Append(bytes, size, data))
        NoteRecords(records, bytes.GetData(), at, bytes.GetSize());
}

// ---- The worker's side ----

bool QVBINRequest::ReceiveData() {
    if (!bSocketBacked) return true;
    if (GetSocket() == -1 && !ConnectNow()) return false;
    // The storage grows with what a read needs (Receive keeps room free):
    // it goes to the main thread with the read's records, and comes back
    // from there, so every block in turn would keep a reserve. The worker
    // reads after its poll found the socket readable: no size query first.
    iLastReceived = GetInput()->ReceiveReady(oWorkingBuffer, iReadBudget);
    if (iLastReceived < 0 && GetInput()->HasFailed()) {
        Fail("reading failed", errno);
        return false;
    }
    return Split();
}

bool QVBINRequest::ConsumeReceived(const uint8_t* data, uint32_t size) {
    if (!oWorkingBuffer.AddData(size, data)) return false;
    return Split();
}

BINFrame::Connection QVBINRequest::SplitConnection() {
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    connection.checkSender = bCheckSender.load(std::memory_order_acquire);
    connection.boundUser = GetUser();
    connection.router = pRouter;
    connection.dropLog = &oDropLog;
    return connection;
}

// The system and voice frames are split into the scratch; the AI records stay
// where the read put them, and the read's storage becomes their block.
// Everything split is handed over before the worker looks at the room again
// (invariant 1).
bool QVBINRequest::Split() {
    assert(oSplit.ai.bytes.GetSize() == 0 && oSplit.system.GetSize() == 0 && oSplit.stream.GetSize() == 0);
    aReadRecords.clear();
    BINFrame::Queues queues;
    queues.system = &oSplit.system;
    queues.stream = &oSplit.stream;
    queues.aiInPlace = &aReadRecords;
    const BINFrame::SplitResult result =
        BINFrame::SplitInPlace(oWorkingBuffer.GetData(), oWorkingBuffer.GetSize(), SplitConnection(), queues);
    const bool moved = !aReadRecords.empty();
    if (moved) TakeReadBlock(result.consumed);
    HandOverSplit();
    if (result.failed) {
        oWorkingBuffer.SetDataSize(0);
        iFrameStartTick.store(0, std::memory_order_release);
        Fail("the peer announced a frame longer than 1 MiB", 0);
        return false;
    }
    NoteConsumed(result.consumed, moved);
    return true;
}

// The storage goes as it is; a frame the read cut starts the next block's
// storage (the one copy of its bytes). Copying each AI record out of the
// read instead was 91% of the worker's instructions on the large-record
// bench row.
void QVBINRequest::TakeReadBlock(uint32_t consumed) {
    const uint32_t rest = oWorkingBuffer.GetSize() - consumed;
    oSplit.ai.bytes.Swap(oWorkingBuffer);
    oSplit.ai.records.swap(aReadRecords);
    oWorkingBuffer.SetDataSize(0);
    if (rest) EngineCore::BufferGrowth::Append(oWorkingBuffer, rest, oSplit.ai.bytes.GetData() + consumed);
    oSplit.ai.bytes.SetDataSize(consumed);
}

void QVBINRequest::NoteConsumed(uint32_t consumed, bool moved) {
    if (consumed == 0) {
        // The first bytes of a frame start its deadline.
        if (iFrameStartTick.load(std::memory_order_relaxed) == 0 && oWorkingBuffer.GetSize())
            iFrameStartTick.store(NetworkClock::GetTickCount(), std::memory_order_release);
        return;
    }
    ResetIdleTimeOut();
    iLastDataTick = NetworkClock::GetTickCount();
    if (!moved) oWorkingBuffer.RemoveLeft(consumed);
    // What is left began with this read.
    iFrameStartTick.store(oWorkingBuffer.GetSize() ? iLastDataTick : 0, std::memory_order_release);
}

// Stream lock, then message lock: the worker's order (no code holds the
// message lock while it waits for the stream lock).
void QVBINRequest::HandOverSplit() {
    bool handed = HandOverStream(oSplit.stream);
    if (oSplit.ai.bytes.GetSize() || oSplit.system.GetSize()) {
        Lock lock(oReceived.messageLock);
        uint32_t placed = PlaceAIBlock(oSplit.ai);
        placed += MoveBytes(oReceived.system.GetBuffer(), oSplit.system.GetBuffer());
        oSplit.system.Clear();
        iReceivedWaiting.fetch_add(placed, std::memory_order_acq_rel);
        handed = true;
    }
    if (handed) NotifyArrival();
    CheckReceived();
}

void QVBINRequest::HandOver(CommandBuffer& ai, CommandBuffer& system, Buffer& stream) {
    bool handed = HandOverStream(stream);
    if (ai.GetSize() || system.GetSize()) {
        Lock lock(oReceived.messageLock);
        uint32_t placed = MoveBytes(oReceived.system.GetBuffer(), system.GetBuffer());
        if (ai.GetSize()) {
            AIBlock& last = LastAIBlock();
            const uint32_t before = last.bytes.GetSize();
            last.AppendRecords(ai.GetBuffer().GetData(), ai.GetSize());
            placed += last.bytes.GetSize() - before;
        }
        iReceivedWaiting.fetch_add(placed, std::memory_order_acq_rel);
        handed = true;
    }
    if (handed) NotifyArrival();
    CheckReceived();
}

bool QVBINRequest::HandOverStream(Buffer& stream) {
    if (stream.GetSize() == 0) return false;
    Lock lock(oReceived.streamLock);
    iReceivedWaiting.fetch_add(MoveBytes(oReceived.stream, stream), std::memory_order_acq_rel);
    return true;
}

// The block takes the free slot behind the waiting ones by a swap (the free
// slot's storage, often a block the main thread delivered, serves the next
// read); with every slot waiting it joins the newest, a copy. Frames the
// worker kept for an emptied slot instead, in a state of their own, were
// handed over only by its next pass, and the main thread found nothing
// meanwhile; without that state the large-record bench row reads as before
// (five alternated runs a side, load 32-35: medians of 21.4k records a second
// before, 22.3k after; 32 us of the client's processor a record both).
uint32_t QVBINRequest::PlaceAIBlock(AIBlock& block) {
    const uint32_t size = block.bytes.GetSize();
    if (size == 0) return 0;
    bool placed = true;
    if (oReceived.aiCount < kReceivedBlocks) {
        AIBlock& slot = oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount) % kReceivedBlocks];
        slot.bytes.Swap(block.bytes);
        slot.records.swap(block.records);
        ++oReceived.aiCount;
    } else {
        placed = LastAIBlock().Append(block);
    }
    block.Clear();
    return placed ? size : 0;
}

QVBINRequest::AIBlock& QVBINRequest::LastAIBlock() {
    if (oReceived.aiCount == 0) oReceived.aiCount = 1;  // its slot is empty
    return oReceived.aiBlocks[(oReceived.firstAI + oReceived.aiCount - 1) % kReceivedBlocks];
}

void QVBINRequest::QueueReceivedFrames(const uint8_t* frames, uint32_t size) {
    CommandBuffer ai, system;
    Buffer stream;
    BINFrame::Connection connection;
    connection.own = iOwnUser.load(std::memory_order_acquire);
    connection.server = bServer.load(std::memory_order_acquire);
    BINFrame::Split(frames, size, connection, {&ai, &system, &stream});
    HandOver(ai, system, stream);
}

void QVBINRequest::QueueReceivedRecord(const uint8_t* record, uint32_t size) {
    {
        Lock lock(oReceived.messageLock);
        AIBlock& last = LastAIBlock();
        const uint32_t before = last.bytes.GetSize();
        last.AppendRecords(record, size);
        iReceivedWaiting.fetch_add(last.bytes.GetSize() - before, std::memory_order_acq_rel);
    }
    NotifyArrival();
    CheckReceived();
}

// Invariant 4: the mark first, then the look.
bool QVBINRequest::AwaitRoom() {
    bAwaitingRoom.exchange(true, std::memory_order_acq_rel);
    if (!HasReceiveRoom()) return false;
    bAwaitingRoom.store(false, std::memory_order_relaxed);  // reading on: no wake needed
    return true;
}

// ---- The main thread's side ----

// Invariant 4: called after the counts changed, never before. Without the
// wake the worker slept out its 10 ms poll after each take of a large record:
// such records reached the game at 90 a second.
void QVBINRequest::WakeIfRoom() {
    if (iWakeDescriptor == -1 || !HasReceiveRoom()) return;
    if (!bAwaitingRoom.exchange(false, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // A full counter already wakes the worker: the result does not matter.
    [[maybe_unused]] const ssize_t written = write(iWakeDescriptor, &one, sizeof(one));
}

bool QVBINRequest::GetInputSystemMessages() { return TakeSystem(); }
bool QVBINRequest::GetInputAIMessages() { return TakeAIBlock(); }
bool QVBINRequest::GetInputStream() { return TakeStream(); }

// Nothing counted as waiting takes no lock (the worker's hand-over would wait
// for it).
bool QVBINRequest::TakeStream() {
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0) return oStreamQueue.GetSize() != 0;
    {
        Lock lock(oReceived.streamLock);
        if (oReceived.stream.GetSize() == 0) return oStreamQueue.GetSize() != 0;
        iReceivedWaiting.fetch_sub(oReceived.stream.GetSize(), std::memory_order_acq_rel);
        MoveBytes(oStreamQueue, oReceived.stream);
    }
    WakeIfRoom();
    CheckReceived();
    return oStreamQueue.GetSize() != 0;
}

bool QVBINRequest::TakeSystem() {
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0) return oSystemQueue.GetSize() != 0;
    {
        Lock lock(oReceived.messageLock);
        Buffer& from = oReceived.system.GetBuffer();
        if (from.GetSize() == 0) return oSystemQueue.GetSize() != 0;
        iReceivedWaiting.fetch_sub(from.GetSize(), std::memory_order_acq_rel);
        // The system queue keeps its read position: it is taken only when consumed.
        if (oSystemQueue.GetReadPosition() == 0)
            MoveBytes(oSystemQueue.GetBuffer(), from);
        else
            EngineCore::BufferGrowth::Append(oSystemQueue.GetBuffer(), from.GetSize(), from.GetData());
        from.SetDataSize(0);
    }
    WakeIfRoom();
    CheckReceived();
    return oSystemQueue.GetSize() != 0;
}

// One block, whole, where it is (invariant 5); the frame takes the next one
// once every record of it is delivered.
bool QVBINRequest::TakeAIBlock() {
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0) return oAIQueue.GetSize() != 0;
    if (oAIQueue.GetReadPosition() < oAIQueue.GetSize()) return true;  // records of the last take wait
    {
        Lock lock(oReceived.messageLock);
        if (oReceived.aiCount == 0) return oAIQueue.GetSize() != 0;
        MoveOldestBlock();
    }
    oAIQueue.SetReadPosition(iNextRecord < aAIRecords.size() ? aAIRecords[iNextRecord].offset : oAIQueue.GetSize());
    WakeIfRoom();
    CheckBacklog();
    CheckReceived();
    return oAIQueue.GetSize() != 0;
}

// The block's slot takes the storage of the one delivered before, for a later
// read. It counts as backlog before it stops counting as waiting, so the room
// never shows it gone (invariant 3).
uint32_t QVBINRequest::MoveOldestBlock() {
    AIBlock& from = oReceived.aiBlocks[oReceived.firstAI];
    oReceived.firstAI = (oReceived.firstAI + 1) % kReceivedBlocks;
    --oReceived.aiCount;
    const uint32_t size = from.bytes.GetSize();
    Buffer& queue = oAIQueue.GetBuffer();
    iBacklog.store(queue.GetSize() + size, std::memory_order_release);
    iReceivedWaiting.fetch_sub(size, std::memory_order_acq_rel);
    if (queue.GetSize() == 0) {
        queue.Swap(from.bytes);
        aAIRecords.swap(from.records);
        iNextRecord = 0;
    } else {
        AppendWithRecords(queue, aAIRecords, from.bytes.GetData(), size, from.records);
    }
    from.Clear();
    return size;
}

void QVBINRequest::NoteQueuedRecords(uint32_t from) {
    NoteRecords(aAIRecords, oAIQueue.GetBuffer().GetData(), from, oAIQueue.GetSize());
    if (iNextRecord < aAIRecords.size()) oAIQueue.SetReadPosition(aAIRecords[iNextRecord].offset);
}

uint32_t QVBINRequest::PeekAIRecords(const uint8_t*& records, uint32_t& bytesLeft, uint32_t& messagesLeft) const {
    const uint8_t* data = oAIQueue.GetBuffer().GetData();
    records = data + std::min(oAIQueue.GetReadPosition(), oAIQueue.GetSize());
    if (iNextRecord >= aAIRecords.size()) return 0;
    // Records a frame left wait from the next one on; a run of them that
    // follow each other goes in one piece.
    const uint32_t start = aAIRecords[iNextRecord].offset;
    uint32_t end = start;
    for (size_t i = iNextRecord; i < aAIRecords.size() && bytesLeft > 0 && messagesLeft > 0; ++i) {
        if (aAIRecords[i].offset != end) break;
        end += aAIRecords[i].size;
        bytesLeft -= std::min(bytesLeft, aAIRecords[i].size);
        --messagesLeft;
    }
    records = data + start;
    return end - start;
}

// Invariant 3: the block counts whole until its last record is delivered;
// then its storage waits for the next take, which hands it back to the worker.
bool QVBINRequest::PassAIRecords(uint32_t size) {
    uint32_t passed = 0;
    while (passed < size && iNextRecord < aAIRecords.size()) passed += aAIRecords[iNextRecord++].size;
    assert(passed == size);
    if (iNextRecord >= aAIRecords.size()) {
        oAIQueue.GetBuffer().SetDataSize(0);
        oAIQueue.SetReadPosition(0);
        aAIRecords.clear();
        iNextRecord = 0;
        iBacklog.store(0, std::memory_order_release);
    } else {
        oAIQueue.SetReadPosition(aAIRecords[iNextRecord].offset);
        iBacklog.store(oAIQueue.GetSize(), std::memory_order_release);
    }
    WakeIfRoom();
    CheckBacklog();
    return iNextRecord < aAIRecords.size();
}

bool QVBINRequest::TakeAIRecords(CommandBuffer& out, uint32_t& bytesLeft, uint32_t& messagesLeft) {
    bool more = false;
    // Runs of records, while the budget lasts.
    for (uint32_t size = 1; size != 0 && bytesLeft > 0 && messagesLeft > 0;) {
        const uint8_t* records = nullptr;
        size = PeekAIRecords(records, bytesLeft, messagesLeft);
        if (size) EngineCore::BufferGrowth::Append(out.GetBuffer(), size, records);
        more = PassAIRecords(size);
        if (!more) break;
    }
    return more;
}

bool QVBINRequest::HasInput() {
    if (iNextRecord < aAIRecords.size()) return true;
    // Nothing counted as waiting: nothing was handed over (no lock taken).
    if (iReceivedWaiting.load(std::memory_order_acquire) == 0) return false;
    {
        Lock lock(oReceived.messageLock);
        if (oReceived.system.GetSize() != 0) return true;
        for (uint32_t k = 0; k < oReceived.aiCount; ++k)
            if (!oReceived.aiBlocks[(oReceived.firstAI + k) % kReceivedBlocks].records.empty()) return true;
    }
    Lock lock(oReceived.streamLock);
    return oReceived.stream.GetSize() != 0;
}

// ---- The invariants, asserted ----

void QVBINRequest::CheckReceived() {
#ifndef NDEBUG
    Lock stream(oReceived.streamLock);
    Lock messages(oReceived.messageLock);
    assert(oReceived.aiCount <= kReceivedBlocks && oReceived.firstAI < kReceivedBlocks);
    uint64_t held = uint64_t(oReceived.stream.GetSize()) + oReceived.system.GetSize();
    for (uint32_t k = 0; k < kReceivedBlocks; ++k) {
        const AIBlock& block = oReceived.aiBlocks[(oReceived.firstAI + k) % kReceivedBlocks];
        assert(k < oReceived.aiCount || (block.bytes.GetSize() == 0 && block.records.empty()));
        held += block.bytes.GetSize();
        uint32_t end = 0;
        for (const BINFrame::RecordSpan& record : block.records) {
            assert(record.offset >= end);
            end = record.offset + record.size;
        }
        assert(end <= block.bytes.GetSize());
    }
    assert(held == iReceivedWaiting.load(std::memory_order_acquire));
#endif
}

void QVBINRequest::CheckBacklog() const {
    const uint32_t backlog = iBacklog.load(std::memory_order_acquire);
    assert(iNextRecord < aAIRecords.size() ? backlog <= oAIQueue.GetSize() : backlog == 0);
    (void)backlog;
}

}  // namespace ClientCore
}  // namespace Tarvex
