/*
 * Keeps the number of the first stop signal in one atomic, where 0 means that none has come. The
 * installed handler and ordinary callers both record through Request; the program has to poll for
 * the result, as nothing here ends it.
 */
#include "Platform/Signals/StopSignal.h"

#include <signal.h>

#include <atomic>

namespace Tarvex {
namespace Platform {

namespace {

// Written by the handler: it must be lock-free to be safe there.
std::atomic<int> iStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void OnStopSignal(int signal) { StopSignal::Request(signal); }

}  // namespace

void StopSignal::Install() {
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool StopSignal::Requested() { return iStopSignal.load(std::memory_order_acquire) != 0; }

int StopSignal::GetSignal() { return iStopSignal.load(std::memory_order_acquire); }

void StopSignal::Request(int signal) {
    int none = 0;
    // The exchange succeeds only from 0, so a SIGTERM that follows a SIGINT changes nothing.
    if (signal > 0) iStopSignal.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
}

void StopSignal::Clear() { iStopSignal.store(0, std::memory_order_release); }

}  // namespace Platform
}  // namespace Tarvex
