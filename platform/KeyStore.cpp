#include "platform/KeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/Crypto.h"

#ifdef STOWRA_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace stowra {

namespace {

InstallationKey split(const std::vector<std::uint8_t>& secret, bool created)
{
    InstallationKey k;
    k.key.assign(secret.begin(), secret.begin() + Crypto::kAesKeySize);
    k.iv.assign(secret.begin() + Crypto::kAesKeySize, secret.begin() + KeyStore::kSecretSize);
    k.created = created;
    return k;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

#ifdef STOWRA_HAVE_LIBSECRET
const SecretSchema* installationSchema()
{
    static const SecretSchema schema = {
        "org.stowra.InstallationKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char* kPurpose = "stored-passwords";

// A service that was reached but refused or did not answer in time may hold the key; a bus or a
// service that is not there at all holds nothing.
bool serviceRefused(const GError* error)
{
    if (error->domain == SECRET_ERROR)
        return true;
    if (error->domain == G_DBUS_ERROR)
        return error->code == G_DBUS_ERROR_ACCESS_DENIED || error->code == G_DBUS_ERROR_AUTH_FAILED ||
               error->code == G_DBUS_ERROR_NO_REPLY || error->code == G_DBUS_ERROR_TIMEOUT ||
               error->code == G_DBUS_ERROR_TIMED_OUT;
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_TIMED_OUT;
}
#endif

} // namespace

KeyStore::KeyStore(std::string keyFilePath, Backend backend) : keyFilePath_(std::move(keyFilePath)), backend_(backend)
{
}

std::optional<InstallationKey> KeyStore::installationKey()
{
    lastSource_ = "none";
    bool useSecretService = backend_ == Backend::Automatic && secretServiceAvailable();
    bool serviceFailed = false;
    if (useSecretService) {
        if (auto secret = lookupSecretService(serviceFailed)) {
            lastSource_ = "secret-service";
            return split(*secret, false);
        }
    }
    // A key file made while no session bus was there stays the key, or its passwords would be lost;
    // once a Secret Service answers, the key moves there and the file goes.
    bool damaged = false;
    if (auto secret = readKeyFile(damaged)) {
        if (useSecretService && !serviceFailed && storeSecretService(*secret)) {
            bool unused = false;
            if (lookupSecretService(unused) == secret) {
                ::unlink(keyFilePath_.c_str());
                lastSource_ = "secret-service";
                return split(*secret, false);
            }
        }
        lastSource_ = "file";
        return split(*secret, false);
    }

    // A service that failed may still hold the key: a new one made now would replace it there and
    // lose every stored password, so this run goes without.
    if (serviceFailed)
        return std::nullopt;

    auto fresh = Crypto::randomBytes(kSecretSize);
    if (!fresh)
        return std::nullopt;
    if (useSecretService && !damaged && storeSecretService(*fresh)) {
        lastSource_ = "secret-service";
        return split(*fresh, true);
    }
    if (writeKeyFile(*fresh, damaged)) {
        // Another process may have won the race: its key is the one on disk.
        bool again = false;
        if (auto stored = readKeyFile(again)) {
            lastSource_ = "file";
            return split(*stored, *stored == *fresh);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> KeyStore::readKeyFile(bool& damaged)
{
    damaged = false;
    int fd = ::open(keyFilePath_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        damaged = errno != ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    std::vector<std::uint8_t> secret(kSecretSize + 1);
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        // Someone widened the rights: take them back before the key is used again.
        if ((st.st_mode & 077) != 0)
            ::fchmod(fd, S_IRUSR | S_IWUSR);
        n = ::read(fd, secret.data(), secret.size());
    }
    ::close(fd);
    if (n != static_cast<ssize_t>(kSecretSize)) {
        damaged = true;
        return std::nullopt;
    }
    secret.resize(kSecretSize);
    return secret;
}

bool KeyStore::writeKeyFile(const std::vector<std::uint8_t>& secret, bool replace)
{
    std::error_code ec;
    std::filesystem::path target(keyFilePath_);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    std::string temp = keyFilePath_ + ".new." + std::to_string(::getpid());
    ::unlink(temp.c_str());
    // The file is private from the moment it exists, before any byte of the key is in it.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        std::cerr << "Cannot create the key file " << temp << "\n";
        return false;
    }
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && writeAll(fd, secret.data(), secret.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok) {
        if (replace)
            ok = ::rename(temp.c_str(), keyFilePath_.c_str()) == 0;
        else
            ok = ::link(temp.c_str(), keyFilePath_.c_str()) == 0 || errno == EEXIST;
    }
    ::unlink(temp.c_str());
    return ok;
}

bool KeyStore::secretServiceAvailable() const
{
#ifdef STOWRA_HAVE_LIBSECRET
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return bus && *bus;
#else
    return false;
#endif
}

std::optional<std::vector<std::uint8_t>> KeyStore::lookupSecretService(bool& failed)
{
    failed = false;
#ifdef STOWRA_HAVE_LIBSECRET
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(installationSchema(), nullptr, &error, "purpose", kPurpose, nullptr);
    if (error) {
        failed = serviceRefused(error);
        g_error_free(error);
    }
    if (!text)
        return std::nullopt;
    std::vector<std::uint8_t> secret = Crypto::base64Decode(text);
    secret_password_free(text);
    if (secret.size() != kSecretSize) {
        failed = true; // damaged entry: left for the user to inspect, not overwritten
        return std::nullopt;
    }
    return secret;
#else
    return std::nullopt;
#endif
}

bool KeyStore::storeSecretService(const std::vector<std::uint8_t>& secret)
{
#ifdef STOWRA_HAVE_LIBSECRET
    std::string text = Crypto::base64Encode(secret);
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(installationSchema(), SECRET_COLLECTION_DEFAULT,
                                                 "Stowra stored-password key", text.c_str(), nullptr, &error, "purpose",
                                                 kPurpose, nullptr);
    if (error)
        g_error_free(error);
    return stored;
#else
    return false;
#endif
}

} // namespace stowra
