// XDisplayProbe: whether the X server a display name points at answers a
// client, asked with a deadline. The X library's connect waits for the
// server's reply without a limit, deaf to signals: a forwarded display whose
// far end is gone accepts the connection and never answers, and a program
// that connects there hangs for ever. The probe connects as the library does
// (a local server's abstract socket, then its socket file; a host's TCP
// port), sends the connection set-up with the user's cookie (XAuthority), and
// waits for the server's whole reply until the deadline; a stop asked for by
// a signal (StopSignal) ends the wait within kSliceMilliseconds.
//
// Any whole reply counts, a refusal of the cookie too: the probe tells a
// server that answers from one that does not, and the library says the rest.
// A name the probe does not read (XDisplayName), a server that cannot be
// reached (nothing listens, the connection closes before the reply) are left
// to the library, which fails there at once. The probe's connection stays
// open until Close: an X server whose last client leaves resets itself, and a
// program connecting while it resets is refused.
//
// One thread at a time; Probe blocks for at most its deadline, plus a host
// name's look-up.
#pragma once

namespace Tarvex {
namespace Platform {

class XDisplayProbe {
public:
    enum Outcome {
        kAnswered,       // the whole reply came
        kLeftToLibrary,  // a name not read, a server out of reach
        kSilent,         // no whole reply by the deadline
        kStopped,        // a stop signal came first
    };
    // The longest one wait lasts between two looks at the stop request.
    static constexpr int kSliceMilliseconds = 20;

    XDisplayProbe() = default;
    ~XDisplayProbe() { Close(); }
    XDisplayProbe(const XDisplayProbe&) = delete;
    XDisplayProbe& operator=(const XDisplayProbe&) = delete;

    // Asks the server of `name` (DISPLAY's form), giving it `milliseconds`;
    // an earlier probe's connection is closed first, and this one is kept
    // only when the server answered.
    Outcome Probe(const char* name, int milliseconds);
    // Closes the probe's connection, if it has one.
    void Close();

private:
    int iSocket = -1;
};

}  // namespace Platform
}  // namespace Tarvex
