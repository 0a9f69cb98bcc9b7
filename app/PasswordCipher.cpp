#include "app/PasswordCipher.h"

#include "platform/Crypto.h"
#include "platform/KeyStore.h"

namespace stowra {

namespace {

// A wrong key that happens to leave valid padding still yields bytes that are rarely UTF-8.
bool isUtf8(const std::vector<std::uint8_t>& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t c = bytes[i];
        std::size_t extra;
        if (c == 0)
            return false;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xe0) == 0xc0)
            extra = 1;
        else if ((c & 0xf0) == 0xe0)
            extra = 2;
        else if ((c & 0xf8) == 0xf0)
            extra = 3;
        else
            return false;
        if (bytes.size() - i - 1 < extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// Texts written with a vector of their own: the marker, then Base64 of the vector and the cipher
// text. '$' never occurs in the older form (Base64 with '_' padding under the installation's vector).
constexpr std::string_view kOwnVectorMarker = "v2$";

} // namespace

PasswordCipher::PasswordCipher(std::vector<std::uint8_t> key, std::vector<std::uint8_t> iv, bool keyIsNew)
    : key_(std::move(key)), iv_(std::move(iv)), keyIsNew_(keyIsNew)
{
}

std::shared_ptr<PasswordCipher> PasswordCipher::fromInstallationKey(const InstallationKey& key)
{
    return std::make_shared<PasswordCipher>(key.key, key.iv, key.created);
}

std::optional<std::string> PasswordCipher::encrypt(const std::string& plain) const
{
    // A fresh vector for every text, so equal passwords never give equal texts.
    auto iv = Crypto::randomBytes(Crypto::kAesBlockSize);
    if (!iv)
        return std::nullopt;
    auto cipher = Crypto::aes128CbcEncrypt(key_, *iv, std::vector<std::uint8_t>(plain.begin(), plain.end()));
    if (!cipher)
        return std::nullopt;
    std::vector<std::uint8_t> stored = std::move(*iv);
    stored.insert(stored.end(), cipher->begin(), cipher->end());
    return std::string(kOwnVectorMarker) + Crypto::base64Encode(stored, '_');
}

bool PasswordCipher::hasOwnVector(std::string_view encoded) { return encoded.starts_with(kOwnVectorMarker); }

std::optional<std::string> PasswordCipher::decrypt(std::string_view encoded) const
{
    if (encoded.empty())
        return std::string();
    if (keyIsNew_)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> plain;
    if (encoded.starts_with(kOwnVectorMarker)) {
        auto stored = Crypto::base64Decode(encoded.substr(kOwnVectorMarker.size()), '_');
        if (stored.size() < 2 * Crypto::kAesBlockSize)
            return std::nullopt;
        const std::vector<std::uint8_t> iv(stored.begin(), stored.begin() + Crypto::kAesBlockSize);
        const std::vector<std::uint8_t> cipher(stored.begin() + Crypto::kAesBlockSize, stored.end());
        plain = Crypto::aes128CbcDecrypt(key_, iv, cipher);
    } else {
        // Older texts share the installation's vector; the next save rewrites them in the form above.
        plain = Crypto::aes128CbcDecrypt(key_, iv_, Crypto::base64Decode(encoded, '_'));
    }
    if (!plain || !isUtf8(*plain))
        return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

} // namespace stowra
