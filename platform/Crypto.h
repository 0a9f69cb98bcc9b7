// Digests, the password cipher, random bytes and Base64 over OpenSSL's EVP interface.
//
// Thread: stateless; every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowra {

class Crypto {
public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::size_t kAesKeySize = 16;
    static constexpr std::size_t kAesBlockSize = 16;

    // MD5 of a buffer as 32 lowercase hexadecimal digits.
    static std::string md5Hex(std::string_view data);
    // MD5 of a file's content, read in pieces so that the file is never held whole; none when
    // the file cannot be read to its end.
    static std::optional<std::string> md5HexOfFile(const std::string& path);

    // AES-128 in CBC mode with PKCS#7 padding. None when the key or IV has the wrong size, or,
    // when decrypting, the input is not whole blocks or its padding is wrong.
    static std::optional<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
    static std::optional<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);

    // Bytes from the system's random source; none when it cannot deliver.
    static std::optional<Bytes> randomBytes(std::size_t count);

    // Standard alphabet with the given padding character ('=' normally). The decoder skips every
    // character outside the alphabet and stops at the first padding character, so line breaks
    // inside the text are harmless.
    static std::string base64Encode(const Bytes& data, char pad = '=');
    static Bytes base64Decode(std::string_view text, char pad = '=');

    static std::string hexLower(const std::uint8_t* data, std::size_t size);
};

} // namespace stowra
