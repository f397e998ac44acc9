// ThreadStopwatch: the processor time the calling thread has used since the
// stopwatch was made (user and system time of this thread only). Work that
// runs on the calling thread is timed by it the same on an idle machine and on
// one where other processes take the processor from the thread half the time:
// the time the thread waits to run again is not counted. What the work itself
// costs is (page faults, cache misses, the system calls it makes); what other
// threads do for it is not, so work handed over to workers is timed otherwise.
#pragma once

#include <time.h>

namespace Tarvex {
namespace Testing {

class ThreadStopwatch {
public:
    ThreadStopwatch() : start(Now()) {}

    // Seconds of processor time this thread used since the stopwatch was
    // made: read it on the thread that made it.
    double Seconds() const { return Now() - start; }

    // Seconds of processor time the calling thread has used since it began.
    static double Now() {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

private:
    const double start;
};

}  // namespace Testing
}  // namespace Tarvex
