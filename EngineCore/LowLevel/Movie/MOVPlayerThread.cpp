#include "EngineCore/LowLevel/Movie/MOVPlayerThread.h"

#include "EngineCore/LowLevel/Core/Timer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

namespace Tarvex {
namespace EngineCore {

MOVPlayerThread::MOVPlayerThread() { aMovies.Grow(32); }

MOVPlayerThread::~MOVPlayerThread() {
    // The worker must be gone before the list and the lock are.
    StopAndWait(0xFFFFFFFFu);
}

void MOVPlayerThread::RegisterMovie(MOVMovie* movie) {
    if (!movie) return;
    oListLock.Lock();
    bool listed = false;
    for (uint32_t i = 0; i < aMovies.GetCount() && !listed; ++i) listed = aMovies[i] == movie;
    if (!listed) aMovies.Add(movie);
    const bool start = !bActive && bAutoStart.load(std::memory_order_acquire);
    if (start) bActive = true;
    oListLock.Unlock();
    if (!start) return;
    // A worker that has just decided to end returns at once: wait for it.
    while (IsRunning()) Thread::Sleep(0);
    if (!Start()) {
        oListLock.Lock();
        bActive = false;
        oListLock.Unlock();
    }
}

void MOVPlayerThread::UnregisterMovie(MOVMovie* movie) {
    oListLock.Lock();
    for (uint32_t i = 0; i < aMovies.GetCount(); ++i)
        if (aMovies[i] == movie) {
            aMovies.RemoveAt(i);
            break;
        }
    oListLock.Unlock();
}

bool MOVPlayerThread::IsMovieRegistered(MOVMovie* movie) {
    oListLock.Lock();
    bool listed = false;
    for (uint32_t i = 0; i < aMovies.GetCount() && !listed; ++i) listed = aMovies[i] == movie;
    oListLock.Unlock();
    return listed;
}

uint32_t MOVPlayerThread::GetMovieCount() {
    oListLock.Lock();
    const uint32_t n = aMovies.GetCount();
    oListLock.Unlock();
    return n;
}

void MOVPlayerThread::VisitMovie(MOVMovie& movie, float dt) {
    // A movie being stopped or reopened on the main thread is passed over.
    if (!movie.TryLock()) return;
    if (movie.GetFrameRate() > 0.0f) {
        const uint32_t state = movie.GetState();
        if (state & (MOVMovie::kStatePaused | MOVMovie::kStateStopRequested | MOVMovie::kStateBuffering)) {
            if (state & MOVMovie::kStateBuffering) {
                movie.BufferFrame();
                movie.BufferAndDecodeAudio();
                if (double(movie.GetPlaybackTime()) <= movie.GetDecodedTime() &&
                    movie.GetBufferringProgress() > 0.5f) {
                    movie.RealignAudioToVideo();
                    movie.ClearBufferingState();
                }
            }
        } else {
            movie.AdvancePlaybackTime(dt);
            movie.BufferAndDecodeAudio();
            movie.BufferFrame();
            movie.DecodeFrame();
        }
    }
    movie.Unlock();
}

bool MOVPlayerThread::RunOnePass(float dt) {
    oListLock.Lock();
    const bool any = !aMovies.IsEmpty();
    for (uint32_t i = 0; i < aMovies.GetCount(); ++i) VisitMovie(*aMovies[i], dt);
    oListLock.Unlock();
    return any;
}

int32_t MOVPlayerThread::Run() {
    Timer timer;
    while (!IsStopRequested()) {
        timer.Update();
        const float dt = timer.GetElapsed();
        timer.Reset();
        oListLock.Lock();
        if (aMovies.IsEmpty()) {
            // Decided under the lock: a registration from here on starts a new worker.
            bActive = false;
            oListLock.Unlock();
            break;
        }
        for (uint32_t i = 0; i < aMovies.GetCount(); ++i) VisitMovie(*aMovies[i], dt);
        // Counted under the lock: a pass counted after a registration visited the movie.
        iPasses.fetch_add(1, std::memory_order_acq_rel);
        oListLock.Unlock();
        Thread::Sleep(kPassMilliseconds);
    }
    // Stopped by the owner: the next registration starts the worker again.
    oListLock.Lock();
    bActive = false;
    oListLock.Unlock();
    return 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
