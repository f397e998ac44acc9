/*
 * Lets libjpeg compress into one contiguous memory block. Installing only fills in the struct;
 * starting a compression hands the block to libjpeg, a full block is swapped for a larger one, and
 * finishing works out the length. libjpeg's cursor and free count must describe the same block as
 * buffer and capacity. Errors leave through ERREXIT, which does not return, so the struct still
 * holds the current block.
 */
#include "EngineCore/External/JPG/JPGMemoryDestination.h"

#include <cstring>

#include <jerror.h>

#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Tarvex {
namespace EngineCore {

namespace {
constexpr size_t kMaxGrowableBytes = 0xFFFFFFFFu;
constexpr size_t kMinGrowableBytes = 4096;
}  // namespace

void jpeg_mem_init_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JPGMemoryDestination*>(cinfo->dest);
    d->written = 0;
    // libjpeg stores a byte before it checks for room, so start with at least one.
    if (!d->buffer || d->capacity == 0) {
        if (!d->growable) {
            Log::Warning(Log::kLoadSave, "JPEG output buffer is empty");
            ERREXIT(cinfo, JERR_BUFFER_SIZE);
        }
        d->buffer = static_cast<uint8_t*>(TVX_MALLOC(kMinGrowableBytes, kMemTagDefault));
        if (!d->buffer) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
        d->capacity = kMinGrowableBytes;
    }
    d->base.next_output_byte = d->buffer;
    d->base.free_in_buffer = d->capacity;
}

boolean jpeg_mem_empty_output_buffer(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JPGMemoryDestination*>(cinfo->dest);
    // libjpeg calls this only with a full buffer: everything up to capacity is used.
    const size_t used = d->capacity;
    if (!d->growable) {
        Log::WarningF(Log::kLoadSave, "JPEG output does not fit in %zu bytes", d->capacity);
        ERREXIT(cinfo, JERR_BUFFER_SIZE);
    }
    size_t bigger = used * 2;
    if (bigger > kMaxGrowableBytes) bigger = kMaxGrowableBytes;
    // At the limit the clamp makes bigger equal to used, so nothing is allocated and the error
    // path runs. With a 64-bit size_t, 2147483648 bytes grow to 4294967295, and the next call
    // fails.
    uint8_t* grown = bigger > used ? static_cast<uint8_t*>(TVX_MALLOC(bigger, kMemTagDefault))
                                   : nullptr;
    if (!grown) {
        Log::WarningF(Log::kLoadSave, "JPEG output cannot grow past %zu bytes", used);
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    }
    // The old block is released only after the copy, so a failed allocation above leaves the
    // struct with its old block intact.
    std::memcpy(grown, d->buffer, used);
    TVX_FREE(d->buffer, d->capacity);
    d->buffer = grown;
    d->capacity = bigger;
    d->base.next_output_byte = grown + used;
    d->base.free_in_buffer = bigger - used;
    return TRUE;
}

void jpeg_mem_term_destination(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<JPGMemoryDestination*>(cinfo->dest);
    // Holds after growth too: 1000 bytes past a filled 4096-byte block put the cursor at offset
    // 5096 of the new one.
    d->written = static_cast<size_t>(d->base.next_output_byte - d->buffer);
}

void JPGInstallMemoryDestination(j_compress_ptr cinfo, JPGMemoryDestination* destination,
                                 uint8_t* buffer, size_t capacity, bool growable) {
    destination->base.init_destination = jpeg_mem_init_destination;
    destination->base.empty_output_buffer = jpeg_mem_empty_output_buffer;
    destination->base.term_destination = jpeg_mem_term_destination;
    // A growable block must come from TVX_MALLOC with exactly this capacity, because growth frees
    // it with TVX_FREE.
    destination->buffer = buffer;
    destination->capacity = buffer ? capacity : 0;
    destination->written = 0;
    destination->growable = growable;
    cinfo->dest = &destination->base;
}

}  // namespace EngineCore
}  // namespace Tarvex
