/*
 * Produces random tokens, password hashes and digests as text, with OpenSSL doing the
 * cryptography. Binary results pass through toHex(), while randomDigits() maps each byte to a
 * decimal digit. hashPassword() returns the salt and round count beside the hash, because
 * verifyPassword() needs both to repeat the derivation before comparing.
 */
#include "devserver/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace stowra::devserver {

namespace {

std::string toHex(const unsigned char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so byte 0x3f becomes "3f".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::string pbkdf2(const std::string& password, const std::string& salt, int iterations)
{
    unsigned char out[32];
    // The salt is used as the characters of its hexadecimal text, not decoded to bytes. Hashing
    // and verifying share this function, so changing that here would make stored hashes stop
    // matching.
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), iterations,
                      EVP_sha256(), sizeof out, out);
    return toHex(out, sizeof out);
}

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

} // namespace

std::string Crypto::randomHex(std::size_t bytes)
{
    std::vector<unsigned char> buf(bytes);
    RAND_bytes(buf.data(), static_cast<int>(buf.size()));
    return toHex(buf.data(), buf.size());
}

std::string Crypto::randomDigits(std::size_t count)
{
    std::vector<unsigned char> buf(count);
    RAND_bytes(buf.data(), static_cast<int>(buf.size()));
    std::string out;
    for (unsigned char b : buf)
        out.push_back(static_cast<char>('0' + b % 10));
    return out;
}

PasswordHash Crypto::hashPassword(const std::string& password, int iterations)
{
    PasswordHash h;
    // A fresh salt per call gives two users with the same password different hashes; 16 bytes
    // become 32 digits.
    h.salt = randomHex(16);
    h.iterations = iterations;
    h.hash = pbkdf2(password, h.salt, h.iterations);
    return h;
}

bool Crypto::verifyPassword(const std::string& password, const PasswordHash& stored)
{
    // A record without a hash or a positive round count matches no password, and no derivation is
    // run for it.
    if (stored.iterations <= 0 || stored.hash.empty())
        return false;
    return constantTimeEquals(pbkdf2(password, stored.salt, stored.iterations), stored.hash);
}

bool Crypto::constantTimeEquals(const std::string& a, const std::string& b)
{
    // CRYPTO_memcmp reads a.size() bytes from both strings, so unequal lengths must leave before
    // it.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Crypto::md5OfFile(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f)
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    std::vector<unsigned char> buf(256 * 1024);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0)
        EVP_DigestUpdate(ctx.get(), buf.data(), n);
    // fread gives 0 at the end of the file and on an error alike; without this test a half-read
    // file would yield a plausible digest.
    if (std::ferror(f.get()))
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    return toHex(digest, len);
}

std::string Crypto::md5OfText(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
    return toHex(digest, len);
}

std::string Crypto::sha256Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
    return toHex(digest, len);
}

} // namespace stowra::devserver
