// Md5: the MD5 message digest (RFC 1321) with the reference implementation's
// interface, plus the MD5-based password hash "$1$".
//
// The engine uses the digest for the script function that hashes a string and for
// the device identifier. The context is the caller's, so every function is
// reentrant except MD5Crypt, whose result lives in one static buffer.
#pragma once

#include <cstdint>

#include "EngineCore/LowLevel/Core/String.h"

namespace Tarvex {
namespace EngineCore {

class Md5 {
public:
    struct MD5_CTX {
        uint32_t state[4];   // A, B, C, D
        uint32_t count[2];   // bits hashed so far, low word first
        uint8_t buffer[64];  // input not yet hashed
    };

    // Characters of a digest's hexadecimal text, without the terminator.
    static constexpr uint32_t kHexLength = 32;

    static void MD5Init(MD5_CTX* context);
    static void MD5Update(MD5_CTX* context, const uint8_t* input, uint32_t length);
    // Pads, writes the 16-byte digest and clears the context to zeros.
    static void MD5Final(uint8_t digest[16], MD5_CTX* context);
    // The compression function over one 64-byte block.
    static void MD5Transform(uint32_t state[4], const uint8_t block[64]);
    // Writes the n bytes as 2n lower-case hexadecimal digits and a terminating zero.
    static void MD5make_digest_ex(char* out, const uint8_t* digest, uint32_t n);

    // Lower-case hexadecimal MD5 of `length` bytes into `out` (33 characters with
    // the terminator).
    static void Compute(const void* data, uint32_t length, char out[kHexLength + 1]);
    // The MD5 of the string's bytes (no terminator; the empty string hashes zero
    // bytes) as 32 lower-case hexadecimal digits.
    static String Compute(const String& text);

    // The "$1$" crypt of `password` with `salt` (an optional "$1$" is skipped; the
    // salt ends at a "$", at its end or after 8 characters). Returns a static
    // buffer that the next call overwrites: not thread-safe.
    static const char* MD5Crypt(const char* password, const char* salt);

private:
    Md5() = delete;
};

}  // namespace EngineCore
}  // namespace Tarvex
