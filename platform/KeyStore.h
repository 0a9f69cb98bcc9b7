// The per-installation key and initialisation vector that protect the stored passwords.
//
// Kept in the Secret Service (libsecret) when a session bus offers one, otherwise in a key file
// readable by the user alone. Never a constant of the program and never inside the configuration
// file. A key that has to be made anew (first run, or the old one is lost) is reported as created,
// so that texts encrypted under a lost key are dropped rather than decrypted into garbage.
//
// Thread: an object belongs to the thread that uses it; separate objects may run in parallel
// (two processes creating the key at once end up with the same key file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stowra {

struct InstallationKey {
    std::vector<std::uint8_t> key; // 16 bytes
    std::vector<std::uint8_t> iv;  // 16 bytes
    bool created = false;          // made by this call: nothing encrypted earlier can be read with it
};

class KeyStore {
public:
    enum class Backend {
        Automatic, // Secret Service when a session bus is there, else the key file
        FileOnly,  // the key file only (tests, headless machines)
    };

    explicit KeyStore(std::string keyFilePath, Backend backend = Backend::Automatic);

    // The stored key, or a new random one that is stored before it is returned. None when no
    // place can hold a key (the caller then stores no password at all).
    std::optional<InstallationKey> installationKey();

    // Where the last answer came from: "secret-service", "file" or "none".
    const std::string& lastSource() const { return lastSource_; }

    static constexpr std::size_t kSecretSize = 32;

private:
    std::optional<std::vector<std::uint8_t>> readKeyFile(bool& damaged);
    bool writeKeyFile(const std::vector<std::uint8_t>& secret, bool replace);
    bool secretServiceAvailable() const;
    // failed: the service answered with an error (locked, refused), as opposed to having no key.
    std::optional<std::vector<std::uint8_t>> lookupSecretService(bool& failed);
    bool storeSecretService(const std::vector<std::uint8_t>& secret);

    std::string keyFilePath_;
    Backend backend_;
    std::string lastSource_ = "none";
};

} // namespace stowra
