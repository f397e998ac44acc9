// OGGMemoryFile: an Ogg Vorbis decoder over bytes held in memory (a sound or a
// music file read whole from a pack), through vorbisfile's callbacks.
//
// Promises:
// - The bytes are not owned: the caller keeps them alive until Close (or the
//   destructor). Reads never go past them whatever the file says; the cursor
//   stays within 0..size for any seek the library asks.
// - Decoded samples are signed 16-bit little-endian, interleaved: the bytes and
//   the results of ov_read calls filling the same sizes, bit for bit.
// - Failures are false / -1 results; nothing throws.
// One thread at a time.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstddef>
#include <cstdint>

namespace Tarvex {
namespace EngineCore {

class OGGMemoryFile {
public:
    OGGMemoryFile();
    ~OGGMemoryFile();

    // Opens the decoder over `size` bytes at `data` (closing any earlier one);
    // false when vorbisfile rejects them.
    bool Open(const char* data, size_t size);
    // Decodes up to `size` bytes into `destination`; the bytes read (0 at the
    // end), or -1 when the decoder reported an error.
    int32_t Read(char* destination, size_t size);
    // Back to the first sample; false when the stream cannot seek.
    bool Rewind();
    // Ends the decoder; the result of ov_clear (0 when nothing was open).
    int Close();
    bool IsOpen() const { return bOpen; }

    uint32_t GetChannelCount() const { return pInfo ? uint32_t(pInfo->channels) : 0; }
    uint32_t GetFrequency() const { return pInfo ? uint32_t(pInfo->rate) : 0; }
    int32_t GetNominalBitRate() const { return pInfo ? int32_t(pInfo->bitrate_nominal) : 0; }
    int32_t GetMinimalBitRate() const { return pInfo ? int32_t(pInfo->bitrate_lower) : 0; }
    int32_t GetMaximalBitRate() const { return pInfo ? int32_t(pInfo->bitrate_upper) : 0; }
    const vorbis_comment* GetComment() const { return pComment; }
    bool IsSeakable() const;
    // Decoded size of the whole stream in bytes; -1 when unknown (not seekable,
    // not open, or a length the header claims beyond 64 bits).
    int64_t GetLengthInBytes() const;
    float GetLengthInSeconds() const;
    float GetReadCursorInSeconds() const;

    // ---- The data source handed to vorbisfile ----
    struct DataSource {
        const char* pData = nullptr;
        size_t iSize = 0;
        size_t iCursor = 0;
    };
    static size_t VorbisRead(void* destination, size_t itemSize, size_t itemCount, void* source);
    // Origins 0 (set), 1 (current) and 2 (end); the cursor is kept in 0..size.
    static int VorbisSeek(void* source, ogg_int64_t offset, int origin);
    static int VorbisClose(void* source);
    static long VorbisTell(void* source);

    const DataSource& GetDataSource() const { return oSource; }

private:
    OGGMemoryFile(const OGGMemoryFile&) = delete;
    OGGMemoryFile& operator=(const OGGMemoryFile&) = delete;

    mutable OggVorbis_File oFile;
    DataSource oSource;
    ov_callbacks oCallbacks;
    vorbis_info* pInfo = nullptr;
    vorbis_comment* pComment = nullptr;
    bool bOpen = false;
};

}  // namespace EngineCore
}  // namespace Tarvex
