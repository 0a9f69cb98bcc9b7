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
    auto cipher = Crypto::aes128CbcEncrypt(key_, iv_, std::vector<std::uint8_t>(plain.begin(), plain.end()));
    if (!cipher)
        return std::nullopt;
    return Crypto::base64Encode(*cipher, '_');
}

std::optional<std::string> PasswordCipher::decrypt(std::string_view encoded) const
{
    if (encoded.empty())
        return std::string();
    if (keyIsNew_)
        return std::nullopt;
    auto plain = Crypto::aes128CbcDecrypt(key_, iv_, Crypto::base64Decode(encoded, '_'));
    if (!plain || !isUtf8(*plain))
        return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

} // namespace stowra
