// Encryption of the password fields of stored records: AES-128-CBC with PKCS#7 padding under the
// installation's key. Each text gets a random vector of its own, stored in front of the cipher text
// under a marker ("v2$" + Base64 with '_' padding); texts of the older form, Base64 of the cipher text
// under the installation's vector, are still read.
//
// Thread: immutable after creation except for the "key is new" mark, which is atomic; shared
// between the records that store passwords.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stowra {

struct InstallationKey;

class PasswordCipher {
public:
    // keyIsNew: the key was made just now, so any text found on disk predates it and is dropped.
    PasswordCipher(std::vector<std::uint8_t> key, std::vector<std::uint8_t> iv, bool keyIsNew);
    static std::shared_ptr<PasswordCipher> fromInstallationKey(const InstallationKey& key);

    // None only when the cipher library fails.
    std::optional<std::string> encrypt(const std::string& plain) const;
    // None when the text does not decode or decrypt, is not UTF-8, or predates a new key. The
    // empty text stands for nothing stored and gives "".
    std::optional<std::string> decrypt(std::string_view encoded) const;

    // Whether a stored text is of the current form, with a vector of its own.
    static bool hasOwnVector(std::string_view encoded);

    // Called once texts under this key are on disk: from then on they are readable.
    void markKeyInUse() { keyIsNew_ = false; }
    bool keyIsNew() const { return keyIsNew_; }

private:
    std::vector<std::uint8_t> key_;
    std::vector<std::uint8_t> iv_;
    std::atomic<bool> keyIsNew_;
};

using PasswordCipherPtr = std::shared_ptr<PasswordCipher>;

} // namespace stowra
