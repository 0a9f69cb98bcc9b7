/*
 * Checks the digest, cipher, Base64 and random helpers against known values and against each
 * other. Encoding and encryption are run in both directions, and streamed or file digests are
 * compared with the one-shot form. Input that cannot be processed is expected to give an empty
 * optional, which stays distinct from a valid but empty result.
 */
#include "platform/Crypto.h"
#include "platform/CryptoMd5.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempDir.h"

namespace stowra {
namespace {

// Reads two digits at a time, so "2b7e" gives the bytes 43 and 126. A single digit left at the end
// is ignored, and a pair that does not start with a hex digit makes stoi throw.
Crypto::Bytes fromHex(const std::string& hex)
{
    Crypto::Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Crypto::Bytes bytesOf(const std::string& text) { return Crypto::Bytes(text.begin(), text.end()); }

TEST(CryptoMd5, KnownDigestsOneShotAndStreamed)
{
    EXPECT_EQ(Crypto::md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");

    const std::string text = "The quick brown fox jumps over the lazy dog";
    CryptoMd5 md5;
    // The 43 characters go in as six pieces of 7 and a last one of 1, so no piece lines up with
    // the 64-byte block of MD5.
    for (std::size_t i = 0; i < text.size(); i += 7)
        md5.update(std::string_view(text).substr(i, 7));
    EXPECT_EQ(md5.hexDigest(), "9e107d9d372bb6826bd81d3542a419d6");
    // The object starts over after a digest.
    md5.update("abc");
    EXPECT_EQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CryptoMd5, FileDigestSpansManyReadPieces)
{
    test::TempDir dir;
    std::string content;
    for (int i = 0; i < 700000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    std::string path = dir.str() + "/big.bin";
    std::ofstream(path, std::ios::binary) << content;

    EXPECT_EQ(Crypto::md5HexOfFile(path), Crypto::md5Hex(content));
    // A file that cannot be opened gives no value, not the digest of empty content.
    EXPECT_EQ(Crypto::md5HexOfFile(dir.str() + "/missing"), std::nullopt);
}

TEST(CryptoAes, MatchesPublishedCbcVectorAndRoundTrips)
{
    // First block of the AES-128 CBC example of NIST SP 800-38A.
    auto key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    auto plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    auto cipher = Crypto::aes128CbcEncrypt(key, iv, plain);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 32u); // whole block of padding after a full block
    // Only the first block is compared, because the published example has no padding and the
    // second block here is nothing else.
    EXPECT_EQ(Crypto::Bytes(cipher->begin(), cipher->begin() + 16), fromHex("7649abac8119b246cee98e9b12e9197d"));
    EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, *cipher), plain);

    auto empty = Crypto::aes128CbcEncrypt(key, iv, {});
    ASSERT_TRUE(empty);
    // Even empty input grows to one full block of padding, which is how decryption can give back
    // zero bytes.
    EXPECT_EQ(empty->size(), 16u);
    EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, *empty), Crypto::Bytes{});
}

TEST(CryptoAes, RefusesBadInput)
{
    auto key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    auto iv = fromHex("000102030405060708090a0b0c0d0e0f");
    // Fifteen bytes and one byte of padding make a single block of 16.
    auto cipher = *Crypto::aes128CbcEncrypt(key, iv, bytesOf("secret password"));

    // With one byte cut off, 15 remain, which is not a whole number of blocks.
    Crypto::Bytes truncated(cipher.begin(), cipher.end() - 1);
    EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, truncated), std::nullopt);
    EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, {}), std::nullopt);
    EXPECT_EQ(Crypto::aes128CbcEncrypt(Crypto::Bytes(15, 1), iv, bytesOf("x")), std::nullopt);
    EXPECT_EQ(Crypto::aes128CbcEncrypt(key, Crypto::Bytes(17, 1), bytesOf("x")), std::nullopt);

    auto otherKey = fromHex("000102030405060708090a0b0c0d0e0f");
    auto wrong = Crypto::aes128CbcDecrypt(otherKey, iv, cipher);
    // A wrong key usually breaks the padding and gives no value, but by chance the padding can
    // look valid and yield garbage. The test therefore only demands that the text does not come
    // back.
    EXPECT_NE(wrong, bytesOf("secret password"));
}

TEST(CryptoBase64, EncodesAndDecodesTheStandardVectors)
{
    struct Case {
        const char* plain;
        const char* encoded;
    };
    const Case cases[] = {{"", ""},
                          {"f", "Zg=="},
                          {"fo", "Zm8="},
                          {"foo", "Zm9v"},
                          {"foob", "Zm9vYg=="},
                          {"fooba", "Zm9vYmE="},
                          {"foobar", "Zm9vYmFy"},
                          {"\xff\xfe", "//4="}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(Crypto::base64Encode(bytesOf(c.plain)), c.encoded);
        EXPECT_EQ(Crypto::base64Decode(c.encoded), bytesOf(c.plain));
        // The same vectors with "_" as padding; only the filler at the end changes, not the
        // alphabet.
        std::string underscored = c.encoded;
        for (char& ch : underscored)
            if (ch == '=')
                ch = '_';
        EXPECT_EQ(Crypto::base64Encode(bytesOf(c.plain), '_'), underscored);
        EXPECT_EQ(Crypto::base64Decode(underscored, '_'), bytesOf(c.plain));
    }
}

TEST(CryptoBase64, DecoderSkipsForeignCharactersAndStopsAtPadding)
{
    EXPECT_EQ(Crypto::base64Decode("Zm9v\r\nYmFy", '_'), bytesOf("foobar"));
    // Blanks and "*" are skipped, which leaves "Zm9vYg" before the first "_". Decoding ends there,
    // so the "Zm9v" behind it adds nothing.
    EXPECT_EQ(Crypto::base64Decode(" Zm 9v*Yg_ _Zm9v", '_'), bytesOf("foob"));
    // '=' is not the padding here, so it is skipped like any foreign character.
    EXPECT_EQ(Crypto::base64Decode("Zm=9v", '_'), bytesOf("foo"));
}

TEST(CryptoRandom, GivesTheAskedCountAndDiffersBetweenCalls)
{
    auto a = Crypto::randomBytes(32);
    auto b = Crypto::randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two equal draws of 32 random bytes are so unlikely that a match means the generator repeats
    // itself.
    EXPECT_NE(*a, *b);
    // Asking for nothing succeeds with an empty result instead of failing.
    EXPECT_EQ(Crypto::randomBytes(0), Crypto::Bytes{});
}

} // namespace
} // namespace stowra
