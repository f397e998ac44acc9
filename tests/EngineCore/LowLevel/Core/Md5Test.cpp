/*
 * Checks the MD5 code against known digests, both through the one-call Compute forms and through
 * the MD5Init, MD5Update, MD5Final sequence that has to run in that order on one context. The hex
 * conversion and the salted password hash built on MD5 are tested on their own. Expected values
 * are fixed texts, so a change in block handling, padding or letter case shows up as a plain
 * string mismatch.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "EngineCore/LowLevel/Core/Md5.h"

using namespace Tarvex::EngineCore;

namespace {

std::string Hex(const std::string& text) {
    // One byte more than the digest text, for the terminator that ends the std::string built on
    // return.
    char out[Md5::kHexLength + 1];
    Md5::Compute(text.data(), uint32_t(text.size()), out);
    return out;
}

}  // namespace

TEST(Md5, Rfc1321Vectors) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(c.text), c.digest) << '"' << c.text << '"';
    // Zero bytes, as an empty string's digest is taken.
    char out[Md5::kHexLength + 1];
    Md5::Compute(nullptr, 0, out);
    EXPECT_STREQ(out, "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, StringDigest) {
    EXPECT_TRUE(Md5::Compute(String()) == "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(Md5::Compute(String("")) == "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_TRUE(Md5::Compute(String("abc")) == "900150983cd24fb0d6963f7d28e17f72");
    // A zero byte inside the text is hashed like any other.
    String withZero("a");
    // Appended one character at a time, because a C string argument carries no length and would
    // end at the zero byte.
    withZero += '\0';
    withZero += 'b';
    EXPECT_TRUE(Md5::Compute(withZero) == "70350f6027bce3713f6b76473084309b");
    EXPECT_EQ(Md5::Compute(withZero).GetCharCount(), 32u);
}

TEST(Md5, PaddingBoundariesAndPieceWiseUpdates) {
    // 55, 56 and 64 bytes put the length word in the same block, the next one,
    // and after a whole block; a million bytes carries the bit count far.
    struct Case {
        // Padding adds one marker byte and an 8-byte bit count: 55 + 1 + 8 = 64 just fills a
        // block, while 56 + 1 + 8 = 65 needs a second one.
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {64, "014842d480b571495a4a0363793f7367"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'a');
        EXPECT_EQ(Hex(text), c.digest) << c.length;
        // The same bytes fed in uneven pieces.
        Md5::MD5_CTX context;
        Md5::MD5Init(&context);
        size_t done = 0;
        // Piece sizes run 1, 14, 27, 40, 53, 66, 79, 92, 105, 21 and so on, so updates start at
        // varying offsets in the 64-byte block, and some span more than a block. The last piece is
        // cut to what remains.
        for (uint32_t piece = 1; done < text.size(); piece = piece % 97 + 13) {
            const uint32_t n = uint32_t(std::min<size_t>(piece, text.size() - done));
            Md5::MD5Update(&context, reinterpret_cast<const uint8_t*>(text.data()) + done, n);
            done += n;
        }
        uint8_t digest[16];
        Md5::MD5Final(digest, &context);
        char out[Md5::kHexLength + 1];
        Md5::MD5make_digest_ex(out, digest, 16);
        EXPECT_STREQ(out, c.digest) << c.length;
    }
}

TEST(Md5, FinalClearsTheContext) {
    Md5::MD5_CTX context;
    Md5::MD5Init(&context);
    Md5::MD5Update(&context, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t digest[16];
    Md5::MD5Final(digest, &context);
    const Md5::MD5_CTX zero = {};
    // Comparing the whole object also catches message bytes left behind in the context.
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

TEST(Md5, HexTextOfAnyLength) {
    const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    // Two digits for each of the 4 bytes plus the terminator; the 'x' fill makes a missing
    // terminator visible.
    char out[9];
    std::memset(out, 'x', sizeof out);
    Md5::MD5make_digest_ex(out, bytes, 4);
    EXPECT_STREQ(out, "000fa0ff");
    // The buffer still holds the previous text, so this passes only if the terminator is written
    // even for zero bytes.
    Md5::MD5make_digest_ex(out, bytes, 0);
    EXPECT_STREQ(out, "");
}

TEST(Md5, CryptMatchesOpenSslPasswd1) {
    // Expected values from `openssl passwd -1 -salt <salt> <password>`.
    struct Case {
        const char* password;
        const char* salt;
        const char* expected;
    } cases[] = {
        {"password", "saltstri", "$1$saltstri$qQY4WxjABChYG1ccLpfkz/"},
        {"", "abc", "$1$abc$Or2rbeUYTvt12aiVzMuS/."},
        {"hello", "12345678", "$1$12345678$SWwdAXyU/e6YSg8pQlz4D/"},
        {"averyveryverylongpasswordthatislongerthansixteencharacters", "x",
         "$1$x$gsZUvJ.bETE.1HFqcF.O2."},
        {"secret", "./aZ09", "$1$./aZ09$WJW2CmqBUQ8G8L3BQRcBs/"},
        {"pw", "", "$1$$F0Fc2lbYpzr3KKdKkM0Wj."},
        // The magic is skipped; the salt stops after 8 characters or at a "$".
        {"pw", "$1$abcdefghij", "$1$abcdefgh$IQtUouv7y7Q9dRWkQEPCc."},
        {"pw", "abcdefghij", "$1$abcdefgh$IQtUouv7y7Q9dRWkQEPCc."},
        {"pw", "ab$cd", "$1$ab$b2XAKzcGJvTR.javvk3280"},
        {"pw", "$1$ab$b2XAKzcGJvTR.javvk3280", "$1$ab$b2XAKzcGJvTR.javvk3280"},
    };
    // The last case passes a complete hash as the salt and gets the same hash back, which is how a
    // stored password is checked.
    for (const Case& c : cases)
        EXPECT_STREQ(Md5::MD5Crypt(c.password, c.salt), c.expected) << c.password << " / " << c.salt;
}
