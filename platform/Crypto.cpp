/*
 * Wraps OpenSSL digests, AES and random bytes, and does its own hexadecimal and Base64 conversion.
 * Encryption and decryption share one helper that differs only by a direction flag, and file
 * hashing feeds CryptoMd5 piece by piece. Failures of the cipher, the random source or file
 * reading come back as an empty optional, not an exception.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <fstream>
#include <memory>

#include "platform/CryptoMd5.h"

namespace stowra {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

std::optional<Crypto::Bytes> aesCbc(const Crypto::Bytes& key, const Crypto::Bytes& iv, const Crypto::Bytes& in,
                                    bool encrypt)
{
    // EVP takes lengths as int; the margin leaves room for the padding block, so written + tail
    // cannot overflow.
    if (key.size() != Crypto::kAesKeySize || iv.size() != Crypto::kAesBlockSize || in.size() > INT_MAX - 32)
        return std::nullopt;
    // Padding is always added, so even an empty plaintext encrypts to one full block and valid
    // ciphertext is never empty.
    if (!encrypt && (in.empty() || in.size() % Crypto::kAesBlockSize != 0))
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes: 5 bytes become 16, and 16 become 32. One spare block is
    // therefore enough.
    Crypto::Bytes out(in.size() + Crypto::kAesBlockSize);
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) != 1)
        return std::nullopt;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail) != 1)
        return std::nullopt; // wrong padding, usually a wrong key
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

int alphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Crypto::hexLower(const std::uint8_t* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first, so the byte 0xaf becomes "af".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

std::string Crypto::md5Hex(std::string_view data)
{
    CryptoMd5 md5;
    md5.update(data);
    return md5.hexDigest();
}

std::optional<std::string> Crypto::md5HexOfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    CryptoMd5 md5;
    std::vector<char> buffer(256 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet gcount() still tells
        // how many bytes arrived; they are hashed before the loop tests the stream again.
        md5.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Only a clean end of file counts; a read error midway would otherwise yield the digest of a
    // truncated file.
    if (in.bad() || !in.eof())
        return std::nullopt;
    std::string hex = md5.hexDigest();
    if (!md5.ok())
        return std::nullopt;
    return hex;
}

std::optional<Crypto::Bytes> Crypto::aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    return aesCbc(key, iv, plain, true);
}

std::optional<Crypto::Bytes> Crypto::aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher)
{
    return aesCbc(key, iv, cipher, false);
}

std::optional<Crypto::Bytes> Crypto::randomBytes(std::size_t count)
{
    Bytes out(count);
    // RAND_bytes takes an int count, hence the upper bound. A count of zero skips the call and
    // gives an empty vector.
    if (count > INT_MAX || (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1))
        return std::nullopt;
    return out;
}

std::string Crypto::base64Encode(const Bytes& data, char pad)
{
    std::string out;
    // Rounds up to whole groups of three: 4 bytes give 6 / 3 * 4 = 8 characters.
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes form 24 bits, read as four 6-bit indices: "Man" is 0x4D616E, giving 19, 22,
        // 5, 46, or "TWFu".
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        // The missing low bytes count as zero. A single "M" gives indices 19 and 16, then two
        // pads: "TQ==".
        std::uint32_t v = data[i] << 16;
        if (rest == 2)
            v |= data[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : pad);
        out.push_back(pad);
    }
    return out;
}

Crypto::Bytes Crypto::base64Decode(std::string_view text, char pad)
{
    Bytes out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (char c : text) {
        // Tested before the alphabet lookup, so the padding character ends the text even if it is
        // itself in the alphabet.
        if (c == pad)
            break;
        int index = alphabetIndex(c);
        if (index < 0)
            continue;
        // Bits already written out are shifted off the top of the unsigned value, which is
        // harmless because at most 7 bits are still pending here.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(index);
        bits += 6;
        // For "TQ==", T leaves 6 bits and Q makes 12; the top 8 give 77, "M", and the last 4 are
        // dropped.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((accumulator >> bits) & 0xff));
        }
    }
    return out;
}

} // namespace stowra
