// JPGError: the libjpeg error manager of the engine. libjpeg's default handler
// ends the process on a fatal error; this one logs the codec's message and jumps
// back to the setjmp point of the engine call that owns the codec object, which
// then destroys the object and returns false.
//
// Warnings that mean pixels were lost (data ended early, a damaged entropy-coded
// segment, a broken progression) are fatal too: a decode never "succeeds" with
// grey rows. Other warnings are logged once and decoding goes on.
//
// Usage: JPGError err; cinfo.err = JPGError::Install(&err); if (setjmp(err.jump)) {...}
// Code between setjmp and the jump keeps only trivially destructible locals, and
// locals changed after setjmp that the recovery path reads are volatile.
#pragma once

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

namespace Tarvex {
namespace EngineCore {

struct JPGError {
    jpeg_error_mgr base;  // first, so libjpeg's pointer is also ours
    std::jmp_buf jump;

    // Fills `error` with libjpeg's standard routines, replaces the fatal exit and
    // the message output, and returns the manager to store in cinfo.err.
    static jpeg_error_mgr* Install(JPGError* error);
};

}  // namespace EngineCore
}  // namespace Tarvex
