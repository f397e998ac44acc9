// MOVPlayerThread: the worker that decodes every open movie. Each pass, 1 ms
// apart, advances the clock of every playing movie by the time since the last
// pass and lets it decode the audio and the video its clock has reached.
//
// The thread ends by itself after a pass that finds its list empty, and the
// next registration starts it again. Both decisions are taken under the list
// lock, so a movie registered while the thread is ending is never left
// undecoded. A pass holds the list lock throughout and only tries each movie's
// lock, so a movie unregistered by the main thread is never visited again and
// the decoder never waits for the main thread.
// Registration and removal: main thread. The destructor stops the worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/Thread.h"

namespace Tarvex {
namespace EngineCore {

class MOVMovie;

class MOVPlayerThread : public Thread {
public:
    static constexpr uint32_t kPassMilliseconds = 1;

    MOVPlayerThread();
    ~MOVPlayerThread() override;

    // Appends the movie unless it is listed, and starts the worker when it
    // has ended (or is ending) and automatic starts are on.
    void RegisterMovie(MOVMovie* movie);
    // Removes the movie; nothing when it is not listed.
    void UnregisterMovie(MOVMovie* movie);
    bool IsMovieRegistered(MOVMovie* movie);
    uint32_t GetMovieCount();
    // One pass over the list with `dt` seconds elapsed; false when the list
    // was empty. The worker's body; tests call it by hand.
    bool RunOnePass(float dt);
    // Off: registrations never start the worker (tests drive passes by hand).
    void SetAutoStart(bool on) { bAutoStart.store(on, std::memory_order_release); }
    // Passes the worker has made over a list that was not empty.
    uint64_t GetPassCount() const { return iPasses.load(std::memory_order_acquire); }

protected:
    int32_t Run() override;

private:
    static void VisitMovie(MOVMovie& movie, float dt);

    Thread::Mutex oListLock;
    Array<MOVMovie*, kMemTagDefault> aMovies;
    // The worker is running or about to run its next pass (under the list lock).
    bool bActive = false;
    std::atomic<bool> bAutoStart{true};
    std::atomic<uint64_t> iPasses{0};
};

}  // namespace EngineCore
}  // namespace Tarvex
