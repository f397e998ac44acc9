// StopSignal: SIGINT and SIGTERM as a request to stop, so that a player told to
// stop by a user's Ctrl+C or a session's SIGTERM ends as Escape ends it (its
// client shut down, its settings and log closed, status 0) at any moment of its
// start-up, not only once its loop runs.
//
// Install, first thing in main, puts a handler on both signals that only
// records the request (an atomic; nothing else is safe in a handler). SDL puts
// its own handler (which turns the signals into SDL_QUIT) only where it finds
// none, so it leaves this one in place. Start-up asks Requested between its
// steps, the loop at every tick. Any thread.
#pragma once

namespace Tarvex {
namespace Platform {

class StopSignal {
public:
    // Handles SIGINT and SIGTERM from now on (interrupted system calls resume).
    static void Install();
    // Whether a stop was asked for.
    static bool Requested();
    // The signal that asked first, 0 for none.
    static int GetSignal();
    // Records a stop as the handler does; the first signal (above 0) is kept.
    static void Request(int signal);
    // Forgets the request. For tests.
    static void Clear();

private:
    StopSignal() = delete;
};

}  // namespace Platform
}  // namespace Tarvex
