// Random tokens, salted password hashing (PBKDF2-HMAC-SHA256) and streamed MD5. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace stowra::devserver {

struct PasswordHash {
    std::string salt; // hexadecimal
    std::string hash; // hexadecimal
    int iterations = 0;
};

class Crypto {
public:
    static std::string randomHex(std::size_t bytes);
    static std::string randomDigits(std::size_t count);
    // The work factor is the caller's (the server's setting); 600,000 rounds unless told otherwise.
    static constexpr int kDefaultIterations = 600000;
    static PasswordHash hashPassword(const std::string& password, int iterations);
    static bool verifyPassword(const std::string& password, const PasswordHash& stored);
    static bool constantTimeEquals(const std::string& a, const std::string& b);
    // MD5 of a file read in pieces, as 32 lowercase hexadecimal digits; "" when it cannot be read.
    static std::string md5OfFile(const std::string& path);
    static std::string md5OfText(const std::string& text);
    static std::string sha256Hex(const std::string& text);
};

} // namespace stowra::devserver
