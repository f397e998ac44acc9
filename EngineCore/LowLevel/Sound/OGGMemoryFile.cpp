#include "EngineCore/LowLevel/Sound/OGGMemoryFile.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Tarvex {
namespace EngineCore {

OGGMemoryFile::OGGMemoryFile() {
    std::memset(&oFile, 0, sizeof oFile);
    std::memset(&oCallbacks, 0, sizeof oCallbacks);
}

OGGMemoryFile::~OGGMemoryFile() { Close(); }

bool OGGMemoryFile::Open(const char* data, size_t size) {
    Close();
    oSource.pData = data;
    oSource.iSize = data ? size : 0;
    oSource.iCursor = 0;
    oCallbacks.read_func = &VorbisRead;
    oCallbacks.seek_func = &VorbisSeek;
    oCallbacks.close_func = &VorbisClose;
    oCallbacks.tell_func = &VorbisTell;
    // On failure vorbisfile clears the state itself.
    if (ov_open_callbacks(&oSource, &oFile, nullptr, 0, oCallbacks) != 0) {
        std::memset(&oFile, 0, sizeof oFile);
        oSource = DataSource();
        return false;
    }
    bOpen = true;
    pInfo = ov_info(&oFile, -1);
    pComment = ov_comment(&oFile, -1);
    if (!pInfo || pInfo->channels <= 0 || pInfo->rate <= 0) {
        Close();
        return false;
    }
    return true;
}

// ov_read's conversion, several samples at a time: each float times 32768,
// rounded to nearest even (the converter's mode, as vorbisfile's own on this
// CPU), saturated to 16 bits (an out-of-range or NaN value converts to
// INT32_MIN, which saturates to -32768, as vorbisfile clamps it) and
// interleaved. The bytes are ov_read's, bit for bit.
namespace {

inline int16_t ToSample(float value) {
#if defined(__SSE2__)
    const int v = _mm_cvtss_si32(_mm_set_ss(value * 32768.0f));
#else
    const int v = int(std::floor(double(value * 32768.0f) + 0.5));
#endif
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

void Interleave(float* const* pcm, int channels, long frames, char* out) {
    long j = 0;
#if defined(__SSE2__)
    const __m128 scale = _mm_set1_ps(32768.0f);
    const auto eight = [scale](const float* p) {
        return _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(p), scale)),
                               _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(p + 4), scale)));
    };
    if (channels == 2) {
        for (; j + 8 <= frames; j += 8) {
            const __m128i left = eight(pcm[0] + j), right = eight(pcm[1] + j);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j), _mm_unpacklo_epi16(left, right));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * j + 16), _mm_unpackhi_epi16(left, right));
        }
    } else if (channels == 1) {
        for (; j + 8 <= frames; j += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), eight(pcm[0] + j));
    }
#endif
    for (; j < frames; ++j)
        for (int c = 0; c < channels; ++c) {
            const int16_t sample = ToSample(pcm[c][j]);
            std::memcpy(out + 2 * (j * channels + c), &sample, 2);
        }
}

}  // namespace

// ov_read's steps with the conversion above: a zero-length ov_read_float
// decodes the next packet when no samples wait and takes none, so that the
// frame size is that of the link the samples come from; then ov_read's checks
// (a channel count out of 1..255, less than one frame of room: an error that
// takes nothing) before the samples are taken.
int32_t OGGMemoryFile::Read(char* destination, size_t size) {
    if (!bOpen || !destination) return 0;
    if (size > size_t(INT_MAX)) size = size_t(INT_MAX);
    size_t done = 0;
    int section = 0;
    while (done < size) {
        float** pcm = nullptr;
        if (ov_read_float(&oFile, &pcm, 0, &section) < 0) return -1;
        if (!pcm) break;  // the end
        const vorbis_info* info = ov_info(&oFile, -1);
        const int channels = info ? info->channels : 0;
        if (channels < 1 || channels > 255) return -1;
        const size_t frame = 2 * size_t(channels);
        const size_t room = (size - done) / frame;
        if (room == 0) return -1;
        const long got = ov_read_float(&oFile, &pcm, int(room), &section);
        if (got <= 0) return -1;
        Interleave(pcm, channels, got, destination + done);
        done += size_t(got) * frame;
    }
    return int32_t(done);
}

bool OGGMemoryFile::Rewind() { return bOpen && ov_seekable(&oFile) && ov_pcm_seek(&oFile, 0) == 0; }

int OGGMemoryFile::Close() {
    int result = 0;
    if (bOpen) result = ov_clear(&oFile);
    std::memset(&oFile, 0, sizeof oFile);
    std::memset(&oCallbacks, 0, sizeof oCallbacks);
    oSource = DataSource();
    pInfo = nullptr;
    pComment = nullptr;
    bOpen = false;
    return result;
}

bool OGGMemoryFile::IsSeakable() const { return bOpen && ov_seekable(&oFile) != 0; }

int64_t OGGMemoryFile::GetLengthInBytes() const {
    if (!pInfo || !IsSeakable()) return -1;
    const ogg_int64_t samples = ov_pcm_total(&oFile, -1);
    if (samples < 0) return -1;
    int64_t bytes = 0;
    if (__builtin_mul_overflow(int64_t(samples), int64_t(pInfo->channels) * 2, &bytes)) return -1;
    return bytes;
}

float OGGMemoryFile::GetLengthInSeconds() const {
    if (!pInfo || !IsSeakable()) return 0.0f;
    const double t = ov_time_total(&oFile, -1);
    return t > 0.0 ? float(t) : 0.0f;
}

// From the sample position and the first stream's rate: vorbisfile's own
// ov_time_tell indexes its link table with a link that a damaged file leaves
// at -1.
float OGGMemoryFile::GetReadCursorInSeconds() const {
    if (!pInfo || !IsSeakable()) return 0.0f;
    const ogg_int64_t samples = ov_pcm_tell(&oFile);
    return samples > 0 ? float(double(samples) / double(pInfo->rate)) : 0.0f;
}

size_t OGGMemoryFile::VorbisRead(void* destination, size_t itemSize, size_t itemCount, void* source) {
    DataSource* s = static_cast<DataSource*>(source);
    if (!s || !destination || s->iCursor >= s->iSize) return 0;
    size_t wanted = 0;
    if (__builtin_mul_overflow(itemSize, itemCount, &wanted)) wanted = SIZE_MAX;
    const size_t left = s->iSize - s->iCursor;
    const size_t n = wanted < left ? wanted : left;
    std::memcpy(destination, s->pData + s->iCursor, n);
    s->iCursor += n;
    return n;
}

namespace {

// base + offset, kept within 0..size without overflowing for any offset.
size_t Offset(size_t base, ogg_int64_t offset, size_t size) {
    if (offset >= 0) {
        const uint64_t forward = uint64_t(offset);
        return forward >= size - base ? size : base + size_t(forward);
    }
    const uint64_t back = uint64_t(-(offset + 1)) + 1;  // |offset| without overflow
    return back >= base ? 0 : base - size_t(back);
}

}  // namespace

int OGGMemoryFile::VorbisSeek(void* source, ogg_int64_t offset, int origin) {
    DataSource* s = static_cast<DataSource*>(source);
    if (!s) return -1;
    switch (origin) {
        case SEEK_SET: s->iCursor = Offset(0, offset, s->iSize); break;
        case SEEK_CUR: s->iCursor = Offset(s->iCursor, offset, s->iSize); break;
        case SEEK_END: s->iCursor = Offset(s->iSize, offset, s->iSize); break;
        default: break;
    }
    return 0;
}

int OGGMemoryFile::VorbisClose(void*) { return 1; }

long OGGMemoryFile::VorbisTell(void* source) {
    const DataSource* s = static_cast<const DataSource*>(source);
    return s ? long(s->iCursor) : 0;
}

}  // namespace EngineCore
}  // namespace Tarvex
