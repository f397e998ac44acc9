// JPGMemorySource: a libjpeg data source over a byte buffer held in memory; the
// codec receives the whole buffer at once.
//
// It never reads past the buffer: when the codec asks for more bytes than there
// are (a truncated stream), it supplies a two-byte end-of-image marker, raises a
// libjpeg warning and records `ranOut`, which the decoders turn into a false result.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace Tarvex {
namespace EngineCore {

struct JPGMemorySource {
    jpeg_source_mgr base;  // first, so libjpeg's pointer is also ours
    bool ranOut;           // the codec asked for bytes beyond the buffer
};

void jpeg_memory_init_source(j_decompress_ptr cinfo);
// Supplies a fake end-of-image marker: the buffer was handed over whole, so being
// asked again means the stream is truncated.
boolean jpeg_memory_fill_input_buffer(j_decompress_ptr cinfo);
// Skips forward, clamped to the end of the buffer.
void jpeg_memory_skip_input_data(j_decompress_ptr cinfo, long count);
// Resynchronises after a damaged restart marker with libjpeg's standard rules.
boolean jpeg_memory_resync_to_restart(j_decompress_ptr cinfo, int desired);
void jpeg_memory_term_source(j_decompress_ptr cinfo);

// Points `source` at the buffer and makes it the decompressor's source. False for
// a null decompressor, source or buffer.
bool jpeg_memory_src(j_decompress_ptr cinfo, JPGMemorySource* source, const uint8_t* buffer,
                     size_t size);

}  // namespace EngineCore
}  // namespace Tarvex
