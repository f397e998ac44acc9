/*
 * Feeds libjpeg from a single buffer. jpeg_memory_src installs the callbacks and the buffer, which
 * must outlive the decode because it is not copied. libjpeg then advances the cursor itself and
 * calls the fill callback only once the bytes are used up.
 */
#include "EngineCore/External/JPG/JPGMemorySource.h"

#include <jerror.h>

namespace Tarvex {
namespace EngineCore {

namespace {
const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};
}

void jpeg_memory_init_source(j_decompress_ptr) {}

boolean jpeg_memory_fill_input_buffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JPGMemorySource*>(cinfo->src);
    source->ranOut = true;
    // ranOut is set first because this warning may not return: JPGError treats JWRN_JPEG_EOF as
    // fatal and jumps out.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->base.next_input_byte = kFakeEndOfImage;
    source->base.bytes_in_buffer = sizeof kFakeEndOfImage;
    return TRUE;
}

void jpeg_memory_skip_input_data(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    size_t skip = static_cast<size_t>(count);
    // Skipping 500 bytes with 200 left leaves none, so the next read reaches the fill callback and
    // counts as truncation.
    if (skip > source->bytes_in_buffer) skip = source->bytes_in_buffer;
    source->next_input_byte += skip;
    source->bytes_in_buffer -= skip;
}

boolean jpeg_memory_resync_to_restart(j_decompress_ptr cinfo, int desired) {
    return jpeg_resync_to_restart(cinfo, desired);
}

void jpeg_memory_term_source(j_decompress_ptr) {}

bool jpeg_memory_src(j_decompress_ptr cinfo, JPGMemorySource* source, const uint8_t* buffer,
                     size_t size) {
    if (!cinfo || !source || !buffer) return false;
    source->base.init_source = jpeg_memory_init_source;
    source->base.fill_input_buffer = jpeg_memory_fill_input_buffer;
    source->base.skip_input_data = jpeg_memory_skip_input_data;
    source->base.resync_to_restart = jpeg_memory_resync_to_restart;
    source->base.term_source = jpeg_memory_term_source;
    source->base.next_input_byte = buffer;
    source->base.bytes_in_buffer = size;
    source->ranOut = false;
    cinfo->src = &source->base;
    return true;
}

}  // namespace EngineCore
}  // namespace Tarvex
