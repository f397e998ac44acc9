/*
 * Computes MD5 digests over data fed in pieces, turns them into hexadecimal text, and builds the
 * salted "$1$" password hash from the same calls. MD5Init sets the starting state, MD5Update
 * counts bits and gathers bytes into 64-byte blocks for MD5Transform, and MD5Final pads through
 * MD5Update before writing out the state. The calls must come in that order, and since MD5Final
 * zeroes the context, another message needs MD5Init again. Both Compute forms run the sequence on
 * a local context, while MD5Crypt alternates between two contexts and leaves its text in a buffer
 * shared by all callers.
 */
#include "EngineCore/LowLevel/Core/Md5.h"

#include <cassert>
#include <cstring>

namespace Tarvex {
namespace EngineCore {

namespace {

// The remaining 63 bytes are zero by aggregate initialisation. MD5Final takes between 1 and 64
// bytes from here, so the array can't be shorter.
const uint8_t PADDING[64] = {0x80};

// Needs n from 1 to 31, because a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// A bitwise choice: where x has a 1 the bit comes from y, elsewhere from z. G does the same with z
// as the selector.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Only the first variable changes, so the calls rotate the order of a, b, c, d instead of moving
// values between them. The macro names its arguments more than once, so pass plain variables.
#define MD5_STEP(f, a, b, c, d, x, s, ac)      \
    do {                                       \
        (a) += f((b), (c), (d)) + (x) + (ac);  \
        (a) = RotateLeft((a), (s)) + (b);      \
    } while (0)

// Assembling the word byte by byte gives the same value on any host byte order and needs no
// alignment of p. The casts come before the shifts so that a high byte isn't shifted into the sign
// bit of an int.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void Md5::MD5Init(MD5_CTX* context) {
    assert(context);
    // A zero count also means an empty buffer, since MD5Update derives its write position from it;
    // the buffer bytes therefore need no clearing.
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
}

void Md5::MD5Update(MD5_CTX* context, const uint8_t* input, uint32_t length) {
    assert(context && (input || length == 0));
    if (length == 0) return;
    // Bytes already waiting in the buffer, 0 to 63. This must be read before the count is advanced
    // below.
    uint32_t index = (context->count[0] >> 3) & 0x3Fu;
    // The bit count is a 64-bit number kept in two words.
    const uint32_t bitsLow = length << 3;
    context->count[0] += bitsLow;
    // An unsigned sum smaller than its addend has wrapped, so one is carried into the high word.
    if (context->count[0] < bitsLow) context->count[1]++;
    // Adds the three bits that length << 3 pushed out: a length of 0x20000000 gives bitsLow 0 and
    // adds 1 here.
    context->count[1] += length >> 29;

    const uint32_t partLen = 64 - index;
    uint32_t i = 0;
    // The buffered block is completed first, then whole blocks are hashed straight from the input.
    // With index 60 and length 100, 4 bytes fill the buffer, 64 are hashed directly and 32 are
    // left for the copy below.
    if (length >= partLen) {
        std::memcpy(&context->buffer[index], input, partLen);
        MD5Transform(context->state, context->buffer);
        for (i = partLen; length - i >= 64; i += 64) MD5Transform(context->state, &input[i]);
        index = 0;
    }
    // Keeps the 0 to 63 bytes left over. If no block was completed, i is 0 and the input is
    // appended at the old index.
    std::memcpy(&context->buffer[index], &input[i], length - i);
}

void Md5::MD5Final(uint8_t digest[16], MD5_CTX* context) {
    assert(digest && context);
    uint8_t bits[8];
    // The count is saved now because the padding goes through MD5Update, which would add to it.
    StoreLE32(bits, context->count[0]);
    StoreLE32(bits + 4, context->count[1]);
    // Pad to 56 bytes modulo 64, then append the bit count.
    const uint32_t index = (context->count[0] >> 3) & 0x3Fu;
    // Leaves exactly 8 bytes free in the last block: index 55 pads 1 byte, while index 56 pads 64
    // and spills into another block. The 8 count bytes then complete the block, so nothing stays
    // unhashed when the state is written.
    const uint32_t padLen = (index < 56) ? (56 - index) : (120 - index);
    MD5Update(context, PADDING, padLen);
    MD5Update(context, bits, 8);
    for (int i = 0; i < 4; ++i) StoreLE32(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}

// Works on copies of the state through 64 steps, four rounds that each use all 16 words once in a
// different order. The order of the steps matters, as each one reads the result of the one before.
void Md5::MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);

    // Round 1
    MD5_STEP(F, a, b, c, d, x[0], 7, 0xd76aa478);
    MD5_STEP(F, d, a, b, c, x[1], 12, 0xe8c7b756);
    MD5_STEP(F, c, d, a, b, x[2], 17, 0x242070db);
    MD5_STEP(F, b, c, d, a, x[3], 22, 0xc1bdceee);
    MD5_STEP(F, a, b, c, d, x[4], 7, 0xf57c0faf);
    MD5_STEP(F, d, a, b, c, x[5], 12, 0x4787c62a);
    MD5_STEP(F, c, d, a, b, x[6], 17, 0xa8304613);
    MD5_STEP(F, b, c, d, a, x[7], 22, 0xfd469501);
    MD5_STEP(F, a, b, c, d, x[8], 7, 0x698098d8);
    MD5_STEP(F, d, a, b, c, x[9], 12, 0x8b44f7af);
    MD5_STEP(F, c, d, a, b, x[10], 17, 0xffff5bb1);
    MD5_STEP(F, b, c, d, a, x[11], 22, 0x895cd7be);
    MD5_STEP(F, a, b, c, d, x[12], 7, 0x6b901122);
    MD5_STEP(F, d, a, b, c, x[13], 12, 0xfd987193);
    MD5_STEP(F, c, d, a, b, x[14], 17, 0xa679438e);
    MD5_STEP(F, b, c, d, a, x[15], 22, 0x49b40821);
    // Round 2
    MD5_STEP(G, a, b, c, d, x[1], 5, 0xf61e2562);
    // The word index advances by 5 modulo 16 in this round, by 3 in the next and by 7 in the last.
    MD5_STEP(G, d, a, b, c, x[6], 9, 0xc040b340);
    MD5_STEP(G, c, d, a, b, x[11], 14, 0x265e5a51);
    MD5_STEP(G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
    MD5_STEP(G, a, b, c, d, x[5], 5, 0xd62f105d);
    MD5_STEP(G, d, a, b, c, x[10], 9, 0x02441453);
    MD5_STEP(G, c, d, a, b, x[15], 14, 0xd8a1e681);
    MD5_STEP(G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
    MD5_STEP(G, a, b, c, d, x[9], 5, 0x21e1cde6);
    MD5_STEP(G, d, a, b, c, x[14], 9, 0xc33707d6);
    MD5_STEP(G, c, d, a, b, x[3], 14, 0xf4d50d87);
    MD5_STEP(G, b, c, d, a, x[8], 20, 0x455a14ed);
    MD5_STEP(G, a, b, c, d, x[13], 5, 0xa9e3e905);
    MD5_STEP(G, d, a, b, c, x[2], 9, 0xfcefa3f8);
    MD5_STEP(G, c, d, a, b, x[7], 14, 0x676f02d9);
    MD5_STEP(G, b, c, d, a, x[12], 20, 0x8d2a4c8a);
    // Round 3
    MD5_STEP(H, a, b, c, d, x[5], 4, 0xfffa3942);
    MD5_STEP(H, d, a, b, c, x[8], 11, 0x8771f681);
    MD5_STEP(H, c, d, a, b, x[11], 16, 0x6d9d6122);
    MD5_STEP(H, b, c, d, a, x[14], 23, 0xfde5380c);
    MD5_STEP(H, a, b, c, d, x[1], 4, 0xa4beea44);
    MD5_STEP(H, d, a, b, c, x[4], 11, 0x4bdecfa9);
    MD5_STEP(H, c, d, a, b, x[7], 16, 0xf6bb4b60);
    MD5_STEP(H, b, c, d, a, x[10], 23, 0xbebfbc70);
    MD5_STEP(H, a, b, c, d, x[13], 4, 0x289b7ec6);
    MD5_STEP(H, d, a, b, c, x[0], 11, 0xeaa127fa);
    MD5_STEP(H, c, d, a, b, x[3], 16, 0xd4ef3085);
    MD5_STEP(H, b, c, d, a, x[6], 23, 0x04881d05);
    MD5_STEP(H, a, b, c, d, x[9], 4, 0xd9d4d039);
    MD5_STEP(H, d, a, b, c, x[12], 11, 0xe6db99e5);
    MD5_STEP(H, c, d, a, b, x[15], 16, 0x1fa27cf8);
    MD5_STEP(H, b, c, d, a, x[2], 23, 0xc4ac5665);
    // Round 4
    MD5_STEP(I, a, b, c, d, x[0], 6, 0xf4292244);
    MD5_STEP(I, d, a, b, c, x[7], 10, 0x432aff97);
    MD5_STEP(I, c, d, a, b, x[14], 15, 0xab9423a7);
    MD5_STEP(I, b, c, d, a, x[5], 21, 0xfc93a039);
    MD5_STEP(I, a, b, c, d, x[12], 6, 0x655b59c3);
    MD5_STEP(I, d, a, b, c, x[3], 10, 0x8f0ccc92);
    MD5_STEP(I, c, d, a, b, x[10], 15, 0xffeff47d);
    MD5_STEP(I, b, c, d, a, x[1], 21, 0x85845dd1);
    MD5_STEP(I, a, b, c, d, x[8], 6, 0x6fa87e4f);
    MD5_STEP(I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
    MD5_STEP(I, c, d, a, b, x[6], 15, 0xa3014314);
    MD5_STEP(I, b, c, d, a, x[13], 21, 0x4e0811a1);
    MD5_STEP(I, a, b, c, d, x[4], 6, 0xf7537e82);
    MD5_STEP(I, d, a, b, c, x[11], 10, 0xbd3af235);
    MD5_STEP(I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
    MD5_STEP(I, b, c, d, a, x[9], 21, 0xeb86d391);

    // Adding to the old state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
#undef MD5_STEP

// The caller provides 2n + 1 characters. The high half of a byte comes first, so 0xAF becomes
// "af".
void Md5::MD5make_digest_ex(char* out, const uint8_t* digest, uint32_t n) {
    static const char kHex[] = "0123456789abcdef";
    assert(out && (digest || n == 0));
    for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    out[2 * n] = '\0';
}

void Md5::Compute(const void* data, uint32_t length, char out[kHexLength + 1]) {
    MD5_CTX context;
    uint8_t digest[16];
    MD5Init(&context);
    MD5Update(&context, static_cast<const uint8_t*>(data), length);
    MD5Final(digest, &context);
    MD5make_digest_ex(out, digest, 16);
}

// The length is passed explicitly, so hashing doesn't stop at a zero byte inside the text.
String Md5::Compute(const String& text) {
    char hex[kHexLength + 1];
    Compute(text.GetBuffer(), text.GetCharCount(), hex);
    return String(hex);
}

namespace {

const char kCryptMagic[] = "$1$";
const uint32_t kCryptMagicLength = 3;
const uint32_t kCryptMaxSalt = 8;
const char kCryptAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Magic, up to 8 salt characters, "$", 22 hash characters and the terminator.
char aMD5CryptResult[kCryptMagicLength + kCryptMaxSalt + 1 + 22 + 1];

// Writes the lowest six bits first and returns the position after the last character, so calls can
// be chained. A value of 64 with count 2 gives "./": index 0, then index 1.
char* To64(char* out, uint32_t value, int count) {
    while (count-- > 0) {
        *out++ = kCryptAlphabet[value & 0x3F];
        value >>= 6;
    }
    return out;
}

inline void UpdateText(Md5::MD5_CTX* context, const char* text, uint32_t length) {
    Md5::MD5Update(context, reinterpret_cast<const uint8_t*>(text), length);
}

}  // namespace

const char* Md5::MD5Crypt(const char* password, const char* salt) {
    if (!password) password = "";
    if (!salt) salt = "";
    // Together with the scan below this accepts a complete hash as the salt: "$1$ab$..." yields
    // "ab".
    if (std::strncmp(salt, kCryptMagic, kCryptMagicLength) == 0) salt += kCryptMagicLength;
    uint32_t saltLength = 0;
    while (saltLength < kCryptMaxSalt && salt[saltLength] && salt[saltLength] != '$') ++saltLength;
    const uint32_t passwordLength = static_cast<uint32_t>(std::strlen(password));

    MD5_CTX context, alternate;
    uint8_t final[16];

    MD5Init(&context);
    UpdateText(&context, password, passwordLength);
    UpdateText(&context, kCryptMagic, kCryptMagicLength);
    UpdateText(&context, salt, saltLength);

    MD5Init(&alternate);
    UpdateText(&alternate, password, passwordLength);
    UpdateText(&alternate, salt, saltLength);
    UpdateText(&alternate, password, passwordLength);
    MD5Final(final, &alternate);
    // Feeds as many digest bytes as the password is long, repeating the digest: a length of 20
    // adds 16 bytes, then 4. An empty password adds none.
    for (uint32_t left = passwordLength; left > 0; left -= (left > 16 ? 16 : left))
        MD5Update(&context, final, left > 16 ? 16 : left);

    // The scheme's odd step: a zero byte for each set bit of the length, the
    // password's first character for each clear one.
    std::memset(final, 0, sizeof final);
    // Bits are taken from the lowest up. Length 5 is binary 101, giving a zero byte, the first
    // character, then a zero byte.
    for (uint32_t bits = passwordLength; bits; bits >>= 1) {
        if (bits & 1)
            MD5Update(&context, final, 1);
        else
            UpdateText(&context, password, 1);
    }
    MD5Final(final, &context);

    // 1000 rounds to slow down dictionary attacks.
    for (int round = 0; round < 1000; ++round) {
        MD5Init(&alternate);
        // Each round hashes the previous digest with the password, and the round number decides
        // the order and the extras. Round 0 is digest, password; round 1 is password, salt,
        // password, digest. Changing any of these tests makes existing hashes stop matching.
        if (round & 1)
            UpdateText(&alternate, password, passwordLength);
        else
            MD5Update(&alternate, final, 16);
        if (round % 3) UpdateText(&alternate, salt, saltLength);
        if (round % 7) UpdateText(&alternate, password, passwordLength);
        if (round & 1)
            MD5Update(&alternate, final, 16);
        else
            UpdateText(&alternate, password, passwordLength);
        MD5Final(final, &alternate);
    }

    char* out = aMD5CryptResult;
    std::memcpy(out, kCryptMagic, kCryptMagicLength);
    out += kCryptMagicLength;
    std::memcpy(out, salt, saltLength);
    out += saltLength;
    *out++ = '$';
    // Packs three digest bytes into 24 bits, written as four characters. The byte order is part of
    // the "$1$" format; five such groups and the last byte's two characters make 22.
    out = To64(out, uint32_t(final[0]) << 16 | uint32_t(final[6]) << 8 | final[12], 4);
    out = To64(out, uint32_t(final[1]) << 16 | uint32_t(final[7]) << 8 | final[13], 4);
    out = To64(out, uint32_t(final[2]) << 16 | uint32_t(final[8]) << 8 | final[14], 4);
    out = To64(out, uint32_t(final[3]) << 16 | uint32_t(final[9]) << 8 | final[15], 4);
    out = To64(out, uint32_t(final[4]) << 16 | uint32_t(final[10]) << 8 | final[5], 4);
    out = To64(out, final[11], 2);
    *out = '\0';
    return aMD5CryptResult;
}

}  // namespace EngineCore
}  // namespace Tarvex
