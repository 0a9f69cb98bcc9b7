// Connection settings shared by the application core (writer), the adaptor and the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace stowra {

class httpHeaderInfo;

class StorageServiceConfig {
public:
    std::optional<std::string> connectUrl; // scheme://host:port, no trailing slash
    std::optional<std::string> loginIP;
    std::int32_t loginPort = 0;
    std::optional<std::string> proxyHost;
    std::optional<std::string> proxyUser;
    std::optional<std::string> proxyPass;
    std::int32_t proxyPort = 0;
    bool useHttps = false;
    bool sslValidate = true;
    std::optional<std::string> caFile; // PEM certificates the server's chain is checked against
    bool useProxy = false;
    // No proxy of its own: each request takes the system's (environment, then desktop settings).
    bool followSystemProxy = false;
    std::uint64_t maxUploadSize = 0;
    std::uint64_t maxDownloadSize = 0;
    std::shared_ptr<httpHeaderInfo> adapterInfo;
    std::int32_t useCache = 0;
    std::uint64_t maxCacheSize = 0;
    bool isPressButtonLogin = false;
    bool isForceUploadPDFInfo = false;
    std::optional<std::string> osLanguage;
    std::optional<std::string> baseUUID;
    std::optional<std::string> oemUserAgent;

    std::string httpType() const { return useHttps ? "https" : "http"; }
    std::string authenticationUrl() const;
};

using StorageServiceConfigPtr = std::shared_ptr<StorageServiceConfig>;

} // namespace stowra
