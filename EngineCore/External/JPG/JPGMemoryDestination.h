// JPGMemoryDestination: a libjpeg destination writing into memory. Each encoding
// call keeps its own on its stack, so encodings on several threads do not share
// state.
//
// A fixed destination writes into the caller's buffer; when the stream does not
// fit, the encoding stops through the error manager (the call returns false). A
// growable destination owns an engine memory block and doubles it as needed, up
// to 4 GiB - 1; the owner frees `buffer` (`capacity` bytes) afterwards.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace Tarvex {
namespace EngineCore {

struct JPGMemoryDestination {
    jpeg_destination_mgr base;  // first, so libjpeg's pointer is also ours
    uint8_t* buffer;
    size_t capacity;
    size_t written;  // set when the encoding finishes
    bool growable;
};

void jpeg_mem_init_destination(j_compress_ptr cinfo);
// Grows a growable buffer; otherwise stops the encoding with a libjpeg error.
boolean jpeg_mem_empty_output_buffer(j_compress_ptr cinfo);
void jpeg_mem_term_destination(j_compress_ptr cinfo);

// Makes `destination` the compressor's destination over `buffer` of `capacity`
// bytes. A growable destination may start with a null buffer.
void JPGInstallMemoryDestination(j_compress_ptr cinfo, JPGMemoryDestination* destination,
                                 uint8_t* buffer, size_t capacity, bool growable);

}  // namespace EngineCore
}  // namespace Tarvex
